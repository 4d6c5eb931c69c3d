/*
 * Keeps a Bullet world in step with the scene's colliders and rigid bodies. Components register as
 * entries when enabled and leave when disabled; Bullet objects are made later, in SyncIn, which
 * compares each entry with its scene object and rebuilds, rescales or moves what differs. Body
 * settings are read first because they decide the colliders' roles, and Bullet bodies are built
 * last because they gather the finished parts. OnFixedStep runs SyncIn, one Bullet step and
 * SyncOut, which writes awake dynamic bodies back to their transforms, and then delivers the
 * contact events.
 */
#include "platform/physics/Physics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/PhysicsImpl.h"

namespace eng {
namespace {

constexpr const char* kLog = "Physics";
// Bullet multiplies the spin by (1 - damping) to the power of the step time, so 0.05 leaves about
// 95% of it after one second.
constexpr float kAngularDamping = 0.05f;

}  // namespace

// ---- the world ----

void DynamicsWorld::saveKinematicState(btScalar timeStep) {
    // Velocity is derived as change of pose over time, so a step of no length has none to give and
    // the old values stay.
    if (timeStep == btScalar(0)) return;
    // Only rigid bodies can be kinematic, and each one's velocity depends on itself alone, so the
    // walk over the non-static bodies gives what Bullet's walk over every object gives.
    const btVector3 still(0, 0, 0);
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (!body->isKinematicObject() || body->getActivationState() == ISLAND_SLEEPING) continue;
        // With no motion state, the interpolation pose still holds the place before a swept move
        // (see SetPose), and the gap between the two poses becomes the velocity that pushes
        // whatever the body meets.
        if (body->getMotionState() || !(body->getInterpolationWorldTransform() == body->getWorldTransform())) {
            body->saveKinematicState(timeStep);
            continue;
        }
        // Equal poses mean the body stood still. The zeros must be written, or the velocity of its
        // last move would remain and go on dragging whatever rests on it.
        body->setLinearVelocity(still);
        body->setAngularVelocity(still);
        body->setInterpolationLinearVelocity(still);
        body->setInterpolationAngularVelocity(still);
    }
}

PhysicsWorld::Impl::Impl(World& w) : world(w) {
    dynamics.getPairCache()->setOverlapFilterCallback(&filter);
    // Static objects' boxes are refreshed by hand when they move.
    dynamics.setForceUpdateAllAabbs(false);
    // A moving box is stretched ahead of its motion by half its size, so the train's eggs and the
    // obstacles are not taken out of the broadphase tree and put back at every step. (More than that
    // keeps more pairs alive and reorders the pairs found in one step.)
    broadphase.setVelocityPrediction(0.5f);
    // All bits set: each layer collides with each other one until IgnoreLayerCollision clears a
    // pair.
    std::fill(std::begin(collide), std::end(collide), ~0u);
}

PhysicsWorld::Impl::~Impl() {
    // Colliders go first: tearing down a dynamic part also destroys the Bullet body that uses its
    // shape, and for that the body entry must still exist.
    for (auto& e : colliders) Teardown(*e);
    for (auto& b : bodies) DestroyBodyObject(*b);
}

// Null means not registered; the add and remove calls rely on it to ignore a repeated call.
ColliderEntry* PhysicsWorld::Impl::Find(const Collider* c) const {
    auto it = colliderIndex.find(c);
    return it == colliderIndex.end() ? nullptr : it->second;
}

BodyEntry* PhysicsWorld::Impl::Find(const Rigidbody* b) const {
    auto it = bodyIndex.find(b);
    return it == bodyIndex.end() ? nullptr : it->second;
}

// The nearest live body at or above the collider. The answer is kept until the set of bodies or
// some object's parent changes (the chain of ancestors can change no other way).
BodyEntry* PhysicsWorld::Impl::ResolveBody(ColliderEntry& e) const {
    // With no bodies there is nothing to find, and the memo is left as it was, possibly stale.
    if (bodyOfObject.empty()) return nullptr;
    const uint64_t hierarchy = Transform::HierarchyEpoch();
    if (hierarchy == e.resolvedHierarchy && bodyEpoch == e.resolvedEpoch) return e.resolvedBody;
    e.resolvedHierarchy = hierarchy;
    e.resolvedEpoch = bodyEpoch;
    e.resolvedBody = nullptr;
    // The walk starts at the collider's own object, so a body there wins over one on a parent.
    for (const Transform* t = e.transform; t; t = t->parent()) {
        auto it = bodyOfObject.find(&t->gameObject());
        if (it != bodyOfObject.end()) {
            e.resolvedBody = it->second;
            break;
        }
    }
    return e.resolvedBody;
}

// Joins the matrix rows of the layers set in bits. A compound with parts on layers 2 and 5 gets
// collide[2] | collide[5], so it may meet whatever either part may meet.
uint32_t PhysicsWorld::Impl::MaskFor(uint32_t bits) const {
    uint32_t mask = 0;
    for (int i = 0; i < 32; ++i)
        if (bits >> i & 1u) mask |= collide[i];
    return mask;
}

bool PhysicsWorld::Impl::LayersTouch(int a, int b) const {
    // A layer outside the matrix has no row to read, so it counts as colliding, and the index and
    // shift below stay in range.
    if (!ValidLayer(a) || !ValidLayer(b)) return true;
    return collide[a] >> b & 1u;
}

// Takes the collider's Bullet objects out; a dynamic body it was part of is rebuilt at the next
// sync.
void PhysicsWorld::Impl::Teardown(ColliderEntry& e) {
    if (e.object) {
        if (auto* rb = btRigidBody::upcast(e.object.get()))
            dynamics.removeRigidBody(rb);
        else
            dynamics.removeCollisionObject(e.object.get());
        e.object.reset();
    }
    // A dynamic part has no object of its own; its shape sits inside the body's Bullet body. That
    // body must go before ReleaseShape, while the shape it points at still exists.
    if (e.role == Role::DynamicPart && e.body) {
        DestroyBodyObject(*e.body);
        e.body->dirty = true;
    }
    ReleaseShape(e);
    e.role = Role::None;
    e.built = false;
}

// Overwrites the proxy in place because the Bullet object holds its address as user pointer. If
// the object is already in the world, the caller must follow with refreshBroadphaseProxy so that
// its pairs are filtered anew.
void PhysicsWorld::Impl::FillProxy(ColliderEntry& e) {
    e.proxy = Proxy{};
    e.proxy.collider = &e;
    e.proxy.body = e.body;
    e.proxy.layerBits = LayerBit(e.layer);
    e.proxy.collideMask = MaskFor(e.proxy.layerBits);
}

// Gives the collider a Bullet object of its own: a plain object for Role::Static, a massless
// kinematic rigid body for Kinematic and DynamicTrigger. Shape, key, layer and body must already
// be set in the entry, since all of them are read here.
void PhysicsWorld::Impl::BuildStandalone(ColliderEntry& e) {
    FillProxy(e);
    Vec3 p;
    Quat q;
    ShapePose(*e.c, *e.transform, p, q);
    const btTransform pose = ToBt(p, q);
    btCollisionShape* shape = ShapeOf(e);
    // A trigger's overlaps are still found, but the solver does not push anything apart for them.
    int flags = e.key.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
    if (e.role == Role::Static) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape);
        o->setWorldTransform(pose);
        o->setInterpolationWorldTransform(pose);
        o->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
        // Asleep from the start, so the refresh of active objects' boxes in each step passes it
        // by.
        o->setActivationState(ISLAND_SLEEPING);
        o->setUserPointer(&e.proxy);
        Surface(*o, e);
        dynamics.addCollisionObject(o.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        e.object = std::move(o);
    } else {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape, btVector3(0, 0, 0));
        auto o = std::make_unique<btRigidBody>(info);
        o->setWorldTransform(pose);
        // Both poses start equal, so the first step does not read the placement as a motion.
        o->setInterpolationWorldTransform(pose);
        o->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        // It must not fall asleep: saveKinematicState skips sleeping bodies, and SetPose leaves
        // the box of an active object to the step.
        o->forceActivationState(DISABLE_DEACTIVATION);
        o->setUserPointer(&e.proxy);
        Surface(*o, e);
        dynamics.addRigidBody(o.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        e.object = std::move(o);
    }
}

// Chooses how the collider enters Bullet, and the order of the tests matters. Under a kinematic
// body even a trigger or a non-convex mesh is Kinematic, while under a dynamic one a trigger gets
// an object of its own and stays out of the solid shape. It reads e.key, so the key must be stored
// first.
Role PhysicsWorld::Impl::RoleFor(ColliderEntry& e, BodyEntry* body) {
    if (!body) return Role::Static;
    if (body->kinematic) return Role::Kinematic;
    if (e.c->isTrigger) return Role::DynamicTrigger;
    if (e.key.type == ShapeKey::Mesh) {
        // The flag lives in the entry, so the warning comes once until the collider is disabled
        // and enabled again.
        if (!e.warnedNonConvex) {
            e.warnedNonConvex = true;
            Log::Warning(e.c->LogSource(),
                         "a non-convex MeshCollider cannot be part of a dynamic Rigidbody; it is left out "
                         "(make the body kinematic or the collider convex)");
        }
        return Role::None;
    }
    return Role::DynamicPart;
}

void PhysicsWorld::Impl::SetPose(ColliderEntry& e, bool sweep) {
    Vec3 p;
    Quat q;
    ShapePose(*e.c, *e.transform, p, q);
    const btTransform pose = ToBt(p, q);
    e.object->setWorldTransform(pose);
    // A sweep leaves the interpolation pose behind, and the step turns the gap into velocity.
    // Otherwise both poses jump together and the move is a teleport without any push.
    if (!sweep) e.object->setInterpolationWorldTransform(pose);
    // The step about to run refreshes the box of every active object (kinematic ones never sleep)
    // before it looks for pairs; a sync for a ray cast has no step to do it.
    if (!(syncingForStep && e.object->isActive())) dynamics.updateSingleAabb(e.object.get());
}

// Expresses the shape's world pose in the body's frame, by rotation and position alone because a
// Bullet pose carries no scale. With the body at (1, 0, 0) turned 90 degrees about Y and the shape
// at (1, 0, -2), the difference (0, 0, -2) turns back into relP = (2, 0, 0).
void PhysicsWorld::Impl::RelativePose(const ColliderEntry& e, const BodyEntry& b, Vec3& relP,
                                      Quat& relQ) const {
    const Transform& bt = b.rb->transform();
    Vec3 p;
    Quat q;
    ShapePose(*e.c, *e.transform, p, q);
    const Quat inv = glm::inverse(bt.rotation());
    relP = inv * (p - bt.position());
    relQ = inv * q;
}

// Swaps the shape under a living Bullet object. The old shape and mesh are set aside, not freed,
// because the object points at them until setCollisionShape. If the build fails they are put back
// with the old key, and SyncCollider goes on to a full rebuild.
bool PhysicsWorld::Impl::Rescale(ColliderEntry& e, const ShapeKey& key) {
    std::unique_ptr<btCollisionShape> oldShape = std::move(e.shape);
    std::shared_ptr<MeshShape> oldMesh = std::move(e.mesh);
    const ShapeKey oldKey = e.key;
    e.key = key;
    if (!BuildShape(e)) {
        e.shape = std::move(oldShape);
        e.mesh = std::move(oldMesh);
        e.key = oldKey;
        return false;
    }
    btCollisionShape* shape = ShapeOf(e);
    const int oldType = e.object->getCollisionShape()->getShapeType();
    e.object->setCollisionShape(shape);
    // The pairs' collision algorithms were chosen by shape type (a mesh at scale 1 has no scaled
    // view): a new type needs new ones.
    if (shape->getShapeType() != oldType && e.object->getBroadphaseHandle())
        broadphase.getOverlappingPairCache()->cleanProxyFromPairs(e.object->getBroadphaseHandle(),
                                                                  &dispatcher);
    // A replaced mesh must pass through released, since OnFrameEnd takes an empty list as proof
    // that no cached mesh has expired.
    if (oldMesh && oldMesh != e.mesh) released.push_back(std::move(oldMesh));
    // The old shape goes only now that nothing points at it.
    oldShape.reset();
    return true;
}

// A true answer skips the whole sync of the collider, so whatever SyncCollider reacts to has to be
// tested here too; a false one costs only time.
bool PhysicsWorld::Impl::Unchanged(const ColliderEntry& e) const {
    // Dynamic parts always take the full path, where their pose relative to the body is compared.
    if (!e.built || e.role == Role::DynamicPart || e.transform->worldVersion() != e.transformVersion)
        return false;
    // ResolveBody's answer without the walk: the chain is unchanged (same version), so its memo holds
    // while the set of bodies does.
    const BodyEntry* body = nullptr;
    // With no bodies ResolveBody does not refresh its memo, so the memo is not looked at and body
    // stays null.
    if (!bodyOfObject.empty()) {
        if (e.resolvedEpoch != bodyEpoch) return false;
        body = e.resolvedBody;
    }
    // The same body may have switched between kinematic and dynamic, which changes the collider's
    // role.
    if (body != e.body || (body && body->kinematic != e.builtKinematic)) return false;
    if (e.gameObject->layer() != e.layer) return false;
    // The fields of the collider (and a mesh edited in place) are read every time.
    ShapeKey key;
    // The old scale can be reused because an equal world version means an unchanged matrix. A key
    // that cannot be made counts as a change.
    return KeyFor(e, e.key.scale, key) && key == e.key;
}

// Brings one collider up to date.
void PhysicsWorld::Impl::SyncCollider(ColliderEntry& e) {
    // Past this test a collider without a shape is torn down, a new body or key leads to a rescale
    // or a rebuild, and otherwise only layer and pose are carried over.
    if (Unchanged(e)) return;
    BodyEntry* body = ResolveBody(e);
    const Transform& t = *e.transform;
    const Mat4& m = t.localToWorldMatrix();
    // Taken right after the read that leaves the matrix cache clean.
    e.transformVersion = t.worldVersion();
    const bool moved = m != e.matrix;
    // The scale is worked out again only when the matrix differs or nothing is built; until then
    // the one in the key still fits.
    const Vec3 scale = moved || !e.built ? t.lossyScale() : e.key.scale;
    ShapeKey key;
    const bool hasShape = KeyFor(e, scale, key);
    const int layer = e.gameObject->layer();
    // built ends up false here, so Unchanged lets the collider through at each sync and it appears
    // as soon as it has a shape.
    if (!hasShape) {
        if (e.built) Teardown(e);
        e.body = body;
        e.matrix = m;
        return;
    }
    const bool sameRole = e.built && body == e.body && !(body && body->kinematic != e.builtKinematic);
    // A change of scale alone (an animated egg) keeps the collider's Bullet object and its broadphase
    // entry; only the shape is made anew. Dynamic parts still rebuild their body.
    const bool rescaled =
        sameRole && e.object && !(key == e.key) && OnlyScaleDiffers(key, e.key) && Rescale(e, key);
    if (!rescaled && (!sameRole || !(key == e.key))) {
        // Teardown and the line after it act on the old role and body, so both must run before the
        // new values are stored.
        Teardown(e);
        if (e.body && e.body != body) e.body->dirty = true;
        e.body = body;
        e.key = key;
        e.layer = layer;
        e.matrix = m;
        // Set before the shape is built, so a build that fails is not repeated at each sync but
        // waits for a change of body or key.
        e.built = true;
        e.builtKinematic = body && body->kinematic;
        if (!BuildShape(e)) {
            ReleaseShape(e);
            return;
        }
        e.role = RoleFor(e, body);
        // No object is made for a dynamic part. Its body is taken down and marked, and SyncBody
        // gathers the parts again later in the same sync.
        if (e.role == Role::DynamicPart) {
            body->dirty = true;
            DestroyBodyObject(*body);
        } else if (e.role != Role::None) {
            BuildStandalone(e);
        }
        return;
    }
    // A standalone object only needs its filter data redone. A part's layer is merged into its
    // body's proxy, which BuildBody fills, so there the body is rebuilt.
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
        // Only a body moved by MovePosition or MoveRotation in this step sweeps its colliders; a
        // transform set directly teleports them.
        if (e.object) SetPose(e, e.role == Role::Kinematic && body && body->swept);
    }
    if (e.role == Role::DynamicPart && body && !body->dirty && body->compound) {
        Vec3 p;
        Quat q;
        RelativePose(e, *body, p, q);
        // The tolerances keep rounding noise from counting as movement while body and part travel
        // together. The dot product is the cosine of half the angle between the rotations, so 1 -
        // 1e-6 allows about 0.16 degrees; its absolute value is taken because q and -q are the
        // same rotation.
        if (glm::distance(p, e.relPosition) > 1e-5f || std::fabs(glm::dot(q, e.relRotation)) < 1 - 1e-6f) {
            const auto it = std::find(body->parts.begin(), body->parts.end(), &e);
            if (it != body->parts.end()) {
                e.relPosition = p;
                e.relRotation = q;
                // The place in parts is also the child index, because BuildBody adds the children
                // in that order.
                body->compound->updateChildTransform(static_cast<int>(it - body->parts.begin()), ToBt(p, q));
            }
        }
    } else if (e.role == Role::DynamicPart && body && !body->dirty && body->body && moved) {
        // A single part used directly: moving it off the body's origin needs a compound.
        Vec3 p;
        Quat q;
        RelativePose(e, *body, p, q);
        // Without a compound the part must sit at the body's own pose, so length and w are enough
        // to test. The limits mirror those for direct in BuildBody; if they differed, a rebuild
        // could choose direct again and repeat at later syncs.
        if (glm::length(p) > 1e-5f || std::fabs(q.w) < 1 - 1e-6f) {
            body->dirty = true;
            DestroyBodyObject(*body);
        }
    }
}

// Saves both velocities before the Bullet body goes, so BuildBody can hand them to the next one
// and a falling body does not stop at a rebuild. The compound and the empty shape are freed after
// the body that points at them; the parts' shapes belong to their colliders and stay.
void PhysicsWorld::Impl::DestroyBodyObject(BodyEntry& b) {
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

// Must run after the collider pass, since it picks the parts by the roles and shapes set there.
void PhysicsWorld::Impl::BuildBody(BodyEntry& b) {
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
    // A body without parts is still simulated, and Bullet needs some shape for it.
    if (b.parts.empty()) {
        b.empty = std::make_unique<btEmptyShape>();
        shape = b.empty.get();
        b.proxy.noContacts = true;
    } else {
        // The stored offsets are also what SyncCollider later measures a part's movement against.
        for (ColliderEntry* e : b.parts) RelativePose(*e, b, e->relPosition, e->relRotation);
        ColliderEntry& first = *b.parts.front();
        // A single part at the body's own pose is used without a compound, and the proxy can then
        // name its collider.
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
    // Bullet treats zero mass as static, so 0 or -5 becomes 0.0001, and NaN or infinity becomes 1.
    // The next line keeps the raw value, because SyncIn compares that one and a clamped mass would
    // otherwise cause a rebuild at each sync.
    const float mass = std::isfinite(b.rb->mass) ? std::max(1e-4f, b.rb->mass) : 1.0f;
    b.mass = b.rb->mass;
    b.useGravity = b.rb->useGravity;
    btVector3 inertia(0, 0, 0);
    // btEmptyShape asserts when asked for inertia. The zero left in place makes Bullet ignore
    // torque on the body.
    if (!b.parts.empty()) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_angularDamping = kAngularDamping;
    b.body = std::make_unique<btRigidBody>(info);
    const btTransform pose = ToBt(t.position(), t.rotation());
    b.body->setWorldTransform(pose);
    b.body->setInterpolationWorldTransform(pose);
    b.body->setUserPointer(&b.proxy);
    // A body has one surface for all its parts, taken from the part whose collider was added
    // first.
    if (!b.parts.empty()) Surface(*b.body, *b.parts.front());
    // Must be set before addRigidBody, which gives the world's gravity to a body without this
    // flag.
    if (!b.useGravity) b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    dynamics.addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    b.body->setGravity(b.useGravity ? ToBt(appliedGravity) : btVector3(0, 0, 0));
    b.body->setLinearVelocity(ToBt(b.rb->velocity_));
    b.body->setAngularVelocity(ToBt(b.angularVelocity));
    b.body->activate(true);
    // Lets SyncBody recognise a later difference in the matrix as a move made by code.
    b.written = t.localToWorldMatrix();
}

void PhysicsWorld::Impl::SyncBody(BodyEntry& b) {
    // A kinematic body has no Bullet body; each of its colliders is an object of its own that
    // follows its transform.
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

// Carries the scene into Bullet. With stepping false, as before a query, pending moves and forces
// stay queued for the next step.
void PhysicsWorld::Impl::SyncIn(bool stepping, float dt) {
    syncingForStep = stepping;
    // The layer matrix affects filtering alone, so standalone objects keep their shape and pose.
    // Dynamic bodies are rebuilt because BuildBody computes their mask.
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
    for (size_t i = 0; i < bodies.size(); ++i) {
        BodyEntry* b = bodies[i].get();
        Rigidbody& rb = *b->rb;
        // The switch shows in builtKinematic, so the collider pass below gives the colliders their
        // new roles. A body turning dynamic is built afterwards in SyncBody.
        if (rb.isKinematic != b->kinematic) {
            if (!b->kinematic) DestroyBodyObject(*b);
            b->kinematic = rb.isKinematic;
            b->dirty = true;
        } else if (!b->kinematic && (rb.mass != b->mass || rb.useGravity != b->useGravity)) {
            // Inertia depends on the mass, so the Bullet body is made anew; its velocity carries
            // over.
            b->dirty = true;
        }
        b->swept = false;
        b->forced = stepping && rb.pendingForce_ != Vec3(0.0f);
        if (stepping && (rb.hasPendingPosition_ || rb.hasPendingRotation_)) {
            Transform& t = rb.transform();
            // Read before the transform is set, because the velocity comes from the distance
            // covered: from x = 1 to x = 1.2 in 0.02 s gives 10 units per second.
            const Vec3 from = t.position();
            const Vec3 to = rb.hasPendingPosition_ ? rb.pendingPosition_ : from;
            // Only what was asked for: a rotation alone must not round-trip the position.
            if (rb.hasPendingPosition_) t.SetPosition(to);
            if (rb.hasPendingRotation_) t.SetRotation(rb.pendingRotation_);
            rb.hasPendingPosition_ = rb.hasPendingRotation_ = false;
            // For a dynamic body the changed transform is enough: SyncBody sees it and teleports
            // the body with its velocity kept.
            if (b->kinematic) {
                b->swept = true;
                rb.velocity_ = dt > 0 ? (to - from) / dt : Vec3(0.0f);
            }
        } else if (stepping && b->kinematic) {
            // No move was asked for, so the body is at rest and must not report the velocity of
            // its last move.
            rb.velocity_ = Vec3(0.0f);
        }
    }
    // Index loop: a rebuild never adds entries, but keep it robust. A mesh shared by several
    // colliders, or read twice for one that moved, is fingerprinted once in the pass.
    passPrints.clear();
    // Old prints cannot be kept between passes, since a mesh may be edited in place; within one
    // pass no game code runs to edit it.
    passPrinting = true;
    for (size_t i = 0; i < colliders.size(); ++i) SyncCollider(*colliders[i]);
    passPrinting = false;
    if (gravityChanged()) {
        appliedGravity = owner->gravity;
        dynamics.setGravity(ToBt(appliedGravity));
        // Bullet's own setGravity passes over sleeping bodies, so the value is also set on each
        // one here.
        for (auto& b : bodies)
            if (b->body && b->useGravity) b->body->setGravity(ToBt(appliedGravity));
    }
    // A body's force goes to its own Bullet body only, so each is applied right after that body's sync
    // (no game code runs in the sync, so the force is the one seen above).
    for (auto& b : bodies) {
        if (!b->kinematic) SyncBody(*b);
        if (!b->forced) continue;
        Rigidbody& rb = *b->rb;
        if (b->body) {
            // The force acts over the whole step: 10 units on a mass of 2 for 0.02 s add 0.1 to
            // the speed.
            b->body->applyCentralForce(ToBt(rb.pendingForce_));
            b->body->activate(true);
        }
        // Cleared for a kinematic body too, so its forces are dropped and not saved up until it
        // turns dynamic.
        rb.pendingForce_ = Vec3(0.0f);
    }
}

void PhysicsWorld::Impl::SyncOut() {
    for (auto& b : bodies) {
        if (!b->body || b->kinematic) continue;
        // A sleeping body has not moved; leave its transform alone.
        if (!b->body->isActive()) continue;
        const btTransform& pose = b->body->getWorldTransform();
        Transform& t = b->rb->transform();
        t.SetPositionAndRotation(FromBt(pose.getOrigin()), FromBt(pose.getRotation()));
        // Without this SyncBody would take the write above for a move by code and wake the body at
        // each step.
        b->written = t.localToWorldMatrix();
        // Bullet refreshes the boxes before it moves the bodies, so a ray cast after the step
        // would still meet the old box.
        dynamics.updateSingleAabb(b->body.get());
    }
}

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>(world)) {
    // SyncIn reads the gravity through owner, so it must be set before the first sync.
    impl_->owner = this;
    impl_->appliedGravity = gravity;
    impl_->dynamics.setGravity(ToBt(gravity));
}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (!ValidLayer(a) || !ValidLayer(b)) {
        Log::Error(kLog, "IgnoreLayerCollision: layers are 0 to 31, not " + std::to_string(a) + " and " +
                             std::to_string(b));
        return;
    }
    uint32_t* c = impl_->collide;
    // Both rows change together to keep the matrix symmetric, so the order of the arguments does
    // not matter: ignoring 8 and 9 clears bit 9 of row 8 and bit 8 of row 9.
    if (ignore) {
        c[a] &= ~(1u << b);
        c[b] &= ~(1u << a);
    } else {
        c[a] |= 1u << b;
        c[b] |= 1u << a;
    }
    // Existing objects are filtered by the new matrix from the next sync on.
    impl_->matrixChanged = true;
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    // An invalid layer is reported as not ignored, in line with LayersTouch.
    if (!ValidLayer(a) || !ValidLayer(b)) return false;
    return !(impl_->collide[a] >> b & 1u);
}

void PhysicsWorld::SyncTransforms() {
    impl_->SyncIn(false, 0);
}

void PhysicsWorld::OnFixedStep() {
    // Only the developer overlay shows the time, so a world that is never drawn does not read the clock.
    const bool timed = world_.drawn();
    const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const float dt = world_.time().fixedDeltaTime;
    impl_->SyncIn(true, dt);
    // Zero substeps makes Bullet take a single step of exactly dt, without splitting or
    // interpolating time itself.
    impl_->dynamics.stepSimulation(dt, 0, dt);
    impl_->SyncOut();
    impl_->CollectEvents(impl_->events);
    // Delivery comes after SyncOut, so code that reacts to an event finds the transforms at the
    // result of this step.
    impl_->Deliver(impl_->events);
    if (timed)
        lastStepSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void PhysicsWorld::OnFrameEnd() {
    // A BVH goes only with the last collider holding it, which hands it to released: with nothing let
    // go of this frame, no entry of the cache can have expired.
    if (impl_->released.empty()) return;
    impl_->released.clear();
    // The cache does not keep its meshes alive, so released has to be cleared first for the last
    // of them to expire.
    std::erase_if(impl_->meshCache, [](const auto& kv) { return kv.second.expired(); });
}

int PhysicsWorld::CollisionObjectCount() const {
    return impl_->dynamics.getNumCollisionObjects();
}
int PhysicsWorld::TouchingPairCount() const {
    return static_cast<int>(impl_->touching.size());
}

// Only registers the collider. Its Bullet object is made at the next sync, which picks up fields
// set after this call.
void PhysicsWorld::AddCollider(Collider& c) {
    if (impl_->Find(&c)) return;
    auto e = std::make_unique<ColliderEntry>();
    e->c = &c;
    e->transform = &c.transform();
    e->gameObject = &c.gameObject();
    e->id = impl_->nextId++;
    if (dynamic_cast<BoxCollider*>(&c))
        e->kind = ColliderEntry::Box;
    else if (dynamic_cast<SphereCollider*>(&c))
        e->kind = ColliderEntry::Sphere;
    else if (dynamic_cast<CapsuleCollider*>(&c))
        e->kind = ColliderEntry::Capsule;
    else if (dynamic_cast<MeshCollider*>(&c))
        e->kind = ColliderEntry::MeshKind;
    // The raw pointer stays valid while the vector grows, because the vector owns the entries
    // through unique_ptr.
    impl_->colliderIndex[&c] = e.get();
    impl_->colliders.push_back(std::move(e));
}

void PhysicsWorld::RemoveCollider(Collider& c) {
    ColliderEntry* e = impl_->Find(&c);
    if (!e) return;
    // The entry must outlive this call: the Bullet object's user pointer leads into it, and its id
    // is needed to drop its pairs.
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
    // With several bodies on one object the first keeps the place; the others stay registered
    // without colliders until RemoveBody promotes one.
    impl_->bodyOfObject.try_emplace(&b.gameObject(), e.get());
    // Makes the body memo of each collider stale, so the next sync resolves it again.
    ++impl_->bodyEpoch;
    impl_->bodies.push_back(std::move(e));
}

void PhysicsWorld::RemoveBody(Rigidbody& b) {
    BodyEntry* e = impl_->Find(&b);
    if (!e) return;
    // Its colliders become whatever they resolve to at the next sync.
    for (auto& c : impl_->colliders)
        if (c->body == e) {
            // Teardown reads c->body to destroy the Bullet body a part belongs to, so the pointer
            // is cleared only afterwards.
            impl_->Teardown(*c);
            c->body = nullptr;
        }
    impl_->DestroyBodyObject(*e);
    impl_->bodyIndex.erase(&b);
    auto it = impl_->bodyOfObject.find(&b.gameObject());
    // Only when this body held the object's place does the next one on the same object, in order
    // of adding, take over.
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

// Asks the Bullet body if there is one. Otherwise velocity_ holds the answer: the motion derived
// in SyncIn for a kinematic body, or the value saved for the next build.
Vec3 PhysicsWorld::BodyVelocity(const Rigidbody& b) const {
    BodyEntry* e = impl_->Find(&b);
    if (e && e->body && !e->kinematic) return FromBt(e->body->getLinearVelocity());
    return b.velocity_;
}

void PhysicsWorld::SetBodyVelocity(Rigidbody& b, const Vec3& v) {
    BodyEntry* e = impl_->Find(&b);
    // A kinematic body's velocity follows from its moves and cannot be set.
    if (e && e->kinematic) return;
    b.velocity_ = v;
    if (e && e->body) {
        e->body->setLinearVelocity(ToBt(v));
        // A sleeping body would not move, whatever velocity it was given.
        e->body->activate(true);
    }
}

namespace {
PhysicsWorld& PhysicsOf(World& w) {
    // Creates the physics system on first use, so enabling a component is enough to start it.
    return w.GetOrAddSystem<PhysicsWorld>(w);
}
}  // namespace

PhysicsWorld& Physics() {
    return PhysicsOf(World::Current());
}

// ---- components ----

Rigidbody* Collider::attachedRigidbody() const {
    // Looks at the live components and not at the sync's memo, so the answer is current between
    // syncs too. A disabled body is skipped and the search goes on upwards.
    for (const Transform* t = &transform(); t; t = t->parent())
        for (Rigidbody* rb : t->gameObject().GetComponents<Rigidbody>())
            if (rb->enabled()) return rb;
    return nullptr;
}

void Collider::OnEnable() {
    PhysicsOf(gameObject().world()).AddCollider(*this);
}

void Collider::OnDisable() {
    // Looks the system up without creating it: with no physics world there is nothing to leave.
    if (auto* p = gameObject().world().GetSystem<PhysicsWorld>()) p->RemoveCollider(*this);
}

namespace {
template <class C>
void DescribeColliderBase(FieldList<C>& f) {
    // The type is spelled out because &C::isTrigger names an inherited member and so has the type
    // of a pointer into Collider, not into C.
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

// Only the settings are listed; velocity, pending moves and forces are state of the running world.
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

// Without a Bullet body the value waits in velocity_, and BuildBody starts the body with it.
void Rigidbody::SetVelocity(Vec3 v) {
    if (isKinematic) return;
    if (auto* p = gameObject().world().GetSystem<PhysicsWorld>())
        p->SetBodyVelocity(*this, v);
    else
        velocity_ = v;
}

// Nothing moves until the next fixed step, where SyncIn sets the transform and clears the flag. A
// second call before then replaces the first.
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
    // A single NaN or infinity would stay in the sum and spread to the body's velocity and pose,
    // so such a force is dropped whole.
    if (!std::isfinite(force.x) || !std::isfinite(force.y) || !std::isfinite(force.z)) return;
    // Forces add up until the next step, which applies the sum once and clears it.
    pendingForce_ += force;
}

// The push fades linearly to nothing at the radius: force 100, radius 4 and distance 1 give a
// falloff of 0.75 and a push of 75. A radius of 0 or less means full force at any distance. Like
// other forces it acts for one step.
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
        // The list can only add ignored pairs; pairs ignored earlier stay so.
        p.IgnoreLayerCollision(pair.x, pair.y, true);
    }
    // Only stored here; the next SyncIn notices the difference from appliedGravity and hands it to
    // Bullet.
    p.gravity = gravity;
}

void RegisterPhysicsComponents() {
    // Keeps a repeated call from registering the same names again.
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<BoxCollider>("BoxCollider");
    r.Add<SphereCollider>("SphereCollider");
    r.Add<CapsuleCollider>("CapsuleCollider");
    r.Add<MeshCollider>("MeshCollider");
    r.Add<Rigidbody>("Rigidbody");
    r.Add<PhysicsSettings>("PhysicsSettings");
}

}  // namespace eng
