#pragma once
// The project's own simple meshes, built from small parameter records: road slices (the base meshes
// the spline extrusion repeats), boxes, collision slices, eggs and egg-shell pieces, and compounds of
// low-poly parts (decor, obstacles, the gate). tools/meshtool writes them as .glb.
//
// Slices are modelled along +z from z = 0 to their depth, so their z extent starts at their origin;
// x runs across (centred), y up with the driving surface at y = 0. Boxes sit on their own centre.
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/core/Result.h"
#include "platform/mesh/Mesh.h"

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
    // With kerbs: the kerbs (tops and inner faces) in their own sub-mesh 2 instead of sub-mesh 0, v along
    // z as everywhere, so a striped texture alternates along the road.
    bool kerbSubMesh = false;
    // Above 0: a flat ground strip this wide (centred) groundDrop below the driving surface, in the
    // last sub-mesh (3 with kerbSubMesh, else 2), so the road never floats over nothing.
    float groundWidth = 0;
    float groundDrop = 0.5f;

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

// A smooth egg standing on y = 0, its axis along y: the surface of revolution of
// r(t) = width/2 * sin t * (1 + bias * cos t), y = height/2 * (1 - cos t), t from 0 (bottom) to 180
// degrees (top); bias > 0 makes the lower half fuller. u runs once around from the back (-z) through
// the left (-x), the front (+z) and the right; v runs from 0 at the top to 1 at the bottom, as image
// rows do, so a face drawn in the upper middle of a texture looks along +z.
//
// A part of the surface: u in [uMin, uMax] and t in [tMin, tMax] (fractions 0..1); with thickness > 0
// the part is a closed piece of shell of that thickness (outer face, inner face and rims), else an
// open surface (then only the whole egg is closed).
struct EggParams {
    std::string name = "Egg";
    float width = 0.96f;
    float height = 1.0f;
    float bias = 0.12f;
    // Vertices around and along the profile: >= 3 and >= 2.
    int segments = 32;
    int rings = 20;
    float uMin = 0, uMax = 1, tMin = 0, tMax = 1;
    float thickness = 0;

    static void Describe(FieldList<EggParams>& f);
};

// One low-poly part of a compound, flat-shaded:
//   "box"   size (x, y, z)
//   "prism" sides (3..64) around y, radius at the bottom, radiusTop at the top (0: a cone), height;
//           from y = 0 up
//   "rock"  an icosahedron of radius, each corner pushed in or out by up to jitter (fraction),
//           seeded: the same seed gives the same rock
//   "ball"  a faceted sphere of radius with sides around and rings along
// then scaled by scale, rotated by rotation (Euler degrees) and moved to position, into sub-mesh
// subMesh. UVs: box faces each 0..1; prism and ball u around, v down; rock planar from above.
struct CompoundPart {
    std::string shape = "box";
    Vec3 size{1.0f};
    int sides = 8;
    int rings = 4;
    float radius = 0.5f;
    float radiusTop = 0.5f;
    float height = 1;
    float jitter = 0;
    int seed = 1;
    Vec3 position{0.0f};
    Vec3 rotation{0.0f};
    Vec3 scale{1.0f};
    int subMesh = 0;

    static void Describe(FieldList<CompoundPart>& f);
};

struct CompoundParams {
    std::string name = "Compound";
    std::vector<CompoundPart> parts;

    static void Describe(FieldList<CompoundParams>& f);
};

Result<Mesh> BuildRoadSlice(const RoadSliceParams& p);
Result<Mesh> BuildBox(const BoxParams& p);
Result<Mesh> BuildCollisionSlice(const CollisionSliceParams& p);
Result<Mesh> BuildEgg(const EggParams& p);
Result<Mesh> BuildCompound(const CompoundParams& p);

// From a parameter record: {"kind": "road-slice" | "box" | "collision-slice" | "egg" | "compound",
// ...fields above}.
// Unknown keys and out-of-range values are errors.
Result<Mesh> BuildMeshFromParameters(const Json& params);

}  // namespace eng
