#pragma once
// Triangle meshes: vertex streams plus one index list per sub-mesh.
//
// Generated meshes that change at run time are shared as std::shared_ptr<Mesh>; loaded assets as
// std::shared_ptr<const Mesh>. Positions and bounds are in the mesh's own (model) space, scene units.
// A triangle's front is the side from which its corners run clockwise; with the ordinary cross
// product in this left-handed space, cross(b - a, c - a) points out of the front.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/Maths.h"

namespace eng {

// An axis-aligned box.
struct Bounds {
    Vec3 center{0.0f};
    // Half the size on each axis, never negative.
    Vec3 extents{0.0f};

    Bounds() = default;
    Bounds(const Vec3& c, const Vec3& size) : center(c), extents(size * 0.5f) {}

    Vec3 Min() const { return center - extents; }
    Vec3 Max() const { return center + extents; }
    Vec3 size() const { return extents * 2.0f; }
    void SetMinMax(const Vec3& min, const Vec3& max) {
        center = (min + max) * 0.5f;
        extents = (max - min) * 0.5f;
    }
    // Grows the box to include point.
    void Encapsulate(const Vec3& point) { SetMinMax(glm::min(Min(), point), glm::max(Max(), point)); }
    void Encapsulate(const Bounds& other) {
        SetMinMax(glm::min(Min(), other.Min()), glm::max(Max(), other.Max()));
    }
    bool Contains(const Vec3& p) const {
        return glm::all(glm::greaterThanEqual(p, Min())) && glm::all(glm::lessThanEqual(p, Max()));
    }
};

class Mesh {
public:
    std::string name;
    std::vector<Vec3> vertices, normals;
    // xyz the tangent direction, w the bitangent sign.
    std::vector<Vec4> tangents;
    std::vector<Vec2> uv, uv2;
    // Triangle index lists, three indices a triangle, into the vertex streams.
    std::vector<std::vector<uint32_t>> subMeshes;
    Bounds bounds;

    Mesh() = default;
    explicit Mesh(std::string meshName) : name(std::move(meshName)) {}

    // Empties every stream and sub-mesh; the name stays.
    void Clear();
    // The bounds of the vertices (an empty box at the origin for none).
    void RecalculateBounds();
    size_t vertexCount() const { return vertices.size(); }
    size_t subMeshCount() const { return subMeshes.size(); }
    // Sets the triangles of a sub-mesh, adding empty sub-meshes up to it when needed.
    void SetTriangles(std::vector<uint32_t> triangles, size_t subMesh);
    // The triangles of a sub-mesh; empty for a sub-mesh that does not exist.
    const std::vector<uint32_t>& GetTriangles(size_t subMesh) const;
    // Every index is below vertexCount(), every list is whole triangles and every non-empty optional
    // stream matches the vertex count. Otherwise message says what is wrong.
    bool Validate(std::string* message = nullptr) const;
    // True when the triangles of all sub-meshes together bound a solid from outside: every edge
    // (vertices at one position count as one, so seams of split normals or uv do not open it) is
    // run once in each direction, and the fronts face out. Seen from anywhere outside, the nearest
    // surface of such a mesh is then always a front, so its backs can be skipped when only the
    // nearest depth matters (shadow maps).
    bool IsClosedSolid() const;
};

}  // namespace eng
