// The cost of building the road: sampling one spline evenly, and assembling whole levels of 5 to 40
// pieces (placement, joins, extrusion of every level of detail and collider, the train) from loaded
// templates, as on a level's first frame: from scratch (no extrusion built before) and with the
// pieces' extrusions built by an earlier level.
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
#include "splines/SplineMeshRenderer.h"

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

// Each run has its own data directory. After each assembly the old road goes in a frame of no time:
// a physics step with both roads in place could let a road egg reach the other road's finish, win
// the level and leave the next assembly a level of no pieces. A wrong piece count fails the run.
void BM_GenerateLevel(benchmark::State& state) {
    const int pieces = static_cast<int>(state.range(0));
    const bool cached = state.range(1) != 0;
    eng::Log::SetStderr(false);
    RegisterGameTypes();
    char pattern[] = "/tmp/eggtrain-bench-XXXXXX";
    const std::string dataDir = mkdtemp(pattern);
    {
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
            if (!cached) {
                state.PauseTiming();
                SplineMeshRenderer::ClearExtrusionCache();
                state.ResumeTiming();
            }
            level.GenerateLevelButton();
            state.PauseTiming();
            world.Step(0);
            const bool wrong = level._levelLenght != pieces;
            state.ResumeTiming();
            if (wrong) {
                state.SkipWithError("the level was not assembled with the pieces asked for");
                break;
            }
        }
        state.counters["pieces"] = level._levelLenght;
    }
    std::filesystem::remove_all(dataDir);
    eng::Log::SetStderr(true);
}
BENCHMARK(BM_GenerateLevel)
    ->ArgNames({"pieces", "cached"})
    ->ArgsProduct({{5, 10, 20, 40}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
