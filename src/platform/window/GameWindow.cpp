#include "platform/window/GameWindow.h"

#include <SDL.h>

#include <thread>

#include "platform/scene/World.h"

namespace eng {

Result<std::unique_ptr<GameWindow>> GameWindow::Open(World& world, const WindowOptions& options, int samples) {
    using R = Result<std::unique_ptr<GameWindow>>;
    auto window = Window::Open(options);
    if (!window.ok()) return R::Fail(window.error());
    std::unique_ptr<GameWindow> g(new GameWindow());
    g->world_ = &world;
    g->window_ = std::move(window.value());
    int w = 0, h = 0;
    g->window_->DrawableSize(w, h);
    auto renderer = Renderer::Create(w, h, samples);
    if (!renderer.ok()) return R::Fail(renderer.error());
    g->renderer_ = std::move(renderer.value());
    // The interface draws over the 3D picture.
    g->ui_ = std::make_unique<UiPainter>();
    UiPainter* ui = g->ui_.get();
    World* target = &world;
    g->renderer_->AddOverlay(0, [ui, target](const OverlayFrame& f) { ui->Draw(*target, f.width, f.height); });
    g->overlay_ = std::make_unique<DevOverlay>(*g->window_);
    DevOverlay* overlay = g->overlay_.get();
    g->window_->SetKeyHandler([overlay](int key) {
        if (key == SDLK_F1) overlay->Toggle();
    });
    g->window_->SetEventHook([overlay](const void* e) { overlay->ProcessEvent(e); });
    g->phase_ = world.GetSystem<RenderPhase>();
    if (!g->phase_) g->phase_ = &world.AddSystem<RenderPhase>();
    g->phase_->renderer = g->renderer_.get();
    g->last_ = std::chrono::steady_clock::now();
    return R(std::move(g));
}

GameWindow::~GameWindow() {
    if (phase_) phase_->renderer = nullptr;
    // GL objects go while the window's context is still there.
    overlay_.reset();
    renderer_.reset();
    ui_.reset();
    window_.reset();
}

void GameWindow::Frame(double dt) {
    // Events and the resize come before Step, so the world sees this frame's input and draws at
    // the current size.
    window_->PollEvents(*world_);
    int w = 0, h = 0;
    window_->DrawableSize(w, h);
    renderer_->Resize(w, h);
    world_->Step(dt);
    // Off-screen nobody sees the window: the picture stays in the renderer's target.
    if (window_->offscreen()) return;
    renderer_->Present(w, h);
    overlay_->AddFrameTime(static_cast<float>(dt));
    overlay_->Draw(renderer_->stats(), w, h);
    window_->Swap();
}

void GameWindow::SetHidden(bool hidden) {
    window_->SetPaused(*world_, hidden);
    if (hidden) return;
    // SDL queued its own hidden and shown events while no frame ran: they are stale now and would
    // pause the game a second time.
    SDL_FlushEvent(SDL_WINDOWEVENT);
    // The first frame back lasts one frame, not the time away.
    last_ = std::chrono::steady_clock::now() - std::chrono::microseconds(16667);
}

double GameWindow::Pace() {
#ifdef __EMSCRIPTEN__
    // The browser calls each frame at its display's refresh: nothing to wait for here.
    const auto shown = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(shown - last_).count();
    last_ = shown;
    return elapsed;
#endif
    const FramePacing& p = world_->pacing();
    const int interval = p.vSyncCount > 0 ? p.vSyncCount : 0;
    if (interval != swapInterval_) {
        window_->SetSwapInterval(interval);
        swapInterval_ = interval;
    }
    if (interval == 0 && p.targetFrameRate > 0) {
        const auto period = std::chrono::duration<double>(1.0 / p.targetFrameRate);
        std::this_thread::sleep_until(last_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period));
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds;
}

}  // namespace eng
