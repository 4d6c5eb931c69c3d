// Eggs: pickup by a train collider's trigger contact, death on an obstacle collision, the colour
// fades and the glide into the row's slot. Contacts are delivered through the world as the physics
// step delivers them, to the egg's collider object that carries the EggCollisionSender.
#include <algorithm>

#include "TrainFixture.h"
#include "jiggle/Jiggle.h"
#include "train/EggCollisionSender.h"
#include "train/ObjectPooler.h"

namespace {

class EggyTest : public TrainFixture {
protected:
    // An egg with a renderer, a jiggle bone, a rigid body per shell piece and its trigger on a child.
    struct RoadEgg {
        Eggy* egg;
        eng::GameObject* shell;
        eng::MeshRenderer* renderer;
        std::vector<eng::Rigidbody*> pieces;
    };
    RoadEgg NewRoadEgg() {
        eng::GameObject& root = world->CreateObject("Egg" + std::to_string(++eggNumber));
        // Inactive while it is put together, so the egg wakes with its parts set.
        root.SetActive(false);
        root.transform().SetPosition({2, 0, 60});
        eng::MeshRenderer& renderer = root.AddComponent<eng::MeshRenderer>();
        // Overrides of other properties stay as they are.
        renderer.colorOverrides["_Rim"] = eng::Color(0, 0, 1, 1);
        VeskType::Jiggle& jiggle =
            world->CreateObject("Bone", &root.transform()).AddComponent<VeskType::Jiggle>();
        Eggy& egg = root.AddComponent<Eggy>();
        egg.eggRenderer = renderer;
        egg.jiggle = jiggle;
        RoadEgg out{&egg, nullptr, &renderer, {}};
        for (int i = 0; i < 2; ++i) {
            eng::GameObject& piece = world->CreateObject("Piece", &root.transform());
            eng::Rigidbody& body = piece.AddComponent<eng::Rigidbody>();
            body.isKinematic = true;
            body.useGravity = false;
            out.pieces.push_back(&body);
        }
        eng::GameObject& shell = world->CreateObject("Shell", &root.transform());
        eng::SphereCollider& trigger = shell.AddComponent<eng::SphereCollider>();
        trigger.isTrigger = true;
        shell.AddComponent<EggCollisionSender>().parentEggy = egg;
        out.shell = &shell;
        root.SetActive(true);
        return out;
    }
    eng::Collider& ColliderOn(int layer, eng::Transform* parent = nullptr) {
        eng::GameObject& go = world->CreateObject("Collider", parent);
        go.SetLayer(layer);
        return go.AddComponent<eng::BoxCollider>();
    }
    static eng::Collision HitBy(eng::Collider& obstacle) {
        return eng::Collision{
            obstacle, obstacle.gameObject(), nullptr, {{eng::Vec3(1, 2, 3), eng::Vec3(0, 0, -1)}}};
    }
    static eng::Color ColorOf(const RoadEgg& e) { return e.renderer->colorOverrides.at("_Color"); }
    static bool Near(const eng::Color& a, const eng::Color& b) { return glm::length(a - b) < 1e-4f; }
};

TEST_F(EggyTest, OnlyAColliderOfTheTrainOnItsLayersCollectsAnEgg) {
    struct Case {
        const char* name;
        int layer;
        bool inTrain;
        bool collected;
    };
    const Case cases[] = {
        {"train layer, in the train", kTrainLayer, true, true},
        {"obstacle layer, in the train", kObstacleLayer, true, false},
        {"road layer, in the train", kRoadLayer, true, false},
        {"train layer, outside any train", kTrainLayer, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = train->eggiesList.size();
        RoadEgg e = NewRoadEgg();
        eng::Collider& other = ColliderOn(c.layer, c.inTrain ? &train->transform() : nullptr);
        world->SendTriggerEnter(*e.shell, other);
        EXPECT_EQ(e.egg->GetIsCollected(), c.collected);
        EXPECT_EQ(train->eggiesList.size(), before + (c.collected ? 1 : 0));
        if (c.collected) {
            EXPECT_EQ(e.egg->followController.Get(), train);
            EXPECT_EQ(e.egg->transform().parent(), &Rows()[0]->transform());
        }
        // A second contact in the same frame (another collider of the train) is ignored once collected.
        world->SendTriggerEnter(*e.shell, *trainBody);
        EXPECT_TRUE(e.egg->GetIsCollected());
        EXPECT_EQ(train->eggiesList.size(), before + 1);
    }
    EXPECT_EQ(Said("FollowedController", "B"), 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(EggyTest, ACollectedEggDiesOnAnObstacleLayerCollision) {
    eng::GameObject& effect = world->CreateObject("DeathParticle");
    ObjectPooler::PoolDictionary[ObjectPooler::ObjectType::DeathParticle] = {
        eng::Ref<eng::GameObject>(effect)};
    struct Case {
        const char* name;
        bool collected;
        int layer;
        bool dies;
    };
    const Case cases[] = {
        {"collected, obstacle", true, kObstacleLayer, true},
        {"collected, road", true, kRoadLayer, false},
        {"collected, train", true, kTrainLayer, false},
        {"on the road, obstacle", false, kObstacleLayer, false},
    };
    // A rider that stays, so no death fails the level.
    Collect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect.transform().SetPosition({0, 0, 0});
        RoadEgg e = NewRoadEgg();
        if (c.collected) world->SendTriggerEnter(*e.shell, *trainBody);
        LinkedSplineFollower* row = e.egg->GetConnectedFollower().Get();
        eng::Collider& obstacle = ColliderOn(c.layer);
        world->SendCollisionEnter(*e.shell, HitBy(obstacle));
        Frames(1, kDt);

        EXPECT_EQ(e.egg->GetIsDead(), c.dies);
        const bool rides = std::count_if(train->eggiesList.begin(), train->eggiesList.end(),
                                         [&](const auto& r) { return r.Get() == e.egg; }) == 1;
        EXPECT_EQ(rides, c.collected && !c.dies);
        EXPECT_EQ(effect.transform().position() == eng::Vec3(1, 2, 3), c.dies);
        EXPECT_EQ(e.egg->jiggle.Get() == nullptr, c.dies);
        for (eng::Rigidbody* piece : e.pieces) {
            EXPECT_EQ(!piece->isKinematic, c.dies);
            EXPECT_EQ(piece->useGravity, c.dies);
        }
        if (c.dies) {
            // Off its row and off the moving train, beside it; the effect looks along the contact's
            // normal.
            EXPECT_EQ(e.egg->transform().parent(), train->transform().parent());
            EXPECT_TRUE(std::none_of(row->eggies.begin(), row->eggies.end(),
                                     [&](const auto& r) { return r.Get() == e.egg; }));
            EXPECT_TRUE(eng::Equal(effect.transform().forward(), eng::Vec3(0, 0, -1)));
            // A second hit of a dead egg does nothing.
            effect.transform().SetPosition({0, 0, 0});
            world->SendCollisionEnter(*e.shell, HitBy(obstacle));
            EXPECT_EQ(effect.transform().position(), eng::Vec3(0, 0, 0));
        }
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(EggyTest, KilledWithoutAnObstacleAnEggLeavesTheTrainWhereItIs) {
    Collect();
    RoadEgg e = NewRoadEgg();
    world->SendTriggerEnter(*e.shell, *trainBody);
    LinkedSplineFollower* row = e.egg->GetConnectedFollower().Get();
    e.egg->KillThisStupidEgg();
    EXPECT_TRUE(e.egg->GetIsDead());
    EXPECT_EQ(train->eggiesList.size(), 1u);
    EXPECT_EQ(e.egg->transform().parent(), &row->transform());
    EXPECT_FALSE(e.pieces[0]->isKinematic);
    // Once dead, always dead: a second kill is not a second removal.
    e.egg->KillThisStupidEgg();
    EXPECT_EQ(Said("FollowedController", "C"), 0);
}

TEST_F(EggyTest, ColoursFadeFromRoadToTrainAndFromTrainToDead) {
    RoadEgg e = NewRoadEgg();
    EXPECT_EQ(ColorOf(e), kRoadColor);
    EXPECT_EQ(e.renderer->colorOverrides.at("_Rim"), eng::Color(0, 0, 1, 1));

    // 0.08 s fades at 0.02 s frames: the start colour at once, a quarter more each frame.
    Frames(1, 0.02);
    Collect();
    world->SendTriggerEnter(*e.shell, *trainBody);
    EXPECT_EQ(ColorOf(e), kRoadColor);
    Frames(1, 0.02);
    EXPECT_TRUE(Near(ColorOf(e), eng::Lerp(kRoadColor, kTrainColor, 0.25f)));
    // Cracked part-way: the dead fade starts from the train colour, not from where the fade was.
    Frames(1, 0.02);
    e.egg->KillThisStupidEgg();
    EXPECT_EQ(ColorOf(e), kTrainColor);
    Frames(5, 0.02);
    EXPECT_TRUE(Near(ColorOf(e), kDeadColor));
    EXPECT_EQ(e.renderer->colorOverrides.at("_Rim"), eng::Color(0, 0, 1, 1));
    EXPECT_FALSE(world->IsRoutineRunning(e.egg->colorLerpRoutine));
}

TEST_F(EggyTest, ACollectedEggGlidesIntoItsSlotAndTurnsWithItsRow) {
    RoadEgg e = NewRoadEgg();
    e.egg->transform().SetRotation(eng::Euler(0, 90, 0));
    world->SendTriggerEnter(*e.shell, *trainBody);
    LinkedSplineFollower& row = *e.egg->GetConnectedFollower();
    // Hold the row's pose and the egg's place for the turn.
    master->SetEnabled(false);
    row.linkedFollowerSmoothSpeed = 0;
    ASSERT_GT(glm::length(e.egg->transform().localPosition() - e.egg->targetLocalPos), 1.0f);
    // A frame of 1/60 s or more turns the egg onto its row's rotation at once.
    Frames(1, 1.0 / 60.0);
    EXPECT_LT(eng::Angle(e.egg->transform().rotation(), row.transform().rotation()), 0.01f);
    // The slot is eased toward at the row's own rate: a fifth of the way in a 0.02 s frame at 10.
    row.linkedFollowerSmoothSpeed = 10;
    const eng::Vec3 before = e.egg->transform().localPosition();
    Frames(1, 0.02);
    EXPECT_TRUE(
        eng::Equal(e.egg->transform().localPosition(), eng::Lerp(before, e.egg->targetLocalPos, 0.2f)));
}

}  // namespace
