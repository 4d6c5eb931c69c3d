#include "platform/window/Window.h"

#include <SDL.h>
#include "platform/gfx/Gl.h"

#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif


#include "platform/core/Log.h"
#include "platform/gfx/Device.h"
#include "platform/input/Touch.h"
#include "platform/scene/World.h"

namespace eng {

bool DisplayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

Window::~Window() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    // The video system stays up until the process ends: shutting it down unloads the GL driver,
    // whose own allocations would then read as leaks to the sanitizers.
}

Result<std::unique_ptr<Window>> Window::Open(const WindowOptions& options) {
    using R = Result<std::unique_ptr<Window>>;
    // The driver is named explicitly: with neither a display nor a driver SDL tries them all and
    // complains on the way.
#ifdef __EMSCRIPTEN__
    // A page has its canvas and nothing else: no off-screen driver, no display to look for.
    if (options.offscreen) return R::Fail("a page cannot render off-screen");
#else
    if (options.offscreen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    else if (!DisplayAvailable())
        return R::Fail("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
#endif
    // The mouse is one finger; fingers do not also move a mouse.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The GL driver keeps a few start-up allocations for the life of the process that the leak
    // check cannot trace back to it: what is allocated while the window opens is not checked.
    gfx::DriverAllocationScope driverAllocations;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return R::Fail(std::string("the video system cannot start: ") + SDL_GetError());

    std::unique_ptr<Window> w(new Window());
    w->offscreen_ = options.offscreen;
#ifdef __EMSCRIPTEN__
    // OpenGL ES 3.0: WebGL 2.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    // The page sizes the canvas itself; SDL must not follow the browser window.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The scene is drawn off-screen and blitted: the window's own buffer needs no depth.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.width, options.height, flags);
    if (!w->window_) return R::Fail(std::string("the window cannot open: ") + SDL_GetError());
    w->context_ = SDL_GL_CreateContext(static_cast<SDL_Window*>(w->window_));
    if (!w->context_)
        return R::Fail(std::string("OpenGL 3.3 core is not available: ") + SDL_GetError());
    const int version = gfx::GlVersion();
    if (version < 33)
        return R::Fail("OpenGL 3.3 core is not available (the driver offers " +
                       std::to_string(version / 10) + "." + std::to_string(version % 10) + ")");
    Log::Info("Window", std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) +
                            " on " + reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return R(std::move(w));
}

int Window::FingerId(long long touch, long long finger, bool allocate) {
    const auto key = std::make_pair(touch, finger);
    if (auto it = fingers_.find(key); it != fingers_.end()) return it->second;
    if (!allocate) return -1;
    // The lowest id no finger holds, so a single finger is always 0 like the scripted one.
    int id = 0;
    for (bool taken = true; taken; ++id) {
        taken = false;
        for (auto& [k, v] : fingers_)
            if (v == id) taken = true;
        if (!taken) break;
    }
    fingers_[key] = id;
    return id;
}

void Window::PollEvents(World& world) {
    TouchInput* touch = world.GetSystem<TouchInput>();
    if (!touch) touch = &world.AddSystem<TouchInput>();
    auto setPaused = [&](bool paused) {
        if (pausesOnFocus_) SetPaused(world, paused);
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (eventHook_) eventHook_(&e);
        switch (e.type) {
            case SDL_QUIT:
                quit_ = true;
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        setPaused(true);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        setPaused(false);
                        break;
                    case SDL_WINDOWEVENT_CLOSE:
                        quit_ = true;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_FINGERDOWN: {
                const int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, true);
                touch->Press(id, Vec2(e.tfinger.x, e.tfinger.y));
                break;
            }
            case SDL_FINGERMOTION: {
                const int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, false);
                if (id >= 0) touch->Move(id, Vec2(e.tfinger.x, e.tfinger.y));
                break;
            }
            case SDL_FINGERUP: {
                const int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, false);
                if (id >= 0) {
                    touch->Release(id);
                    fingers_.erase({e.tfinger.touchId, e.tfinger.fingerId});
                }
                break;
            }
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_SPACE) {
                    if (!spaceDown_) touch->Press(kKeyboardFinger);
                    spaceDown_ = true;
                } else if (!e.key.repeat && keyHandler_) {
                    keyHandler_(e.key.keysym.sym);
                }
                break;
            case SDL_KEYUP:
                if (e.key.keysym.sym == SDLK_SPACE && spaceDown_) {
                    touch->Release(kKeyboardFinger);
                    spaceDown_ = false;
                }
                break;
            default:
                break;
        }
    }
}

void Window::SetPaused(World& world, bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // A finger or key held when the window went away is not held when it comes back (its
    // release may never arrive): the train waits for a new press.
    if (TouchInput* touch = world.GetSystem<TouchInput>(); paused && touch) {
        for (const auto& [key, id] : fingers_) touch->Release(id);
        fingers_.clear();
        if (spaceDown_) touch->Release(kKeyboardFinger);
        spaceDown_ = false;
    }
    world.SetApplicationPause(paused);
}

void Window::DrawableSize(int& width, int& height) const {
#ifdef __EMSCRIPTEN__
    // The page sizes the canvas (letterboxed, in device pixels): SDL would report the size it set.
    emscripten_get_canvas_element_size("#canvas", &width, &height);
#else
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &width, &height);
#endif
}

bool Window::SetSwapInterval(int interval) {
    if (SDL_GL_SetSwapInterval(interval) == 0) return true;
    // Adaptive sync is optional: plain vsync is the next best.
    return interval == -1 && SDL_GL_SetSwapInterval(1) == 0;
}

void Window::Swap() {
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

}  // namespace eng
