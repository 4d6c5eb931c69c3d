/*
 * Paints the canvases in two stages: it walks the widgets to collect vertices and batches in
 * memory, then uploads the vertices once and makes one draw call per batch. Draw sorts the
 * canvases and starts DrawObject on each, which recurses parent first and hands pictures to
 * AddImage and labels to AddText. Both append quads to data_ and a Batch naming its vertex range
 * and texture. Batches are drawn in the order they were added, and that order alone decides what
 * covers what. Fonts and sprites are loaded at first use and remembered, failed ones included.
 */
#include "platform/ui/UiPainter.h"

#include "platform/gfx/Gl.h"
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>


#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"

namespace eng {

namespace {

// Positions arrive in pixels from the top left with y down, and leave as clip coordinates with y
// up. On a 1920 by 1080 screen, pixel (960, 270) gives x = 0.5 * 2 - 1 = 0 and y = 1 - 0.25 * 2 =
// 0.5.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
void main() {
    vUv = aUv;
    vColor = aColor;
    vLocal = aLocal;
    gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// vLocal runs 0..1 across the widget's rectangle, y up. Fill methods: 1 horizontal from the left,
// 2 radial clockwise from the top.
const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
uniform sampler2D uTex;
uniform int uFillMethod;
uniform float uFill;
uniform vec2 uSize;
uniform float uRadius;
out vec4 fragColor;
void main() {
    vec4 c = texture(uTex, vUv) * vColor;
    if (uFillMethod == 1 && (uFill <= 0.0 || vLocal.x > uFill)) discard;
    if (uFillMethod == 2) {
        vec2 d = vLocal - 0.5;
        float a = atan(d.x, d.y);
        if (a < 0.0) a += 6.2831853;
        if (uFill <= 0.0 || a > uFill * 6.2831853) discard;
    }
    if (uRadius > 0.0) {
        vec2 p = (vLocal - 0.5) * uSize;
        vec2 q = abs(p) - (uSize * 0.5 - uRadius);
        float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - uRadius;
        c.a *= clamp(0.5 - dist, 0.0, 1.0);
    }
    if (c.a <= 0.0) discard;
    fragColor = c;
}
)";

// The font name is appended directly, so the closing slash is needed.
constexpr const char* kLatoDir = "/usr/share/fonts/truetype/lato/";
constexpr const char* kFallbackRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFallbackBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Floats per vertex: position, uv, colour, local position.
constexpr int kStride = 10;
// The biggest glyph size rasterised, in pixels; bigger text is drawn from it, scaled.
constexpr int kMaxPixelSize = 320;

}  // namespace

// Malformed input never fails the call: each byte that does not start a valid sequence becomes
// U+FFFD and decoding resumes at the next byte. The overlong pair C0 80 therefore gives two
// replacement characters.
std::vector<uint32_t> DecodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The lead byte's high bits give the number of continuation bytes, and -1 marks a byte
        // that cannot start a character.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        // The whole sequence must fit in the text, so one cut off at the end is malformed and
        // nothing past the end is read.
        bool ok = extra >= 0 && i + extra < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            // Each continuation byte adds six bits. E2 82 AC starts as 2, becomes 0x82 and then
            // 0x20AC, the euro sign.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are malformed too.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// The glyphs of one font rasterised at one pixel size, with the texture that holds them. Metrics
// are for that size, so text drawn enlarged must multiply them as well.
struct UiPainter::Atlas {
    gfx::Texture texture;
    int width = 0, height = 0;
    std::map<uint32_t, stbtt_packedchar> glyphs;
    // Pixels per font unit, and the font's vertical metrics in pixels.
    float scale = 1, ascent = 0, descent = 0, lineGap = 0;
};

// stbtt_InitFont leaves info pointing into data, so data must not be resized or replaced
// afterwards. Atlases are keyed by pixel size.
struct UiPainter::Font {
    std::string file;
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    std::map<int, std::unique_ptr<Atlas>> atlases;
};

namespace {

// Reads and checks a font file; the error says what is wrong with it.
Result<std::unique_ptr<UiPainter::Font>> LoadFont(const std::string& file) {
    using R = Result<std::unique_ptr<UiPainter::Font>>;
    // Regular files only, without blocking (a pipe named as a font would wait for a writer forever).
    const storage::FileRead read = storage::ReadWholeFile(file, 64u << 20);
    if (!read.ok) return R::Fail(read.missing ? "cannot be read" : "cannot be read: " + read.error);
    auto font = std::make_unique<UiPainter::Font>();
    font->file = file;
    font->data.assign(read.text.begin(), read.text.end());
    // The tables must at least be there for stb_truetype to parse them.
    if (font->data.size() < 12) return R::Fail("is not a TrueType font");
    // Index 0 picks the first font of a collection. AtlasFor packs with index 0 too, and the two
    // must agree or metrics and glyphs would come from different fonts.
    const int offset = stbtt_GetFontOffsetForIndex(font->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&font->info, font->data.data(), offset))
        return R::Fail("is not a TrueType font");
    return R(std::move(font));
}

}  // namespace

UiPainter::UiPainter() {
    // The GL driver keeps what it allocates for the program for good: not leak-checked.
    gfx::DriverAllocationScope driverAllocations;
    // If the build fails, program_ stays invalid and Draw returns before collecting anything.
    auto p = gfx::Program::Build("Interface", kVertex, kFragment);
    if (p.ok())
        program_ = std::move(p.value());
    else
        Log::Error("Interface", p.error() + "; the interface is not drawn");
    vao_.Create();
    // One white pixel lets plain coloured images go through the same shader as sprites: white
    // times the vertex colour is that colour.
    const uint8_t white[4] = {255, 255, 255, 255};
    white_ = gfx::Texture::FromPixels(1, 1, white, false);
}

UiPainter::~UiPainter() = default;

// Returns null when neither the named font nor the fallback loads. The result is stored under the
// name either way, so the files are not tried again and the messages come once per name.
UiPainter::Font* UiPainter::FontFor(const std::string& name) {
    auto it = fonts_.find(name);
    if (it != fonts_.end()) return it->second.get();
    std::string file = name;
    // A name without a slash is looked up in the Lato directory: "Lato-Bold" becomes
    // "/usr/share/fonts/truetype/lato/Lato-Bold.ttf". A name with a slash is used as a path
    // unchanged.
    if (name.find('/') == std::string::npos) file = kLatoDir + name + (name.ends_with(".ttf") ? "" : ".ttf");
    auto loaded = LoadFont(file);
    std::unique_ptr<Font> font;
    if (loaded.ok()) {
        font = std::move(loaded.value());
    } else {
        // The weight is guessed from the name, so that a missing heavy font is replaced by a bold
        // one.
        const bool bold = name.find("Bold") != std::string::npos || name.find("Black") != std::string::npos ||
                          name.find("Heavy") != std::string::npos;
        const std::string fallback = bold ? kFallbackBold : kFallbackRegular;
        Log::Warning("Interface", "font " + file + " " + loaded.error() + "; using " + fallback);
        if (auto f = LoadFont(fallback); f.ok())
            font = std::move(f.value());
        else
            Log::Error("Interface", "fallback font " + fallback + " " + f.error() + "; text is not drawn");
    }
    return (fonts_[name] = std::move(font)).get();
}

UiPainter::Atlas* UiPainter::AtlasFor(Font& font, int pixelSize, const std::vector<uint32_t>& codepoints) {
    std::unique_ptr<Atlas>& slot = font.atlases[pixelSize];
    bool missing = !slot;
    for (uint32_t c : codepoints)
        if (!missing && !slot->glyphs.count(c)) missing = true;
    if (!missing) return slot.get();

    // Printable ASCII always, plus every character the atlas held and the new ones: a new character
    // repacks the whole atlas, which happens only the first few times a text shows it.
    std::set<uint32_t> wanted(codepoints.begin(), codepoints.end());
    for (uint32_t c = 32; c < 127; ++c) wanted.insert(c);
    if (slot)
        for (const auto& [c, _] : slot->glyphs) wanted.insert(c);
    wanted.erase('\n');
    std::vector<int> list(wanted.begin(), wanted.end());
    std::vector<stbtt_packedchar> packed(list.size());

    auto atlas = std::make_unique<Atlas>();
    // A rough first guess at the space needed, half of each glyph's padded square. The 95
    // printable ASCII characters at 48 px give 95 * 50 * 50 / 2 = 118750 pixels, so the search
    // starts at 512 by 256.
    const int area = static_cast<int>(list.size()) * (pixelSize + 2) * (pixelSize + 2) / 2;
    int w = 256, h = 256;
    while (w * h < area) (w <= h ? w : h) *= 2;
    std::vector<unsigned char> alpha;
    // The shorter side doubles after each failed attempt, so the atlas stays square or twice as
    // wide as high. The last size tried is 8192 by 8192.
    for (;; (w <= h ? w : h) *= 2) {
        if (w > 8192) {
            Log::Error("Interface", "glyphs of " + font.file + " at " + std::to_string(pixelSize) +
                                        " px do not fit an atlas");
            return nullptr;
        }
        // Cleared for each attempt, because a failed one may have left glyphs behind and the
        // dimensions have changed.
        alpha.assign(static_cast<size_t>(w) * h, 0);
        stbtt_pack_context pc;
        // The 0 means rows without padding between them, and the 1 keeps a pixel between glyphs so
        // that filtering does not pick up a neighbour.
        if (!stbtt_PackBegin(&pc, alpha.data(), w, h, 0, 1, nullptr)) continue;
        stbtt_pack_range range{};
        range.font_size = static_cast<float>(pixelSize);
        range.array_of_unicode_codepoints = list.data();
        range.num_chars = static_cast<int>(list.size());
        range.chardata_for_range = packed.data();
        const int ok = stbtt_PackFontRanges(&pc, font.data.data(), 0, &range, 1);
        stbtt_PackEnd(&pc);
        if (ok) break;
    }
    atlas->texture = gfx::Texture::FromAlpha(w, h, alpha.data(), true);
    atlas->width = w;
    atlas->height = h;
    // packed follows the order of list, so equal indices belong together.
    for (size_t i = 0; i < list.size(); ++i) atlas->glyphs[static_cast<uint32_t>(list[i])] = packed[i];
    // Converts font units to pixels by the same height rule the packer uses for a positive
    // font_size, so kerning and metrics match the rasterised glyphs.
    atlas->scale = stbtt_ScaleForPixelHeight(&font.info, static_cast<float>(pixelSize));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    atlas->ascent = ascent * atlas->scale;
    atlas->descent = descent * atlas->scale;
    atlas->lineGap = gap * atlas->scale;
    slot = std::move(atlas);
    return slot.get();
}

// Returns null for a sprite that could not be loaded, and AddImage then uses the white texture.
// The pointer refers to the cached texture, which the batches use later in the frame, so entries
// must not be removed in between.
const gfx::Texture* UiPainter::Sprite(const std::string& path, World& world) {
    auto it = sprites_.find(path);
    if (it == sprites_.end()) {
        gfx::Texture texture;
        // "ui/coin" is looked up as "ui/coin.png", while a path with an extension stays as it is.
        // The cache is keyed by the path as given.
        const std::string withExtension = std::filesystem::path(path).has_extension() ? path : path + ".png";
        auto file = world.content().FilePath(withExtension);
        if (!file.ok()) {
            Log::Warning("Interface",
                         "sprite " + withExtension + ": " + file.error() + "; drawing a flat colour");
        } else if (auto loaded = gfx::Texture::FromFile(file.value()); !loaded.ok()) {
            Log::Warning("Interface", "sprite " + loaded.error() + "; drawing a flat colour");
        } else {
            texture = std::move(loaded.value());
        }
        // A failed sprite is remembered as none, so the warning is given once.
        it = sprites_.emplace(path, std::move(texture)).first;
    }
    return it->second.valid() ? &it->second : nullptr;
}

// Appends two triangles, six vertices of kStride floats. rect is the whole widget, not the quad: a
// glyph covers only part of it, yet its local coordinates must be measured across the widget.
void UiPainter::Quad(const Vec2& min, const Vec2& max, const Vec2& uv0, const Vec2& uv1, const Color& color,
                     const ScreenRect& rect) {
    // The tiny minimum keeps the divisions below defined for a widget without width or height.
    const Vec2 size = glm::max(rect.size(), Vec2(1e-6f));
    auto vertex = [&](float x, float y, float u, float v) {
        // Local coordinates: 0..1 across the widget, y up.
        const float lx = (x - rect.min.x) / size.x, ly = (rect.max.y - y) / size.y;
        // The order must match the attribute offsets set in Draw. For a widget from x = 100 to
        // 300, a vertex at 150 gets lx = 50 / 200 = 0.25.
        data_.insert(data_.end(), {x, y, u, v, color.x, color.y, color.z, color.w, lx, ly});
    };
    vertex(min.x, min.y, uv0.x, uv0.y);
    vertex(max.x, min.y, uv1.x, uv0.y);
    vertex(max.x, max.y, uv1.x, uv1.y);
    vertex(min.x, min.y, uv0.x, uv0.y);
    vertex(max.x, max.y, uv1.x, uv1.y);
    vertex(min.x, max.y, uv0.x, uv1.y);
}

void UiPainter::AddImage(const Image& image, const std::string& sprite, const ScreenRect& rect, float scale, float opacity,
                         World& world) {
    Color color = image.color;
    color.w *= opacity;
    if (color.w <= 0) return;
    const gfx::Texture* texture = sprite.empty() ? nullptr : Sprite(sprite, world);
    Batch b;
    // Counted in vertices, not floats, as glDrawArrays expects.
    b.first = data_.size() / kStride;
    b.texture = texture ? texture : &white_;
    // The enum's number goes to the shader as it is, and the shader tests for 1 and 2, so the
    // values must stay in step with it.
    b.fillMethod = static_cast<int>(image.fillMethod);
    b.fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    b.size = rect.size();
    Quad(rect.min, rect.max, Vec2(0, 0), Vec2(1, 1), color, rect);
    b.count = data_.size() / kStride - b.first;
    // The radius in pixels, at most half the shorter side.
    b.radius = std::min(image.cornerRadius * scale, 0.5f * std::min(b.size.x, b.size.y));
    batches_.push_back(b);
}

// Lays the label out in pixels and adds one batch for each copy of the text: shadow first, then
// outline, then the text itself, so that later copies cover earlier ones. Adds nothing for an
// empty label, a size below one pixel or a missing font.
void UiPainter::AddText(const TextLabel& label, const ScreenRect& rect, float scale, float opacity) {
    if (label.text.empty()) return;
    Font* font = FontFor(label.font);
    if (!font) return;
    float wantedPx = label.fontSize * scale;
    if (wantedPx < 1) return;
    const std::vector<uint32_t> text = DecodeUtf8(label.text);
    if (label.shrinkToFit) {
        // The widest line and the block's height at the wanted size, from the font's own metrics.
        const float unit = stbtt_ScaleForPixelHeight(&font->info, wantedPx);
        float widest = 0, width = 0;
        int lines = 1;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                widest = std::max(widest, width);
                width = 0;
                ++lines;
                continue;
            }
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&font->info, static_cast<int>(text[i]), &advance, &bearing);
            width += advance * unit;
        }
        widest = std::max(widest, width);
        const float fit = std::min(widest > 0 ? rect.size().x / widest : 1.0f, rect.size().y / (lines * wantedPx));
        // Text is only ever made smaller, never enlarged to fill its box.
        if (fit < 1) wantedPx *= fit;
        if (wantedPx < 1) return;
    }
    // Atlases exist for whole pixel sizes only, so 23.6 uses the 24 px one. Text of 400 px uses
    // the 320 px atlas with grow = 1.25.
    const int pixelSize = std::clamp(static_cast<int>(std::lround(wantedPx)), 1, kMaxPixelSize);
    // Beyond the biggest atlas size the glyphs are drawn enlarged.
    const float grow = wantedPx > kMaxPixelSize ? wantedPx / kMaxPixelSize : 1.0f;
    Atlas* atlas = AtlasFor(*font, pixelSize, text);
    if (!atlas) return;

    // Lines and their widths in pixels.
    std::vector<std::vector<uint32_t>> lines(1);
    for (uint32_t c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    // Width of c plus its kerning towards next, where next = 0 marks the end of the line. A
    // character without a glyph in the atlas has no width of its own.
    auto advance = [&](uint32_t c, uint32_t next) {
        const auto it = atlas->glyphs.find(c);
        float a = it == atlas->glyphs.end() ? 0 : it->second.xadvance;
        if (next)
            a += stbtt_GetCodepointKernAdvance(&font->info, static_cast<int>(c), static_cast<int>(next)) *
                 atlas->scale;
        return a * grow;
    };
    // descent is negative in stb_truetype, so subtracting it adds the part below the baseline.
    const float lineHeight = (atlas->ascent - atlas->descent + atlas->lineGap) * grow;
    // The gap belongs between lines, so the last one is taken off: three lines of 50 with a gap of
    // 5 make 145.
    const float blockHeight = lines.size() * lineHeight - atlas->lineGap * grow;
    float top = rect.min.y;
    if (label.verticalAlignment == TextVerticalAlign::Middle)
        top = 0.5f * (rect.min.y + rect.max.y - blockHeight);
    if (label.verticalAlignment == TextVerticalAlign::Bottom) top = rect.max.y - blockHeight;

    // Adds the whole text once, moved by shift in screen pixels. Lines are placed afresh for each
    // copy, and alignment uses the width without the shift.
    auto emit = [&](const Vec2& shift, const Color& color) {
        Batch b;
        b.first = data_.size() / kStride;
        b.texture = &atlas->texture;
        b.size = rect.size();
        for (size_t l = 0; l < lines.size(); ++l) {
            const auto& line = lines[l];
            float width = 0;
            for (size_t i = 0; i < line.size(); ++i)
                width += advance(line[i], i + 1 < line.size() ? line[i + 1] : 0);
            float x = rect.min.x;
            if (label.alignment == TextAlign::Center) x = 0.5f * (rect.min.x + rect.max.x - width);
            if (label.alignment == TextAlign::Right) x = rect.max.x - width;
            // Whole pixels for the pen keep the glyphs as sharp as they were rasterised.
            x = std::round(x + shift.x);
            // top is the upper edge of the block, so the ascent moves down to the baseline, from
            // which the glyph offsets are measured.
            const float baseline = std::round(top + l * lineHeight + atlas->ascent * grow + shift.y);
            for (size_t i = 0; i < line.size(); ++i) {
                const auto it = atlas->glyphs.find(line[i]);
                if (it != atlas->glyphs.end()) {
                    const stbtt_packedchar& g = it->second;
                    const Vec2 min(x + g.xoff * grow, baseline + g.yoff * grow);
                    const Vec2 max(x + g.xoff2 * grow, baseline + g.yoff2 * grow);
                    const Vec2 uv0(g.x0 / float(atlas->width), g.y0 / float(atlas->height));
                    const Vec2 uv1(g.x1 / float(atlas->width), g.y1 / float(atlas->height));
                    Quad(min, max, uv0, uv1, color, rect);
                }
                x += advance(line[i], i + 1 < line.size() ? line[i + 1] : 0);
            }
        }
        b.count = data_.size() / kStride - b.first;
        // Text made only of line breaks produces no quads, and an empty batch would cost a draw
        // call.
        if (b.count) batches_.push_back(b);
    };
    if (label.shadowColor.w > 0) {
        Color shadow = label.shadowColor;
        shadow.w *= opacity;
        // Canvas offsets are y up; screen pixels y down.
        emit(Vec2(label.shadowOffset.x, -label.shadowOffset.y) * scale, shadow);
    }
    if (label.outlineColor.w > 0 && label.outlineWidth > 0) {
        Color rim = label.outlineColor;
        rim.w *= opacity;
        // Eight copies around the text, a whole pixel at least out.
        const float w = std::max(1.0f, std::round(label.outlineWidth * scale));
        // Diagonal steps are shortened by 0.7071 on each axis so that all copies lie equally far
        // out: with w = 4 a diagonal moves about 2.83 on both axes, a distance of 4.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy) emit(Vec2(static_cast<float>(dx), static_cast<float>(dy)) * (dx && dy ? w * 0.7071f : w), rim);
    }
    Color color = label.color;
    color.w *= opacity;
    if (color.w > 0) emit(Vec2(0.0f), color);
}

// Draws the object, then its children over it. opacity and sink carry what the ancestors add up
// to, so a faded or pressed parent affects its whole subtree. An inactive object hides everything
// below it.
void UiPainter::DrawObject(const GameObject& object, const Canvas& canvas, const CanvasLayout& layout,
                           float opacity, float sink, World& world) {
    if (!object.activeInHierarchy()) return;
    // Draw has already applied the canvas object's own group. Counting it again here would turn an
    // opacity of 0.5 into 0.25.
    if (const UIGroup* g = object.GetComponent<UIGroup>();
        g && g->enabled() && &object != &canvas.gameObject())
        opacity *= std::clamp(g->opacity, 0.0f, 1.0f);
    if (opacity <= 0) return;
    const Image* image = object.GetComponent<Image>();
    const TextLabel* label = object.GetComponent<TextLabel>();
    const Button* button = object.GetComponent<Button>();
    const bool pressed = button && button->pressed() && button->isActiveAndEnabled();
    const bool swapped = pressed && !button->pressedSprite.empty();
    // A pressed button's own picture either shows its sunk face in place, or moves down with the rest.
    const float childSink = sink + (pressed ? button->pressDepth * layout.scale : 0.0f);
    // With pressDepth 6 at scale 2 the children move down 12 pixels. The button itself moves with
    // them, unless it has a pressed sprite, in which case it stays in place.
    const float ownSink = swapped ? sink : childSink;
    if ((image && image->enabled()) || (label && label->enabled())) {
        const CanvasRect r = RectOf(object, canvas, layout);
        ScreenRect rect = layout.ToScreen(r.min, r.max);
        // Both edges move by the same amount, so the size is kept; screen y runs down, so adding
        // moves the widget down.
        rect.min.y += ownSink;
        rect.max.y += ownSink;
        if (image && image->enabled())
            AddImage(*image, swapped ? button->pressedSprite : image->sprite, rect, layout.scale, opacity, world);
        if (label && label->enabled()) AddText(*label, rect, layout.scale, opacity);
    }
    for (const Transform* child : object.transform().children())
        DrawObject(child->gameObject(), canvas, layout, opacity, childSink, world);
}

void UiPainter::Draw(World& world, int width, int height) {
    // The driver compiles shader variants at their first draw and keeps them for good.
    gfx::DriverAllocationScope driverAllocations;
    drawCalls_ = 0;
    // The size is recorded before the early return below, so UiScreen is up to date even when
    // nothing can be drawn.
    if (auto* screen = world.GetSystem<UiScreen>()) {
        screen->width = width;
        screen->height = height;
    }
    if (!program_.valid() || width <= 0 || height <= 0) return;
    std::vector<Canvas*> canvases = world.FindObjectsOfType<Canvas>();
    // Lowest order first, so the highest is painted last and ends on top. The stable sort keeps
    // canvases of equal order in the sequence they were found, so they do not swap between frames.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
    // Both are rebuilt each frame and must be cleared together, since the batches index into
    // data_.
    data_.clear();
    batches_.clear();
    for (const Canvas* canvas : canvases) {
        if (!canvas->isActiveAndEnabled()) continue;
        const CanvasLayout layout = LayoutCanvas(*canvas, width, height);
        float opacity = 1;
        if (const UIGroup* g = canvas->GetComponent<UIGroup>(); g && g->enabled())
            opacity = std::clamp(g->opacity, 0.0f, 1.0f);
        DrawObject(canvas->gameObject(), *canvas, layout, opacity, 0, world);
    }
    if (batches_.empty()) return;

    vertices_.Upload(data_.data(), data_.size() * sizeof(float), true);
    vao_.Bind();
    const size_t stride = kStride * sizeof(float);
    // The locations match the vertex shader's inputs. The parts take 2, 2, 4 and 2 floats, which
    // add up to kStride.
    gfx::VertexArray::Attribute(vertices_, 0, 2, stride, 0);
    gfx::VertexArray::Attribute(vertices_, 1, 2, stride, 2 * sizeof(float));
    gfx::VertexArray::Attribute(vertices_, 2, 4, stride, 4 * sizeof(float));
    gfx::VertexArray::Attribute(vertices_, 3, 2, stride, 8 * sizeof(float));
    glViewport(0, 0, width, height);
    // Order of drawing settles what is on top, so depth testing is off. Culling is off as well,
    // because the shader's y flip also reverses the winding of the triangles.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that coverage adds up correctly: 0.5 drawn over an alpha of 0
    // leaves 0.5, where the colour factors would leave 0.25.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    program_.Use();
    program_.Set("uScreen", Vec2(width, height));
    program_.Set("uTex", 0);
    // The uniforms are set for every batch, since they keep their value between draws and a fill
    // or radius would otherwise carry over to the next widget.
    for (const Batch& b : batches_) {
        b.texture->Bind(0);
        program_.Set("uFillMethod", b.fillMethod);
        program_.Set("uFill", b.fill);
        program_.Set("uSize", b.size);
        program_.Set("uRadius", b.radius);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        ++drawCalls_;
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
}

}  // namespace eng
