#include <gtest/gtest.h>

#include "MathTestHelpers.h"
#include "platform/math/Gradient.h"

namespace eng {
namespace {

const Color kRed(1, 0, 0, 1);
const Color kBlue(0, 0, 1, 1);

TEST(Gradient, DefaultIsOpaqueWhite) {
    Gradient g;
    for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_VEC4_NEAR(g.Evaluate(t), Color(1, 1, 1, 1), 0.0f);
}

TEST(Gradient, ColourAndAlphaBlendOnTheirOwnKeys) {
    Gradient g;
    // The colour keys' own alpha (0.3) must not leak: opacity comes from the alpha keys only.
    g.SetKeys({{Color(0, 0, 1, 0.3f), 1.0f}, {Color(1, 0, 0, 0.3f), 0.0f}}, {{1.0f, 1.0f}, {0.0f, 0.5f}});
    struct Case {
        float t;
        Color expected;
    };
    const Case cases[] = {
        {0.0f, {1, 0, 0, 0}},
        {0.25f, {0.75f, 0, 0.25f, 0}},
        {0.5f, {0.5f, 0, 0.5f, 0}},
        {0.75f, {0.25f, 0, 0.75f, 0.5f}},
        {1.0f, {0, 0, 1, 1}},
        // t is clamped to [0, 1].
        {-3.0f, {1, 0, 0, 0}},
        {7.0f, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_VEC4_NEAR(g.Evaluate(c.t), c.expected, 1e-6f) << "t = " << c.t;
    // Keys come back sorted.
    EXPECT_EQ(g.ColorKeys().front().time, 0.0f);
    EXPECT_EQ(g.AlphaKeys().front().time, 0.5f);
}

TEST(Gradient, InnerKeysAndClampingInsideTheRange) {
    Gradient g;
    g.SetKeys({{kRed, 0.2f}, {Color(0, 1, 0, 1), 0.5f}, {kBlue, 0.8f}}, {});
    EXPECT_VEC4_NEAR(g.Evaluate(0.1f), kRed, 0.0f);
    EXPECT_VEC4_NEAR(g.Evaluate(0.5f), Color(0, 1, 0, 1), 1e-6f);
    EXPECT_VEC4_NEAR(g.Evaluate(0.65f), Color(0, 0.5f, 0.5f, 1), 1e-6f);
    EXPECT_VEC4_NEAR(g.Evaluate(0.9f), kBlue, 0.0f);
    // An empty list keeps the default for that channel.
    EXPECT_EQ(g.AlphaKeys().size(), 2u);
}

}  // namespace
}  // namespace eng
