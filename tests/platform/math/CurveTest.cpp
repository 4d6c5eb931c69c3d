#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/math/Curve.h"

namespace eng {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Curve, HermiteSegmentScalesTangentsByDuration) {
    // Over 2 time units from 0 to 1, leaving with slope 1 and arriving flat. Expected values are the
    // Hermite basis worked by hand; forgetting the duration scale gives 0.625 at t = 1 instead.
    Curve c({Keyframe{0, 0, 0, 1}, Keyframe{2, 1, 0, 0}});
    struct Case {
        float t, expected;
    };
    const Case cases[] = {{0, 0}, {0.5f, 0.4375f}, {1, 0.75f}, {2, 1}};
    for (const Case& k : cases) EXPECT_FLOAT_EQ(c.Evaluate(k.t), k.expected) << "t = " << k.t;
}

TEST(Curve, LinearIsAStraightLineAndClampsOutside) {
    Curve c = Curve::Linear(1, 10, 3, 20);
    struct Case {
        float t, expected;
    };
    const Case cases[] = {{-5, 10}, {1, 10}, {1.5f, 12.5f}, {2, 15}, {2.9f, 19.5f}, {3, 20}, {100, 20}};
    for (const Case& k : cases) EXPECT_FLOAT_EQ(c.Evaluate(k.t), k.expected) << "t = " << k.t;
}

TEST(Curve, EmptyOneKeyAndConstant) {
    EXPECT_TRUE(Curve().Empty());
    EXPECT_EQ(Curve().Evaluate(3), 0.0f);
    Curve one({Keyframe{5, 7, 3, -2}});
    for (float t : {-10.0f, 5.0f, 10.0f}) EXPECT_EQ(one.Evaluate(t), 7.0f);
    EXPECT_EQ(Curve::Constant(4).Evaluate(-1e6f), 4.0f);
    EXPECT_EQ(Curve::Constant(4).Evaluate(1e6f), 4.0f);
    EXPECT_EQ(one.Evaluate(std::nanf("")), 7.0f);
}

TEST(Curve, InfiniteTangentHoldsTheLeftValue) {
    struct Case {
        Keyframe k0, k1;
    };
    const Case cases[] = {
        {{0, 1, 0, kInf}, {1, 5, 0, 0}},
        {{0, 1, 0, 0}, {1, 5, -kInf, 0}},
        {{0, 1, 0, -kInf}, {1, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        Curve curve({c.k0, c.k1});
        EXPECT_EQ(curve.Evaluate(0.5f), 1.0f);
        EXPECT_EQ(curve.Evaluate(0.999f), 1.0f);
        EXPECT_EQ(curve.Evaluate(1.0f), 5.0f);
    }
}

TEST(Curve, KeysAreSortedAndSharedTimesJump) {
    Curve c({Keyframe{2, 5}, Keyframe{0, 0}, Keyframe{1, 0}, Keyframe{1, 5}});
    ASSERT_EQ(c.Keys().size(), 4u);
    for (size_t i = 1; i < c.Keys().size(); ++i) EXPECT_LE(c.Keys()[i - 1].time, c.Keys()[i].time);
    // Stable: of the two keys at t = 1, the first given stays first, so the value jumps 0 -> 5 there.
    EXPECT_EQ(c.Keys()[1].value, 0.0f);
    EXPECT_EQ(c.Keys()[2].value, 5.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(0.999f), 0.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(1.0f), 5.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(1.5f), 5.0f);
}

}  // namespace
}  // namespace eng
