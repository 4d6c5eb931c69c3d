#pragma once
// The level progress displays: the before-game cycle markers (position in the five-level cycle) and,
// from the road issue on, the in-level bar.
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/Fields.h"
#include "platform/ui/Widgets.h"

class ProgressBarManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(ProgressBarManager)

public:
    std::vector<eng::Ref<eng::GameObject>> _checks;
    std::vector<eng::Ref<eng::GameObject>> _currents;
    eng::Ref<eng::Image> levelFill;

    // Shows which level of the five-level cycle comes next, from LevelCount.
    void SetBeforeGameProgressBar();

    static void Describe(eng::FieldList<ProgressBarManager>& f) {
        f.Add("_checks", &ProgressBarManager::_checks)
            .Add("_currents", &ProgressBarManager::_currents)
            .Add("levelFill", &ProgressBarManager::levelFill);
    }
};
