// The cost of building the road: sampling one spline evenly, and assembling whole levels of 5 to 40
// pieces (placement, joins, extrusion of every level of detail and collider, the train) from loaded
// templates, as on a level's first frame: from scratch (nothing of the pieces kept from an earlier
// level: no extrusion, prepared base mesh, road shape or spline shape) and with all of that kept.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <memory>

#include "app/GameTypes.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "levels/RoadLayout.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace {

void BM_CalculateOrientedPoints10Curves(benchmark::State& state) {
    eng::Log::SetStderr(false);
    eng::EngineWorld world;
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
// With timeFrame, that frame is timed too: the old level's removal and the new one's first hooks
// (Start), the rest of what a player waits for between levels.
void GenerateLevels(benchmark::State& state, bool timeFrame) {
    const int pieces = static_cast<int>(state.range(0));
    const bool cached = state.range(1) != 0;
    eng::Log::SetStderr(false);
    RegisterGameTypes();
    char pattern[] = "/tmp/eggtrain-bench-XXXXXX";
    const std::string dataDir = mkdtemp(pattern);
    {
        eng::EngineWorld world;
        world.content().SetRoot(EGGTRAIN_ASSETS_DIR);
        world.settings().Open(dataDir);
        eng::Instantiate(*world.content().Load("scenes/Main"));
        // A pool long enough for the road, the pieces of every pool in turn. The turning pieces are
        // left out: forty of them cannot make a road that does not cross itself.
        ProceduralPool& pools = *ProceduralPool::Instance();
        std::vector<eng::TemplateRef> all;
        for (const Pool& p : pools.Pools)
            for (const auto& t : p.typeFreeObjects) {
                const std::optional<PieceFootprint> shape = PieceFootprint::Of(*t);
                if (!shape || shape->centre.size() < 2) continue;
                const eng::Vec3 run = shape->centre.back() - shape->centre.front();
                if (std::abs(run.x) < 0.5f * std::abs(run.z)) all.push_back(t);
            }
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
                PieceFootprint::ForgetCached();
                Spline::ForgetKeptShapes();
                state.ResumeTiming();
            }
            level.GenerateLevelButton();
            if (!timeFrame) state.PauseTiming();
            world.Step(0);
            if (timeFrame) state.PauseTiming();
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
void BM_GenerateLevel(benchmark::State& state) { GenerateLevels(state, false); }
BENCHMARK(BM_GenerateLevel)
    ->ArgNames({"pieces", "cached"})
    ->ArgsProduct({{5, 10, 20, 40}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The assembly and the frame after it: the whole change from one level to the next.
void BM_ReplaceLevel(benchmark::State& state) { GenerateLevels(state, true); }
BENCHMARK(BM_ReplaceLevel)->ArgNames({"pieces", "cached"})->Args({20, 1})->Unit(benchmark::kMillisecond);

// Arranging a road of right turns only, which always closes on itself: the search runs through all
// of its tries before it settles for a shorter road, the most an assembly ever spends on it.
void BM_ArrangeRoadThatCannotBeMade(benchmark::State& state) {
    auto turn = [](float r) {
        const float k = 0.5523f * r;
        return PieceFootprint::FromControlPoints("Right", {{0, 0, 0}, {0, 0, k}, {r - k, 0, r}, {r, 0, r}}, 2.0f);
    };
    const PieceFootprint straight = PieceFootprint::FromControlPoints("Straight", {{0, 0, 0}, {0, 0, 4}, {0, 0, 8}, {0, 0, 12}}, 2.0f);
    const std::vector<PieceFootprint> drawn(12, turn(9));
    int tries = 0;
    for (auto _ : state) {
        const RoadArrangement a = ArrangeRoad(straight, {}, drawn, 8, straight);
        tries = a.tries;
        benchmark::DoNotOptimize(a.order.data());
    }
    state.counters["tries"] = tries;
}
BENCHMARK(BM_ArrangeRoadThatCannotBeMade)->Unit(benchmark::kMicrosecond);

}  // namespace
