/*
 * Draws a small ImGui panel with frame timings, renderer counts and caller-supplied lines over the
 * window. The constructor sets ok_ only when both ImGui backends start, and event handling and
 * drawing do nothing unless it is set and the overlay is visible. Frame times are recorded even
 * while it is hidden, into a ring of 120 slots, so Draw has recent history as soon as the panel is
 * shown.
 */
#include "platform/window/DevOverlay.h"

#include <SDL.h>
#include "platform/gfx/Gl.h"
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <numeric>

#include "platform/core/Log.h"
#include "platform/gfx/Renderer.h"
#include "platform/window/Window.h"

namespace eng {

DevOverlay::DevOverlay(Window& window) : window_(window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ok_ = ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(window.sdlWindow()), window.glContext()) &&
          ImGui_ImplOpenGL3_Init(
#ifdef __EMSCRIPTEN__
              "#version 300 es"
#else
              "#version 330"
#endif
          );
    if (!ok_) Log::Warning("Window", "the developer overlay cannot start; F1 does nothing");
}

DevOverlay::~DevOverlay() {
    if (ok_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    // The context is created even when a backend fails, so it is destroyed in both cases, after
    // the backends that use it.
    ImGui::DestroyContext();
}

void DevOverlay::ProcessEvent(const void* e) {
    if (ok_ && visible_) ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(e));
}

void DevOverlay::AddFrameTime(float seconds) {
    frameMs_[next_] = seconds * 1000.0f;
    next_ = (next_ + 1) % frameMs_.size();
}

void DevOverlay::Draw(const RenderStats& stats, int width, int height) {
    if (!ok_ || !visible_) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::Begin("Eggtrain", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    // The graph runs oldest to newest.
    std::array<float, 120> ordered{};
    // next_ is the slot to be overwritten next, hence the oldest: with next_ at 5, ordered[0] is
    // slot 5 and ordered[119] is slot 4.
    for (size_t i = 0; i < ordered.size(); ++i) ordered[i] = frameMs_[(next_ + i) % frameMs_.size()];
    const float mean = std::accumulate(ordered.begin(), ordered.end(), 0.0f) / ordered.size();
    const float worst = *std::max_element(ordered.begin(), ordered.end());
    ImGui::Text("frame %.2f ms (worst %.2f)", mean, worst);
    // The scale reaches at least 33.4 ms, so small jitter looks small; a 50 ms worst frame raises
    // it to 50.
    ImGui::PlotLines("##frames", ordered.data(), static_cast<int>(ordered.size()), 0, nullptr, 0.0f,
                     std::max(33.4f, worst), ImVec2(260, 60));
    ImGui::Text("draw calls %d (+%d shadow), instances %d", stats.drawCalls, stats.shadowDrawCalls,
                stats.instances);
    ImGui::Text("triangles %d, culled %d", stats.triangles, stats.culled);
    if (lines_)
        for (const auto& [label, value] : lines_()) ImGui::Text("%s: %s", label.c_str(), value.c_str());
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, width, height);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace eng
