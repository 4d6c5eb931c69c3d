#pragma once
// The project's own simple meshes, built from small parameter records: road slices (the base meshes
// the spline extrusion repeats), boxes and collision slices. tools/meshtool writes them as .glb.
//
// Slices are modelled along +z from z = 0 to their depth, so their z extent starts at their origin;
// x runs across (centred), y up with the driving surface at y = 0. Boxes sit on their own centre.
#include <string>

#include "platform/content/Fields.h"
#include "platform/core/Result.h"
#include "platform/render/Mesh.h"

namespace eng {

// A road cross-section extruded along z. Sub-mesh 0 is the top (driving surface, kerb tops and the
// kerbs' inner faces), sub-mesh 1 the sides (outer faces and bottom). u runs across the top from 0 at
// -width/2 to 1 at +width/2, v along z from 0 to 1. Per ring along z there are
// subdivisions + 15 vertices with kerbs, subdivisions + 7 without.
struct RoadSliceParams {
    std::string name = "RoadSlice";
    float width = 4;
    float depth = 2;
    float thickness = 0.3f;
    // No kerbs when either is 0.
    float kerbHeight = 0.1f;
    float kerbWidth = 0.25f;
    // Segments across the driving surface between the kerbs, >= 1.
    int subdivisions = 4;
    // Segments along z, >= 1.
    int lengthSegments = 1;

    static void Describe(FieldList<RoadSliceParams>& f);
};

// A box of the given size centred on center, one sub-mesh, every face its own 0..1 UV square.
struct BoxParams {
    std::string name = "Box";
    Vec3 size{1.0f};
    Vec3 center{0.0f};

    static void Describe(FieldList<BoxParams>& f);
};

// A flat slab for collision: top at y = 0 subdivided across, sides and bottom; one sub-mesh. UVs as
// the road slice's top.
struct CollisionSliceParams {
    std::string name = "CollisionSlice";
    float width = 4;
    float depth = 2;
    float thickness = 0.3f;
    int subdivisions = 1;
    int lengthSegments = 1;

    static void Describe(FieldList<CollisionSliceParams>& f);
};

Result<Mesh> BuildRoadSlice(const RoadSliceParams& p);
Result<Mesh> BuildBox(const BoxParams& p);
Result<Mesh> BuildCollisionSlice(const CollisionSliceParams& p);

// From a parameter record: {"kind": "road-slice" | "box" | "collision-slice", ...fields above}.
// Unknown keys and out-of-range values are errors.
Result<Mesh> BuildMeshFromParameters(const Json& params);

}  // namespace eng
