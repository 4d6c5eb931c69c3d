#pragma once
// Ray queries against the colliders of the current world's physics (Physics.h).
//
// Every collider that is enabled on an active object counts, trigger colliders only when the physics
// world's queriesHitTriggers says so. The physics world is brought up to date with the scene first,
// so a query sees what code has just moved, added, disabled or changed. Mesh colliders count both
// faces of their triangles.
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"

namespace eng {

class GameObject;
class Collider;

struct RaycastHit {
    // World space.
    Vec3 point;
    // Unit surface normal at the hit, turned toward the ray's origin.
    Vec3 normal;
    // From the origin to point, in scene units.
    float distance;
    Ref<GameObject> object;
    // The collider that was hit (object is its object).
    Ref<Collider> collider;
};

// The nearest hit along direction (which need not be unit) within maxDistance scene units of origin.
// Returns false, leaving hit untouched, when nothing is hit, when direction is zero or when there is
// no current world.
bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit);

}  // namespace eng
