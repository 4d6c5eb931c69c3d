#pragma once
// The developer overlay (Dear ImGui), toggled with F1: a frame-time graph, the renderer's draw calls
// and whatever lines the game adds (eggs, level, theme, physics cost). It draws straight into the
// window after the game's image is shown, so it never appears in screenshots.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace eng {

class Window;
struct RenderStats;

class DevOverlay {
public:
    // Label and value lines the game supplies every frame the overlay is shown.
    using LinesSource = std::function<std::vector<std::pair<std::string, std::string>>()>;

    explicit DevOverlay(Window& window);
    ~DevOverlay();
    DevOverlay(const DevOverlay&) = delete;
    DevOverlay& operator=(const DevOverlay&) = delete;

    bool ok() const { return ok_; }
    bool visible() const { return visible_; }
    void Toggle() { visible_ = !visible_; }
    void SetLines(LinesSource source) { lines_ = std::move(source); }
    // Feeds one SDL event to the overlay.
    void ProcessEvent(const void* sdlEvent);
    // Records one frame's duration (seconds) for the graph.
    void AddFrameTime(float seconds);
    // Draws into the window's framebuffer when visible.
    void Draw(const RenderStats& stats, int drawableWidth, int drawableHeight);

private:
    Window& window_;
    bool ok_ = false;
    bool visible_ = false;
    std::array<float, 120> frameMs_{};
    size_t next_ = 0;
    LinesSource lines_;
};

}  // namespace eng
