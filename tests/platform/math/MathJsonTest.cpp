/*
 * Checks the JSON readers and writers of the maths types from three sides: the accepted forms with
 * the defaults they fill in, malformed input that has to come back as an error text, and values
 * that must survive being written and read again. A reader takes an already parsed json value and
 * returns a Result, so the table tests assert ok() before they touch value() and print error()
 * when that fails. A tolerance of zero demands the exact float.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "MathTestHelpers.h"
#include "platform/math/MathJson.h"

namespace eng {
namespace {

using nlohmann::json;

TEST(MathJson, ReadsVectorsInBothForms) {
    struct Case {
        const char* text;
        Vec4 expected;
    };
    // One expected type serves both vector sizes: the Vec3 rows put 0 in w, which the conversion
    // to Vec3 drops. A component missing from the object form reads as 0, so x and z alone give
    // (1, 0, 3) and an empty object gives the zero vector.
    const Case vec3s[] = {
        {"[1, 2.5, -3]", {1, 2.5f, -3, 0}}, {R"({"x": 1, "z": 3})", {1, 0, 3, 0}}, {"{}", {0, 0, 0, 0}}};
    for (const Case& c : vec3s) {
        Result<Vec3> r = ReadVec3(json::parse(c.text));
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_VEC3_NEAR(r.value(), Vec3(c.expected), 0.0f) << c.text;
    }
    // Colours share Vec4's type, so colour forms read as Vec4 too (without the 0..1 check).
    const Case vec4s[] = {{"[1, 2, 3, 4]", {1, 2, 3, 4}},
                          {R"({"w": 0.5, "y": 2})", {0, 2, 0, 0.5f}},
                          {"[0.5, 2, 0]", {0.5f, 2, 0, 1}},
                          {R"("#0000FF80")", {0, 0, 1, 128 / 255.0f}}};
    // An array of three is completed with w = 1, like an opaque colour, while components left out
    // of the object form stay 0. The hex form divides each byte by 255, so the trailing 80 becomes
    // 128 / 255.
    for (const Case& c : vec4s) {
        Result<Vec4> r = ReadVec4(json::parse(c.text));
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_VEC4_NEAR(r.value(), c.expected, 0.0f) << c.text;
    }
    EXPECT_EQ(ReadVec2(json::parse(R"({"y": 4})")).value(), Vec2(0, 4));
    EXPECT_EQ(ReadVec2Int(json::parse("[-3, 7]")).value(), Vec2Int(-3, 7));
    // 2.0 is a JSON float without a fraction, so the integer reader takes it; 1.5 is among the
    // rejected inputs further down.
    EXPECT_EQ(ReadVec2Int(json::parse(R"({"x": 2.0})")).value(), Vec2Int(2, 0));
}

TEST(MathJson, ReadsColours) {
    struct Case {
        const char* text;
        Color expected;
    };
    const Case cases[] = {
        {"[0.5, 0.25, 1]", {0.5f, 0.25f, 1, 1}},
        {"[0, 0, 0, 0.5]", {0, 0, 0, 0.5f}},
        {R"("#00ff00")", {0, 1, 0, 1}},
        {R"("#FF000080")", {1, 0, 0, 128 / 255.0f}},
    };
    // Alpha becomes 1 when the array has three numbers or the hex text six digits. Hex letters
    // count in either case.
    for (const Case& c : cases) {
        Result<Color> r = ReadColor(json::parse(c.text));
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_VEC4_NEAR(r.value(), c.expected, 1e-6f) << c.text;
    }
}

TEST(MathJson, ReadsCurvesInEveryKeyForm) {
    // The keys are out of time order and use both array lengths, [time, value] and [time, value,
    // in, out]. Infinite tangents are spelled as strings because JSON numbers cannot express them.
    Result<Curve> arrays = ReadCurve(json::parse(R"([[1, 4], [0, 0, 0, 2], [2, 8, "-inf", "inf"]])"));
    ASSERT_TRUE(arrays.ok()) << arrays.error();
    const auto& keys = arrays.value().Keys();
    ASSERT_EQ(keys.size(), 3u);
    // Sorted on read.
    EXPECT_EQ(keys[0].outTangent, 2.0f);
    EXPECT_EQ(keys[2].inTangent, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(keys[2].outTangent, std::numeric_limits<float>::infinity());

    Result<Curve> objects = ReadCurve(json::parse(
        R"({"keys": [{"time": 0, "value": 1, "out": "inf"}, {"time": 1, "value": 2, "in": 0.5}]})"));
    ASSERT_TRUE(objects.ok()) << objects.error();
    // The infinite out tangent turns the segment into a step: halfway between the values 1 and 2
    // the curve still returns 1, where a straight line would give 1.5.
    EXPECT_EQ(objects.value().Evaluate(0.5f), 1.0f);
    EXPECT_EQ(objects.value().Keys()[1].inTangent, 0.5f);
    // An empty key array is a valid curve without keys, not an error.
    EXPECT_TRUE(ReadCurve(json::array()).value().Empty());
}

TEST(MathJson, ReadsGradientsWithDefaults) {
    Result<Gradient> both = ReadGradient(json::parse(R"({
        "colorKeys": [{"color": "#FF0000", "time": 0}, {"color": [0, 0, 1], "time": 1}],
        "alphaKeys": [{"alpha": 0, "time": 0}, {"alpha": 1, "time": 1}]})"));
    ASSERT_TRUE(both.ok()) << both.error();
    // Red and blue meet at (0.5, 0, 0.5), and alpha, read from its own key list, is halfway
    // between 0 and 1.
    EXPECT_VEC4_NEAR(both.value().Evaluate(0.5f), Color(0.5f, 0, 0.5f, 0.5f), 1e-6f);

    Result<Gradient> alphaOnly =
        ReadGradient(json::parse(R"({"alphaKeys": [{"alpha": 0.25, "time": 0.5}]})"));
    ASSERT_TRUE(alphaOnly.ok()) << alphaOnly.error();
    // The single alpha key still applies at 0.9, past its own time of 0.5, and the absent colour
    // keys read as white.
    EXPECT_VEC4_NEAR(alphaOnly.value().Evaluate(0.9f), Color(1, 1, 1, 0.25f), 1e-6f);
    EXPECT_VEC4_NEAR(ReadGradient(json::object()).value().Evaluate(0.3f), Color(1), 0.0f);
}

TEST(MathJson, ReadEulerIsDegrees) {
    // The result tells the units apart: 90 degrees about y takes forward onto right, which 90
    // radians would not.
    Result<Quat> r = ReadEuler(json::parse("[0, 90, 0]"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_VEC3_NEAR(r.value() * kForward, kRight, 1e-6f);
}

TEST(MathJson, RejectsBadInputWithAMessage) {
    using Reader = std::function<std::string(const json&)>;
    // Each reader reduced to its error message ("" when it wrongly succeeds).
    auto of = [](auto read) -> Reader {
        // The reader is captured by copy because the returned function outlives this call. The
        // generic parameter lets one wrapper serve readers with different Result types.
        return [read](const json& j) {
            auto r = read(j);
            return r.ok() ? std::string() : r.error();
        };
    };
    Reader vec2 = of(ReadVec2), vec3 = of(ReadVec3), vec4 = of(ReadVec4), vec2Int = of(ReadVec2Int),
           color = of(ReadColor), curve = of(ReadCurve), gradient = of(ReadGradient), euler = of(ReadEuler);
    struct Case {
        // Points at one of the local readers above, which live as long as the table, so a row
        // copies no std::function.
        Reader* read;
        const char* text;
    };
    // The rows cover wrong lengths, wrong element types, unknown or miscased keys and values out
    // of range: 1e300 overflows a float, 3000000000 exceeds a 32-bit int, and colour channels and
    // gradient times end at 1. An empty object is a zero vector to ReadVec3 but an error to
    // ReadColor.
    const Case cases[] = {
        {&vec3, "[1, 2]"},
        {&vec3, R"([1, 2, "3"])"},
        {&vec3, R"("1 2 3")"},
        {&vec3, "null"},
        {&vec3, R"({"x": 1, "X": 2})"},
        {&vec3, "[1e300, 0, 0]"},
        {&vec2, R"({"z": 1})"},
        {&vec4, "[1, 2]"},
        {&vec4, R"("#00FF0")"},
        {&vec2Int, "[1.5, 2]"},
        {&vec2Int, "[1]"},
        {&vec2Int, "[3000000000, 0]"},
        {&vec2Int, R"({"x": true})"},
        {&color, "[255, 0, 0]"},
        {&color, "[1, 0]"},
        {&color, R"("#12345")"},
        {&color, R"("#GG0000")"},
        {&color, R"("FF0000")"},
        {&color, "{}"},
        {&curve, "[[0]]"},
        {&curve, "[[0, 1, 2]]"},
        {&curve, R"([[0, 1, "up", 0]])"},
        {&curve, R"({"keys": 5})"},
        {&curve, R"({"key": []})"},
        {&curve, R"([{"time": 0}])"},
        {&curve, R"([{"time": 0, "value": 1, "slope": 2}])"},
        {&curve, "7"},
        {&gradient, "[]"},
        {&gradient, R"({"colorKeys": [{"color": [2, 0, 0], "time": 0}]})"},
        {&gradient, R"({"colorKeys": [{"color": [1, 0, 0], "time": 1.5}]})"},
        {&gradient, R"({"alphaKeys": [{"alpha": 0.5}]})"},
        {&gradient, R"({"alphaKeys": {"alpha": 0.5, "time": 0}})"},
        {&gradient, R"({"colourKeys": []})"},
        {&euler, "[90, 0]"},
    };
    for (const Case& c : cases) EXPECT_NE((*c.read)(json::parse(c.text)), "") << c.text;

    // Nested failures say where.
    EXPECT_NE(curve(json::parse("[[0, 1], [2]]")).find("key 1"), std::string::npos);
    // The first key is valid on purpose, so the path has to name index 1 and the member, not just
    // the list.
    EXPECT_NE(
        gradient(json::parse(R"({"colorKeys": [{"color": "#FF0000", "time": 0}, {"color": 3, "time": 1}]})"))
            .find("colorKeys[1].color"),
        std::string::npos);
}

TEST(MathJson, WritesWhatItReads) {
    // Shortest digits: 0.1f is written as 0.1, not as its binary expansion.
    EXPECT_EQ(ToJson(Vec3(0.1f, -2, 1e-3f)).dump(), "[0.1,-2.0,0.001]");
    EXPECT_EQ(ReadVec3(ToJson(Vec3(0.1f, -2, 1e-3f))).value(), Vec3(0.1f, -2, 1e-3f));
    EXPECT_EQ(ReadVec2(ToJson(Vec2(1.25f, 3))).value(), Vec2(1.25f, 3));
    EXPECT_EQ(ReadVec2Int(ToJson(Vec2Int(-4, 9))).value(), Vec2Int(-4, 9));
    EXPECT_EQ(ReadColor(ToJson(Color(0.2f, 0.4f, 0.6f, 0.8f))).value(), Color(0.2f, 0.4f, 0.6f, 0.8f));
    Quat q = Euler(10, 200, -30);
    // Compared as a rotation, since the trip through angles can flip the quaternion's sign and
    // adds rounding.
    EXPECT_SAME_ROTATION(ReadEuler(ToJsonEuler(q)).value(), q);
    // Written angles lie between 0 and 360, so -10 comes out as 350. Comparing the text also
    // catches noise such as 19.999998.
    EXPECT_EQ(ToJsonEuler(Euler(-10, 20, 30)).dump(), "[350.0,20.0,30.0]");

    const float inf = std::numeric_limits<float>::infinity();
    Curve curve({Keyframe{0, 1}, Keyframe{0.5f, 2, 0.25f, inf}, Keyframe{1, 3, -inf, 0}});
    Result<Curve> curveBack = ReadCurve(ToJson(curve));
    ASSERT_TRUE(curveBack.ok()) << curveBack.error() << "\n" << ToJson(curve).dump();
    ASSERT_EQ(curveBack.value().Keys().size(), 3u);
    // Compared field by field so that a failure names the value that changed. Infinities of the
    // same sign are equal, so EXPECT_EQ also works for the tangents.
    for (size_t i = 0; i < 3; ++i) {
        const Keyframe& a = curve.Keys()[i];
        const Keyframe& b = curveBack.value().Keys()[i];
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.inTangent, b.inTangent);
        EXPECT_EQ(a.outTangent, b.outTangent);
    }

    Gradient gradient;
    gradient.SetKeys({{Color(1, 0, 0, 1), 0}, {Color(0, 0.5f, 1, 1), 0.7f}}, {{0.3f, 0.2f}, {0.9f, 1}});
    Result<Gradient> gradientBack = ReadGradient(ToJson(gradient));
    ASSERT_TRUE(gradientBack.ok()) << gradientBack.error() << "\n" << ToJson(gradient).dump();
    // The samples lie on the first colour key, between the two, on the second at 0.7 and beyond
    // it, so both blending and holding the end colour are compared.
    for (float t : {0.0f, 0.1f, 0.35f, 0.7f, 0.95f})
        EXPECT_VEC4_NEAR(gradientBack.value().Evaluate(t), gradient.Evaluate(t), 0.0f) << "t = " << t;
}

}  // namespace
}  // namespace eng
