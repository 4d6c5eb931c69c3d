#include "flow/GameManager.h"

#include "camera/CameraManager.h"
#include "flow/GameEvents.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/tween/Tween.h"
#include "train/FollowedController.h"
#include "train/ObjectPooler.h"
#include "ui/CoinCounter.h"
#include "ui/OpenThemeManager.h"
#include "ui/ProgressBarManager.h"
#include "ui/UIManager.h"

namespace {
// The count is read through the instance so that a missing LevelManager fails here, by name.
int LevelCountNow() {
    LevelManager::Instance().Require();
    return LevelManager::LevelCount;
}
// Eggs on the current level's train (0 without one).
int TrainEggs() {
    const LevelScript* level = LevelManager::_currentLevel.Get();
    const FollowedController* train = level ? level->currentFollowController.Get() : nullptr;
    return train ? static_cast<int>(train->eggiesList.size()) : 0;
}
}  // namespace

void GameManager::Awake() {
    eng::FramePacing& pacing = eng::World::Current().pacing();
    pacing.vSyncCount = 0;
    pacing.targetFrameRate = targetFrameRate;

    eng::TweenManager& tweens = eng::Tweens();
    tweens.Init(/*recycleAll=*/true, /*safeMode=*/false, /*verbose=*/true);
    tweens.SetCapacity(800, 200);
    tweens.defaults().autoKill = true;
}

void GameManager::Start() {
    CanPlay = false;
    UIManager::Instance()->SetUI(UIManager::UIState::BeforeGame, false);
}

// A level ends once. The finish zone before the end of the road and the master reaching that end
// both report a win, and the master keeps running after the zone while the finger is down; a second
// report would raise and store the level count twice.
static bool AlreadyEnded(const char* what) {
    if (!GameManager::LevelEnded) return false;
    eng::Log::Warning("GameManager", std::string(what) + " ignored: this level has already ended");
    return true;
}

void GameManager::BeforeGameStartButton() {
    LevelEnded = false;
    UIManager::Instance()->SetUI(UIManager::UIState::Ingame, false);
    CanPlay = true;
    // Analytics reports the start (and writes its "Start : " line) from this event.
    const LevelManager& levels = LevelManager::Instance().Require();
    GameEvents::Raise(events::LevelStarted{LevelCountNow() + 1, levels.bonusLevelIndex, levels.CurrentIsBonus()});
}

void GameManager::WinGame() {
    if (AlreadyEnded("WinGame")) return;
    LevelEnded = true;
    LevelWon = true;
    CanPlay = false;
    UIManager::Instance()->SetUI(UIManager::UIState::Win, false);
    // The finish zone stands a little before the road's end: the level bar reads full at the win.
    ProgressBarManager::Instance()->EndGame();
    OpenThemeManager::Instance()->StartEndUI();
    // The eggs the level is won with become coins.
    if (CoinCounter* coins = CoinCounter::Instance().Get()) coins->Bank(TrainEggs());
    LevelManager::Instance()->IncLevelCount();
    // The number of the level just won: the count was raised above.
    GameEvents::Raise(events::LevelWon{LevelCountNow()});
}

void GameManager::Fail() {
    if (AlreadyEnded("Fail")) return;
    LevelEnded = true;
    LevelWon = false;
    UIManager::Instance()->SetUI(UIManager::UIState::Fail, false);
    CanPlay = false;
    GameEvents::Raise(events::LevelLost{LevelCountNow() + 1});
}

void GameManager::WinToBeforeFunction() {
    LevelEnded = false;
    UIManager::Instance()->SetUI(UIManager::UIState::BeforeGame, true);
    CameraManager::Instance()->ChangeCamOffset(0);
    CameraManager::Instance()->AwaitNextLevel();
    CanPlay = false;
    ObjectPooler::I()->ResetPooler();
    LevelManager::Instance()->SendNewLevel();
    ProgressBarManager::Instance()->SetBeforeGameProgressBar();
}

void GameManager::Describe(eng::FieldList<GameManager>& f) {
    f.Add("targetFrameRate", &GameManager::targetFrameRate);
}
