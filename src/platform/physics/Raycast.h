#pragma once
// Ray queries against the colliders of the current world.
//
// Until the physics engine backs them, queries test the triangles of every enabled MeshCollider on an
// active object, in world space, both faces.
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"

namespace eng {

class GameObject;

struct RaycastHit {
    // World space.
    Vec3 point;
    // Unit face normal of the triangle that was hit, turned toward the ray's origin.
    Vec3 normal;
    // From the origin to point, in scene units.
    float distance;
    Ref<GameObject> object;
};

// The nearest hit along direction (which need not be unit) within maxDistance scene units of origin.
// Returns false, leaving hit untouched, when nothing is hit, when direction is zero or when there is
// no current world.
bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit);

}  // namespace eng
