// The boot scene's loader on the headless clock: the opening fade, the minimum logo time, the closing
// fade that waits for the main scene, and the hand-over to the main scene.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "GameFixture.h"
#include "flow/GameManager.h"
#include "flow/Preloader.h"
#include "platform/audio/Audio.h"
#include "platform/content/SceneManager.h"
#include "platform/ui/Notice.h"
#include "platform/ui/Widgets.h"

namespace {

using ::testing::ElementsAre;

constexpr double kDt = 1.0 / 60.0;
// One frame of the cover's fade, and a little more for float time.
constexpr float kOpacityTol = 0.035f;
// The hand-over comes a few frames after the fade: the load is seen at the next frame, the
// activation is allowed in the routine phase and happens at the following frame's start.
constexpr double kTimeTol = 5 * kDt;

std::string BootScene(float fadeInTime) {
    return R"({ "name": "Boot",
        "components": [ { "type": "Preloader", "fadeGroup": "Cover", "fadeInTime": )" +
           std::to_string(fadeInTime) + R"( } ],
        "children": [ { "name": "Cover", "components": [ { "type": "UIGroup", "opacity": 0 } ] } ] })";
}

class PreloaderTest : public GameFixture {
protected:
    // The cover's opacity at each frame, and the time the main scene took over.
    struct Run {
        std::vector<std::pair<double, float>> opacity;
        std::optional<double> mainAt;
        float At(double time) const {
            for (const auto& [t, o] : opacity)
                if (t >= time - 1e-6) return o;
            return NAN;
        }
    };

    Run Boot(float fadeInTime, double readyAt, double dt = kDt) {
        content.Write("scenes/SceneList.json", R"({ "scenes": ["scenes/Boot", "scenes/Main"] })");
        content.Write("scenes/Boot.json", BootScene(fadeInTime));
        content.Write("scenes/Main.json", R"({ "name": "Main" })");
        world->content().SetRoot(content.path());
        eng::SceneManager& scenes = eng::SceneManager::Get();
        scenes.HoldLoads(true);
        EXPECT_TRUE(scenes.LoadScene(0));
        eng::Ref<eng::UIGroup> cover(world->FindObjectOfType<eng::UIGroup>());
        Run run;
        for (int frame = 0; frame < 60 * 12 && !run.mainAt; ++frame) {
            if (world->time().time >= readyAt) scenes.HoldLoads(false);
            world->Step(dt);
            if (scenes.ActiveSceneIndex() == 1)
                run.mainAt = world->time().time;
            else
                run.opacity.emplace_back(world->time().time, cover->opacity);
        }
        return run;
    }

    eng::test::TempDir content;
};

TEST_F(PreloaderTest, CoverFadesAroundTheLogoAndTheMainSceneTakesOver) {
    struct Case {
        const char* what;
        float fadeInTime;
        double readyAt;
        // Seconds per frame: the fades follow the frame time, not a count of frames.
        double dt;
        // (time, opacity) samples, then when the main scene takes over.
        std::vector<std::pair<double, float>> samples;
        double mainAt;
    };
    const Case cases[] = {
        {"main scene ready after 1.2 s: logo until 3 s, closing 3 to 4 s", 1, 1.2, kDt,
         {{0.25, 0.75}, {0.5, 0.5}, {1.1, 0}, {2.9, 0}, {3.25, 0.25}, {3.5, 0.5}, {3.9, 0.9}}, 4.0},
        {"main scene ready after 5 s: closing 5 to 6 s", 1, 5.0, kDt,
         {{0.5, 0.5}, {3.5, 0}, {4.9, 0}, {5.25, 0.25}, {5.5, 0.5}, {5.9, 0.9}}, 6.0},
        {"at 30 frames a second: the same times", 1, 1.2, 1.0 / 30,
         {{0.25, 0.75}, {0.5, 0.5}, {1.1, 0}, {2.9, 0}, {3.25, 0.25}, {3.5, 0.5}, {3.9, 0.9}}, 4.0},
        {"fadeInTime 2: closed in the first second, opening in the second", 2, 1.2, kDt,
         {{0.5, 1}, {0.95, 1}, {1.25, 0.75}, {1.5, 0.5}, {2.1, 0}, {2.9, 0}, {3.5, 0.5}}, 4.0},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world and log for each case.
        if (!first) {
            TearDown();
            SetUp();
            log.Clear();
        }
        first = false;
        const Run run = Boot(c.fadeInTime, c.readyAt, c.dt);
        for (const auto& [time, opacity] : c.samples)
            EXPECT_NEAR(run.At(time), opacity, kOpacityTol * float(c.dt / kDt)) << time;
        ASSERT_TRUE(run.mainAt);
        EXPECT_NEAR(*run.mainAt, c.mainAt, kTimeTol * c.dt / kDt);
        EXPECT_EQ(world->RootObjects().size(), 1u);
        EXPECT_EQ(world->RootObjects()[0]->name, "Main");
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    }
}

// The boot screen says why: a panel over the logo with the reason, and the boot scene stays.
TEST_F(PreloaderTest, BrokenMainSceneShowsWhyOnTheBootScreenWithOneMessage) {
    content.Write("scenes/SceneList.json", R"({ "scenes": ["scenes/Boot", "scenes/Main"] })");
    std::string boot = BootScene(1);
    boot.replace(boot.find("[ {"), 3, R"([ { "type": "Canvas" }, {)");
    content.Write("scenes/Boot.json", boot);
    content.Write("scenes/Main.json", R"({ "name": "Main", "active": 3 })");
    world->content().SetRoot(content.path());
    ASSERT_TRUE(eng::SceneManager::Get().LoadScene(0));
    Frames(60 * 8);
    ASSERT_EQ(world->RootObjects().size(), 1u);
    EXPECT_EQ(world->RootObjects()[0]->name, "Boot");
    EXPECT_EQ(world->FindObjectOfType<eng::UIGroup>()->opacity, 0.0f);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "scene 1: scenes/Main.json: Main: active"), 1) << log.Dump();
    const std::string panel = eng::NoticeText(Preloader::kErrorPanel);
    EXPECT_EQ(panel.rfind("The game cannot start.", 0), 0u) << panel;
    std::string joined = panel;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_NE(joined.find("scenes/Main.json: Main: active"), std::string::npos) << panel;
}

// The game's own scenes: the boot scene hands over to the main scene, which shows the before-game
// screen.
TEST_F(PreloaderTest, GameBootsIntoTheMainScene) {
    // The main scene's clips are decoded for the sound output, which the program opens first.
    world->AddSystem<eng::AudioDevice>(eng::AudioOutput::Dummy);
    eng::SceneManager& scenes = eng::SceneManager::Get();
    ASSERT_EQ(scenes.SceneCount(), 2);
    ASSERT_TRUE(scenes.LoadScene(0));
    ASSERT_TRUE(world->FindObjectOfType<Preloader>());
    // The game's own cover: closed at the start, open within the first second, the logo up until
    // 3 s, then closing.
    eng::Ref<eng::UIGroup> cover(world->FindObjectOfType<Preloader>()->fadeGroup);
    std::vector<std::pair<double, float>> opacity;
    for (int frame = 0; frame < 60 * 3; ++frame) {
        Frames(1);
        opacity.emplace_back(world->time().time, cover->opacity);
    }
    EXPECT_NEAR(opacity[14].second, 0.75f, kOpacityTol) << "at 0.25 s";
    EXPECT_NEAR(opacity[65].second, 0.0f, kOpacityTol) << "at 1.1 s";
    EXPECT_NEAR(opacity[170].second, 0.0f, kOpacityTol) << "at 2.85 s";
    Frames(30);
    EXPECT_NEAR(cover->opacity, 0.5f, 2 * kOpacityTol) << "closing at 3.5 s";
    EXPECT_FALSE(GameManager::I().Get());
    Frames(40);
    EXPECT_EQ(scenes.ActiveSceneIndex(), 1);
    EXPECT_FALSE(world->FindObjectOfType<Preloader>());
    EXPECT_TRUE(GameManager::I().Get());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
