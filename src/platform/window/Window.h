#pragma once
// The game's window: an SDL2 window with a GL 3.3 core context (through libepoxy), and its events
// turned into what the world understands: fingers for the touch facility, the application-pause hook
// on focus loss or minimising, and a quit request when the window is closed.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/Result.h"

namespace eng {

class World;

struct WindowOptions {
    // Logical size in screen points; the drawable may be larger on high-DPI screens.
    int width = 540;
    int height = 960;
    bool fullscreen = false;
    // Renders without any display, on SDL's off-screen driver (screenshots, tests, benchmarks).
    bool offscreen = false;
    std::string title = "Eggtrain";
};

class Window {
public:
    // Id the Space key's held finger has in the touch facility; real fingers count up from 0.
    static constexpr int kKeyboardFinger = 100;

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window and makes its GL context current. Fails with one message (no display, no
    // GL 3.3) that the caller logs before falling back to running headless.
    static Result<std::unique_ptr<Window>> Open(const WindowOptions& options);

    // Handles every queued event: fingers (and the mouse as one finger, Space as a held finger) go to
    // the touch facility of `world`, focus loss / minimising and their return to its pause hook, and
    // closing sets quitRequested(). Keys other than Space go to the key handler.
    void PollEvents(World& world);
    bool quitRequested() const { return quit_; }
    bool paused() const { return paused_; }
    // The application's pause hook of `world`, called only when the state changes (the window
    // hidden or shown, or the page it is drawn in going out of sight and back).
    void SetPaused(World& world, bool paused);
    // Whether focus loss and minimising pause the world (on by default). A replayed run pauses where
    // its recording did, whatever happens to the window it is shown in.
    void SetPausesOnFocus(bool on) { pausesOnFocus_ = on; }
    // Called with the SDL key code of every key pressed (F1 toggles the developer overlay).
    void SetKeyHandler(std::function<void(int key)> handler) { keyHandler_ = std::move(handler); }
    // Called with every raw SDL event before it is handled (the developer overlay reads them).
    void SetEventHook(std::function<void(const void* sdlEvent)> hook) { eventHook_ = std::move(hook); }

    // Size of the window's framebuffer in pixels.
    void DrawableSize(int& width, int& height) const;
    // 0 off, 1 every refresh, -1 adaptive where available. Returns false when the driver refused.
    bool SetSwapInterval(int interval);
    void Swap();
    bool offscreen() const { return offscreen_; }
    // The SDL window and GL context, for the developer overlay's backends only.
    void* sdlWindow() const { return window_; }
    void* glContext() const { return context_; }

private:
    Window() = default;
    int FingerId(long long touch, long long finger, bool allocate);

    void* window_ = nullptr;
    void* context_ = nullptr;
    bool offscreen_ = false;
    bool quit_ = false;
    bool paused_ = false;
    bool pausesOnFocus_ = true;
    bool spaceDown_ = false;
    std::map<std::pair<long long, long long>, int> fingers_;
    std::function<void(int)> keyHandler_;
    std::function<void(const void*)> eventHook_;
};

// Whether a display to open a window on is there at all (DISPLAY or WAYLAND_DISPLAY set).
bool DisplayAvailable();

}  // namespace eng
