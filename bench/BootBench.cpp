// How soon the main scene is ready for input after the boot screen's first frame, leaving out the
// time the boot screen keeps its logo up on purpose: the boot scene is shown, the main scene is read
// in the background while frames go on, then activated, and its first frame (which assembles the
// first level and shows the before-game screen) is run. Each iteration starts from a fresh world and
// an empty content cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "app/GameTypes.h"
#include "flow/Preloader.h"
#include "platform/EngineServices.h"
#include "platform/audio/Audio.h"
#include "platform/content/SceneManager.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"
#include "platform/storage/Settings.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

void BM_BootToMainSceneReady(benchmark::State& state) {
    RegisterGameTypes();
    eng::Log::SetStderr(false);
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::filesystem::temp_directory_path() / "eggtrain-bootbench";
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        auto world = std::make_unique<eng::EngineWorld>();
        world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
        world->settings().Open(data.string());
        world->random().Seed(1);
        world->AddSystem<eng::AudioDevice>(eng::AudioOutput::Dummy);
        eng::SceneManager& scenes = eng::SceneManager::Get();
        scenes.SetRealTimeLoading(true);
        state.ResumeTiming();

        // The boot scene with its logo's hold taken out: the cover closes as soon as the main scene
        // is read, and the main scene is activated at the next frame.
        scenes.LoadScene(0);
        Preloader* preloader = world->FindObjectOfType<Preloader>();
        preloader->minimumLogoTime = 0;
        preloader->fadeOutTime = 0;
        for (int frame = 0; scenes.ActiveSceneIndex() != 1 && !scenes.LoadFailed() && frame < 10000000; ++frame) {
            world->Step(kFrame);
            std::this_thread::yield();
        }
        // The main scene's first frame ran in the frame that activated it.
        benchmark::DoNotOptimize(world->ObjectCount());

        state.PauseTiming();
        if (scenes.ActiveSceneIndex() != 1) state.SkipWithError("the main scene did not load");
        world.reset();
        std::filesystem::remove_all(data);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BootToMainSceneReady)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
