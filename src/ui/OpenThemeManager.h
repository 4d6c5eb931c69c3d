#pragma once
// The theme-unlock panel of the win screen: a picture that fills by a fifth per win.
#include <string>
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

class OpenThemeManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(OpenThemeManager)

public:
    std::vector<std::string> _imgs;
    eng::Ref<eng::Image> _frontImg;
    eng::Ref<eng::Image> _backImg;
    eng::Ref<eng::TextLabel> _text;
    eng::Ref<eng::GameObject> _particle;

    // Reads LevelCount before the win raises it.
    void StartEndUI();

    static void Describe(eng::FieldList<OpenThemeManager>& f);

protected:
    void Start() override;

private:
    eng::Routine Progress(int levelCount);
    // The fill at which a win with levelCount completed levels starts, 0 to 0.8.
    static float CycleStart(int levelCount);
    // "%" and the fill in whole per cent, truncated.
    static std::string PercentText(float fill);
};
