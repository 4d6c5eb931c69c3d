/*
 * Plays the main scene frame by frame and checks what each step of the level cycle leaves behind:
 * the play flag, the level count, stored preferences, log lines, the camera, pooled effects and
 * the progress bar. The first fixture loads the scene and hands back the game manager, on which
 * the tests call start, win, fail and continue directly. These calls share static state such as
 * CanPlay and LevelCount, so their order matters: once a level has ended, continue and start come
 * before another can end. Tuning defaults and deferred destruction are checked on objects the
 * tests create themselves. The second fixture runs a frame limiter and reads back the sleeps
 * recorded by a manual clock.
 */
#include <map>
#include <set>
#include <string>
#include <utility>

#include "GameFixture.h"
#include "camera/CameraManager.h"
#include "flow/FrameRateLimiter.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "flow/SafeDestroyGeneric.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/input/Touch.h"
#include "platform/physics/Physics.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "train/ObjectPooler.h"
#include "ui/ProgressBarManager.h"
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
    // Lower bounds, because a capacity above the reserved amount is fine too.
    EXPECT_GE(world->tweens().TweenCapacity(), 800);
    EXPECT_GE(world->tweens().SequenceCapacity(), 200);
}

TEST_F(GameManagerTest, CanPlayFollowsTheLevelCycle) {
    GameManager& gm = StartMain();
    // Holds a pointer to a member function, so one loop can make every call and name the failing
    // one in its message.
    struct Step {
        const char* what;
        void (GameManager::*call)();
        bool canPlay;
    };
    // The rows are one continuous session, not separate cases: each call starts from the state the
    // row before it left. The second start shows that play opens again after a whole win and
    // continue.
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
        // The flag is read after two frames, so a per-frame update that changed it back would be
        // noticed.
        Frames(2);
        EXPECT_EQ(GameManager::CanPlay, s.canPlay) << "after " << s.what;
    }
    // The last row left the flag false, so this shows that the setter works without a level start.
    gm.ChangeCanPlay(true);
    EXPECT_TRUE(GameManager::CanPlay);
}

TEST_F(GameManagerTest, WinRaisesAndStoresTheCountAndReportsTheStartedLevel) {
    // Must be stored before the scene loads, since the count is taken from it. The count is
    // zero-based and the log one-based: a stored 6 is reported as level 7.
    prefs().SetInt("Level", 6);
    GameManager& gm = StartMain();
    gm.BeforeGameStartButton();
    EXPECT_EQ(log.Count("Start : 7"), 1);
    gm.WinGame();
    EXPECT_EQ(LevelManager::LevelCount, 7);
    // The win raises the count from 6 to 7 but still reports the level that was played, so the
    // line says 7 and not 8.
    EXPECT_EQ(log.Count("Win : 7"), 1);
    EXPECT_EQ(prefs().GetInt("Level", -1), 7);
    // The fallback of -1 makes a key that was never written fail, rather than pass as a plausible
    // number.
    EXPECT_EQ(prefs().GetInt("themeLevelIndex", -1), 1);
    EXPECT_TRUE(prefs().HasKey("levelOpenPercentage"));
}

TEST_F(GameManagerTest, FailKeepsTheCountAndWritesNothing) {
    prefs().SetInt("Level", 6);
    GameManager& gm = StartMain();
    Frames(1);
    // Precondition for the last check: with no unsaved writes here, a dirty store at the end can
    // come only from the start or the fail.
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
    // One warning for the repeated win and one for the late fail.
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "already ended"), 2);
    gm.WinToBeforeFunction();
    gm.BeforeGameStartButton();
    gm.Fail();
    EXPECT_EQ(log.Count("Lose : 2"), 1) << "the next level ends again";
}

TEST_F(GameManagerTest, ContinueReplacesTheLevelObject) {
    GameManager& gm = StartMain();
    // The reference does not keep the level alive: it turns false once the object is destroyed,
    // which is what the checks below rely on.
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

TEST_F(GameManagerTest, ContinueResetsTheCameraThePoolAndTheMarkersBeforeTheNextLevelIsBuilt) {
    GameManager& gm = StartMain();
    Frames(20);
    CameraManager& rig = *CameraManager::Instance();
    // A copy, since the rig's own offset changes during the test. Both the pull-back and the
    // second level's framing are measured against it.
    const eng::Vec3 firstLevelOffset = rig._offset;
    // A long train pulled the camera back; an egg's death effect is out, scaled by its effect.
    rig.ChangeCamOffset(-8);
    // The offset glides to its new value, so it gets a second and a half before it is compared.
    Frames(90);
    ASSERT_FLOAT_EQ(rig._offset.z, firstLevelOffset.z - 8) << "the pull-back counts from the first offset";
    eng::Ref<eng::GameObject> effect =
        ObjectPooler::SpawnFromPool(ObjectPooler::ObjectType::DeathParticle, {3, 1, 40}, eng::QuatIdentity());
    ASSERT_TRUE(effect);
    // Taken before the scale is tripled, to compare with once the effect is back in the pool.
    const eng::Vec3 scale = effect->transform().localScale();
    effect->transform().SetLocalScale(scale * 3.0f);

    gm.BeforeGameStartButton();
    gm.WinGame();
    // The win screen is up before the player continues.
    Frames(120);
    gm.WinToBeforeFunction();
    // Within the call, before the next level's first frame assembles anything.
    EXPECT_EQ(rig.GetOffset(), 0);
    EXPECT_FALSE(effect->activeSelf());
    // Back in the pool means inactive, parented to the pooler again and at its old scale. A
    // leftover scale would show on the next spawn.
    EXPECT_EQ(effect->transform().parent(), &ObjectPooler::I()->transform());
    EXPECT_EQ(effect->transform().localScale(), scale);
    ProgressBarManager& bar = *ProgressBarManager::Instance();
    EXPECT_TRUE(bar._checks[0]->activeSelf()) << "one level done";
    EXPECT_TRUE(bar._currents[1]->activeSelf());
    EXPECT_FALSE(bar._currents[0]->activeSelf());

    Frames(90);
    // The second level is framed like the first, on the before-game screen.
    EXPECT_TRUE(eng::Equal(rig._offset, firstLevelOffset));
    UIManager& ui = *UIManager::Instance();
    EXPECT_TRUE(ui._beforeGame->activeSelf());
    EXPECT_FALSE(ui._winUI->activeSelf());

    // Continue bound to a button that is pressed during play stops play at once.
    gm.BeforeGameStartButton();
    ASSERT_TRUE(GameManager::CanPlay);
    gm.WinToBeforeFunction();
    EXPECT_FALSE(GameManager::CanPlay);
}

TEST_F(GameManagerTest, EveryPullBackMovesTheCameraAwayFromTheTrain) {
    StartMain();
    Frames(120);
    FollowedController& train = *FollowedController::I();
    const eng::Transform& cam = *CameraManager::_cam;
    const eng::Transform& master = train.splineFollower->transform();
    // Reads both transforms anew at each call, so it gives the distance at that moment.
    auto distance = [&] { return glm::length(cam.position() - master.position()); };
    eng::TemplateRef eggTemplate = world->content().Load("Eggs/Egg");
    ASSERT_TRUE(eggTemplate);
    // The collider of the egg already in the train, passed to each new egg's trigger as the one
    // that touched it.
    eng::Collider& rider = *train.eggiesList[0]->bodyCollider;
    float before = distance();
    // Rows of three: the 10th, 13th and 16th eggs bring the 4th, 5th and 6th rows.
    for (int eggs = 2; eggs <= 16; ++eggs) {
        eng::GameObject& egg = eng::Instantiate(*eggTemplate, master.position(), master.rotation());
        egg.GetComponent<Eggy>()->TriggerListener(rider);
        // Measures at 10, 13 and 16 eggs. The first test is needed because 4 and 7 would pass the
        // remainder test as well: (7 - 10) % 3 is 0.
        if (eggs < 10 || (eggs - 10) % 3 != 0) continue;
        Frames(90);
        const float after = distance();
        EXPECT_GT(after, before + 2) << eggs << " eggs";
        // Each row is compared with the one before it, so a camera that stops pulling back after
        // the first step fails.
        before = after;
    }
}

TEST_F(GameManagerTest, TheLevelBarFillsWithTheTrainsWayAndEndGameFillsIt) {
    GameManager& gm = StartMain();
    ProgressBarManager& bar = *ProgressBarManager::Instance();
    gm.BeforeGameStartButton();
    const eng::Vec3 start = bar._start->position(), end = bar._end->position();
    eng::Vec3 lastMarker = bar._mid->position();
    for (int run = 0; run < 3; ++run) {
        // A short run, then the train stands so that the bar has caught up with it.
        eng::Touch().Press(0);
        Frames(15);
        eng::Touch().Release(0);
        Frames(3);
        // The marker stands as far from the bar's start as the train is from the finish.
        const float r = 1 - bar._fill->fillAmount;
        EXPECT_GT(bar._fill->fillAmount, 0) << "run " << run;
        EXPECT_LT(bar._fill->fillAmount, 1) << "run " << run;
        EXPECT_LT(glm::distance(bar._mid->position(), start + r * (end - start)), 1e-3f) << "run " << run;
        // Without this, a marker and a fill that were both stuck at a matching place would pass
        // every run.
        EXPECT_FALSE(eng::Equal(bar._mid->position(), lastMarker)) << "the marker moves with the train";
        lastMarker = bar._mid->position();
    }
    // The touch stays down to the end of the test, so the train keeps moving while the bar must
    // stay full.
    eng::Touch().Press(0);
    bar.EndGame();
    Frames(1);
    EXPECT_EQ(bar._fill->fillAmount, 1);
    EXPECT_TRUE(eng::Equal(bar._mid->position(), start));
    Frames(30);
    EXPECT_EQ(bar._fill->fillAmount, 1) << "the bar stays full while the train runs on";
    EXPECT_TRUE(eng::Equal(bar._mid->position(), start));
}

TEST_F(GameManagerTest, AMissingSceneComponentAbandonsOnlyThatCall) {
    GameManager& gm = StartMain();
    world->DestroyImmediate(UIManager::Instance()->gameObject());
    // Called from a frame callback or a button, the call runs under the frame guard.
    EXPECT_FALSE(world->Guard(nullptr, "start", [&] { gm.BeforeGameStartButton(); }));
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "null reference"), 1) << log.Dump();
    EXPECT_FALSE(GameManager::CanPlay) << "steps after the failing one do not run";
    Frames(2);
    // The total is still the one error from above, so the two extra frames added none.
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << "the next frames run normally";
}

TEST_F(GameManagerTest, SingletonFindsTheCurrentInstanceAfterDestroy) {
    StartMain();
    eng::Ref<GameControl> first = GameControl::I();
    ASSERT_TRUE(first);
    // Destroyed at once, not at the end of the frame, so the lookup on the next line must already
    // come back empty.
    world->DestroyImmediate(first->gameObject());
    EXPECT_FALSE(GameControl::I());
    eng::GameObject& replacement = world->CreateObject("Tuning");
    GameControl& second = replacement.AddComponent<GameControl>();
    // The new component was never registered by the test; the lookup has to find it by itself and
    // not hold on to the destroyed one.
    EXPECT_EQ(GameControl::I().Get(), &second);
}

// The main scene is not loaded here, so the values are those of the class and not the scene's
// tuning.
TEST_F(GameManagerTest, GameControlDefaultsAndWinAnimationPick) {
    eng::GameObject& go = world->CreateObject("Tuning");
    GameControl& gc = go.AddComponent<GameControl>();
    // Every field of a new record; the curves have no default of their own (the scene sets them).
    const std::pair<const char*, double> defaults[] = {
        {"followedObjLayerMask", 0},
        {"staticObjLayerMask", 0},
        {"splineLinkedFollowerOffset", 4},
        {"camOffsetStartingEggCount", 4},
        {"camOffsetForEachAdditionalEgg", 4},
        {"camOffsetMax", 40},
        {"camOffsetLerpDur", 1},
        {"minFriendEggDeathExpressionDuration", 1},
        {"friendEggDeathImpactedNeighborCount", 1},
        {"winAnimationNames", 0},
        {"charColors", 0},
        {"alteredToNormalSmoothSpeedDuration", 1},
        {"normalSmoothSpeed", 10},
        {"normalSmoothRot", 60},
        {"addedSmoothSpeed", 2},
        {"removedSmoothSpeed", 5},
        {"normalAnimSpeed", 1},
        {"behindEggAnimSpeedEffector", -0.25},
        {"addedEggAnimSpeedEffector", 0.25},
    };
    // Masks are compared by value and lists by length, so that everything fits one numeric table.
    const std::map<std::string, double> actual = {
        {"followedObjLayerMask", gc.followedObjLayerMask.value},
        {"staticObjLayerMask", gc.staticObjLayerMask.value},
        {"splineLinkedFollowerOffset", gc.splineLinkedFollowerOffset},
        {"camOffsetStartingEggCount", gc.camOffsetStartingEggCount},
        {"camOffsetForEachAdditionalEgg", gc.camOffsetForEachAdditionalEgg},
        {"camOffsetMax", gc.camOffsetMax},
        {"camOffsetLerpDur", gc.camOffsetLerpDur},
        {"minFriendEggDeathExpressionDuration", gc.minFriendEggDeathExpressionDuration},
        {"friendEggDeathImpactedNeighborCount", gc.friendEggDeathImpactedNeighborCount},
        {"winAnimationNames", static_cast<double>(gc.winAnimationNames.size())},
        {"charColors", static_cast<double>(gc.charColors.size())},
        {"alteredToNormalSmoothSpeedDuration", gc.alteredToNormalSmoothSpeedDuration},
        {"normalSmoothSpeed", gc.normalSmoothSpeed},
        {"normalSmoothRot", gc.normalSmoothRot},
        {"addedSmoothSpeed", gc.addedSmoothSpeed},
        {"removedSmoothSpeed", gc.removedSmoothSpeed},
        {"normalAnimSpeed", gc.normalAnimSpeed},
        {"behindEggAnimSpeedEffector", gc.behindEggAnimSpeedEffector},
        {"addedEggAnimSpeedEffector", gc.addedEggAnimSpeedEffector},
    };
    // Catches a field added to just one of the two tables. The comparison below is in double, so a
    // float default that is not exact in binary, such as 0.1, needs its expected value written as
    // a float.
    ASSERT_EQ(actual.size(), std::size(defaults));
    for (const auto& [name, value] : defaults) EXPECT_DOUBLE_EQ(actual.at(name), value) << name;
    // The list is still empty here, so there is no name to pick.
    EXPECT_THROW(gc.GetRandomWinAnimationName(), eng::IndexOutOfRangeError);
    gc.winAnimationNames = {"A", "B", "C"};
    std::set<std::string> seen;
    // If the three names are equally likely, the chance of missing a given one in 200 draws is
    // (2/3)^200, about 1 in 10^35, so the test does not fail by luck.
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
    // An empty reference is accepted too and gives the same null result.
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
        // Read after the frames, because the limiter may raise the value it was given.
        if (finalMax) *finalMax = limiter.MaxFrames;
        // The cast relies on the fixture's world running on a manual clock, which notes the sleeps
        // asked for.
        return static_cast<eng::ManualClock&>(world->clock()).Sleeps();
    }
};

TEST_F(FrameRateLimiterTest, SleepsOnlyBelowSixtyFrames) {
    struct Case {
        float maxFrames;
        double frame;
        int expectedSleep;  // per frame after the first; 0: never sleeps
    };
    // The sleep is what is left of the frame's share of a second, cut to whole milliseconds: at
    // 30, 33.3 - 10 gives 23; at 59 with no frame time, 16.9 gives 16. A frame of 40 ms is already
    // over its 33.3 and gets none. A limit of 2 is raised to 4, so 250 - 10 gives 240. At 60 there
    // is no sleep, although 15 ms would be left.
    const Case cases[] = {
        {9999, 0.001, 0}, {60, 0.001, 0}, {30, 0.010, 23}, {30, 0.040, 0}, {2, 0.010, 240}, {59, 0.0, 16},
    };
    for (const Case& c : cases) {
        // A new world for each case, so that neither the previous limiter nor its recorded sleeps
        // count in this one.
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
        // The raised limit is written back to the field, not just used in the calculation.
        if (c.maxFrames < 4) {
            EXPECT_FLOAT_EQ(finalMax, 4);
        }
    }
    EXPECT_EQ(FrameRateLimiter::WaitMs(30, 0.010), 23);
}

}  // namespace
