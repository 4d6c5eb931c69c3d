// Jiggle bones on small rigs: a root that the test turns, with bones under it. Frames run at 60 per
// second unless a test says otherwise; the root is moved between frames, as a parent's animation or
// the egg's motion would move it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "TestWorld.h"
#include "jiggle/Extensions.h"
#include "jiggle/Jiggle.h"
#include "jiggle/JiggleScheduler.h"
#include "jiggle/ProceduralAnimation.h"
#include "jiggle/Register.h"
#include "platform/content/Content.h"
#include "platform/math/MathTestHelpers.h"

namespace {

using eng::Quat;
using eng::Vec3;
using eng::test::kFrame;
using eng::test::TempDir;
using eng::test::TestWorld;
using ::testing::ElementsAre;
using VeskType::Jiggle;
using VeskType::JiggleScheduler;
using VeskType::ProceduralAnimation;

class JiggleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterJiggleComponents(); }

    eng::GameObject& Create(const std::string& name, eng::GameObject* parent = nullptr) {
        return tw.Create(name, parent);
    }

    // A bone that only keeps its world orientation from step to step: no centre of mass, no spring,
    // so each test switches on what it looks at.
    Jiggle& Bone(eng::GameObject& object) {
        Jiggle& j = object.AddComponent<Jiggle>();
        j.UseCenterOfMass = false;
        j.SpringStrength = 0;
        j.RotationInertia = 1;
        return j;
    }

    static void Turn(eng::GameObject& object, float yawDegrees) {
        object.transform().SetRotation(eng::Euler(0, yawDegrees, 0) * object.transform().rotation());
    }

    // Degrees between the bone and its rest pose under its parent.
    static float OffRest(const Jiggle& j) {
        return eng::Angle(j.transform().rotation(), j.transform().parent()->rotation());
    }

    TestWorld tw;
};

TEST_F(JiggleTest, AngleLimitPutsABoneBackOntoTheLimit) {
    struct Case {
        float limit;
        float push;
        float expected;
        // Degrees the limit turns the bone back by.
        float moved;
    };
    const Case cases[] = {
        {30, 60, 30, 30},
        {30, 20, 20, 0},
        {45, 170, 45, 125},
        {0, 25, 0, 25},
        // Past half a turn the short way back is the other way round: 160 degrees off.
        {45, 200, 45, 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", push " + std::to_string(c.push));
        TestWorld world;
        eng::GameObject& root = world.Create("Root");
        Jiggle& bone = Bone(world.Create("Bone", &root));
        bone.UseAngleLimit = true;
        bone.AngleLimit = c.limit;
        world.Step();
        const Quat before = bone.transform().rotation();

        // The bone holds its world orientation, so turning the parent pushes it off its target.
        Turn(root, c.push);
        world.Step();
        EXPECT_NEAR(OffRest(bone), c.expected, 1e-3f);
        // Put back along the arc toward the target, not anywhere on the limit's cone.
        EXPECT_NEAR(eng::Angle(before, bone.transform().rotation()), c.moved, 1e-3f);
    }
}

TEST_F(JiggleTest, InAWorldThatIsNotDrawnBonesFollowTheirParentsUnsimulated) {
    tw.world().SetDrawn(false);
    eng::GameObject& root = Create("Root");
    Jiggle& frameBone = Bone(Create("Bone", &root));
    Jiggle& physicsBone = Bone(Create("PhysicsBone", &root));
    physicsBone.UpdateWithPhysics = true;
    tw.Step();
    Turn(root, 45);
    tw.Step();
    EXPECT_NEAR(OffRest(frameBone), 0, 1e-3f);
    EXPECT_NEAR(OffRest(physicsBone), 0, 1e-3f);
}

TEST_F(JiggleTest, RotationInertiaHoldsTheBoneWhileItsParentTurnsThenTheSpringSwingsItBack) {
    eng::GameObject& root = Create("Root");
    Jiggle& bone = Bone(Create("Bone", &root));
    bone.SpringStrength = 0.4f;
    tw.Step();
    const Quat before = bone.transform().rotation();

    Turn(root, 45);
    tw.Step();
    EXPECT_SAME_ROTATION(bone.transform().rotation(), before);
    EXPECT_NEAR(OffRest(bone), 45, 1e-3f);

    // Yaw of the bone relative to its parent: -45 now, it overshoots past 0 and settles.
    auto relativeYaw = [&] {
        return eng::SignedAngle(bone.transform().parent()->forward(), bone.transform().forward(), eng::kUp);
    };
    float most = relativeYaw();
    for (int i = 0; i < 600; ++i) {
        tw.Step();
        most = std::max(most, relativeYaw());
    }
    EXPECT_GT(most, 1.0f) << "a damped spring overshoots";
    EXPECT_LT(most, 45.0f);
    EXPECT_LT(OffRest(bone), 0.5f);
}

TEST_F(JiggleTest, ATurnOfTheParentSwingsTheBoneAsADampedSpringOfTheTunedConstants) {
    // A turn about one axis keeps every rotation of the step on that axis, so the step reduces to
    // two numbers: the bone's yaw and its torque, a yaw per TORQUE_FACTOR seconds. The spring adds
    // SpringStrength x 0.25 x dt of the gap each step, damping keeps 1 - Dampening x 10 x dt of it.
    const float dt = static_cast<float>(kFrame);
    const float spring = 0.4f, dampening = 0.4f;
    eng::GameObject& root = Create("Root");
    Jiggle& bone = Bone(Create("Bone", &root));
    bone.SpringStrength = spring;
    bone.Dampening = dampening;
    tw.Step();
    Turn(root, 30);

    float yaw = 0, torque = 0;
    for (int step = 1; step <= 120; ++step) {
        tw.Step();
        yaw += torque * dt / Jiggle::TORQUE_FACTOR;
        torque += (30 - yaw) * spring * 0.25f * dt;
        torque *= 1 - dampening * 10 * dt;
        const float boneYaw = eng::SignedAngle(eng::Vec3(0, 0, 1), bone.transform().forward(), eng::kUp);
        ASSERT_NEAR(boneYaw, yaw, 0.02f) << "step " << step;
    }
    // The swing went past the parent and back: the model is not trivially at rest.
    EXPECT_GT(std::abs(yaw - 30), 0.1f);
}

TEST_F(JiggleTest, ALongFrameStaysFiniteAndWithinTheAngleLimit) {
    eng::GameObject& root = Create("Root");
    Jiggle& bone = Bone(Create("Bone", &root));
    bone.SpringStrength = 0.4f;
    bone.Dampening = 0.4f;
    bone.UseCenterOfMass = true;
    bone.Gravity = 1;
    bone.UseAngleLimit = true;
    bone.AngleLimit = 30;
    tw.Step();
    for (int i = 0; i < 40; ++i) {
        // Half a second a frame, the root thrown about between frames.
        Turn(root, 70);
        root.transform().SetPosition(root.transform().position() + Vec3(i % 2 ? 3.0f : -3.0f, 0, 0));
        tw.Step(1, 0.5);
        ASSERT_TRUE(eng::mathtest::Finite(bone.transform().rotation())) << "frame " << i;
        EXPECT_LE(OffRest(bone), 30.01f) << "frame " << i;
    }
}

TEST_F(JiggleTest, TheCentreOfMassLagsBehindAMoveByItsInertia) {
    // The bone's centre of mass one unit up; its parent jumps half a unit along +x.
    const float full = glm::degrees(std::atan(0.5f));
    const std::pair<float, float> cases[] = {{1, full}, {0.5f, full / 2}, {0, 0}};
    for (const auto& [inertia, tilt] : cases) {
        SCOPED_TRACE(inertia);
        TestWorld world;
        eng::GameObject& root = world.Create("Root");
        Jiggle& bone = Bone(world.Create("Bone", &root));
        bone.RotationInertia = 0;
        bone.UseCenterOfMass = true;
        bone.CenterOfMass = {0, 1, 0};
        bone.CenterOfMassInertia = inertia;
        world.Step();
        root.transform().SetPosition({0.5f, 0, 0});
        world.Step();
        const Vec3 up = bone.transform().rotation() * Vec3(0, 1, 0);
        EXPECT_NEAR(eng::Angle(up, Vec3(0, 1, 0)), tilt, 0.01f);
        // Left behind, toward -x.
        if (tilt > 0) {
            EXPECT_LT(up.x, 0);
        }
    }
}

TEST_F(JiggleTest, BlendToOriginalSpringsTowardTheAnimatedPoseInsteadOfTheRestPose) {
    for (bool blend : {false, true}) {
        SCOPED_TRACE(blend);
        TestWorld world;
        eng::GameObject& root = world.Create("Root");
        Jiggle& bone = Bone(world.Create("Bone", &root));
        bone.SpringStrength = 0.4f;
        bone.BlendToOriginalRotation = blend;
        bone.UseAngleLimit = true;
        bone.AngleLimit = 10;
        world.Step();
        const Quat animated = eng::Euler(0, 40, 0);
        for (int i = 0; i < 120; ++i) {
            // The animation poses the bone every frame before the jiggle runs.
            bone.transform().SetLocalRotation(animated);
            world.Step();
        }
        const Quat pose = bone.transform().rotation();
        EXPECT_LE(eng::Angle(pose, blend ? animated : Quat(1, 0, 0, 0)), 10.01f);
    }
}

TEST_F(JiggleTest, DampeningOfATenthPerFrameTimeClearsTheTorqueEveryStep) {
    struct Case {
        const char* name;
        float dampening;
        bool returns;
    };
    const Case cases[] = {
        {"light", 0.4f, true},
        {"exactly 0.1 / dt", 0.1f / static_cast<float>(kFrame), false},
        {"above", 1.0f / static_cast<float>(kFrame), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        eng::GameObject& root = world.Create("Root");
        Jiggle& bone = Bone(world.Create("Bone", &root));
        bone.SpringStrength = 1;
        bone.Dampening = c.dampening;
        world.Step();
        Turn(root, 40);
        world.Step(300);
        if (c.returns) {
            EXPECT_LT(OffRest(bone), 1.0f);
        } else {
            // The spring's pull never survives to the next step, so the bone holds where it was.
            EXPECT_SAME_ROTATION(bone.Torque(), eng::QuatIdentity());
            EXPECT_NEAR(OffRest(bone), 40, 1e-3f);
        }
    }
}

// Bones of depths 2 and 3 on separate branches, the deeper one created first; between them a chain
// where a depth-3 bone hangs from the depth-2 one.
class JiggleScheduleTest : public JiggleTest {
protected:
    void SetUp() override {
        root = &Create("Root");
        eng::GameObject& arm = Create("Arm", root);
        deep = &Bone(Create("Tip", &arm));
        shallow = &Bone(Create("Body", root));
    }

    eng::GameObject* root = nullptr;
    Jiggle* deep = nullptr;
    Jiggle* shallow = nullptr;
};

TEST_F(JiggleScheduleTest, TheShallowestBoneDrivesAndIsSimulatedFirst) {
    EXPECT_EQ(JiggleScheduler::GetHierarchyDepth(root->transform()), 1);
    EXPECT_EQ(JiggleScheduler::GetHierarchyDepth(shallow->transform()), 2);
    EXPECT_EQ(JiggleScheduler::GetHierarchyDepth(deep->transform()), 3);
    tw.Step();
    EXPECT_THAT(JiggleScheduler::OrderedJiggles(), ElementsAre(shallow, deep));
    EXPECT_EQ(JiggleScheduler::UpdateTrigger(), shallow);
}

TEST_F(JiggleScheduleTest, AParentBoneSettlesBeforeItsChild) {
    // A child bone under the shallow one: it reads its parent's rotation as the parent left it.
    Jiggle& child = Bone(Create("Top", &shallow->gameObject()));
    tw.Step();
    EXPECT_THAT(JiggleScheduler::OrderedJiggles(), ElementsAre(shallow, deep, &child));
    const Quat parentBefore = shallow->transform().rotation();
    const Quat childBefore = child.transform().rotation();

    Turn(*root, 40);
    tw.Step();
    // Both hold their world orientation. Had the child gone first, its parent would have turned it
    // back by 40 degrees afterwards.
    EXPECT_SAME_ROTATION(shallow->transform().rotation(), parentBefore);
    EXPECT_SAME_ROTATION(child.transform().rotation(), childBefore);
}

TEST_F(JiggleTest, TheNextShallowestBoneTakesOverWhenTheTriggerStopsDriving) {
    struct Case {
        const char* name;
        std::function<void(Jiggle&)> stop;
        std::function<void(Jiggle&)> resume;
    };
    const Case cases[] = {
        {"destroyed", [](Jiggle& j) { eng::Destroy(&j); }, nullptr},
        {"destroyed at once", [](Jiggle& j) { eng::World::Current().DestroyImmediate(j); }, nullptr},
        {"disabled", [](Jiggle& j) { j.SetEnabled(false); }, [](Jiggle& j) { j.SetEnabled(true); }},
        {"deactivated", [](Jiggle& j) { j.gameObject().SetActive(false); },
         [](Jiggle& j) { j.gameObject().SetActive(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        eng::GameObject& r = world.Create("Root");
        Jiggle& tip = Bone(world.Create("Tip", &world.Create("Arm", &r)));
        Jiggle& body = Bone(world.Create("Body", &r));
        world.Step();
        ASSERT_EQ(JiggleScheduler::UpdateTrigger(), &body);

        c.stop(body);
        world.Step();
        EXPECT_EQ(JiggleScheduler::UpdateTrigger(), &tip);
        // The remaining bone is still simulated: it holds its world orientation as the root turns.
        const Quat before = tip.transform().rotation();
        Turn(r, 30);
        world.Step();
        EXPECT_SAME_ROTATION(tip.transform().rotation(), before);

        if (c.resume) {
            c.resume(body);
            world.Step();
            EXPECT_EQ(JiggleScheduler::UpdateTrigger(), &body);
            EXPECT_THAT(JiggleScheduler::OrderedJiggles(), ElementsAre(&body, &tip));
        } else {
            EXPECT_THAT(JiggleScheduler::OrderedJiggles(), ElementsAre(&tip));
        }
    }
}

TEST_F(JiggleTest, ATriggerRemovedAfterItRanLeavesTheOthersSteppedOnceThatFrame) {
    // Two identical worlds with a falling bone; in one, the trigger is removed at once later in the
    // frame it ran in, before the falling bone's own LateUpdate.
    auto run = [](bool removeTrigger) {
        TestWorld world;
        eng::GameObject& r = world.Create("Root");
        Jiggle& body = world.Create("Body", &r).AddComponent<Jiggle>();
        auto& remover = world.Create("Remover").AddComponent<eng::test::Recorder>("remover", false);
        Jiggle& tip = world.Create("Tip", &world.Create("Arm", &r)).AddComponent<Jiggle>();
        tip.Gravity = 1;
        world.Step(5);
        if (removeTrigger)
            remover.onLateUpdate = [&world, target = eng::Ref<Jiggle>(body)](eng::test::Recorder&) {
                if (Jiggle* b = target.Get()) world.world().DestroyImmediate(*b);
            };
        world.Step(5);
        return tip.transform().rotation();
    };
    const Quat kept = run(false);
    const Quat removed = run(true);
    EXPECT_GT(eng::Angle(kept, Quat(eng::QuatIdentity())), 1.0f) << "the bone falls";
    EXPECT_LT(eng::Angle(kept, removed), 1e-3f);
}

TEST_F(JiggleTest, PhysicsBonesStepOnlyInPhysicsStepsAndFrameBonesOnlyInFrames) {
    tw.world().time().fixedDeltaTime = 0.02f;
    eng::GameObject& root = Create("Root");
    Jiggle& frameBone = Bone(Create("FrameBone", &root));
    Jiggle& physicsBone = Bone(Create("PhysicsBone", &root));
    for (Jiggle* j : {&frameBone, &physicsBone}) {
        j->UseAngleLimit = true;
        j->AngleLimit = 30;
    }
    physicsBone.UpdateWithPhysics = true;
    // Frames of 0.01 s: a physics step runs in every second frame (at 0.02, 0.04, ...).
    tw.Step(2, 0.01);

    Turn(root, 60);
    tw.Step(1, 0.01);
    EXPECT_NEAR(OffRest(frameBone), 30, 1e-3f);
    // Not stepped yet: it simply turned with its parent.
    EXPECT_NEAR(OffRest(physicsBone), 0, 1e-3f);

    tw.Step(1, 0.01);
    EXPECT_NEAR(OffRest(physicsBone), 30, 1e-3f);
}

TEST_F(JiggleTest, ForcesSwingTheCentreOfMass) {
    struct Case {
        const char* name;
        std::function<void(Jiggle&)> set;
        std::function<void(const Vec3& centre)> check;
    };
    const Case cases[] = {
        {"gravity pulls it down", [](Jiggle& j) { j.Gravity = 1; },
         [](const Vec3& d) { EXPECT_LT(d.y, -0.9f); }},
        {"wind blows it along",
         [](Jiggle& j) {
             j.AddWind = true;
             j.WindDirection = {0, 0, 1};
         },
         [](const Vec3& d) { EXPECT_GT(d.z, 0.9f); }},
        {"a hinge keeps it in its plane",
         [](Jiggle& j) {
             j.Gravity = 1;
             j.AddWind = true;
             j.WindDirection = {0, 0, 1};
             j.Hinge = true;
         },
         [](const Vec3& d) {
             EXPECT_NEAR(d.z, 0, 1e-3f);
             EXPECT_LT(d.y, -0.5f);
         }},
        {"a turned hinge keeps it in the turned plane",
         [](Jiggle& j) {
             j.Hinge = true;
             // The plane through +x and +z.
             j.HingeAngle = 90;
             j.AddWind = true;
             j.WindDirection = {0, -1, 1};
         },
         [](const Vec3& d) {
             EXPECT_NEAR(d.y, 0, 1e-3f);
             EXPECT_GT(d.z, 0.5f);
         }},
        {"noise moves it",
         [](Jiggle& j) {
             j.AddNoise = true;
             j.NoiseStrength = 20;
         },
         [](const Vec3& d) { EXPECT_GT(eng::Angle(d, Vec3(1, 0, 0)), 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        eng::GameObject& root = world.Create("Root");
        Jiggle& bone = world.Create("Bone", &root).AddComponent<Jiggle>();
        bone.SpringStrength = 0;
        c.set(bone);
        world.Step(300);
        const Vec3 d = bone.transform().rotation() * bone.CenterOfMass;
        ASSERT_TRUE(eng::mathtest::Finite(bone.transform().rotation()));
        c.check(d);
    }
}

TEST_F(JiggleTest, ABoneEnabledAgainStartsFromWhereItIsNow) {
    eng::GameObject& root = Create("Root");
    Jiggle& bone = Bone(Create("Bone", &root));
    bone.UseCenterOfMass = true;
    bone.SpringStrength = 0.4f;
    tw.Step();
    bone.SetEnabled(false);
    root.transform().SetPosition({5, 0, 0});
    Turn(root, 90);
    tw.Step();

    bone.SetEnabled(true);
    tw.Step();
    // No swing back toward the pose it had when it was switched off.
    EXPECT_NEAR(OffRest(bone), 0, 1e-3f);
    EXPECT_SAME_ROTATION(bone.Torque(), eng::QuatIdentity());
}

TEST_F(JiggleTest, ContentSetsEveryTunableAndEachInstanceBoneRunsOnItsOwn) {
    TempDir dir;
    dir.Write("Egg.json", R"({
        "name": "Egg",
        "children": [ { "name": "Top", "components": [ {
            "type": "Jiggle", "UpdateWithPhysics": false, "UseCenterOfMass": false, "CenterOfMass": [0, 1, 0],
            "CenterOfMassInertia": 0.5, "AddWind": true, "WindDirection": [0, 0, 1], "WindStrength": 2,
            "AddNoise": true, "NoiseStrength": 3, "NoiseScale": 4, "NoiseSpeed": 5, "RotationInertia": 0.6,
            "Gravity": 7, "SpringStrength": 0.8, "Dampening": 0.9, "BlendToOriginalRotation": true,
            "Hinge": true, "HingeAngle": 10, "UseAngleLimit": true, "AngleLimit": 30, "UseSoftLimit": true,
            "SoftLimitInfluence": 0.25, "SoftLimitStrength": 0.75, "ShowViewportGizmos": false, "GizmoScale": 0.2
        }, {
            "type": "ProceduralAnimation", "MoveAlongX": true, "ForwardAndBackward": true, "UpAndDown": true,
            "SideToSide": true, "Bounce": true, "RotateX": true, "RotateY": true, "TranslationMultiplier": 2,
            "RotationMultiplier": 3
        } ] } ]
    })");
    tw.world().content().SetRoot(dir.path());
    eng::TemplateRef egg = tw.world().content().Load("Egg");
    ASSERT_TRUE(egg) << tw.log().Dump();

    eng::GameObject& a = eng::Instantiate(*egg);
    eng::GameObject& b = eng::Instantiate(*egg);
    auto* j = a.GetComponentInChildren<Jiggle>();
    ASSERT_NE(j, nullptr);
    EXPECT_FALSE(j->UpdateWithPhysics);
    EXPECT_FALSE(j->UseCenterOfMass);
    EXPECT_EQ(j->CenterOfMass, Vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(j->CenterOfMassInertia, 0.5f);
    EXPECT_TRUE(j->AddWind);
    EXPECT_EQ(j->WindDirection, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(j->WindStrength, 2);
    EXPECT_TRUE(j->AddNoise);
    EXPECT_FLOAT_EQ(j->NoiseStrength, 3);
    EXPECT_FLOAT_EQ(j->NoiseScale, 4);
    EXPECT_FLOAT_EQ(j->NoiseSpeed, 5);
    EXPECT_FLOAT_EQ(j->RotationInertia, 0.6f);
    EXPECT_FLOAT_EQ(j->Gravity, 7);
    EXPECT_FLOAT_EQ(j->SpringStrength, 0.8f);
    EXPECT_FLOAT_EQ(j->Dampening, 0.9f);
    EXPECT_TRUE(j->BlendToOriginalRotation);
    EXPECT_TRUE(j->Hinge);
    EXPECT_FLOAT_EQ(j->HingeAngle, 10);
    EXPECT_TRUE(j->UseAngleLimit);
    EXPECT_FLOAT_EQ(j->AngleLimit, 30);
    EXPECT_TRUE(j->UseSoftLimit);
    EXPECT_FLOAT_EQ(j->SoftLimitInfluence, 0.25f);
    EXPECT_FLOAT_EQ(j->SoftLimitStrength, 0.75f);
    EXPECT_FALSE(j->ShowViewportGizmos);
    EXPECT_FLOAT_EQ(j->GizmoScale, 0.2f);
    auto* p = a.GetComponentInChildren<ProceduralAnimation>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->MoveAlongX && p->ForwardAndBackward && p->UpAndDown && p->SideToSide && p->Bounce &&
                p->RotateX && p->RotateY);
    EXPECT_FLOAT_EQ(p->TranslationMultiplier, 2);
    EXPECT_FLOAT_EQ(p->RotationMultiplier, 3);

    tw.Step(30);
    EXPECT_THAT(JiggleScheduler::OrderedJiggles(), ElementsAre(j, b.GetComponentInChildren<Jiggle>()));
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();

    // A copy of a running bone is a new bone: it captures its own rest pose and registers itself.
    auto copy = eng::CloneComponent(*j);
    EXPECT_FALSE(static_cast<Jiggle&>(*copy).IsInitialised());
    EXPECT_FLOAT_EQ(static_cast<Jiggle&>(*copy).AngleLimit, 30);
}

TEST_F(JiggleTest, ProceduralAnimationBobsSwaysAndRocksAboutItsRestPose) {
    struct Case {
        const char* name;
        std::function<void(ProceduralAnimation&)> set;
        // The offset from the rest position at game time t, for a translation multiplier of 0.5.
        std::function<Vec3(float t)> offset;
        // The x rocking angle at time t (the yaw of 40 stays unless RotateY).
        std::function<Vec3(float t)> euler;
    };
    const float m = 0.5f;
    auto wave = [](float t) { return std::sin(t * 6); };
    const Case cases[] = {
        {"up and down", [](ProceduralAnimation& p) { p.UpAndDown = true; },
         [&](float t) { return Vec3(0, wave(t) * 3 * m, 0); }, nullptr},
        {"bouncing", [](ProceduralAnimation& p) { p.UpAndDown = p.Bounce = true; },
         [&](float t) { return Vec3(0, std::fabs(wave(t) * 3 * m), 0); }, nullptr},
        {"side to side", [](ProceduralAnimation& p) { p.SideToSide = true; },
         [&](float t) { return Vec3(0, 0, wave(t) * 3 * m); }, nullptr},
        {"back and forth while drifting",
         [](ProceduralAnimation& p) { p.ForwardAndBackward = p.MoveAlongX = true; },
         [&](float t) { return Vec3(t * m + wave(t) * 3 * m, 0, 0); }, nullptr},
        {"rocking about x", [](ProceduralAnimation& p) { p.RotateX = true; }, [](float) { return Vec3(0); },
         [&](float t) { return Vec3(wave(t) * 30 * 2, 40, 0); }},
        {"rocking about both", [](ProceduralAnimation& p) { p.RotateX = p.RotateY = true; },
         [](float) { return Vec3(0); }, [&](float t) { return Vec3(wave(t) * 30 * 2, wave(t) * 30 * 2, 0); }},
    };
    const Vec3 rest(1, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        eng::GameObject& go = world.Create("Bob");
        go.transform().SetPositionAndRotation(rest, eng::Euler(0, 40, 0));
        auto& p = go.AddComponent<ProceduralAnimation>();
        p.TranslationMultiplier = m;
        p.RotationMultiplier = 2;
        c.set(p);
        EXPECT_EQ(p.RestPosition(), rest);
        // At 0.1 s the sine is rising; at 0.8 s it is below zero.
        for (int frames : {1, 7}) {
            world.Step(frames, 0.1);
            const float t = eng::Time::time();
            SCOPED_TRACE("t = " + std::to_string(t));
            EXPECT_VEC3_NEAR(go.transform().position(), rest + c.offset(t), 1e-4f);
            if (c.euler) {
                EXPECT_SAME_ROTATION(go.transform().rotation(), eng::Euler(c.euler(t)));
            }
        }
    }
}

TEST_F(JiggleTest, ProceduralDriftStartsFromWhereTheObjectWasPlaced) {
    tw.Step(100, 0.1);
    eng::GameObject& go = Create("Late");
    go.transform().SetPosition({1, 0, 0});
    auto& p = go.AddComponent<ProceduralAnimation>();
    p.MoveAlongX = true;
    p.TranslationMultiplier = 2;
    tw.Step(1, 0.1);
    // Ten seconds into the game, one tenth of a second into its life.
    EXPECT_VEC3_NEAR(go.transform().position(), Vec3(1.2f, 0, 0), 1e-3f);
}

}  // namespace

// The step's shortcuts (single-precision turns, the arc tangent's polynomial, the angle limit
// tested by its cosine, world poses worked out from the parent's) against the step written out
// plainly with the engine's own operations: the egg's tuning, on a bone two levels down whose root
// swings and travels, stays within a hundredth of a degree of it over ten seconds.
TEST_F(JiggleTest, TheStepFollowsItsPlainFormWithTheEggsTuning) {
    eng::GameObject& root = Create("Root");
    eng::GameObject& body = Create("Body", &root);
    body.transform().SetLocalPosition({0, 0.5f, 0});
    eng::GameObject& top = Create("Top", &body);
    top.transform().SetLocalPosition({0, 0.8f, 0});
    top.transform().SetLocalRotation(eng::Euler(10, 20, 0));
    Jiggle& j = top.AddComponent<Jiggle>();
    j.SpringStrength = 0.2f;
    j.Dampening = 0.1f;
    j.Gravity = 0.3f;
    j.UseAngleLimit = true;
    j.AngleLimit = 30;
    j.CenterOfMass = {0, 1, 0.2f};
    tw.Step();
    ASSERT_TRUE(j.IsInitialised());

    // The plain step: the same terms in the same order, with the engine's slerps and turns.
    auto scale = [](const Quat& q, float s) { return eng::SlerpUnclamped(eng::QuatIdentity(), q, s); };
    const eng::Transform& t = top.transform();
    const Quat rest = t.localRotation();
    Quat last = t.rotation(), torque = j.Torque();
    Vec3 lastCentre = t.TransformPoint(j.CenterOfMass);
    float worst = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // A swing there and back and a run forward, as an egg's body gives its top.
        root.transform().SetPositionAndRotation({0, 0, 0.1f * frame},
                                                eng::Euler(0, 50 * std::sin(frame * 0.05f), 15 * std::sin(frame * 0.11f)));
        const Quat parent = t.parent()->rotation();
        const float dt = static_cast<float>(kFrame);
        Quat r = eng::SlerpUnclamped(t.rotation(), last, j.RotationInertia);
        r = scale(eng::FromToRotation(r * j.CenterOfMass, lastCentre - t.position()), j.CenterOfMassInertia) * r;
        r = r * scale(torque, dt / Jiggle::TORQUE_FACTOR);
        const Quat target = parent * rest;
        const float angle = Jiggle::AngleBetween(r, target);
        if (angle > j.AngleLimit) r = eng::Slerp(target, r, j.AngleLimit / angle);
        const Quat now = eng::Normalized(r);
        torque = scale(eng::Inverse(now) * target, j.SpringStrength * 0.25f * dt) * torque;
        const Vec3 d = now * j.CenterOfMass;
        torque = scale(eng::Inverse(now) * eng::FromToRotation(d, -eng::kUp) * now, j.Gravity * 0.05f * dt) * torque;
        torque = scale(torque, eng::Clamp01(1.0f - j.Dampening * 10.0f * dt));

        tw.Step();
        worst = std::max(worst, eng::Angle(t.rotation(), now));
        // The plain step carries on from the component's pose, so rounding cannot pile up.
        last = t.rotation();
        lastCentre = t.TransformPoint(j.CenterOfMass);
        torque = j.Torque();
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_GT(eng::Angle(eng::QuatIdentity(), j.Torque()), 0.0f) << "the bone swung";
}

// A rotation's fraction (arc tangent and sine-cosine polynomials) against the engine's slerp from
// identity: turns from a hair to nearly half a turn, on either side of the sphere, taken by fractions
// that shrink, keep and extrapolate them.
TEST(JiggleExtensionsTest, ScaleIsTheSlerpFromIdentity) {
    for (const float degrees : {0.01f, 3.0f, 30.0f, 44.0f, 46.0f, 89.0f, 91.0f, 135.0f, 170.0f})
        for (const Vec3 axis : {Vec3(0, 1, 0), Vec3(1, 2, -0.5f)})
            for (const float sign : {1.0f, -1.0f})
                for (const float scale : {0.0f, 0.0008f, 0.3f, 1.0f, 2.5f, 16.7f}) {
                    const Quat q = sign * eng::AngleAxis(degrees, axis);
                    const Quat fast = VeskType::Extensions::Scale(q, scale);
                    const Quat plain = eng::SlerpUnclamped(eng::QuatIdentity(), q, scale);
                    EXPECT_NEAR(std::fabs(glm::dot(fast, plain)), 1.0f, 1e-6f)
                        << degrees << " degrees, sign " << sign << ", scale " << scale;
                    EXPECT_LT(eng::Angle(fast, plain), 2e-3f * std::max(1.0f, scale))
                        << degrees << " degrees, sign " << sign << ", scale " << scale;
                }
}

// Four at a time against one at a time, bit for bit, with lanes of every kind mixed in one batch:
// common turns, turns on the far side of the sphere, rotations not of unit length, a hair from
// identity, fractions past an eighth of a turn, zero, and not a number.
TEST(JiggleExtensionsTest, ScaleManyIsScaleOnEachBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Quat> source;
    std::vector<float> scale;
    const Quat kinds[] = {eng::AngleAxis(3, Vec3(0, 1, 0)),  -eng::AngleAxis(40, Vec3(1, 2, -0.5f)),
                          eng::AngleAxis(170, Vec3(0, 0, 1)), eng::AngleAxis(25, Vec3(1, 0, 1)) * 1.7f,
                          Quat(1, 1e-8f, 0, 0),               Quat(0, 0, 0, 0),
                          Quat(nan, 0, 0, 0),                 Quat(0.2f, -0.3f, 0.9f, 0.1f)};
    const float fractions[] = {0.0008f, 1.0f, 16.7f, -0.4f, 0.99f, 300.0f};
    for (const Quat& q : kinds)
        for (const float f : fractions) {
            source.push_back(q);
            scale.push_back(f);
        }
    // Odd lengths leave a remainder for the one-at-a-time tail.
    for (const size_t n : {source.size(), source.size() - 3}) {
        std::vector<Quat> out(n);
        VeskType::Extensions::ScaleMany(source.data(), scale.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const Quat one = VeskType::Extensions::Scale(source[i], scale[i]);
            EXPECT_EQ(std::memcmp(&one, &out[i], sizeof(Quat)), 0)
                << "lane " << i << ": (" << source[i].w << ", " << source[i].x << ", " << source[i].y << ", "
                << source[i].z << ") by " << scale[i];
        }
    }
}

// The same for the turn between two directions: common pairs, lengths far from one, a direction
// of zero or not a number, and pairs opposite or nearly so.
TEST(JiggleExtensionsTest, TurnFromToManyIsTurnFromToOnEachBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 directions[] = {{1, 0, 0},   {0, 1, 0.2f},  {-1, 1e-4f, 0}, {0.3f, -2, 5},
                               {0, 0, 0},   {nan, 0, 1},   {1e-12f, 0, 0}, {-0.7f, 0.1f, 0.7f}};
    std::vector<Vec3> from, to;
    for (const Vec3& a : directions)
        for (const Vec3& b : directions) {
            from.push_back(a);
            to.push_back(b * 3.0f);
        }
    for (const size_t n : {from.size(), from.size() - 1}) {
        std::vector<Quat> out(n);
        VeskType::Extensions::TurnFromToMany(from.data(), to.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const Quat one = VeskType::Extensions::TurnFromTo(from[i], to[i]);
            EXPECT_EQ(std::memcmp(&one, &out[i], sizeof(Quat)), 0) << "pair " << i;
        }
    }
}

// The pass over many bones against each bone's own step, on two copies of one rig moved alike:
// five egg-tuned tops side by side (a group of four and one left over), a bone with every term on
// under one of them, and a bone without a parent. Over three hundred frames of swinging and running
// they stay together to the last bits of float.
TEST_F(JiggleTest, TheStepForManyBonesMatchesEachBonesOwnStep) {
    // Stepped by hand below, not by the schedule.
    tw.world().SetDrawn(false);
    struct Rig {
        eng::GameObject* root = nullptr;
        std::vector<Jiggle*> bones;
        std::vector<int> depths;
    };
    auto build = [&](const std::string& name) {
        Rig rig;
        rig.root = &Create(name);
        eng::GameObject& loose = Create(name + "Loose");
        Jiggle& free = loose.AddComponent<Jiggle>();
        free.RotationInertia = 0.6f;
        free.CenterOfMassInertia = 0.7f;
        free.Gravity = 1;
        rig.bones.push_back(&free);
        for (int k = 0; k < 5; ++k) {
            eng::GameObject& body = Create("Body", rig.root);
            body.transform().SetLocalPosition({0.4f * k, 0.5f, 0});
            eng::GameObject& top = Create("Top", &body);
            top.transform().SetLocalPosition({0, 0.8f, 0});
            top.transform().SetLocalRotation(eng::Euler(10.0f * k, 20, 0));
            Jiggle& j = top.AddComponent<Jiggle>();
            j.SpringStrength = 0.2f;
            j.Dampening = 0.1f;
            j.Gravity = 0.3f;
            j.UseAngleLimit = true;
            j.AngleLimit = 30 - 4.0f * k;
            j.CenterOfMass = {0, 1, 0.2f};
            rig.bones.push_back(&j);
        }
        eng::GameObject& tip = Create("Tip", &rig.bones[1]->gameObject());
        tip.transform().SetLocalPosition({0, 0.3f, 0});
        Jiggle& all = tip.AddComponent<Jiggle>();
        all.AddWind = true;
        all.WindDirection = {0, 0, -1};
        all.AddNoise = true;
        all.Hinge = true;
        all.HingeAngle = 20;
        all.UseAngleLimit = true;
        all.AngleLimit = 25;
        all.UseSoftLimit = true;
        all.BlendToOriginalRotation = true;
        all.CenterOfMass = {0, 1, 0};
        rig.bones.push_back(&all);
        for (Jiggle* j : rig.bones) rig.depths.push_back(JiggleScheduler::GetHierarchyDepth(j->transform()));
        return rig;
    };
    Rig each = build("Each"), many = build("Many");
    tw.Step();
    ASSERT_TRUE(many.bones.back()->IsInitialised());
    many.bones.back()->SetNoisePhase(each.bones.back()->NoisePhase());

    float worst = 0;
    for (int frame = 0; frame < 300; ++frame) {
        for (Rig* rig : {&each, &many}) {
            rig->root->transform().SetPositionAndRotation(
                {0, 0, 0.1f * frame}, eng::Euler(0, 50 * std::sin(frame * 0.05f), 15 * std::sin(frame * 0.11f)));
            // The body's own sway, as its animation gives it.
            rig->bones[1]->transform().parent()->SetLocalRotation(eng::Euler(0, 0, 8 * std::sin(frame * 0.3f)));
            rig->bones[0]->transform().SetRotation(eng::Euler(30 * std::sin(frame * 0.07f), 0, 0));
        }
        const float dt = static_cast<float>(kFrame);
        for (Jiggle* j : each.bones) j->ScheduledUpdate(dt);
        // Built in the schedule's order: by depth (checked below).
        Jiggle::StepAll(many.bones, many.depths, dt);
        for (size_t i = 0; i < each.bones.size(); ++i) {
            const Quat a = each.bones[i]->transform().rotation(), b = many.bones[i]->transform().rotation();
            const Quat ta = each.bones[i]->Torque(), tb = many.bones[i]->Torque();
            for (int c = 0; c < 4; ++c) worst = std::max({worst, std::fabs(a[c] - b[c]), std::fabs(ta[c] - tb[c])});
        }
    }
    EXPECT_EQ(each.depths, std::vector<int>({1, 3, 3, 3, 3, 3, 4}));
    EXPECT_LE(worst, 1e-6f);
    EXPECT_GT(eng::Angle(eng::QuatIdentity(), each.bones.back()->Torque()), 0.0f) << "the tip swung";
}
