// The cost of building the road: sampling one spline evenly, and assembling whole levels of 5 to 40
// pieces (placement, joins, extrusion of every level of detail and collider, the train) from cached
// templates, as on a level's first frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/GameTypes.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "platform/core/Log.h"
#include "platform/scene/Services.h"
#include "splines/Spline.h"

namespace {

void BM_CalculateOrientedPoints10Curves(benchmark::State& state) {
    eng::Log::SetStderr(false);
    eng::World world;
    eng::GameObject& go = world.CreateObject("Road");
    Spline& spline = go.AddComponent<Spline>();
    spline.Reset();
    // Ten curves, bending left and right so the samples are not trivially straight.
    for (int i = 1; i < 10; ++i) spline.AddCurve();
    for (int k = 1; k <= 10; ++k) {
        const eng::Vec3 p = spline.GetControlPointPosition(3 * k);
        spline.SetControlPointPosition(3 * k, p + eng::Vec3(k % 2 ? 3.0f : -3.0f, 0, 0));
    }
    for (auto _ : state) {
        auto points = spline.CalculateOrientedPoints(1.0f, false, 10.0f);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["curves"] = spline.CurveCount();
}
BENCHMARK(BM_CalculateOrientedPoints10Curves)->Unit(benchmark::kMicrosecond);

void BM_GenerateLevel(benchmark::State& state) {
    const int pieces = static_cast<int>(state.range(0));
    eng::Log::SetStderr(false);
    RegisterGameTypes();
    const std::string dataDir = (std::filesystem::temp_directory_path() / "eggtrain-bench").string();
    eng::World world;
    world.content().SetRoot(EGGTRAIN_ASSETS_DIR);
    world.settings().Open(dataDir);
    eng::Instantiate(*world.content().Load("scenes/Main"));
    // A pool long enough for the road, the pieces of every pool in turn.
    ProceduralPool& pools = *ProceduralPool::Instance();
    std::vector<eng::TemplateRef> all;
    for (const Pool& p : pools.Pools)
        for (const auto& t : p.typeFreeObjects) all.push_back(t);
    std::vector<eng::TemplateRef> road;
    for (int i = 0; i < pieces; ++i) road.push_back(all[static_cast<size_t>(i) % all.size()]);
    pools.Pools = {{PoolType::Pool0Level, road}};
    LevelManager& levels = *LevelManager::Instance();
    levels.levelThemePool[static_cast<size_t>(levels.bonusLevelIndex)]->levels[0] = {PoolType::Pool0Level,
                                                                                     pieces};
    world.Step(1.0 / 60.0);
    LevelScript& level = *LevelManager::_currentLevel;
    for (auto _ : state) {
        level.GenerateLevelButton();
        // The old road goes at the end of the frame; that is not part of the assembly.
        state.PauseTiming();
        world.Step(1.0 / 60.0);
        state.ResumeTiming();
    }
    state.counters["pieces"] = static_cast<double>(level._splineMeshRenderers.size());
    std::filesystem::remove_all(dataDir);
}
BENCHMARK(BM_GenerateLevel)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
