#pragma once
// The window, its renderer and the developer overlay, plugged into a world: each Frame handles the
// window's events, runs the world's frame (the renderer draws in its render phase), shows the image,
// draws the overlay and swaps; Pace then holds the frame rate the world's pacing asks for.
#include <chrono>
#include <memory>

#include "platform/core/Result.h"
#include "platform/gfx/Renderer.h"
#include "platform/ui/UiPainter.h"
#include "platform/window/DevOverlay.h"
#include "platform/window/Window.h"

namespace eng {

class World;

class GameWindow {
public:
    // Fails with one message (no display, no GL 3.3, no render target); nothing is left behind then.
    static Result<std::unique_ptr<GameWindow>> Open(World& world, const WindowOptions& options,
                                                     int samples = Renderer::kAutoSamples);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // One frame that lasted dt seconds.
    void Frame(double dt);
    // Whether frames are drawn (on by default). A picture taken at a late frame needs only that
    // frame drawn: the simulation does not depend on drawing.
    void SetDrawing(bool on) { phase_->renderer = on ? renderer_.get() : nullptr; }
    // Sleeps what is left of the frame (target frame rate without vsync; with vsync the swap waits)
    // and returns the real seconds since the previous call.
    double Pace();
    // The page this window is drawn in went out of sight (or came back): the game pauses, and the
    // time away is not the next frame's time.
    void SetHidden(bool hidden);
    bool quitRequested() const { return window_->quitRequested(); }

    Window& window() { return *window_; }
    Renderer& renderer() { return *renderer_; }
    DevOverlay& overlay() { return *overlay_; }
    UiPainter& interface() { return *ui_; }

private:
    GameWindow() = default;
    World* world_ = nullptr;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<DevOverlay> overlay_;
    std::unique_ptr<UiPainter> ui_;
    RenderPhase* phase_ = nullptr;
    int swapInterval_ = -2;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace eng
