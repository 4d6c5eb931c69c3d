// Ray queries against the physics world's colliders.
#include <gtest/gtest.h>

#include "TestWorld.h"
#include "platform/mesh/Mesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Raycast.h"

namespace eng::test {
namespace {

// A 2 x 2 square in the local xz plane, centred on the origin.
std::shared_ptr<Mesh> Square() {
    // The four corners lie at x and z of -1 or 1, and the two triangles share the diagonal from
    // corner 0 to corner 2. Both are wound alike: for the first, the edges (0, 0, 2) and (2, 0, 2)
    // have a cross product along +y.
    auto m = std::make_shared<Mesh>("Square");
    m->vertices = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}};
    m->subMeshes = {{0, 1, 2, 0, 2, 3}};
    return m;
}

class RaycastTest : public ::testing::Test {
protected:
    // Places a fresh square in the world and returns its collider, so a test can reach the object
    // through gameObject() and change the mesh or enabled state later. Without euler and scale the
    // square lies flat and spans one unit each way from position.
    MeshCollider& Floor(const char* name, Vec3 position, Vec3 euler = Vec3(0.0f), Vec3 scale = Vec3(1.0f)) {
        GameObject& go = tw.Create(name);
        go.transform().SetPosition(position);
        go.transform().SetEulerAngles(euler);
        go.transform().SetLocalScale(scale);
        auto& c = go.AddComponent<MeshCollider>();
        c.sharedMesh = Square();
        return c;
    }
    TestWorld tw;
};

TEST_F(RaycastTest, HitsTheNearestColliderInWorldSpace) {
    MeshCollider& low = Floor("Low", Vec3(0, 0, 0));
    // High spans x from -0.5 to 1.5, so it overlaps Low around the ray at x 0.2. Low was created
    // first and would be hit at distance 10, so creation order cannot give the right answer by
    // chance.
    MeshCollider& high = Floor("High", Vec3(0.5f, 2, 0));
    RaycastHit hit{};
    // The direction has length 5 on purpose. The expected distance of 8 is in world units, from y
    // 10 down to y 2; a distance counted in direction lengths would be 1.6.
    ASSERT_TRUE(Raycast(Vec3(0.2f, 10, 0.3f), Vec3(0, -5, 0), 100, hit));
    EXPECT_EQ(hit.object, &high.gameObject());
    EXPECT_FLOAT_EQ(hit.distance, 8);
    EXPECT_EQ(hit.point, Vec3(0.2f, 2, 0.3f));
    EXPECT_EQ(hit.normal, Vec3(0, 1, 0));

    // From below, the same faces are hit (both sides count) with the normal facing the ray.
    ASSERT_TRUE(Raycast(Vec3(0.2f, -3, 0.3f), Vec3(0, 1, 0), 100, hit));
    EXPECT_EQ(hit.object, &low.gameObject());
    EXPECT_EQ(hit.normal, Vec3(0, -1, 0));
}

TEST_F(RaycastTest, FollowsTheColliderTransform) {
    // A wall: the square turned upright, moved and scaled four times wider along its local x.
    MeshCollider& wall = Floor("Wall", Vec3(0, 0, 10), Vec3(-90, 0, 0), Vec3(4, 1, 1));
    RaycastHit hit{};
    // The scale stretches the wall to x from -4 to 4, so 3.5 hits here and 4.5 misses below. An
    // unscaled square would end at x 1 and miss both. Turned upright, it covers y from -1 to 1,
    // which includes 0.5.
    ASSERT_TRUE(Raycast(Vec3(3.5f, 0.5f, 0), Vec3(0, 0, 1), 100, hit));
    EXPECT_EQ(hit.object, &wall.gameObject());
    EXPECT_NEAR(hit.distance, 10, 1e-5f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-5f);
    EXPECT_FALSE(Raycast(Vec3(4.5f, 0.5f, 0), Vec3(0, 0, 1), 100, hit));
}

TEST_F(RaycastTest, MissesAndExclusions) {
    MeshCollider& floor = Floor("Floor", Vec3(0, 0, 0));
    RaycastHit hit{};
    // No real hit has a negative distance, so -1 shows whether a missed query wrote to the result.
    hit.distance = -1;
    struct Case {
        const char* name;
        Vec3 origin, direction;
        float maxDistance;
    };
    // The floor reaches 1 unit from the origin, so x 3 is beside it. From y 5 it is 5 units away,
    // just past the limit of 4.9. The parallel ray runs within the plane of the square and meets
    // it edge-on, and a zero direction counts as a miss.
    const Case misses[] = {
        {"beside it", {3, 5, 0}, {0, -1, 0}, 100},   {"pointing away", {0, 5, 0}, {0, 1, 0}, 100},
        {"too short", {0, 5, 0}, {0, -1, 0}, 4.9f},  {"parallel to it", {-5, 0, 0}, {1, 0, 0}, 100},
        {"no direction", {0, 5, 0}, {0, 0, 0}, 100},
    };
    for (const Case& c : misses) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Raycast(c.origin, c.direction, c.maxDistance, hit));
        EXPECT_EQ(hit.distance, -1) << "a miss leaves the hit as it was";
    }

    // The limit is inclusive: a surface at exactly maxDistance is hit. This also proves the floor
    // can be hit before the lines below switch it off in three ways, each undone before the next
    // so that one cause is tested at a time.
    EXPECT_TRUE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 5, hit));
    floor.SetEnabled(false);
    EXPECT_FALSE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 100, hit));
    floor.SetEnabled(true);
    floor.gameObject().SetActive(false);
    EXPECT_FALSE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 100, hit));
    floor.gameObject().SetActive(true);
    // The collider is enabled and its object active again here, so the missing mesh alone explains
    // the miss.
    floor.sharedMesh = nullptr;
    EXPECT_FALSE(Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 100, hit));
}

TEST_F(RaycastTest, PrimitivesTriggersAndBodies) {
    // From above: a trigger box, then a kinematic sphere, then the floor.
    MeshCollider& floor = Floor("Floor", Vec3(0));
    GameObject& zone = tw.Create("Zone");
    zone.transform().SetPosition(Vec3(0, 6, 0));
    zone.AddComponent<BoxCollider>().isTrigger = true;
    GameObject& ball = tw.Create("Ball");
    ball.transform().SetPosition(Vec3(0, 3, 0));
    ball.AddComponent<Rigidbody>().isKinematic = true;
    auto& sphere = ball.AddComponent<SphereCollider>();

    RaycastHit hit{};
    ASSERT_TRUE(Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_EQ(hit.object, &ball) << "triggers are not hit by default";
    EXPECT_EQ(hit.collider, &sphere);
    // The sphere's top is at y 3.5, half a unit above its centre, so the ray from y 10 travels
    // 6.5.
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-3f);

    Physics().queriesHitTriggers = true;
    ASSERT_TRUE(Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_EQ(hit.object, &zone);
    // The zone's top face is at y 6.5, which gives 10 - 6.5 = 3.5.
    EXPECT_NEAR(hit.distance, 3.5f, 1e-3f);
    // Must be reset before the next query: that ray still passes through the zone and would report
    // it instead of the floor.
    Physics().queriesHitTriggers = false;

    // Moved by code and not stepped yet: the query sees the new place.
    ball.transform().SetPosition(Vec3(5, 3, 0));
    ASSERT_TRUE(Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), 100, hit));
    EXPECT_EQ(hit.collider, &floor);
    // At x 5 the ray is well outside the floor, which ends at x 1, so the sphere is the one thing
    // it could meet.
    sphere.SetEnabled(false);
    EXPECT_FALSE(Raycast(Vec3(5, 10, 0), Vec3(0, -1, 0), 100, hit));
}

}  // namespace
}  // namespace eng::test
