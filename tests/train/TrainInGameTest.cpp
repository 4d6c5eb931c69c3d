// The egg train in the game's main scene: the level's train template, its row template and the
// level flow around them.
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"
#include "train/Register.h"

namespace {

class TrainInGameTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        RegisterTrainComponents();
        LoadMain();
        Frames(2);
        level = LevelManager::_currentLevel.Get();
        ASSERT_NE(level, nullptr) << log.Dump();
        train = level->currentFollowController.Get();
        ASSERT_NE(train, nullptr);
        GameManager::I()->BeforeGameStartButton();
        Frames(1);
    }
    int Losses() const { return log.Count("Lose : "); }

    LevelScript* level = nullptr;
    FollowedController* train = nullptr;
};

TEST_F(TrainInGameTest, TheTrainStartsWithItsOwnEggInItsFirstRow) {
    ASSERT_EQ(train->eggiesList.size(), 1u);
    Eggy& first = *train->eggiesList[0];
    EXPECT_TRUE(first.GetIsCollected());
    ASSERT_EQ(train->splineFollower->linkedFollowers.size(), 1u);
    LinkedSplineFollower& row = *train->splineFollower->linkedFollowers[0];
    EXPECT_EQ(first.GetConnectedFollower().Get(), &row);
    EXPECT_EQ(row.maxEggCount, train->eggCountInLinkedFollower);
    EXPECT_EQ(row.transform().parent(), &train->transform());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(TrainInGameTest, LosingTheLastEggFailsTheLevelOnceWithInputOff) {
    // Two more riders; only the third loss ends the level.
    std::vector<Eggy*> eggs = {train->eggiesList[0].Get()};
    for (int i = 0; i < 2; ++i) {
        Eggy& egg = world->CreateObject("RoadEgg").AddComponent<Eggy>();
        egg.isCollected = true;
        egg.followController = *train;
        train->AddEggy(egg);
        eggs.push_back(&egg);
    }
    eggs[1]->KillThisStupidEgg();
    eggs[0]->KillThisStupidEgg();
    Frames(1);
    EXPECT_EQ(Losses(), 0);
    EXPECT_TRUE(GameManager::CanPlay);

    eggs[2]->KillThisStupidEgg();
    EXPECT_EQ(Losses(), 1);
    EXPECT_FALSE(train->canInput);
    EXPECT_FALSE(GameManager::CanPlay);
    EXPECT_TRUE(train->eggiesList.empty());
    EXPECT_TRUE(train->splineFollower->linkedFollowers.empty());
    eggs[2]->KillThisStupidEgg();
    Frames(60);
    EXPECT_EQ(Losses(), 1);
    // The train stops once the master has stepped back.
    EXPECT_EQ(train->splineFollower->speed, 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
