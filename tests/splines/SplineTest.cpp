/*
 * Exercises the spline from its Bezier formulas up to sampling, terrain following, joining and
 * waking, mostly against values worked out by hand. A typical test takes a piece from Make,
 * overwrites its arrays through Shape with points from Straight or QuarterTurn, then evaluates or
 * samples it. Two kinds of state shape the order of calls: the oriented points stored in each
 * spline, which some queries fill on first need, and the sampling results kept for the whole class
 * until ForgetKeptShapes drops them. Tests of waking build the object inactive, since the arrays
 * have to be in place before the component wakes.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "GameFixture.h"
#include "platform/math/MathTestHelpers.h"
#include "platform/mesh/Mesh.h"
#include "platform/physics/MeshCollider.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace {

using eng::Quat;
using eng::Vec3;

// NaN compares false with everything, so a range check made of "below 0" and "above 1" lets it
// through. The tables below use it to pin down what happens then.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SplineTest : public GameFixture {
protected:
    // A spline on a fresh active object; it wakes as the default 15-unit straight line.
    Spline& Make(const char* name = "Piece") { return world->CreateObject(name).AddComponent<Spline>(); }

    // Control points given directly: identity rotations, up normals, Free knots.
    static void Shape(Spline& s, std::vector<Vec3> points) {
        // Each curve adds three points to the first one, so 7 points give 6 / 3 + 1 = 3 knots. The
        // list must not be empty, because the subtraction is unsigned.
        const size_t knots = (points.size() - 1) / 3 + 1;
        // Rotations go one per control point, modes and normals one per knot. The size is read
        // here, before the next line moves the list away.
        s._controlPointsRotations.assign(points.size(), eng::kQuatIdentity);
        s._controlPointsPositions = std::move(points);
        s._modes.assign(knots, BezierHandlesAlignment::Free);
        s._controlPointsNormals.assign(knots, eng::kUp);
    }
    // Straight along +Z with handles at the thirds, so that t runs at constant speed on each curve.
    static std::vector<Vec3> Straight(std::initializer_list<float> knotsZ) {
        std::vector<Vec3> points;
        float previous = 0;
        for (float z : knotsZ) {
            // The first knot has no curve leading to it and so gets no handles. Knots 0, 4, 24
            // become z = 0, 1.33, 2.67, 4, 10.67, 17.33, 24: seven points for two curves.
            if (!points.empty()) {
                points.emplace_back(0, 0, previous + (z - previous) / 3);
                points.emplace_back(0, 0, previous + 2 * (z - previous) / 3);
            }
            points.emplace_back(0, 0, z);
            previous = z;
        }
        return points;
    }
    // A quarter circle of radius 10 from the origin heading +Z, turning toward +X.
    static std::vector<Vec3> QuarterTurn() {
        // Handle length at which one cubic follows the quarter circle closely. Here h is about
        // 5.52, which puts the second handle at (4.48, 0, 10).
        const float h = 10 * 0.5522847f;
        return {Vec3(0, 0, 0), Vec3(0, 0, h), Vec3(10 - h, 0, 10), Vec3(10, 0, 10)};
    }
    // Straight distances between neighbours, one fewer than the points. An empty list or a single
    // point gives no gaps.
    static std::vector<float> Gaps(const std::vector<OrientedPoint>& points) {
        std::vector<float> gaps;
        for (size_t i = 1; i < points.size(); ++i)
            gaps.push_back(glm::distance(points[i - 1]._position, points[i]._position));
        return gaps;
    }
};

// ---- formulas ----

TEST(BezierTest, CubicPointAndDerivativeClampTheParameter) {
    const Vec3 p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 0), p3(4, 0, 0);
    struct Case {
        float s;
        Vec3 point, derivative;
    };
    // At 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so x is (0 + 3 + 9 + 4) / 8 = 2 and y is (6 +
    // 6) / 8 = 1.5. The rows for -1 and 2 expect the same point and derivative as 0 and 1.
    const Case cases[] = {
        {0, p0, {3, 6, 0}},  {0.5f, {2, 1.5f, 0}, {4.5f, 0, 0}}, {1, p3, {3, -6, 0}}, {-1, p0, {3, 6, 0}},
        {2, p3, {3, -6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_VEC3_NEAR(Bezier::GetPoint(p0, p1, p2, p3, c.s), c.point, 1e-6f);
        EXPECT_VEC3_NEAR(Bezier::GetFirstDerivative(p0, p1, p2, p3, c.s), c.derivative, 1e-5f);
    }
}

TEST(BezierTest, QuadraticPointClampsAndItsDerivativeDoesNot) {
    const Vec3 q0(0, 0, 0), q1(1, 2, 0), q2(2, 0, 0);
    EXPECT_VEC3_NEAR(Bezier::GetPoint(q0, q1, q2, 0.5f), Vec3(1, 1, 0), 1e-6f);
    EXPECT_VEC3_NEAR(Bezier::GetPoint(q0, q1, q2, 2.0f), q2, 1e-6f);
    EXPECT_VEC3_NEAR(Bezier::GetFirstDerivative(q0, q1, q2, 0.5f), Vec3(2, 0, 0), 1e-6f);
    // The derivative is 2(1 - t)(q1 - q0) + 2t(q2 - q1). At t = 2 that is -2 * (1, 2) + 4 * (1,
    // -2) = (2, -12), whereas a clamped parameter would give (2, -4).
    EXPECT_VEC3_NEAR(Bezier::GetFirstDerivative(q0, q1, q2, 2.0f), Vec3(2, -12, 0), 1e-5f);
}

TEST(BezierTest, RotationIsTheWeightedSumWithoutRenormalising) {
    const Quat flip(0, 1, 0, 0);  // half a turn about +X
    const Quat q = Bezier::GetPointRotation(eng::kQuatIdentity, eng::kQuatIdentity, flip, flip, 0.5f);
    // The two identities share the weight 1/8 + 3/8 = 0.5 and the two half turns the rest, so w
    // and x both come to 0.5. The length is about 0.71, so a caller that needs a rotation must
    // normalise the result itself.
    EXPECT_VEC4_NEAR(Convert::QuaternionToVector4(q), eng::Vec4(0.5f, 0, 0, 0.5f), 1e-6f);
}

TEST(BezierTest, ConvertKeepsComponentsAndUsesDegrees) {
    const eng::Vec4 v(0.1f, 0.2f, 0.3f, 0.9f);
    // The vector is deliberately not of unit length (its squares add up to 0.95) and the tolerance
    // is zero, so a conversion that normalised in either direction would fail here.
    EXPECT_VEC4_NEAR(Convert::QuaternionToVector4(Convert::Vector4ToQuaternion(v)), v, 0);
    EXPECT_SAME_ROTATION(Convert::Vector3ToQuaternion(Vec3(0, 90, 0)), eng::AngleAxis(90, eng::kUp));
    EXPECT_VEC3_NEAR(Convert::QuaternionToVector3(eng::Euler(10, 20, 30)), Vec3(10, 20, 30), 1e-3f);
}

// ---- defaults and measures ----

TEST_F(SplineTest, DefaultSplineIsFifteenUnitsAlongZMeasuredBothWays) {
    Spline& s = Make();
    EXPECT_EQ(s.ControlPointCount(), 4);
    EXPECT_EQ(s.CurveCount(), 1);
    EXPECT_FALSE(s.Loop());
    for (int i = 0; i < 4; ++i) EXPECT_VEC3_NEAR(s.GetControlPointPosition(i), Vec3(0, 0, 5.0f * i), 1e-6f);
    EXPECT_EQ(s.Modes(), std::vector<BezierHandlesAlignment>(2, BezierHandlesAlignment::Aligned));
    // The order of these checks matters: Length leaves the stored points empty, while
    // GetTotalDistance(true) fills them.
    EXPECT_NEAR(s.Length(), 15, 1e-4f);
    EXPECT_TRUE(s.OrientedPoints().empty());
    EXPECT_NEAR(s.GetTotalDistance(true), 15, 1e-3f);
    // The real measure filled the cache: 16 samples one unit apart.
    ASSERT_EQ(s.OrientedPoints().size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_VEC3_NEAR(s.OrientedPoints()[i]._position, Vec3(0, 0, float(i)), 1e-3f);
}

TEST_F(SplineTest, SamplingOverridesTheCacheOnlyWhenAsked) {
    Spline& s = Make();
    const auto kept = s.CalculateOrientedPoints(1, false, 10);
    EXPECT_EQ(kept.size(), 16u);
    EXPECT_TRUE(s.OrientedPoints().empty());
    // Spacing 3 over 15 units makes five gaps and six samples, a count that can't be mistaken for
    // the 16 of spacing 1. The second argument alone decides whether the result is also stored.
    const auto stored = s.CalculateOrientedPoints(3, true, 10);
    EXPECT_EQ(stored.size(), 6u);
    EXPECT_EQ(s.OrientedPoints().size(), 6u);
}

TEST_F(SplineTest, EmptyPointListsAreDefaultsAndIndicesOutsideTheArraysRaise) {
    Spline& s = Make();
    // Evaluating does not build the default spline, so both calls raise. They have to come before
    // GetControlPointPosition below, which fills the list again.
    s._controlPointsPositions.clear();
    EXPECT_THROW(s.GetPoint(0.5f), eng::IndexOutOfRangeError);
    EXPECT_THROW(s.GetCurveStartingPointIndex(0.5f), eng::IndexOutOfRangeError);
    // Reading a control point builds the default spline first.
    EXPECT_VEC3_NEAR(s.GetControlPointPosition(3), Vec3(0, 0, 15), 1e-6f);

    // With four control points the valid indices are 0 to 3. Modes and normals are stored per knot
    // under (index + 1) / 3, which would send -1 to knot 0 and 4 to knot 1, so the range has to be
    // checked on the control point index before it is mapped.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"rotation 4", [&] { s.GetControlPointRotation(4); }},
        {"mode -1", [&] { s.GetHandlesAlignment(-1); }},
        // (4 + 1) / 3 names a real knot, but there is no control point 4.
        {"mode 4", [&] { s.GetHandlesAlignment(4); }},
        {"normal 7", [&] { s.GetControlPointNormal(7); }},
        {"position 4", [&] { s.GetControlPointPosition(4); }},
        {"move -1", [&] { s.SetControlPointPosition(-1, Vec3(0)); }},
        {"set mode 4", [&] { s.SetHandlesAlignment(4, BezierHandlesAlignment::Free, true); }},
        {"set normal 5", [&] { s.SetControlPointNormal(5, eng::kUp); }},
        {"turn 9", [&] { s.SetControlPointRotation(9, eng::kQuatIdentity); }},
    };
    for (const auto& [what, call] : calls) EXPECT_THROW(call(), eng::IndexOutOfRangeError) << what;
}

// ---- the t parameter ----

TEST_F(SplineTest, TSelectsCurvesByEqualSharesWhateverTheirLength) {
    Spline& s = Make();
    // A 4-unit curve and a 20-unit curve.
    Shape(s, Straight({0, 4, 24}));
    struct Case {
        float t;
        int start;
        float z;
    };
    // With two curves t is doubled: 0.25 becomes 0.5 on the first curve, z = 2, and 0.75 becomes
    // 1.5, halfway along the second, z = 4 + 10 = 14. A t of exactly 0.5 already belongs to the
    // second curve. At 1, and at the largest float below it, the answer must stay on the last
    // curve, which starts at point 3, and not step on to point 6.
    const Case cases[] = {
        {-0.2f, 0, 0}, {0, 0, 0},     {0.25f, 0, 2}, {0.5f, 3, 4},         {0.75f, 3, 14},
        {1, 3, 24},    {1.5f, 3, 24}, {kNaN, 0, 0},  {0.99999994f, 3, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(s.GetCurveStartingPointIndex(c.t), c.start);
        EXPECT_VEC3_NEAR(s.GetPoint(c.t), Vec3(0, 0, c.z), 1e-4f);
    }
    // The samples sit at t = i / 4, so the third is at 0.5, on the middle knot, and the end of the
    // spline is not among them. Dividing by 3 instead would put the third at z = 10.67.
    const auto samples = s.GetOrientedPoints(4);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_VEC3_NEAR(samples[2]._position, Vec3(0, 0, 4), 1e-5f);
    EXPECT_TRUE(s.GetOrientedPoints(0).empty());
}

TEST_F(SplineTest, ClosestOrientedPointIndexRoundsHalvesToEvenOrDown) {
    Spline& s = Make();
    // Only the number of samples counts here, so blank points will do. The valid indices are 0 to
    // 4.
    s.SetOrientedPoints(std::vector<OrientedPoint>(5));
    struct Case {
        float t;
        int nearest, lower;
    };
    // v = t * 4.
    const Case cases[] = {{0.125f, 0, 0}, {0.375f, 2, 1}, {0.625f, 2, 2}, {0.875f, 4, 3},
                          {0.3f, 1, 1},   {-0.5f, 0, 0},  {1.5f, 4, 4},   {kNaN, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // The halves tell the two modes apart: 1.5 gives 2 or 1, and 3.5 gives 4 or 3, while 0.5
        // and 2.5 go down to the even index in both. Parameters outside 0 to 1 end on the first or
        // last sample, and NaN on the first.
        EXPECT_EQ(s.GetClosestOrientedPointIndex(c.t, false), c.nearest);
        EXPECT_EQ(s.GetClosestOrientedPointIndex(c.t, true), c.lower);
    }
    // An empty cache is filled at spacing 1 first: 16 samples, 7.5 rounds to 8.
    Spline& fresh = Make("Fresh");
    EXPECT_EQ(fresh.GetClosestOrientedPointIndex(0.5f, false), 8);
    EXPECT_EQ(fresh.OrientedPoints().size(), 16u);
}

TEST_F(SplineTest, CurveStartingPointOfASampleIndex) {
    Spline& s = Make();
    Shape(s, Straight({0, 10, 20}));
    s.SetOrientedPoints(std::vector<OrientedPoint>(5));
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 3}, {4, 3}};
    // An int argument selects the overload that takes a sample index. Index 2 of five samples is t
    // = 2 / 4, which is the start of the second curve. Read as a parameter, index 1 would be the
    // end of the spline and give 3.
    for (const auto& [index, start] : cases) EXPECT_EQ(s.GetCurveStartingPointIndex(index), start) << index;
    s.SetOrientedPoints(std::vector<OrientedPoint>(1));
    // With a single sample there is no interval to turn an index into t, so the answer is the
    // first curve, even for an index past the list.
    EXPECT_EQ(s.GetCurveStartingPointIndex(3), 0);
}

// ---- spaces and frames ----

TEST_F(SplineTest, EvaluationAnswersInWorldSpaceExceptTheRotation) {
    Spline& s = Make();
    eng::Transform& t = s.transform();
    t.SetPosition(Vec3(10, 0, 0));
    // Local +Z is world +X, local +X world -Z.
    t.SetRotation(eng::AngleAxis(90, eng::kUp));
    t.SetLocalScale(Vec3(2));
    const Quat roll = eng::Euler(0, 0, 30);
    s.ResetRotations(roll);
    // Given a vector, ResetNormals leaves the rotations alone, and the roll set above is still
    // expected below. Called without an argument it sets the rotations back to identity as well.
    s.ResetNormals(Vec3(1, 0, 0));

    // The local end (0, 0, 15) is scaled to 30, turned onto +X and moved by 10.
    EXPECT_VEC3_NEAR(s.GetPoint(1), Vec3(40, 0, 0), 1e-4f);
    // Rotated and scaled, not translated.
    EXPECT_VEC3_NEAR(s.GetVelocity(0), Vec3(30, 0, 0), 1e-4f);
    EXPECT_VEC3_NEAR(s.GetDirection(0.5f), Vec3(1, 0, 0), 1e-6f);
    // Rotated only.
    EXPECT_VEC3_NEAR(s.GetNormal(0.5f), Vec3(0, 0, -1), 1e-6f);
    // The rotation comes back as stored, without the object's quarter turn. Code that needs a
    // world orientation has to use the oriented point.
    EXPECT_SAME_ROTATION(s.GetRotation(0.5f), roll);

    const OrientedPoint p = s.GetOrientedPoint(0.5f);
    EXPECT_VEC3_NEAR(p._position, Vec3(25, 0, 0), 1e-4f);
    EXPECT_VEC3_NEAR(p._forward, Vec3(1, 0, 0), 1e-6f);
    // The roll multiplies from the left onto a frame built from the world direction and the world
    // normal. Rotations do not commute, so swapping the factors gives a different frame. The up
    // vector therefore includes the roll and is not simply the normal.
    const Quat expected = roll * eng::LookRotation(Vec3(1, 0, 0), Vec3(0, 0, -1));
    EXPECT_SAME_ROTATION(p._rotation, expected);
    EXPECT_VEC3_NEAR(p._up, expected * eng::kUp, 1e-5f);
}

TEST_F(SplineTest, RotationsOfOppositeSignBlendAsTheSameRotation) {
    Spline& s = Make();
    const Quat turn = eng::Euler(0, 120, 0);
    const std::vector<Quat> plain = {eng::kQuatIdentity, eng::kQuatIdentity, turn, turn};
    // The same rotations, two of them written as their negation.
    const std::vector<Quat> negated = {eng::kQuatIdentity, -eng::kQuatIdentity, -turn, turn};
    for (float t : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(t);
        s._controlPointsRotations = plain;
        const Quat expected = s.GetRotation(t);
        const Quat expectedFrame = s.GetOrientedPoint(t)._rotation;
        s._controlPointsRotations = negated;
        EXPECT_SAME_ROTATION(s.GetRotation(t), expected);
        EXPECT_SAME_ROTATION(s.GetOrientedPoint(t)._rotation, expectedFrame);
        // Unlike Bezier::GetPointRotation, the spline's own rotation must come back normalised.
        EXPECT_NEAR(glm::length(s.GetRotation(t)), 1, 1e-6f);
    }
}

TEST_F(SplineTest, AHandleOnItsKnotStillGivesTheCurveADirection) {
    Spline& s = Make();
    struct Case {
        std::vector<Vec3> points;
        float t;
        Vec3 direction;
    };
    const float r = std::sqrt(0.5f);
    // At t = 0 the derivative is 3 * (p1 - p0), which is zero here and cannot be normalised. The
    // direction then comes from p2 - p0 = (5, 0, 5), which normalises to 0.7071 on x and z. The
    // last knot mirrors this with p3 - p1, again (5, 0, 5).
    const Case cases[] = {
        // Outgoing handle on the first knot: the curve leaves toward the next handle.
        {{Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(5, 0, 5), Vec3(5, 0, 10)}, 0, Vec3(r, 0, r)},
        // Incoming handle on the last knot: the curve arrives from the previous handle.
        {{Vec3(0, 0, 0), Vec3(0, 0, 5), Vec3(5, 0, 10), Vec3(5, 0, 10)}, 1, Vec3(r, 0, r)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Shape(s, c.points);
        EXPECT_VEC3_NEAR(s.GetDirection(c.t), c.direction, 1e-5f);
    }
}

// ---- evenly spaced samples ----

TEST_F(SplineTest, SamplingEndsExactlyOnTheLastKnot) {
    Spline& s = Make();
    struct Case {
        float length, spacing;
        size_t count;
        // The final gaps that share what is left after the whole spacings.
        int evenGaps;
    };
    const Case cases[] = {
        {15, 1, 16, 1},
        // The last regular point lies within a tenth of the spacing: the end replaces it.
        {15.05f, 1, 16, 1},
        // Otherwise the end is appended and the last six gaps are evened out.
        {15.5f, 1, 17, 6},
        // Short lists even out what they have.
        {2.5f, 1, 4, 3},
        {0.5f, 1, 2, 1},
        // A spline shorter than a tenth of the spacing keeps both ends.
        {15, 200, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " by " << c.spacing);
        Shape(s, Straight({0, c.length}));
        const auto points = s.CalculateOrientedPoints(c.spacing, false, 10);
        ASSERT_EQ(points.size(), c.count);
        EXPECT_VEC3_NEAR(points.front()._position, Vec3(0), 1e-6f);
        EXPECT_VEC3_NEAR(points.back()._position, Vec3(0, 0, c.length), 1e-6f);
        const auto gaps = Gaps(points);
        const size_t whole = gaps.size() - c.evenGaps;
        // For 15.5 by 1 there are 16 gaps: ten stay at 1 and the last six share 5.5, about 0.917
        // each. For 15.05 the end takes the place of the point at 15, so a single gap of 1.05 is
        // left.
        const float even = (c.length - c.spacing * whole) / c.evenGaps;
        for (size_t i = 0; i < gaps.size(); ++i)
            EXPECT_NEAR(gaps[i], i < whole ? c.spacing : even, 2e-3f) << i;
    }
}

TEST_F(SplineTest, AKeptSamplingIsReusedOnlyForTheSameCurveSpacingAndResolution) {
    Spline& s = Make();
    Shape(s, QuarterTurn());
    // Comparing raw bytes shows a difference in the last bit of a float, which a tolerance would
    // hide.
    auto bits = [](const std::vector<OrientedPoint>& points) {
        std::string out;
        for (const OrientedPoint& p : points) out.append(reinterpret_cast<const char*>(&p), sizeof p);
        return out;
    };
    // What a sampling gives with nothing kept.
    auto fresh = [&](float spacing, float resolution) {
        Spline::ForgetKeptShapes();
        return bits(s.CalculateOrientedPoints(spacing, false, resolution));
    };
    // The smallest possible change of spacing. A lookup that rounded the spacing or compared it
    // with a tolerance would wrongly reuse the kept result.
    const float next = std::nextafter(1.0f, 2.0f);
    struct Case {
        float spacing, resolution;
        bool moveEnd;
    };
    // After a first sampling at 1 by 30, each of these must come out as it does afresh.
    for (const Case c : {Case{1, 30, false}, Case{next, 30, false}, Case{1, 10, false}, Case{1, 30, true}}) {
        SCOPED_TRACE(testing::Message() << c.spacing << " by " << c.resolution << (c.moveEnd ? ", end moved" : ""));
        Shape(s, QuarterTurn());
        Spline::ForgetKeptShapes();
        // Leaves a kept result for spacing 1 and resolution 30. The first case asks for just that
        // and may be answered from it. The others differ in spacing, in resolution or in the curve
        // itself, and must not be.
        s.CalculateOrientedPoints(1, false, 30);
        if (c.moveEnd) s.SetControlPointPosition(3, s.GetControlPointPosition(3) + Vec3(0, 0, 0.25f));
        // This has to be taken before fresh runs, because fresh drops whatever is kept.
        const std::string kept = bits(s.CalculateOrientedPoints(c.spacing, false, c.resolution));
        EXPECT_EQ(kept, fresh(c.spacing, c.resolution));
    }
}

TEST_F(SplineTest, SamplesAreWorldFramesAlongTheCurve) {
    Spline& s = Make();
    Shape(s, QuarterTurn());
    s.transform().SetPosition(Vec3(3, 1, 2));
    s.transform().SetRotation(eng::AngleAxis(30, eng::kUp));
    // Storing the samples matters here, as GetTotalDistance below measures the stored points.
    const auto points = s.CalculateOrientedPoints(1, true, 10);
    ASSERT_GE(points.size(), 16u);
    EXPECT_VEC3_NEAR(points.front()._position, s.GetPoint(0), 1e-4f);
    EXPECT_VEC3_NEAR(points.back()._position, s.GetPoint(1), 1e-4f);
    // The arc is about 15.71 long, so ten gaps stay near 1 and the last six share about 5.71,
    // roughly 0.95 each. That shortfall is what the tolerance has to cover.
    for (float gap : Gaps(points)) EXPECT_NEAR(gap, 1, 0.06f);
    // An arc of 5 pi measured by unit chords.
    EXPECT_NEAR(s.GetTotalDistance(true), 5 * eng::kPi, 0.02f);
    // The curve lies flat and the object is turned only about the up axis, so the frames must keep
    // world up.
    for (const OrientedPoint& p : points) {
        EXPECT_NEAR(glm::length(p._forward), 1, 1e-5f);
        EXPECT_VEC3_NEAR(p._up, eng::kUp, 1e-5f);
    }
    EXPECT_VEC3_NEAR(points.back()._forward, s.GetDirection(1), 1e-5f);
}

TEST_F(SplineTest, SamplingArgumentsThatWouldNeverEndAreRefused) {
    Spline& s = Make();
    // Fills the stored points with 16 samples. The refused calls below ask to override them, and
    // the count shows that a refusal leaves them untouched.
    s.GetTotalDistance(true);
    // NaN needs its own care, since it passes a test for "zero or less". The last spacing is
    // positive and finite, yet on 15 units it would ask for some 15 billion samples.
    const std::pair<float, float> cases[] = {{0, 10},
                                             {-1, 10},
                                             {kNaN, 10},
                                             {1, 0},
                                             {1, -10},
                                             {1, kNaN},
                                             {1, std::numeric_limits<float>::infinity()},
                                             {1e-9f, 10}};
    for (const auto& [spacing, resolution] : cases) {
        SCOPED_TRACE(testing::Message() << spacing << " at " << resolution);
        log.Clear();
        EXPECT_TRUE(s.CalculateOrientedPoints(spacing, true, resolution).empty());
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
        EXPECT_EQ(s.OrientedPoints().size(), 16u);
    }
}

TEST_F(SplineTest, FollowingTerrainDropsSamplesOntoTheGroundPastIgnoredColliders) {
    // The height runs from y0 at z = -50 to y1 at z = 50, so equal values give a level sheet.
    auto quad = [](float y0, float y1) {
        auto mesh = std::make_shared<eng::Mesh>();
        mesh->vertices = {Vec3(-50, y0, -50), Vec3(50, y0, -50), Vec3(50, y1, 50), Vec3(-50, y1, 50)};
        mesh->subMeshes = {{0, 1, 2, 0, 2, 3}};
        return mesh;
    };
    auto collider = [&](eng::GameObject& go, float y0, float y1) -> eng::MeshCollider& {
        auto& c = go.AddComponent<eng::MeshCollider>();
        c.sharedMesh = quad(y0, y1);
        return c;
    };
    // Ground rising 0.1 per unit along +Z, through (0, -2, 0).
    eng::GameObject& ground = world->CreateObject("Ground");
    ground.transform().SetPosition(Vec3(0, -2, 0));
    collider(ground, -5, 5);

    Spline& s = Make();
    // Each of the three sheets lies above the ground along the whole piece, so landing on one
    // would show up in the heights below. Roof and Off are children of the spline, while Ignored
    // stands apart and is passed over for its SMR_IgnoredObject.
    eng::GameObject& roof = world->CreateObject("Roof", &s.transform());
    eng::MeshCollider& roofCollider = collider(roof, 1, 1);
    eng::GameObject& off = world->CreateObject("Off", &s.transform());
    eng::MeshCollider& offCollider = collider(off, 0.5f, 0.5f);
    offCollider.SetEnabled(false);
    eng::GameObject& ignored = world->CreateObject("Ignored");
    collider(ignored, 5, 5);
    ignored.AddComponent<SMR_IgnoredObject>();

    // Sampled before following is switched on: the ground alone must not pull the points down.
    const auto flat = s.CalculateOrientedPoints(1, false, 10);
    for (const OrientedPoint& p : flat) EXPECT_NEAR(p._position.y, 0, 1e-6f);

    s.SetFollowTerrain(true);
    const auto dropped = s.CalculateOrientedPoints(1, false, 10);
    ASSERT_EQ(dropped.size(), 16u);
    for (const OrientedPoint& p : dropped) EXPECT_NEAR(p._position.y, -2 + 0.1f * p._position.z, 1e-4f);
    // The first point heads along the piece; the others along the ground from their predecessor.
    EXPECT_VEC3_NEAR(dropped[0]._forward, eng::kForward, 1e-6f);
    const Vec3 slope = eng::Normalized(Vec3(0, 0.1f, 1));
    EXPECT_VEC3_NEAR(dropped[5]._forward, slope, 1e-4f);
    EXPECT_SAME_ROTATION(dropped[5]._rotation, eng::LookRotation(slope, eng::kUp));

    // Sampling must leave the scene as it found it. In particular, a child collider that was
    // already off must not come back on.
    EXPECT_TRUE(roofCollider.enabled());
    EXPECT_FALSE(offCollider.enabled());
    EXPECT_TRUE(ignored.activeSelf());
}

// ---- joining ----

TEST_F(SplineTest, ConnectTargetPlacesTheNextPieceOnTheEndAlongTheEndTangent) {
    Spline& s = Make();
    Shape(s, QuarterTurn());
    s.transform().SetPosition(Vec3(5, 0, 5));
    s.transform().SetRotation(eng::AngleAxis(30, eng::kUp));
    eng::GameObject& next = world->CreateObject("Next");
    // The target is a bare object: it needs no Spline of its own to be placed and turned.
    s.ConnectTarget(next);
    EXPECT_VEC3_NEAR(next.transform().position(), s.GetPoint(1), 1e-5f);
    EXPECT_VEC3_NEAR(next.transform().forward(), s.GetDirection(1), 1e-5f);
    // Turned 30 + 90 degrees: the local +X end tangent, in world space.
    EXPECT_SAME_ROTATION(next.transform().rotation(), eng::AngleAxis(120, eng::kUp));
}

TEST_F(SplineTest, JoinedPiecesLoseTheCapsAtTheJointOnly) {
    Spline& s = Make();
    SplineMeshRenderer& previous = s.gameObject().AddComponent<SplineMeshRenderer>();
    eng::GameObject& nextObject = world->CreateObject("Next");
    nextObject.AddComponent<Spline>();
    SplineMeshRenderer& next = nextObject.AddComponent<SplineMeshRenderer>();
    s.ConnectTarget(nextObject);
    EXPECT_TRUE(previous._startCap);
    EXPECT_FALSE(previous._endCap);
    EXPECT_FALSE(next._startCap);
    EXPECT_TRUE(next._endCap);

    // Without a renderer on both sides the caps stay as they are.
    eng::GameObject& bare = world->CreateObject("Bare");
    // The first joint switched this cap off. It is set again so that a wrongly applied second
    // joint would be noticed.
    next.SetEndCap(true);
    nextObject.GetComponent<Spline>()->ConnectTarget(bare);
    EXPECT_TRUE(next._endCap);
    Spline::ValidateMeshRendererCaps(nullptr, &previous);
    EXPECT_TRUE(previous._startCap);
}

// ---- lifecycle ----

TEST_F(SplineTest, CheckChangesReportsEachMoveOrTurnOnce) {
    Spline& s = Make();
    EXPECT_EQ(s._transform, &s.transform());
    // Waking already records the current transform, so the first check finds nothing new. Each
    // check that reports a change takes the new state as its reference, which is why the one after
    // it is false.
    EXPECT_FALSE(s.CheckChanges());
    s.transform().SetPosition(Vec3(1, 0, 0));
    EXPECT_TRUE(s.CheckChanges());
    EXPECT_FALSE(s.CheckChanges());
    s.transform().SetRotation(eng::AngleAxis(5, eng::kUp));
    EXPECT_TRUE(s.CheckChanges());
    EXPECT_FALSE(s.CheckChanges());
}

TEST_F(SplineTest, WakingRepairsArraysThatDisagreeAndSaysSoOnce) {
    struct Case {
        const char* what;
        size_t points, rotations, modes;
        // Sizes after waking.
        size_t points2, modes2;
        // Text of the one error, or nullptr for a silent default.
        const char* error;
    };
    // Seven points make two curves and three knots, hence three modes. Nine points are cut to
    // seven, the nearest lower count of the form 3n + 1, while two points cannot make a curve and
    // give way to the four default ones. Missing rotations and modes are filled in silently, but
    // arrays whose sizes disagree are reported.
    const Case cases[] = {
        {"no rotations or modes", 7, 0, 0, 7, 3, nullptr},
        {"rotations short", 7, 3, 3, 7, 3, "_controlPointsRotations has 3 entries"},
        {"modes long", 4, 4, 3, 4, 2, "_modes has 3 entries"},
        {"points not 3n + 1", 9, 9, 3, 7, 3, "_controlPointsPositions has 9 points"},
        {"fewer than a curve", 2, 2, 1, 4, 2, "fewer than one curve needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        // Two instances of the same piece: one error between them.
        for (int copy = 0; copy < 2; ++copy) {
            eng::GameObject& go = world->CreateObject(std::string("Piece ") + c.what);
            // Adding the component to an active object would wake it at once, with empty arrays.
            // Kept inactive, it wakes at SetActive(true) and meets the sizes set here.
            go.SetActive(false);
            Spline& s = go.AddComponent<Spline>();
            for (size_t i = 0; i < c.points; ++i) s._controlPointsPositions.emplace_back(0, 0, float(i));
            s._controlPointsRotations.assign(c.rotations, eng::Euler(0, 0, 10));
            s._modes.assign(c.modes, BezierHandlesAlignment::Mirrored);
            go.SetActive(true);
            EXPECT_EQ(s.ControlPointCount(), int(c.points2));
            EXPECT_EQ(s._controlPointsRotations.size(), c.points2);
            EXPECT_EQ(s.Modes().size(), c.modes2);
            // The normals were never set, so waking has to supply one per knot in every case.
            EXPECT_EQ(s._controlPointsNormals.size(), c.modes2);
            // Sampling after the repair would raise if an array were still too short for the
            // points.
            EXPECT_NO_THROW(s.CalculateOrientedPoints(1, true, 10));
        }
        EXPECT_EQ(log.Count(eng::LogLevel::Error), c.error ? 1 : 0) << log.Dump();
        if (c.error) {
            EXPECT_TRUE(log.Contains(c.error)) << log.Dump();
        }
    }
}

TEST_F(SplineTest, MissingNormalsAreRebuiltWithoutLosingTheRotations) {
    eng::GameObject& go = world->CreateObject("Piece");
    go.SetActive(false);
    Spline& s = go.AddComponent<Spline>();
    // Builds the default arrays before waking, so that the normals cleared next are the only thing
    // to repair.
    s.Reset();
    s._controlPointsNormals.clear();
    s.ResetRotations(eng::Euler(0, 0, 45));
    go.SetActive(true);
    EXPECT_EQ(s._controlPointsNormals, std::vector<Vec3>(2, eng::kUp));
    EXPECT_SAME_ROTATION(s.GetControlPointRotation(3), eng::Euler(0, 0, 45));
    // Asking for a reset of the normals does reset the rotations.
    s.ResetNormals();
    EXPECT_SAME_ROTATION(s.GetControlPointRotation(3), eng::kQuatIdentity);
}

TEST_F(SplineTest, PrototypesCopyTheirConfiguration) {
    Spline& s = Make();
    s.SetFollowTerrain(true);
    // Goes from four points to seven, so the copy's count cannot be mistaken for that of a default
    // spline. Following terrain is likewise off until it is set.
    s.AddCurve();
    auto copy = eng::CloneComponent(s);
    EXPECT_EQ(static_cast<Spline&>(*copy).ControlPointCount(), 7);
    EXPECT_TRUE(static_cast<Spline&>(*copy).FollowTerrain());
}

}  // namespace
