/*
 * Ties the interface's component types and its coin operations to the string names under which the
 * two registries hold them.
 */
#include "ui/Register.h"

#include "platform/content/Content.h"
#include "platform/content/Operations.h"
#include "ui/CoinCounter.h"
#include "ui/OpenThemeManager.h"
#include "ui/UIAnimate.h"
#include "ui/ProgressBarManager.h"
#include "ui/UIManager.h"

void RegisterUiComponents() {
    // The flag outlives the call, so a second call returns before adding anything twice.
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<UIManager>("UIManager");
    r.Add<ProgressBarManager>("ProgressBarManager");
    r.Add<OpenThemeManager>("OpenThemeManager");
    r.Add<UIAnimate>("UIAnimate");
    r.Add<CoinCounter>("CoinCounter");
    // The coin displays, for interface events.
    auto& ops = eng::OperationRegistry::Get();
    // Instance() is looked up when the operation runs, not here, so registration needs no
    // UIManager to exist yet.
    ops.Add("UIManager.SetCoin", [](const std::string& value) { UIManager::Instance()->SetCoin(value); });
    ops.Add("UIManager.SetWinCoin", [](const std::string& value) { UIManager::Instance()->SetWinCoin(value); });
    ops.Add("UIManager.BumpCoin", [](const std::string&) { UIManager::Instance()->BumpCoin(); });
    ops.Add("CoinCounter.CountUp", [](const std::string&) { CoinCounter::Instance()->CountUp(); });
}
