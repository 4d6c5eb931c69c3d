// The scene list and loading a scene by index: in the background with activation held back, the
// switch that replaces the scene, and the messages for a bad index or broken scene files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestWorld.h"
#include "platform/content/ContentTestTypes.h"
#include "platform/content/SceneManager.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A scene's index is its position here: 0 is Boot and 1 is Main.
constexpr const char* kList = R"({ "scenes": ["scenes/Boot", "scenes/Main"] })";
// The partner values differ per file (1 for Boot, 2 for Main, 3 for the post), so a value found in
// the world tells which file it came from.
constexpr const char* kBoot = R"({ "name": "Boot", "components": [ { "type": "TestPartner", "value": 1 } ] })";
// The main scene nests one piece several times, so that its read loads more than one file.
constexpr const char* kMain = R"({
    "name": "Main", "components": [ { "type": "TestPartner", "value": 2 } ],
    "children": [ { "template": "Pieces/Post", "name": "A" }, { "template": "Pieces/Post", "name": "B" } ]
})";
constexpr const char* kPost = R"({ "name": "Post", "components": [ { "type": "TestPartner", "value": 3 } ] })";

class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterContentTestTypes();
        dir.Write("scenes/SceneList.json", kList);
        dir.Write("scenes/Boot.json", kBoot);
        dir.Write("scenes/Main.json", kMain);
        dir.Write("Pieces/Post.json", kPost);
        tw.world().content().SetRoot(dir.path());
    }
    // The names of the world's top-level objects, which show what scene is in place.
    std::vector<std::string> RootNames() {
        std::vector<std::string> names;
        for (GameObject* root : tw.world().RootObjects()) names.push_back(root->name);
        return names;
    }

    // Members are destroyed in reverse order, so the world goes first, while its content folder
    // still exists.
    TempDir dir;
    TestWorld tw;
};

TEST_F(SceneManagerTest, HeldActivationStopsAtNineTenthsUntilAllowedThenReplacesTheScene) {
    SceneManager& scenes = SceneManager::Get();
    ASSERT_EQ(scenes.SceneCount(), 2);
    // The synchronous load has the scene in place when it returns; no frame has to be stepped.
    ASSERT_TRUE(scenes.LoadScene(0));
    EXPECT_THAT(RootNames(), ElementsAre("Boot"));
    // A Ref rather than a pointer, because the switch destroys this object and the test then
    // checks that the reference reads as null.
    Ref<GameObject> boot(tw.world().RootObjects()[0]);

    auto load = scenes.LoadSceneAsync(1);
    // Must be set before the first Step, since one step can be enough to finish a load and switch
    // scenes.
    load->allowSceneActivation = false;
    EXPECT_EQ(load->progress(), 0.0f);
    tw.Step(10);
    // Ten steps are more than the read needs. Progress rests at 0.9 with Boot still active,
    // because the remaining tenth is the activation.
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_FALSE(load->isDone());
    EXPECT_THAT(RootNames(), ElementsAre("Boot"));
    EXPECT_EQ(scenes.ActiveSceneIndex(), 0);

    load->allowSceneActivation = true;
    tw.Step();
    EXPECT_TRUE(load->isDone());
    EXPECT_EQ(load->progress(), 1.0f);
    EXPECT_FALSE(boot.Get());
    EXPECT_THAT(RootNames(), ElementsAre("Main"));
    EXPECT_EQ(scenes.ActiveSceneIndex(), 1);
    EXPECT_EQ(scenes.ActivatedFrame(), tw.world().time().frameCount);
    auto* partner = tw.world().FindObjectOfType<TestPartner>();
    ASSERT_TRUE(partner);
    EXPECT_EQ(partner->value, 2);
    // Main's own partner plus one in each of the two nested posts. Boot's is gone, or there would
    // be four.
    EXPECT_EQ(tw.world().FindObjectsOfType<TestPartner>().size(), 3u);
    EXPECT_EQ(tw.log().Count(LogLevel::Error), 0) << tw.log().Dump();
}

TEST_F(SceneManagerTest, HeldLoadsStayReadingAndWindowModeFinishesWhileFramesGoOn) {
    SceneManager& scenes = SceneManager::Get();
    ASSERT_TRUE(scenes.LoadScene(0));
    // This holds the reading itself, unlike allowSceneActivation, which holds only the switch.
    // Progress therefore stays at 0 instead of reaching 0.9.
    scenes.HoldLoads(true);
    auto load = scenes.LoadSceneAsync(1);
    tw.Step(30);
    EXPECT_EQ(load->progress(), 0.0f);
    EXPECT_THAT(RootNames(), ElementsAre("Boot"));
    scenes.HoldLoads(false);
    // Activation was not held back on this load, so one step after the release both reads and
    // switches.
    tw.Step();
    EXPECT_TRUE(load->isDone());

    // Real-time loading: frames go on until the worker is through (bounded, never timed).
    scenes.SetRealTimeLoading(true);
    auto back = scenes.LoadSceneAsync(0);
    // The limit makes a stuck load fail the check below instead of hanging the test. With at least
    // 1 ms of sleep per round, the worker gets at least ten seconds.
    for (int i = 0; i < 10000 && !back->isDone(); ++i) {
        tw.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(back->isDone());
    EXPECT_THAT(RootNames(), ElementsAre("Boot"));
}

TEST_F(SceneManagerTest, MainThreadAndWorkerShareOneCopyOfEachTemplate) {
    SceneManager& scenes = SceneManager::Get();
    scenes.SetRealTimeLoading(true);
    auto load = scenes.LoadSceneAsync(1);
    // The main thread reads the nested piece while the worker may be reading it too.
    TemplateRef mine;
    // Repeated without stepping frames, to raise the chance that both threads ask for the piece at
    // the same time.
    for (int i = 0; i < 200; ++i) mine = tw.world().content().Load("Pieces/Post");
    for (int i = 0; i < 10000 && !load->isDone(); ++i) {
        tw.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(load->isDone());
    // Compares references, not contents: whichever thread read the piece first, both must end up
    // with the same cached template.
    EXPECT_EQ(mine, tw.world().content().Load("Pieces/Post"));
    EXPECT_EQ(tw.log().Count(LogLevel::Error), 0) << tw.log().Dump();
}

// Without threads (the web page) the read runs on the main thread, one file or a few per frame.
TEST_F(SceneManagerTest, ASteppedReadLoadsTheNestedTemplatesFirstAndEndsWithTheSceneItsLoadGives) {
    ContentLibrary& library = tw.world().content();
    SteppedSceneRead read(library, "scenes/Main");
    // A budget of 0 does one file a step: scan the scene, scan the piece, load the piece, load the scene.
    int steps = 0;
    while (!read.Step(0)) ++steps;
    EXPECT_EQ(steps + 1, 4);
    ASSERT_TRUE(read.result().ok()) << read.result().error();
    EXPECT_EQ(read.result().value(), library.LoadTemplate("scenes/Main").value());

    // Broken files fail as the scene's own load does; a negative budget reads it all in one step.
    dir.Write("Pieces/Post.json", R"({ "name": "Post", "components": [ { "type": "NoSuchType" } ] })");
    ContentLibrary fresh;
    fresh.SetRoot(dir.path());
    SteppedSceneRead broken(fresh, "scenes/Main");
    ASSERT_TRUE(broken.Step(-1));
    ASSERT_FALSE(broken.result().ok());
    ContentLibrary direct;
    direct.SetRoot(dir.path());
    EXPECT_EQ(broken.result().error(), direct.LoadTemplate("scenes/Main").error());
}

TEST_F(SceneManagerTest, BadIndexOrBrokenFilesGiveOneMessageAndKeepTheScene) {
    // One broken set-up and its expected message. A null file leaves the content as it is; a file
    // with null text is deleted; otherwise the text replaces that file.
    struct Case {
        const char* what;
        const char* file;
        const char* text;
        int index;
        const char* message;
    };
    const Case cases[] = {
        {"index past the list", nullptr, nullptr, 2, "no scene 2 in scenes/SceneList.json (it lists 2 scenes)"},
        {"negative index", nullptr, nullptr, -1, "no scene -1 in scenes/SceneList.json"},
        {"malformed scene", "scenes/Main.json", "{ \"name\": ", 1, "scene 1: scenes/Main.json: malformed JSON"},
        {"unknown component", "scenes/Main.json", R"({ "name": "Main", "components": [ { "type": "Nope" } ] })", 1,
         "scene 1: scenes/Main.json: Main: unknown component type 'Nope'"},
        {"missing nested piece", "Pieces/Post.json", nullptr, 1, "Pieces/Post.json: file not found"},
        {"list entry not a path", "scenes/SceneList.json", R"({ "scenes": ["scenes/Boot", 7] })", 1,
         "scenes/SceneList.json: scenes[1]: expected the content path of a scene"},
        {"no list", "scenes/SceneList.json", nullptr, 1, "scenes/SceneList.json: file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder and world, so a broken file or a logged error cannot carry
        // over into the next case.
        TempDir content;
        content.Write("scenes/SceneList.json", kList);
        content.Write("scenes/Boot.json", kBoot);
        content.Write("scenes/Main.json", kMain);
        content.Write("Pieces/Post.json", kPost);
        if (c.file) {
            std::filesystem::remove(content.path() + "/" + c.file);
            if (c.text) content.Write(c.file, c.text);
        }
        TestWorld world;
        world.world().content().SetRoot(content.path());
        SceneManager& scenes = SceneManager::Get();
        // Created directly rather than by a scene; it must survive, which shows that a failed load
        // does not clear the world.
        Ref<GameObject> kept(&world.Create("Kept"));
        auto load = scenes.LoadSceneAsync(c.index);
        world.Step(5);
        EXPECT_EQ(load->progress(), 0.0f);
        // A failed load never becomes done, so code waiting for a load has to look at failed() as
        // well as isDone().
        EXPECT_FALSE(load->isDone());
        EXPECT_TRUE(load->failed());
        EXPECT_TRUE(scenes.LoadFailed());
        EXPECT_TRUE(kept.Get());
        // This counts all errors and the next line counts those matching the message. Together
        // they require exactly one error, and that it is the expected one.
        EXPECT_EQ(world.log().Count(LogLevel::Error), 1) << world.log().Dump();
        EXPECT_EQ(world.log().Count(LogLevel::Error, c.message), 1) << world.log().Dump();
        world.log().Clear();
        // The synchronous load says the same and leaves the scene as it is.
        EXPECT_FALSE(scenes.LoadScene(c.index));
        EXPECT_TRUE(kept.Get());
    }
}

}  // namespace
}  // namespace eng::test
