#include "platform/ui/Widgets.h"

#include "platform/content/Content.h"

namespace eng {

void RegisterWidgetComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<TextLabel>("TextLabel");
    r.Add<Image>("Image");
    r.Add<Button>("Button");
    r.Add<OnEnableCalls>("OnEnableCalls");
}

}  // namespace eng
