// The ease curves: known values, exact ends, and the names content uses for them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/content/Fields.h"
#include "platform/tween/Ease.h"
#include "platform/tween/Tween.h"

namespace eng {
namespace {

// Checks EvaluateEase against fixed values and against properties the curves share, then checks
// that names and numbers turn into the right Ease and RotateMode. The list below drives the
// end-point, symmetry, name and content loops, so a new curve gets that cover once it is added
// here. The symmetry checks pick their curves by name prefix, so they rely on EaseName and
// ParseEase agreeing. Ease::Unset stays out of the list: it serves as the "nothing parsed yet"
// start value and is compared with kDefaultEase on its own.
constexpr Ease kAll[] = {
    Ease::Linear,      Ease::InSine,    Ease::OutSine,    Ease::InOutSine,    Ease::InQuad,   Ease::OutQuad,
    Ease::InOutQuad,   Ease::InCubic,   Ease::OutCubic,   Ease::InOutCubic,   Ease::InQuart,  Ease::OutQuart,
    Ease::InOutQuart,  Ease::InQuint,   Ease::OutQuint,   Ease::InOutQuint,   Ease::InExpo,   Ease::OutExpo,
    Ease::InOutExpo,   Ease::InCirc,    Ease::OutCirc,    Ease::InOutCirc,    Ease::InBack,   Ease::OutBack,
    Ease::InOutBack,   Ease::InElastic, Ease::OutElastic, Ease::InOutElastic, Ease::InBounce, Ease::OutBounce,
    Ease::InOutBounce,
};

TEST(EaseTest, KnownValues) {
    struct Case {
        Ease ease;
        float t;
        float expected;
    };
    // From the closed forms of the standard curves (Back with overshoot 1.70158).
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuart, 0.5f, 0.9375f},
        {Ease::InQuint, 0.5f, 0.03125f},
        {Ease::OutQuint, 0.5f, 0.96875f},
        {Ease::InSine, 0.5f, 1.0f - std::sqrt(0.5f)},
        {Ease::OutSine, 0.5f, std::sqrt(0.5f)},
        {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InCirc, 0.5f, 1.0f - std::sqrt(0.75f)},
        {Ease::OutCirc, 0.5f, std::sqrt(0.75f)},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0.5f, 0.234375f},
        {Ease::OutElastic, 0.5f, 1.015625f},
        {Ease::InElastic, 0.5f, -0.015625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EaseName(c.ease));
        EXPECT_NEAR(EvaluateEase(c.ease, c.t), c.expected, 1e-4f);
    }
}

TEST(EaseTest, EveryCurveStartsAtZeroEndsAtOneAndIsSymmetricWhereItShouldBe) {
    for (Ease ease : kAll) {
        SCOPED_TRACE(EaseName(ease));
        // The ends are compared exactly, not within a tolerance. The plain exponential formula
        // gives 2^-10, about 0.001, at t = 0, so InExpo passes only if the end is handled apart
        // from the formula.
        EXPECT_EQ(EvaluateEase(ease, 0.0f), 0.0f);
        EXPECT_EQ(EvaluateEase(ease, 1.0f), 1.0f);
        // Out of range input clamps to the ends.
        EXPECT_EQ(EvaluateEase(ease, -0.5f), 0.0f);
        EXPECT_EQ(EvaluateEase(ease, 2.0f), 1.0f);
        // Close to the ends the curve is close to the end values: no jump at either end.
        EXPECT_NEAR(EvaluateEase(ease, 1e-5f), 0.0f, 0.01f);
        // The tolerance has to allow for the circular curves, which are vertical at one end:
        // InCirc is still about 0.0045 short of 1 here.
        EXPECT_NEAR(EvaluateEase(ease, 1.0f - 1e-5f), 1.0f, 0.01f);
        const std::string name = EaseName(ease);
        // Each Out curve is its In curve turned about the centre.
        if (name.rfind("Out", 0) == 0) {
            Ease in;
            // Dropping the three letters of "Out" turns "OutQuad" into "InQuad". The assert also
            // guards the loop below, since in has no value until the parse succeeds.
            ASSERT_TRUE(ParseEase(("In" + name.substr(3)).c_str(), in));
            for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
                EXPECT_NEAR(EvaluateEase(ease, t), 1.0f - EvaluateEase(in, 1.0f - t), 1e-4f) << "t " << t;
        }
        if (name.rfind("InOut", 0) == 0) {
            EXPECT_NEAR(EvaluateEase(ease, 0.5f), 0.5f, 1e-4f);
            // Times below one half are enough, because each is compared with its mirror: InOutQuad
            // gives 0.18 at 0.3 and 0.82 at 0.7.
            for (float t : {0.1f, 0.3f, 0.45f})
                EXPECT_NEAR(EvaluateEase(ease, t), 1.0f - EvaluateEase(ease, 1.0f - t), 1e-4f) << "t " << t;
        }
    }
}

TEST(EaseTest, OvershootingCurvesGoPastOne) {
    for (Ease ease : {Ease::OutBack, Ease::OutElastic}) {
        SCOPED_TRACE(EaseName(ease));
        float highest = 0.0f;
        // Samples 0.01 to 0.99 and keeps the peak, so the test fails if results are clamped to 1.
        for (int i = 1; i < 100; ++i) highest = std::max(highest, EvaluateEase(ease, i / 100.0f));
        EXPECT_GT(highest, 1.0f);
    }
    // The plain power curves never leave [0, 1].
    for (Ease ease : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutCubic, Ease::OutSine}) {
        for (int i = 0; i <= 100; ++i) {
            const float v = EvaluateEase(ease, i / 100.0f);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST(EaseTest, NamesRoundTripAndUnknownNamesAreRefused) {
    for (Ease ease : kAll) {
        Ease parsed = Ease::Unset;
        ASSERT_TRUE(ParseEase(EaseName(ease), parsed)) << EaseName(ease);
        EXPECT_EQ(parsed, ease);
    }
    // Starts on a real curve so the check after the refused parses shows that they left it
    // untouched.
    Ease out = Ease::Linear;
    EXPECT_FALSE(ParseEase("outquad", out));
    EXPECT_FALSE(ParseEase(nullptr, out));
    EXPECT_EQ(out, Ease::Linear);
    // Unset behaves as the default ease.
    EXPECT_FLOAT_EQ(EvaluateEase(Ease::Unset, 0.5f), EvaluateEase(kDefaultEase, 0.5f));
}

// Whatever area reads an ease or a rotate mode from content gets their names with the types.
TEST(EaseTest, ContentReadsEasesAndRotateModesByNameOrNumber) {
    // decltype(out) is a reference type, so the reference is stripped to select the FieldReader
    // for Ease or RotateMode. The context holds only null pointers, so these reads must work
    // without them.
    auto read = [](auto& out, const Json& j) {
        ReadContext ctx(nullptr, nullptr, nullptr);
        return FieldReader<std::remove_reference_t<decltype(out)>>::Read(j, out, ctx);
    };
    for (Ease ease : kAll) {
        Ease out = Ease::Unset;
        ASSERT_TRUE(read(out, Json(EaseName(ease)))) << EaseName(ease);
        EXPECT_EQ(out, ease);
    }
    Ease ease = Ease::Unset;
    // Numbers are enum values, not positions in kAll: InOutSine is 4 but sits at index 3 there.
    EXPECT_TRUE(read(ease, Json(4)));
    EXPECT_EQ(ease, Ease::InOutSine);
    EXPECT_FALSE(read(ease, Json("outquad")));

    const std::pair<const char*, RotateMode> modes[] = {{"Fast", RotateMode::Fast},
                                                        {"FastBeyond360", RotateMode::FastBeyond360},
                                                        {"WorldAxisAdd", RotateMode::WorldAxisAdd},
                                                        {"LocalAxisAdd", RotateMode::LocalAxisAdd}};
    for (const auto& [name, mode] : modes) {
        RotateMode out = RotateMode::Fast;
        ASSERT_TRUE(read(out, Json(name))) << name;
        EXPECT_EQ(out, mode);
    }
    RotateMode mode = RotateMode::Fast;
    EXPECT_FALSE(read(mode, Json("Shortest")));
}

}  // namespace
}  // namespace eng
