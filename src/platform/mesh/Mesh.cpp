#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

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
    Vec3 lo = vertices[0], hi = vertices[0];
    for (const Vec3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds.SetMinMax(lo, hi);
}

void Mesh::SetTriangles(std::vector<uint32_t> triangles, size_t subMesh) {
    if (subMeshes.size() <= subMesh) subMeshes.resize(subMesh + 1);
    subMeshes[subMesh] = std::move(triangles);
}

const std::vector<uint32_t>& Mesh::GetTriangles(size_t subMesh) const {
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

bool Mesh::IsClosedSolid() const {
    const size_t n = vertices.size();
    if (n == 0) return false;
    // Positions are matched on a grid a millionth of the mesh's size: copies of one corner computed
    // along different paths differ in their last bits. A pair split by a grid line only makes the
    // mesh read as open, which is the safe answer.
    Vec3 lo = vertices[0], hi = vertices[0];
    for (const Vec3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    const Vec3 span = hi - lo;
    const float cell = std::max({span.x, span.y, span.z, 1e-6f}) * 1e-6f;
    std::unordered_map<uint64_t, uint32_t> ids;
    std::vector<uint32_t> corner(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3 q = glm::round((vertices[i] - lo) / cell);
        const uint64_t key = (static_cast<uint64_t>(q.x) << 42) ^ (static_cast<uint64_t>(q.y) << 21) ^
                             static_cast<uint64_t>(q.z);
        corner[i] = ids.emplace(key, static_cast<uint32_t>(ids.size())).first->second;
    }
    // +1 for each run a -> b with a < b, -1 for each run b -> a: all zero when every edge is run once
    // each way. Runs are also counted apart, so that an edge run twice the same way cannot hide.
    std::unordered_map<uint64_t, int> balance, runs;
    double volume = 0;
    size_t triangles = 0;
    for (const auto& sub : subMeshes) {
        if (sub.size() % 3 != 0) return false;
        for (size_t t = 0; t < sub.size(); t += 3) {
            if (sub[t] >= n || sub[t + 1] >= n || sub[t + 2] >= n) return false;
            ++triangles;
            const Vec3 a = vertices[sub[t]] - lo, b = vertices[sub[t + 1]] - lo, c = vertices[sub[t + 2]] - lo;
            // Six times the signed volume of the tetrahedron to the corner of the box; summed over a
            // closed surface it is the enclosed volume, positive when the fronts face out.
            volume += static_cast<double>(glm::dot(glm::cross(b - a, c - a), a));
            for (int e = 0; e < 3; ++e) {
                const uint32_t from = corner[sub[t + e]], to = corner[sub[t + (e + 1) % 3]];
                // An edge collapsed to a point (a sliver at a pole) bounds nothing.
                if (from == to) continue;
                const uint64_t key = (static_cast<uint64_t>(std::min(from, to)) << 32) | std::max(from, to);
                balance[key] += from < to ? 1 : -1;
                if (++runs[key] > 2) return false;
            }
        }
    }
    if (triangles < 4) return false;
    for (const auto& [edge, b] : balance)
        if (b != 0) return false;
    return volume > 0;
}

}  // namespace eng
