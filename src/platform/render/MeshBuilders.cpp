/*
 * Turns small parameter records into meshes. A slice is described as a list of straight
 * cross-section edges, which Sweep extrudes along z; a box is written face by face.
 * BuildMeshFromParameters picks a record type by its kind, fills it from JSON through the field
 * list of its Describe, and hands it to the matching builder. Each builder checks its ranges
 * before making geometry and reports a failure as a Result with the reason.
 */
#include "platform/render/MeshBuilders.h"

#include <cmath>

namespace eng {

namespace {

// One straight edge of a cross-section (x, y), split into `pieces` equal parts and swept along z.
struct ProfileEdge {
    Vec2 a, b;
    // Outward face normal in the cross-section plane.
    Vec3 normal;
    // Vertices per ring are pieces + 1, so every edge adds one more vertex than it has parts.
    int pieces = 1;
    size_t subMesh = 0;
    // u at a and at b.
    float ua = 0, ub = 0;
};

// Sweeps every edge from z = 0 to z = depth in lengthSegments steps. Edges keep their own vertices,
// so the hard corners between them stay sharp; v runs 0..1 along z.
void Sweep(Mesh& mesh, const std::vector<ProfileEdge>& edges, float depth, int lengthSegments) {
    for (const ProfileEdge& e : edges) {
        if (mesh.subMeshes.size() <= e.subMesh) mesh.subMeshes.resize(e.subMesh + 1);
        // Indices count from the start of the whole mesh, so each edge is offset by the vertices
        // of the edges before it.
        const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
        const uint32_t perRing = static_cast<uint32_t>(e.pieces + 1);
        // The tangent follows increasing u; on an edge where u does not change, the edge itself.
        Vec3 tangent = Normalized(Vec3(e.b - e.a, 0.0f));
        if (e.ub < e.ua) tangent = -tangent;
        // The bitangent sign makes cross(normal, tangent) * w point along +z, where v grows.
        const float w = glm::dot(glm::cross(e.normal, tangent), kForward) >= 0 ? 1.0f : -1.0f;
        // Both ends get a ring: 2 length segments make 3 rings, at v = 0, 0.5 and 1. The divisions
        // here and below rely on counts of at least 1, which CheckCommon has established for both
        // slice builders.
        for (int r = 0; r <= lengthSegments; ++r) {
            const float v = static_cast<float>(r) / lengthSegments;
            for (int k = 0; k <= e.pieces; ++k) {
                const float s = static_cast<float>(k) / e.pieces;
                const Vec2 p = e.a + (e.b - e.a) * s;
                mesh.vertices.emplace_back(p.x, p.y, depth * v);
                mesh.normals.push_back(e.normal);
                mesh.tangents.emplace_back(tangent, w);
                mesh.uv.emplace_back(e.ua + (e.ub - e.ua) * s, v);
            }
        }
        auto& triangles = mesh.subMeshes[e.subMesh];
        for (int r = 0; r < lengthSegments; ++r)
            for (int k = 0; k < e.pieces; ++k) {
                // Corners of one quad: the first digit steps along z, the second along the edge.
                // With 4 pieces a ring has 5 vertices, so for r = 0, k = 1 they are first + 1,
                // first + 2, first + 6 and first + 7.
                const uint32_t i00 = first + r * perRing + k, i01 = i00 + 1;
                const uint32_t i10 = i00 + perRing, i11 = i10 + 1;
                uint32_t tri[6] = {i00, i10, i11, i00, i11, i01};
                // Front faces wind clockwise seen from the front: cross(b - a, c - a) points out.
                const Vec3& a = mesh.vertices[i00];
                // Edges may run either way round the section, so the winding is tested per quad. A
                // top edge going towards +x already faces up; the left side going down yields a
                // cross product along +x against its normal of -x, and both triangles are flipped.
                if (glm::dot(glm::cross(mesh.vertices[i10] - a, mesh.vertices[i11] - a), e.normal) < 0) {
                    std::swap(tri[1], tri[2]);
                    std::swap(tri[4], tri[5]);
                }
                triangles.insert(triangles.end(), tri, tri + 6);
            }
    }
}

// Outer faces and bottom of a slab whose top edge is at y = top; u runs along this outline.
void AddSides(std::vector<ProfileEdge>& edges, float width, float top, float thickness, size_t subMesh) {
    // For width 4, top 0.1 and thickness 0.3, side is 0.4 and the outline 4.8 long, so u1 is about
    // 0.083 and u2 about 0.917. Sharing u in proportion to length keeps the texture scale even
    // around the corners.
    const float h = width * 0.5f, bottom = -thickness;
    const float side = top - bottom, perimeter = 2 * side + width;
    const float u1 = side / perimeter, u2 = (side + width) / perimeter;
    // Down the left, along the bottom, up the right: each edge starts at the point and u where the
    // previous one ended.
    edges.push_back({{-h, top}, {-h, bottom}, {-1, 0, 0}, 1, subMesh, 0, u1});
    edges.push_back({{-h, bottom}, {h, bottom}, {0, -1, 0}, 1, subMesh, u1, u2});
    edges.push_back({{h, bottom}, {h, top}, {1, 0, 0}, 1, subMesh, u2, 1});
}

// Returns the reason for a refusal, or an empty string when the values will do. The negated
// comparisons also refuse NaN, which a plain "<= 0" would let through.
std::string CheckCommon(float width, float depth, float thickness, int subdivisions, int lengthSegments) {
    if (!(width > 0) || !(depth > 0) || !(thickness > 0)) return "width, depth and thickness must be above 0";
    if (subdivisions < 1 || subdivisions > 10000) return "subdivisions must be 1..10000";
    if (lengthSegments < 1 || lengthSegments > 10000) return "lengthSegments must be 1..10000";
    return {};
}

void Finish(Mesh& mesh) {
    mesh.RecalculateBounds();
}

}  // namespace

Result<Mesh> BuildRoadSlice(const RoadSliceParams& p) {
    if (auto why = CheckCommon(p.width, p.depth, p.thickness, p.subdivisions, p.lengthSegments); !why.empty())
        return Result<Mesh>::Fail(why);
    // Two kerbs must leave a driving surface of some width; at exactly half the road each, its
    // edge would have no length and no direction for a tangent.
    if (!(p.kerbHeight >= 0) || !(p.kerbWidth >= 0) || !(p.kerbWidth * 2 < p.width))
        return Result<Mesh>::Fail(
            "kerbHeight and kerbWidth must be 0 or more, the kerbs narrower than the road");
    Mesh mesh(p.name);
    const float h = p.width * 0.5f;
    // Maps x to u across the full width: for width 4, x = -2 gives 0 and x = 1.75 gives 0.9375.
    auto u = [&](float x) { return (x + h) / p.width; };
    std::vector<ProfileEdge> edges;
    const bool kerbs = p.kerbHeight > 0 && p.kerbWidth > 0;
    const Vec3 up(0, 1, 0);
    if (kerbs) {
        // The kerbs' inner faces stand at x = -in and x = in; width 4 with kerbs of 0.25 gives in
        // = 1.75.
        const float k = p.kerbHeight, in = h - p.kerbWidth;
        edges.push_back({{-h, k}, {-in, k}, up, 1, 0, u(-h), u(-in)});
        // A vertical face has one x, hence the same u at both ends, so u stays continuous with the
        // surfaces it joins.
        edges.push_back({{-in, k}, {-in, 0}, {1, 0, 0}, 1, 0, u(-in), u(-in)});
        edges.push_back({{-in, 0}, {in, 0}, up, p.subdivisions, 0, u(-in), u(in)});
        edges.push_back({{in, 0}, {in, k}, {-1, 0, 0}, 1, 0, u(in), u(in)});
        edges.push_back({{in, k}, {h, k}, up, 1, 0, u(in), u(h)});
    } else {
        // With 4 subdivisions this edge has 5 vertices per ring and the three side edges 6, which
        // makes 11.
        edges.push_back({{-h, 0}, {h, 0}, up, p.subdivisions, 0, 0, 1});
    }
    // The sides start at the kerb tops when there are kerbs; starting at 0 would leave the kerbs'
    // outer faces open.
    AddSides(edges, p.width, kerbs ? p.kerbHeight : 0, p.thickness, 1);
    Sweep(mesh, edges, p.depth, p.lengthSegments);
    Finish(mesh);
    return mesh;
}

Result<Mesh> BuildCollisionSlice(const CollisionSliceParams& p) {
    if (auto why = CheckCommon(p.width, p.depth, p.thickness, p.subdivisions, p.lengthSegments); !why.empty())
        return Result<Mesh>::Fail(why);
    Mesh mesh(p.name);
    const float h = p.width * 0.5f;
    std::vector<ProfileEdge> edges;
    edges.push_back({{-h, 0}, {h, 0}, {0, 1, 0}, p.subdivisions, 0, 0, 1});
    // The sides go into sub-mesh 0 along with the top, unlike the road slice's, so the slab stays
    // a single sub-mesh.
    AddSides(edges, p.width, 0, p.thickness, 0);
    Sweep(mesh, edges, p.depth, p.lengthSegments);
    Finish(mesh);
    return mesh;
}

Result<Mesh> BuildBox(const BoxParams& p) {
    if (!(p.size.x > 0) || !(p.size.y > 0) || !(p.size.z > 0))
        return Result<Mesh>::Fail("size must be above 0");
    Mesh mesh(p.name);
    mesh.subMeshes.resize(1);
    // Half extents, because the corner directions below have components of -1 or 1.
    const Vec3 e = p.size * 0.5f;
    // Each face: its normal and the axes u and v run along (unit vectors).
    const Vec3 faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& f : faces) {
        const Vec3 &n = f[0], &tu = f[1], &tv = f[2];
        const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
        const float w = glm::dot(glm::cross(n, tu), tv) >= 0 ? 1.0f : -1.0f;
        for (int corner = 0; corner < 4; ++corner) {
            // Bit 0 of the corner chooses the u side and bit 1 the v side, so the order is
            // low-low, high-low, low-high, high-high.
            const float su = (corner & 1) ? 1.0f : -1.0f, sv = (corner & 2) ? 1.0f : -1.0f;
            // Scales componentwise: for size (2, 4, 6), the last corner of the -z face is (1, 1,
            // -1) * (1, 2, 3) = (1, 2, -3) from the centre.
            mesh.vertices.push_back(p.center + (n + tu * su + tv * sv) * e);
            mesh.normals.push_back(n);
            mesh.tangents.emplace_back(tu, w);
            mesh.uv.emplace_back((su + 1) * 0.5f, (sv + 1) * 0.5f);
        }
        uint32_t tri[6] = {first, first + 2, first + 3, first, first + 3, first + 1};
        const Vec3& a = mesh.vertices[first];
        // The faces in the table pass as they are listed; a face whose u and v axes were mirrored
        // would be flipped here to keep facing outwards.
        if (glm::dot(glm::cross(mesh.vertices[first + 2] - a, mesh.vertices[first + 3] - a), n) < 0) {
            std::swap(tri[1], tri[2]);
            std::swap(tri[4], tri[5]);
        }
        mesh.subMeshes[0].insert(mesh.subMeshes[0].end(), tri, tri + 6);
    }
    Finish(mesh);
    return mesh;
}

// These strings are the keys accepted in the JSON, so renaming one breaks parameter files that use
// it.
void RoadSliceParams::Describe(FieldList<RoadSliceParams>& f) {
    f.Add("name", &RoadSliceParams::name);
    f.Add("width", &RoadSliceParams::width);
    f.Add("depth", &RoadSliceParams::depth);
    f.Add("thickness", &RoadSliceParams::thickness);
    f.Add("kerbHeight", &RoadSliceParams::kerbHeight);
    f.Add("kerbWidth", &RoadSliceParams::kerbWidth);
    f.Add("subdivisions", &RoadSliceParams::subdivisions);
    f.Add("lengthSegments", &RoadSliceParams::lengthSegments);
}

void BoxParams::Describe(FieldList<BoxParams>& f) {
    f.Add("name", &BoxParams::name);
    f.Add("size", &BoxParams::size);
    f.Add("center", &BoxParams::center);
}

void CollisionSliceParams::Describe(FieldList<CollisionSliceParams>& f) {
    f.Add("name", &CollisionSliceParams::name);
    f.Add("width", &CollisionSliceParams::width);
    f.Add("depth", &CollisionSliceParams::depth);
    f.Add("thickness", &CollisionSliceParams::thickness);
    f.Add("subdivisions", &CollisionSliceParams::subdivisions);
    f.Add("lengthSegments", &CollisionSliceParams::lengthSegments);
}

namespace {

// Reads the fields into a fresh record and runs the builder only if that succeeds. A read error is
// prefixed with the path of the field it concerns.
template <class Record, class Build>
Result<Mesh> ReadAndBuild(const Json& fields, Build build) {
    Record record;
    ReadContext ctx(nullptr, nullptr, nullptr);
    if (!ReadFields(FieldsOf<Record>(), &record, fields, ctx, FieldMode::All))
        return Result<Mesh>::Fail(ctx.FieldPath() + ": " + ctx.error());
    return build(record);
}

}  // namespace

Result<Mesh> BuildMeshFromParameters(const Json& params) {
    if (!params.is_object()) return Result<Mesh>::Fail("the parameters must be a JSON object");
    auto kind = params.find("kind");
    if (kind == params.end() || !kind->is_string()) return Result<Mesh>::Fail("kind: expected a mesh kind");
    // The key "kind" belongs to no record and would be refused as unknown, so it is removed from a
    // copy; the caller's object is const.
    Json fields = params;
    fields.erase("kind");
    const std::string k = kind->get<std::string>();
    if (k == "road-slice") return ReadAndBuild<RoadSliceParams>(fields, BuildRoadSlice);
    if (k == "box") return ReadAndBuild<BoxParams>(fields, BuildBox);
    if (k == "collision-slice") return ReadAndBuild<CollisionSliceParams>(fields, BuildCollisionSlice);
    return Result<Mesh>::Fail("kind: '" + k + "' is not road-slice, box or collision-slice");
}

}  // namespace eng
