#include "platform/physics/Raycast.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/PhysicsImpl.h"
#include "platform/scene/World.h"

namespace eng {
namespace {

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

}  // namespace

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

bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit) {
    World* world = World::CurrentOrNull();
    if (!world) return false;
    // No physics world yet means no collider was ever enabled in this world.
    PhysicsWorld* physics = world->GetSystem<PhysicsWorld>();
    return physics && physics->Raycast(origin, direction, maxDistance, hit);
}

}  // namespace eng
