#include "ui/Register.h"

#include "platform/content/Content.h"
#include "ui/OpenThemeManager.h"
#include "ui/ProgressBarManager.h"
#include "ui/UIManager.h"

void RegisterUiComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<UIManager>("UIManager");
    r.Add<ProgressBarManager>("ProgressBarManager");
    r.Add<OpenThemeManager>("OpenThemeManager");
}
