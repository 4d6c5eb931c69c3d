// Transforms: poses through the hierarchy, reparenting, directions and sibling order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "TestWorld.h"
#include "platform/math/MathTestHelpers.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;

// Absolute slack for the vector checks. A quarter turn computed in floating point leaves tiny
// residues where the exact answer is 0, so exact equality would fail.
constexpr float kTol = 1e-4f;

// A parent that moves, turns and scales, so a mistake in any part of the pose shows.
Transform& PosedParent(TestWorld& tw) {
    // Under this parent a local point (x, y, z) lands at (1 + 2z, 2 + 2y, 3 - 2x): the yaw of 90
    // sends local +Z to world +X and local +X to world -Z. The expected numbers in the tests below
    // follow from this formula, so changing the pose here means recomputing them.
    Transform& p = tw.Create("Parent").transform();
    p.SetLocalPosition(Vec3(1, 2, 3));
    p.SetLocalEulerAngles(Vec3(0, 90, 0));
    p.SetLocalScale(Vec3(2));
    return p;
}

TEST(TransformTest, DirectionsFollowTheLeftHandedYUpConvention) {
    // One rotation in degrees and the world directions that the three local axes must point in
    // afterwards.
    struct Case {
        Vec3 euler;
        Vec3 right, up, forward;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // A positive yaw turns forward toward +X.
        {{0, 90, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        // A positive pitch turns forward toward -Y.
        {{90, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        // A positive roll turns up toward -X.
        {{0, 0, 90}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        // z, then x, then y: pitch down first, then the yaw swings the pitched frame.
        {{90, 90, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {{0, 90, 90}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    TestWorld tw;
    // One root object serves all rows. Each call to SetLocalEulerAngles replaces the whole
    // rotation, so nothing carries over from the row before, and without a parent the local
    // rotation is also the world rotation.
    Transform& t = tw.Create("Go").transform();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "euler " << mathtest::Str(c.euler));
        t.SetLocalEulerAngles(c.euler);
        EXPECT_VEC3_NEAR(t.right(), c.right, kTol);
        EXPECT_VEC3_NEAR(t.up(), c.up, kTol);
        EXPECT_VEC3_NEAR(t.forward(), c.forward, kTol);
    }
}

TEST(TransformTest, TransformPointAndItsInverse) {
    TestWorld tw;
    Transform& parent = PosedParent(tw);
    // Scaled by 2, turned so local +Z is world +X, then moved.
    EXPECT_VEC3_NEAR(parent.TransformPoint(Vec3(0, 0, 1)), Vec3(3, 2, 3), kTol);
    // Scaling gives (2, 2, 0), the yaw turns that into (0, 2, -2), and adding (1, 2, 3) gives (1,
    // 4, 1).
    EXPECT_VEC3_NEAR(parent.TransformPoint(Vec3(1, 1, 0)), Vec3(1, 4, 1), kTol);
    EXPECT_VEC3_NEAR(parent.InverseTransformPoint(Vec3(3, 2, 3)), Vec3(0, 0, 1), kTol);
    // A direction is only turned and keeps its length, while a vector also takes the scale of 2.
    // Neither picks up the parent's position.
    EXPECT_VEC3_NEAR(parent.TransformDirection(Vec3(0, 0, 1)), Vec3(1, 0, 0), kTol);
    EXPECT_VEC3_NEAR(parent.TransformVector(Vec3(0, 0, 1)), Vec3(2, 0, 0), kTol);

    // The child's local position goes through the parent exactly as TransformPoint did above, so
    // it must land on the same world point.
    Transform& child = tw.Create("Child", &parent.gameObject()).transform();
    child.SetLocalPosition(Vec3(0, 0, 1));
    EXPECT_VEC3_NEAR(child.position(), Vec3(3, 2, 3), kTol);
    // The round trip passes through both levels of the hierarchy. Mixed signs and a fraction make
    // a swapped or negated axis show.
    const Vec3 p(-4, 7, 0.5f);
    EXPECT_VEC3_NEAR(child.InverseTransformPoint(child.TransformPoint(p)), p, kTol);
}

TEST(TransformTest, WorldPoseFollowsEveryAncestorChange) {
    TestWorld tw;
    Transform& a = tw.Create("A").transform();
    Transform& b = tw.Create("B", &a.gameObject()).transform();
    Transform& c = tw.Create("C", &b.gameObject()).transform();
    b.SetLocalPosition(Vec3(0, 0, 1));
    c.SetLocalPosition(Vec3(0, 0, 1));
    // Read first, so cached world poses (matrix, rotation, inverse) exist before the ancestors change.
    EXPECT_VEC3_NEAR(c.position(), Vec3(0, 0, 2), kTol);
    EXPECT_VEC3_NEAR(c.forward(), Vec3(0, 0, 1), kTol);
    EXPECT_VEC3_NEAR(c.InverseTransformPoint(Vec3(0, 0, 2)), Vec3(0), kTol);

    a.SetLocalPosition(Vec3(10, 0, 0));
    EXPECT_VEC3_NEAR(c.position(), Vec3(10, 0, 2), kTol);
    EXPECT_VEC3_NEAR(c.InverseTransformPoint(Vec3(10, 0, 2)), Vec3(0), kTol);
    a.SetLocalEulerAngles(Vec3(0, 90, 0));
    EXPECT_VEC3_NEAR(c.position(), Vec3(12, 0, 0), kTol);
    EXPECT_VEC3_NEAR(c.forward(), Vec3(1, 0, 0), kTol);
    EXPECT_VEC3_NEAR(c.InverseTransformPoint(Vec3(12, 0, 0)), Vec3(0), kTol);
    // Under a new parent the kept pose of the old chain is gone.
    Transform& turned = tw.Create("Turned").transform();
    turned.SetLocalEulerAngles(Vec3(0, -90, 0));
    EXPECT_VEC3_NEAR(turned.forward(), Vec3(-1, 0, 0), kTol);
    b.SetParent(&turned, false);
    EXPECT_VEC3_NEAR(c.forward(), Vec3(-1, 0, 0), kTol);
    b.SetParent(&a, false);
    EXPECT_VEC3_NEAR(c.forward(), Vec3(1, 0, 0), kTol);
    b.SetLocalScale(Vec3(3));
    EXPECT_VEC3_NEAR(c.position(), Vec3(14, 0, 0), kTol);
    EXPECT_VEC3_NEAR(c.lossyScale(), Vec3(3), kTol);

    // Setting the world pose of a child writes the matching local pose.
    c.SetPosition(Vec3(0, 5, 0));
    EXPECT_VEC3_NEAR(c.position(), Vec3(0, 5, 0), kTol);
    c.SetRotation(Euler(0, 180, 0));
    EXPECT_SAME_ROTATION(c.rotation(), Euler(0, 180, 0));
    EXPECT_SAME_ROTATION(c.localRotation(), Euler(0, 90, 0));
}

// The world rotation is kept through moves and scaling and must still be, bit for bit, the walk up
// the chain after any turn or re-parenting above: each change comes after reads that kept rotations
// on some nodes of the chain and not on others.
TEST(TransformTest, AKeptWorldRotationIsTheChainsAfterEveryChange) {
    TestWorld tw;
    Transform& a = tw.Create("A").transform();
    Transform& b = tw.Create("B", &a.gameObject()).transform();
    Transform& c = tw.Create("C", &b.gameObject()).transform();
    Transform& other = tw.Create("Other").transform();
    other.SetLocalEulerAngles(Vec3(10, -70, 5));
    auto walk = [](const Transform& t) {
        Quat q = t.localRotation();
        for (const Transform* p = t.parent(); p; p = p->parent()) q = p->localRotation() * q;
        return q;
    };
    auto same = [&](const char* after) {
        for (const Transform* t : {&c, &b, &a}) {
            const Quat kept = t->rotation(), fresh = walk(*t);
            EXPECT_TRUE(kept.x == fresh.x && kept.y == fresh.y && kept.z == fresh.z && kept.w == fresh.w)
                << t->gameObject().name << " after " << after;
        }
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the top turned", [&] { a.SetLocalEulerAngles(Vec3(0, 33, 0)); }},
        {"the middle moved, then the top turned",
         [&] {
             b.SetLocalPosition(Vec3(0, 0, 4));
             a.SetLocalEulerAngles(Vec3(20, 33, 0));
         }},
        {"the middle turned", [&] { b.SetLocalEulerAngles(Vec3(0, 0, 45)); }},
        {"the middle set in world space", [&] { b.SetRotation(Euler(5, 6, 7)); }},
        {"the middle re-parented", [&] { b.SetParent(&other); }},
        {"the new top turned", [&] { other.SetLocalEulerAngles(Vec3(0, 90, 0)); }},
        {"moved back, the old top turned", [&] {
             b.SetParent(&a, false);
             a.SetLocalEulerAngles(Vec3(0, -12, 80));
         }},
    };
    for (const auto& [name, change] : changes) {
        // Read the bottom only: the nodes above keep theirs on the way.
        (void)c.rotation();
        change();
        same(name);
        // Read all, so that every node keeps one before the next change.
        same(name);
    }
}

TEST(TransformTest, SetParentKeepsTheWorldPoseUnlessToldNotTo) {
    TestWorld tw;
    Transform& parent = PosedParent(tw);
    Transform& t = tw.Create("Go").transform();
    t.SetLocalPosition(Vec3(5, 0, 0));
    t.SetLocalEulerAngles(Vec3(0, 30, 0));
    t.SetLocalScale(Vec3(4));

    // By default the world pose is kept and the local one recomputed against the parent: scale 4 /
    // 2 = 2 and yaw 30 - 90 = -60.
    t.SetParent(&parent);
    EXPECT_EQ(t.parent(), &parent);
    EXPECT_VEC3_NEAR(t.position(), Vec3(5, 0, 0), kTol);
    EXPECT_SAME_ROTATION(t.rotation(), Euler(0, 30, 0));
    EXPECT_VEC3_NEAR(t.lossyScale(), Vec3(4), kTol);
    EXPECT_VEC3_NEAR(t.localScale(), Vec3(2), kTol);
    EXPECT_SAME_ROTATION(t.localRotation(), Euler(0, -60, 0));

    // Moving the parent now carries the child.
    parent.SetLocalPosition(parent.localPosition() + Vec3(0, 1, 0));
    // The parent is a root, so its own scale does not multiply its move: one unit up for the
    // parent is one unit up for the child.
    EXPECT_VEC3_NEAR(t.position(), Vec3(5, 1, 0), kTol);

    t.SetParent(nullptr);
    EXPECT_VEC3_NEAR(t.position(), Vec3(5, 1, 0), kTol);
    EXPECT_VEC3_NEAR(t.localScale(), Vec3(4), kTol);

    Transform& kept = tw.Create("Kept").transform();
    kept.SetLocalPosition(Vec3(0, 0, 1));
    // Passing false keeps the local numbers and lets the world pose jump. The parent was raised to
    // (1, 3, 3) above, so local (0, 0, 1) now lands at (3, 3, 3).
    kept.SetParent(&parent, false);
    EXPECT_VEC3_NEAR(kept.localPosition(), Vec3(0, 0, 1), kTol);
    EXPECT_VEC3_NEAR(kept.position(), Vec3(3, 3, 3), kTol);
}

TEST(TransformTest, SetParentRefusesToMakeACycle) {
    TestWorld tw;
    Transform& a = tw.Create("A").transform();
    Transform& b = tw.Create("B", &a.gameObject()).transform();
    // Setting the parent that b already has is allowed: it must neither list b twice nor log an
    // error. The two errors counted below belong to the next two calls.
    b.SetParent(&a);
    a.SetParent(&b);
    a.SetParent(&a);
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(b.parent(), &a);
    EXPECT_EQ(a.childCount(), 1);
    EXPECT_EQ(tw.log().Count(LogLevel::Error, "under itself"), 2) << tw.log().Dump();
}

TEST(TransformTest, SiblingOrder) {
    TestWorld tw;
    GameObject& root = tw.Create("Root");
    Transform& a = tw.Create("a", &root).transform();
    Transform& b = tw.Create("b", &root).transform();
    Transform& c = tw.Create("c", &root).transform();
    // Reads the order afresh through childCount and GetChild on each call, so the checks see the
    // list as it is at that moment.
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < root.transform().childCount(); ++i)
            out.push_back(root.transform().GetChild(i).gameObject().name);
        return out;
    };
    EXPECT_EQ(c.GetSiblingIndex(), 2);
    // The child is moved and the others shift along. A swap of first and last would give c, b, a
    // instead.
    c.SetSiblingIndex(0);
    EXPECT_THAT(names(), ElementsAre("c", "a", "b"));
    EXPECT_EQ(a.GetSiblingIndex(), 1);
    // Out-of-range indices clamp to the ends.
    c.SetSiblingIndex(99);
    EXPECT_THAT(names(), ElementsAre("a", "b", "c"));
    b.SetSiblingIndex(-5);
    EXPECT_THAT(names(), ElementsAre("b", "a", "c"));
    // Reparenting appends at the end of the new parent's children.
    Transform& d = tw.Create("d").transform();
    d.SetParent(&root.transform());
    // Three children were there already, so the appended one gets index 3.
    EXPECT_EQ(d.GetSiblingIndex(), 3);
    // A destroyed child leaves the list.
    tw.world().DestroyImmediate(a.gameObject());
    EXPECT_THAT(names(), ElementsAre("b", "c", "d"));
    // Three children remain, so 2 is the last valid index and 3 must throw.
    EXPECT_THROW(root.transform().GetChild(3), IndexOutOfRangeError);
}

TEST(TransformTest, FindAndPaths) {
    TestWorld tw;
    GameObject& root = tw.Create("Root");
    GameObject& a = tw.Create("A", &root);
    GameObject& b = tw.Create("B", &a);
    // Paths are relative to the transform that is asked, and each segment matches a direct child
    // only: the grandchild B is found as "A/B" but not as "B". Path() on the other hand starts
    // with the root's own name.
    EXPECT_EQ(root.transform().Find("A/B"), &b.transform());
    EXPECT_EQ(root.transform().Find("A"), &a.transform());
    EXPECT_EQ(root.transform().Find("B"), nullptr);
    EXPECT_EQ(root.transform().Find("A/C"), nullptr);
    EXPECT_EQ(b.Path(), "Root/A/B");
    EXPECT_EQ(b.transform().root(), &root.transform());
    EXPECT_TRUE(b.transform().IsChildOf(root.transform()));
    EXPECT_FALSE(root.transform().IsChildOf(b.transform()));
}

}  // namespace
}  // namespace eng::test
