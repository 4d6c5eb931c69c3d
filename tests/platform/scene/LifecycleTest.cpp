// When components are woken, enabled, started, disabled and destroyed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestWorld.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One row of the table test. The run function gets a new world, and the whole event list, markers
// included, must then equal expected, so a missing, extra or misplaced hook fails the row.
struct LifecycleCase {
    const char* name;
    // Builds the scene and drives it; "|..." events mark the points between the steps.
    std::function<void(TestWorld&)> run;
    std::vector<std::string> expected;
};

// Passing false keeps the frame hooks out of the event list, so the expected lists hold the
// lifecycle hooks alone. The onUpdate callback is still called on such a recorder.
Recorder& AddQuiet(GameObject& go, const char* label = "A") {
    return go.AddComponent<Recorder>(label, false);
}

TEST(LifecycleTest, HooksArriveInOrderForEachWayAComponentLivesAndDies) {
    const LifecycleCase cases[] = {
        {"created on an active object: awake at once, started in the next Start phase",
         [](TestWorld& tw) {
             AddQuiet(tw.Create("Go"));
             // Awake and OnEnable must stand before this marker, which shows that they ran inside
             // AddComponent and not in the first frame.
             TestWorld::Record("|added");
             tw.Step();
             // A second frame would bring a second A.Start into the list if Start were repeated.
             tw.Step();
         },
         {"A.Awake", "A.OnEnable", "|added", "A.Start"}},
        {"created on an inactive object: nothing until the object becomes active",
         [](TestWorld& tw) {
             GameObject& go = tw.Create("Go");
             go.SetActive(false);
             AddQuiet(go);
             // A whole frame passes while the object is off. The expected list opens with the
             // marker, so this frame must send nothing.
             tw.Step();
             TestWorld::Record("|activate");
             go.SetActive(true);
             tw.Step();
         },
         {"|activate", "A.Awake", "A.OnEnable", "A.Start"}},
        {"deactivated and reactivated: no second Awake or Start",
         [](TestWorld& tw) {
             GameObject& go = tw.Create("Go");
             AddQuiet(go);
             tw.Step();
             TestWorld::Record("|off");
             go.SetActive(false);
             // The component has had its Start, so this frame and the one after reactivation must
             // add no event of their own.
             tw.Step();
             TestWorld::Record("|on");
             go.SetActive(true);
             tw.Step();
         },
         {"A.Awake", "A.OnEnable", "A.Start", "|off", "A.OnDisable", "|on", "A.OnEnable"}},
        {"component disabled and enabled again",
         [](TestWorld& tw) {
             Recorder& r = AddQuiet(tw.Create("Go"));
             tw.Step();
             TestWorld::Record("|disable");
             r.SetEnabled(false);
             // The repeated call changes nothing and must not send a second OnDisable.
             r.SetEnabled(false);
             TestWorld::Record("|enable");
             r.SetEnabled(true);
             tw.Step();
         },
         {"A.Awake", "A.OnEnable", "A.Start", "|disable", "A.OnDisable", "|enable", "A.OnEnable"}},
        {"disabled before its first Start phase: starts once enabled",
         [](TestWorld& tw) {
             Recorder& r = AddQuiet(tw.Create("Go"));
             // The component is awake by now, so it gets OnDisable, but its Start is still owed.
             // The frame that follows must hold Start back until the component is enabled.
             r.SetEnabled(false);
             tw.Step();
             TestWorld::Record("|enable");
             r.SetEnabled(true);
             tw.Step();
             // The owed Start goes out in the frame before this one; here it must not come again.
             tw.Step();
         },
         {"A.Awake", "A.OnEnable", "A.OnDisable", "|enable", "A.OnEnable", "A.Start"}},
        {"Destroy: removed at the end of the frame",
         [](TestWorld& tw) {
             GameObject& go = tw.Create("Go");
             AddQuiet(go);
             tw.Step();
             // Destroy only marks the object. OnDisable and OnDestroy come after the "|marked"
             // marker, in the course of the next Step.
             tw.world().Destroy(go);
             TestWorld::Record("|marked");
             tw.Step();
         },
         {"A.Awake", "A.OnEnable", "A.Start", "|marked", "A.OnDisable", "A.OnDestroy"}},
        {"DestroyImmediate: disabled and destroyed at once",
         [](TestWorld& tw) {
             GameObject& go = tw.Create("Go");
             AddQuiet(go);
             // Unlike Destroy, this sends both hooks before it returns, so they precede
             // "|returned" and the frame after it adds nothing.
             tw.world().DestroyImmediate(go);
             TestWorld::Record("|returned");
             tw.Step();
         },
         {"A.Awake", "A.OnEnable", "A.OnDisable", "A.OnDestroy", "|returned"}},
        {"never awake: destroying sends nothing",
         [](TestWorld& tw) {
             GameObject& go = tw.Create("Go");
             // Switched off before the component is added, so Awake never runs. A component that
             // was not woken gets neither OnDisable nor OnDestroy.
             go.SetActive(false);
             AddQuiet(go);
             tw.world().Destroy(go);
             tw.Step();
         },
         {}},
        {"only the component destroyed",
         [](TestWorld& tw) {
             GameObject& go = tw.Create("Go");
             Recorder& a = AddQuiet(go, "A");
             AddQuiet(go, "B");
             tw.Step();
             tw.world().Destroy(a);
             TestWorld::Record("|marked");
             tw.Step();
             // A is gone by now, so deactivating the object reaches B alone. A second A.OnDisable
             // here would mean that the object still held the destroyed component.
             go.SetActive(false);
         },
         {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "A.Start", "B.Start", "|marked", "A.OnDisable",
          "A.OnDestroy", "B.OnDisable"}},
        {"inactive parent: the child wakes with it",
         [](TestWorld& tw) {
             GameObject& parent = tw.Create("Parent");
             parent.SetActive(false);
             // The child's own flag is on, but its parent is inactive, so adding the component
             // below does not wake it.
             GameObject& child = tw.Create("Child", &parent);
             AddQuiet(child, "C");
             tw.Step();
             TestWorld::Record("|parent on");
             parent.SetActive(true);
             tw.Step();
             TestWorld::Record("|parent off");
             parent.SetActive(false);
         },
         {"|parent on", "C.Awake", "C.OnEnable", "C.Start", "|parent off", "C.OnDisable"}},
        {"moved under an inactive parent and back out",
         [](TestWorld& tw) {
             GameObject& hidden = tw.Create("Hidden");
             hidden.SetActive(false);
             GameObject& go = tw.Create("Go");
             AddQuiet(go);
             tw.Step();
             TestWorld::Record("|in");
             // The object's own flag is untouched. Its new parent is inactive, which is enough to
             // send OnDisable inside SetParent; a null parent makes it a root again and sends
             // OnEnable.
             go.transform().SetParent(&hidden.transform());
             TestWorld::Record("|out");
             go.transform().SetParent(nullptr);
         },
         {"A.Awake", "A.OnEnable", "A.Start", "|in", "A.OnDisable", "|out", "A.OnEnable"}},
        {"created during Update: awake at once, started and updated from the next frame",
         [](TestWorld& tw) {
             Recorder& a = AddQuiet(tw.Create("A"));
             bool spawned = false;
             // Runs in each frame, so the flag limits it to one B. The lambda refers to locals of
             // this case, which outlive both Steps below.
             a.onUpdate = [&](Recorder&) {
                 if (spawned) return;
                 spawned = true;
                 // Recorded with frame hooks, so a B.Update in the frame that created it would
                 // show before "|2".
                 tw.Create("B").AddComponent<Recorder>("B", true);
             };
             TestWorld::Record("|1");
             tw.Step(1, 0.01);
             TestWorld::Record("|2");
             tw.Step(1, 0.01);
         },
         {"A.Awake", "A.OnEnable", "|1", "A.Start", "B.Awake", "B.OnEnable", "|2", "B.Start", "B.Update",
          "B.LateUpdate"}},
    };
    for (const LifecycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a world of its own, so the events and errors of one case cannot count in
        // the next.
        TestWorld tw;
        c.run(tw);
        EXPECT_THAT(tw.events(), ElementsAreArray(c.expected));
        EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
    }
}

TEST(LifecycleTest, InactiveObjectsGetNoFrameCallbacks) {
    TestWorld tw;
    GameObject& parent = tw.Create("Parent");
    GameObject& child = tw.Create("Child", &parent);
    child.AddComponent<Recorder>("C");
    tw.Step();
    tw.Take();

    parent.SetActive(false);
    // Take empties the list. The OnDisable sent by the deactivation is dropped here, so whatever
    // is left after the three frames came from those frames.
    tw.Take();
    tw.Step(3);
    EXPECT_THAT(tw.events(), IsEmpty());
    // activeInHierarchy takes the ancestors into account, while activeSelf is the child's own
    // flag, which switching off the parent leaves as it was.
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_TRUE(child.activeSelf());
}

TEST(LifecycleTest, ComponentsRunInCreationOrderWhateverTheHierarchy) {
    TestWorld tw;
    GameObject& root = tw.Create("Root");
    GameObject& leaf = tw.Create("Leaf", &root);
    // The components are added to leaf, root and leaf again. A walk of the hierarchy would run
    // "second" first or keep the two on the leaf together, so neither could pass for creation
    // order.
    leaf.AddComponent<Recorder>("first");
    root.AddComponent<Recorder>("second");
    leaf.AddComponent<Recorder>("third");
    tw.Step();
    EXPECT_THAT(tw.Matching(".Update"), ElementsAre("first.Update", "second.Update", "third.Update"));
    EXPECT_THAT(tw.Matching(".Start"), ElementsAre("first.Start", "second.Start", "third.Start"));
}

// Hooks run from the world's own lists; one that removes its object at once must leave them sound.
TEST(LifecycleTest, HookThatDestroysItsOwnObjectImmediatelyIsSafe) {
    TestWorld tw;
    GameObject& go = tw.Create("Go");
    Recorder& r = go.AddComponent<Recorder>("A", false);
    go.AddComponent<Recorder>("B", false);
    // The object goes away while its own Update is still on the call stack. The lambda must not
    // use self after this call.
    r.onUpdate = [&](Recorder& self) { self.gameObject().world().DestroyImmediate(self.gameObject()); };
    const Ref<GameObject> ref(go);
    tw.Step();
    EXPECT_TRUE(ref == nullptr);
    // The hooks go in two passes, OnDisable to both components and then OnDestroy to both. B loses
    // its object although the call came from A.
    EXPECT_THAT(tw.events(),
                ElementsAre("A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "A.Start", "B.Start",
                            "A.OnDisable", "B.OnDisable", "A.OnDestroy", "B.OnDestroy"));
    // One more frame runs over the lists after the removal, where a leftover entry for either
    // component would be visited.
    tw.Step();
    EXPECT_EQ(tw.world().ObjectCount(), 0u);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

// The usual effect on destruction: something new appears where the old thing was.
TEST(LifecycleTest, OnDestroyMaySpawnNewObjects) {
    TestWorld tw;
    GameObject& crate = tw.Create("Crate");
    for (int i = 0; i < 8; ++i) {
        Recorder& plank = tw.Create("Plank", &crate).AddComponent<Recorder>("Plank", false);
        // Destroying the crate takes its eight planks along, and each calls this from OnDestroy,
        // when its transform can still be read.
        plank.onDestroy = [&tw](Recorder& self) {
            // Taken by value before the loop, so the position does not depend on storage that the
            // new objects may cause to move.
            const Vec3 where = self.transform().position();
            // Enough new objects and components that the world's tables grow during destruction.
            for (int k = 0; k < 16; ++k) {
                GameObject& chip = tw.Create("Chip");
                chip.transform().SetPosition(where);
                chip.AddComponent<Recorder>("Chip", false);
            }
        };
    }
    tw.Step();
    tw.world().Destroy(crate);
    tw.Step();
    // The crate and the planks are gone, and 8 planks times 16 chips gives 128 objects. Chips made
    // during the destruction must not be swept away with it.
    EXPECT_EQ(tw.world().ObjectCount(), 8u * 16u);
    EXPECT_EQ(tw.Matching("Chip.Awake").size(), 128u);
    tw.Step();
    // The chips were added at the end of the previous frame, past its Start phase, so their Start
    // falls in this one.
    EXPECT_EQ(tw.Matching("Chip.Start").size(), 128u);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST(LifecycleTest, AwakeThatDeactivatesItsObjectGetsNoOnEnable) {
    TestWorld tw;
    GameObject& target = tw.Create("Target");
    // The object must be off before the component is added. On an active object AddComponent would
    // run Awake at once, before onAwake could be set.
    target.SetActive(false);
    Recorder& t = target.AddComponent<Recorder>("T", false);
    t.onAwake = [](Recorder& self) { self.gameObject().SetActive(false); };
    // Awake runs inside this call and switches the object off again, so OnEnable is skipped, and
    // with it the matching OnDisable.
    target.SetActive(true);
    EXPECT_THAT(tw.Take(), ElementsAre("T.Awake"));
    tw.Step();
    EXPECT_THAT(tw.Take(), IsEmpty());
    // Awake is not repeated, so onAwake does not interfere this time and the object stays on.
    // Start is still owed and comes with the next frame.
    target.SetActive(true);
    EXPECT_THAT(tw.Take(), ElementsAre("T.OnEnable"));
    tw.Step();
    EXPECT_THAT(tw.Take(), ElementsAre("T.Start"));
}

}  // namespace
}  // namespace eng::test
