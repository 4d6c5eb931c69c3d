// How rotation tweens read their target in each RotateMode.
#include <gtest/gtest.h>

#include "TestWorld.h"
#include "platform/math/MathTestHelpers.h"
#include "platform/tween/Tween.h"

namespace eng::test {
namespace {

constexpr float kTol = 1e-4f;
constexpr float kH = 0.70710678f;

// Where the object faces and which way is its up.
struct Facing {
    Vec3 forward, up;
};

TEST(RotateModeTest, EachModeTurnsTheWayItSays) {
    struct Case {
        const char* name;
        RotateMode mode;
        Vec3 start, target;
        // Half-way through a linear tween, and at its end.
        Facing half, end;
    };
    const Vec3 up(0, 1, 0);
    // One case a line reads as a table; the formatter would give every value a line of its own.
    // clang-format off
    const Case cases[] = {
        {"Fast takes the short way round to 270 (through -45)", RotateMode::Fast, {0, 0, 0}, {0, 270, 0},
         {{-kH, 0, kH}, up}, {{-1, 0, 0}, up}},
        {"Fast sees 360 as no turn at all", RotateMode::Fast, {0, 0, 0}, {0, 360, 0},
         {{0, 0, 1}, up}, {{0, 0, 1}, up}},
        {"FastBeyond360 turns the whole way, through 180", RotateMode::FastBeyond360, {0, 0, 0}, {0, 360, 0},
         {{0, 0, -1}, up}, {{0, 0, 1}, up}},
        {"FastBeyond360 takes the long way to 270 (through 135)", RotateMode::FastBeyond360, {0, 0, 0},
         {0, 270, 0}, {{kH, 0, -kH}, up}, {{-1, 0, 0}, up}},
        // Facing +X, a pitch about the world X axis leaves forward alone and tips up toward +Z.
        {"WorldAxisAdd turns about the world axes", RotateMode::WorldAxisAdd, {0, 90, 0}, {90, 0, 0},
         {{1, 0, 0}, {0, kH, kH}}, {{1, 0, 0}, {0, 0, 1}}},
        // Facing +X, a pitch about the object's own X axis (world -Z) tips forward down.
        {"LocalAxisAdd turns about the object's axes", RotateMode::LocalAxisAdd, {0, 90, 0}, {90, 0, 0},
         {{kH, -kH, 0}, {kH, kH, 0}}, {{0, -1, 0}, {1, 0, 0}}},
        {"WorldAxisAdd adds a full turn", RotateMode::WorldAxisAdd, {0, 90, 0}, {0, 360, 0},
         {{-1, 0, 0}, up}, {{1, 0, 0}, up}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld tw;
        Transform& t = tw.Create("Turner").transform();
        t.SetLocalEulerAngles(c.start);
        tw.world().tweens().Rotate(t, c.target, 1.0f, c.mode).SetEase(Ease::Linear);
        tw.Step(2, 0.25);
        EXPECT_VEC3_NEAR(t.forward(), c.half.forward, kTol);
        EXPECT_VEC3_NEAR(t.up(), c.half.up, kTol);
        tw.Step(2, 0.25);
        EXPECT_VEC3_NEAR(t.forward(), c.end.forward, kTol);
        EXPECT_VEC3_NEAR(t.up(), c.end.up, kTol);
        EXPECT_EQ(tw.world().tweens().ActiveCount(), 0);
    }
}

TEST(RotateModeTest, LocalRotateWorksInTheParentsSpace) {
    TestWorld tw;
    Transform& parent = tw.Create("Parent").transform();
    parent.SetLocalEulerAngles(Vec3(0, 90, 0));
    Transform& t = tw.Create("Child", &parent.gameObject()).transform();
    tw.world()
        .tweens()
        .LocalRotate(t, Vec3(0, 180, 0), 1.0f, RotateMode::FastBeyond360)
        .SetEase(Ease::Linear);
    tw.Step(2, 0.25);
    EXPECT_SAME_ROTATION(t.localRotation(), Euler(0, 90, 0));
    EXPECT_VEC3_NEAR(t.forward(), Vec3(0, 0, -1), kTol);
    tw.Step(2, 0.25);
    EXPECT_SAME_ROTATION(t.localRotation(), Euler(0, 180, 0));
    EXPECT_VEC3_NEAR(t.forward(), Vec3(-1, 0, 0), kTol);
}

TEST(RotateModeTest, RotateSetsTheWorldRotationUnderARotatedParent) {
    TestWorld tw;
    Transform& parent = tw.Create("Parent").transform();
    parent.SetLocalEulerAngles(Vec3(0, 90, 0));
    Transform& t = tw.Create("Child", &parent.gameObject()).transform();
    tw.world().tweens().Rotate(t, Vec3(0, 0, 0), 1.0f).SetEase(Ease::Linear);
    tw.Step(2, 0.25);
    EXPECT_SAME_ROTATION(t.rotation(), Euler(0, 45, 0));
    tw.Step(2, 0.25);
    EXPECT_SAME_ROTATION(t.rotation(), QuatIdentity());
    EXPECT_SAME_ROTATION(t.localRotation(), Euler(0, -90, 0));
}

}  // namespace
}  // namespace eng::test
