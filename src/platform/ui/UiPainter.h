#pragma once
// Draws the world's interface (the widgets under every active Canvas, lowest sortOrder first, each
// canvas depth-first so children cover their parents) into the bound target, over the 3D picture.
// Text is rasterised from TrueType fonts at the pixel size it is shown at, into one glyph atlas per
// font and size, so it is crisp at any window size. A missing or broken sprite draws as a flat colour
// and a missing or broken font falls back to DejaVu Sans, each with one warning naming the file.
// Needs a current GL context for its whole life.
//
// Does not:
//   - own the window, the context or the target, or clear it: it draws over what is there;
//   - keep widget state between frames: it reads the widgets on every Draw and keeps only sprite
//     textures, fonts and glyph atlases;
//   - decide what a tap hits (UiInput in Widgets.h does, from the same layout);
//   - shape text beyond kerning pairs (no ligatures, right-to-left scripts or wrapping).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/scene/World.h"
#include "platform/ui/Widgets.h"

namespace eng {

class UiPainter {
public:
    UiPainter();
    ~UiPainter();
    UiPainter(const UiPainter&) = delete;
    UiPainter& operator=(const UiPainter&) = delete;

    // Lays out and draws every canvas of `world` for a target of width × height pixels, and tells the
    // world's interface input that size.
    void Draw(World& world, int width, int height);
    // Draw calls of the last Draw.
    int drawCalls() const { return drawCalls_; }

    struct Font;
    struct Atlas;

private:
    struct Batch {
        size_t first = 0, count = 0;
        const gfx::Texture* texture = nullptr;
        int fillMethod = 0;
        float fill = 1;
        Vec2 size{0.0f};
        float radius = 0;
    };
    // sink: screen pixels the object is drawn lower (a pressed button and what it holds).
    void DrawObject(const GameObject& object, const Canvas& canvas, const CanvasLayout& layout, float opacity,
                    float sink, World& world);
    void AddImage(const Image& image, const std::string& sprite, const ScreenRect& rect, float scale, float opacity,
                  World& world);
    void AddText(const TextLabel& label, const ScreenRect& rect, float scale, float opacity);
    void Quad(const Vec2& min, const Vec2& max, const Vec2& uv0, const Vec2& uv1, const Color& color,
              const ScreenRect& rect);
    const gfx::Texture* Sprite(const std::string& path, World& world);
    Font* FontFor(const std::string& name);
    Atlas* AtlasFor(Font& font, int pixelSize, const std::vector<uint32_t>& codepoints);

    gfx::Program program_;
    gfx::Buffer vertices_{gfx::Buffer::Kind::Vertex};
    gfx::VertexArray vao_;
    gfx::Texture white_;
    std::vector<float> data_;
    std::vector<Batch> batches_;
    std::map<std::string, gfx::Texture> sprites_;
    std::map<std::string, std::unique_ptr<Font>> fonts_;
    int drawCalls_ = 0;
};

// Decodes UTF-8; a malformed byte gives U+FFFD and decoding goes on at the next byte.
std::vector<uint32_t> DecodeUtf8(const std::string& text);

}  // namespace eng
