// Finding components: on an object, down and up the hierarchy, and across the world.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestWorld.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;

// The tag lets a test name the component a search returned, so expectations compare readable
// strings instead of pointers.
class Marker : public Component {
public:
    explicit Marker(std::string tag = "") : tag(std::move(tag)) {}
    std::string tag;
};
// Adds nothing but a distinct type, to check that searches for Marker accept derived components
// and searches for OtherMarker reject plain ones.
class OtherMarker : public Marker {
public:
    using Marker::Marker;
};

std::string TagOf(const Marker* m) {
    // A failed search gives null, which becomes "none" so that it can be compared like any other
    // result.
    return m ? m->tag : "none";
}

// Keeps the order of the search results, which the tests check as well as the contents. The
// template parameter admits lists of derived markers too.
template <class T>
std::vector<std::string> Tags(const std::vector<T*>& found) {
    std::vector<std::string> out;
    for (const T* m : found) out.push_back(m->tag);
    return out;
}

// Root
//   First        (inactive)  Marker "first"
//   Second
//     Deep                   Marker "deep"
//   Third                    Marker "third"
struct Tree {
    // Members are initialised in the order they are declared, so each parent exists before the
    // child that is created under it. The objects belong to the test world and the tree just
    // refers to them, so it must not be used after that world is gone.
    explicit Tree(TestWorld& tw)
        : root(tw.Create("Root")),
          first(tw.Create("First", &root)),
          second(tw.Create("Second", &root)),
          deep(tw.Create("Deep", &second)),
          third(tw.Create("Third", &root)) {
        first.AddComponent<Marker>("first");
        deep.AddComponent<Marker>("deep");
        third.AddComponent<Marker>("third");
        // Deactivates First alone. Its marker stays attached, which is why searches that include
        // inactive objects still find it.
        first.SetActive(false);
    }
    GameObject &root, &first, &second, &deep, &third;
};

TEST(QueryTest, InChildrenSearchesDepthFirstInSiblingOrderSkippingInactive) {
    TestWorld tw;
    Tree t(tw);
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<Marker>()), "deep");
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<Marker>(true)), "first");
    // Deep comes before Third although it is one level further down: Second's whole subtree is
    // visited before the next sibling.
    EXPECT_THAT(Tags(t.root.GetComponentsInChildren<Marker>()), ElementsAre("deep", "third"));
    EXPECT_THAT(Tags(t.root.GetComponentsInChildren<Marker>(true)), ElementsAre("first", "deep", "third"));

    // Sibling order, not creation order, decides.
    t.third.transform().SetSiblingIndex(0);
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<Marker>()), "third");

    // The object itself comes first.
    t.root.AddComponent<Marker>("root");
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<Marker>()), "root");

    // Started from an inactive object, nothing is found unless asked for.
    EXPECT_EQ(TagOf(t.first.GetComponentInChildren<Marker>()), "none");
    EXPECT_EQ(TagOf(t.first.GetComponentInChildren<Marker>(true)), "first");
}

TEST(QueryTest, InChildrenFindsDerivedTypesAndSkipsDestroyedComponents) {
    TestWorld tw;
    Tree t(tw);
    // Second is visited before its child Deep, so this marker now comes ahead of "deep" in a
    // search for the base type.
    t.second.AddComponent<OtherMarker>("other");
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<Marker>()), "other");
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<OtherMarker>()), "other");
    // Takes effect at once, so the next search must skip the component without a frame being
    // stepped in between.
    tw.world().DestroyImmediate(*t.second.GetComponent<OtherMarker>());
    EXPECT_EQ(TagOf(t.root.GetComponentInChildren<Marker>()), "deep");
}

TEST(QueryTest, InParentSearchesSelfThenAncestors) {
    TestWorld tw;
    Tree t(tw);
    EXPECT_EQ(TagOf(t.deep.GetComponentInParent<Marker>()), "deep");
    t.root.AddComponent<Marker>("root");
    // Below has no marker of its own. Its ancestors Deep and Root both have one, and the nearest
    // must win.
    GameObject& below = tw.Create("Below", &t.deep);
    EXPECT_EQ(TagOf(below.GetComponentInParent<Marker>()), "deep");
    EXPECT_EQ(TagOf(t.second.GetComponentInParent<Marker>()), "root");
    // Root does hold a Marker, but a base component does not satisfy a search for the derived
    // type.
    EXPECT_EQ(TagOf(t.root.GetComponentInParent<OtherMarker>()), "none");
}

TEST(QueryTest, FindObjectOfTypeReturnsTheFirstActiveOne) {
    TestWorld tw;
    Tree t(tw);
    EXPECT_EQ(TagOf(tw.world().FindObjectOfType<Marker>()), "deep");
    EXPECT_EQ(TagOf(tw.world().FindObjectOfType<Marker>(true)), "first");
    EXPECT_THAT(Tags(tw.world().FindObjectsOfType<Marker>()), ElementsAre("deep", "third"));
    EXPECT_EQ(TagOf(tw.world().FindObjectOfType<OtherMarker>()), "none");

    t.second.SetActive(false);
    // The free function is given no world and answers for the test's world. Deep is itself still
    // switched on, but its inactive parent Second hides it.
    EXPECT_EQ(TagOf(FindObjectOfType<Marker>()), "third");
    tw.world().DestroyImmediate(t.third);
    // Two markers still exist, but First is inactive and Deep is under the inactive Second, so the
    // search for active ones finds nothing.
    EXPECT_EQ(TagOf(FindObjectOfType<Marker>()), "none");
}

// Answers are remembered until the scene changes: every change between two searches must show in the
// second, whichever of the two lists (active only, or all) was asked for before.
TEST(QueryTest, FindObjectsOfTypeFollowsEveryChangeOfTheScene) {
    TestWorld tw;
    Tree t(tw);
    World& w = tw.world();
    // Both helpers search again on each call, so asking twice around a change tests whether a
    // remembered list was dropped.
    auto active = [&w] { return Tags(w.FindObjectsOfType<Marker>()); };
    auto all = [&w] { return Tags(w.FindObjectsOfType<Marker>(true)); };
    using Names = std::vector<std::string>;
    EXPECT_EQ(active(), (Names{"deep", "third"}));
    EXPECT_EQ(all(), (Names{"first", "deep", "third"}));
    t.root.AddComponent<OtherMarker>("added");
    // The new marker is on Root, the top of the hierarchy, yet it is listed last: this search does
    // not follow hierarchy order, unlike the one in children.
    EXPECT_EQ(active(), (Names{"deep", "third", "added"}));
    t.first.SetActive(true);
    // The reactivated marker returns to its place at the front and is not appended.
    EXPECT_EQ(active(), (Names{"first", "deep", "third", "added"}));
    // Under an inactive parent: out of the active list, still in the whole one.
    t.third.transform().SetParent(&t.first.transform());
    t.first.SetActive(false);
    EXPECT_EQ(active(), (Names{"deep", "added"}));
    EXPECT_EQ(all(), (Names{"first", "deep", "third", "added"}));
    w.Destroy(*t.deep.GetComponent<Marker>());
    EXPECT_EQ(active(), (Names{"deep", "added"})) << "a component marked for destruction stays until the frame ends";
    // The frame's end carries out the pending destruction, and that too must invalidate the
    // remembered list.
    tw.Step();
    EXPECT_EQ(active(), (Names{"added"}));
    // Third was moved under First above, so it is destroyed along with it, leaving "added" as the
    // one marker.
    w.DestroyImmediate(t.first);
    EXPECT_EQ(all(), (Names{"added"}));
    GameObject& late = tw.Create("Late", &t.second);
    late.AddComponent<Marker>("late");
    EXPECT_EQ(active(), (Names{"added", "late"}));
    // Late itself is not touched: switching off its parent must be enough to drop it from the
    // active list while the full list keeps it.
    t.second.SetActive(false);
    EXPECT_EQ(active(), (Names{"added"}));
    EXPECT_EQ(all(), (Names{"added", "late"}));
}

TEST(QueryTest, GetComponentOnTheObjectItself) {
    TestWorld tw;
    GameObject& go = tw.Create("Go");
    // The transform is found through the ordinary component lookup and is the same object that
    // transform() returns.
    EXPECT_EQ(go.GetComponent<Transform>(), &go.transform());
    EXPECT_EQ(go.GetComponent<Marker>(), nullptr);
    go.AddComponent<Marker>("a");
    go.AddComponent<OtherMarker>("b");
    // Both components match Marker, the second through its base class. The single lookup returns
    // the one added first, and the plural one below returns both in order of addition.
    EXPECT_EQ(TagOf(go.GetComponent<Marker>()), "a");
    EXPECT_EQ(TagOf(go.GetComponent<OtherMarker>()), "b");
    EXPECT_THAT(Tags(go.GetComponents<Marker>()), ElementsAre("a", "b"));
}

class SystemA : public WorldSystem {};
class SystemB : public SystemA {};

// Answers are remembered by type: each addition or removal must show in the next lookup.
TEST(QueryTest, GetSystemFollowsAdditionsAndRemovals) {
    TestWorld tw;
    World& w = tw.world();
    // Asked before any system exists, so that a remembered "none" would be caught by the same
    // lookup after the addition.
    EXPECT_EQ(w.GetSystem<SystemA>(), nullptr);
    SystemB& b = w.AddSystem<SystemB>();
    EXPECT_EQ(w.GetSystem<SystemA>(), &b) << "a derived system answers for its base";
    EXPECT_EQ(w.GetSystem<SystemB>(), &b);
    // The lookup by base type was answered by this system, so removing it must clear that answer
    // as well as the one for its own type.
    w.RemoveSystem(b);
    EXPECT_EQ(w.GetSystem<SystemA>(), nullptr);
    SystemA& a = w.AddSystem<SystemA>();
    EXPECT_EQ(w.GetSystem<SystemA>(), &a);
    // The relation works one way: a base system does not answer for a derived type.
    EXPECT_EQ(w.GetSystem<SystemB>(), nullptr);
    // A matching system is present, so it is returned and no second one is made.
    EXPECT_EQ(&w.GetOrAddSystem<SystemA>(), &a);
}

}  // namespace
}  // namespace eng::test
