#include "platform/physics/Raycast.h"

#include "platform/physics/Physics.h"
#include "platform/scene/World.h"

namespace eng {

bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit) {
    World* world = World::CurrentOrNull();
    if (!world) return false;
    // No physics world yet means no collider was ever enabled in this world.
    PhysicsWorld* physics = world->GetSystem<PhysicsWorld>();
    return physics && physics->Raycast(origin, direction, maxDistance, hit);
}

}  // namespace eng
