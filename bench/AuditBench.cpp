// What the play audit costs: the checks of one assembled level (ground, crossings, decor, road eggs)
// and of one frame of play (train eggs, view, progress bar), on the first level of the main scene.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchWorld.h"
#include "app/GameTypes.h"
#include "report/PlayAudit.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/EngineServices.h"
#include "platform/scene/World.h"

namespace {

struct AuditScene {
    std::string dataDir;
    std::unique_ptr<eng::World> world;

    AuditScene() {
        world = NewBenchWorld(dataDir);
        eng::Instantiate(*world->content().Load("scenes/Main"));
        for (int i = 0; i < 30; ++i) world->Step(1.0 / 60.0);
        GameManager::I()->BeforeGameStartButton();
        eng::Touch().Press(0);
        for (int i = 0; i < 120; ++i) world->Step(1.0 / 60.0);
    }
    ~AuditScene() {
        world.reset();
        std::filesystem::remove_all(dataDir);
        eng::Log::SetStderr(true);
    }
    LevelScript& Level() const { return *LevelManager::_currentLevel; }
};

void BM_AuditLevel(benchmark::State& state) {
    AuditScene scene;
    for (auto _ : state) {
        PlayAudit audit;
        audit.CheckLevel(scene.Level());
        benchmark::DoNotOptimize(audit.Faults().size());
    }
}
BENCHMARK(BM_AuditLevel)->Name("Audit/Level")->Unit(benchmark::kMillisecond);

void BM_AuditFrame(benchmark::State& state) {
    AuditScene scene;
    PlayAudit audit;
    audit.CheckLevel(scene.Level());
    for (auto _ : state) audit.CheckFrame();
}
BENCHMARK(BM_AuditFrame)->Name("Audit/Frame")->Unit(benchmark::kMicrosecond);

}  // namespace
