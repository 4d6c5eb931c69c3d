// The collision shapes of colliders: primitives sized by their fields and the world scale, and the
// triangle-mesh BVHs shared by every collider of one mesh and content version.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mesh/Mesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/PhysicMaterial.h"
#include "platform/physics/PhysicsImpl.h"

namespace eng {
namespace {

// Bullet's default; colliders that share a dynamic body's surface take the first part's values.
constexpr float kDefaultFriction = 0.6f;
// Smallest half size of a shape, in scene units: Bullet needs volume.
constexpr float kMinExtent = 1e-4f;

// One word of a fingerprint, mixed with its place in the sequence: one multiply, with the high bits
// folded back so that the sum of the mixes is not linear in the words.
inline uint64_t MixWord(uint64_t w, uint64_t place) {
    const uint64_t x = (w ^ (place * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return x ^ (x >> 29);
}

// A cheap summary of a mesh's content: counts, storage, bounds and a strided sample. In-place edits
// by a mesh's generator change at least one of these in practice. Every static mesh collider reads
// it at every step, so each word is mixed on its own and the mixes are summed: no chain runs from
// one word to the next, and the samples are read and mixed side by side.
uint64_t MeshFingerprint(const Mesh& m) {
    uint64_t h = 0, place = 0;
    auto word = [&h, &place](uint64_t w) { h += MixWord(w, ++place); };
    auto vec = [&word](const Vec3& v) {
        uint32_t b[3];
        std::memcpy(b, &v, sizeof b);
        word((uint64_t(b[0]) << 32) | b[1]);
        word(b[2]);
    };
    word(m.vertices.size());
    word(reinterpret_cast<uintptr_t>(m.vertices.data()));
    word(m.subMeshes.size());
    vec(m.bounds.center);
    vec(m.bounds.extents);
    constexpr size_t kSamples = 8;
    if (!m.vertices.empty()) {
        const size_t stride = std::max<size_t>(1, m.vertices.size() / kSamples);
        for (size_t i = 0; i < m.vertices.size(); i += stride) vec(m.vertices[i]);
        vec(m.vertices.back());
    }
    for (const auto& tris : m.subMeshes) {
        word(tris.size());
        word(reinterpret_cast<uintptr_t>(tris.data()));
        if (tris.empty()) continue;
        const size_t stride = std::max<size_t>(1, tris.size() / kSamples);
        for (size_t i = 0; i < tris.size(); i += stride) word(tris[i]);
        word(tris.back());
    }
    return h;
}

// Turns any float into a usable size: -0.5 gives 0.5, while 0, NaN and infinity give kMinExtent.
float Positive(float v) {
    return std::isfinite(v) ? std::max(kMinExtent, std::fabs(v)) : kMinExtent;
}

}  // namespace

std::shared_ptr<MeshShape> PhysicsWorld::Impl::MeshShapeFor(const std::shared_ptr<Mesh>& mesh,
                                                            uint64_t print) {
    auto& slot = meshCache[mesh.get()];
    if (auto shared = slot.lock();
        shared && shared->fingerprint == print && !shared->mesh.expired() && shared->mesh.lock() == mesh)
        return shared;
    auto s = std::make_shared<MeshShape>();
    s->mesh = mesh;
    s->fingerprint = print;
    const uint32_t n = static_cast<uint32_t>(mesh->vertices.size());
    for (const auto& tris : mesh->subMeshes)
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            if (tris[t] >= n || tris[t + 1] >= n || tris[t + 2] >= n) continue;
            s->indices.push_back(static_cast<int>(tris[t]));
            s->indices.push_back(static_cast<int>(tris[t + 1]));
            s->indices.push_back(static_cast<int>(tris[t + 2]));
        }
    if (s->indices.empty()) {
        // No entry is left expired here: the cache is pruned only at the end of a frame that let a
        // BVH go.
        if (slot.expired()) meshCache.erase(mesh.get());
        return nullptr;
    }
    s->vertices.reserve(mesh->vertices.size() * 3);
    for (const Vec3& v : mesh->vertices) {
        s->vertices.push_back(v.x);
        s->vertices.push_back(v.y);
        s->vertices.push_back(v.z);
    }
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(s->indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(s->indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(n);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(s->vertices.data());
    part.m_vertexStride = 3 * sizeof(btScalar);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    s->arrays = std::make_unique<btTriangleIndexVertexArray>();
    s->arrays->addIndexedMesh(part, PHY_INTEGER);
    s->bvh = std::make_unique<btBvhTriangleMeshShape>(s->arrays.get(), true);
    slot = s;
    return s;
}

uint64_t PhysicsWorld::Impl::PrintOf(const Mesh& mesh) const {
    if (!passPrinting) return MeshFingerprint(mesh);
    for (const auto& [m, print] : passPrints)
        if (m == &mesh) return print;
    const uint64_t print = MeshFingerprint(mesh);
    passPrints.emplace_back(&mesh, print);
    return print;
}

// The shape key of a collider now, or false when it has no shape (a mesh collider without a mesh).
bool PhysicsWorld::Impl::KeyFor(const ColliderEntry& e, const Vec3& scale, ShapeKey& key) const {
    const Collider& c = *e.c;
    key = ShapeKey{};
    key.trigger = c.isTrigger;
    key.scale = scale;
    switch (e.kind) {
        case ColliderEntry::Box:
            key.type = ShapeKey::Box;
            key.a = static_cast<const BoxCollider&>(c).size;
            return true;
        case ColliderEntry::Sphere:
            key.type = ShapeKey::Sphere;
            key.a = Vec3(static_cast<const SphereCollider&>(c).radius, 0, 0);
            return true;
        case ColliderEntry::Capsule: {
            const auto& capsule = static_cast<const CapsuleCollider&>(c);
            key.type = ShapeKey::Capsule;
            key.a = Vec3(capsule.radius, capsule.height, static_cast<float>(capsule.direction));
            return true;
        }
        case ColliderEntry::MeshKind: {
            const auto& mc = static_cast<const MeshCollider&>(c);
            if (!mc.sharedMesh) return false;
            key.type = mc.convex ? ShapeKey::Hull : ShapeKey::Mesh;
            key.mesh = mc.sharedMesh.get();
            key.meshPrint = PrintOf(*mc.sharedMesh);
            key.material = mc.sharedMaterial.get();
            return true;
        }
        case ColliderEntry::Other:
            return false;
    }
    return false;
}

// Builds from e.key, which must be filled first. Primitives use the absolute scale; mesh and hull
// keep its sign, so a negative scale mirrors them.
bool PhysicsWorld::Impl::BuildShape(ColliderEntry& e) {
    const ShapeKey& k = e.key;
    const Vec3 s = glm::abs(k.scale);
    switch (k.type) {
        case ShapeKey::Box: {
            // Bullet takes half sizes: a size of 2 at scale 3 gives 3.
            const Vec3 half(Positive(k.a.x * s.x * 0.5f), Positive(k.a.y * s.y * 0.5f),
                            Positive(k.a.z * s.z * 0.5f));
            auto box = std::make_unique<btBoxShape>(ToBt(half));
            // The margin lives inside the box; keep it small against thin boxes.
            box->setMargin(std::min(0.04f, 0.25f * std::min({half.x, half.y, half.z})));
            e.shape = std::move(box);
            return true;
        }
        case ShapeKey::Sphere:
            // A sphere cannot be stretched, so the largest axis decides: radius 0.5 at scale (1,
            // 2, 3) becomes 1.5.
            e.shape = std::make_unique<btSphereShape>(Positive(k.a.x * std::max({s.x, s.y, s.z})));
            return true;
        case ShapeKey::Capsule: {
            int axis = static_cast<int>(k.a.z);
            if (axis < 0 || axis > 2) axis = 1;
            const float cross = axis == 0   ? std::max(s.y, s.z)
                                : axis == 1 ? std::max(s.x, s.z)
                                            : std::max(s.x, s.y);
            const float radius = Positive(k.a.x * cross);
            // The collider's height includes both caps, Bullet's only the part between them:
            // height 2 with radius 0.5 leaves 1. A height below twice the radius leaves 0, which
            // is a sphere.
            const float cylinder = std::max(0.0f, std::fabs(k.a.y * s[axis]) - 2 * radius);
            if (axis == 0)
                e.shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
            else if (axis == 1)
                e.shape = std::make_unique<btCapsuleShape>(radius, cylinder);
            else
                e.shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
            return true;
        }
        case ShapeKey::Mesh: {
            auto* mc = static_cast<MeshCollider*>(e.c);
            e.mesh = MeshShapeFor(mc->sharedMesh, k.meshPrint);
            if (!e.mesh) return false;
            const Vec3 scale = SafeScale(k.scale);
            // At unit scale no wrapper is made and ShapeOf hands out the shared BVH itself. The
            // ray cast reads a set shape on a mesh key as the sign that its normal needs scaling.
            if (scale != Vec3(1.0f))
                e.shape = std::make_unique<btScaledBvhTriangleMeshShape>(e.mesh->bvh.get(), ToBt(scale));
            return true;
        }
        case ShapeKey::Hull: {
            auto* mc = static_cast<MeshCollider*>(e.c);
            // Fewer than four points cannot enclose a volume.
            if (mc->sharedMesh->vertices.size() < 4) return false;
            auto hull = std::make_unique<btConvexHullShape>();
            const Vec3 scale = SafeScale(k.scale);
            // The scale is baked into the points. Passing false puts off the bounds update, which
            // is then done once after the loop.
            for (const Vec3& v : mc->sharedMesh->vertices) hull->addPoint(ToBt(v * scale), false);
            hull->recalcLocalAabb();
            hull->optimizeConvexHull();
            e.shape = std::move(hull);
            return true;
        }
    }
    return false;
}

// The pointer is not owned by the caller, and is null for an entry with neither its own shape nor
// a mesh.
btCollisionShape* PhysicsWorld::Impl::ShapeOf(ColliderEntry& e) const {
    if (e.shape) return e.shape.get();
    return e.mesh ? e.mesh->bvh.get() : nullptr;
}

void PhysicsWorld::Impl::Surface(btCollisionObject& o, const ColliderEntry& e) const {
    float friction = kDefaultFriction, restitution = 0;
    if (e.key.material) {
        friction = e.key.material->dynamicFriction;
        restitution = e.key.material->bounciness;
    }
    o.setFriction(friction);
    o.setRestitution(restitution);
}

void PhysicsWorld::Impl::ReleaseShape(ColliderEntry& e) {
    // A scaled shape points into the mesh's BVH, so it has to go first. The BVH then moves to
    // released, where MeshShapeFor can still find it through the cache.
    e.shape.reset();
    if (e.mesh) released.push_back(std::move(e.mesh));
    e.mesh.reset();
}

}  // namespace eng
