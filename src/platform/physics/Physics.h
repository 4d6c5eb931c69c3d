#pragma once
// Physics: colliders, rigid bodies, layers, contact events and the physics world (on Bullet, single
// precision, kept entirely behind this header; game code never sees a Bullet type).
//
// WHO IS IN THE PHYSICS WORLD. A collider takes part while it is enabled on an object that is active in
// the hierarchy (it joins in OnEnable and leaves in OnDisable, so deactivating, disabling and destroying
// all take it out at once, Bullet objects included). A Rigidbody takes part on the same terms; a
// disabled body counts as absent. A collider belongs to the nearest live Rigidbody on its own object or
// an ancestor (attachedRigidbody); without one it is static. The whole physics world is freed with the
// World.
//
// ROLES. Static colliders never move by physics. Colliders of a kinematic body are each their own
// kinematic Bullet object. The solid colliders of a dynamic body form one Bullet body (a single
// collider sitting at the body's origin is used directly; anything else becomes a compound shape);
// its centre of mass is the body object's origin. A non-convex MeshCollider cannot be part of a
// dynamic body: it is left out with one warning (convex ones become convex hulls). Mesh against mesh
// never touches (Bullet has no non-convex pair test). Trigger colliders never push anything.
//
// TIMING. One Bullet step of exactly the fixed delta per engine fixed step (no sub-steps, no
// interpolation), in the systems' part of the fixed step, after FixedUpdate and fixed-step tweens:
//   1. sync in: colliders added, changed (size, radius, trigger flag, mesh, layer, body settings) or
//      moved by code since the last step are brought up to date. Moves of static colliders and of
//      transforms are teleports; MovePosition/MoveRotation of a kinematic body sweep it (it gets the
//      velocity of the move and pushes dynamic bodies); the pending target is written to the body
//      object's transform right before the step, so after the step the transform is at the target.
//   2. the Bullet step.
//   3. sync out: every dynamic body writes its world position and rotation to its object's transform.
//   4. contact events (below), delivered under the frame guard.
// Ray casts sync in first (step 1 without stepping, so pending MovePosition targets still wait for
// the step): they see what code just moved, added or changed.
//
// CONTACT PAIRS. A pair is two colliders (not two bodies). It is considered only when at least one
// of the two belongs to a Rigidbody (kinematic or dynamic), the two do not belong to the same
// Rigidbody, and the layer collision matrix lets their objects' layers collide. A pair STARTS
// touching in the step where some contact point between the two shapes has negative distance
// (they overlap); it STOPS when Bullet holds no contact point for it any more (the shapes are further
// apart than Bullet's contact threshold, about 0.02 units) or one of them leaves the physics world.
// The gap between the two thresholds keeps a resting body from starting again and again. Each start
// raises one event; a pair that stops and starts again raises again.
//   - A trigger and any collider it overlaps (a trigger too: trigger-trigger pairs count, each side
//     hears the other): OnTriggerEnter(other collider) to the live components of both objects.
//   - Two solid colliders: OnCollisionEnter(Collision) to the live components of both objects; the
//     Collision names the OTHER collider, its object and its Rigidbody (none when static), and holds
//     the overlapping contact points, each at the middle of the two surfaces' witness points with the
//     normal pointing from the other collider toward the receiver. Kinematic-kinematic and
//     kinematic-static pairs raise it too (the game's eggs and obstacles are all kinematic).
//   - Several colliders of one object touching the same other collider are several pairs: each
//     raises its own event in the same step. Game code that wants "once per object" guards itself.
//   - Events are gathered after the step and delivered afterwards, in the order the pairs were found
//     (not meaningful). A collider that left the physics world by then (a callback disabled or
//     destroyed it) gets no more events and is not reported to others.
//
// LAYERS. Layers 0..31 from GameObject::layer(); all pairs collide until IgnoreLayerCollision says
// otherwise. A change of the matrix or of an object's layer takes effect at the next step (the pairs
// concerned are rebuilt). The matrix decides both the contact events and whether bodies push each
// other, except inside a dynamic body with colliders on several layers: that body is one Bullet
// object and pushes whatever any of its layers may touch; its events still follow each collider's
// own layer.
//
// SCALE. Shapes follow the lossy (world) scale of their collider's transform, taken as absolute
// values: box size per axis; sphere radius by the largest axis; capsule radius by the largest of the
// two cross axes and height by its own axis; meshes (signs kept, so mirroring works) by a scaled view
// of the shared, unscaled BVH (one BVH per mesh and content version, shared by every collider using
// it). The centre goes through the transform's full matrix. A changed scale rebuilds the shape at
// the next step or ray cast; a collider with its own Bullet object keeps it (and its contacts), only
// the parts of a dynamic body rebuild the body.
//
// MESHES. A MeshCollider's mesh may be changed in place by whoever generated it; the physics world
// notices a change of the vertex or index counts, of the storage, of the bounds or of a sample of the
// vertices and indices, and rebuilds the BVH. Triangles with indices out of range are skipped. A BVH
// let go of stays until the end of the frame, so switching colliders off and on again (the ground
// probe's clearance) does not rebuild it.
//
// SURFACES AND SLEEP. Friction 0.6 and no bounce, or a MeshCollider's PhysicMaterial (dynamic
// friction, bounciness); a dynamic body takes its first part's. No linear drag, angular drag 0.05.
// Dynamic bodies at rest fall asleep (Bullet's rules); forces, velocities, moves by code and
// kinematic bodies touching them wake them. A static collider moved by code does not wake a body
// sleeping on it.
//
// RAY CASTS (Raycast.h) return the closest hit among the colliders in the physics world, both faces
// of mesh triangles, and skip triggers unless queriesHitTriggers is set.
#include <memory>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/Object.h"
#include "platform/scene/World.h"

namespace eng {

class Rigidbody;
struct RaycastHit;

class Collider : public Component {
public:
    bool isTrigger = false;
    // Offset of the shape in the collider object's local space (scaled with it).
    Vec3 center{0};

    // The nearest enabled Rigidbody on this object or its ancestors, or nullptr.
    Rigidbody* attachedRigidbody() const;

protected:
    // Subclasses that override these must call them.
    void OnEnable() override;
    void OnDisable() override;
};

class BoxCollider : public Collider {
public:
    // Full size along the local axes, before scale.
    Vec3 size{1};
    static void Describe(FieldList<BoxCollider>& f);
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    static void Describe(FieldList<SphereCollider>& f);
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    // End to end, hemispheres included; never less than twice the radius in effect.
    float height = 2;
    // Axis of the capsule in local space: 0 x, 1 y, 2 z.
    int direction = 1;
    static void Describe(FieldList<CapsuleCollider>& f);
};

class Rigidbody : public Component {
public:
    // Kilograms; values at or below 0 count as a tiny positive mass.
    float mass = 1;
    // Moved by MovePosition/MoveRotation or by its transform, never by forces or contacts.
    bool isKinematic = false;
    bool useGravity = true;

    // Units per second. A kinematic body reports the velocity of its last swept move.
    Vec3 velocity() const;
    // Dynamic bodies only (a kinematic body ignores it); takes effect at once.
    void SetVelocity(Vec3 v);
    // The target pose of the next physics step, in world space. Kinematic bodies sweep there; a dynamic
    // body is placed there, keeping its velocity.
    void MovePosition(const Vec3& position);
    void MoveRotation(const Quat& rotation);
    // The body's current world pose (its object's transform; MovePosition shows after the next step).
    Vec3 position() const;
    Quat rotation() const;
    // A force in newtons applied through the centre of mass during the next step (dynamic bodies only).
    void AddForce(const Vec3& force);
    // A force away from position through the centre of mass, falling off linearly to 0 at radius (a
    // radius of 0 or less: full force at any distance); nothing beyond radius.
    void AddExplosionForce(float force, Vec3 position, float radius);

    static void Describe(FieldList<Rigidbody>& f);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    bool hasPendingPosition_ = false, hasPendingRotation_ = false;
    Vec3 pendingPosition_{0};
    Quat pendingRotation_{1, 0, 0, 0};
    Vec3 pendingForce_{0};
    // The velocity of a body not in the physics world yet (or of a kinematic body's last move).
    Vec3 velocity_{0};
};

struct ContactPoint {
    // World space.
    Vec3 point;
    // Unit; from the other collider toward the one receiving the event.
    Vec3 normal;
};

struct Collision {
    // The OTHER collider, its object and its Rigidbody (none for a static collider).
    Ref<Collider> collider;
    Ref<GameObject> gameObject;
    Ref<Rigidbody> rigidbody;
    // At least one.
    std::vector<ContactPoint> contacts;
};

// The physics of one World. Created on first use (Physics()); colliders and bodies join it by
// themselves.
class PhysicsWorld : public WorldSystem {
public:
    explicit PhysicsWorld(World& world);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Symmetric. Layers outside 0..31 are logged and ignored.
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    bool GetIgnoreLayerCollision(int a, int b) const;
    // Units per second squared; read at every step.
    Vec3 gravity{0, -9.81f, 0};
    // Whether ray casts hit trigger colliders.
    bool queriesHitTriggers = false;

    // Brings the physics world up to date with the scene without stepping (the step and ray casts
    // call it themselves).
    void SyncTransforms();
    // See Raycast.h.
    bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit);

    // Bullet collision objects in the world now (for tests: nothing stays behind).
    int CollisionObjectCount() const;
    // Pairs touching after the last step.
    int TouchingPairCount() const;

    void OnFixedStep() override;
    // Real seconds the last fixed step took, contact callbacks included (for the developer overlay; 0
    // in a world that is never drawn).
    double lastStepSeconds() const { return lastStepSeconds_; }
    void OnFrameEnd() override;

    // For the components themselves (OnEnable/OnDisable, Rigidbody's velocity); game code does not
    // call these.
    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c);
    void AddBody(Rigidbody& b);
    void RemoveBody(Rigidbody& b);
    Vec3 BodyVelocity(const Rigidbody& b) const;
    void SetBodyVelocity(Rigidbody& b, const Vec3& v);

    struct Impl;

private:
    World& world_;
    std::unique_ptr<Impl> impl_;
    double lastStepSeconds_ = 0;
};

// The current world's physics, added on first use.
PhysicsWorld& Physics();

// A scene component: applies the layer collision matrix and gravity from content in Awake.
class PhysicsSettings : public Component {
public:
    // Pairs of layers (x, y) that never touch.
    std::vector<Vec2Int> ignoredLayerPairs;
    Vec3 gravity{0, -9.81f, 0};
    static void Describe(FieldList<PhysicsSettings>& f);

protected:
    void Awake() override;
};

// Registers "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "Rigidbody" and
// "PhysicsSettings" with the content registry. Safe to call more than once.
void RegisterPhysicsComponents();

}  // namespace eng
