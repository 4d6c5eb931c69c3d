#pragma once
// The physics world's own records, shared by its parts: the world and the sync (Physics.cpp), the
// shapes (PhysicsShapes.cpp), the contact pairs and events (PhysicsContacts.cpp) and the ray casts
// (Raycast.cpp). Only those files include it; it is the one place besides them that sees Bullet.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/mesh/Mesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"

namespace eng {

inline btVector3 ToBt(const Vec3& v) {
    return {v.x, v.y, v.z};
}
inline Vec3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat FromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(const Vec3& p, const Quat& q) {
    return btTransform(ToBt(q), ToBt(p));
}

inline bool ValidLayer(int layer) {
    return layer >= 0 && layer < 32;
}
inline uint32_t LayerBit(int layer) {
    return ValidLayer(layer) ? 1u << layer : 0u;
}

// World pose of a collider's shape: the transform's rotation, the centre offset through the full
// (scaled) matrix.
inline void ShapePose(const Collider& c, const Transform& t, Vec3& position, Quat& rotation) {
    position = c.center == Vec3(0.0f) ? t.position() : t.TransformPoint(c.center);
    rotation = t.rotation();
}

inline Vec3 SafeScale(Vec3 s) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(s[i])) s[i] = 1;
        if (std::fabs(s[i]) < 1e-6f) s[i] = s[i] < 0 ? -1e-6f : 1e-6f;
    }
    return s;
}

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

inline bool OnlyScaleDiffers(const ShapeKey& a, ShapeKey b) {
    b.scale = a.scale;
    return a == b;
}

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
    // The Rigidbody holds a force for the step being synced.
    bool forced = false;
};

struct ColliderEntry {
    Collider* c = nullptr;
    // The collider's transform and object, which stay the same for its whole life: the pass over the
    // colliders at every step reads them without going through the component.
    const Transform* transform = nullptr;
    const GameObject* gameObject = nullptr;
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
    // The transform's worldVersion() when matrix was taken: while it holds, matrix, the lossy scale
    // and the chain of ancestors are what the last sync saw.
    uint64_t transformVersion = 0;
    int layer = 0;
    // Dynamic parts: pose relative to the body.
    Vec3 relPosition{0};
    Quat relRotation{1, 0, 0, 0};
    bool warnedNonConvex = false;
    // ResolveBody's memo, kept while Transform::HierarchyEpoch() and the body epoch stay the same.
    uint64_t resolvedHierarchy = 0;
    uint64_t resolvedEpoch = 0;
    BodyEntry* resolvedBody = nullptr;
};
// Bullet's world with a cheaper kinematic pass. Before a step Bullet derives every kinematic body's
// velocity from its pose before and after (a matrix inverse, a rotation and an arc cosine each). A
// body placed by a teleport has the same two poses and so no velocity, which this gives exactly
// (Bullet's arithmetic leaves rounding noise in its turn rate); a swept body still gets Bullet's.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    void saveKinematicState(btScalar timeStep) override;
};

// Decides which broadphase pairs get a narrowphase test: layers, bodies and switched-off proxies.
struct LayerFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

struct PhysicsWorld::Impl {
    // Bullet's pools of contact manifolds and pair algorithms are filled in at once (4096 each by
    // default, about 4 MB resident); a level keeps far fewer pairs alive, and any beyond the pool
    // come from the heap.
    static btDefaultCollisionConstructionInfo PoolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 1024;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
        return info;
    }
    explicit Impl(World& w);
    ~Impl();
    World& world;
    btDefaultCollisionConfiguration config{PoolSizes()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    DynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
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
    // The fingerprints taken during the current pass over the colliders (a few meshes: a flat list).
    // Valid only while passPrinting: no game code runs inside the pass, so no mesh changes in it.
    mutable std::vector<std::pair<const Mesh*, uint64_t>> passPrints;
    bool passPrinting = false;
    // Mesh shapes let go of this frame: a collider switched off and on again (a ground probe's
    // clearance) finds its BVH still there.
    std::vector<std::shared_ptr<MeshShape>> released;
    // The contact bookkeeping below is flat and keeps its storage from step to step, so stepping
    // allocates nothing once contacts have settled. The touching pairs' keys, sorted.
    std::vector<uint64_t> touching;
    // The next step's touching pairs while they are collected.
    std::vector<uint64_t> touchingNext;

    // ---- lookups ----

    ColliderEntry* Find(const Collider* c) const;
    BodyEntry* Find(const Rigidbody* b) const;
    // The nearest live body at or above the collider. The answer is kept until the set of bodies or
    // some object's parent changes.
    BodyEntry* ResolveBody(ColliderEntry& e) const;
    uint32_t MaskFor(uint32_t bits) const;
    bool LayersTouch(int a, int b) const;

    // ---- shapes ----

    std::shared_ptr<MeshShape> MeshShapeFor(const std::shared_ptr<Mesh>& mesh, uint64_t print);
    // The shape key of a collider now, or false when it has no shape (a mesh collider without a mesh).
    bool KeyFor(const ColliderEntry& e, const Vec3& scale, ShapeKey& key) const;
    // A mesh's fingerprint, taken once per mesh within one pass over the colliders.
    uint64_t PrintOf(const Mesh& mesh) const;
    bool BuildShape(ColliderEntry& e);
    btCollisionShape* ShapeOf(ColliderEntry& e) const;
    void Surface(btCollisionObject& o, const ColliderEntry& e) const;

    // ---- collider objects ----

    void ReleaseShape(ColliderEntry& e);
    // Takes the collider's Bullet objects out; a dynamic body it was part of is rebuilt at the next
    // sync.
    void Teardown(ColliderEntry& e);
    void FillProxy(ColliderEntry& e);
    void BuildStandalone(ColliderEntry& e);
    Role RoleFor(ColliderEntry& e, BodyEntry* body);
    void SetPose(ColliderEntry& e, bool sweep);
    void RelativePose(const ColliderEntry& e, const BodyEntry& b, Vec3& relP, Quat& relQ) const;
    // Gives a standalone collider the shape of key (which differs from its own in scale only),
    // keeping its Bullet object; false, and nothing changed, when the new shape cannot be built.
    bool Rescale(ColliderEntry& e, const ShapeKey& key);
    // Brings one collider up to date.
    void SyncCollider(ColliderEntry& e);
    // Whether SyncCollider would change nothing: the transform is as last synced and the body,
    // layer and shape key are the same. Dynamic parts always sync (their pose follows the body's).
    bool Unchanged(const ColliderEntry& e) const;

    // ---- dynamic bodies ----

    void DestroyBodyObject(BodyEntry& b);
    void BuildBody(BodyEntry& b);
    void SyncBody(BodyEntry& b);

    // ---- the sync ----

    void SyncIn(bool stepping, float dt);
    // Whether the sync under way is followed by a step (not a ray cast's).
    bool syncingForStep = false;
    PhysicsWorld* owner = nullptr;
    bool gravityChanged() const { return owner->gravity != appliedGravity; }

    void SyncOut();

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
    // The first observedCount entries are this step's; the rest keep their storage for later steps.
    std::vector<Observed> observed;
    size_t observedCount = 0;
    // Where each pair of this step is in observed: an open-addressed table (a power of two in size,
    // at most half full), whose slots count as empty unless stamped with this step's stamp.
    struct ObservedSlot {
        uint64_t key = 0;
        size_t index = 0;
        uint32_t stamp = 0;
    };
    std::vector<ObservedSlot> observedSlots;
    uint32_t observedStamp = 0;
    // The index of key's pair in observed, and whether it is new this step (then given index next).
    std::pair<size_t, bool> ObservedIndex(uint64_t key, size_t next);
    static ColliderEntry* PartOf(const btCollisionObject* o, int index);
    // Fills events with the contacts that began this step.
    void CollectEvents(std::vector<Event>& events);
    std::vector<Event> events;
    // The collider of an event while it is still in the physics world under the same registration.
    ColliderEntry* Still(const Ref<Collider>& ref, uint32_t id) const;
    Collision CollisionWith(const ColliderEntry& other, const std::vector<ContactPoint>& contacts,
                            bool flip) const;
    void Deliver(std::vector<Event>& events);
    void DropPairsOf(uint32_t id);
};

}  // namespace eng
