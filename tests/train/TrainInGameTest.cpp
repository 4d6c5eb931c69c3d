// The egg train in the game's main scene: the level's train template, its row template and the
// level flow around them.
#include <gtest/gtest.h>

#include <functional>

#include "GameFixture.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "obstacles/CameraChanger.h"
#include "obstacles/TriggerWinOrLose.h"
#include "platform/input/Touch.h"
#include "platform/mesh/Mesh.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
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
    const eng::Transform& Master() const { return train->splineFollower->transform(); }
    // An egg from the game's template, waiting where it is put.
    Eggy& RoadEgg(const eng::Vec3& at) {
        eng::TemplateRef egg = world->content().Load("Eggs/Egg");
        EXPECT_TRUE(egg) << log.Dump();
        return *eng::Instantiate(*egg, at, Master().rotation()).GetComponent<Eggy>();
    }
    // Holds the finger down until done() or frames run out; false when they ran out.
    bool RunUntil(const std::function<bool()>& done, int frames = 180) {
        eng::Touch().Press(0);
        for (int i = 0; i < frames && !done(); ++i) Frames(1);
        eng::Touch().Release(0);
        Frames(1);
        return done();
    }
    // Collects a road egg by running over it, as a player does.
    Eggy& CollectOnTheRoad() {
        Eggy& egg = RoadEgg(Master().position() + Master().forward() * 4.0f);
        EXPECT_TRUE(RunUntil([&] { return egg.GetIsCollected(); })) << log.Dump();
        // Let it glide into its slot.
        Frames(30);
        return egg;
    }
    static bool Enabled(const eng::Ref<eng::Collider>& c) { return c && c->enabled(); }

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

TEST_F(TrainInGameTest, TheFirstEggStandsOnTheRoadAndCheersFacingTheCamera) {
    Frames(30);
    Eggy& first = *train->eggiesList[0];
    // On the road: past the road's first sample, with the drawn body's base on the egg's feet.
    const OrientedPoint& start = train->splineFollower->NormalizedOrientedPoints().front().front();
    const eng::Vec3 feet = first.transform().position();
    EXPECT_GT(glm::dot(feet - start.Position(), start.Rotation() * eng::Vec3(0, 0, 1)), 0.3f);
    const eng::MeshRenderer& body = *first.eggRenderer;
    const eng::Mesh& mesh = *body.GetComponent<eng::MeshFilter>()->sharedMesh;
    const eng::Vec3 base = eng::Vec3(body.transform().localToWorldMatrix() *
                                     eng::Vec4(mesh.bounds.center.x, mesh.bounds.Min().y, mesh.bounds.center.z, 1));
    EXPECT_LT(glm::length(base - feet), 0.1f) << "the body's base is " << base.y - feet.y << " above the feet";
    // The cheer: the egg turns on the spot until its face (+z) looks at the camera.
    const eng::Transform& camera = world->FindObjectOfType<eng::Camera>()->transform();
    auto facing = [&] {
        eng::Vec3 toward = camera.position() - first.transform().position();
        eng::Vec3 face = first.transform().forward();
        toward.y = face.y = 0;
        return glm::dot(glm::normalize(toward), glm::normalize(face));
    };
    EXPECT_LT(facing(), 0) << "in the train the egg shows its back to the camera";
    for (const auto& row : train->splineFollower->linkedFollowers) row->OnFinishLevel();
    Frames(30);
    EXPECT_GT(facing(), 0.98f);
    EXPECT_LT(eng::Angle(eng::QuatIdentity(), eng::FromToRotation(first.transform().up(), eng::Vec3(0, 1, 0))), 1.0f)
        << "it stays upright";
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

TEST_F(TrainInGameTest, RunningOverARoadEggCollectsItIntoTheTrain) {
    Eggy& egg = RoadEgg(Master().position() + Master().forward() * 4.0f);
    // On the road it offers only its pickup trigger.
    EXPECT_TRUE(Enabled(egg.pickupTrigger));
    EXPECT_FALSE(Enabled(egg.bodyCollider));
    ASSERT_TRUE(RunUntil([&] { return egg.GetIsCollected(); })) << log.Dump();
    EXPECT_EQ(std::count_if(train->eggiesList.begin(), train->eggiesList.end(),
                            [&](const auto& r) { return r.Get() == &egg; }),
              1);
    LinkedSplineFollower* row = egg.GetConnectedFollower().Get();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(egg.transform().parent(), &row->transform());
    // In the train it meets the world with its body only.
    EXPECT_FALSE(Enabled(egg.pickupTrigger));
    EXPECT_TRUE(Enabled(egg.bodyCollider));
    for (const auto& shell : egg.shellColliders) EXPECT_FALSE(Enabled(shell));
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(TrainInGameTest, AnObstacleCracksAnEggWhosePiecesStayBehindAndTouchNoZone) {
    Eggy& egg = CollectOnTheRoad();
    const size_t riders = train->eggiesList.size();
    ASSERT_GE(riders, 2u);
    // A post on the obstacle layer right in front of the collected egg only.
    eng::GameObject& post = world->CreateObject("Post");
    post.SetLayer(9);
    post.transform().SetPositionAndRotation(
        egg.transform().position() + Master().forward() * 1.5f + eng::Vec3(0, 0.6f, 0), Master().rotation());
    post.AddComponent<eng::Rigidbody>().isKinematic = true;
    post.AddComponent<eng::BoxCollider>().size = {0.3f, 1.2f, 0.3f};

    ASSERT_TRUE(RunUntil([&] { return egg.GetIsDead(); }, 60)) << log.Dump();
    EXPECT_EQ(log.Count("cracked by Post"), 1);
    EXPECT_EQ(train->eggiesList.size(), riders - 1);
    EXPECT_EQ(Losses(), 0);
    // Off the train, its body gone from play, its shell pieces falling.
    EXPECT_EQ(egg.transform().parent(), train->transform().parent());
    EXPECT_FALSE(Enabled(egg.bodyCollider));
    EXPECT_FALSE(Enabled(egg.pickupTrigger));
    ASSERT_FALSE(egg.shellColliders.empty());
    std::vector<eng::Vec3> pieces;
    for (const auto& shell : egg.shellColliders) {
        EXPECT_TRUE(Enabled(shell));
        EXPECT_FALSE(shell->attachedRigidbody()->isKinematic);
        pieces.push_back(shell->transform().position());
    }
    world->DestroyImmediate(post);

    // The train runs on; the pieces are not dragged along.
    const eng::Vec3 from = Master().position();
    RunUntil([] { return false; }, 40);
    ASSERT_GT(glm::length(Master().position() - from), 4.0f);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const eng::Vec3 moved = egg.shellColliders[i]->transform().position() - pieces[i];
        EXPECT_LT(glm::length(eng::Vec3(moved.x, 0, moved.z)), 1.5f) << "shell " << i;
    }

    // A fail zone around the dead egg does not fire; the level goes on.
    eng::TemplateRef zoneTemplate = world->content().Load("Zones/FailZone");
    ASSERT_TRUE(zoneTemplate);
    eng::GameObject& zone = eng::Instantiate(*zoneTemplate, egg.transform().position(), Master().rotation());
    zone.GetComponent<eng::BoxCollider>()->size = {4, 6, 4};
    Frames(30);
    EXPECT_FALSE(zone.GetComponent<TriggerWinOrLose>()->isActivated);
    EXPECT_EQ(Losses(), 0);
    EXPECT_TRUE(GameManager::CanPlay);
    EXPECT_EQ(train->eggiesList.size(), riders - 1);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(TrainInGameTest, ARoadEggInACameraZoneLeavesItArmed) {
    // Far from the road: only the egg can touch the zone.
    const eng::Vec3 away(0, -300, 0);
    eng::TemplateRef zoneTemplate = world->content().Load("Zones/CameraForward");
    ASSERT_TRUE(zoneTemplate);
    CameraChanger& zone =
        *eng::Instantiate(*zoneTemplate, away, eng::QuatIdentity()).GetComponent<CameraChanger>();
    Eggy& egg = RoadEgg(away + eng::Vec3(0, 0.5f, 0));
    Frames(10);
    EXPECT_TRUE(zone.canDo);
    EXPECT_FALSE(egg.GetIsCollected());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
