// Loading templates and instantiating them: fields, poses, references, nesting and the cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TestWorld.h"
#include "platform/content/ContentTestTypes.h"
#include "platform/math/MathTestHelpers.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Slack for poses, which go through rotation and parent arithmetic. Described fields hold values a
// float stores exactly, so they are compared without it.
constexpr float kTol = 1e-4f;

// A post with a cap; the cap's references are relative to the post, wherever it is placed.
constexpr const char* kPost = R"({
    "name": "Post", "id": "top",
    "components": [ { "type": "TestPartner", "value": 7 } ],
    "children": [
        { "name": "Cap", "components": [ { "type": "TestMover", "target": "#top", "partner": ".",
                                           "label": "cap" } ] }
    ]
})";

// A track that uses every kind of field and places the post twice.
constexpr const char* kTrack = R"({
    "name": "Track", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
    "components": [ {
        "type": "TestMover", "count": 3, "speed": 2.5, "label": "lead", "offset": [1, 2, 3], "mode": "Jump",
        "steps": [4, 5, 6], "target": "Road/Lane", "anchor": "#lane", "partner": "Road",
        "waypoints": ["Road", "Road/Lane", "."], "spawn": "Pieces/Post"
    } ],
    "children": [
        { "name": "Road", "components": [ { "type": "TestPartner", "value": 42 } ],
          "children": [ { "name": "Lane", "id": "lane", "layer": 3 } ] },
        { "template": "Pieces/Post", "name": "PostA", "position": [0, 0, 5] },
        { "template": "Pieces/Post", "name": "PostB", "active": false }
    ]
})";

// Gives each test its own world and a temporary content folder holding the post and the track.
// Tests write further files through dir before loading them, and tw collects both the log and the
// lines that Awake records, so a test can check errors and wake order as well as the objects.
class ContentTest : public ::testing::Test {
protected:
    // Runs before every test, while the component registry lives on and throws on a repeated name;
    // the registration helper therefore does its work only on its first call. The root is set
    // last, once both files are in place.
    void SetUp() override {
        RegisterContentTestTypes();
        dir.Write("Pieces/Post.json", kPost);
        dir.Write("Levels/Track.json", kTrack);
        library().SetRoot(dir.path());
    }
    ContentLibrary& library() { return tw.world().content(); }
    // Reports a failed load with the log but still returns the null reference, because gtest's
    // ASSERT macros cannot be used in a function that returns a value. A test that wants to stop
    // cleanly at that point asserts on the result itself.
    TemplateRef Load(const std::string& path) {
        TemplateRef t = library().Load(path);
        EXPECT_TRUE(t) << tw.log().Dump();
        return t;
    }
    // Takes a path below root, such as "PostA/Cap", that leaves out root's own name. It returns a
    // reference, so a missing child throws, which ends the test with the path in the message
    // instead of dereferencing null.
    static GameObject& Child(GameObject& root, const char* path) {
        Transform* t = root.transform().Find(path);
        if (!t) throw std::runtime_error(std::string("no child ") + path);
        return t->gameObject();
    }

    TestWorld tw;
    TempDir dir;
};

// The track's mover uses each way to name an object: a path from the template's root
// ("Road/Lane"), an id ("#lane") and the root itself (".").
TEST_F(ContentTest, InstantiateCopiesFieldsAndPoseAndWiresReferencesInsideTheInstance) {
    TemplateRef track = Load("Levels/Track");
    ASSERT_TRUE(track);
    GameObject& root = Instantiate(*track);
    EXPECT_EQ(root.name, "Track");
    // Without a parent argument the instance is a root object, so the world pose checked next
    // equals the pose written in the file.
    EXPECT_EQ(root.transform().parent(), nullptr);
    EXPECT_VEC3_NEAR(root.transform().position(), Vec3(1, 2, 3), kTol);
    EXPECT_SAME_ROTATION(root.transform().rotation(), Euler(0, 90, 0));
    EXPECT_VEC3_NEAR(root.transform().localScale(), Vec3(2), kTol);

    auto* mover = root.GetComponent<TestMover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->count, 3);
    EXPECT_FLOAT_EQ(mover->speed, 2.5f);
    EXPECT_EQ(mover->label, "lead");
    EXPECT_EQ(mover->offset, Vec3(1, 2, 3));
    // The file holds the text "Jump"; the EnumNames table for MoverMode maps it to the enumerator.
    EXPECT_EQ(mover->mode, MoverMode::Jump);
    EXPECT_THAT(mover->steps, ElementsAre(4, 5, 6));

    GameObject& road = Child(root, "Road");
    GameObject& lane = Child(root, "Road/Lane");
    EXPECT_EQ(lane.layer(), 3);
    EXPECT_EQ(mover->target.Get(), &lane);
    // The type of the field decides what a reference yields: "#lane" names an object, and a
    // Ref<Transform> receives that object's transform.
    EXPECT_EQ(mover->anchor.Get(), &lane.transform());
    // "Road" likewise names an object, and the reference takes the TestPartner found on it.
    EXPECT_EQ(mover->partner.Get(), road.GetComponent<TestPartner>());
    EXPECT_EQ(mover->partner->value, 42);
    // Has to be fatal, since the lines below index the vector.
    ASSERT_EQ(mover->waypoints.size(), 3u);
    EXPECT_EQ(mover->waypoints[0].Get(), &road);
    EXPECT_EQ(mover->waypoints[1].Get(), &lane);
    EXPECT_EQ(mover->waypoints[2].Get(), &root);
    // A template field holds the same cached template a load by path returns.
    EXPECT_EQ(mover->spawn, Load("Pieces/Post"));
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST_F(ContentTest, NestedTemplatesArePlacedWithOverridesAndKeepTheirOwnReferences) {
    GameObject& root = Instantiate(*Load("Levels/Track"));
    GameObject& postA = Child(root, "PostA");
    GameObject& postB = Child(root, "PostB");
    // Checked in local space because the world position would also carry the track's own offset,
    // quarter turn and scale of 2.
    EXPECT_VEC3_NEAR(postA.transform().localPosition(), Vec3(0, 0, 5), kTol);
    EXPECT_TRUE(postA.activeSelf());
    EXPECT_FALSE(postB.activeSelf());
    // The placement gives only a name and a position, so the value 7 comes from the post's own
    // file.
    EXPECT_EQ(postA.GetComponent<TestPartner>()->value, 7);

    // Both posts use the id "top"; each cap must find its own post.
    auto* capA = Child(postA, "Cap").GetComponent<TestMover>();
    auto* capB = Child(postB, "Cap").GetComponent<TestMover>();
    ASSERT_NE(capA, nullptr);
    ASSERT_NE(capB, nullptr);
    EXPECT_EQ(capA->target.Get(), &postA);
    // The cap has no TestPartner. Its "." still finds one because paths start at the root of the
    // template they are written in, here the post, and not at the object that holds the component.
    EXPECT_EQ(capA->partner.Get(), postA.GetComponent<TestPartner>());
    EXPECT_EQ(capB->target.Get(), &postB);
    EXPECT_EQ(capB->partner.Get(), postB.GetComponent<TestPartner>());

    // The nested template also instantiates on its own.
    GameObject& lone = Instantiate(*Load("Pieces/Post"));
    EXPECT_EQ(Child(lone, "Cap").GetComponent<TestMover>()->target.Get(), &lone);
}

// TestMover's Awake writes down its path, its references and the size of the whole tree. An
// instance that woke objects while still building would show "none" or a smaller tree. TestPartner
// records nothing, so only movers appear.
TEST_F(ContentTest, EveryAwakeSeesTheWholeTreeWithReferencesSetParentsFirst) {
    TemplateRef track = Load("Levels/Track");
    // Empties the record, so that what follows comes from the instantiation alone.
    tw.Take();
    // The seven are Track, Road, Lane, PostA and its Cap, PostB and its Cap. The count walks child
    // transforms, so the inactive PostB is included.
    GameObject& root = Instantiate(*track);
    // Seven objects in all; the inactive post's cap does not wake yet.
    EXPECT_THAT(tw.Take(), ElementsAre("Awake Track target=Track/Road/Lane partner=42 tree=7",
                                       "Awake Track/PostA/Cap target=Track/PostA partner=7 tree=7"));
    // Only the waiting cap may record now; a second Awake of the track or of PostA's cap would add
    // a line and fail the match.
    Child(root, "PostB").SetActive(true);
    EXPECT_THAT(tw.Take(), ElementsAre("Awake Track/PostB/Cap target=Track/PostB partner=7 tree=7"));
}

// The variant's root is itself a placed template with a new name and scale. The cap's "#top" must
// still lead to that root, now called TallPost.
TEST_F(ContentTest, AVariantOfATemplateKeepsTheOriginalsReferences) {
    dir.Write("Pieces/TallPost.json",
              R"({ "template": "Pieces/Post", "name": "TallPost", "scale": [1, 3, 1] })");
    GameObject& tall = Instantiate(*Load("Pieces/TallPost"));
    EXPECT_EQ(tall.name, "TallPost");
    EXPECT_VEC3_NEAR(tall.transform().localScale(), Vec3(1, 3, 1), kTol);
    EXPECT_EQ(Child(tall, "Cap").GetComponent<TestMover>()->target.Get(), &tall);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

// A placed template's "components" set some fields of its root's components; the rest, and the
// template itself, stay as they were, and references given there resolve inside the placed copy.
TEST_F(ContentTest, APlacedTemplateOverridesFieldsOfItsRootsComponents) {
    // Target and anchor both start at Hand, so overriding one of them shows whether the other is
    // left alone.
    dir.Write("Pieces/Arm.json", R"({
        "name": "Arm",
        "components": [ { "type": "TestMover", "count": 2, "label": "arm", "target": "Hand", "anchor": "Hand" },
                        { "type": "TestPartner", "value": 1 } ],
        "children": [ { "name": "Hand" }, { "name": "Elbow" } ] })");
    // Body has an Elbow of its own beside the arms. A target looked up from Body instead of from
    // the placed arm would find that one.
    dir.Write("Levels/Body.json", R"({
        "name": "Body",
        "children": [
            { "name": "Elbow" },
            { "template": "Pieces/Arm", "name": "Left",
              "components": [ { "type": "TestMover", "label": "left", "target": "Elbow" } ] },
            { "template": "Pieces/Arm", "name": "Right", "components": [ { "type": "TestPartner", "value": 5 } ] }
        ] })");
    GameObject& body = Instantiate(*Load("Levels/Body"));
    GameObject& left = Child(body, "Left");
    auto* mover = left.GetComponent<TestMover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->label, "left");
    EXPECT_EQ(mover->count, 2);
    // The override is written in Body's file, yet "Elbow" resolves from the root of the placed
    // arm.
    EXPECT_EQ(mover->target.Get(), &Child(left, "Elbow"));
    EXPECT_EQ(mover->anchor.Get(), &Child(left, "Hand").transform());
    // Overrides are matched to components by type: Left names only TestMover, so its TestPartner
    // keeps the value 1.
    EXPECT_EQ(left.GetComponent<TestPartner>()->value, 1);
    GameObject& right = Child(body, "Right");
    EXPECT_EQ(right.GetComponent<TestPartner>()->value, 5);
    EXPECT_EQ(right.GetComponent<TestMover>()->label, "arm");
    EXPECT_EQ(right.GetComponent<TestMover>()->target.Get(), &Child(right, "Hand"));
    // The cached template the overrides were applied over is unchanged.
    GameObject& arm = Instantiate(*Load("Pieces/Arm"));
    EXPECT_EQ(arm.GetComponent<TestMover>()->label, "arm");
    EXPECT_EQ(arm.GetComponent<TestMover>()->target.Get(), &Child(arm, "Hand"));
    EXPECT_EQ(arm.GetComponent<TestPartner>()->value, 1);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST_F(ContentTest, InstancesAreIndependentOfEachOtherAndOfTheTemplate) {
    TemplateRef track = Load("Levels/Track");
    GameObject& first = Instantiate(*track);
    auto* mover = first.GetComponent<TestMover>();
    // Kept to observe the destruction below, after which the plain pointer must no longer be used.
    const Ref<TestMover> firstMover(mover);
    // Changed before the second instance is made, so that state leaking into the template would
    // show there as 99 or as a fourth step.
    mover->count = 99;
    mover->steps.push_back(7);
    GameObject& second = Instantiate(*track);
    auto* other = second.GetComponent<TestMover>();
    EXPECT_EQ(other->count, 3);
    EXPECT_THAT(other->steps, ElementsAre(4, 5, 6));
    EXPECT_EQ(other->target.Get(), &Child(second, "Road/Lane"));
    EXPECT_EQ(mover->target.Get(), &Child(first, "Road/Lane"));
    // "#id" references too: each instance resolves them among its own objects.
    EXPECT_EQ(other->anchor.Get(), &Child(second, "Road/Lane").transform());
    EXPECT_EQ(mover->anchor.Get(), &Child(first, "Road/Lane").transform());

    // Destroying one instance leaves the other's references alone.
    tw.world().DestroyImmediate(first);
    EXPECT_TRUE(firstMover == nullptr);
    EXPECT_EQ(other->partner->value, 42);
    EXPECT_EQ(other->target.Get(), &Child(second, "Road/Lane"));
}

// TestKeeper owns nested records through shared pointers, singly, in a vector and in a map.
// Copying just the pointers would give the right values but leave the instances sharing records,
// so the test compares both values and addresses.
TEST_F(ContentTest, InstancesGetExactlyTheDescribedFieldsWithOwnedRecordsOfTheirOwn) {
    dir.Write("Keeper.json", R"({ "components": [ { "type": "TestKeeper", "tag": "k",
        "tally": { "hits": 2, "next": { "hits": 3 } }, "tallies": [ { "hits": 4 }, { "hits": 6 } ],
        "byName": { "a": { "hits": 5 } } } ] })");
    TemplateRef keeper = Load("Keeper");
    ASSERT_TRUE(keeper);
    // Run-time state on the prototype stays behind.
    auto& prototype = const_cast<TestKeeper&>(
        dynamic_cast<const TestKeeper&>(*keeper->root().components.front().prototype));
    // The field list does not mention seen, so instances must start from its initialiser, 0, and
    // not from this 9.
    prototype.seen = 9;

    auto& a = *Instantiate(*keeper).GetComponent<TestKeeper>();
    auto& b = *Instantiate(*keeper).GetComponent<TestKeeper>();
    for (TestKeeper* k : {&a, &b}) {
        EXPECT_EQ(k->tag, "k");
        EXPECT_EQ(k->seen, 0);
        ASSERT_TRUE(k->tally && k->tally->next);
        EXPECT_EQ(k->tally->hits, 2);
        EXPECT_EQ(k->tally->next->hits, 3);
        ASSERT_EQ(k->tallies.size(), 2u);
        ASSERT_TRUE(k->tallies[0]);
        EXPECT_EQ(k->tallies[0]->hits, 4);
        ASSERT_TRUE(k->tallies[1]);
        EXPECT_EQ(k->tallies[1]->hits, 6);
        // The count comes first because operator[] on a missing key would insert a null entry.
        ASSERT_TRUE(k->byName.count("a") && k->byName["a"]);
        EXPECT_EQ(k->byName["a"]->hits, 5);
    }
    // Every owned record, however deep, is the instance's own.
    EXPECT_NE(a.tally, prototype.tally);
    // Comparing shared pointers compares addresses, so equal contents in separate records pass.
    EXPECT_NE(a.tally, b.tally);
    EXPECT_NE(a.tally->next, b.tally->next);
    EXPECT_NE(a.tallies[0], b.tallies[0]);
    EXPECT_NE(a.tallies[1], b.tallies[1]);
    EXPECT_NE(a.byName["a"], b.byName["a"]);
    // Written at the deepest level through one instance; the other instance and the prototype must
    // still read 3.
    a.tally->next->hits = 30;
    EXPECT_EQ(b.tally->next->hits, 3);
    EXPECT_EQ(prototype.tally->next->hits, 3);
}

// The pose passed in is a world pose. The holder stands at x = 10 without rotation or scale, so
// world (0, 0, 3) becomes local (0 - 10, 0, 3) = (-10, 0, 3).
TEST_F(ContentTest, InstantiateAtAPoseUnderAParent) {
    GameObject& holder = tw.Create("Holder");
    holder.transform().SetLocalPosition(Vec3(10, 0, 0));
    GameObject& post =
        Instantiate(*Load("Pieces/Post"), Vec3(0, 0, 3), Euler(0, 180, 0), &holder.transform());
    EXPECT_EQ(post.transform().parent(), &holder.transform());
    EXPECT_VEC3_NEAR(post.transform().position(), Vec3(0, 0, 3), kTol);
    EXPECT_VEC3_NEAR(post.transform().localPosition(), Vec3(-10, 0, 3), kTol);
    EXPECT_SAME_ROTATION(post.transform().rotation(), Euler(0, 180, 0));

    // Under an inactive parent nothing wakes until the parent does.
    holder.SetActive(false);
    // Drops the line the first post recorded when it woke under the active holder.
    tw.Take();
    GameObject& hidden = Instantiate(*Load("Pieces/Post"), &holder.transform());
    EXPECT_THAT(tw.Take(), IsEmpty());
    holder.SetActive(true);
    // The tree of 5 is the holder plus two posts with a cap each. There is one line because the
    // first post's cap has already woken.
    EXPECT_THAT(tw.Take(), ElementsAre("Awake Holder/Post/Cap target=Holder/Post partner=7 tree=5"));
    EXPECT_EQ(hidden.transform().parent(), &holder.transform());
}

TEST_F(ContentTest, TemplatesAreCachedAndNeedNoFilesOnceLoaded) {
    TemplateRef track = Load("Levels/Track");
    EXPECT_EQ(Load("Levels/Track"), track);
    // The ".json" ending is optional and leads to the same cache entry, whose path() leaves it
    // out.
    EXPECT_EQ(Load("Levels/Track.json"), track);
    EXPECT_EQ(track->path(), "Levels/Track");

    // From here on only memory can supply the track and the post nested in it.
    dir.Remove("Levels/Track.json");
    dir.Remove("Pieces/Post.json");
    EXPECT_EQ(Load("Levels/Track"), track);
    GameObject& root = Instantiate(*track);
    EXPECT_EQ(Child(root, "PostA/Cap").GetComponent<TestMover>()->label, "cap");
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();

    // A new root starts a new cache.
    library().SetRoot(dir.path());
    // Calls the library directly, because the fixture's Load treats null as a failure. The root is
    // the same folder as before, so null shows that setting it dropped the cached track.
    EXPECT_EQ(library().Load("Levels/Track"), nullptr);
}

TEST_F(ContentTest, AFailedLoadIsNotCached) {
    // A string for the integer field count makes the whole load fail.
    dir.Write("Levels/Later.json",
              R"({ "name": "Later", "components": [ { "type": "TestMover", "count": "x" } ] })");
    EXPECT_EQ(library().Load("Levels/Later"), nullptr);
    dir.Write("Levels/Later.json",
              R"({ "name": "Later", "components": [ { "type": "TestMover", "count": 2 } ] })");
    // Same path and same root as the failed attempt, so success means the file was read again.
    TemplateRef later = Load("Levels/Later");
    ASSERT_TRUE(later);
    EXPECT_EQ(Instantiate(*later).GetComponent<TestMover>()->count, 2);
}

TEST_F(ContentTest, ListTemplatesNamesTheTemplatesOfAFolder) {
    dir.Write("Pieces/Arch.json", R"({ "name": "Arch" })");
    dir.Write("Pieces/readme.txt", "not a template");
    dir.Write("Pieces/Deeper/Hidden.json", R"({ "name": "Hidden" })");
    // Names come without folder or extension; the text file and the template in the subfolder are
    // left out.
    EXPECT_THAT(library().ListTemplates("Pieces"), ElementsAre("Arch", "Post"));
    EXPECT_THAT(library().ListTemplates("Nowhere"), IsEmpty());
    // A path that climbs out of the content root gives an empty list, as a missing folder does.
    EXPECT_THAT(library().ListTemplates("../"), IsEmpty());
}

// Two classes kept for the registry test below: one is registered, the other tries to take its
// name. The registry is shared by the whole process, so they stay apart from the types the fixture
// registers.
struct TestUnregisteredA : Component {};
struct TestUnregisteredB : Component {};

// Registering twice is a wiring bug that used to be ignored silently, hiding which area owned a
// type; now it stops start-up with the type's name.
TEST(ComponentRegistryTest, ASecondRegistrationOfANameOrAClassThrowsNamingIt) {
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<TestUnregisteredA>("TestUnregisteredA");
    const ComponentType* first = r.Find("TestUnregisteredA");
    ASSERT_NE(first, nullptr);

    // Turns the outcome of a registration into text. A call that does not throw gives "no error",
    // so the comparison fails with a readable difference.
    const auto message = [](auto&& add) {
        try {
            add();
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { r.Add<TestUnregisteredB>("TestUnregisteredA"); }),
              "component type \"TestUnregisteredA\" is registered twice");
    // The opposite clash: the name is new but the class is known, and the message gives both
    // names.
    EXPECT_EQ(message([&] { r.Add<TestUnregisteredA>("TestAlias"); }),
              "component type \"TestAlias\" is already registered as \"TestUnregisteredA\"");
    // The first registration stands and the failed ones left nothing behind.
    EXPECT_EQ(r.Find("TestUnregisteredA"), first);
    // Types can be found by name or by class, so both lookups are checked for the entry that
    // stands and for what the failed calls might have left.
    EXPECT_EQ(r.Find(typeid(TestUnregisteredA)), first);
    EXPECT_EQ(r.Find("TestAlias"), nullptr);
    EXPECT_EQ(r.Find(typeid(TestUnregisteredB)), nullptr);
}

}  // namespace
}  // namespace eng::test
