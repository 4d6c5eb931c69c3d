/*
 * Builds meshes from numeric parameters. BuildMeshFromParameters picks a builder by kind, fills
 * its record through the matching Describe list, and the builder checks ranges before making
 * geometry. Road and collision slices are cross-section edges passed to Sweep, an egg is one or
 * two EggGrid surfaces, and a compound merges meshes from BuildPart. Builders append to shared
 * vertex streams, so each piece notes the vertex count before it starts and offsets its indices by
 * that. Winding is settled by comparing a triangle's cross product with an outward direction, and
 * Finish runs once the vertices are final.
 */
#include "platform/mesh/MeshBuilders.h"

#include <algorithm>
#include <cmath>

#include "platform/content/Fields.h"

namespace eng {

namespace {

// One straight edge of a cross-section (x, y), split into `pieces` equal parts and swept along z.
struct ProfileEdge {
    // The direction from a to b sets the order of the vertices but not the facing, which Sweep
    // takes from normal.
    Vec2 a, b;
    // Outward face normal in the cross-section plane.
    Vec3 normal;
    // Must be at least 1, because Sweep divides by it.
    int pieces = 1;
    size_t subMesh = 0;
    // u at a and at b.
    float ua = 0, ub = 0;
};

// Sweeps every edge from z = 0 to z = depth in lengthSegments steps. Edges keep their own vertices,
// so the hard corners between them stay sharp; v runs 0..1 along z.
void Sweep(Mesh& mesh, const std::vector<ProfileEdge>& edges, float depth, int lengthSegments) {
    // Only the lengthwise faces are made; the ends at z = 0 and z = depth stay open.
    for (const ProfileEdge& e : edges) {
        if (mesh.subMeshes.size() <= e.subMesh) mesh.subMeshes.resize(e.subMesh + 1);
        // Taken before this edge adds vertices, so its indices start after those of the earlier
        // edges.
        const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
        // Two pieces need three vertices: neighbouring pieces share the one between them.
        const uint32_t perRing = static_cast<uint32_t>(e.pieces + 1);
        // The tangent follows increasing u; on an edge where u does not change, the edge itself.
        Vec3 tangent = Normalized(Vec3(e.b - e.a, 0.0f));
        if (e.ub < e.ua) tangent = -tangent;
        // The bitangent sign makes cross(normal, tangent) * w point along +z, where v grows.
        const float w = glm::dot(glm::cross(e.normal, tangent), kForward) >= 0 ? 1.0f : -1.0f;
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
                // With first = 0 and two pieces, perRing is 3, so r = 1, k = 1 gives i00 = 4, i01
                // = 5, i10 = 7 and i11 = 8.
                const uint32_t i00 = first + r * perRing + k, i01 = i00 + 1;
                const uint32_t i10 = i00 + perRing, i11 = i10 + 1;
                uint32_t tri[6] = {i00, i10, i11, i00, i11, i01};
                // Front faces wind clockwise seen from the front: cross(b - a, c - a) points out.
                const Vec3& a = mesh.vertices[i00];
                // The quad is flat and both triangles go round it the same way, so testing the
                // first decides for both. This lets callers list an edge from either end.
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
    // The bottom is measured from y = 0, not from top, so raising top for kerbs makes the sides
    // taller without moving the underside.
    const float h = width * 0.5f, bottom = -thickness;
    // The outline runs down the left side, across the bottom and up the right side. Width 4, top 0
    // and thickness 1 give side 1 and perimeter 6, so u1 = 1/6 and u2 = 5/6.
    const float side = top - bottom, perimeter = 2 * side + width;
    const float u1 = side / perimeter, u2 = (side + width) / perimeter;
    edges.push_back({{-h, top}, {-h, bottom}, {-1, 0, 0}, 1, subMesh, 0, u1});
    edges.push_back({{-h, bottom}, {h, bottom}, {0, -1, 0}, 1, subMesh, u1, u2});
    edges.push_back({{h, bottom}, {h, top}, {1, 0, 0}, 1, subMesh, u2, 1});
}

// Returns an empty string when the values are usable, otherwise the reason they are not.
std::string CheckCommon(float width, float depth, float thickness, int subdivisions, int lengthSegments) {
    // Written as !(x > 0) rather than x <= 0 so that NaN is refused too.
    if (!(width > 0) || !(depth > 0) || !(thickness > 0)) return "width, depth and thickness must be above 0";
    if (subdivisions < 1 || subdivisions > 10000) return "subdivisions must be 1..10000";
    // At both limits one edge has 10001 * 10001 vertices, about 100 million, which still fits a
    // 32-bit index.
    if (lengthSegments < 1 || lengthSegments > 10000) return "lengthSegments must be 1..10000";
    return {};
}

// Must follow the last change to the vertices, or the bounds go stale.
void Finish(Mesh& mesh) {
    mesh.RecalculateBounds();
}

}  // namespace

// Sub-mesh 0 is the road surface and 1 the sides and bottom. Kerbs go into 0, or into 2 with
// kerbSubMesh, and the ground takes the next free index. Edges are only collected here, and one
// Sweep call at the end turns them into triangles.
Result<Mesh> BuildRoadSlice(const RoadSliceParams& p) {
    if (auto why = CheckCommon(p.width, p.depth, p.thickness, p.subdivisions, p.lengthSegments); !why.empty())
        return Result<Mesh>::Fail(why);
    // The strict comparison leaves some road between the kerbs, so the surface edge below has a
    // length above zero.
    if (!(p.kerbHeight >= 0) || !(p.kerbWidth >= 0) || !(p.kerbWidth * 2 < p.width))
        return Result<Mesh>::Fail(
            "kerbHeight and kerbWidth must be 0 or more, the kerbs narrower than the road");
    // Without kerbs nothing would fill the sub-mesh that the flag asks for.
    if (p.kerbSubMesh && !(p.kerbHeight > 0 && p.kerbWidth > 0))
        return Result<Mesh>::Fail("kerbSubMesh needs kerbs (kerbHeight and kerbWidth above 0)");
    if (!(p.groundWidth >= 0) || !(p.groundDrop >= 0) || (p.groundWidth > 0 && p.groundWidth <= p.width))
        return Result<Mesh>::Fail(
            "groundWidth must be 0 (none) or wider than the road, groundDrop 0 or more");
    Mesh mesh(p.name);
    const float h = p.width * 0.5f;
    // Maps x across the full width to 0..1, so kerb tops and road share one continuous mapping.
    // With width 4 and kerbWidth 0.5, the left kerb top covers u 0 to 0.125 and the road starts at
    // 0.125.
    auto u = [&](float x) { return (x + h) / p.width; };
    std::vector<ProfileEdge> edges;
    // Both sizes are needed: a kerb with only a height or only a width is left out and the road is
    // flat from side to side.
    const bool kerbs = p.kerbHeight > 0 && p.kerbWidth > 0;
    const Vec3 up(0, 1, 0);
    if (kerbs) {
        const float k = p.kerbHeight, in = h - p.kerbWidth;
        const size_t kerb = p.kerbSubMesh ? 2 : 0;
        edges.push_back({{-h, k}, {-in, k}, up, 1, kerb, u(-h), u(-in)});
        // The upright inner face has the same u at both ends, so Sweep falls back to the edge
        // direction for its tangent.
        edges.push_back({{-in, k}, {-in, 0}, {1, 0, 0}, 1, kerb, u(-in), u(-in)});
        edges.push_back({{-in, 0}, {in, 0}, up, p.subdivisions, 0, u(-in), u(in)});
        edges.push_back({{in, 0}, {in, k}, {-1, 0, 0}, 1, kerb, u(in), u(in)});
        edges.push_back({{in, k}, {h, k}, up, 1, kerb, u(in), u(h)});
    } else {
        edges.push_back({{-h, 0}, {h, 0}, up, p.subdivisions, 0, 0, 1});
    }
    // With kerbs the sides begin at the kerb top, which closes the gap between the outer kerb edge
    // and the slab.
    AddSides(edges, p.width, kerbs ? p.kerbHeight : 0, p.thickness, 1);
    if (p.groundWidth > 0) {
        const float g = p.groundWidth * 0.5f;
        // Index 3 only when the kerbs hold 2; otherwise an empty sub-mesh would sit before the
        // ground.
        const size_t ground = kerbs && p.kerbSubMesh ? 3 : 2;
        // A single upward-facing sheet without sides or underside. Its two pieces put a row of
        // vertices along x = 0.
        edges.push_back({{-g, -p.groundDrop}, {g, -p.groundDrop}, up, 2, ground, 0, 1});
    }
    Sweep(mesh, edges, p.depth, p.lengthSegments);
    Finish(mesh);
    return mesh;
}

// The slab of BuildRoadSlice without kerbs or ground, with its top, sides and bottom together in
// sub-mesh 0.
Result<Mesh> BuildCollisionSlice(const CollisionSliceParams& p) {
    if (auto why = CheckCommon(p.width, p.depth, p.thickness, p.subdivisions, p.lengthSegments); !why.empty())
        return Result<Mesh>::Fail(why);
    Mesh mesh(p.name);
    const float h = p.width * 0.5f;
    std::vector<ProfileEdge> edges;
    edges.push_back({{-h, 0}, {h, 0}, {0, 1, 0}, p.subdivisions, 0, 0, 1});
    AddSides(edges, p.width, 0, p.thickness, 0);
    Sweep(mesh, edges, p.depth, p.lengthSegments);
    Finish(mesh);
    return mesh;
}

// Each face has its own four vertices, 24 in all, so that normals and uv can differ across an
// edge.
Result<Mesh> BuildBox(const BoxParams& p) {
    if (!(p.size.x > 0) || !(p.size.y > 0) || !(p.size.z > 0))
        return Result<Mesh>::Fail("size must be above 0");
    Mesh mesh(p.name);
    mesh.subMeshes.resize(1);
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
        // cross(n, tu) * w has to point along tv, the direction in which v grows.
        const float w = glm::dot(glm::cross(n, tu), tv) >= 0 ? 1.0f : -1.0f;
        for (int corner = 0; corner < 4; ++corner) {
            // Bit 0 of corner chooses the side along u and bit 1 the side along v, so corners 0 to
            // 3 are (-,-), (+,-), (-,+) and (+,+). The index list below depends on this order.
            const float su = (corner & 1) ? 1.0f : -1.0f, sv = (corner & 2) ? 1.0f : -1.0f;
            // n, tu and tv lie on three different axes, so their signed sum is -1 or 1 on each
            // axis before e scales it. For size (2, 4, 6), corner 0 of the first face is center +
            // (-1, -2, -3).
            mesh.vertices.push_back(p.center + (n + tu * su + tv * sv) * e);
            mesh.normals.push_back(n);
            mesh.tangents.emplace_back(tu, w);
            mesh.uv.emplace_back((su + 1) * 0.5f, (sv + 1) * 0.5f);
        }
        uint32_t tri[6] = {first, first + 2, first + 3, first, first + 3, first + 1};
        const Vec3& a = mesh.vertices[first];
        if (glm::dot(glm::cross(mesh.vertices[first + 2] - a, mesh.vertices[first + 3] - a), n) < 0) {
            std::swap(tri[1], tri[2]);
            std::swap(tri[4], tri[5]);
        }
        mesh.subMeshes[0].insert(mesh.subMeshes[0].end(), tri, tri + 6);
    }
    Finish(mesh);
    return mesh;
}

namespace {

// Functions in these unnamed namespaces find this constant before eng::kPi. Used directly in
// namespace eng, the plain name would be ambiguous between the two.
constexpr float kPi = 3.14159265358979f;

// Appends a flat triangle into sub-mesh sub, wound so that its front faces away from inside (a point
// inside the convex part it belongs to).
void AddFlatTriangle(Mesh& mesh, size_t sub, const Vec3 (&p)[3], const Vec2 (&t)[3], const Vec3& inside) {
    if (mesh.subMeshes.size() <= sub) mesh.subMeshes.resize(sub + 1);
    // Callers may pass corners in either order: if the normal points toward inside, two corners
    // are swapped and the normal negated together, so winding and normal agree.
    int order[3] = {0, 1, 2};
    Vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
    if (glm::dot(n, (p[0] + p[1] + p[2]) / 3.0f - inside) < 0) {
        std::swap(order[1], order[2]);
        n = -n;
    }
    // A triangle without area has a zero cross product, and Normalized keeps that as a zero normal
    // instead of NaN.
    n = Normalized(n);
    // Three new vertices are added for every triangle, never shared, which keeps the shading flat.
    // No tangent is added, so a mesh built with this has to leave its tangents empty to pass
    // Validate.
    for (int i : order) {
        mesh.subMeshes[sub].push_back(static_cast<uint32_t>(mesh.vertices.size()));
        mesh.vertices.push_back(p[i]);
        mesh.normals.push_back(n);
        mesh.uv.push_back(t[i]);
    }
}

// Splits the quad along a to c. The corners must follow its outline in order, in either direction,
// since each triangle works out its own winding.
void AddFlatQuad(Mesh& mesh, size_t sub, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                 const Vec2& ta, const Vec2& tb, const Vec2& tc, const Vec2& td, const Vec3& inside) {
    AddFlatTriangle(mesh, sub, {a, b, c}, {ta, tb, tc}, inside);
    AddFlatTriangle(mesh, sub, {a, c, d}, {ta, tc, td}, inside);
}

// The egg's profile at t (radians): radius and height, and the outward normal in the (radial, up) plane.
struct EggPoint {
    // Distance from the y axis, and height above the bottom pole.
    float r, y;
    Vec2 normal;
};

// t runs from 0 at the bottom pole (y = 0) to pi at the top (y = height). The factor 1 + k *
// cos(t) widens the lower half and narrows the upper. With width 2, height 3 and bias 0.2, r is
// about 0.81 at a quarter of the way and 0.61 at three quarters.
EggPoint EggAt(const EggParams& p, float t) {
    const float a = p.width * 0.5f, b = p.height * 0.5f, k = p.bias;
    const float s = std::sin(t), c = std::cos(t);
    const float r = a * s * (1 + k * c), y = b * (1 - c);
    // The derivatives of r and y by t. Turning that direction a quarter turn to (dy, -dr) gives
    // the outward normal, as y does not fall while t grows.
    const float dr = a * (c * (1 + k * c) - k * s * s), dy = b * s;
    Vec2 n(dy, -dr);
    // At the poles the derivative is along the axis: the normal points straight down or up.
    if (glm::length(n) < 1e-6f) n = Vec2(0, t < kPi * 0.5f ? -1.0f : 1.0f);
    return {r, y, Normalized(n)};
}

// Angle around y for u: 0 at the back (-z), a quarter at the left (-x), a half at the front (+z).
Vec3 Around(float u, float r, float y) {
    const float angle = 2 * kPi * u;
    return Vec3(-r * std::sin(angle), y, -r * std::cos(angle));
}

// A grid over the egg's surface; offset moves it along the normals (negative: inwards), flip turns its
// front inwards. Returns the index of its first vertex.
uint32_t EggGrid(Mesh& mesh, const EggParams& p, int cols, int rows, float offset, bool flip) {
    // The caller must have created sub-mesh 0 already, as the triangles go straight into it.
    const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
    for (int j = 0; j <= rows; ++j) {
        const float tf = p.tMin + (p.tMax - p.tMin) * static_cast<float>(j) / rows;
        const EggPoint e = EggAt(p, tf * kPi);
        // Over a full turn the last column lies on the first, but it has its own vertices so that
        // u can reach 1 there instead of jumping back to 0.
        for (int i = 0; i <= cols; ++i) {
            const float u = p.uMin + (p.uMax - p.uMin) * static_cast<float>(i) / cols;
            // The radial part of the profile normal is turned around y just like the position, and
            // the upward part is added unchanged.
            const Vec3 n = Normalized(Around(u, e.normal.x, 0) + Vec3(0, e.normal.y, 0));
            mesh.vertices.push_back(Around(u, e.r, e.y) + n * offset);
            mesh.normals.push_back(flip ? -n : n);
            // v is 1 at the bottom and 0 at the top. It uses the height before the offset, so the
            // inner and outer grids have equal uv at matching vertices.
            mesh.uv.emplace_back(u, 1 - e.y / p.height);
        }
    }
    auto& tri = mesh.subMeshes[0];
    const uint32_t stride = static_cast<uint32_t>(cols + 1);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            // a and b lie on ring j, c and d above them on ring j + 1. With first = 0 and 4
            // columns, stride is 5, and j = 1, i = 2 gives a = 7, b = 8, c = 12 and d = 13.
            const uint32_t a = first + j * stride + i, b = a + 1, c = a + stride, d = c + 1;
            uint32_t quad[6] = {a, c, d, a, d, b};
            for (int q = 0; q < 6; q += 3) {
                const Vec3 &pa = mesh.vertices[quad[q]], &pb = mesh.vertices[quad[q + 1]],
                           &pc = mesh.vertices[quad[q + 2]];
                // The stored normals already include flip, so winding each triangle to match their
                // sum also turns the inner surface the right way.
                const Vec3 n = mesh.normals[quad[q]] + mesh.normals[quad[q + 1]] + mesh.normals[quad[q + 2]];
                const Vec3 cross = glm::cross(pb - pa, pc - pa);
                // At a pole one triangle of the quad has no area: left out.
                if (glm::dot(cross, cross) < 1e-14f) continue;
                if (glm::dot(cross, n) < 0) std::swap(quad[q + 1], quad[q + 2]);
                tri.insert(tri.end(), quad + q, quad + q + 3);
            }
        }
    return first;
}

}  // namespace

Result<Mesh> BuildEgg(const EggParams& p) {
    // A bias below 0.5 keeps 1 + bias * cos(t) above 0.5, so the radius stays positive between the
    // poles.
    if (!(p.width > 0) || !(p.height > 0) || !(p.bias >= 0 && p.bias < 0.5f))
        return Result<Mesh>::Fail("width and height must be above 0, bias 0..0.5");
    if (p.segments < 3 || p.segments > 1024 || p.rings < 2 || p.rings > 1024)
        return Result<Mesh>::Fail("segments must be 3..1024, rings 2..1024");
    if (!(p.uMin >= 0 && p.uMin < p.uMax && p.uMax <= 1 && p.tMin >= 0 && p.tMin < p.tMax && p.tMax <= 1))
        return Result<Mesh>::Fail("uMin < uMax and tMin < tMax, all within 0..1");
    if (!(p.thickness >= 0)) return Result<Mesh>::Fail("thickness must be 0 or more");
    Mesh mesh(p.name);
    mesh.subMeshes.resize(1);
    // segments and rings count for the whole egg, and a piece takes its share: 24 segments with u
    // from 0.25 to 0.5 give 6 columns. A very narrow piece still gets one.
    const int cols = std::max(1, static_cast<int>(std::lround(p.segments * (p.uMax - p.uMin))));
    const int rows = std::max(1, static_cast<int>(std::lround(p.rings * (p.tMax - p.tMin))));
    EggGrid(mesh, p, cols, rows, 0, false);
    if (p.thickness > 0) {
        // Both grids have the same layout, so inner is the vertex count of the outer grid as well
        // as an offset: outer vertex i faces inner vertex inner + i.
        const uint32_t inner = EggGrid(mesh, p, cols, rows, -p.thickness, true);
        // The rims: flat strips from the outer edge to the inner one, facing away from the piece's middle.
        const uint32_t stride = static_cast<uint32_t>(cols + 1);
        // Averaged before the rims add vertices, and used to decide which way each rim faces.
        Vec3 middle(0.0f);
        for (uint32_t i = 0; i < inner; ++i) middle += mesh.vertices[i] + mesh.vertices[inner + i];
        middle /= static_cast<float>(2 * inner);
        auto rim = [&](uint32_t a, uint32_t b) {
            // Copies rather than references, because AddFlatQuad appends to the same vectors and
            // may reallocate them.
            const Vec3 oa = mesh.vertices[a], ob = mesh.vertices[b];
            const Vec3 ia = mesh.vertices[inner + a], ib = mesh.vertices[inner + b];
            const Vec2 ta = mesh.uv[a], tb = mesh.uv[b];
            AddFlatQuad(mesh, 0, oa, ob, ib, ia, ta, tb, tb, ta, middle);
        };
        // Rims along the first and the last ring of the piece.
        for (int i = 0; i < cols; ++i) {
            rim(static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
            rim(rows * stride + i, rows * stride + i + 1);
        }
        // Rims along the first and the last column.
        for (int j = 0; j < rows; ++j) {
            rim(j * stride, (j + 1) * stride);
            rim(j * stride + cols, (j + 1) * stride + cols);
        }
        // A piece of shell sits on its own middle, so that it turns about it when it flies off.
        mesh.RecalculateBounds();
        const Vec3 centre = mesh.bounds.center;
        // Applies only with a thickness; a plain surface keeps its origin at the egg's bottom
        // pole. The bounds just measured are now out of date, and Finish measures them again.
        for (Vec3& v : mesh.vertices) v -= centre;
    }
    Finish(mesh);
    return mesh;
}

namespace {

// A small deterministic generator: the same seed gives the same rock on every machine.
struct Lcg {
    uint32_t state;
    float Next() {
        // Unsigned arithmetic wraps at 32 bits, which is part of the sequence.
        state = state * 1664525u + 1013904223u;
        // Keeps the upper 24 bits, which a float holds exactly, so the result is in [0, 1): a
        // state of 0x80000000 gives 0.5.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
};

// Builds one shape in its own space and in sub-mesh 0; BuildCompound then places it and chooses
// the final sub-mesh. A prism stands on y = 0, while a rock and a ball are centred on the origin.
Result<Mesh> BuildPart(const CompoundPart& part) {
    Mesh m;
    const Vec3 o(0.0f);
    if (part.shape == "box") {
        BoxParams box;
        box.size = part.size;
        auto built = BuildBox(box);
        if (!built.ok()) return built;
        m = std::move(built.value());
        // The other shapes have no tangents and BuildCompound copies none.
        m.tangents.clear();
    } else if (part.shape == "prism") {
        // Either radius may be 0, which gives a cone pointing up or down, but not both.
        if (part.sides < 3 || part.sides > 64 || !(part.radius >= 0) || !(part.radiusTop >= 0) ||
            !(part.radius + part.radiusTop > 0) || !(part.height > 0))
            return Result<Mesh>::Fail("a prism needs 3..64 sides, a radius above 0 and a height above 0");
        const Vec3 inside(0, part.height * 0.5f, 0);
        auto at = [&](int i, float r, float y) {
            // Angle 0 points along +z and a quarter turn along +x.
            const float a = 2 * kPi * static_cast<float>(i) / part.sides;
            return Vec3(r * std::sin(a), y, r * std::cos(a));
        };
        for (int i = 0; i < part.sides; ++i) {
            const float u0 = static_cast<float>(i) / part.sides, u1 = static_cast<float>(i + 1) / part.sides;
            // For the last side, i + 1 is a full turn, whose corner may differ from the first in
            // its last bits. Mesh::IsClosedSolid matches positions on a grid for such cases.
            const Vec3 b0 = at(i, part.radius, 0), b1 = at(i + 1, part.radius, 0);
            const Vec3 t0 = at(i, part.radiusTop, part.height), t1 = at(i + 1, part.radiusTop, part.height);
            // Where one radius is 0 that end shrinks to a point, so the side is one triangle; a
            // quad would add one without area.
            if (part.radiusTop > 0 && part.radius > 0)
                AddFlatQuad(m, 0, b0, b1, t1, t0, {u0, 1}, {u1, 1}, {u1, 0}, {u0, 0}, inside);
            else if (part.radius > 0)
                AddFlatTriangle(m, 0, {b0, b1, t0}, {Vec2(u0, 1), Vec2(u1, 1), Vec2(u0, 0)}, inside);
            else
                AddFlatTriangle(m, 0, {b0, t1, t0}, {Vec2(u0, 1), Vec2(u1, 0), Vec2(u0, 0)}, inside);
            // Adds one wedge of an end disc. The uv lays the disc over the unit square: its centre
            // is at (0.5, 0.5) and x = r at u = 1.
            auto cap = [&](const Vec3& c, const Vec3& e0, const Vec3& e1, float r) {
                auto uv = [&](const Vec3& v) { return Vec2(v.x / (2 * r) + 0.5f, v.z / (2 * r) + 0.5f); };
                AddFlatTriangle(m, 0, {c, e0, e1}, {uv(c), uv(e0), uv(e1)}, inside);
            };
            // An end with radius 0 gets no cap, which also avoids dividing by zero in its uv.
            if (part.radius > 0) cap(Vec3(0, 0, 0), b0, b1, part.radius);
            if (part.radiusTop > 0) cap(Vec3(0, part.height, 0), t0, t1, part.radiusTop);
        }
    } else if (part.shape == "rock") {
        if (!(part.radius > 0) || !(part.jitter >= 0 && part.jitter < 1))
            return Result<Mesh>::Fail("a rock needs a radius above 0 and a jitter 0..1");
        // The golden ratio, which places the twelve corners below on a regular icosahedron.
        const float g = (1 + std::sqrt(5.0f)) * 0.5f;
        Vec3 v[12] = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                      {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
        // The added 1 gives seed 0 a state of 1. Corners draw their numbers in array order, so
        // reordering v would change the rock of every seed.
        Lcg rng{static_cast<uint32_t>(part.seed) * 2654435761u + 1u};
        // The factor lies between 1 - jitter and 1 + jitter: 0.8 to 1.2 for a jitter of 0.2. With
        // jitter below 1 it stays above 0, so no corner reaches the centre.
        for (Vec3& c : v) c = Normalized(c) * part.radius * (1 + part.jitter * (2 * rng.Next() - 1));
        static constexpr int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
        auto uv = [&](const Vec3& c) {
            return Vec2(c.x / (2 * part.radius) + 0.5f, c.z / (2 * part.radius) + 0.5f);
        };
        // Corners move only along their own rays from the origin, so even on a dented rock the
        // origin is behind every face and can serve as the inside point.
        for (const auto& f : faces)
            AddFlatTriangle(m, 0, {v[f[0]], v[f[1]], v[f[2]]}, {uv(v[f[0]]), uv(v[f[1]]), uv(v[f[2]])}, o);
    } else if (part.shape == "ball") {
        if (!(part.radius > 0) || part.sides < 3 || part.sides > 64 || part.rings < 2 || part.rings > 64)
            return Result<Mesh>::Fail("a ball needs a radius above 0, 3..64 sides and 2..64 rings");
        // j counts rings from the bottom pole (0) to the top pole (part.rings), and i counts steps
        // around y starting at +z.
        auto at = [&](int i, int j) {
            const float a = 2 * kPi * static_cast<float>(i) / part.sides,
                        t = kPi * static_cast<float>(j) / part.rings;
            return Vec3(part.radius * std::sin(t) * std::sin(a), -part.radius * std::cos(t),
                        part.radius * std::sin(t) * std::cos(a));
        };
        for (int j = 0; j < part.rings; ++j)
            for (int i = 0; i < part.sides; ++i) {
                const float u0 = static_cast<float>(i) / part.sides,
                            u1 = static_cast<float>(i + 1) / part.sides;
                const float v0 = 1 - static_cast<float>(j) / part.rings,
                            v1 = 1 - static_cast<float>(j + 1) / part.rings;
                const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                // On the first ring a and b meet at the bottom pole, and on the last c and d meet
                // at the top, so one triangle remains of each quad. With at least 2 rings these
                // are different rows.
                if (j == 0)
                    AddFlatTriangle(m, 0, {a, c, d}, {Vec2(u0, v0), Vec2(u1, v1), Vec2(u0, v1)}, o);
                else if (j == part.rings - 1)
                    AddFlatTriangle(m, 0, {a, b, d}, {Vec2(u0, v0), Vec2(u1, v0), Vec2(u0, v1)}, o);
                else
                    AddFlatQuad(m, 0, a, b, c, d, {u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, o);
            }
    } else {
        return Result<Mesh>::Fail("shape: '" + part.shape + "' is not box, prism, rock or ball");
    }
    return m;
}

}  // namespace

// Parts are merged in list order into one vertex stream. The first bad part ends the build, and
// its message starts with its index, such as "parts[2]: ".
Result<Mesh> BuildCompound(const CompoundParams& p) {
    if (p.parts.empty()) return Result<Mesh>::Fail("parts: a compound needs at least one part");
    Mesh mesh(p.name);
    for (size_t i = 0; i < p.parts.size(); ++i) {
        const CompoundPart& part = p.parts[i];
        const std::string where = "parts[" + std::to_string(i) + "]: ";
        if (part.subMesh < 0 || part.subMesh > 15) return Result<Mesh>::Fail(where + "subMesh must be 0..15");
        // Normals are divided by the scale below, and a negative axis would mirror the part and
        // reverse its winding.
        if (!(part.scale.x > 0 && part.scale.y > 0 && part.scale.z > 0))
            return Result<Mesh>::Fail(where + "scale must be above 0 on every axis");
        auto built = BuildPart(part);
        if (!built.ok()) return Result<Mesh>::Fail(where + built.error());
        const Mesh& m = built.value();
        const Quat rotation = Euler(part.rotation);
        const uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
        for (size_t v = 0; v < m.vertices.size(); ++v) {
            // Scale, then rotation, then position: with no rotation, scale (2, 1, 1) and position
            // (0, 1, 0), the vertex (0.5, 0, 0) lands at (1, 1, 0).
            mesh.vertices.push_back(part.position + rotation * (m.vertices[v] * part.scale));
            // Normals take the inverse scale, so they stay perpendicular to the scaled faces.
            mesh.normals.push_back(Normalized(rotation * (m.normals[v] / part.scale)));
            mesh.uv.push_back(m.uv[v]);
        }
        const size_t sub = static_cast<size_t>(part.subMesh);
        // Parts may share a sub-mesh, and an index that is skipped stays as an empty list.
        if (mesh.subMeshes.size() <= sub) mesh.subMeshes.resize(sub + 1);
        // Part indices start at 0, so they move up by first: after one box of 24 vertices, index 0
        // of the next part becomes 24.
        for (const auto& list : m.subMeshes)
            for (uint32_t index : list) mesh.subMeshes[sub].push_back(first + index);
    }
    Finish(mesh);
    return mesh;
}

// Only names and members are tied together here; the allowed ranges are checked in BuildEgg.
void EggParams::Describe(FieldList<EggParams>& f) {
    f.Add("name", &EggParams::name)
        .Add("width", &EggParams::width)
        .Add("height", &EggParams::height)
        .Add("bias", &EggParams::bias)
        .Add("segments", &EggParams::segments)
        .Add("rings", &EggParams::rings)
        .Add("uMin", &EggParams::uMin)
        .Add("uMax", &EggParams::uMax)
        .Add("tMin", &EggParams::tMin)
        .Add("tMax", &EggParams::tMax)
        .Add("thickness", &EggParams::thickness);
}

// BuildPart reads just the members its shape needs, such as sides, radius, radiusTop and height
// for a prism. position, rotation, scale and subMesh apply to every shape.
void CompoundPart::Describe(FieldList<CompoundPart>& f) {
    f.Add("shape", &CompoundPart::shape)
        .Add("size", &CompoundPart::size)
        .Add("sides", &CompoundPart::sides)
        .Add("rings", &CompoundPart::rings)
        .Add("radius", &CompoundPart::radius)
        .Add("radiusTop", &CompoundPart::radiusTop)
        .Add("height", &CompoundPart::height)
        .Add("jitter", &CompoundPart::jitter)
        .Add("seed", &CompoundPart::seed)
        .Add("position", &CompoundPart::position)
        .Add("rotation", &CompoundPart::rotation)
        .Add("scale", &CompoundPart::scale)
        .Add("subMesh", &CompoundPart::subMesh);
}

void CompoundParams::Describe(FieldList<CompoundParams>& f) {
    f.Add("name", &CompoundParams::name).Add("parts", &CompoundParams::parts);
}

// A new parameter needs its entry here as well as its range check in BuildRoadSlice.
void RoadSliceParams::Describe(FieldList<RoadSliceParams>& f) {
    f.Add("name", &RoadSliceParams::name);
    f.Add("width", &RoadSliceParams::width);
    f.Add("depth", &RoadSliceParams::depth);
    f.Add("thickness", &RoadSliceParams::thickness);
    f.Add("kerbHeight", &RoadSliceParams::kerbHeight);
    f.Add("kerbWidth", &RoadSliceParams::kerbWidth);
    f.Add("subdivisions", &RoadSliceParams::subdivisions);
    f.Add("lengthSegments", &RoadSliceParams::lengthSegments);
    f.Add("kerbSubMesh", &RoadSliceParams::kerbSubMesh);
    f.Add("groundWidth", &RoadSliceParams::groundWidth);
    f.Add("groundDrop", &RoadSliceParams::groundDrop);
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

template <class Record, class Build>
Result<Mesh> ReadAndBuild(const Json& fields, Build build) {
    Record record;
    // The context is built from null pointers alone, so a parameter record should hold plain
    // values that need no content library.
    ReadContext ctx(nullptr, nullptr, nullptr);
    // The builder runs only if the fields were read; otherwise the error names the field's path.
    if (!ReadFields(FieldsOf<Record>(), &record, fields, ctx, FieldMode::All))
        return Result<Mesh>::Fail(ctx.FieldPath() + ": " + ctx.error());
    return build(record);
}

}  // namespace

Result<Mesh> BuildMeshFromParameters(const Json& params) {
    if (!params.is_object()) return Result<Mesh>::Fail("the parameters must be a JSON object");
    auto kind = params.find("kind");
    if (kind == params.end() || !kind->is_string()) return Result<Mesh>::Fail("kind: expected a mesh kind");
    // Works on a copy because params is const and kind, which belongs to no record, has to be
    // removed before the fields are read. The iterator points into params, so the erase leaves it
    // valid.
    Json fields = params;
    fields.erase("kind");
    const std::string k = kind->get<std::string>();
    // A new kind needs a branch here, a record with a Describe, and its name in the message below.
    if (k == "road-slice") return ReadAndBuild<RoadSliceParams>(fields, BuildRoadSlice);
    if (k == "box") return ReadAndBuild<BoxParams>(fields, BuildBox);
    if (k == "collision-slice") return ReadAndBuild<CollisionSliceParams>(fields, BuildCollisionSlice);
    if (k == "egg") return ReadAndBuild<EggParams>(fields, BuildEgg);
    if (k == "compound") return ReadAndBuild<CompoundParams>(fields, BuildCompound);
    return Result<Mesh>::Fail("kind: '" + k + "' is not road-slice, box, collision-slice, egg or compound");
}

}  // namespace eng
