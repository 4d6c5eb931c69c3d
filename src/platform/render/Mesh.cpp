/*
 * Keeps a mesh's vertex streams, index lists and bounds. The bounds are stored, so code that
 * changes vertices must call RecalculateBounds afterwards. SetTriangles accepts indices unchecked;
 * Validate tests them later against the vertex count.
 */
#include "platform/render/Mesh.h"

namespace eng {

void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    tangents.clear();
    uv.clear();
    uv2.clear();
    subMeshes.clear();
    bounds = Bounds();
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = Bounds();
        return;
    }
    // Starting from a real vertex rather than zero keeps the origin out of the box of a mesh that
    // lies away from it.
    Vec3 lo = vertices[0], hi = vertices[0];
    for (const Vec3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds.SetMinMax(lo, hi);
}

void Mesh::SetTriangles(std::vector<uint32_t> triangles, size_t subMesh) {
    // Setting sub-mesh 2 of an empty mesh also creates 0 and 1, with no triangles.
    if (subMeshes.size() <= subMesh) subMeshes.resize(subMesh + 1);
    subMeshes[subMesh] = std::move(triangles);
}

const std::vector<uint32_t>& Mesh::GetTriangles(size_t subMesh) const {
    // Static, so the reference returned for an index out of range outlives the call.
    static const std::vector<uint32_t> none;
    return subMesh < subMeshes.size() ? subMeshes[subMesh] : none;
}

bool Mesh::Validate(std::string* message) const {
    auto fail = [&](std::string what) {
        if (message) *message = std::move(what);
        return false;
    };
    const size_t n = vertices.size();
    auto check = [&](size_t count, const char* stream) {
        // A stream is either absent or has one entry per vertex.
        return count == 0 || count == n ? true
                                        : fail(std::string(stream) + " has " + std::to_string(count) +
                                               " entries for " + std::to_string(n) + " vertices");
    };
    if (!check(normals.size(), "normals") || !check(tangents.size(), "tangents") || !check(uv.size(), "uv") ||
        !check(uv2.size(), "uv2"))
        return false;
    for (size_t s = 0; s < subMeshes.size(); ++s) {
        if (subMeshes[s].size() % 3 != 0)
            return fail("sub-mesh " + std::to_string(s) + " is not a list of whole triangles");
        for (uint32_t i : subMeshes[s])
            if (i >= n)
                return fail("sub-mesh " + std::to_string(s) + " uses vertex " + std::to_string(i) + " of " +
                            std::to_string(n));
    }
    return true;
}

}  // namespace eng
