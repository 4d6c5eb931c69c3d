/*
 * Checks how call texts in content, such as Test.Record("click"), become calls of registered
 * operations with one string argument. The parser is first tested alone on accepted and refused
 * forms. The other tests write content files and load a scene; a button click, activation and a
 * clip event then each run an operation that adds its argument to a list. An operation has to be
 * registered before a scene naming it is loaded, because an unknown name fails the load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GameFixture.h"
#include "platform/content/Content.h"
#include "platform/content/Operations.h"
#include "platform/ui/Widgets.h"

namespace {

TEST(OperationCallTest, ParsesTheCallForms) {
    struct Case {
        const char* text;
        const char* operation;
        const char* argument;
    };
    // The argument always arrives as text: quotes are stripped, 1.5 stays "1.5", and empty or
    // absent parentheses both give an empty string.
    for (Case c : {Case{"SoundManager.PlayOne(\"Pop\")", "SoundManager.PlayOne", "Pop"},
                   Case{"SoundManager.ToggleMuteMusic()", "SoundManager.ToggleMuteMusic", ""},
                   Case{"SoundManager.ToggleMuteSFX", "SoundManager.ToggleMuteSFX", ""},
                   Case{"Game.Speed(1.5)", "Game.Speed", "1.5"},
                   Case{"A.B(\"two words\")", "A.B", "two words"}}) {
        std::string why;
        auto call = eng::ParseOperationCall(c.text, why);
        ASSERT_TRUE(call) << c.text << ": " << why;
        EXPECT_EQ(call->operation, c.operation);
        EXPECT_EQ(call->argument, c.argument);
    }
    // Refused are an empty text, a missing part on either side of the dot, two arguments, an
    // unclosed call and a stray quote inside the string. Each must also give a reason.
    for (const char* bad : {"", "PlayOne(\"Pop\")", "SoundManager.", "SoundManager.Play(\"a\",\"b\")",
                            "SoundManager.Play(\"Pop\"", "SoundManager.Play(\"P\"o\")", ".Play"}) {
        std::string why;
        EXPECT_FALSE(eng::ParseOperationCall(bad, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

class OperationBindingTest : public GameFixture {
protected:
    void SetUp() override {
        // world and dataDir come from the base fixture, so its set-up runs before they are used.
        GameFixture::SetUp();
        eng::OperationRegistry::Get().Add("Test.Record", [this](const std::string& a) { calls.push_back(a); });
        root = std::filesystem::path(dataDir) / "content";
        // Writing a file does not create its folder, so the folders must exist before Write is
        // called.
        std::filesystem::create_directories(root / "Animations");
        world->content().SetRoot(root.string());
    }
    void Write(const std::string& path, const std::string& text) { std::ofstream(root / path) << text; }

    std::filesystem::path root;
    std::vector<std::string> calls;
};

TEST_F(OperationBindingTest, ClicksEnablingAndClipEventsCallTheirOperations) {
    // The J delimiter is needed because the JSON contains )" itself, which would end a plain raw
    // string.
    Write("Animations/Clip.json",
          R"J({"length": 1, "loop": true, "tracks": [], "events": [{"time": 0.5, "call": "Test.Record(\"event\")"}]})J");
    Write("Animations/Controller.json", R"J({"defaultState": "S", "states": [{"name": "S", "clip": "Animations/Clip"}]})J");
    Write("Scene.json", R"J({"name": "Scene", "children": [
        {"name": "Button", "components": [{"type": "Button", "onClick": ["Test.Record(\"click\")"]}]},
        {"name": "Panel", "active": false,
         "components": [{"type": "OnEnableCalls", "calls": ["Test.Record(\"shown\")", "Test.Record"]}]},
        {"name": "Pooled", "components": [{"type": "OnEnableCalls", "calls": ["Test.Record(\"pooled\")"],
                                          "callOnCreation": false}]},
        {"name": "Anim", "components": [{"type": "Animator", "controller": "Animations/Controller"}]}]})J");
    auto scene = world->content().LoadTemplate("Scene");
    ASSERT_TRUE(scene.ok()) << scene.error();
    auto& go = eng::Instantiate(*scene.value());
    go.GetComponentInChildren<eng::Button>()->Click();
    // Only the click is recorded, so instantiating called nothing for the inactive panel or for
    // the pooled object with callOnCreation off.
    EXPECT_EQ(calls, (std::vector<std::string>{"click"}));
    calls.clear();

    // Made enabled, the pooled object waits for its first use.
    EXPECT_EQ(calls, (std::vector<std::string>{}));
    eng::GameObject* pooled = &go.transform().Find("Pooled")->gameObject();
    // The object is already active, so it has to go off before switching it on counts as enabling.
    pooled->SetActive(false);
    pooled->SetActive(true);
    eng::GameObject* panel = &go.transform().Find("Panel")->gameObject();
    panel->SetActive(true);
    panel->SetActive(false);
    panel->SetActive(true);
    // Each of the panel's two activations runs both its calls in order, and the bare "Test.Record"
    // adds an empty string. Deactivating adds nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"pooled", "shown", "", "shown", ""}));
    calls.clear();

    // The looping clip passes 0.5 s once a second: about 2.7 s of frames pass it at 0.5, 1.5 and 2.5.
    Frames(160);
    EXPECT_EQ(calls, (std::vector<std::string>(3, "event")));
}

TEST_F(OperationBindingTest, AnUnknownOperationIsALoadErrorNamingFileAndField) {
    // Nothing is clicked here: the unregistered name is found while loading.
    Write("Scene.json", R"J({"name": "Scene", "children": [
        {"name": "Button", "components": [{"type": "Button", "onClick": ["Test.Nothing(\"x\")"]}]}]})J");
    auto scene = world->content().LoadTemplate("Scene");
    ASSERT_FALSE(scene.ok());
    for (const char* part : {"Scene.json", "onClick", "Test.Nothing"})
        EXPECT_NE(scene.error().find(part), std::string::npos) << scene.error();
}

}  // namespace
