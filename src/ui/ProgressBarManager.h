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
    eng::Ref<eng::Transform> _start;
    eng::Ref<eng::Transform> _end;
    eng::Ref<eng::Transform> _mid;
    eng::Ref<eng::Image> _fill;
    eng::Ref<eng::Transform> _inGameEnd;
    eng::Ref<eng::Transform> _ingameMid;
    // Straight-line distance from the road's start to its end, in scene units.
    float totalDis = 0;
    bool gameEnd = false;
    bool _calculateProgress = false;

    // Shows which level of the five-level cycle comes next, from LevelCount.
    void SetBeforeGameProgressBar();
    // Starts the in-level bar for a road from start to end, followed by mid (the train).
    void SetData(eng::Ref<eng::Transform> start, eng::Ref<eng::Transform> end, eng::Ref<eng::Transform> mid);
    void EndGame() { gameEnd = true; }

    static void Describe(eng::FieldList<ProgressBarManager>& f) {
        f.Add("_checks", &ProgressBarManager::_checks)
            .Add("_currents", &ProgressBarManager::_currents)
            .Add("levelFill", &ProgressBarManager::levelFill)
            .Add("_start", &ProgressBarManager::_start)
            .Add("_end", &ProgressBarManager::_end)
            .Add("_mid", &ProgressBarManager::_mid)
            .Add("_fill", &ProgressBarManager::_fill);
    }

protected:
    void Update() override;
};
