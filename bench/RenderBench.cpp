// Rendering the in-game scene off-screen at 540×960 on whatever GL the machine has (in CI: Mesa's
// software rasteriser): the main scene's first level a few seconds into the run, with 300 eggs in
// the train, its obstacles, shadows, fog and the interface over them. Reports frames per second at
// the median and at the 99th percentile of frame times, and draw calls per frame (the interface's
// among them, also apart as ui_draws); the first frame, which compiles the shaders, is timed apart.
#include <benchmark/benchmark.h>
#include "platform/EngineServices.h"
#include "platform/gfx/Gl.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/GameTypes.h"
#include "flow/GameManager.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/gfx/Renderer.h"
#include "platform/input/Touch.h"
#include "platform/render/Components.h"
#include "platform/ui/UiPainter.h"
#include "platform/window/Window.h"
#include "train/FollowedController.h"

namespace {

constexpr int kEggs = 300;
constexpr double kFrame = 1.0 / 60.0;

void BM_RenderInGame(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    eng::Log::SetStderr(false);
    eng::WindowOptions options;
    options.offscreen = true;
    auto window = eng::Window::Open(options);
    if (!window.ok()) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    RegisterGameTypes();
    auto world = std::make_unique<eng::EngineWorld>();
    world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
    world->random().Seed(1);
    eng::TemplateRef main = world->content().Load("scenes/Main");
    if (!main) {
        state.SkipWithError("the main scene does not load");
        return;
    }
    eng::Instantiate(*main);
    world->Step(kFrame);
    GameManager::I()->BeforeGameStartButton();
    eng::Touch().Press(0);
    for (int i = 0; i < 180; ++i) world->Step(kFrame);

    // The train's render load: 300 eggs in rows of six on the road ahead of its head (where the
    // camera sees them), each drawn with the egg's own mesh and materials.
    eng::TemplateRef eggTemplate = world->content().Load("Eggs/Egg");
    eng::MeshRenderer* eggRenderer =
        eggTemplate ? eng::Instantiate(*eggTemplate).GetComponentInChildren<eng::MeshRenderer>() : nullptr;
    auto* train = world->FindObjectOfType<FollowedController>();
    if (!eggRenderer || !train) {
        state.SkipWithError("no egg or no train in the scene");
        return;
    }
    const eng::Transform& head = train->transform();
    for (int i = 0; i < kEggs; ++i) {
        eng::GameObject& egg = world->CreateObject("BenchEgg");
        const eng::Vec3 local((i % 6 - 2.5f) * 0.6f, 0.5f, 1.0f + (i / 6) * 0.6f);
        egg.transform().SetPosition(head.position() + head.rotation() * local);
        egg.transform().SetRotation(head.rotation());
        egg.transform().SetLocalScale(eng::Vec3(0.8f, 1.0f, 0.8f));
        const auto* eggFilter = eggRenderer->GetComponent<eng::MeshFilter>();
        auto& filter = egg.AddComponent<eng::MeshFilter>();
        filter.sharedMesh = eggFilter->sharedMesh;
        filter.lodMeshes = eggFilter->lodMeshes;
        filter.lodHeights = eggFilter->lodHeights;
        auto& r = egg.AddComponent<eng::MeshRenderer>();
        r.sharedMaterials = eggRenderer->sharedMaterials;
        r.colorOverrides["_Color"] = eng::Color(1.0f, 0.85f, 0.3f, 1.0f);
    }
    world->Step(kFrame);

    auto renderer = eng::Renderer::Create(540, 960, samples);
    if (!renderer.ok()) {
        state.SkipWithError(renderer.error().c_str());
        return;
    }
    auto ui = std::make_unique<eng::UiPainter>();
    eng::World* drawn = world.get();
    renderer.value()->AddOverlay(0, [&](const eng::OverlayFrame& f) { ui->Draw(*drawn, f.width, f.height); });
    // The first frame of a fresh context compiles every shader variant it draws with (some hundred
    // milliseconds on a software GL); it is reported apart, as first_frame_ms, so that the frame-time
    // percentiles describe play rather than start-up. The game's own start-up figure is logged by the
    // program ("first frame shown ...").
    const auto warmStart = std::chrono::steady_clock::now();
    renderer.value()->Render(*world);
    glFinish();
    const double firstFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - warmStart).count();
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        renderer.value()->Render(*world);
        // What a frame costs is only known once the rasteriser is done with it.
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        frames.push_back(seconds);
    }
    std::sort(frames.begin(), frames.end());
    const auto at = [&](double q) { return frames[std::min(frames.size() - 1, static_cast<size_t>(q * frames.size()))]; };
    state.counters["fps_p50"] = 1.0 / at(0.5);
    state.counters["fps_p99"] = 1.0 / at(0.99);
    state.counters["draw_calls"] = renderer.value()->stats().drawCalls + ui->drawCalls();
    state.counters["ui_draws"] = ui->drawCalls();
    state.counters["shadow_draws"] = renderer.value()->stats().shadowDrawCalls;
    state.counters["instances"] = renderer.value()->stats().instances;
    state.counters["triangles"] = renderer.value()->stats().triangles;
    state.counters["shadow_triangles"] = renderer.value()->stats().shadowTriangles;
    state.counters["first_frame_ms"] = firstFrame * 1000.0;
    state.counters["msaa"] = renderer.value()->samples();
    renderer.value().reset();
    ui.reset();
    world.reset();
    window.value().reset();
    eng::Log::SetStderr(true);
}
BENCHMARK(BM_RenderInGame)->Arg(4)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
