#pragma once
// A world for the benchmarks that play the main scene: the game's types registered, the shipped
// content, its own temporary data folder (removed by the caller) and a fixed seed, so every run
// plays the same level.

#include <stdlib.h>

#include <memory>
#include <string>

#include "app/GameTypes.h"
#include "platform/EngineServices.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"
#include "platform/storage/Settings.h"

inline std::unique_ptr<eng::World> NewBenchWorld(std::string& dataDir) {
    eng::Log::SetStderr(false);
    RegisterGameTypes();
    char pattern[] = "/tmp/eggtrain-bench-XXXXXX";
    dataDir = mkdtemp(pattern);
    auto world = std::make_unique<eng::EngineWorld>();
    world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
    world->settings().Open(dataDir);
    world->random().Seed(1);
    return world;
}
