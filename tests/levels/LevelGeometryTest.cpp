#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "levels/LevelGeometry.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "levels/RoadLayout.h"
#include "platform/render/Components.h"
#include "splines/SplineMeshRenderer.h"

namespace {

// ---- the plan: small roads of straights and right turns ----

PieceFootprint StraightShape(float length) {
    return PieceFootprint::FromControlPoints("Straight", {{0, 0, 0}, {0, 0, length / 3}, {0, 0, 2 * length / 3}, {0, 0, length}},
                                         2.0f);
}

// A quarter turn of radius r, to the right (+x) or the left.
PieceFootprint TurnShape(float r, bool right) {
    const float s = right ? 1.0f : -1.0f, k = 0.5523f * r;
    return PieceFootprint::FromControlPoints(right ? "Right" : "Left", {{0, 0, 0}, {0, 0, k}, {s * (r - k), 0, r}, {s * r, 0, r}},
                                         2.0f);
}

std::vector<PlacedRoad> Lay(const PieceFootprint& start, const std::vector<PieceFootprint>& drawn, const std::vector<int>& order,
                            const PieceFootprint& end) {
    std::vector<PlacedRoad> out;
    RoadPose pose;
    auto add = [&](const PieceFootprint& s) {
        out.push_back(PlacedRoad::Place(s, pose));
        pose = PlacedRoad::After(s, pose);
    };
    add(start);
    for (int i : order) add(drawn[static_cast<size_t>(i)]);
    add(end);
    return out;
}

bool Crosses(const std::vector<PlacedRoad>& road) {
    for (size_t i = 0; i < road.size(); ++i)
        for (size_t j = i + 2; j < road.size(); ++j)
            if (road[i].Overlaps(road[j], 4.0f)) return true;
    return false;
}

// The road's index (runs, cells) answers as a plain scan of every point would: a winding road alone
// (fine cells), with a second piece far off (coarser cells), and with a point not finite (no cells).
TEST(RoadSurfaceTest, TheIndexAnswersAsAScanOfEveryPoint) {
    auto scanCovers = [](const RoadSurface& s, eng::Vec2 at, float clearance, float below) {
        for (const RoadSurface::Point& p : s.points) {
            if (p.centre.y >= below) continue;
            const float reach = s.halfWidths[static_cast<size_t>(p.piece)] + clearance;
            const eng::Vec2 d = at - eng::Vec2(p.centre.x, p.centre.z);
            if (glm::dot(d, d) < reach * reach) return true;
        }
        return false;
    };
    auto scanLowest = [](const RoadSurface& s, eng::Vec2 min, eng::Vec2 max) {
        float lowest = std::numeric_limits<float>::infinity();
        for (const RoadSurface::Point& p : s.points)
            for (const eng::Vec3* q : {&p.centre, &p.left, &p.right})
                if (q->x >= min.x && q->x <= max.x && q->z >= min.y && q->z <= max.y) lowest = std::min(lowest, q->y);
        return lowest;
    };
    struct Case {
        const char* name;
        bool far, broken;
    };
    for (const Case& c : {Case{"alone", false, false}, Case{"far", true, false}, Case{"not finite", true, true}}) {
        SCOPED_TRACE(c.name);
        RoadSurface s;
        s.halfWidths = {2.0f, 3.0f};
        s.names = {"Winding", "Far"};
        for (int k = 0; k < 300; ++k) {
            const float t = static_cast<float>(k) * 0.1f;
            const eng::Vec3 centre(8.0f * std::sin(t), 0.02f * static_cast<float>(k % 17), 3.0f * t);
            s.points.push_back({centre, centre - eng::Vec3(2, 0, 0), centre + eng::Vec3(2, 0, 0), 0});
        }
        for (int k = 0; c.far && k < 40; ++k) {
            const eng::Vec3 centre(3000.0f + static_cast<float>(k), -1.0f, -2000.0f);
            s.points.push_back({centre, centre - eng::Vec3(0, 0, 3), centre + eng::Vec3(0, 0, 3), 1});
        }
        if (c.broken) s.points[7].left.x = std::numeric_limits<float>::quiet_NaN();
        s.Index();
        int covered = 0, missed = 0;
        for (float x = -14; x <= 14; x += 0.35f)
            for (float z = -10; z <= 100; z += 0.5f) {
                const eng::Vec2 at(x, z);
                for (const float below : {1e30f, 0.1f}) {
                    const bool expected = scanCovers(s, at, 0.75f, below);
                    (expected ? covered : missed) += 1;
                    ASSERT_EQ(s.Covers(at, 0.75f, below), expected) << x << ", " << z << " below " << below;
                }
                const eng::Vec2 size(1.0f + std::fmod(z, 9.0f), 1.0f + std::fmod(x + 14.0f, 5.0f));
                ASSERT_EQ(s.LowestIn(at, at + size), scanLowest(s, at, at + size)) << x << ", " << z;
            }
        EXPECT_GT(covered, 1000);
        EXPECT_GT(missed, 1000);
        if (c.far) {
            EXPECT_TRUE(s.Covers(eng::Vec2(3010, -2002), 0.5f));
            EXPECT_EQ(s.LowestIn(eng::Vec2(2990, -2010), eng::Vec2(3100, -1990)), -1.0f);
        }
    }
}

TEST(RoadLayoutTest, DrawsThatWouldCrossAreRearrangedAndTheRestKeptAsDrawn) {
    const PieceFootprint start = StraightShape(10), end = StraightShape(12);
    const PieceFootprint R = TurnShape(9, true), L = TurnShape(9, false), S = StraightShape(10);
    struct Case {
        const char* name;
        std::vector<PieceFootprint> drawn;
        int length;
        bool asDrawn;   // the draw does not cross and is kept
        bool complete;  // a full-length road exists
    };
    const Case cases[] = {
        {"straights", {S, S, S}, 3, true, true},
        {"an S of turns", {R, L, R, L}, 4, true, true},
        // Three right turns bring the road back across the start: a straight between them mends it.
        {"three rights and straights", {R, R, R, S, S, S}, 4, false, true},
        {"a hairpin back onto the start", {R, R, R, R, S, S}, 3, false, true},
        // Nothing but right turns: four of them always close the circle.
        {"only rights", {R, R, R, R, R}, 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> drawnOrder;
        for (int i = 0; i < c.length; ++i) drawnOrder.push_back(i);
        EXPECT_EQ(Crosses(Lay(start, c.drawn, drawnOrder, end)), !c.asDrawn);

        const RoadArrangement a = ArrangeRoad(start, {}, c.drawn, c.length, end);
        EXPECT_EQ(a.complete, c.complete);
        if (c.asDrawn) { EXPECT_EQ(a.order, drawnOrder); }
        if (c.complete) {
            EXPECT_EQ(static_cast<int>(a.order.size()), c.length);
        } else {
            EXPECT_LT(static_cast<int>(a.order.size()), c.length);
        }
        EXPECT_FALSE(Crosses(Lay(start, c.drawn, a.order, end)));
        // Each drawn piece at most once.
        std::vector<int> sorted = a.order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        // Deterministic: the same draw gives the same road.
        EXPECT_EQ(ArrangeRoad(start, {}, c.drawn, c.length, end).order, a.order);
    }
}

// ---- assembled levels of the game's content ----

class LevelGeometryTest : public GameFixture {
protected:
    // The main scene with the first level's description replaced (and, given names, its pool's pieces),
    // built with a seed.
    LevelScript& Build(PoolType pool, int length, unsigned seed, const std::vector<std::string>& pieces = {}) {
        TearDown();
        SetUp();
        LoadMain();
        LevelManager& levels = *LevelManager::Instance();
        levels.levelThemePool[0]->levels[0] = {pool, length};
        if (!pieces.empty())
            for (Pool& p : ProceduralPool::Instance()->Pools)
                if (p.type == pool) {
                    p.typeFreeObjects.clear();
                    for (const std::string& name : pieces) p.typeFreeObjects.push_back(world->content().Load("Pieces/" + name));
                }
        world->random().Seed(seed);
        Frames(1);
        LevelScript* level = LevelManager::_currentLevel.Get();
        EXPECT_NE(level, nullptr) << log.Dump();
        return *level;
    }
    static std::string Describe(const std::vector<GeometryFault>& faults) {
        std::string out;
        for (const GeometryFault& f : faults) out += std::string(ToString(f.kind)) + ": " + f.what + "\n";
        return out;
    }
    static std::vector<std::string> PieceNames(LevelScript& level) {
        std::vector<std::string> names;
        for (auto& r : level._splineMeshRenderers) names.push_back(r->gameObject().name);
        return names;
    }
    static int ActiveDecor(LevelScript& level) {
        int n = 0;
        for (eng::Transform* piece : level._levelRoadParent->children())
            if (eng::Transform* decor = piece->Find("Decor"))
                for (eng::Transform* item : decor->children()) n += item->gameObject().activeSelf() ? 1 : 0;
        return n;
    }
    // The decor items the level's pieces were authored with.
    int AuthoredDecor(LevelScript& level) {
        int n = 0;
        for (const std::string& name : PieceNames(level))
            if (const eng::TemplateNode* decor = world->content().Load("Pieces/" + name)->root().FindPath("Decor"))
                n += static_cast<int>(decor->children.size());
        return n;
    }
};

// Roads that go under the old ground: drops below the start, a banked turn, a U-turn back past a
// lower road, the stunts. None may have ground or water over any point of its surface.
TEST_F(LevelGeometryTest, NoGroundLiesOverTheRoad) {
    struct Case {
        std::vector<std::string> pieces;
        int length;
    };
    const Case cases[] = {
        {{"Fall", "Fall", "SteepDrop"}, 3},
        {{"DropFall", "Straight"}, 2},
        {{"BankedRight", "BankedLeft"}, 2},
        {{"SteepDrop", "SharpRight", "SteepDrop", "SharpRight", "Straight"}, 5},
        {{"SteepRise", "Hill", "Dip", "NarrowDrop"}, 4},
        {{"Bridge", "Spiral", "Loop", "ArchBridge"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.front());
        LevelScript& level = Build(PoolType::PoolTypeC, c.length, 3, c.pieces);
        const std::vector<GeometryFault> faults = CheckLevelGeometry(level);
        EXPECT_TRUE(faults.empty()) << Describe(faults);
        // The ground stays level whatever the road does.
        int grounds = 0;
        for (eng::MeshRenderer* r : level.gameObject().GetComponentsInChildren<eng::MeshRenderer>())
            if (r->gameObject().name == "Ground") {
                ++grounds;
                EXPECT_NEAR(glm::dot(r->transform().up(), eng::kUp), 1.0f, 1e-5f);
            }
        EXPECT_GT(grounds, 1);
    }
    // The check sees ground lifted half a unit over a flat road.
    LevelScript& level = Build(PoolType::PoolTypeA, 2, 1, {"Straight"});
    for (eng::Transform* child : level._levelRoadParent->children())
        if (child->gameObject().name == "Shoulder") child->SetPosition(child->position() + eng::Vec3(0, 0.5f, 0));
    const std::vector<GeometryFault> faults = CheckLevelGeometry(level);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults.front().kind, GeometryFault::Kind::RoadUnderGround) << Describe(faults);
}

// Every pool of the game, over several seeds: no ground over a road, no crossing, no decor on a road.
TEST_F(LevelGeometryTest, EveryPoolsLevelsKeepTheGeometryRules) {
    const PoolType pools[] = {PoolType::PoolTypeA, PoolType::PoolTypeB, PoolType::PoolTypeC,
                              PoolType::PoolTypeD, PoolType::PoolTypeE, PoolType::Wheel1,
                              PoolType::Mixer1,    PoolType::Asansor,   PoolType::Bonus};
    for (PoolType pool : pools)
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(ToString(pool)) + " seed " + std::to_string(seed));
            LevelScript& level = Build(pool, 8, seed);
            const std::vector<GeometryFault> faults = CheckLevelGeometry(level);
            EXPECT_TRUE(faults.empty()) << Describe(faults);
        }
}

// A pool of sharp turns in one direction crosses itself in most draws: the road is rearranged, the
// same seed gives the same road, and when no full road exists it is shorter with one warning.
TEST_F(LevelGeometryTest, AssemblyRearrangesACrossingDrawTheSameWayForASeed) {
    const std::vector<std::string> turns = {"SharpRight", "SharpRight", "SharpRight", "SharpRight",
                                            "Straight",   "Straight",   "BankedRight"};
    const std::vector<std::string> first = PieceNames(Build(PoolType::PoolTypeB, 6, 7, turns));
    EXPECT_TRUE(CheckLevelGeometry(*LevelManager::_currentLevel.Get()).empty());
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
    EXPECT_EQ(PieceNames(Build(PoolType::PoolTypeB, 6, 7, turns)), first);

    LevelScript& circle = Build(PoolType::PoolTypeB, 6, 7, {"SharpRight", "SharpRight", "SharpRight", "SharpRight",
                                                            "SharpRight", "SharpRight"});
    EXPECT_TRUE(CheckLevelGeometry(circle).empty());
    EXPECT_LT(circle._levelLenght, 6);
    ASSERT_EQ(log.Count(eng::LogLevel::Warning), 1) << log.Dump();
    EXPECT_NE(log.Dump().find("level 1: no road of 6 pieces of pool PoolTypeB without a crossing"), std::string::npos)
        << log.Dump();
}

// A hairpin brings a road back beside the piece before it: that piece's decor on the returning road
// is taken away, and none is left on any road.
TEST_F(LevelGeometryTest, DecorIsKeptOffEveryRoadOfTheLevel) {
    LevelScript& level = Build(PoolType::PoolTypeB, 3, 1, {"SharpRight", "Straight", "SharpRight"});
    EXPECT_GT(ActiveDecor(level), 0);
    EXPECT_LT(ActiveDecor(level), AuthoredDecor(level));
    const std::vector<GeometryFault> faults = CheckLevelGeometry(level);
    EXPECT_TRUE(faults.empty()) << Describe(faults);

    // The check sees an item put back on the road.
    eng::Transform& decor = *level._start->Find("Decor");
    ASSERT_GT(decor.childCount(), 0);
    decor.GetChild(0).SetPosition(level._start->position() + eng::Vec3(0.5f, 0, 5));
    const std::vector<GeometryFault> after = CheckLevelGeometry(level);
    ASSERT_EQ(after.size(), 1u) << Describe(after);
    EXPECT_EQ(after.front().kind, GeometryFault::Kind::DecorOnRoad);
}

}  // namespace
