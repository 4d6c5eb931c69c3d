// Tweens of rigid bodies in the fixed step: each physics step gets one MovePosition / MoveRotation.
#include <gtest/gtest.h>

#include "TestWorld.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsTweens.h"

namespace eng::test {
namespace {

constexpr float kStep = 0.02f;

class Entered : public Component {
protected:
    void OnTriggerEnter(Collider& other) override {
        TestWorld::RecordInFrame("entered:" + other.gameObject().name);
    }
};

class PhysicsTweensTest : public ::testing::Test {
protected:
    PhysicsTweensTest() {
        tw.world().time().fixedDeltaTime = kStep;
        GameObject& go = tw.Create("Obstacle");
        body = &go.AddComponent<Rigidbody>();
        body->isKinematic = true;
        go.AddComponent<BoxCollider>();
    }
    TestWorld tw;
    Rigidbody* body = nullptr;
};

TEST_F(PhysicsTweensTest, MoveDrivesAKinematicBodyThroughThePhysicsSteps) {
    // A trigger on the way is entered by the sweep, in the step that reaches it.
    GameObject& gate = tw.Create("Gate");
    gate.transform().SetPosition(Vec3(4.05f, 0, 0));
    gate.AddComponent<BoxCollider>().isTrigger = true;
    gate.AddComponent<Entered>();

    bool done = false;
    TweenRigidbodyMove(body, Vec3(5, 0, 0), 1.0f)
        .SetEase(Ease::Linear)
        .SetUpdate(TweenUpdate::Fixed)
        .OnComplete([&] { done = true; });
    tw.Step(25, kStep);
    EXPECT_NEAR(body->position().x, 2.5f, 1e-4f);
    EXPECT_NEAR(body->velocity().x, 5.0f, 1e-2f);
    EXPECT_TRUE(tw.events().empty());
    tw.Step(25, kStep);
    EXPECT_NEAR(body->position().x, 5.0f, 1e-5f);
    EXPECT_TRUE(done);
    // The faces meet when the body passes x 3.05: in step 31, at x 3.1.
    EXPECT_EQ(tw.Take(), (std::vector<std::string>{"entered:Obstacle@31"}));
}

TEST_F(PhysicsTweensTest, RotateModesMatchTransformTweens) {
    struct Case {
        const char* name;
        RotateMode mode;
        Vec3 start, end, expected;
    };
    const Case cases[] = {
        {"shortest path", RotateMode::Fast, {0, 0, 0}, {0, 90, 0}, {0, 90, 0}},
        {"literal angles", RotateMode::FastBeyond360, {0, 0, 0}, {0, 270, 0}, {0, 270, 0}},
        {"added in world axes", RotateMode::WorldAxisAdd, {90, 0, 0}, {0, 90, 0}, {90, 90, 0}},
        {"added in local axes", RotateMode::LocalAxisAdd, {0, 90, 0}, {90, 0, 0}, {90, 90, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body->transform().SetEulerAngles(c.start);
        TweenRigidbodyRotate(body, c.end, 0.2f, c.mode).SetEase(Ease::Linear).SetUpdate(TweenUpdate::Fixed);
        tw.Step(5, kStep);
        // Halfway: the literal mode turns 135 degrees, the shortest path would turn 90 the other way.
        if (c.mode == RotateMode::FastBeyond360) {
            EXPECT_NEAR(body->transform().eulerAngles().y, 135, 1e-2f);
        }
        tw.Step(5, kStep);
        const Vec3 e = body->transform().eulerAngles();
        EXPECT_TRUE(Equal(body->rotation(), Euler(c.expected))) << e.x << " " << e.y << " " << e.z;
    }
}

TEST_F(PhysicsTweensTest, SnappingAndTargets) {
    TweenRigidbodyMove(body, Vec3(10, 0, 0), 1.0f, true).SetEase(Ease::Linear).SetUpdate(TweenUpdate::Fixed);
    tw.Step(12, kStep);
    EXPECT_EQ(body->position(), Vec3(2, 0, 0)) << "2.4 rounds to 2";

    // The tween's target is the body's object: killing by target ends it, and so does destroying it.
    EXPECT_EQ(tw.world().tweens().KillTarget(Ref<GameObject>(&body->gameObject())), 1);
    bool called = false;
    TweenRigidbodyMove(body, Vec3(0), 1.0f).SetUpdate(TweenUpdate::Fixed).OnComplete([&] { called = true; });
    tw.world().Destroy(body->gameObject());
    tw.Step(60, kStep);
    EXPECT_FALSE(called);
    EXPECT_EQ(tw.world().tweens().ActiveCount(), 0);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

}  // namespace
}  // namespace eng::test
