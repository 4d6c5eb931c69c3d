// The physics world: contact events, layers, kinematic sweeps, dynamic bodies, leaving the world,
// shapes and scale, content fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestWorld.h"
#include "platform/content/Content.h"
#include "platform/mesh/Mesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Raycast.h"

namespace eng::test {
namespace {

// Drives the physics world through whole frames and checks which contacts are reported, where
// bodies end up and what rays hit. Objects carry a ContactProbe that writes what it hears into the
// TestWorld's event list; Take returns that list and empties it, while events and Matching leave
// it as it is. Frame length and fixed step are both kStep, so a frame runs one physics step and
// results can be worked out by hand. Physics() and Raycast take no world and act on the one
// created last, which is why table tests can build a fresh local world for each case beside the
// fixture's own.
constexpr float kStep = 0.02f;

// Records the contacts its object hears as "<object>.trigger:<other>" and
// "<object>.collision:<other>", keeps the collisions, and runs an optional action on each.
class ContactProbe : public Component {
public:
    // Holds copies, so a test can look at the contacts after the step that raised them.
    std::vector<Collision> collisions;
    // Runs after the event has been recorded, so an action that destroys objects does not lose the
    // record of its own call.
    std::function<void(ContactProbe&)> onContact;

protected:
    void OnTriggerEnter(Collider& other) override {
        // The listener's name comes first, then the object it met, so one touching pair gives two
        // different strings.
        TestWorld::Record(gameObject().name + ".trigger:" + other.gameObject().name);
        // Left unset by most tests; calling an empty std::function would throw.
        if (onContact) onContact(*this);
    }
    void OnCollisionEnter(const Collision& c) override {
        TestWorld::Record(gameObject().name + ".collision:" + c.gameObject->name);
        collisions.push_back(c);
        if (onContact) onContact(*this);
    }
};

// A flat square of 2 x 2 triangles a side, size units wide, in the local xz plane around the origin.
std::shared_ptr<Mesh> Floor(float size) {
    auto m = std::make_shared<Mesh>("Floor");
    const float h = size / 2;
    // Four corners and the centre. An object dropped at the origin therefore meets the vertex that
    // all the triangles share.
    m->vertices = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, {0, 0, 0}};
    // Four triangles fanned around vertex 4, all wound the same way, so that the cross product of
    // their edges points to +y.
    m->subMeshes = {{0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4}};
    // Bounds are derived from the vertices, so they are computed after those are filled in.
    m->RecalculateBounds();
    return m;
}

// The role of a collider: None means no Rigidbody at all, which makes it static.
enum class Body { None, Kinematic, Dynamic };

class PhysicsTest : public ::testing::Test {
protected:
    // Must match the frame length used by Steps. Tests that create their own TestWorld set it
    // again, because it belongs to the world.
    PhysicsTest() { tw.world().time().fixedDeltaTime = kStep; }

    // The position is in world space even under a parent, and every object gets a probe, so both
    // sides of a contact are recorded.
    GameObject& Object(const std::string& name, Vec3 position, GameObject* parent = nullptr) {
        GameObject& go = tw.Create(name, parent);
        go.transform().SetPosition(position);
        go.AddComponent<ContactProbe>();
        return go;
    }
    // Returns null for Body::None, which tests also use as the expected rigidbody of a static
    // object. The component belongs to the game object.
    Rigidbody* AddBody(GameObject& go, Body body) {
        if (body == Body::None) return nullptr;
        auto& rb = go.AddComponent<Rigidbody>();
        rb.isKinematic = body == Body::Kinematic;
        // Off unless a test turns it on, so dynamic bodies stay where they are put and numbers
        // stay exact.
        rb.useGravity = false;
        return &rb;
    }
    // The fields are set after the component is added; the shape follows them at the next step or
    // query. Returning the collider lets callers adjust it further, such as its centre.
    SphereCollider& Sphere(GameObject& go, float radius, bool trigger = false) {
        auto& c = go.AddComponent<SphereCollider>();
        c.radius = radius;
        c.isTrigger = trigger;
        return c;
    }
    BoxCollider& Box(GameObject& go, Vec3 size, bool trigger = false) {
        auto& c = go.AddComponent<BoxCollider>();
        c.size = size;
        c.isTrigger = trigger;
        return c;
    }
    // Frames of exactly one fixed step each.
    void Steps(int n) { tw.Step(n, kStep); }
    PhysicsWorld& physics() { return Physics(); }

    TestWorld tw;
};

// ---- triggers ----

TEST_F(PhysicsTest, TriggerEnterIsRaisedOnceOnBothSides) {
    struct Case {
        const char* name;
        bool otherIsTrigger;
        Body zoneBody, otherBody;
        bool raised;
    };
    const Case cases[] = {
        {"static zone, kinematic egg", false, Body::None, Body::Kinematic, true},
        {"static zone, dynamic egg", false, Body::None, Body::Dynamic, true},
        {"kinematic zone, static egg", false, Body::Kinematic, Body::None, true},
        {"trigger against trigger", true, Body::None, Body::Kinematic, true},
        // Without any rigid body nothing is tested.
        {"both static", false, Body::None, Body::None, false},
    };
    // A new world for each case, so no pair or recorded event carries over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld local;
        local.world().time().fixedDeltaTime = kStep;
        GameObject& zone = local.Create("Zone");
        zone.AddComponent<ContactProbe>();
        AddBody(zone, c.zoneBody);
        Box(zone, Vec3(2), true);
        GameObject& egg = local.Create("Egg");
        egg.AddComponent<ContactProbe>();
        // The zone reaches to x = 1 and the egg spans 0 to 1, so they overlap from the first step
        // without any movement.
        egg.transform().SetPosition(Vec3(0.5f, 0, 0));
        AddBody(egg, c.otherBody);
        Sphere(egg, 0.5f, c.otherIsTrigger);

        // Five steps for one expected pair of events: staying inside must not raise again.
        local.Step(5, kStep);
        // The order counts. Here, and in the other tests that compare whole lists, the object
        // created first hears first.
        const std::vector<std::string> expected =
            c.raised ? std::vector<std::string>{"Zone.trigger:Egg", "Egg.trigger:Zone"}
                     : std::vector<std::string>{};
        EXPECT_EQ(local.Take(), expected);
        EXPECT_EQ(local.Errors(), 0) << local.log().Dump();
    }
}

TEST_F(PhysicsTest, ManyPairsStartingInOneStepEachRaiseOnce) {
    // A train's worth of eggs entering one zone in the same step, more pairs than the step's first
    // guess of room for them: each pair is told apart, raised once, and then held.
    constexpr int kEggs = 150;
    GameObject& zone = Object("Zone", Vec3(0));
    Box(zone, Vec3(40, 2, 40), true);
    std::vector<GameObject*> eggs;
    for (int i = 0; i < kEggs; ++i) {
        GameObject& egg = Object("Egg" + std::to_string(i), Vec3(float(i % 15) * 2 - 14, 30, float(i / 15) * 2 - 9));
        AddBody(egg, Body::Kinematic);
        Sphere(egg, 0.4f);
        eggs.push_back(&egg);
    }
    Steps(2);
    EXPECT_TRUE(tw.events().empty());
    for (GameObject* egg : eggs) egg->transform().SetPosition(egg->transform().position() - Vec3(0, 30, 0));
    Steps(1);
    EXPECT_EQ(tw.Matching("Zone.trigger:").size(), size_t(kEggs));
    EXPECT_EQ(physics().TouchingPairCount(), kEggs);
    for (GameObject* egg : eggs)
        EXPECT_EQ(tw.Matching(egg->name + ".trigger:Zone").size(), 1u) << egg->name;
    tw.Take();
    Steps(3);
    EXPECT_TRUE(tw.events().empty()) << "still touching";
    EXPECT_EQ(physics().TouchingPairCount(), kEggs);
}

TEST_F(PhysicsTest, APairThatSeparatesAndTouchesAgainRaisesAgain) {
    GameObject& zone = Object("Zone", Vec3(0));
    Box(zone, Vec3(2), true);
    GameObject& egg = Object("Egg", Vec3(0.5f, 0, 0));
    AddBody(egg, Body::Kinematic);
    Sphere(egg, 0.5f);
    Steps(3);
    // Two events but one pair: both sides are told. Take also empties the list, so the comparison
    // at the end sees the second entry alone.
    EXPECT_EQ(tw.Take().size(), 2u);
    EXPECT_EQ(physics().TouchingPairCount(), 1);

    // The zone's half width of 1 plus the egg's radius of 0.5 ends contact at 1.5, so 5 is well
    // clear.
    egg.transform().SetPosition(Vec3(5, 0, 0));
    Steps(2);
    EXPECT_EQ(physics().TouchingPairCount(), 0);
    egg.transform().SetPosition(Vec3(0, 0, 0));
    Steps(2);
    EXPECT_EQ(tw.Take(), (std::vector<std::string>{"Zone.trigger:Egg", "Egg.trigger:Zone"}));
}

TEST_F(PhysicsTest, TouchingStartsOnOverlapAndEndsBeyondTheContactThreshold) {
    // An egg riding a bumpy road: lifting off by less than Bullet's contact threshold is still the
    // same contact; a real gap ends it.
    GameObject& road = Object("Road", Vec3(0));
    road.AddComponent<MeshCollider>().sharedMesh = Floor(10);
    GameObject& egg = Object("Egg", Vec3(0, 0.52f, 0));
    AddBody(egg, Body::Kinematic);
    Sphere(egg, 0.5f);
    struct Beat {
        float height;
        size_t events;
    };
    // The order matters, as each beat starts from the state the last one left. With radius 0.5,
    // height 0.52 is a gap of 0.02 and starts nothing; 0.49 overlaps and raises both sides. At
    // 0.51 the gap of 0.01 keeps the contact, so 0.48 is no new entry. At 0.6 the gap of 0.1 ends
    // it, and 0.49 enters afresh.
    const Beat beats[] = {{0.52f, 0}, {0.49f, 2}, {0.51f, 0}, {0.48f, 0}, {0.6f, 0}, {0.49f, 2}};
    for (const Beat& b : beats) {
        SCOPED_TRACE(b.height);
        egg.transform().SetPosition(Vec3(0, b.height, 0));
        Steps(1);
        EXPECT_EQ(tw.Take().size(), b.events);
    }
}

TEST_F(PhysicsTest, TwoCollidersOfOneObjectEnterATriggerAsTwoPairs) {
    // Each pair raises its own event in the same step: game code that wants one reaction per object
    // guards it (the finish zone's "fires once" flag).
    GameObject& zone = Object("Zone", Vec3(0));
    Box(zone, Vec3(4), true);
    GameObject& train = Object("Train", Vec3(0));
    AddBody(train, Body::Kinematic);
    // The centres lie at x -1 and 1, both spheres wholly inside the zone, which reaches from -2 to
    // 2.
    Sphere(train, 0.5f).center = Vec3(-1, 0, 0);
    Sphere(train, 0.5f).center = Vec3(1, 0, 0);
    Steps(1);
    EXPECT_EQ(tw.Matching("Zone.trigger:Train").size(), 2u);
    EXPECT_EQ(tw.Matching("Train.trigger:Zone").size(), 2u);
    Steps(3);
    // Two pairs with two sides each make four. The list was not emptied, so the three further
    // steps added nothing.
    EXPECT_EQ(tw.events().size(), 4u) << "still once per pair";
}

// ---- layers ----

TEST_F(PhysicsTest, IgnoredLayerPairsRaiseNothing) {
    // The scene's settings, as content sets them before the object wakes.
    GameObject& scene = tw.Create("Scene");
    // Kept inactive while the fields are filled in, because the settings are applied when the
    // object wakes.
    scene.SetActive(false);
    auto& settings = scene.AddComponent<PhysicsSettings>();
    // The second pair is there to be refused: layer 40 is out of range, and it must not stop the
    // valid pair from being applied.
    settings.ignoredLayerPairs = {{8, 9}, {40, 1}};
    settings.gravity = Vec3(0, -20, 0);
    scene.SetActive(true);
    // Asked in the opposite order to the setting: ignoring a pair of layers is symmetric.
    EXPECT_TRUE(physics().GetIgnoreLayerCollision(9, 8));
    EXPECT_FALSE(physics().GetIgnoreLayerCollision(8, 8));
    EXPECT_EQ(physics().gravity, Vec3(0, -20, 0));
    EXPECT_EQ(tw.Errors(), 1) << "the pair with layer 40 is reported and skipped";

    GameObject& zone = Object("Zone", Vec3(0));
    zone.SetLayer(8);
    Box(zone, Vec3(2), true);
    GameObject& egg = Object("Egg", Vec3(0));
    egg.SetLayer(9);
    AddBody(egg, Body::Kinematic);
    Sphere(egg, 0.5f);
    GameObject& wall = Object("Wall", Vec3(0));
    // A solid box on the zone's layer, so the rule is tested for collisions as well as for
    // triggers.
    wall.SetLayer(8);
    Box(wall, Vec3(1));
    Steps(3);
    EXPECT_TRUE(tw.Take().empty());

    // Taking the pair off the ignore list lets it touch from the next step on.
    physics().IgnoreLayerCollision(8, 9, false);
    // The objects have overlapped all along; once the pair is allowed, that overlap counts as a
    // new contact.
    Steps(1);
    EXPECT_EQ(tw.Matching("Zone.trigger:Egg").size(), 1u);
    EXPECT_EQ(tw.Matching("Wall.collision:Egg").size(), 1u);
    // Drops the events of this entry, so that the count of 1 at the end belongs to the return from
    // layer 3.
    tw.Take();

    // Moving the egg to an ignored layer ends its pairs; back again, they start again.
    physics().IgnoreLayerCollision(8, 3);
    egg.SetLayer(3);
    Steps(1);
    EXPECT_EQ(physics().TouchingPairCount(), 0);
    egg.SetLayer(9);
    Steps(1);
    EXPECT_EQ(tw.Matching("Zone.trigger:Egg").size(), 1u);
}

// ---- kinematic sweeps ----

TEST_F(PhysicsTest, KinematicBodySweptIntoAColliderRaisesCollisionEnterWithContacts) {
    struct Case {
        const char* name;
        Body wallBody;
    };
    const Case cases[] = {{"static wall", Body::None},
                          {"dynamic block", Body::Dynamic},
                          {"kinematic obstacle", Body::Kinematic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld local;
        local.world().time().fixedDeltaTime = kStep;
        GameObject& wall = local.Create("Wall");
        auto& wallProbe = wall.AddComponent<ContactProbe>();
        wall.transform().SetPosition(Vec3(2, 0, 0));
        Rigidbody* wallBody = AddBody(wall, c.wallBody);
        Box(wall, Vec3(1));
        GameObject& egg = local.Create("Egg");
        auto& eggProbe = egg.AddComponent<ContactProbe>();
        Rigidbody* body = AddBody(egg, Body::Kinematic);
        Sphere(egg, 0.5f);

        // The egg ends at x 0.5 and the wall begins at 1.5, so nothing may be reported yet.
        local.Step(2, kStep);
        EXPECT_TRUE(local.events().empty());
        // Ends with the egg's surface at 1.7, which is 0.2 inside the wall. The target is stored
        // and carried out by the next step.
        body->MovePosition(Vec3(1.2f, 0, 0));
        EXPECT_EQ(egg.transform().position(), Vec3(0)) << "the move happens in the step";
        local.Step(1, kStep);
        EXPECT_EQ(egg.transform().position(), Vec3(1.2f, 0, 0));
        // A kinematic body's velocity is derived from its move: 1.2 units in 0.02 s is 60 units
        // per second.
        EXPECT_NEAR(body->velocity().x, 1.2f / kStep, 1e-3f);
        EXPECT_EQ(local.Take(), (std::vector<std::string>{"Wall.collision:Egg", "Egg.collision:Wall"}));

        ASSERT_EQ(eggProbe.collisions.size(), 1u);
        // A reference into the probe's vector, used only before the next step, since a further
        // collision could make the vector reallocate.
        const Collision& hit = eggProbe.collisions[0];
        EXPECT_EQ(hit.gameObject, &wall);
        // For the static wall both sides are null; in the other cases it is the wall's own body.
        EXPECT_EQ(hit.rigidbody, wallBody);
        EXPECT_TRUE(dynamic_cast<BoxCollider*>(hit.collider.Get()));
        ASSERT_FALSE(hit.contacts.empty());
        for (const ContactPoint& p : hit.contacts) {
            // Between the sphere's surface (x 1.7) and the wall's face (x 1.5).
            EXPECT_NEAR(p.point.x, 1.6f, 0.11f);
            EXPECT_NEAR(p.normal.x, -1, 1e-3f) << "from the wall toward the egg";
        }
        ASSERT_EQ(wallProbe.collisions.size(), 1u);
        EXPECT_EQ(wallProbe.collisions[0].rigidbody, body);
        // Each side gets the normal pointing toward itself, so the wall sees the opposite sign of
        // what the egg saw.
        EXPECT_NEAR(wallProbe.collisions[0].contacts[0].normal.x, 1, 1e-3f);

        // Staying in contact raises nothing more; a dynamic block is pushed away.
        body->MovePosition(Vec3(1.25f, 0, 0));
        local.Step(3, kStep);
        // Events are not checked here, since a block that is pushed away may separate and touch
        // again.
        if (c.wallBody == Body::Dynamic) {
            EXPECT_GT(wall.transform().position().x, 2.0f);
        } else {
            EXPECT_TRUE(local.events().empty());
            EXPECT_EQ(wall.transform().position(), Vec3(2, 0, 0));
        }
    }
}

// ---- dynamic bodies ----

TEST_F(PhysicsTest, DynamicBodyFallsOntoAMeshColliderAndRests) {
    GameObject& road = Object("Road", Vec3(0, -1, 0));
    road.AddComponent<MeshCollider>().sharedMesh = Floor(20);
    GameObject& egg = Object("Egg", Vec3(0, 3, 0));
    Rigidbody* body = AddBody(egg, Body::Dynamic);
    body->useGravity = true;
    Sphere(egg, 0.5f);

    // Half a second, long enough to gain speed but checked while the egg is still falling. The
    // next 125 steps, 2.5 s, leave time to land and settle.
    Steps(25);
    EXPECT_LT(egg.transform().position().y, 3.0f);
    EXPECT_LT(body->velocity().y, -1.0f);
    Steps(125);
    // The road lies at y -1 and the radius is 0.5, so the resting centre is at -0.5.
    EXPECT_NEAR(egg.transform().position().y, -0.5f, 0.05f);
    EXPECT_NEAR(Magnitude(body->velocity()), 0, 0.05f);
    EXPECT_EQ(tw.Take(), (std::vector<std::string>{"Road.collision:Egg", "Egg.collision:Road"}))
        << "resting does not raise again";
    auto* probe = egg.GetComponent<ContactProbe>();
    ASSERT_EQ(probe->collisions.size(), 1u);
    EXPECT_EQ(probe->collisions[0].rigidbody, nullptr) << "the road is static";
    // Contacts handed to the egg point from the road up to it.
    EXPECT_NEAR(probe->collisions[0].contacts[0].normal.y, 1, 1e-3f);
}

TEST_F(PhysicsTest, ForcesVelocityAndGravitySettings) {
    GameObject& a = Object("A", Vec3(0));
    Rigidbody* body = AddBody(a, Body::Dynamic);
    body->mass = 2;
    Sphere(a, 0.5f);
    Steps(1);
    // 4 N on 2 kg for one step of 0.02 s.
    body->AddForce(Vec3(4, 0, 0));
    Steps(1);
    // 4 / 2 * 0.02 = 0.04. The following step must leave this unchanged, since the force has been
    // used up.
    EXPECT_NEAR(body->velocity().x, 0.04f, 1e-5f);
    Steps(1);
    EXPECT_NEAR(body->velocity().x, 0.04f, 1e-5f) << "a force lasts one step";
    // Replaces the whole velocity, so the 0.04 along x is gone as well.
    body->SetVelocity(Vec3(0, 0, 1));
    const Vec3 before = a.transform().position();
    Steps(10);
    // Ten steps of 0.02 s at 1 unit per second.
    EXPECT_NEAR(a.transform().position().z - before.z, 0.2f, 1e-4f);
    EXPECT_NEAR(a.transform().position().y, before.y, 1e-5f) << "no gravity";

    // An explosion below pushes up, weaker with distance; beyond its radius nothing.
    body->SetVelocity(Vec3(0));
    // The origin is 1 below the body with a radius of 2, so half of the force is left: 100 * 0.5 /
    // 2 kg * 0.02 s = 0.5 upward.
    body->AddExplosionForce(100, a.transform().position() - Vec3(0, 1, 0), 2);
    Steps(1);
    EXPECT_NEAR(body->velocity().y, 100 * 0.5f / 2 * kStep, 1e-4f);
    body->SetVelocity(Vec3(0));
    // At distance 3 the body lies outside the radius of 2, and its velocity must stay exactly
    // zero.
    body->AddExplosionForce(100, a.transform().position() - Vec3(0, 3, 0), 2);
    Steps(1);
    EXPECT_EQ(body->velocity(), Vec3(0));

    // Gravity on, from the world's setting.
    physics().gravity = Vec3(0, -5, 0);
    body->useGravity = true;
    Steps(1);
    // Mass plays no part in gravity: -5 * 0.02 = -0.1, although the body weighs 2 kg.
    EXPECT_NEAR(body->velocity().y, -5 * kStep, 1e-4f);

    // A kinematic body ignores forces and velocities.
    body->isKinematic = true;
    body->SetVelocity(Vec3(3, 0, 0));
    body->AddForce(Vec3(100, 0, 0));
    const Vec3 parked = a.transform().position();
    Steps(5);
    EXPECT_EQ(a.transform().position(), parked);
}

TEST_F(PhysicsTest, TransformsMovedByCodeAreSyncedBeforeTheStep) {
    // A dynamic body placed by code is teleported there; a static zone moved by code is found there.
    GameObject& zone = Object("Zone", Vec3(100, 0, 0));
    Box(zone, Vec3(2), true);
    GameObject& egg = Object("Egg", Vec3(0));
    Rigidbody* body = AddBody(egg, Body::Dynamic);
    Sphere(egg, 0.5f);
    Steps(2);
    EXPECT_TRUE(tw.events().empty());
    // Both objects are moved between steps. They meet only if both new positions reach the physics
    // world before contacts are looked for.
    zone.transform().SetPosition(Vec3(0, 0, 50));
    egg.transform().SetPosition(Vec3(0, 0, 50));
    Steps(1);
    EXPECT_EQ(tw.Take(), (std::vector<std::string>{"Zone.trigger:Egg", "Egg.trigger:Zone"}));
    // Exact, because a teleport gives the body no velocity and a trigger does not push it.
    EXPECT_EQ(egg.transform().position(), Vec3(0, 0, 50));
    // MovePosition of a dynamic body places it too.
    body->MovePosition(Vec3(0, 0, 80));
    Steps(1);
    EXPECT_EQ(egg.transform().position(), Vec3(0, 0, 80));
}

TEST_F(PhysicsTest, ACollidersTransformChangedAfterStepsWithoutChangeIsSyncedAgain) {
    // Steps in which nothing moved leave a collider as it was; the first change after them, to the
    // collider's own transform or to its chain of ancestors, is still brought in.
    struct Case {
        const char* name;
        std::function<void(GameObject& parent, GameObject& box, GameObject& other)> change;
        // Where the top face of the unit box is then, in world space.
        Vec3 top;
    };
    // The unit box's top is at y 0.5. Scaling it by 4 lifts that to 2, and scaling the parent by 2
    // lifts it to 1; the moves shift it sideways, where a stale collider would be missed by the
    // ray.
    const Case cases[] = {
        {"moved", [](GameObject&, GameObject& box, GameObject&) { box.transform().SetPosition(Vec3(5, 0, 0)); },
         Vec3(5, 0.5f, 0)},
        {"rescaled",
         [](GameObject&, GameObject& box, GameObject&) { box.transform().SetLocalScale(Vec3(1, 4, 1)); },
         Vec3(0, 2, 0)},
        {"re-parented",
         [](GameObject&, GameObject& box, GameObject& other) {
             // With false the local position is kept, so the box jumps from the origin to its new
             // parent at x 10.
             box.transform().SetParent(&other.transform(), false);
         },
         Vec3(10, 0.5f, 0)},
        {"parent moved",
         [](GameObject& parent, GameObject&, GameObject&) { parent.transform().SetPosition(Vec3(0, 0, 7)); },
         Vec3(0, 0.5f, 7)},
        {"parent rescaled",
         [](GameObject& parent, GameObject&, GameObject&) { parent.transform().SetLocalScale(Vec3(2)); },
         Vec3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld local;
        local.world().time().fixedDeltaTime = kStep;
        GameObject& parent = local.Create("Parent");
        GameObject& box = local.Create("Box", &parent);
        box.AddComponent<BoxCollider>();
        GameObject& other = local.Create("Other");
        other.transform().SetPosition(Vec3(10, 0, 0));
        // A kinematic body elsewhere: the world has bodies, as in play.
        GameObject& egg = local.Create("Egg");
        // Far from the rays below, so it cannot be what they hit.
        egg.transform().SetPosition(Vec3(-50, 0, 0));
        egg.AddComponent<Rigidbody>().isKinematic = true;
        egg.AddComponent<SphereCollider>();
        // Several steps without a change, so that the collider has settled into the unchanged
        // state before the change under test.
        local.Step(3, kStep);
        c.change(parent, box, other);
        local.Step(1, kStep);
        RaycastHit hit{};
        // The ray starts 10 above the expected face and points straight down, so it finds the box
        // only at its new place, and the hit height checks its new size.
        ASSERT_TRUE(Raycast(c.top + Vec3(0, 10, 0), Vec3(0, -1, 0), 100, hit));
        EXPECT_EQ(hit.object, &box);
        EXPECT_NEAR(hit.point.y, c.top.y, 1e-3f);
    }
}

// ---- leaving the world ----

TEST_F(PhysicsTest, InactiveDisabledAndDestroyedCollidersLeaveTheWorld) {
    GameObject& zone = Object("Zone", Vec3(0));
    Box(zone, Vec3(2), true);
    GameObject& egg = Object("Egg", Vec3(0));
    AddBody(egg, Body::Kinematic);
    SphereCollider& eggCollider = Sphere(egg, 0.5f);
    // One collision object for the zone and one for the egg.
    const int objects = 2;

    // Done before the first step, so the egg takes no part in the world until it is activated.
    egg.SetActive(false);
    Steps(2);
    EXPECT_TRUE(tw.events().empty());
    EXPECT_EQ(physics().CollisionObjectCount(), objects - 1);
    egg.SetActive(true);
    Steps(1);
    EXPECT_EQ(tw.Take().size(), 2u) << "back in the world while overlapping: a new pair";

    // Only the collider is disabled. The Rigidbody stays, but without an enabled collider it
    // contributes no collision object.
    eggCollider.SetEnabled(false);
    Steps(1);
    EXPECT_EQ(physics().CollisionObjectCount(), objects - 1);
    EXPECT_EQ(physics().TouchingPairCount(), 0);
    eggCollider.SetEnabled(true);
    Steps(1);
    EXPECT_EQ(tw.Take().size(), 2u);

    // Destroyed: gone at the end of the frame, with no callbacks on the way.
    tw.world().Destroy(egg);
    Steps(2);
    EXPECT_TRUE(tw.events().empty());
    EXPECT_EQ(physics().CollisionObjectCount(), objects - 1);
    EXPECT_EQ(physics().TouchingPairCount(), 0);
}

TEST_F(PhysicsTest, AColliderRemovedByACallbackGetsNoMoreEvents) {
    // The zone's callback destroys the egg at once: the egg hears nothing and nothing crashes; the
    // second egg, entering in the same step, is still reported.
    GameObject& zone = Object("Zone", Vec3(0));
    Box(zone, Vec3(4), true);
    GameObject& egg = Object("Egg", Vec3(-1, 0, 0));
    AddBody(egg, Body::Kinematic);
    Sphere(egg, 0.5f);
    GameObject& other = Object("Other", Vec3(1, 0, 0));
    AddBody(other, Body::Kinematic);
    Sphere(other, 0.5f);
    // A reference that yields null once the egg is destroyed, so the zone's callback for the
    // second egg does not destroy it again.
    Ref<GameObject> eggRef(egg);
    // The lambda captures locals by reference, which holds because it runs only inside the steps
    // of this test.
    zone.GetComponent<ContactProbe>()->onContact = [&](ContactProbe&) {
        if (GameObject* e = eggRef.Get()) tw.world().DestroyImmediate(*e);
    };
    Steps(1);
    const auto events = tw.Take();
    auto count = [&events](const char* e) { return std::count(events.begin(), events.end(), e); };
    // The zone's own event about the egg is left unchecked: if the other pair comes first, the egg
    // is gone before its pair is reported.
    EXPECT_EQ(count("Egg.trigger:Zone"), 0);
    EXPECT_EQ(count("Zone.trigger:Other"), 1);
    EXPECT_EQ(count("Other.trigger:Zone"), 1);
    Steps(2);
    // The zone and the second egg remain.
    EXPECT_EQ(physics().CollisionObjectCount(), 2);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST_F(PhysicsTest, ARigidbodyChangesTheRoleOfTheCollidersBelowIt) {
    // The egg's parts: colliders on children of the body's object belong to it.
    GameObject& egg = Object("Egg", Vec3(0, 5, 0));
    Rigidbody* body = AddBody(egg, Body::Kinematic);
    // World height 5.5 under a parent at 5 gives a local offset of 0.5. The shell has no Rigidbody
    // itself, so its collider attaches to the one on its parent.
    GameObject& shell = Object("Shell", Vec3(0, 5.5f, 0), &egg);
    SphereCollider& part = Sphere(shell, 0.3f);
    Sphere(egg, 0.3f);
    EXPECT_EQ(part.attachedRigidbody(), body);
    GameObject& road = Object("Road", Vec3(0));
    road.AddComponent<MeshCollider>().sharedMesh = Floor(20);
    Steps(2);
    EXPECT_EQ(egg.transform().position().y, 5.0f);

    // Cracked: the body turns dynamic with gravity; both parts fall together as one body.
    body->isKinematic = false;
    body->useGravity = true;
    Steps(100);
    // The offset of 0.5 survives the fall and the landing, as it would not if the two spheres
    // moved separately.
    EXPECT_NEAR(shell.transform().position().y - egg.transform().position().y, 0.5f, 0.02f);
    EXPECT_LT(egg.transform().position().y, 1.0f);
    // At least one rather than exactly one, because a body of two spheres may bounce or rock as it
    // settles.
    EXPECT_GE(tw.Matching("Road.collision:").size(), 1u);

    // Without the body the parts are static colliders.
    body->SetEnabled(false);
    // Takes effect at once, without a step in between.
    EXPECT_EQ(part.attachedRigidbody(), nullptr);
    // Taken after the body is disabled, so any later movement would mean that it is still being
    // simulated.
    const Vec3 at = egg.transform().position();
    Steps(10);
    EXPECT_EQ(egg.transform().position(), at);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST_F(PhysicsTest, AColliderMovedUnderABodyJoinsIt) {
    // A static box inside a static trigger raises nothing; put below a kinematic body's object (itself
    // or an ancestor re-parented, the walk from the collider up changing either way) it is the body's
    // collider from the next step on, and the pair is heard.
    for (const bool ancestor : {false, true}) {
        SCOPED_TRACE(ancestor ? "its parent re-parented" : "re-parented itself");
        TestWorld local;
        local.world().time().fixedDeltaTime = kStep;
        GameObject& zone = local.Create("Zone");
        zone.AddComponent<ContactProbe>();
        Sphere(zone, 2, true);
        GameObject& holder = local.Create("Holder");
        GameObject& box = local.Create("Box", &holder);
        box.AddComponent<ContactProbe>();
        Box(box, Vec3(1));
        GameObject& egg = local.Create("Egg");
        egg.transform().SetPosition(Vec3(-50, 0, 0));
        AddBody(egg, Body::Kinematic);
        local.Step(3, kStep);
        EXPECT_TRUE(local.events().empty());
        (ancestor ? holder : box).transform().SetParent(&egg.transform());
        local.Step(1, kStep);
        EXPECT_EQ(local.Take(), (std::vector<std::string>{"Zone.trigger:Box", "Box.trigger:Zone"}));
    }
}

TEST_F(PhysicsTest, TheWorldEndsWithEverythingInIt) {
    // Freed without hooks while bodies rest and pairs touch (the sanitizer build checks the memory).
    auto world = std::make_unique<TestWorld>();
    world->world().time().fixedDeltaTime = kStep;
    for (int i = 0; i < 5; ++i) {
        GameObject& go = world->Create("Egg");
        // Only 0.2 apart, so the eggs overlap and the world has touching pairs when it is
        // destroyed.
        go.transform().SetPosition(Vec3(0, 0.2f * i, 0));
        go.AddComponent<Rigidbody>();
        go.AddComponent<SphereCollider>();
    }
    GameObject& road = world->Create("Road");
    road.AddComponent<MeshCollider>().sharedMesh = Floor(10);
    world->Step(10, kStep);
    // Five eggs and the road. Physics() refers to the world created last, not to the fixture's.
    EXPECT_EQ(Physics().CollisionObjectCount(), 6);
    world.reset();
}

// ---- shapes ----

TEST_F(PhysicsTest, ShapesFollowTheirFieldsAndTheWorldScale) {
    struct Case {
        const char* name;
        std::function<void(GameObject&)> make;
        Vec3 scale;
        // The x at which a ray coming from -10 along the x axis should first meet the shape.
        float surface;
    };
    // Expected surfaces: the sphere uses its largest scale, 0.5 * 3 = 1.5; the box uses its own
    // axis, 1 * 4 / 2 = 2; a centre scales too, so -1 becomes -2 and half the doubled box adds 1,
    // giving -3. A capsule's height includes its caps, so a height of 3 reaches 1.5.
    const Case cases[] = {
        {"sphere", [this](GameObject& go) { Sphere(go, 0.5f); }, Vec3(1), -0.5f},
        {"sphere scaled by its largest axis", [this](GameObject& go) { Sphere(go, 0.5f); }, Vec3(1, 3, 2),
         -1.5f},
        {"box scaled per axis", [this](GameObject& go) { Box(go, Vec3(1, 2, 2)); }, Vec3(4, 1, 1), -2.0f},
        {"box with a centre", [this](GameObject& go) { Box(go, Vec3(1)).center = Vec3(-1, 0, 0); }, Vec3(2),
         -3.0f},
        {"capsule along x",
         [](GameObject& go) {
             auto& c = go.AddComponent<CapsuleCollider>();
             c.direction = 0;
             c.height = 3;
         },
         Vec3(1), -1.5f},
        {"capsule along y is thin in x", [](GameObject& go) { go.AddComponent<CapsuleCollider>(); }, Vec3(1),
         -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld local;
        GameObject& parent = local.Create("Parent");
        // The scale sits on the parent, so a shape that looked at its own local scale would come
        // out wrong.
        parent.transform().SetLocalScale(c.scale);
        GameObject& go = local.Create("Shape", &parent);
        c.make(go);
        RaycastHit hit{};
        // No step has run: the query has to bring in new colliders by itself.
        ASSERT_TRUE(Raycast(Vec3(-10, 0, 0), Vec3(1, 0, 0), 100, hit));
        EXPECT_NEAR(hit.point.x, c.surface, 1e-3f);
        EXPECT_EQ(hit.object, &go);
        EXPECT_NEAR(hit.normal.x, -1, 1e-3f);
    }

    // Fields changed at run time take effect at the next query or step.
    GameObject& go = tw.Create("Ball");
    SphereCollider& sphere = Sphere(go, 0.5f);
    RaycastHit hit{};
    ASSERT_TRUE(Raycast(Vec3(-10, 0, 0), Vec3(1, 0, 0), 100, hit));
    // From x -10 to the surface at -0.5; with radius 2 the distance shrinks to 8.
    EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
    sphere.radius = 2;
    ASSERT_TRUE(Raycast(Vec3(-10, 0, 0), Vec3(1, 0, 0), 100, hit));
    EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
}

TEST_F(PhysicsTest, ScalingAColliderReshapesItInPlaceAndKeepsItsContacts) {
    // An egg breathing in a trigger: its kinematic sphere changes scale every step.
    GameObject& zone = Object("Zone", Vec3(0));
    Box(zone, Vec3(4), true);
    GameObject& egg = Object("Egg", Vec3(0));
    AddBody(egg, Body::Kinematic);
    Sphere(egg, 0.5f);
    // A road piece scaled by its parent: the mesh goes from a scaled view to the bare BVH and back.
    GameObject& piece = Object("Piece", Vec3(0, -5, 0));
    piece.AddComponent<MeshCollider>().sharedMesh = Floor(4);
    Steps(1);
    const int objects = physics().CollisionObjectCount();
    for (int i = 1; i <= 6; ++i) {
        // Cycles through 1.1, 1.2 and 1.0, so the scale differs from the last step's each time.
        egg.transform().SetLocalScale(Vec3(1.0f + 0.1f * static_cast<float>(i % 3)));
        // Odd rounds double the width and even rounds restore a scale of 1.
        piece.transform().SetLocalScale(Vec3(i % 2 ? 2.0f : 1.0f, 1, 1));
        Steps(1);
        // A reshape must not leave the old collision object behind or add a second one.
        EXPECT_EQ(physics().CollisionObjectCount(), objects);
    }
    // The list has not been emptied since the first step, so one event covers the original entry
    // and the six changes of scale.
    EXPECT_EQ(tw.Matching("Egg.trigger:Zone").size(), 1u) << "still touching through every change of scale";
    egg.transform().SetLocalScale(Vec3(3));
    RaycastHit hit{};
    ASSERT_TRUE(Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_EQ(hit.object, &egg);
    // Radius 0.5 * 3 = 1.5. The zone's top is higher, at y 2, but the ray passes through the
    // trigger.
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-3f);
    egg.SetActive(false);
    piece.transform().SetLocalScale(Vec3(2, 1, 1));
    // The floor of 4 units reaches x 2 and doubled it reaches 4, so a hit at 3.5 proves the new
    // width was used without a step.
    ASSERT_TRUE(Raycast(Vec3(3.5f, 10, 0), Vec3(0, -1, 0), 100, hit)) << "the floor is 8 units wide now";
    EXPECT_EQ(hit.object, &piece);
    EXPECT_NEAR(hit.point.y, -5, 1e-3f);
}

TEST_F(PhysicsTest, MeshEditedInPlaceIsRebuilt) {
    // The road generator writes into the mesh its collider already holds.
    GameObject& road = Object("Road", Vec3(0));
    auto& collider = road.AddComponent<MeshCollider>();
    auto mesh = std::make_shared<Mesh>("Road");
    collider.sharedMesh = mesh;
    RaycastHit hit{};
    EXPECT_FALSE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 100, hit)) << "an empty mesh has no shape";
    *mesh = *Floor(4);
    // The contents were replaced inside the same Mesh object, so the collider's pointer did not
    // change and the query must notice the new data.
    ASSERT_TRUE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_NEAR(hit.point.y, 0, 1e-4f);
    // Only the heights change; the number of vertices and the triangles stay the same.
    for (Vec3& v : mesh->vertices) v.y = 1;
    mesh->RecalculateBounds();
    ASSERT_TRUE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_NEAR(hit.point.y, 1, 1e-4f);
}

TEST_F(PhysicsTest, EveryColliderOfASharedMeshFollowsAnEditInPlace) {
    // Two pieces of road on one generated mesh, one of them moving: each sync looks at the mesh
    // again, so the edit between syncs reaches both.
    auto mesh = Floor(2);
    GameObject& near = Object("Near", Vec3(0));
    near.AddComponent<MeshCollider>().sharedMesh = mesh;
    GameObject& far = Object("Far", Vec3(10, 0, 0));
    far.AddComponent<MeshCollider>().sharedMesh = mesh;
    RaycastHit hit{};
    ASSERT_TRUE(Raycast(Vec3(10, 5, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_NEAR(hit.point.y, 0, 1e-4f);
    for (const float height : {1.0f, 2.0f}) {
        for (Vec3& v : mesh->vertices) v.y = height;
        mesh->RecalculateBounds();
        far.transform().SetPosition(Vec3(20, 0, 0));
        for (const float x : {0.0f, 20.0f}) {
            ASSERT_TRUE(Raycast(Vec3(x, 5, 0), Vec3(0, -1, 0), 100, hit)) << x;
            EXPECT_NEAR(hit.point.y, height, 1e-4f) << x;
        }
    }
}

TEST_F(PhysicsTest, ANonConvexMeshCannotBeADynamicBody) {
    GameObject& slab = Object("Slab", Vec3(0, 5, 0));
    Rigidbody* body = AddBody(slab, Body::Dynamic);
    body->useGravity = true;
    slab.AddComponent<MeshCollider>().sharedMesh = Floor(2);
    Steps(2);
    EXPECT_EQ(tw.log().Count(LogLevel::Warning), 1) << tw.log().Dump();
    Steps(2);
    EXPECT_EQ(tw.log().Count(LogLevel::Warning), 1) << "warned once";
    // A convex one becomes a hull and falls with the body.
    slab.GetComponent<MeshCollider>()->convex = true;
    GameObject& ground = Object("Ground", Vec3(0));
    Box(ground, Vec3(10, 1, 10));
    // Three seconds, enough for a fall from about 5 and for the slab to settle. The ground box is
    // 1 high around y 0, so its top is at 0.5.
    Steps(150);
    // On the box's top, plus the hull's collision margin.
    EXPECT_NEAR(slab.transform().position().y, 0.5f, 0.06f);
}

// ---- content ----

TEST_F(PhysicsTest, ComponentsReadTheirContentFields) {
    RegisterPhysicsComponents();
    // A second registration must be harmless and leave the loading below working.
    RegisterPhysicsComponents();
    TempDir dir;
    dir.Write("Egg.json", R"({ "name": "Egg", "layer": 9, "components": [
        { "type": "Rigidbody", "mass": 3, "isKinematic": true, "useGravity": false },
        { "type": "SphereCollider", "isTrigger": true, "center": [0, 1, 0], "radius": 0.25 },
        { "type": "BoxCollider", "size": [1, 2, 3] },
        { "type": "CapsuleCollider", "radius": 0.2, "height": 1, "direction": 2 },
        { "type": "PhysicsSettings", "ignoredLayerPairs": [[9, 10]], "gravity": [0, -3, 0] } ] })");
    tw.world().content().SetRoot(dir.path());
    TemplateRef t = tw.world().content().Load("Egg");
    ASSERT_TRUE(t) << tw.log().Dump();
    // The instance is active, so its PhysicsSettings apply right here; the layer pair and the
    // gravity can be checked before any step.
    GameObject& egg = Instantiate(*t);
    auto* rb = egg.GetComponent<Rigidbody>();
    ASSERT_TRUE(rb);
    EXPECT_EQ(rb->mass, 3);
    EXPECT_TRUE(rb->isKinematic);
    EXPECT_FALSE(rb->useGravity);
    auto* sphere = egg.GetComponent<SphereCollider>();
    EXPECT_TRUE(sphere->isTrigger);
    EXPECT_EQ(sphere->center, Vec3(0, 1, 0));
    EXPECT_EQ(sphere->radius, 0.25f);
    EXPECT_EQ(egg.GetComponent<BoxCollider>()->size, Vec3(1, 2, 3));
    auto* capsule = egg.GetComponent<CapsuleCollider>();
    EXPECT_EQ(capsule->direction, 2);
    EXPECT_EQ(capsule->height, 1);
    EXPECT_TRUE(physics().GetIgnoreLayerCollision(10, 9));
    EXPECT_EQ(physics().gravity, Vec3(0, -3, 0));
    // No step has run yet, so the colliders are brought into the world explicitly before they are
    // counted.
    physics().SyncTransforms();
    // One for each of the three colliders, although they share an object and a kinematic
    // Rigidbody.
    EXPECT_EQ(physics().CollisionObjectCount(), 3);
}

}  // namespace
}  // namespace eng::test
