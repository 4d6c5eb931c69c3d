// A finger pressed on the before-game screen's start area starts the level and, still held, runs the
// train at once; the buttons of the other screens act when the finger is lifted on them.
#include "GameFixture.h"
#include "bot/Autoplay.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/input/Touch.h"
#include "splines/SplineFollower.h"
#include "train/FollowedController.h"

namespace {

class HoldToRunTest : public GameFixture {};

TEST_F(HoldToRunTest, AHeldFingerStartsTheLevelAndRunsTheTrain) {
    LoadMain();
    Frames(30);
    const std::optional<eng::Vec2> start = AutoplayBot::ButtonCentre("GameManager.BeforeGameStartButton");
    ASSERT_TRUE(start);
    const eng::Transform& train = LevelManager::_currentLevel->currentSplineFollower->transform();
    const eng::Vec3 from = train.position();

    eng::Touch().Press(0, *start);
    Frames(1);
    EXPECT_TRUE(GameManager::CanPlay) << "started as the finger went down";
    EXPECT_EQ(log.Count("Start : 1"), 1) << log.Dump();
    // Half a second at 30 km/h is about four units.
    Frames(30);
    EXPECT_GT(glm::distance(train.position(), from), 3.0f);
    EXPECT_TRUE(FollowedController::I()->GetIsPressing());

    eng::Touch().Release(0);
    Frames(2);
    const eng::Vec3 stopped = train.position();
    Frames(20);
    EXPECT_EQ(train.position(), stopped) << "lifting the finger stops the train";
    EXPECT_EQ(log.Count("Start : 1"), 1) << "lifting the finger does not start the level again";

    // CONTINUE waits for the finger to come up on it.
    GameManager::I()->WinGame();
    Frames(60);
    const std::optional<eng::Vec2> next = AutoplayBot::ButtonCentre("GameManager.WinToBeforeFunction");
    ASSERT_TRUE(next);
    const eng::Ref<LevelScript> won = LevelManager::_currentLevel;
    eng::Touch().Press(1, *next);
    Frames(10);
    EXPECT_TRUE(won) << "held on CONTINUE: the won level is still there";
    eng::Touch().Release(1);
    Frames(2);
    EXPECT_FALSE(won) << "lifted on CONTINUE: the next level replaced it";
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
