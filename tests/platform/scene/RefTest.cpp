// Generation-checked references: a Ref never reaches an object once it is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "TestWorld.h"

namespace eng::test {
namespace {

// Expects r to read as none in every way game code can read it.
template <class T>
void ExpectNone(const Ref<T>& r) {
    EXPECT_EQ(r.Get(), nullptr);
    EXPECT_TRUE(r == nullptr);
    EXPECT_FALSE(static_cast<bool>(r));
    // The casts drop the results, leaving the throw as the only outcome tested. The arrow operator
    // is called by name because a plain arrow would need a member after it.
    EXPECT_THROW(static_cast<void>(r.operator->()), NullReferenceError);
    EXPECT_THROW(static_cast<void>(*r), NullReferenceError);
    EXPECT_THROW(static_cast<void>(r.Require()), NullReferenceError);
}

// Only the parent is passed to Destroy. Its child, with the child's Recorder and Transform, must
// go too, but not before the frame that made the call has ended.
TEST(RefTest, DestroyKeepsTheTargetReachableUntilTheEndOfTheFrame) {
    TestWorld tw;
    GameObject& parent = tw.Create("Parent");
    GameObject& child = tw.Create("Child", &parent);
    Recorder& r = child.AddComponent<Recorder>("C", false);
    const Ref<GameObject> parentRef(parent), childRef(child);
    const Ref<Recorder> recorderRef(r);
    const Ref<Transform> transformRef(child.transform());

    // Destroyed from inside a hook, then read again later in the same frame.
    bool reachableInLateUpdate = false;
    Recorder& driver = tw.Create("Driver").AddComponent<Recorder>("D", false);
    // Once parentRef reads as none, *parentRef would throw, so the check skips the call.
    driver.onUpdate = [&](Recorder&) {
        if (parentRef) tw.world().Destroy(*parentRef);
    };
    // Late update runs after update in the same Step, so this looks between the marking and the
    // removal.
    driver.onLateUpdate = [&](Recorder&) {
        reachableInLateUpdate =
            childRef.Get() == &child && recorderRef.Get() == &r && child.IsMarkedForDestroy();
    };
    tw.Step();

    // The flag starts false, so a late update that never ran fails here too.
    EXPECT_TRUE(reachableInLateUpdate);
    ExpectNone(parentRef);
    ExpectNone(childRef);
    ExpectNone(recorderRef);
    ExpectNone(transformRef);
    // Driver is the one object left.
    EXPECT_EQ(tw.world().ObjectCount(), 1u);
}

TEST(RefTest, DestroyImmediateClearsRefsAtOnce) {
    TestWorld tw;
    GameObject& go = tw.Create("Go");
    GameObject& child = tw.Create("Child", &go);
    const Ref<GameObject> ref(go);
    const Ref<Recorder> childComponent(child.AddComponent<Recorder>("C", false));
    // No Step follows: both refs must read as none when this call returns, even the one to a
    // component on a child object.
    tw.world().DestroyImmediate(go);
    ExpectNone(ref);
    ExpectNone(childComponent);
    EXPECT_EQ(tw.world().ObjectCount(), 0u);
}

TEST(RefTest, AReusedSlotDoesNotReviveAnOldRef) {
    TestWorld tw;
    GameObject& first = tw.Create("First");
    const Ref<GameObject> oldObject(first);
    const Ref<Recorder> oldComponent(first.AddComponent<Recorder>("A", false));
    tw.world().Destroy(first);
    // Destroy only marks, so the frame has to end before Second can take First's slots.
    tw.Step();

    GameObject& second = tw.Create("Second");
    Recorder& newComponent = second.AddComponent<Recorder>("B", false);
    // Without a reused slot this test would prove nothing.
    ASSERT_EQ(second.Id().index, oldObject.Id().index);
    // First gives back one slot for its Transform and one for its Recorder. Which is handed out
    // first is left open, so either of Second's components may hold the old Recorder's slot.
    ASSERT_THAT(oldComponent.Id().index,
                ::testing::AnyOf(newComponent.Id().index, second.transform().Id().index));
    // The object indices match, so the index alone would lead this ref to Second.
    ExpectNone(oldObject);
    ExpectNone(oldComponent);
    EXPECT_EQ(Ref<GameObject>(second).Get(), &second);
}

TEST(RefTest, RefsFromAnOldWorldNeverResolveInANewOne) {
    Ref<GameObject> oldObject;
    Ref<Recorder> oldComponent;
    {
        TestWorld old;
        GameObject& go = old.Create("Go");
        oldObject = go;
        oldComponent = go.AddComponent<Recorder>("A", false);
        // Refs that were empty from the start would pass the checks below for the wrong reason.
        ASSERT_TRUE(oldObject);
    }
    TestWorld fresh;
    // The same creation sequence fills the same slots in the new world.
    GameObject& go = fresh.Create("Go");
    Recorder& r = go.AddComponent<Recorder>("A", false);
    // Equal indices show that the old refs point at occupied slots, not at empty ones.
    ASSERT_EQ(go.Id().index, oldObject.Id().index);
    ASSERT_EQ(r.Id().index, oldComponent.Id().index);
    ExpectNone(oldObject);
    ExpectNone(oldComponent);
}

TEST(RefTest, RefsFollowTheCurrentWorldsTableAsItGrows) {
    // Refs are read through the current world's slot table: it moves as it grows, and it changes when
    // a world made later ends and the earlier one is current again.
    TestWorld outer;
    GameObject& go = outer.Create("Outer");
    Ref<Recorder> first = go.AddComponent<Recorder>("A", false);
    {
        TestWorld inner;
        // The outer object is still alive, yet its ref reads as none while inner is the current
        // world.
        ExpectNone(first);
        GameObject& innerObject = inner.Create("Inner");
        Ref<Recorder> innerFirst = innerObject.AddComponent<Recorder>("B", false);
        for (int i = 0; i < 3000; ++i) innerObject.AddComponent<Recorder>("C", false);
        // innerFirst was taken before 3000 more components were added. GetComponent is expected to
        // return the earliest of the 3001, the one named B.
        EXPECT_EQ(innerFirst.Get(), innerObject.GetComponent<Recorder>());
        ExpectNone(first);
    }
    // With inner gone, the same ref resolves again without being assigned anew.
    EXPECT_EQ(first.Get(), go.GetComponent<Recorder>());
    for (int i = 0; i < 3000; ++i) outer.Create("More").AddComponent<Recorder>("D", false);
    EXPECT_EQ(first.Get(), go.GetComponent<Recorder>());
}

TEST(RefTest, EqualityFollowsTheTarget) {
    TestWorld tw;
    GameObject& a = tw.Create("A");
    GameObject& b = tw.Create("B");
    // a1 is built from a reference and a2 from a pointer; both must name the same target.
    const Ref<GameObject> a1(a), a2(&a), bRef(b), none;
    EXPECT_TRUE(a1 == a2);
    EXPECT_FALSE(a1 == bRef);
    EXPECT_TRUE(a1 == &a);
    EXPECT_FALSE(a1 == none);
    // A ref to a derived component converts to a ref to its base.
    Recorder& r = a.AddComponent<Recorder>("R", false);
    const Ref<Component> base = Ref<Recorder>(r);
    EXPECT_EQ(base.Get(), static_cast<Component*>(&r));

    tw.world().DestroyImmediate(a);
    tw.world().DestroyImmediate(b);
    // Once gone, both read as none, and none equals none.
    EXPECT_TRUE(a1 == bRef);
    EXPECT_TRUE(a1 == none);
    // The converted ref loses its target along with the Recorder's owner.
    EXPECT_EQ(base.Get(), nullptr);
}

TEST(RefTest, ATransformCannotBeDestroyedApartFromItsObject) {
    TestWorld tw;
    GameObject& go = tw.Create("Go");
    const Ref<Transform> t(go.transform());
    // Both forms are refused with an error each, hence the count of 2. The Step gives a deferred
    // destroy the chance to show itself.
    tw.world().Destroy(go.transform());
    tw.world().DestroyImmediate(go.transform());
    tw.Step();
    EXPECT_EQ(t.Get(), &go.transform());
    EXPECT_EQ(tw.log().Count(LogLevel::Error, "cannot be destroyed"), 2) << tw.log().Dump();
}

TEST(RefTest, DereferencingNoneInAHookIsLoggedAndTheFrameGoesOn) {
    TestWorld tw;
    GameObject& gone = tw.Create("Gone");
    const Ref<Transform> dead(gone.transform());
    tw.world().DestroyImmediate(gone);

    GameObject& go = tw.Create("Reader");
    Recorder& reader = go.AddComponent<Recorder>("Reader", false);
    reader.onUpdate = [&](Recorder&) {
        // The arrow throws NullReferenceError here, so the Record call after it must not run.
        dead->SetLocalPosition(Vec3(1, 2, 3));
        TestWorld::Record("after the dereference");
    };
    go.AddComponent<Recorder>("Next", true);
    tw.Step();

    EXPECT_THAT(tw.Matching("after"), ::testing::IsEmpty());
    EXPECT_THAT(tw.Matching("Next.Update"), ::testing::SizeIs(1));
    // Stops the test if nothing was logged, since back() needs at least one line.
    ASSERT_EQ(tw.Errors(), 1) << tw.log().Dump();
    const LogLine& line = tw.log().Lines().back();
    EXPECT_THAT(line.source, ::testing::HasSubstr("Reader"));
    EXPECT_THAT(line.message, ::testing::HasSubstr("null reference"));
}

}  // namespace
}  // namespace eng::test
