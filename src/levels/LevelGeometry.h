#pragma once
// The geometry of an assembled level: its road surface sampled in the world, the ground laid under
// it, and a check that the three rules of a level's geometry hold:
//  - no ground or water surface lies above any point of the road's surface;
//  - no piece's road comes within one road width of a piece that is not its neighbour;
//  - no decor item or pillar stands on a road.
//
// The ground is flat slabs, level whatever the road does (a banked turn's ground does not tilt): a
// narrow shoulder along each few units of road (not under pieces with a "Floor" child, which stand
// over lower ground of their own) and a wider field around each piece, each as high as it can be
// while staying kGroundDrop below every road point above it, and one base under the whole level at
// its lowest road point. Where the road rises or two roads at different heights meet, the
// higher slab ends in a step and the lower ground shows beyond it; drops fall to the base, into the
// height fog.
#include <string>
#include <vector>

#include "platform/content/Content.h"
#include "platform/math/Maths.h"

class LevelScript;
class SplineMeshRenderer;

// How far the ground lies below the driving surface, scene units.
inline constexpr float kGroundDrop = 0.3f;

struct RoadSurface {
    struct Point {
        eng::Vec3 centre, left, right;
        int piece = 0;
    };
    std::vector<Point> points;
    // Per piece in road order: its half width and its object's name.
    std::vector<float> halfWidths;
    std::vector<std::string> names;
    // Runs of consecutive points of one piece (a piece's points are contiguous), with their extents,
    // so that the queries pass over roads far from where they look. Extents are of the points' own
    // coordinates, so skipping a run never changes an answer.
    struct Run {
        size_t begin = 0, end = 0;
        int piece = 0;
        // Of the centres across the ground, and of centres and kerbs together.
        eng::Vec2 centreMin{0.0f}, centreMax{0.0f}, min{0.0f}, max{0.0f};
        float lowestCentre = 0;
        // The lowest of centres and kerbs; finite when every coordinate of the run is.
        float lowest = 0;
        bool finite = true;
    };
    std::vector<Run> runs;
    // Per piece: its points are points[pieceBegin[i] .. pieceBegin[i + 1]).
    std::vector<size_t> pieceBegin;
    // The runs by square cells of the ground: cell (i, j) of gridX × gridZ, gridCell units wide from
    // gridOrigin, lists the runs whose extent (kerbs included) touches it, in
    // gridRuns[gridStart[j * gridX + i] .. gridStart[j * gridX + i + 1]). Empty when some coordinate
    // is not finite: then every run is looked at.
    eng::Vec2 gridOrigin{0.0f};
    float gridCell = 8;
    int gridX = 0, gridZ = 0;
    std::vector<uint32_t> gridStart, gridRuns;
    // The widest half width of any piece.
    float widest = 0;

    // Samples the placed splines of the renderers, in road order.
    static RoadSurface Of(const std::vector<SplineMeshRenderer*>& renderers);
    // Fills runs and pieceBegin from points (Of does).
    void Index();
    // The lowest road point whose ground position lies inside [min, max] (x, z), or +infinity.
    float LowestIn(const eng::Vec2& min, const eng::Vec2& max) const;
    // Some road (other than the parts above `below`) lies within `clearance` of the ground position
    // beyond its half width: something standing there would stand on that road.
    bool Covers(const eng::Vec2& at, float clearance, float below = 1e30f) const;

private:
    // Calls visit(run) once for every run that may touch the rectangle [min, max] (and maybe others).
    template <class Visit>
    bool AnyRunNear(const eng::Vec2& min, const eng::Vec2& max, Visit visit) const;
    // Scratch of AnyRunNear: the query each run was last visited by.
    mutable std::vector<uint32_t> visitedBy_;
    mutable uint32_t query_ = 0;
};

struct GeometryFault {
    enum class Kind { RoadUnderGround, Crossing, DecorOnRoad };
    Kind kind;
    int piece = 0;
    std::string what;
};

const char* ToString(GeometryFault::Kind kind);

// Lays the ground slabs (instances of `slab`, a flat patch 1 × 1 whose top is its origin) under the
// road parent, and settles each piece's own ground-like children on it: decor items move down onto
// the ground or go when they stand on a road, pillars reach down to the ground or go, rivers stay
// below every road over them. `slab` may be none: then only the pieces' children are settled.
void LayGround(LevelScript& level, const eng::TemplateRef& slab);

// Every fault of the three rules in an assembled level, one per offending object or pair of pieces.
std::vector<GeometryFault> CheckLevelGeometry(LevelScript& level);
