#include "platform/physics/Physics.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Raycast.h"
#include "platform/render/Components.h"
#include "platform/render/Mesh.h"

namespace eng {
namespace {

constexpr const char* kLog = "Physics";
// Bullet's default; colliders that share a dynamic body's surface take the first part's values.
constexpr float kDefaultFriction = 0.6f;
constexpr float kAngularDamping = 0.05f;
// Smallest half size of a shape, in scene units: Bullet needs volume.
constexpr float kMinExtent = 1e-4f;

btVector3 ToBt(const Vec3& v) {
    return {v.x, v.y, v.z};
}
Vec3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion ToBt(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
Quat FromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
btTransform ToBt(const Vec3& p, const Quat& q) {
    return btTransform(ToBt(q), ToBt(p));
}

bool ValidLayer(int layer) {
    return layer >= 0 && layer < 32;
}
uint32_t LayerBit(int layer) {
    return ValidLayer(layer) ? 1u << layer : 0u;
}

// World pose of a collider's shape: the transform's rotation, the centre offset through the full
// (scaled) matrix.
void ShapePose(const Collider& c, Vec3& position, Quat& rotation) {
    const Transform& t = c.transform();
    position = c.center == Vec3(0.0f) ? t.position() : t.TransformPoint(c.center);
    rotation = t.rotation();
}

// A cheap summary of a mesh's content: counts, storage, bounds and a strided sample. In-place edits
// by a mesh's generator change at least one of these in practice.
uint64_t MeshFingerprint(const Mesh& m) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    auto word = [&h](uint64_t w) {
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    };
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

Vec3 SafeScale(Vec3 s) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(s[i])) s[i] = 1;
        if (std::fabs(s[i]) < 1e-6f) s[i] = s[i] < 0 ? -1e-6f : 1e-6f;
    }
    return s;
}

float Positive(float v) {
    return std::isfinite(v) ? std::max(kMinExtent, std::fabs(v)) : kMinExtent;
}

}  // namespace

// ---- internal records ----

struct ColliderEntry;
struct BodyEntry;

// What a Bullet object's user pointer names: one collider, or a dynamic body (whose parts are told
// apart by the compound child index of a contact).
struct Proxy {
    ColliderEntry* collider = nullptr;
    BodyEntry* body = nullptr;
    uint32_t layerBits = 0;
    // Layers any of layerBits may touch.
    uint32_t collideMask = 0;
    bool noContacts = false;
};

// A triangle mesh's BVH, built once per mesh and content version and shared by its colliders.
struct MeshShape {
    std::weak_ptr<Mesh> mesh;
    uint64_t fingerprint = 0;
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> bvh;
};

enum class Role { None, Static, Kinematic, DynamicPart, DynamicTrigger };

struct ShapeKey {
    enum Type { Box, Sphere, Capsule, Mesh, Hull } type = Box;
    Vec3 a{0};
    Vec3 scale{1};
    const eng::Mesh* mesh = nullptr;
    uint64_t meshPrint = 0;
    const PhysicMaterial* material = nullptr;
    bool trigger = false;
    friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

struct BodyEntry {
    Rigidbody* rb = nullptr;
    uint32_t id = 0;
    // Settings the Bullet objects were built with.
    float mass = 1;
    bool kinematic = false;
    bool useGravity = true;
    // Dynamic bodies: one Bullet body made of the solid parts.
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btEmptyShape> empty;
    std::vector<ColliderEntry*> parts;
    Proxy proxy;
    bool dirty = true;
    // The transform matrix the last write-back left; anything else means code moved the body.
    Mat4 written{0.0f};
    Vec3 angularVelocity{0};
    // MovePosition/MoveRotation applied this step: kinematic colliders sweep instead of teleporting.
    bool swept = false;
};

struct ColliderEntry {
    Collider* c = nullptr;
    uint32_t id = 0;
    // The collider's class, found once.
    enum Kind { Box, Sphere, Capsule, MeshKind, Other } kind = Other;
    BodyEntry* body = nullptr;
    Role role = Role::None;
    ShapeKey key;
    bool built = false;
    // Whether the body was kinematic when the role was chosen.
    bool builtKinematic = false;
    std::unique_ptr<btCollisionShape> shape;
    std::shared_ptr<MeshShape> mesh;
    // Static, kinematic and dynamic-trigger roles: the collider's own Bullet object.
    std::unique_ptr<btCollisionObject> object;
    Proxy proxy;
    Mat4 matrix{0.0f};
    int layer = 0;
    // Dynamic parts: pose relative to the body.
    Vec3 relPosition{0};
    Quat relRotation{1, 0, 0, 0};
    bool warnedNonConvex = false;
    // ResolveBody's memo.
    uint64_t resolvedChain = 0;
    uint64_t resolvedEpoch = 0;
    BodyEntry* resolvedBody = nullptr;
};

namespace {

struct LayerFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
        auto* a = o0 ? static_cast<Proxy*>(o0->getUserPointer()) : nullptr;
        auto* b = o1 ? static_cast<Proxy*>(o1->getUserPointer()) : nullptr;
        if (!a || !b || a->noContacts || b->noContacts) return false;
        BodyEntry* ba = a->body ? a->body : nullptr;
        BodyEntry* bb = b->body ? b->body : nullptr;
        // Static against static never needs a test; one body's colliders never touch each other.
        if (!ba && !bb) return false;
        if (ba && ba == bb) return false;
        return (a->collideMask & b->layerBits) != 0;
    }
};

// The closest hit, with the compound child that was hit.
struct ClosestHit : btCollisionWorld::ClosestRayResultCallback {
    ClosestHit(const btVector3& from, const btVector3& to, bool hitTriggers)
        : ClosestRayResultCallback(from, to), hitTriggers(hitTriggers) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        auto* p = o ? static_cast<Proxy*>(o->getUserPointer()) : nullptr;
        if (!p || p->noContacts) return false;
        if (!hitTriggers && (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE))
            return false;
        return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    bool hitTriggers;
    int part = -1;
};

uint64_t PairKey(uint32_t a, uint32_t b) {
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

}  // namespace

struct PhysicsWorld::Impl {
    explicit Impl(World& w) : world(w) {
        dynamics.getPairCache()->setOverlapFilterCallback(&filter);
        // Static objects' boxes are refreshed by hand when they move.
        dynamics.setForceUpdateAllAabbs(false);
        std::fill(std::begin(collide), std::end(collide), ~0u);
    }
    ~Impl() {
        for (auto& e : colliders) Teardown(*e);
        for (auto& b : bodies) DestroyBodyObject(*b);
    }

    World& world;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
    LayerFilter filter;

    // Bit j of collide[i]: layers i and j touch.
    uint32_t collide[32];
    bool matrixChanged = false;
    Vec3 appliedGravity{0, -10, 0};

    std::vector<std::unique_ptr<ColliderEntry>> colliders;
    std::unordered_map<const Collider*, ColliderEntry*> colliderIndex;
    std::vector<std::unique_ptr<BodyEntry>> bodies;
    std::unordered_map<const Rigidbody*, BodyEntry*> bodyIndex;
    // The first live body of each object.
    std::unordered_map<const GameObject*, BodyEntry*> bodyOfObject;
    // Counts changes of the set of bodies (from 1, so a fresh collider never matches).
    uint64_t bodyEpoch = 1;
    uint32_t nextId = 1;

    std::unordered_map<const Mesh*, std::weak_ptr<MeshShape>> meshCache;
    // Mesh shapes let go of this frame: a collider switched off and on again (a ground probe's
    // clearance) finds its BVH still there.
    std::vector<std::shared_ptr<MeshShape>> released;

    std::unordered_set<uint64_t> touching;

    // ---- lookups ----

    ColliderEntry* Find(const Collider* c) const {
        auto it = colliderIndex.find(c);
        return it == colliderIndex.end() ? nullptr : it->second;
    }
    BodyEntry* Find(const Rigidbody* b) const {
        auto it = bodyIndex.find(b);
        return it == bodyIndex.end() ? nullptr : it->second;
    }
    // The nearest live body at or above the collider. The answer is kept until the set of bodies or
    // the collider's chain of ancestors changes.
    BodyEntry* ResolveBody(ColliderEntry& e) const {
        if (bodyOfObject.empty()) return nullptr;
        uint64_t chain = 0;
        for (const Transform* t = &e.c->transform(); t; t = t->parent())
            chain = (chain ^ reinterpret_cast<uintptr_t>(t)) * 0x100000001B3ull;
        if (chain == e.resolvedChain && bodyEpoch == e.resolvedEpoch) return e.resolvedBody;
        e.resolvedChain = chain;
        e.resolvedEpoch = bodyEpoch;
        e.resolvedBody = nullptr;
        for (const Transform* t = &e.c->transform(); t; t = t->parent()) {
            auto it = bodyOfObject.find(&t->gameObject());
            if (it != bodyOfObject.end()) {
                e.resolvedBody = it->second;
                break;
            }
        }
        return e.resolvedBody;
    }
    uint32_t MaskFor(uint32_t bits) const {
        uint32_t mask = 0;
        for (int i = 0; i < 32; ++i)
            if (bits >> i & 1u) mask |= collide[i];
        return mask;
    }
    bool LayersTouch(int a, int b) const {
        if (!ValidLayer(a) || !ValidLayer(b)) return true;
        return collide[a] >> b & 1u;
    }

    // ---- shapes ----

    std::shared_ptr<MeshShape> MeshShapeFor(const std::shared_ptr<Mesh>& mesh, uint64_t print) {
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
        if (s->indices.empty()) return nullptr;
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

    // The shape key of a collider now, or false when it has no shape (a mesh collider without a mesh).
    static bool KeyFor(const ColliderEntry& e, const Vec3& scale, ShapeKey& key) {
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
                key.meshPrint = MeshFingerprint(*mc.sharedMesh);
                key.material = mc.sharedMaterial.get();
                return true;
            }
            case ColliderEntry::Other:
                return false;
        }
        return false;
    }

    bool BuildShape(ColliderEntry& e) {
        const ShapeKey& k = e.key;
        const Vec3 s = glm::abs(k.scale);
        switch (k.type) {
            case ShapeKey::Box: {
                const Vec3 half(Positive(k.a.x * s.x * 0.5f), Positive(k.a.y * s.y * 0.5f),
                                Positive(k.a.z * s.z * 0.5f));
                auto box = std::make_unique<btBoxShape>(ToBt(half));
                // The margin lives inside the box; keep it small against thin boxes.
                box->setMargin(std::min(0.04f, 0.25f * std::min({half.x, half.y, half.z})));
                e.shape = std::move(box);
                return true;
            }
            case ShapeKey::Sphere:
                e.shape = std::make_unique<btSphereShape>(Positive(k.a.x * std::max({s.x, s.y, s.z})));
                return true;
            case ShapeKey::Capsule: {
                int axis = static_cast<int>(k.a.z);
                if (axis < 0 || axis > 2) axis = 1;
                const float cross = axis == 0   ? std::max(s.y, s.z)
                                    : axis == 1 ? std::max(s.x, s.z)
                                                : std::max(s.x, s.y);
                const float radius = Positive(k.a.x * cross);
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
                if (scale != Vec3(1.0f))
                    e.shape = std::make_unique<btScaledBvhTriangleMeshShape>(e.mesh->bvh.get(), ToBt(scale));
                return true;
            }
            case ShapeKey::Hull: {
                auto* mc = static_cast<MeshCollider*>(e.c);
                if (mc->sharedMesh->vertices.size() < 4) return false;
                auto hull = std::make_unique<btConvexHullShape>();
                const Vec3 scale = SafeScale(k.scale);
                for (const Vec3& v : mc->sharedMesh->vertices) hull->addPoint(ToBt(v * scale), false);
                hull->recalcLocalAabb();
                hull->optimizeConvexHull();
                e.shape = std::move(hull);
                return true;
            }
        }
        return false;
    }

    btCollisionShape* ShapeOf(ColliderEntry& e) const {
        if (e.shape) return e.shape.get();
        return e.mesh ? e.mesh->bvh.get() : nullptr;
    }

    void Surface(btCollisionObject& o, const ColliderEntry& e) const {
        float friction = kDefaultFriction, restitution = 0;
        if (e.key.material) {
            friction = e.key.material->dynamicFriction;
            restitution = e.key.material->bounciness;
        }
        o.setFriction(friction);
        o.setRestitution(restitution);
    }

    // ---- collider objects ----

    void ReleaseShape(ColliderEntry& e) {
        e.shape.reset();
        if (e.mesh) released.push_back(std::move(e.mesh));
        e.mesh.reset();
    }

    // Takes the collider's Bullet objects out; a dynamic body it was part of is rebuilt at the next
    // sync.
    void Teardown(ColliderEntry& e) {
        if (e.object) {
            if (auto* rb = btRigidBody::upcast(e.object.get()))
                dynamics.removeRigidBody(rb);
            else
                dynamics.removeCollisionObject(e.object.get());
            e.object.reset();
        }
        if (e.role == Role::DynamicPart && e.body) {
            DestroyBodyObject(*e.body);
            e.body->dirty = true;
        }
        ReleaseShape(e);
        e.role = Role::None;
        e.built = false;
    }

    void FillProxy(ColliderEntry& e) {
        e.proxy = Proxy{};
        e.proxy.collider = &e;
        e.proxy.body = e.body;
        e.proxy.layerBits = LayerBit(e.layer);
        e.proxy.collideMask = MaskFor(e.proxy.layerBits);
    }

    void BuildStandalone(ColliderEntry& e) {
        FillProxy(e);
        Vec3 p;
        Quat q;
        ShapePose(*e.c, p, q);
        const btTransform pose = ToBt(p, q);
        btCollisionShape* shape = ShapeOf(e);
        int flags = e.key.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
        if (e.role == Role::Static) {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(shape);
            o->setWorldTransform(pose);
            o->setInterpolationWorldTransform(pose);
            o->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
            o->setActivationState(ISLAND_SLEEPING);
            o->setUserPointer(&e.proxy);
            Surface(*o, e);
            dynamics.addCollisionObject(o.get(), btBroadphaseProxy::DefaultFilter,
                                        btBroadphaseProxy::AllFilter);
            e.object = std::move(o);
        } else {
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape, btVector3(0, 0, 0));
            auto o = std::make_unique<btRigidBody>(info);
            o->setWorldTransform(pose);
            o->setInterpolationWorldTransform(pose);
            o->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
            o->forceActivationState(DISABLE_DEACTIVATION);
            o->setUserPointer(&e.proxy);
            Surface(*o, e);
            dynamics.addRigidBody(o.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
            e.object = std::move(o);
        }
    }

    Role RoleFor(ColliderEntry& e, BodyEntry* body) {
        if (!body) return Role::Static;
        if (body->kinematic) return Role::Kinematic;
        if (e.c->isTrigger) return Role::DynamicTrigger;
        if (e.key.type == ShapeKey::Mesh) {
            if (!e.warnedNonConvex) {
                e.warnedNonConvex = true;
                Log::Warning(
                    e.c->LogSource(),
                    "a non-convex MeshCollider cannot be part of a dynamic Rigidbody; it is left out "
                    "(make the body kinematic or the collider convex)");
            }
            return Role::None;
        }
        return Role::DynamicPart;
    }

    void SetPose(ColliderEntry& e, bool sweep) {
        Vec3 p;
        Quat q;
        ShapePose(*e.c, p, q);
        const btTransform pose = ToBt(p, q);
        e.object->setWorldTransform(pose);
        if (!sweep) e.object->setInterpolationWorldTransform(pose);
        dynamics.updateSingleAabb(e.object.get());
    }

    void RelativePose(const ColliderEntry& e, const BodyEntry& b, Vec3& relP, Quat& relQ) const {
        const Transform& bt = b.rb->transform();
        Vec3 p;
        Quat q;
        ShapePose(*e.c, p, q);
        const Quat inv = glm::inverse(bt.rotation());
        relP = inv * (p - bt.position());
        relQ = inv * q;
    }

    // Brings one collider up to date.
    void SyncCollider(ColliderEntry& e) {
        Collider& c = *e.c;
        BodyEntry* body = ResolveBody(e);
        const Mat4& m = c.transform().localToWorldMatrix();
        const bool moved = m != e.matrix;
        const Vec3 scale = moved || !e.built ? c.transform().lossyScale() : e.key.scale;
        ShapeKey key;
        const bool hasShape = KeyFor(e, scale, key);
        const int layer = c.gameObject().layer();
        if (!hasShape) {
            if (e.built) Teardown(e);
            e.body = body;
            e.matrix = m;
            return;
        }
        if (!e.built || body != e.body || !(key == e.key) || (body && body->kinematic != e.builtKinematic)) {
            Teardown(e);
            if (e.body && e.body != body) e.body->dirty = true;
            e.body = body;
            e.key = key;
            e.layer = layer;
            e.matrix = m;
            e.built = true;
            e.builtKinematic = body && body->kinematic;
            if (!BuildShape(e)) {
                ReleaseShape(e);
                return;
            }
            e.role = RoleFor(e, body);
            if (e.role == Role::DynamicPart) {
                body->dirty = true;
                DestroyBodyObject(*body);
            } else if (e.role != Role::None) {
                BuildStandalone(e);
            }
            return;
        }
        if (layer != e.layer) {
            e.layer = layer;
            if (e.object) {
                FillProxy(e);
                dynamics.refreshBroadphaseProxy(e.object.get());
            } else if (e.role == Role::DynamicPart && body) {
                body->dirty = true;
                DestroyBodyObject(*body);
            }
        }
        if (moved) {
            e.matrix = m;
            if (e.object) SetPose(e, e.role == Role::Kinematic && body && body->swept);
        }
        if (e.role == Role::DynamicPart && body && !body->dirty && body->compound) {
            Vec3 p;
            Quat q;
            RelativePose(e, *body, p, q);
            if (glm::distance(p, e.relPosition) > 1e-5f ||
                std::fabs(glm::dot(q, e.relRotation)) < 1 - 1e-6f) {
                const auto it = std::find(body->parts.begin(), body->parts.end(), &e);
                if (it != body->parts.end()) {
                    e.relPosition = p;
                    e.relRotation = q;
                    body->compound->updateChildTransform(static_cast<int>(it - body->parts.begin()),
                                                         ToBt(p, q));
                }
            }
        } else if (e.role == Role::DynamicPart && body && !body->dirty && body->body && moved) {
            // A single part used directly: moving it off the body's origin needs a compound.
            Vec3 p;
            Quat q;
            RelativePose(e, *body, p, q);
            if (glm::length(p) > 1e-5f || std::fabs(q.w) < 1 - 1e-6f) {
                body->dirty = true;
                DestroyBodyObject(*body);
            }
        }
    }

    // ---- dynamic bodies ----

    void DestroyBodyObject(BodyEntry& b) {
        if (b.body) {
            b.rb->velocity_ = FromBt(b.body->getLinearVelocity());
            b.angularVelocity = FromBt(b.body->getAngularVelocity());
            dynamics.removeRigidBody(b.body.get());
            b.body.reset();
        }
        b.compound.reset();
        b.empty.reset();
        b.parts.clear();
    }

    void BuildBody(BodyEntry& b) {
        DestroyBodyObject(b);
        b.dirty = false;
        Transform& t = b.rb->transform();
        for (auto& e : colliders)
            if (e->body == &b && e->role == Role::DynamicPart && ShapeOf(*e)) b.parts.push_back(e.get());
        b.proxy = Proxy{};
        b.proxy.body = &b;
        for (ColliderEntry* e : b.parts) b.proxy.layerBits |= LayerBit(e->layer);
        b.proxy.collideMask = MaskFor(b.proxy.layerBits);
        btCollisionShape* shape = nullptr;
        if (b.parts.empty()) {
            b.empty = std::make_unique<btEmptyShape>();
            shape = b.empty.get();
            b.proxy.noContacts = true;
        } else {
            for (ColliderEntry* e : b.parts) RelativePose(*e, b, e->relPosition, e->relRotation);
            ColliderEntry& first = *b.parts.front();
            const bool direct = b.parts.size() == 1 && glm::length(first.relPosition) <= 1e-5f &&
                                std::fabs(first.relRotation.w) >= 1 - 1e-6f;
            if (direct) {
                shape = ShapeOf(first);
                b.proxy.collider = &first;
            } else {
                b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.parts.size()));
                for (ColliderEntry* e : b.parts)
                    b.compound->addChildShape(ToBt(e->relPosition, e->relRotation), ShapeOf(*e));
                shape = b.compound.get();
            }
        }
        const float mass = std::isfinite(b.rb->mass) ? std::max(1e-4f, b.rb->mass) : 1.0f;
        b.mass = b.rb->mass;
        b.useGravity = b.rb->useGravity;
        btVector3 inertia(0, 0, 0);
        if (!b.parts.empty()) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_angularDamping = kAngularDamping;
        b.body = std::make_unique<btRigidBody>(info);
        const btTransform pose = ToBt(t.position(), t.rotation());
        b.body->setWorldTransform(pose);
        b.body->setInterpolationWorldTransform(pose);
        b.body->setUserPointer(&b.proxy);
        if (!b.parts.empty()) Surface(*b.body, *b.parts.front());
        if (!b.useGravity) b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        dynamics.addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        b.body->setGravity(b.useGravity ? ToBt(appliedGravity) : btVector3(0, 0, 0));
        b.body->setLinearVelocity(ToBt(b.rb->velocity_));
        b.body->setAngularVelocity(ToBt(b.angularVelocity));
        b.body->activate(true);
        b.written = t.localToWorldMatrix();
    }

    void SyncBody(BodyEntry& b) {
        if (b.kinematic) return;
        if (b.dirty || !b.body) {
            BuildBody(b);
            return;
        }
        Transform& t = b.rb->transform();
        if (t.localToWorldMatrix() != b.written) {
            // Moved by code: a teleport that keeps the velocity.
            const btTransform pose = ToBt(t.position(), t.rotation());
            b.body->setWorldTransform(pose);
            b.body->setInterpolationWorldTransform(pose);
            b.body->activate(true);
            dynamics.updateSingleAabb(b.body.get());
            b.written = t.localToWorldMatrix();
        }
    }

    // ---- the sync ----

    void SyncIn(bool stepping, float dt) {
        if (matrixChanged) {
            matrixChanged = false;
            for (auto& e : colliders)
                if (e->object) {
                    FillProxy(*e);
                    dynamics.refreshBroadphaseProxy(e->object.get());
                }
            for (auto& b : bodies)
                if (b->body) b->dirty = true;
        }
        // Body settings first: they decide the colliders' roles.
        for (auto& b : bodies) {
            Rigidbody& rb = *b->rb;
            if (rb.isKinematic != b->kinematic) {
                if (!b->kinematic) DestroyBodyObject(*b);
                b->kinematic = rb.isKinematic;
                b->dirty = true;
            } else if (!b->kinematic && (rb.mass != b->mass || rb.useGravity != b->useGravity)) {
                b->dirty = true;
            }
            b->swept = false;
            if (stepping && (rb.hasPendingPosition_ || rb.hasPendingRotation_)) {
                Transform& t = rb.transform();
                const Vec3 from = t.position();
                const Vec3 to = rb.hasPendingPosition_ ? rb.pendingPosition_ : from;
                // Only what was asked for: a rotation alone must not round-trip the position.
                if (rb.hasPendingPosition_) t.SetPosition(to);
                if (rb.hasPendingRotation_) t.SetRotation(rb.pendingRotation_);
                rb.hasPendingPosition_ = rb.hasPendingRotation_ = false;
                if (b->kinematic) {
                    b->swept = true;
                    rb.velocity_ = dt > 0 ? (to - from) / dt : Vec3(0.0f);
                }
            } else if (stepping && b->kinematic) {
                rb.velocity_ = Vec3(0.0f);
            }
        }
        // Index loop: a rebuild never adds entries, but keep it robust.
        for (size_t i = 0; i < colliders.size(); ++i) SyncCollider(*colliders[i]);
        if (gravityChanged()) {
            appliedGravity = owner->gravity;
            dynamics.setGravity(ToBt(appliedGravity));
            for (auto& b : bodies)
                if (b->body && b->useGravity) b->body->setGravity(ToBt(appliedGravity));
        }
        for (auto& b : bodies) SyncBody(*b);
        if (stepping)
            for (auto& b : bodies) {
                Rigidbody& rb = *b->rb;
                if (b->body && rb.pendingForce_ != Vec3(0.0f)) {
                    b->body->applyCentralForce(ToBt(rb.pendingForce_));
                    b->body->activate(true);
                }
                rb.pendingForce_ = Vec3(0.0f);
            }
    }

    PhysicsWorld* owner = nullptr;
    bool gravityChanged() const { return owner->gravity != appliedGravity; }

    void SyncOut() {
        for (auto& b : bodies) {
            if (!b->body || b->kinematic) continue;
            // A sleeping body has not moved; leave its transform alone.
            if (!b->body->isActive()) continue;
            const btTransform& pose = b->body->getWorldTransform();
            Transform& t = b->rb->transform();
            t.SetPositionAndRotation(FromBt(pose.getOrigin()), FromBt(pose.getRotation()));
            b->written = t.localToWorldMatrix();
            dynamics.updateSingleAabb(b->body.get());
        }
    }

    // ---- contacts ----

    struct Observed {
        ColliderEntry* a;
        ColliderEntry* b;
        bool penetrating = false;
        std::vector<ContactPoint> contacts;
    };
    struct Event {
        bool trigger;
        Ref<Collider> a, b;
        uint32_t ida, idb;
        std::vector<ContactPoint> contacts;
    };
    std::vector<Observed> observed;
    std::unordered_map<uint64_t, size_t> observedIndex;

    static ColliderEntry* PartOf(const btCollisionObject* o, int index) {
        auto* p = static_cast<Proxy*>(o->getUserPointer());
        if (!p) return nullptr;
        if (p->collider) return p->collider;
        if (!p->body || index < 0 || index >= static_cast<int>(p->body->parts.size())) return nullptr;
        return p->body->parts[static_cast<size_t>(index)];
    }

    std::vector<Event> CollectEvents() {
        observed.clear();
        observedIndex.clear();
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int points = m->getNumContacts();
            for (int j = 0; j < points; ++j) {
                const btManifoldPoint& pt = m->getContactPoint(j);
                ColliderEntry* c0 = PartOf(m->getBody0(), pt.m_index0);
                ColliderEntry* c1 = PartOf(m->getBody1(), pt.m_index1);
                if (!c0 || !c1 || c0 == c1) continue;
                if (c0->body && c0->body == c1->body) continue;
                if (!LayersTouch(c0->layer, c1->layer)) continue;
                const bool swap = c1->id < c0->id;
                const uint64_t key = PairKey(c0->id, c1->id);
                auto [it, fresh] = observedIndex.try_emplace(key, observed.size());
                if (fresh) observed.push_back(Observed{swap ? c1 : c0, swap ? c0 : c1});
                Observed& o = observed[it->second];
                if (pt.getDistance() < 0) {
                    o.penetrating = true;
                    const Vec3 point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
                    // normalWorldOnB points from body 1 toward body 0.
                    Vec3 normal = FromBt(pt.m_normalWorldOnB);
                    if (swap) normal = -normal;
                    o.contacts.push_back({point, normal});
                }
            }
        }
        std::unordered_set<uint64_t> now;
        now.reserve(observed.size());
        std::vector<Event> events;
        for (auto& o : observed) {
            const uint64_t key = PairKey(o.a->id, o.b->id);
            const bool was = touching.count(key) != 0;
            if (!was && !o.penetrating) continue;
            now.insert(key);
            if (was) continue;
            Event ev;
            ev.trigger = o.a->c->isTrigger || o.b->c->isTrigger;
            ev.a = Ref<Collider>(o.a->c);
            ev.b = Ref<Collider>(o.b->c);
            ev.ida = o.a->id;
            ev.idb = o.b->id;
            if (!ev.trigger) ev.contacts = std::move(o.contacts);
            events.push_back(std::move(ev));
        }
        touching.swap(now);
        return events;
    }

    // The collider of an event while it is still in the physics world under the same registration.
    ColliderEntry* Still(const Ref<Collider>& ref, uint32_t id) const {
        Collider* c = ref.Get();
        ColliderEntry* e = c ? Find(c) : nullptr;
        return e && e->id == id && e->c->isActiveAndEnabled() ? e : nullptr;
    }

    Collision CollisionWith(const ColliderEntry& other, const std::vector<ContactPoint>& contacts,
                            bool flip) const {
        Collision col;
        col.collider = Ref<Collider>(other.c);
        col.gameObject = Ref<GameObject>(&other.c->gameObject());
        col.rigidbody = other.body ? Ref<Rigidbody>(other.body->rb) : Ref<Rigidbody>();
        col.contacts = contacts;
        if (flip)
            for (auto& p : col.contacts) p.normal = -p.normal;
        return col;
    }

    void Deliver(std::vector<Event>& events) {
        for (Event& ev : events) {
            ColliderEntry* a = Still(ev.a, ev.ida);
            ColliderEntry* b = Still(ev.b, ev.idb);
            if (!a || !b) continue;
            if (ev.trigger) {
                world.SendTriggerEnter(a->c->gameObject(), *b->c);
                a = Still(ev.a, ev.ida);
                b = Still(ev.b, ev.idb);
                if (a && b) world.SendTriggerEnter(b->c->gameObject(), *a->c);
            } else {
                world.SendCollisionEnter(a->c->gameObject(), CollisionWith(*b, ev.contacts, false));
                a = Still(ev.a, ev.ida);
                b = Still(ev.b, ev.idb);
                if (a && b)
                    world.SendCollisionEnter(b->c->gameObject(), CollisionWith(*a, ev.contacts, true));
            }
        }
    }

    void DropPairsOf(uint32_t id) {
        std::erase_if(touching, [id](uint64_t k) { return uint32_t(k >> 32) == id || uint32_t(k) == id; });
    }
};

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>(world)) {
    impl_->owner = this;
    impl_->appliedGravity = gravity;
    impl_->dynamics.setGravity(ToBt(gravity));
}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (!ValidLayer(a) || !ValidLayer(b)) {
        Log::Error(kLog, "IgnoreLayerCollision: layers are 0 to 31, not " + std::to_string(a) + " and " +
                             std::to_string(b));
        return;
    }
    uint32_t* c = impl_->collide;
    if (ignore) {
        c[a] &= ~(1u << b);
        c[b] &= ~(1u << a);
    } else {
        c[a] |= 1u << b;
        c[b] |= 1u << a;
    }
    impl_->matrixChanged = true;
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    if (!ValidLayer(a) || !ValidLayer(b)) return false;
    return !(impl_->collide[a] >> b & 1u);
}

void PhysicsWorld::SyncTransforms() {
    impl_->SyncIn(false, 0);
}

void PhysicsWorld::OnFixedStep() {
    const float dt = world_.time().fixedDeltaTime;
    impl_->SyncIn(true, dt);
    impl_->dynamics.stepSimulation(dt, 0, dt);
    impl_->SyncOut();
    std::vector<Impl::Event> events = impl_->CollectEvents();
    impl_->Deliver(events);
}

void PhysicsWorld::OnFrameEnd() {
    impl_->released.clear();
    std::erase_if(impl_->meshCache, [](const auto& kv) { return kv.second.expired(); });
}

int PhysicsWorld::CollisionObjectCount() const {
    return impl_->dynamics.getNumCollisionObjects();
}
int PhysicsWorld::TouchingPairCount() const {
    return static_cast<int>(impl_->touching.size());
}

void PhysicsWorld::AddCollider(Collider& c) {
    if (impl_->Find(&c)) return;
    auto e = std::make_unique<ColliderEntry>();
    e->c = &c;
    e->id = impl_->nextId++;
    if (dynamic_cast<BoxCollider*>(&c))
        e->kind = ColliderEntry::Box;
    else if (dynamic_cast<SphereCollider*>(&c))
        e->kind = ColliderEntry::Sphere;
    else if (dynamic_cast<CapsuleCollider*>(&c))
        e->kind = ColliderEntry::Capsule;
    else if (dynamic_cast<MeshCollider*>(&c))
        e->kind = ColliderEntry::MeshKind;
    impl_->colliderIndex[&c] = e.get();
    impl_->colliders.push_back(std::move(e));
}

void PhysicsWorld::RemoveCollider(Collider& c) {
    ColliderEntry* e = impl_->Find(&c);
    if (!e) return;
    impl_->Teardown(*e);
    impl_->DropPairsOf(e->id);
    impl_->colliderIndex.erase(&c);
    std::erase_if(impl_->colliders, [e](const auto& p) { return p.get() == e; });
}

void PhysicsWorld::AddBody(Rigidbody& b) {
    if (impl_->Find(&b)) return;
    auto e = std::make_unique<BodyEntry>();
    e->rb = &b;
    e->id = impl_->nextId++;
    e->kinematic = b.isKinematic;
    e->mass = b.mass;
    e->useGravity = b.useGravity;
    impl_->bodyIndex[&b] = e.get();
    impl_->bodyOfObject.try_emplace(&b.gameObject(), e.get());
    ++impl_->bodyEpoch;
    impl_->bodies.push_back(std::move(e));
}

void PhysicsWorld::RemoveBody(Rigidbody& b) {
    BodyEntry* e = impl_->Find(&b);
    if (!e) return;
    // Its colliders become whatever they resolve to at the next sync.
    for (auto& c : impl_->colliders)
        if (c->body == e) {
            impl_->Teardown(*c);
            c->body = nullptr;
        }
    impl_->DestroyBodyObject(*e);
    impl_->bodyIndex.erase(&b);
    auto it = impl_->bodyOfObject.find(&b.gameObject());
    if (it != impl_->bodyOfObject.end() && it->second == e) {
        impl_->bodyOfObject.erase(it);
        for (auto& other : impl_->bodies)
            if (other.get() != e && &other->rb->gameObject() == &b.gameObject()) {
                impl_->bodyOfObject[&b.gameObject()] = other.get();
                break;
            }
    }
    std::erase_if(impl_->bodies, [e](const auto& p) { return p.get() == e; });
    ++impl_->bodyEpoch;
}

Vec3 PhysicsWorld::BodyVelocity(const Rigidbody& b) const {
    BodyEntry* e = impl_->Find(&b);
    if (e && e->body && !e->kinematic) return FromBt(e->body->getLinearVelocity());
    return b.velocity_;
}

void PhysicsWorld::SetBodyVelocity(Rigidbody& b, const Vec3& v) {
    BodyEntry* e = impl_->Find(&b);
    if (e && e->kinematic) return;
    b.velocity_ = v;
    if (e && e->body) {
        e->body->setLinearVelocity(ToBt(v));
        e->body->activate(true);
    }
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit) {
    const float length = Magnitude(direction);
    if (!(length > 0) || !std::isfinite(length) || !(maxDistance >= 0) || !std::isfinite(origin.x) ||
        !std::isfinite(origin.y) || !std::isfinite(origin.z))
        return false;
    impl_->SyncIn(false, 0);
    if (impl_->dynamics.getNumCollisionObjects() == 0) return false;
    const Vec3 dir = direction / length;
    // Clip the ray to the reach of the world's boxes, so an endless ray keeps float precision.
    btVector3 lo, hi;
    impl_->broadphase.getBroadphaseAabb(lo, hi);
    float reach = 0;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
        reach = std::max(reach, glm::distance(origin, corner));
    }
    // A hair longer than asked: Bullet misses a surface exactly at the ray's end.
    const float wanted = std::min(maxDistance, reach + 1.0f);
    const float distance = wanted + std::max(1e-4f, wanted * 1e-5f);
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * distance);
    ClosestHit cb(from, to, queriesHitTriggers);
    impl_->dynamics.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    ColliderEntry* e = Impl::PartOf(cb.m_collisionObject, cb.part);
    if (!e) return false;
    Vec3 normal = Normalized(FromBt(cb.m_hitNormalWorld));
    // A scaled mesh reports its unscaled triangle's normal: scale it as a normal is scaled.
    if (e->key.type == ShapeKey::Mesh && e->shape) {
        const Quat q = e->c->transform().rotation();
        const Vec3 local = glm::inverse(q) * normal;
        normal = Normalized(q * (local / SafeScale(e->key.scale)));
    }
    const float d = std::min(cb.m_closestHitFraction * distance, maxDistance);
    if (cb.m_closestHitFraction * distance > wanted + 1e-6f * wanted) return false;
    hit.point = origin + dir * d;
    hit.normal = normal;
    hit.distance = d;
    hit.object = Ref<GameObject>(&e->c->gameObject());
    hit.collider = Ref<Collider>(e->c);
    return true;
}

namespace {
PhysicsWorld& PhysicsOf(World& w) {
    return w.GetOrAddSystem<PhysicsWorld>(w);
}
}  // namespace

PhysicsWorld& Physics() {
    return PhysicsOf(World::Current());
}

// ---- components ----

Rigidbody* Collider::attachedRigidbody() const {
    for (const Transform* t = &transform(); t; t = t->parent())
        for (Rigidbody* rb : t->gameObject().GetComponents<Rigidbody>())
            if (rb->enabled()) return rb;
    return nullptr;
}

void Collider::OnEnable() {
    PhysicsOf(gameObject().world()).AddCollider(*this);
}

void Collider::OnDisable() {
    if (auto* p = gameObject().world().GetSystem<PhysicsWorld>()) p->RemoveCollider(*this);
}

namespace {
template <class C>
void DescribeColliderBase(FieldList<C>& f) {
    f.template Add<bool>("isTrigger", &C::isTrigger);
    f.template Add<Vec3>("center", &C::center);
}
}  // namespace

void BoxCollider::Describe(FieldList<BoxCollider>& f) {
    DescribeColliderBase(f);
    f.Add("size", &BoxCollider::size);
}

void SphereCollider::Describe(FieldList<SphereCollider>& f) {
    DescribeColliderBase(f);
    f.Add("radius", &SphereCollider::radius);
}

void CapsuleCollider::Describe(FieldList<CapsuleCollider>& f) {
    DescribeColliderBase(f);
    f.Add("radius", &CapsuleCollider::radius);
    f.Add("height", &CapsuleCollider::height);
    f.Add("direction", &CapsuleCollider::direction);
}

void Rigidbody::Describe(FieldList<Rigidbody>& f) {
    f.Add("mass", &Rigidbody::mass);
    f.Add("isKinematic", &Rigidbody::isKinematic);
    f.Add("useGravity", &Rigidbody::useGravity);
}

void Rigidbody::OnEnable() {
    PhysicsOf(gameObject().world()).AddBody(*this);
}

void Rigidbody::OnDisable() {
    if (auto* p = gameObject().world().GetSystem<PhysicsWorld>()) p->RemoveBody(*this);
}

Vec3 Rigidbody::velocity() const {
    if (auto* p = gameObject().world().GetSystem<PhysicsWorld>()) return p->BodyVelocity(*this);
    return velocity_;
}

void Rigidbody::SetVelocity(Vec3 v) {
    if (isKinematic) return;
    if (auto* p = gameObject().world().GetSystem<PhysicsWorld>())
        p->SetBodyVelocity(*this, v);
    else
        velocity_ = v;
}

void Rigidbody::MovePosition(const Vec3& position) {
    pendingPosition_ = position;
    hasPendingPosition_ = true;
}

void Rigidbody::MoveRotation(const Quat& rotation) {
    pendingRotation_ = glm::normalize(rotation);
    hasPendingRotation_ = true;
}

Vec3 Rigidbody::position() const {
    return transform().position();
}
Quat Rigidbody::rotation() const {
    return transform().rotation();
}

void Rigidbody::AddForce(const Vec3& force) {
    if (!std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(force.z)) return;
    pendingForce_ += force;
}

void Rigidbody::AddExplosionForce(float force, Vec3 position, float radius) {
    Vec3 away = transform().position() - position;
    const float distance = Magnitude(away);
    if (radius > 0 && distance > radius) return;
    const float falloff = radius > 0 ? 1 - distance / radius : 1;
    // At the centre of the blast: straight up.
    away = distance > 1e-6f ? away / distance : Vec3(0, 1, 0);
    AddForce(away * (force * falloff));
}

void PhysicsSettings::Describe(FieldList<PhysicsSettings>& f) {
    f.Add("ignoredLayerPairs", &PhysicsSettings::ignoredLayerPairs);
    f.Add("gravity", &PhysicsSettings::gravity);
}

void PhysicsSettings::Awake() {
    PhysicsWorld& p = PhysicsOf(gameObject().world());
    for (const Vec2Int& pair : ignoredLayerPairs) {
        if (!ValidLayer(pair.x) || !ValidLayer(pair.y)) {
            Log::Error(LogSource(), "ignoredLayerPairs: (" + std::to_string(pair.x) + ", " +
                                        std::to_string(pair.y) +
                                        ") is not a pair of layers 0 to 31; skipped");
            continue;
        }
        p.IgnoreLayerCollision(pair.x, pair.y, true);
    }
    p.gravity = gravity;
}

void RegisterPhysicsComponents() {
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<BoxCollider>("BoxCollider");
    r.Add<SphereCollider>("SphereCollider");
    r.Add<CapsuleCollider>("CapsuleCollider");
    r.Add<MeshCollider>("MeshCollider");
    r.Add<Rigidbody>("Rigidbody");
    r.Add<PhysicsSettings>("PhysicsSettings");
}

}  // namespace eng
