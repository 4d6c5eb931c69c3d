/*
 * Keeps the bank of eggs in the stored settings and drives the labels that show it. Bank saves the
 * new total at once and leaves the old and new totals in from_ and to_; CountUp later plays that
 * step on screen, so it has to follow Bank. Update works apart from both, polling the current
 * level's train for its eggs.
 */
#include "ui/CoinCounter.h"

#include <algorithm>
#include <climits>

#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"
#include "train/FollowedController.h"
#include "ui/UIManager.h"

int CoinCounter::Stored() {
    const int stored = eng::Prefs().GetInt(kCoinsKey, 0);
    if (stored >= 0) return stored;
    // A bank below zero is not something play makes: the stored value is broken, and it counts as none.
    eng::Log::Warning("CoinCounter", std::string("stored \"") + kCoinsKey + "\" is " + std::to_string(stored) +
                                         ", below 0; counted as 0");
    return 0;
}

void CoinCounter::Start() {
    // With both ends equal, a CountUp before any Bank shows "+0" and does not bump.
    from_ = to_ = Stored();
    if (UIManager* ui = UIManager::Instance().Get()) ui->SetCoin(std::to_string(to_));
}

int CoinCounter::Bank(int eggs) {
    from_ = Stored();
    eggs = std::max(0, eggs);
    // Testing against INT_MAX - eggs avoids the overflow that adding first could cause; eggs is
    // already at least 0 here. With from_ at INT_MAX - 2 and 5 eggs, the total becomes INT_MAX.
    to_ = from_ > INT_MAX - eggs ? INT_MAX : from_ + eggs;
    eng::Prefs().SetInt(kCoinsKey, to_);
    return to_;
}

void CoinCounter::CountUp() {
    UIManager& ui = *UIManager::Instance();
    ui.SetWinCoin("+" + std::to_string(to_ - from_));
    ui.SetCoin(std::to_string(from_));
    StartCoroutine(CountUpRoutine(from_, to_));
}

eng::Routine CoinCounter::CountUpRoutine(int from, int to) {
    // Up from the old total, one frame at a time over countUpSeconds, then the bump.
    for (float t = 0; t < countUpSeconds;) {
        co_await eng::WaitNextFrame();
        t += eng::Time::deltaTime();
        const double k = std::min(1.0, double(t) / std::max(countUpSeconds, 1e-3f));
        // The cast drops the fraction: from 10 to 15 at k = 0.5 shows 12.
        UIManager::Instance()->SetCoin(std::to_string(from + static_cast<long long>((double(to) - from) * k)));
    }
    // Needed when countUpSeconds is 0 or less, since the loop then never runs.
    UIManager::Instance()->SetCoin(std::to_string(to));
    if (to != from) UIManager::Instance()->BumpCoin();
}

void CoinCounter::Update() {
    eng::TextLabel* label = _eggText.Get();
    if (!label || !label->gameObject().activeInHierarchy()) return;
    const LevelScript* level = LevelManager::_currentLevel.Get();
    const FollowedController* train = level ? level->currentFollowController.Get() : nullptr;
    const int eggs = train ? static_cast<int>(train->eggiesList.size()) : 0;
    // shownEggs_ starts at -1, so even a first count of 0 is written.
    if (eggs == shownEggs_) return;
    shownEggs_ = eggs;
    label->text = std::to_string(eggs);
}

void CoinCounter::Describe(eng::FieldList<CoinCounter>& f) {
    f.Add("_eggText", &CoinCounter::_eggText).Add("countUpSeconds", &CoinCounter::countUpSeconds);
}
