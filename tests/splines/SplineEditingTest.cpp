#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "ChildProcess.h"
#include "GameFixture.h"
#include "platform/content/Content.h"
#include "platform/math/MathTestHelpers.h"
#include "splines/Spline.h"

namespace {

using eng::Quat;
using eng::Vec3;
using Mode = BezierHandlesAlignment;
namespace fs = std::filesystem;

class SplineEditingTest : public GameFixture {
protected:
    // A spline with the given control points, identity rotations, up normals and one mode per knot.
    Spline& Make(std::vector<Vec3> points, std::vector<Mode> modes) {
        Spline& s = world->CreateObject("Piece").AddComponent<Spline>();
        s._controlPointsRotations.assign(points.size(), eng::kQuatIdentity);
        s._controlPointsNormals.assign(modes.size(), eng::kUp);
        s._controlPointsPositions = std::move(points);
        s._modes = std::move(modes);
        return s;
    }
    // Two curves along +Z: knots at 0, 10 and 20, the middle knot's handles 3 before and 4 after it.
    Spline& TwoCurves(Mode middle) {
        return Make({Vec3(0, 0, 0), Vec3(0, 0, 3), Vec3(0, 0, 7), Vec3(0, 0, 10), Vec3(0, 0, 14),
                     Vec3(0, 0, 17), Vec3(0, 0, 20)},
                    {Mode::Free, middle, Mode::Free});
    }
    // A closed diamond: knots (0,0,0), (10,0,10), (0,0,20), (-10,0,10) and back to the first.
    Spline& Diamond(Mode mode) {
        const Vec3 k[] = {Vec3(0, 0, 0), Vec3(10, 0, 10), Vec3(0, 0, 20), Vec3(-10, 0, 10), Vec3(0, 0, 0)};
        std::vector<Vec3> points = {k[0]};
        for (int c = 0; c < 4; ++c) {
            points.push_back(glm::mix(k[c], k[c + 1], 1.0f / 3));
            points.push_back(glm::mix(k[c], k[c + 1], 2.0f / 3));
            points.push_back(k[c + 1]);
        }
        Spline& s = Make(points, std::vector<Mode>(5, mode));
        s._loop = true;
        return s;
    }
    static const std::vector<Vec3>& P(const Spline& s) { return s._controlPointsPositions; }
};

// ---- settings ----

TEST_F(SplineEditingTest, NewCurveSettersClampAndRound) {
    Spline& s = Make({Vec3(0), Vec3(0, 0, 1), Vec3(0, 0, 2), Vec3(0, 0, 3)}, {Mode::Free, Mode::Free});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> lengths[] = {{-0.5f, 1}, {0.2f, 1}, {-20, 20}, {7.5f, 7.5f}, {nan, 7.5f}};
    for (const auto& [value, stored] : lengths) {
        s.SetNewCurveLength(value);
        EXPECT_EQ(s.NewCurveLength(), stored) << value;
    }
    // Halves away from zero on the decimal as written, which the nearest float may lie just below.
    const std::pair<float, float> angles[] = {{-12.345f, 12.35f}, {-0.125f, 0.13f},   {1.005f, 1.01f},
                                              {-2.675f, 2.68f},   {45.678f, 45.68f},  {-33.333f, 33.33f},
                                              {90, 90},           {-12.344f, 12.34f}, {nan, 12.34f}};
    for (const auto& [value, stored] : angles) {
        s.SetNewCurveAngle(value);
        EXPECT_EQ(s.NewCurveAngle(), stored) << value;
    }
}

TEST_F(SplineEditingTest, AutoHandleSpacingReappliesAutomaticHandlesOnlyWhenItChanges) {
    Spline& s = Make({Vec3(0, 0, 0), Vec3(1, 0, 1), Vec3(9, 0, 9), Vec3(10, 0, 10), Vec3(11, 0, 11),
                      Vec3(19, 0, 1), Vec3(20, 0, 0)},
                     {Mode::Free, Mode::Automatic, Mode::Free});
    s.SetAutoHandleSpacing(0.5f);
    const float h = 0.5f * std::sqrt(200.0f);
    EXPECT_VEC3_NEAR(P(s)[2], Vec3(10 - h, 0, 10), 1e-4f);
    EXPECT_VEC3_NEAR(P(s)[4], Vec3(10 + h, 0, 10), 1e-4f);
    s._controlPointsPositions[4] = Vec3(12, 0, 12);
    s.SetAutoHandleSpacing(0.5f);
    EXPECT_VEC3_NEAR(P(s)[4], Vec3(12, 0, 12), 0);
}

// ---- loop ----

TEST_F(SplineEditingTest, SettingLoopToItsCurrentValueChangesNothing) {
    Spline& s = TwoCurves(Mode::Mirrored);
    const auto before = P(s);
    s.SetLoop(false);
    EXPECT_EQ(P(s), before);
    // Flagged as a loop without being closed: setting the flag again does not close it.
    s._loop = true;
    s.SetLoop(true);
    EXPECT_EQ(P(s), before);
}

TEST_F(SplineEditingTest, ClosingPutsTheLastKnotOnTheFirstAndOpeningRebuildsTheLastCurve) {
    Spline& s = Make({Vec3(0, 0, 0), Vec3(0, 0, 5), Vec3(5, 0, 10), Vec3(10, 0, 10), Vec3(15, 0, 10),
                      Vec3(20, 0, 5), Vec3(20, 0, 0)},
                     {Mode::Mirrored, Mode::Free, Mode::Aligned});
    s._controlPointsRotations[0] = eng::Euler(0, 0, 20);
    s._controlPointsRotations[3] = eng::Euler(0, 0, 40);
    s.SetControlPointNormal(0, Vec3(1, 1, 0));
    s.SetLoop(true);
    EXPECT_TRUE(s.Loop());
    EXPECT_VEC3_NEAR(P(s)[6], Vec3(0, 0, 0), 0);
    // The closing handle keeps its length (5) on the reversed start tangent.
    EXPECT_VEC3_NEAR(P(s)[5], Vec3(0, 0, -5), 1e-5f);
    EXPECT_EQ(s.Modes()[2], Mode::Mirrored);
    EXPECT_SAME_ROTATION(s.GetControlPointRotation(6), eng::Euler(0, 0, 20));
    EXPECT_VEC3_NEAR(s.GetControlPointNormal(6), s.GetControlPointNormal(0), 0);

    s.SetNewCurveLength(9);
    s.SetLoop(false);
    // Straight from the last curve's first knot along that curve's start direction (+X).
    EXPECT_VEC3_NEAR(P(s)[4], Vec3(13, 0, 10), 1e-5f);
    EXPECT_VEC3_NEAR(P(s)[5], Vec3(16, 0, 10), 1e-5f);
    EXPECT_VEC3_NEAR(P(s)[6], Vec3(19, 0, 10), 1e-5f);
    for (int i = 4; i <= 6; ++i) EXPECT_SAME_ROTATION(s.GetControlPointRotation(i), eng::Euler(0, 0, 40));
}

// ---- moving points ----

TEST_F(SplineEditingTest, MovingAKnotCarriesItsHandles) {
    struct Case {
        bool loop;
        int knot;
        // Points that move by the same delta besides the knot; and the duplicate knot on a loop.
        std::vector<int> carried;
        int duplicate;
    };
    const Case cases[] = {
        {false, 0, {1}, -1},    {false, 3, {2, 4}, -1}, {false, 12, {11}, -1},
        {true, 0, {1, 11}, 12}, {true, 12, {1, 11}, 0}, {true, 6, {5, 7}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.loop ? "loop, knot " : "open, knot ") << c.knot);
        Spline& s = Diamond(Mode::Free);
        s._loop = c.loop;
        const auto before = P(s);
        const Vec3 delta(1, 2, 3);
        const Vec3 target = before[c.knot] + delta;
        s.SetControlPointPosition(c.knot, target);
        for (int i = 0; i < int(before.size()); ++i) {
            const bool moved = std::find(c.carried.begin(), c.carried.end(), i) != c.carried.end();
            if (i == c.knot || i == c.duplicate)
                EXPECT_VEC3_NEAR(P(s)[i], target, 1e-5f) << i;
            else
                EXPECT_VEC3_NEAR(P(s)[i], moved ? before[i] + delta : before[i], 1e-5f) << i;
        }
    }
}

TEST_F(SplineEditingTest, MovingAHandleEnforcesItsKnotsMode) {
    const float r = std::sqrt(0.5f);
    struct Case {
        Mode mode;
        int moved;
        Vec3 to;
        int other;
        Vec3 expected;
    };
    const Case cases[] = {
        // The other handle turns to the opposite direction and keeps its own length (4 or 3).
        {Mode::Aligned, 2, Vec3(1, 0, 9), 4, Vec3(-4 * r, 0, 10 + 4 * r)},
        {Mode::Aligned, 4, Vec3(0, 2, 12), 2, Vec3(0, -3 * r, 10 - 3 * r)},
        // The other handle mirrors the moved one.
        {Mode::Mirrored, 2, Vec3(1, 0, 9), 4, Vec3(-1, 0, 11)},
        {Mode::Mirrored, 4, Vec3(0, 2, 12), 2, Vec3(0, -2, 8)},
        {Mode::Free, 2, Vec3(1, 0, 9), 4, Vec3(0, 0, 14)},
        // A handle moved onto its knot gives no direction: the other stays put.
        {Mode::Aligned, 2, Vec3(0, 0, 10), 4, Vec3(0, 0, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " moving " << c.moved);
        Spline& s = TwoCurves(c.mode);
        s.SetControlPointPosition(c.moved, c.to);
        EXPECT_VEC3_NEAR(P(s)[c.moved], c.to, 0);
        EXPECT_VEC3_NEAR(P(s)[c.other], c.expected, 1e-5f);
    }
    // The end knots of an open spline have one handle each: nothing to align.
    Spline& s = TwoCurves(Mode::Free);
    s._modes = {Mode::Mirrored, Mode::Free, Mode::Mirrored};
    const auto before = P(s);
    s.SetControlPointPosition(1, Vec3(1, 1, 1));
    s.SetControlPointPosition(5, Vec3(2, 2, 17));
    for (int i : {0, 2, 3, 4, 6}) EXPECT_VEC3_NEAR(P(s)[i], before[i], 0) << i;
}

TEST_F(SplineEditingTest, AlignedAndMirroredWrapAroundTheFirstKnotOfALoop) {
    Spline& s = Diamond(Mode::Mirrored);
    s.SetControlPointPosition(1, Vec3(2, 0, 0));
    EXPECT_VEC3_NEAR(P(s)[11], Vec3(-2, 0, 0), 1e-5f);
    s.SetHandlesAlignment(0, Mode::Aligned, false);
    s.SetControlPointPosition(11, Vec3(0, 0, -1));
    EXPECT_VEC3_NEAR(P(s)[1], Vec3(0, 0, 2), 1e-5f);
}

TEST_F(SplineEditingTest, AutomaticHandlesFollowTheNeighbourKnots) {
    const float s3 = 0.33f;
    const float d = std::sqrt(200.0f);
    struct Case {
        const char* what;
        int knot;
        bool loop;
        std::pair<int, Vec3> handles[2];
    };
    const Case cases[] = {
        // Between (0,0,0) and (20,0,0) through (10,0,10): along +X, a third of each neighbour's distance.
        {"interior", 3, false, {{2, Vec3(10 - d * s3, 0, 10)}, {4, Vec3(10 + d * s3, 0, 10)}}},
        // Open ends aim at the next handle, a third of the distance to the next knot.
        {"first", 0, false, {{1, eng::Normalized(Vec3(7, 0, 9)) * d * s3}, {0, Vec3(0)}}},
        {"last",
         6,
         false,
         {{5, Vec3(20, 0, 0) - eng::Normalized(Vec3(7, 0, -9)) * d * s3}, {6, Vec3(20, 0, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spline& s = Make({Vec3(0, 0, 0), Vec3(1, 0, 1), Vec3(7, 0, 9), Vec3(10, 0, 10), Vec3(13, 0, 9),
                          Vec3(19, 0, 1), Vec3(20, 0, 0)},
                         {Mode::Free, Mode::Free, Mode::Free});
        s.SetHandlesAlignment(c.knot, Mode::Automatic, true);
        for (const auto& [index, expected] : c.handles)
            EXPECT_VEC3_NEAR(P(s)[index], expected, 1e-4f) << index;
    }
    // On a loop the first knot's neighbours are knot 1 and the knot before the closing one.
    Spline& loop = Diamond(Mode::Free);
    loop.SetHandlesAlignment(0, Mode::Automatic, true);
    EXPECT_VEC3_NEAR(P(loop)[1], Vec3(d * s3, 0, 0), 1e-4f);
    EXPECT_VEC3_NEAR(P(loop)[11], Vec3(-d * s3, 0, 0), 1e-4f);
    EXPECT_VEC3_NEAR(P(loop)[12], Vec3(0), 0);
}

TEST_F(SplineEditingTest, MovingAKnotReappliesAutomaticNeighbours) {
    Spline& s = Make({Vec3(0, 0, 0), Vec3(0, 0, 3), Vec3(0, 0, 7), Vec3(0, 0, 10), Vec3(0, 0, 13),
                      Vec3(0, 0, 17), Vec3(0, 0, 20)},
                     {Mode::Automatic, Mode::Free, Mode::Free});
    s.SetControlPointPosition(3, Vec3(10, 0, 10));
    // Knot 0's handle aims at the moved knot's incoming handle, now (10, 0, 7).
    EXPECT_VEC3_NEAR(P(s)[1], eng::Normalized(Vec3(10, 0, 7)) * std::sqrt(200.0f) * 0.33f, 1e-4f);
    // Knot 2 is Free and keeps its handle.
    EXPECT_VEC3_NEAR(P(s)[5], Vec3(0, 0, 17), 0);
}

// ---- modes, rotations, normals ----

TEST_F(SplineEditingTest, HandleModeOfALoopsFirstKnotIsAlsoItsLast) {
    Spline& s = Diamond(Mode::Free);
    const auto before = P(s);
    s.SetHandlesAlignment(1, Mode::Mirrored, false);
    EXPECT_EQ(s.GetHandlesAlignment(12), Mode::Mirrored);
    EXPECT_EQ(P(s), before);
    s.SetHandlesAlignment(11, Mode::Aligned, false);
    EXPECT_EQ(s.GetHandlesAlignment(0), Mode::Aligned);
    s._loop = false;
    s.SetHandlesAlignment(12, Mode::Automatic, false);
    EXPECT_EQ(s.GetHandlesAlignment(0), Mode::Aligned);
}

TEST_F(SplineEditingTest, TurningAKnotTurnsItsHandlesWithIt) {
    Spline& s = Diamond(Mode::Free);
    s._loop = false;
    const Quat first = eng::Euler(0, 0, 30), second = eng::Euler(40, 0, 0) * first;
    s.SetControlPointRotation(3, first);
    s.SetControlPointRotation(3, second);
    // Handles that turned with their knot from the same start end up on it, turn after turn.
    for (int i : {2, 3, 4}) EXPECT_SAME_ROTATION(s.GetControlPointRotation(i), second);
    for (int i : {1, 5, 6}) EXPECT_SAME_ROTATION(s.GetControlPointRotation(i), eng::kQuatIdentity);
    // A handle turns alone.
    s.SetControlPointRotation(5, first);
    EXPECT_SAME_ROTATION(s.GetControlPointRotation(6), eng::kQuatIdentity);

    // On a loop the closing knot is the first knot.
    s._loop = true;
    s.SetControlPointRotation(12, first);
    for (int i : {0, 1, 11, 12}) EXPECT_SAME_ROTATION(s.GetControlPointRotation(i), first);
}

TEST_F(SplineEditingTest, NormalsAreStoredUnitLengthAndShareTheLoopsEnds) {
    Spline& s = Diamond(Mode::Free);
    s.SetControlPointNormal(4, Vec3(0, 0, 3));
    EXPECT_VEC3_NEAR(s.GetControlPointNormal(3), Vec3(0, 0, 1), 0);
    s.SetControlPointNormal(1, Vec3(2, 2, 0));
    EXPECT_VEC3_NEAR(s.GetControlPointNormal(12), eng::Normalized(Vec3(1, 1, 0)), 1e-6f);
    // A zero normal has no direction: the stored one stays.
    s.SetControlPointNormal(3, Vec3(0));
    EXPECT_VEC3_NEAR(s.GetControlPointNormal(3), Vec3(0, 0, 1), 0);
}

// ---- appending ----

TEST_F(SplineEditingTest, AddCurveContinuesAlongTheEndTangent) {
    Spline& s =
        Make({Vec3(0, 0, 0), Vec3(0, 0, 5), Vec3(8, 0, 10), Vec3(10, 0, 10)}, {Mode::Free, Mode::Mirrored});
    s._controlPointsRotations[3] = eng::Euler(0, 0, 15);
    s.SetControlPointNormal(3, Vec3(0, 1, 1));
    s.SetNewCurveLength(9);
    s.AddCurve();
    ASSERT_EQ(s.ControlPointCount(), 7);
    // The former end knot is interior now and Mirrored: its new handle mirrors the incoming one
    // (2 long) instead of lying a third of the new curve (3) out.
    EXPECT_VEC3_NEAR(P(s)[4], Vec3(12, 0, 10), 1e-5f);
    EXPECT_VEC3_NEAR(P(s)[5], Vec3(16, 0, 10), 1e-5f);
    EXPECT_VEC3_NEAR(P(s)[6], Vec3(19, 0, 10), 1e-5f);
    for (int i = 4; i <= 6; ++i) EXPECT_SAME_ROTATION(s.GetControlPointRotation(i), eng::Euler(0, 0, 15));
    EXPECT_EQ(s.Modes(), (std::vector<Mode>{Mode::Free, Mode::Mirrored, Mode::Mirrored}));
    EXPECT_VEC3_NEAR(s.GetControlPointNormal(6), eng::Normalized(Vec3(0, 1, 1)), 1e-6f);

    // A loop opens first, and stays open.
    Spline& loop = Diamond(Mode::Free);
    loop.AddCurve();
    EXPECT_FALSE(loop.Loop());
    EXPECT_EQ(loop.ControlPointCount(), 16);
    EXPECT_VEC3_NEAR(P(loop)[15], Vec3(15 * std::sqrt(0.5f), 0, -15 * std::sqrt(0.5f)), 1e-4f);
}

// ---- the authoring command ----

class SplineToolTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        root = tmp.path();
        fs::create_directories(fs::path(root) / "Pieces");
        file = (fs::path(root) / "Pieces" / "BendLeft.json").string();
        // A piece without a spline yet: the command adds one.
        std::ofstream(file) << R"({"name": "BendLeft", "children": [{"name": "Exit"}, {"name": "Entry"}]})";
        EXPECT_EQ(Text().find("Spline"), std::string::npos);
    }

    using Run = ProcessResult;
    Run Tool(const std::string& args) {
        return RunProcess(std::string(EGGTRAIN_SPLINETOOL) + " " + file + " " + args);
    }
    std::string Text() const {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    nlohmann::json SplineEntry(const nlohmann::json& node) const {
        for (const auto& c : node.value("components", nlohmann::json::array()))
            if (c.value("type", "") == "Spline") return c;
        return nullptr;
    }
    // The piece as the game loads it.
    Spline& Load() {
        world->content().SetRoot(root);
        eng::TemplateRef piece = world->content().Load("Pieces/BendLeft");
        EXPECT_TRUE(piece) << log.Dump();
        Spline* s = eng::Instantiate(*piece).GetComponent<Spline>();
        EXPECT_TRUE(s);
        return *s;
    }

    eng::test::TempDir tmp;
    std::string root, file;
};

TEST_F(SplineToolTest, ArcIsAPieceTheGameLoads) {
    const Run r = Tool("arc --angle -90 --radius 12 --curves 2");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    // The rest of the file is kept, in its order.
    const std::string text = Text();
    EXPECT_LT(text.find("\"name\""), text.find("\"children\"")) << text;
    EXPECT_NE(text.find("\"Exit\""), std::string::npos);

    Spline& s = Load();
    EXPECT_EQ(s.CurveCount(), 2);
    EXPECT_EQ(s.Modes(), std::vector<Mode>(3, Mode::Aligned));
    EXPECT_VEC3_NEAR(s.GetPoint(0), Vec3(0), 1e-6f);
    EXPECT_VEC3_NEAR(s.GetDirection(0), eng::kForward, 1e-6f);
    EXPECT_VEC3_NEAR(s.GetPoint(0.5f), Vec3(-12 + 12 * std::sqrt(0.5f), 0, 12 * std::sqrt(0.5f)), 1e-4f);
    EXPECT_VEC3_NEAR(s.GetPoint(1), Vec3(-12, 0, 12), 1e-4f);
    EXPECT_VEC3_NEAR(s.GetDirection(1), Vec3(-1, 0, 0), 1e-5f);
    EXPECT_NEAR(s.GetTotalDistance(true), 6 * eng::kPi, 0.02f);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(SplineToolTest, EditsFollowTheEditingRulesAndReadBack) {
    const char* steps[] = {
        "create --length 10", "add-curve --length 6", "mode 3 Mirrored", "move 2 1 0 8", "rotate 3 0 0 30",
        "normal 6 0 0 2",     "straight --length 4",  "create",          "add-curve",    "loop on"};
    for (const char* step : steps) {
        const Run r = Tool(step);
        ASSERT_EQ(r.exitCode, 0) << step << "\n" << r.output;
        if (std::string(step) == "rotate 3 0 0 30") {
            const nlohmann::json entry = SplineEntry(nlohmann::json::parse(Text()));
            const auto& p = entry["_controlPointsPositions"];
            ASSERT_EQ(p.size(), 7u);
            EXPECT_EQ(p[6], nlohmann::json::parse("[0, 0, 16]"));
            // Mirrored about knot 3 at (0, 0, 10).
            EXPECT_EQ(p[4], nlohmann::json::parse("[-1, 0, 12]"));
            EXPECT_EQ(entry["_modes"], nlohmann::json::parse(R"(["Aligned", "Mirrored", "Aligned"])"));
            for (int i : {2, 3, 4})
                EXPECT_EQ(entry["_controlPointsRotations"][i], nlohmann::json::parse("[0, 0, 30]"));
            EXPECT_EQ(entry["_newCurveLength"], 6);
        }
    }
    // straight replaced the spline; create reset it with the stored length (6); add-curve appended; loop
    // closed.
    Spline& s = Load();
    EXPECT_TRUE(s.Loop());
    ASSERT_EQ(s.ControlPointCount(), 7);
    EXPECT_VEC3_NEAR(s.GetControlPointPosition(3), Vec3(0, 0, 6), 1e-6f);
    EXPECT_VEC3_NEAR(s.GetControlPointPosition(6), Vec3(0), 0);

    const Run shown = Tool("show");
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.output.find("2 curves, loop on"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\nlength "), std::string::npos) << shown.output;
}

TEST_F(SplineToolTest, ObjectPathChoosesWhereTheSplineGoes) {
    ASSERT_EQ(Tool("--object Exit create --length 12").exitCode, 0);
    const nlohmann::json doc = nlohmann::json::parse(Text());
    EXPECT_TRUE(SplineEntry(doc).is_null());
    EXPECT_EQ(SplineEntry(doc["children"][0])["_controlPointsPositions"][3],
              nlohmann::json::parse("[0, 0, 12]"));
    // Without --object the first spline in the file is the one edited.
    ASSERT_EQ(Tool("add-curve").exitCode, 0);
    EXPECT_EQ(SplineEntry(nlohmann::json::parse(Text())["children"][0])["_controlPointsPositions"].size(),
              7u);
}

TEST_F(SplineToolTest, BadArgumentsGiveOneMessageAndLeaveTheFile) {
    ASSERT_EQ(Tool("create").exitCode, 0);
    const std::string before = Text();
    const char* cases[] = {
        "mode 3 Bent",
        "mode 1",
        "move 99 0 0 0",
        "move 1 2 x 3",
        "rotate -1 0 0 0",
        "normal 0 0 0 0",
        "loop maybe",
        "frobnicate",
        "create --length abc",
        "create --length 0.5",
        "add-curve --angle 3",
        "straight",
        "arc --angle 0 --radius 5",
        "arc --angle 90 --radius -1",
        "arc --angle 90 --radius 5 --curves 0",
        "show extra",
        "--object Nowhere show",
        "create --length",
    };
    for (const char* args : cases) {
        const Run r = Tool(args);
        EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.output;
        EXPECT_EQ(r.output.rfind("splinetool: ", 0), 0u) << args << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << args << "\n" << r.output;
        EXPECT_EQ(Text(), before) << args;
    }
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST_F(SplineToolTest, MovingTheStartOffTheOriginIsSavedWithAWarning) {
    ASSERT_EQ(Tool("create").exitCode, 0);
    const Run r = Tool("move 0 1 0 0");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("warning: the spline starts at (1, 0, 0)"), std::string::npos) << r.output;
}

}  // namespace
