#include "platform/physics/Raycast.h"

#include <cmath>

#include "platform/physics/MeshCollider.h"
#include "platform/render/Mesh.h"
#include "platform/scene/World.h"

namespace eng {

namespace {

// Möller–Trumbore: the ray parameter of the hit on triangle (a, b, c), either face, or a negative
// value for none. dir need not be unit; the parameter is in units of dir.
float IntersectTriangle(const Vec3& origin, const Vec3& dir, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = glm::cross(dir, e2);
    const float det = glm::dot(e1, p);
    // Parallel to the plane, or a degenerate triangle.
    if (std::fabs(det) < 1e-12f) return -1;
    const float inv = 1.0f / det;
    const Vec3 s = origin - a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0 || u > 1) return -1;
    const Vec3 q = glm::cross(s, e1);
    const float v = glm::dot(dir, q) * inv;
    if (v < 0 || u + v > 1) return -1;
    return glm::dot(e2, q) * inv;
}

}  // namespace

bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit) {
    World* world = World::CurrentOrNull();
    const float length = Magnitude(direction);
    if (!world || !(length > 0) || !std::isfinite(length) || !(maxDistance >= 0)) return false;
    const Vec3 dir = direction / length;

    float best = maxDistance;
    bool found = false;
    RaycastHit nearest{};
    std::vector<Vec3> worldVertices;
    for (MeshCollider* collider : world->FindObjectsOfType<MeshCollider>()) {
        if (!collider->enabled() || !collider->sharedMesh) continue;
        const Mesh& mesh = *collider->sharedMesh;
        const Mat4& m = collider->transform().localToWorldMatrix();
        worldVertices.resize(mesh.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i)
            worldVertices[i] = MultiplyPoint(m, mesh.vertices[i]);
        const uint32_t n = static_cast<uint32_t>(worldVertices.size());
        for (const auto& triangles : mesh.subMeshes)
            for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
                const uint32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
                if (i0 >= n || i1 >= n || i2 >= n) continue;
                const Vec3 &a = worldVertices[i0], &b = worldVertices[i1], &c = worldVertices[i2];
                const float d = IntersectTriangle(origin, dir, a, b, c);
                // The first of equally near hits stays.
                if (d < 0 || (found ? d >= best : d > best)) continue;
                best = d;
                found = true;
                Vec3 normal = Normalized(glm::cross(b - a, c - a));
                // Both faces count: report the face the ray came in through.
                if (glm::dot(normal, dir) > 0) normal = -normal;
                nearest.point = origin + dir * d;
                nearest.normal = normal;
                nearest.distance = d;
                nearest.object = Ref<GameObject>(&collider->gameObject());
            }
    }
    if (found) hit = nearest;
    return found;
}

}  // namespace eng
