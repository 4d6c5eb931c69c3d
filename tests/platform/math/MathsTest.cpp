/*
 * Pins down the conventions and edge cases of the maths library: the order and sense of rotations,
 * quaternion building and interpolation, scalar helpers, vectors, matrices and noise. The tests
 * are independent of one another and mostly walk tables of inputs and expected results, often with
 * SCOPED_TRACE naming the failing row. Rotations are compared as rotations, because q and -q are
 * the same turn, or by what they do to direction vectors. RotX, RotY and RotZ serve as the
 * yardstick for the Euler order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "MathTestHelpers.h"
#include "platform/math/Maths.h"

namespace eng {
namespace {

using mathtest::Finite;
using mathtest::Str;

// Absolute per component, so it suits results of about unit length; much longer vectors would need
// more room for rounding.
constexpr float kTol = 1e-5f;

// Independent of the quaternion code: the textbook rotation formulas about each axis, angles in degrees.
Vec3 RotX(const Vec3& v, float deg) {
    float c = std::cos(deg * kDeg2Rad), s = std::sin(deg * kDeg2Rad);
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}
// The sine signs sit the other way round than in RotX and RotZ. At 90 degrees (0, 0, 1) becomes
// (1, 0, 0), the same +Z toward +X sense that the reference directions expect.
Vec3 RotY(const Vec3& v, float deg) {
    float c = std::cos(deg * kDeg2Rad), s = std::sin(deg * kDeg2Rad);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}
Vec3 RotZ(const Vec3& v, float deg) {
    float c = std::cos(deg * kDeg2Rad), s = std::sin(deg * kDeg2Rad);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

// ---- Conventions -----------------------------------------------------------------------------------

TEST(MathsConventions, ReferenceDirections) {
    struct Case {
        Vec3 euler, input, expected;
    };
    const Case cases[] = {
        {{0, 90, 0}, kForward, kRight},      // +Y turns +Z toward +X
        {{90, 0, 0}, kForward, {0, -1, 0}},  // +X turns +Z toward -Y
        {{0, 0, 90}, kRight, kUp},           // +Z turns +X toward +Y
        {{0, -90, 0}, kForward, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.euler));
        // The operator and Rotate are two ways to apply the same quaternion and have to agree on
        // every row.
        EXPECT_VEC3_NEAR(Euler(c.euler) * c.input, c.expected, kTol);
        EXPECT_VEC3_NEAR(Rotate(Euler(c.euler), c.input), c.expected, kTol);
    }
    // right = cross(up, forward).
    EXPECT_VEC3_NEAR(glm::cross(kUp, kForward), kRight, 0.0f);
}

TEST(MathsEuler, AppliesZThenXThenYAboutFixedAxes) {
    // Besides single axes the set has negative angles, angles beyond a full turn, x at exactly 90
    // and x at -89, close to the other pole.
    const Vec3 angles[] = {{30, 0, 0},      {0, 45, 0},   {0, 0, 60},      {10, 20, 30},
                           {-45, 120, 200}, {90, 30, 10}, {370, -20, 725}, {-89, 179, -179}};
    const Vec3 probes[] = {kRight, kUp, kForward, Normalized(Vec3(1, 2, 3))};
    for (const Vec3& a : angles) {
        SCOPED_TRACE(Str(a));
        Quat q = Euler(a);
        // In a quaternion product the right-hand factor acts first, so this reads z, then x, then
        // y. The probe check below states the same order with RotZ innermost.
        EXPECT_SAME_ROTATION(q, AngleAxis(a.y, kUp) * AngleAxis(a.x, kRight) * AngleAxis(a.z, kForward));
        for (const Vec3& p : probes) EXPECT_VEC3_NEAR(q * p, RotY(RotX(RotZ(p, a.z), a.x), a.y), 1e-5f);
    }
}

TEST(MathsEuler, EulerAnglesReadsBackInRangeAngles) {
    struct Case {
        Vec3 input, expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-10, -20, -30}, {350, 340, 330}},
        {{45, 400, -725}, {45, 40, 355}},
        // Gimbal lock: z folds into y.
        {{90, 30, 0}, {90, 30, 0}},
        {{90, 30, 40}, {90, 350, 0}},
        {{-90, 10, 20}, {270, 30, 0}},
    };
    // At x = 90 the y and z turns share one axis and only y - z matters: 30 - 40 = -10, read back
    // as y = 350 with z = 0. At x = -90 it is the sum, 10 + 20 = 30. Away from the poles each
    // angle is just brought into one turn, so 400 gives 40 and -725 gives 355.
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.input));
        Vec3 e = EulerAngles(Euler(c.input));
        for (int i = 0; i < 3; ++i) {
            // Compare on the circle: 359.99999 and 0 are neighbours.
            EXPECT_NEAR(DeltaAngle(e[i], c.expected[i]), 0.0f, 1e-3f) << Str(e);
        }
    }
}

TEST(MathsEuler, RoundTripIsTheSameRotationAndInRange) {
    std::vector<Vec3> inputs;
    // Nine steps per axis give 729 combinations, and x lands on -90 and 90 exactly, so gimbal lock
    // itself is among them.
    for (float x = -180; x <= 180; x += 45)
        for (float y = -180; y <= 180; y += 45)
            for (float z = -180; z <= 180; z += 45) inputs.push_back({x, y, z});
    // Right next to gimbal lock, where naive extraction loses the rotation.
    for (float d : {1e-4f, 1e-3f, 0.01f, 0.1f})
        for (float pole : {90.0f, -90.0f}) {
            // Each distance is tried on both sides of the pole, with y and z nonzero so that a
            // lost or misplaced roll shows.
            inputs.push_back({pole + d, 37, 71});
            inputs.push_back({pole - d, -123, 5});
        }
    int failures = 0;
    for (const Vec3& in : inputs) {
        Quat q = Euler(in);
        Vec3 e = EulerAngles(q);
        bool inRange = true;
        // The range is half open: a full turn has to come out as 0, not 360. The angles may differ
        // from the input, since several triples describe one rotation, so the check below rebuilds
        // a quaternion and compares that.
        for (int i = 0; i < 3; ++i) inRange = inRange && e[i] >= 0.0f && e[i] < 360.0f;
        if (!inRange || !Equal(Euler(e), q)) {
            ADD_FAILURE() << Str(in) << " -> " << Str(e) << " is off by " << Angle(Euler(e), q) << " degrees";
            // Stops after the sixth report, so a systematic error does not print a line for each
            // of the 745 inputs.
            if (++failures > 5) return;
        }
    }
}

// ---- Rotations built from directions --------------------------------------------------------------

TEST(MathsLookRotation, ForwardExactAndUpAsCloseAsPossible) {
    struct Case {
        Vec3 forward, up;
    };
    // Forward need not have unit length and up need not be perpendicular to it; the rows mix both.
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}},
        {{1, 1, 0}, {0, 1, 0}}, {{0, 0, 5}, {1, 0, 0}}, {{-2, 0.5f, 3}, {0.2f, 1, -0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.forward) + " up " + Str(c.up));
        Quat q = LookRotation(c.forward, c.up);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        EXPECT_VEC3_NEAR(q * kForward, Normalized(c.forward), kTol);
        // Only the part of up perpendicular to forward can be kept. For forward (1, 1, 0) and up
        // (0, 1, 0) that is (-0.5, 0.5, 0) before normalising.
        EXPECT_VEC3_NEAR(q * kUp, Normalized(ProjectOnPlane(c.up, c.forward)), kTol);
        // A proper rotation keeps right = cross(up, forward).
        EXPECT_VEC3_NEAR(q * kRight, glm::cross(q * kUp, q * kForward), kTol);
    }
    EXPECT_SAME_ROTATION(LookRotation(kForward), kQuatIdentity);
}

TEST(MathsLookRotation, DegenerateInputsGiveValidRotations) {
    // Without a direction to look along the result is the identity, whatever up says.
    EXPECT_SAME_ROTATION(LookRotation(kZero3), kQuatIdentity);
    EXPECT_SAME_ROTATION(LookRotation(kZero3, kRight), kQuatIdentity);
    // Forward along up (either way) or a zero up: any roll will do, but forward must hold and no NaN.
    const Vec3 forwards[] = {{0, 1, 0}, {0, -1, 0}, {0, 3, 0}, {1, 0, 0}};
    // Paired by index with forwards: the first three run along up or against it, the last has no
    // up at all.
    const Vec3 ups[] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(Str(forwards[i]) + " up " + Str(ups[i]));
        Quat q = LookRotation(forwards[i], ups[i]);
        // An ASSERT, because with a NaN in q the checks below would fail too and only add noise.
        ASSERT_TRUE(Finite(q)) << Str(q);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        EXPECT_VEC3_NEAR(q * kForward, Normalized(forwards[i]), kTol);
    }
}

TEST(MathsFromToRotation, TakesFromOntoToByTheShortestTurn) {
    struct Case {
        Vec3 from, to;
    };
    // Opposite vectors have a zero cross product, so the axis cannot come from it and any
    // perpendicular one will do. The last row is just short of opposite, where the cross product
    // is tiny but still fixes the axis. Lengths differ within several pairs because only
    // directions count.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}},     {{0, 0, 1}, {0, 0, 1}},    {{2, 0, 0}, {0, 5, 0}},
        {{1, 2, 3}, {-3, 1, 0.5f}}, {{1, 0, 0}, {-1, 0, 0}},   {{0, 1, 0}, {0, -1, 0}},
        {{0, 0, 1}, {0, 0, -4}},    {{1, 2, 3}, {-1, -2, -3}}, {{1, 0, 0}, {-1, 1e-5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.from) + " -> " + Str(c.to));
        Quat q = FromToRotation(c.from, c.to);
        ASSERT_TRUE(Finite(q)) << Str(q);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        EXPECT_VEC3_NEAR(q * Normalized(c.from), Normalized(c.to), 1e-5f);
        // Shortest: the turn is exactly the angle between them (180 for opposites).
        EXPECT_NEAR(Angle(kQuatIdentity, q), Angle(c.from, c.to), 1e-2f);
    }
    // A zero vector has no direction to turn from, so nothing turns.
    EXPECT_SAME_ROTATION(FromToRotation(kZero3, kUp), kQuatIdentity);
}

// ---- Interpolating rotations ----------------------------------------------------------------------

TEST(MathsQuatInterpolation, SlerpClampsAndSlerpUnclampedExtrapolates) {
    Quat a = kQuatIdentity;
    Quat b = AngleAxis(90, kUp);
    struct Case {
        float t;
        float clampedDeg, unclampedDeg;
    };
    // t scales the 90 degree turn: unclamped, 1.5 gives 135 and -0.5 gives -45, while the clamped
    // form stops at b or a.
    const Case cases[] = {{0, 0, 0},       {0.5f, 45, 45}, {1, 90, 90},
                          {1.5f, 90, 135}, {2, 90, 180},   {-0.5f, 0, -45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_SAME_ROTATION(Slerp(a, b, c.t), AngleAxis(c.clampedDeg, kUp));
        EXPECT_SAME_ROTATION(SlerpUnclamped(a, b, c.t), AngleAxis(c.unclampedDeg, kUp));
    }
    // The shorter arc whichever sign b comes with, and constant speed over a wide angle.
    EXPECT_SAME_ROTATION(Slerp(a, -b, 0.5f), AngleAxis(45, kUp));
    Vec3 axis = Normalized(Vec3(1, -2, 0.5f));
    // A quarter of 170 degrees is 42.5. A normalised linear blend would reach only about 35.8
    // here, so this tells the two apart.
    EXPECT_SAME_ROTATION(Slerp(a, AngleAxis(170, axis), 0.25f), AngleAxis(42.5f, axis));
    // Nearly equal rotations: no NaN from the small-angle path, and it still moves.
    Quat tiny = AngleAxis(1e-4f, kUp);
    EXPECT_TRUE(Finite(SlerpUnclamped(a, tiny, 3)));
    // Three times 0.01 degrees. The tolerance is tight enough that staying at a or stopping at b
    // would fail.
    EXPECT_NEAR(Angle(a, SlerpUnclamped(a, AngleAxis(0.01f, kUp), 3)), 0.03f, 1e-4f);
}

TEST(MathsQuatInterpolation, LerpAlignsSignsAndNormalises) {
    Quat a = kQuatIdentity;
    Quat b = AngleAxis(90, kUp);
    // At the midpoint a normalised blend equals the slerp midpoint, so this is exact.
    EXPECT_SAME_ROTATION(Lerp(a, b, 0.5f), AngleAxis(45, kUp));
    // Without sign alignment a + (-b) would blend the long way round.
    Quat flipped = Lerp(a, -b, 0.5f);
    EXPECT_SAME_ROTATION(flipped, AngleAxis(45, kUp));
    EXPECT_NEAR(glm::length(flipped), 1.0f, 1e-6f);
    // t = 3 is clamped to 1 and lands on b, whereas the unclamped form carries on past it.
    EXPECT_SAME_ROTATION(Lerp(a, b, 3), b);
    EXPECT_FALSE(Equal(LerpUnclamped(a, b, 2), b));
}

TEST(MathsQuat, AngleEqualAndRotateTowards) {
    Vec3 axis = Normalized(Vec3(0.3f, 1, -0.2f));
    Quat q = AngleAxis(120, axis);
    EXPECT_NEAR(Angle(kQuatIdentity, q), 120, 1e-3f);
    // Angle reports the smaller turn: 270 degrees one way is 90 the other.
    EXPECT_NEAR(Angle(kQuatIdentity, AngleAxis(270, axis)), 90, 1e-3f);
    EXPECT_NEAR(Angle(q, -q), 0, 1e-3f);
    EXPECT_TRUE(Equal(q, -q));
    EXPECT_FALSE(Equal(q, AngleAxis(121, axis)));
    EXPECT_SAME_ROTATION(q * Inverse(q), kQuatIdentity);

    EXPECT_SAME_ROTATION(RotateTowards(kQuatIdentity, q, 30), AngleAxis(30, axis));
    // Never past the target, however large the step.
    EXPECT_SAME_ROTATION(RotateTowards(kQuatIdentity, q, 500), q);
    // The remaining angle is 0 here, and the result must still be a valid rotation.
    EXPECT_SAME_ROTATION(RotateTowards(q, q, 10), q);
}

// ---- Scalars ---------------------------------------------------------------------------------------

TEST(MathsScalars, Approximately) {
    const float denorm = std::numeric_limits<float>::denorm_min();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b;
        bool expected;
    };
    // The tolerance grows with the values: 5e-7 of the size passes at 1e20, 1e-4 of it does not.
    // Near zero only a few denormal steps are allowed, so 7 pass while 1e-40, some 70000 steps,
    // fails. Infinity matches itself although inf - inf is NaN, and NaN does not match even NaN.
    const Case cases[] = {
        {1.0f, 1.0f + 1e-7f, true},
        {1.0f, 1.00001f, false},
        {0.0f, 0.0f, true},
        {0.0f, denorm, true},
        {0.0f, 7 * denorm, true},
        {0.0f, 1e-40f, false},
        {1e20f, 1e20f * (1 + 5e-7f), true},
        {1e20f, 1.0001e20f, false},
        {-1.0f, 1.0f, false},
        {-0.0f, 0.0f, true},
        {inf, inf, true},
        {std::nanf(""), std::nanf(""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Approximately(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(MathsScalars, MoveTowardsNeverOvershoots) {
    struct Case {
        float current, target, maxDelta, expected;
    };
    // maxDelta is a size without direction: going from 10 to 0 a step of 3 leads down to 7.
    const Case cases[] = {{0, 10, 3, 3}, {0, 10, 20, 10}, {10, 0, 3, 7}, {5, 5, 1, 5}, {0, -1, 0.5f, -0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(MoveTowards(c.current, c.target, c.maxDelta), c.expected);

    float v = 0;
    Vec3 p(0);
    const Vec3 target(3, 0, 4);
    // The scalar goes 0.3, 0.6, 0.9 and then reaches 1; the point covers a distance of 5 in steps
    // of 2, 2 and 1. The remaining rounds check that both stay on the target.
    for (int i = 0; i < 6; ++i) {
        v = MoveTowards(v, 1.0f, 0.3f);
        EXPECT_LE(v, 1.0f);
        Vec3 next = MoveTowards(p, target, 2.0f);
        EXPECT_LE(Magnitude(next - p), 2.0f + 1e-5f);
        EXPECT_LE(Magnitude(target - next), Magnitude(target - p));
        p = next;
    }
    // Lands exactly, not merely close.
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, target);
}

TEST(MathsScalars, RoundToIntHalvesToEven) {
    struct Case {
        float v;
        int expected;
    };
    // Ties go to the even neighbour, so 0.5 and 2.5 round down but 1.5 and 3.5 round up. For
    // 0.49999997, adding 0.5 in float arithmetic and truncating would give 1. Values beyond the
    // int range stop at its ends, and NaN gives 0.
    const Case cases[] = {{0.5f, 0},         {1.5f, 2},         {2.5f, 2},        {3.5f, 4},
                          {-0.5f, 0},        {-1.5f, -2},       {-2.5f, -2},      {2.4f, 2},
                          {2.6f, 3},         {-2.6f, -3},       {0.49999997f, 0}, {1e10f, INT_MAX},
                          {-1e10f, INT_MIN}, {std::nanf(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.v), c.expected) << c.v;
}

TEST(MathsScalars, AngleAndRangeHelpers) {
    struct AngleCase {
        float a, b, expected;
    };
    // The result is the shortest signed turn from the first angle to the second: 350 to 10 is +20,
    // not -340. Exactly half a turn counts as +180, and one degree more flips to -179.
    const AngleCase deltas[] = {{10, 30, 20},  {350, 10, 20},  {10, 350, -20}, {0, 180, 180},
                                {0, 540, 180}, {-720, 90, 90}, {0, 181, -179}};
    for (const AngleCase& c : deltas)
        EXPECT_NEAR(DeltaAngle(c.a, c.b), c.expected, 1e-4f) << c.a << " " << c.b;

    EXPECT_FLOAT_EQ(Repeat(7, 3), 1);
    // Negative values count back from the length, unlike fmod, which would return -1.
    EXPECT_FLOAT_EQ(Repeat(-1, 3), 2);
    // A tiny negative value must not wrap to length itself.
    EXPECT_LT(Repeat(-1e-9f, 360), 360.0f);
    // A length of 0 gives 0 instead of the NaN of a division by zero.
    EXPECT_EQ(Repeat(5, 0), 0.0f);

    EXPECT_FLOAT_EQ(Lerp(2, 4, 1.5f), 4);
    EXPECT_FLOAT_EQ(LerpUnclamped(2, 4, 1.5f), 5);
    EXPECT_FLOAT_EQ(InverseLerp(2, 4, 3), 0.5f);
    // The ends may be reversed. Going from 4 to 2, the value 5 lies before the start and is
    // clamped to 0; equal ends give 0 rather than a division by zero.
    EXPECT_FLOAT_EQ(InverseLerp(4, 2, 5), 0);
    EXPECT_FLOAT_EQ(InverseLerp(2, 2, 3), 0);
    // Zero counts as positive whichever sign bit it carries, so the result is never 0 here.
    EXPECT_EQ(Sign(0.0f), 1.0f);
    EXPECT_EQ(Sign(-0.0f), 1.0f);
    EXPECT_EQ(Sign(-1e-30f), -1.0f);
}

// ---- Vectors ---------------------------------------------------------------------------------------

TEST(MathsVectors, AnglesAndDegenerateVectors) {
    EXPECT_NEAR(Angle(kForward, kRight), 90, 1e-4f);
    EXPECT_NEAR(Angle(Vec3(1, 1, 0), Vec3(2, 0, 0)), 45, 1e-4f);
    EXPECT_NEAR(Angle(kUp, -kUp), 180, 1e-4f);
    // dot rounds to 1 here, so acos(dot) would give 0; the true angle is 0.001 degrees.
    EXPECT_NEAR(Angle(kForward, Euler(0, 0.001f, 0) * kForward), 0.001f, 1e-4f);
    // No angle is defined with a zero vector; the answer is 0, not NaN.
    EXPECT_EQ(Angle(kZero3, kUp), 0.0f);

    // Positive from +Z toward +X about +Y, matching Euler's sense.
    EXPECT_NEAR(SignedAngle(kForward, kRight, kUp), 90, 1e-4f);
    EXPECT_NEAR(SignedAngle(kRight, kForward, kUp), -90, 1e-4f);

    EXPECT_EQ(Normalized(kZero3), kZero3);
    EXPECT_EQ(Normalized(Vec2(0)), Vec2(0));
    // In float the squares of 1e-30 underflow to 0 and those of 3e38 overflow to infinity, so a
    // length taken straight from them would be useless. Both inputs still have to give unit
    // vectors.
    EXPECT_VEC3_NEAR(Normalized(Vec3(1e-30f, 0, 1e-30f)), Vec3(std::sqrt(0.5f), 0, std::sqrt(0.5f)), 1e-6f);
    EXPECT_VEC3_NEAR(Normalized(Vec3(3e38f, 3e38f, 0)), Vec3(std::sqrt(0.5f), std::sqrt(0.5f), 0), 1e-6f);
    EXPECT_FLOAT_EQ(Magnitude(Vec3(2, 3, 6)), 7);
    // Equal on vectors has a tolerance: a difference of about 1e-6 passes, 1e-4 does not.
    EXPECT_TRUE(Equal(Vec3(1, 2, 3), Vec3(1, 2, 3.000001f)));
    EXPECT_FALSE(Equal(Vec3(1, 2, 3), Vec3(1, 2, 3.0001f)));

    // The normal need not have unit length: (0, 5, 0) takes out y completely. A zero normal
    // defines no plane, so the vector comes back unchanged.
    EXPECT_VEC3_NEAR(ProjectOnPlane(Vec3(1, 2, 3), Vec3(0, 5, 0)), Vec3(1, 0, 3), 1e-6f);
    EXPECT_VEC3_NEAR(ProjectOnPlane(Vec3(1, 2, 3), kZero3), Vec3(1, 2, 3), 0);
}

TEST(MathsMatrices, TrsAppliesScaleThenRotationThenTranslation) {
    Vec3 position(1, 2, 3);
    Quat rotation = Euler(10, 70, -30);
    // Uneven factors, one of them negative, make the order of scale and rotation visible and cover
    // mirroring.
    Vec3 scale(2, 0.5f, -1);
    Mat4 m = TRS(position, rotation, scale);
    const Vec3 points[] = {kZero3, kRight, Vec3(-1, 4, 2.5f)};
    for (const Vec3& p : points) {
        SCOPED_TRACE(Str(p));
        EXPECT_VEC3_NEAR(MultiplyPoint(m, p), position + rotation * Scale(scale, p), 1e-5f);
        // A vector is a direction, so unlike the point above it must not pick up the translation.
        EXPECT_VEC3_NEAR(MultiplyVector(m, p), rotation * Scale(scale, p), 1e-5f);
        // Agrees with the full 4x4 product for an affine matrix.
        EXPECT_VEC3_NEAR(MultiplyPoint(m, p), Vec3(m * Vec4(p, 1)), 1e-5f);
    }
}

// ---- Noise -----------------------------------------------------------------------------------------

TEST(MathsPerlin, InRangeDeterministicSmoothAndVarying) {
    // Each bound starts at the far end of the range, so the first sample replaces both.
    float lo = 1, hi = 0;
    for (int i = -40; i <= 40; ++i) {
        for (int k = -40; k <= 40; ++k) {
            // Uneven steps put the samples at many different places within the lattice cells, on
            // both sides of zero.
            float x = i * 0.37f + 0.01f, y = k * 0.29f - 0.02f;
            float n = PerlinNoise(x, y);
            ASSERT_GE(n, 0.0f);
            ASSERT_LE(n, 1.0f);
            // Exact equality: the same arguments have to give the same bits, with no hidden state
            // between calls.
            ASSERT_EQ(n, PerlinNoise(x, y));
            // A small step moves it a little (gradients are bounded, so the slope is too).
            ASSERT_LT(std::fabs(PerlinNoise(x + 1e-3f, y) - n), 5e-3f) << x << ", " << y;
            lo = std::min(lo, n);
            hi = std::max(hi, n);
        }
    }
    // Nearly constant noise would pass the range and slope checks, so the spread is tested too.
    EXPECT_GT(hi - lo, 0.4f);
    EXPECT_FLOAT_EQ(PerlinNoise(3, -7), 0.5f);
    // A coordinate far beyond any integer type has to give a repeatable number; a NaN would fail
    // because it does not equal itself.
    EXPECT_FLOAT_EQ(PerlinNoise(1e30f, 2.5f), PerlinNoise(1e30f, 2.5f));
    EXPECT_FLOAT_EQ(PerlinNoise(std::nanf(""), 1), 0.5f);
    // The lattice repeats every 256 units.
    EXPECT_NEAR(PerlinNoise(0.3f, 0.7f), PerlinNoise(256.3f, -255.3f), 1e-4f);
}

}  // namespace
}  // namespace eng
