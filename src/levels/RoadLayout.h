#pragma once
// The plan of a level's road before anything is placed: each piece's road as a polyline in the
// piece's own space, chained end to start the way the joins chain the placed pieces, and the search
// for an order of the drawn pieces whose road never runs over or beside itself.
//
// Two pieces of one road are apart when no point of one lies within (their half widths + one road
// width) of the other, measured across the ground (x and z). Neighbours in the chain touch at their
// joint and are not compared; a piece's own road (the spiral's ramp over its turn) is the piece's
// affair. Heights are not compared: a road over another one would need the ground under both and a
// clearance the pieces do not model.
#include <optional>
#include <string>
#include <vector>

#include "platform/content/Content.h"
#include "platform/math/Maths.h"

// Where a piece's spline object stands: the start piece's placement, or the end of the previous
// spline turned along its end direction.
struct RoadPose {
    eng::Vec3 position{0.0f};
    eng::Quat rotation{1, 0, 0, 0};
};

// A piece's road in the space of its spline's object.
struct PieceFootprint {
    std::string name;
    // Points along the road's centre line, start to end, at most about kSampleSpacing apart.
    std::vector<eng::Vec3> centre;
    // Half the driving surface's width, scene units.
    float halfWidth = 2.0f;

    static constexpr float kSampleSpacing = 0.75f;
    // A shape from cubic Bezier control points (3k + 1 of them), local to the spline's object.
    static PieceFootprint FromControlPoints(const std::string& name, const std::vector<eng::Vec3>& points,
                                        float halfWidth);
    // The shape of a road-piece template: its first spline mesh renderer depth-first and the Spline
    // beside it; none when the template has none. The half width comes from the renderer's collision
    // mesh (the driving surface), 2 when it has none.
    static std::optional<PieceFootprint> Of(const eng::Template& piece);
    // Of, kept per template while the template lives (a loaded template never changes); none when
    // the template has no road.
    static const PieceFootprint* OfCached(const eng::TemplateRef& piece);
    // Forgets the kept shapes (a new world does so itself).
    static void ForgetCached();
};

// A shape placed in the world, with its extent across the ground for quick rejection.
struct PlacedRoad {
    std::vector<eng::Vec3> centre;
    float halfWidth = 2.0f;
    eng::Vec2 min{0.0f}, max{0.0f};

    static PlacedRoad Place(const PieceFootprint& shape, const RoadPose& pose);
    // Where the next piece's spline object goes.
    static RoadPose After(const PieceFootprint& shape, const RoadPose& pose);
    // Closer across the ground than both half widths plus clearance, anywhere.
    bool Overlaps(const PlacedRoad& other, float clearance) const;
};

struct RoadArrangement {
    // Indexes into the drawn pieces, in road order.
    std::vector<int> order;
    // False when the search ran out of tries: order is then the longest crossing-free start of a road
    // that the level-end piece could still close, shorter than asked for.
    bool complete = true;
    int tries = 0;
};

// Picks `length` of the drawn pieces (each at most once) and their order so that the road from the
// start piece through them to the level-end piece never crosses itself. Depth first, every position
// trying the unused pieces in drawn order, so a draw that does not cross is kept as drawn; the same
// draw always gives the same road. At most maxTries placements are tried.
RoadArrangement ArrangeRoad(const PieceFootprint& start, const RoadPose& startPose, const std::vector<PieceFootprint>& drawn,
                            int length, const PieceFootprint& end, int maxTries = 1500);
// The same over shapes kept elsewhere.
RoadArrangement ArrangeRoad(const PieceFootprint& start, const RoadPose& startPose,
                            const std::vector<const PieceFootprint*>& drawn, int length, const PieceFootprint& end,
                            int maxTries = 1500);
