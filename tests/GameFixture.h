#pragma once
// A fresh world per test with the game's types registered, the game's content, a private data
// directory and a log capture. Frames run at a fixed frame time on the headless clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "app/GameTypes.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterGameTypes();
        eng::Log::SetStderr(false);
        data = std::make_unique<eng::test::TempDir>();
        dataDir = data->path();
        world = std::make_unique<eng::EngineWorld>();
        world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
        world->settings().Open(dataDir);
        world->random().Seed(1);
    }
    void TearDown() override {
        world.reset();
        data.reset();
        eng::Log::SetStderr(true);
    }

    void Frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) world->Step(dt);
    }
    // The game's main scene, as the program starts it.
    eng::GameObject& LoadMain() {
        eng::TemplateRef main = world->content().Load("scenes/Main");
        EXPECT_TRUE(main) << log.Dump();
        return eng::Instantiate(*main);
    }
    eng::Settings& prefs() { return world->settings(); }

    eng::LogCapture log;
    std::unique_ptr<eng::test::TempDir> data;
    std::string dataDir;
    std::unique_ptr<eng::World> world;
};
