// Contact pairs: which broadphase pairs are tested, which touching pairs start, and the delivery of
// their trigger and collision events.
#include <algorithm>

#include "platform/physics/PhysicsImpl.h"

namespace eng {
namespace {

// Puts the smaller id in the high half, so both orders of a pair give one key: ids 7 and 3 give 3
// << 32 | 7 either way. DropPairsOf relies on this layout to take the ids out again.
uint64_t PairKey(uint32_t a, uint32_t b) {
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

}  // namespace

bool LayerFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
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
    // One direction is enough while the layer matrix is symmetric. A dynamic body's mask is the
    // union over its parts, so a pair let through here can still be refused per collider in
    // CollectEvents.
    return (a->collideMask & b->layerBits) != 0;
}

ColliderEntry* PhysicsWorld::Impl::PartOf(const btCollisionObject* o, int index) {
    auto* p = static_cast<Proxy*>(o->getUserPointer());
    if (!p) return nullptr;
    // Must come before the index is used: for a mesh the contact index is a triangle's, not a
    // part's.
    if (p->collider) return p->collider;
    if (!p->body || index < 0 || index >= static_cast<int>(p->body->parts.size())) return nullptr;
    return p->body->parts[static_cast<size_t>(index)];
}

std::pair<size_t, bool> PhysicsWorld::Impl::ObservedIndex(uint64_t key, size_t next) {
    // Keeps the table at most half full, so a probe always reaches an empty slot. The first pair
    // makes 64 slots; the 33rd (next = 32) needs 66 and doubles them to 128.
    if (observedSlots.size() < 2 * (next + 1)) {
        // Grown: the pairs so far go into the new table.
        std::vector<ObservedSlot> old = std::move(observedSlots);
        observedSlots.assign(std::max<size_t>(64, 2 * old.size()), ObservedSlot{});
        const uint32_t stamp = observedStamp;
        // New slots carry stamp 0, so any nonzero stamp sees them as empty. The re-inserted
        // indices are all below next and fit the larger table, so the recursion cannot grow it
        // again.
        observedStamp = 1;
        for (const ObservedSlot& s : old)
            if (s.stamp == stamp) ObservedIndex(s.key, s.index);
    }
    const size_t mask = observedSlots.size() - 1;
    // The low bits of the product depend on the larger id alone; those from bit 32 up mix in the
    // smaller one too. The mask works because the size is a power of two.
    for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> 32 & mask;; i = (i + 1) & mask) {
        ObservedSlot& s = observedSlots[i];
        if (s.stamp != observedStamp) {
            s = ObservedSlot{key, next, observedStamp};
            return {next, true};
        }
        if (s.key == key) return {s.index, false};
    }
}

// Groups this step's contact points by collider pair, then compares the pairs with last step's
// touching keys to find the ones that start.
void PhysicsWorld::Impl::CollectEvents(std::vector<Event>& events) {
    observedCount = 0;
    // A new stamp empties the table; when the stamps wrap around, the slots are cleared for real.
    if (++observedStamp == 0) {
        std::fill(observedSlots.begin(), observedSlots.end(), ObservedSlot{});
        observedStamp = 1;
    }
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
            // Checked per collider: if a body has parts on layers 3 and 5 and only 5 meets layer
            // 8, a contact of the layer 3 part is dropped here.
            if (!LayersTouch(c0->layer, c1->layer)) continue;
            // Side a is the collider with the lower id, whichever order Bullet reports, so points
            // from several manifolds agree on the normal's direction, from b toward a.
            const bool swap = c1->id < c0->id;
            const uint64_t key = PairKey(c0->id, c1->id);
            const auto [index, fresh] = ObservedIndex(key, observedCount);
            if (fresh) {
                if (observedCount == observed.size()) observed.emplace_back();
                Observed& o = observed[observedCount++];
                o.a = swap ? c1 : c0;
                o.b = swap ? c0 : c1;
                o.penetrating = false;
                o.contacts.clear();
            }
            Observed& o = observed[index];
            // Points with a gap still leave the pair observed, which is enough to keep an old
            // contact but not to start one.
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
    std::vector<uint64_t>& now = touchingNext;
    now.clear();
    events.clear();
    for (size_t i = 0; i < observedCount; ++i) {
        Observed& o = observed[i];
        const uint64_t key = PairKey(o.a->id, o.b->id);
        const bool was = std::binary_search(touching.begin(), touching.end(), key);
        // At a gap of 0.01 a pair already touching stays in the list, while a new one waits until
        // it overlaps.
        if (!was && !o.penetrating) continue;
        now.push_back(key);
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
    // Each pair is observed once, so the keys are distinct.
    std::sort(now.begin(), now.end());
    // The sorted order is what the next step's binary search needs; swapping keeps both buffers'
    // storage.
    touching.swap(now);
}

// The collider of an event while it is still in the physics world under the same registration.
ColliderEntry* PhysicsWorld::Impl::Still(const Ref<Collider>& ref, uint32_t id) const {
    Collider* c = ref.Get();
    ColliderEntry* e = c ? Find(c) : nullptr;
    // The id tells a collider that left and joined again from the one that made the contact.
    return e && e->id == id && e->c->isActiveAndEnabled() ? e : nullptr;
}

Collision PhysicsWorld::Impl::CollisionWith(const ColliderEntry& other,
                                            const std::vector<ContactPoint>& contacts, bool flip) const {
    Collision col;
    col.collider = Ref<Collider>(other.c);
    col.gameObject = Ref<GameObject>(&other.c->gameObject());
    col.rigidbody = other.body ? Ref<Rigidbody>(other.body->rb) : Ref<Rigidbody>();
    col.contacts = contacts;
    // Stored normals suit side a as the receiver; side b needs them reversed.
    if (flip)
        for (auto& p : col.contacts) p.normal = -p.normal;
    return col;
}

void PhysicsWorld::Impl::Deliver(std::vector<Event>& events) {
    for (Event& ev : events) {
        ColliderEntry* a = Still(ev.a, ev.ida);
        ColliderEntry* b = Still(ev.b, ev.idb);
        if (!a || !b) continue;
        if (ev.trigger) {
            world.SendTriggerEnter(a->c->gameObject(), *b->c);
            // The first callback may have removed either collider and freed its entry, so both are
            // looked up again before the other side is told.
            a = Still(ev.a, ev.ida);
            b = Still(ev.b, ev.idb);
            if (a && b) world.SendTriggerEnter(b->c->gameObject(), *a->c);
        } else {
            world.SendCollisionEnter(a->c->gameObject(), CollisionWith(*b, ev.contacts, false));
            a = Still(ev.a, ev.ida);
            b = Still(ev.b, ev.idb);
            if (a && b) world.SendCollisionEnter(b->c->gameObject(), CollisionWith(*a, ev.contacts, true));
        }
    }
}

void PhysicsWorld::Impl::DropPairsOf(uint32_t id) {
    // Erasing keeps the remaining keys in order, so the list stays searchable.
    std::erase_if(touching, [id](uint64_t k) { return uint32_t(k >> 32) == id || uint32_t(k) == id; });
}

}  // namespace eng
