#include <set>

#include "GameFixture.h"
#include "flow/FrameRateLimiter.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "flow/SafeDestroyGeneric.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "ui/UIManager.h"

namespace {

class GameManagerTest : public GameFixture {
protected:
    // The main scene after its first frames: the first level is instantiated and assembled.
    GameManager& StartMain() {
        LoadMain();
        Frames(3);
        return *GameManager::I();
    }
};

TEST_F(GameManagerTest, CreationSetsFramePacingAndReservesTweens) {
    StartMain();
    EXPECT_EQ(world->pacing().vSyncCount, 0);
    EXPECT_EQ(world->pacing().targetFrameRate, 60);
    EXPECT_GE(world->tweens().TweenCapacity(), 800);
    EXPECT_GE(world->tweens().SequenceCapacity(), 200);
}

TEST_F(GameManagerTest, CanPlayFollowsTheLevelCycle) {
    GameManager& gm = StartMain();
    struct Step {
        const char* what;
        void (GameManager::*call)();
        bool canPlay;
    };
    const Step steps[] = {
        {"start", &GameManager::BeforeGameStartButton, true},
        {"win", &GameManager::WinGame, false},
        {"continue", &GameManager::WinToBeforeFunction, false},
        {"start", &GameManager::BeforeGameStartButton, true},
        {"fail", &GameManager::Fail, false},
        {"continue", &GameManager::WinToBeforeFunction, false},
    };
    EXPECT_FALSE(GameManager::CanPlay);
    for (const Step& s : steps) {
        (gm.*s.call)();
        Frames(2);
        EXPECT_EQ(GameManager::CanPlay, s.canPlay) << "after " << s.what;
    }
    gm.ChangeCanPlay(true);
    EXPECT_TRUE(GameManager::CanPlay);
}

TEST_F(GameManagerTest, WinRaisesAndStoresTheCountAndReportsTheStartedLevel) {
    prefs().SetInt("Level", 6);
    GameManager& gm = StartMain();
    gm.BeforeGameStartButton();
    EXPECT_EQ(log.Count("Start : 7"), 1);
    gm.WinGame();
    EXPECT_EQ(LevelManager::LevelCount, 7);
    EXPECT_EQ(log.Count("Win : 7"), 1);
    EXPECT_EQ(prefs().GetInt("Level", -1), 7);
    EXPECT_EQ(prefs().GetInt("themeLevelIndex", -1), 1);
    EXPECT_TRUE(prefs().HasKey("levelOpenPercentage"));
}

TEST_F(GameManagerTest, FailKeepsTheCountAndWritesNothing) {
    prefs().SetInt("Level", 6);
    GameManager& gm = StartMain();
    Frames(1);
    ASSERT_FALSE(prefs().Dirty());
    gm.BeforeGameStartButton();
    gm.Fail();
    EXPECT_EQ(LevelManager::LevelCount, 6);
    EXPECT_EQ(log.Count("Lose : 7"), 1);
    EXPECT_FALSE(prefs().Dirty());
}

TEST_F(GameManagerTest, ALevelEndsOnce) {
    GameManager& gm = StartMain();
    gm.BeforeGameStartButton();
    gm.WinGame();
    // The master reaching the end after the finish zone, or a fail zone behind it.
    gm.WinGame();
    gm.Fail();
    EXPECT_EQ(LevelManager::LevelCount, 1) << "the count is raised once";
    EXPECT_EQ(log.Count("Win : 1"), 1);
    EXPECT_EQ(log.Count("Lose : "), 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "already ended"), 2);
    gm.WinToBeforeFunction();
    gm.BeforeGameStartButton();
    gm.Fail();
    EXPECT_EQ(log.Count("Lose : 2"), 1) << "the next level ends again";
}

TEST_F(GameManagerTest, ContinueReplacesTheLevelObject) {
    GameManager& gm = StartMain();
    eng::Ref<LevelScript> first = LevelManager::_currentLevel;
    ASSERT_TRUE(first);
    gm.WinGame();
    gm.WinToBeforeFunction();
    eng::Ref<LevelScript> second = LevelManager::_currentLevel;
    // The old level stays until the end of the frame, then only the new one is left.
    EXPECT_TRUE(first);
    Frames(1);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(world->FindObjectsOfType<LevelScript>().size(), 1u);
}

TEST_F(GameManagerTest, AMissingSceneComponentAbandonsOnlyThatCall) {
    GameManager& gm = StartMain();
    world->DestroyImmediate(UIManager::Instance()->gameObject());
    // Called from a frame callback or a button, the call runs under the frame guard.
    EXPECT_FALSE(world->Guard(nullptr, "start", [&] { gm.BeforeGameStartButton(); }));
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "null reference"), 1) << log.Dump();
    EXPECT_FALSE(GameManager::CanPlay) << "steps after the failing one do not run";
    Frames(2);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << "the next frames run normally";
}

TEST_F(GameManagerTest, SingletonFindsTheCurrentInstanceAfterDestroy) {
    StartMain();
    eng::Ref<GameControl> first = GameControl::I();
    ASSERT_TRUE(first);
    world->DestroyImmediate(first->gameObject());
    EXPECT_FALSE(GameControl::I());
    eng::GameObject& replacement = world->CreateObject("Tuning");
    GameControl& second = replacement.AddComponent<GameControl>();
    EXPECT_EQ(GameControl::I().Get(), &second);
}

TEST_F(GameManagerTest, GameControlDefaultsAndWinAnimationPick) {
    eng::GameObject& go = world->CreateObject("Tuning");
    GameControl& gc = go.AddComponent<GameControl>();
    EXPECT_EQ(gc.splineLinkedFollowerOffset, 4);
    EXPECT_EQ(gc.camOffsetStartingEggCount, 4);
    EXPECT_FLOAT_EQ(gc.camOffsetMax, 40);
    EXPECT_FLOAT_EQ(gc.normalSmoothSpeed, 10);
    EXPECT_FLOAT_EQ(gc.normalSmoothRot, 60);
    EXPECT_FLOAT_EQ(gc.behindEggAnimSpeedEffector, -0.25f);
    EXPECT_EQ(gc.staticObjLayerMask.value, 0u);
    EXPECT_THROW(gc.GetRandomWinAnimationName(), eng::IndexOutOfRangeError);
    gc.winAnimationNames = {"A", "B", "C"};
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) seen.insert(gc.GetRandomWinAnimationName());
    EXPECT_EQ(seen, (std::set<std::string>{"A", "B", "C"}));
}

TEST_F(GameManagerTest, SafeDestroyDefersAndReturnsNone) {
    eng::GameObject& go = world->CreateObject("Effect");
    eng::Ref<eng::GameObject> ref(&go);
    EXPECT_EQ(SafeDestroyGeneric::SafeDestroy(ref), nullptr);
    EXPECT_TRUE(ref) << "destruction waits for the end of the frame";
    Frames(1);
    EXPECT_FALSE(ref);
    eng::Ref<GameControl> none;
    EXPECT_EQ(SafeDestroyGeneric::SafeDestroyGameObject(none), nullptr);
}

class FrameRateLimiterTest : public GameFixture {
protected:
    // Runs frames of frameSeconds with a limiter at maxFrames; returns the sleeps it asked for.
    std::vector<int> Run(float maxFrames, double frameSeconds, int frames, float* finalMax = nullptr) {
        eng::GameObject& go = world->CreateObject("Limiter");
        FrameRateLimiter& limiter = go.AddComponent<FrameRateLimiter>();
        limiter.MaxFrames = maxFrames;
        Frames(frames, frameSeconds);
        if (finalMax) *finalMax = limiter.MaxFrames;
        return static_cast<eng::ManualClock&>(world->clock()).Sleeps();
    }
};

TEST_F(FrameRateLimiterTest, SleepsOnlyBelowSixtyFrames) {
    struct Case {
        float maxFrames;
        double frame;
        int expectedSleep;  // per frame after the first; 0: never sleeps
    };
    const Case cases[] = {
        {9999, 0.001, 0}, {60, 0.001, 0}, {30, 0.010, 23}, {30, 0.040, 0}, {2, 0.010, 240}, {59, 0.0, 16},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        float finalMax = 0;
        const std::vector<int> sleeps = Run(c.maxFrames, c.frame, 4, &finalMax);
        if (c.expectedSleep == 0) {
            EXPECT_TRUE(sleeps.empty()) << "MaxFrames " << c.maxFrames;
        } else {
            // The first frame of the limiter does nothing; each of the three later ones sleeps.
            EXPECT_EQ(sleeps, std::vector<int>(3, c.expectedSleep)) << "MaxFrames " << c.maxFrames;
        }
        if (c.maxFrames < 4) {
            EXPECT_FLOAT_EQ(finalMax, 4);
        }
    }
    EXPECT_EQ(FrameRateLimiter::WaitMs(30, 0.010), 23);
}

}  // namespace
