// Writes the project's own textures and sprites as PNG files from small JSON parameter files: a
// canvas with a background and a list of flat shapes drawn in order, anti-aliased by supersampling.
//
//   spritetool build assets/Textures/src/Faces/Default.json assets/Textures/Faces/Default.png
//
// Parameters (coordinates in pixels of the output image, x right, y down, angles in degrees):
//   { "width": 256, "height": 128, "background": "#FFFFFF", "supersample": 4,
//     "shapes": [ { "shape": "ellipse", "center": [x, y], "radii": [rx, ry], "rotation": 0, "color": c },
//                 { "shape": "rect", "center": [x, y], "size": [w, h], "radius": corner, "rotation": 0,
//                 "color": c }, { "shape": "arc", "center": [x, y], "radii": [rx, ry], "from": a, "to": b,
//                   "thickness": t, "color": c },
//                 { "shape": "polygon", "center": [x, y], "points": [[x, y], ...], "rotation": 0, "color": c },
//                 { "shape": "checker", "cells": [nx, ny], "color": c, "color2": c2 },
//                 { "shape": "gradient", "color": top, "color2": bottom },
//                 { "shape": "text", "text": "Hi", "font": "Lato-Black", "fontSize": px, "center": [x, y],
//                   "grow": g, "color": c } ] }
// A polygon's points are about its centre; it is filled by the even-odd rule.
// A gradient covers the whole image from top to bottom. Text is one line centred on its point (the
// middle between the font's ascent and descent); "grow" thickens the letters by that many pixels
// (an outline is a grown copy drawn under the text). Fonts are the system's Lato faces by name, or a
// .ttf file path.
// An arc is a stroke with round ends along an ellipse from angle a to b (0 along +x, 90 along +y, so
// downwards). Colours with alpha blend over what is below. Output is deterministic, so a rebuilt file is
// byte-for-byte the committed one.
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/content/Fields.h"
#include "platform/storage/DurableFile.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct Shape {
    std::string shape = "ellipse";
    eng::Vec2 center{0.0f};
    eng::Vec2 radii{1.0f};
    eng::Vec2 size{1.0f};
    float radius = 0;
    float rotation = 0;
    float from = 0, to = 180;
    float thickness = 1;
    eng::Vec2Int cells{2, 2};
    std::vector<eng::Vec2> points;
    eng::Color color{0, 0, 0, 1};
    eng::Color color2{1, 1, 1, 1};
    std::string text;
    std::string font = "Lato-Black";
    float fontSize = 64;
    float grow = 0;

    static void Describe(eng::FieldList<Shape>& f) {
        f.Add("shape", &Shape::shape)
            .Add("center", &Shape::center)
            .Add("radii", &Shape::radii)
            .Add("size", &Shape::size)
            .Add("radius", &Shape::radius)
            .Add("rotation", &Shape::rotation)
            .Add("from", &Shape::from)
            .Add("to", &Shape::to)
            .Add("thickness", &Shape::thickness)
            .Add("cells", &Shape::cells)
            .Add("points", &Shape::points)
            .Add("color", &Shape::color)
            .Add("color2", &Shape::color2)
            .Add("text", &Shape::text)
            .Add("font", &Shape::font)
            .Add("fontSize", &Shape::fontSize)
            .Add("grow", &Shape::grow);
    }
};

struct Sprite {
    int width = 64, height = 64;
    eng::Color background{0, 0, 0, 0};
    int supersample = 4;
    std::vector<Shape> shapes;

    static void Describe(eng::FieldList<Sprite>& f) {
        f.Add("width", &Sprite::width)
            .Add("height", &Sprite::height)
            .Add("background", &Sprite::background)
            .Add("supersample", &Sprite::supersample)
            .Add("shapes", &Sprite::shapes);
    }
};

// Point p in the shape's own frame: centred and unrotated.
eng::Vec2 Local(const Shape& s, eng::Vec2 p) {
    const float a = -s.rotation * kPi / 180.0f;
    const eng::Vec2 d = p - s.center;
    return {d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a)};
}

float SegmentDistance(eng::Vec2 p, eng::Vec2 a, eng::Vec2 b) {
    const eng::Vec2 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * t));
}

// The arc as a polyline, in the shape's own frame.
std::vector<eng::Vec2> ArcPoints(const Shape& s) {
    std::vector<eng::Vec2> points;
    constexpr int kSteps = 48;
    for (int i = 0; i <= kSteps; ++i) {
        const float a = (s.from + (s.to - s.from) * static_cast<float>(i) / kSteps) * kPi / 180.0f;
        points.emplace_back(s.radii.x * std::cos(a), s.radii.y * std::sin(a));
    }
    return points;
}

bool Inside(const Shape& s, eng::Vec2 p, const std::vector<eng::Vec2>& arc) {
    const eng::Vec2 q = Local(s, p);
    if (s.shape == "ellipse") {
        const float x = q.x / s.radii.x, y = q.y / s.radii.y;
        return x * x + y * y <= 1;
    }
    if (s.shape == "rect") {
        const eng::Vec2 h = s.size * 0.5f - eng::Vec2(s.radius);
        const eng::Vec2 d = glm::max(glm::abs(q) - h, eng::Vec2(0.0f));
        return std::abs(q.x) <= s.size.x * 0.5f && std::abs(q.y) <= s.size.y * 0.5f &&
               glm::length(d) <= s.radius;
    }
    if (s.shape == "polygon") {
        bool inside = false;
        for (size_t i = 0, j = s.points.size() - 1; i < s.points.size(); j = i++) {
            const eng::Vec2 a = s.points[i], b = s.points[j];
            if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        }
        return inside;
    }
    // arc
    for (size_t i = 0; i + 1 < arc.size(); ++i)
        if (SegmentDistance(q, arc[i], arc[i + 1]) <= s.thickness * 0.5f) return true;
    return false;
}

std::string Check(const Sprite& sprite) {
    if (sprite.width < 1 || sprite.width > 4096 || sprite.height < 1 || sprite.height > 4096)
        return "width and height must be 1..4096";
    if (sprite.supersample < 1 || sprite.supersample > 8) return "supersample must be 1..8";
    for (size_t i = 0; i < sprite.shapes.size(); ++i) {
        const Shape& s = sprite.shapes[i];
        const std::string where = "shapes[" + std::to_string(i) + "]: ";
        if (s.shape == "ellipse" || s.shape == "arc") {
            if (!(s.radii.x > 0 && s.radii.y > 0)) return where + "radii must be above 0";
            if (s.shape == "arc" && !(s.thickness > 0)) return where + "thickness must be above 0";
        } else if (s.shape == "rect") {
            if (!(s.size.x > 0 && s.size.y > 0)) return where + "size must be above 0";
            if (!(s.radius >= 0 && s.radius * 2 <= std::min(s.size.x, s.size.y)))
                return where + "radius must be 0..half the smaller side";
        } else if (s.shape == "checker") {
            if (s.cells.x < 1 || s.cells.y < 1) return where + "cells must be 1 or more";
        } else if (s.shape == "polygon") {
            if (s.points.size() < 3) return where + "a polygon needs 3 or more points";
        } else if (s.shape == "text") {
            if (s.text.empty()) return where + "text must not be empty";
            if (!(s.fontSize > 0 && s.fontSize <= 2048)) return where + "fontSize must be above 0 and at most 2048";
            if (!(s.grow >= 0 && s.grow <= 64)) return where + "grow must be 0..64";
        } else if (s.shape != "gradient") {
            return where + "shape: '" + s.shape + "' is not ellipse, rect, arc, polygon, checker, gradient or text";
        }
    }
    return {};
}

void Over(eng::Color& dst, const eng::Color& src) {
    const float a = src.w + dst.w * (1 - src.w);
    if (a <= 0) {
        dst = eng::Color(0.0f);
        return;
    }
    const eng::Vec3 rgb = (eng::Vec3(src) * src.w + eng::Vec3(dst) * dst.w * (1 - src.w)) / a;
    dst = eng::Color(rgb, a);
}

std::string FontFile(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "/usr/share/fonts/truetype/lato/" + name + (name.ends_with(".ttf") ? "" : ".ttf");
}

// The text's letters, as distance fields at the supersampled scale, blended over the samples.
std::string DrawText(const Shape& s, int n, int w, int h, std::vector<eng::Color>& samples) {
    std::ifstream in(FontFile(s.font), std::ios::binary);
    if (!in) return "font: cannot read " + FontFile(s.font);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo font{};
    const int offset = data.empty() ? -1 : stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&font, data.data(), offset)) return "font: not a TrueType font";
    const float scale = stbtt_ScaleForPixelHeight(&font, s.fontSize * static_cast<float>(n));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    // ASCII letters only: the game's wordmarks need no more.
    float width = 0;
    for (size_t i = 0; i < s.text.size(); ++i) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font, s.text[i], &advance, &bearing);
        width += static_cast<float>(advance) * scale;
        if (i + 1 < s.text.size())
            width += static_cast<float>(stbtt_GetCodepointKernAdvance(&font, s.text[i], s.text[i + 1])) * scale;
    }
    const float grow = s.grow * static_cast<float>(n);
    const int padding = static_cast<int>(std::ceil(grow)) + 2;
    const float distScale = 128.0f / static_cast<float>(padding);
    const float threshold = 128.0f - grow * distScale;
    float penX = s.center.x * static_cast<float>(n) - width * 0.5f;
    const float baseline =
        s.center.y * static_cast<float>(n) + static_cast<float>(ascent + descent) * scale * 0.5f;
    for (size_t i = 0; i < s.text.size(); ++i) {
        int gw = 0, gh = 0, xoff = 0, yoff = 0;
        unsigned char* field =
            stbtt_GetCodepointSDF(&font, scale, s.text[i], padding, 128, distScale, &gw, &gh, &xoff, &yoff);
        const int x0 = static_cast<int>(std::lround(penX)) + xoff;
        const int y0 = static_cast<int>(std::lround(baseline)) + yoff;
        for (int y = 0; field && y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                const int px = x0 + x, py = y0 + y;
                if (px < 0 || py < 0 || px >= w || py >= h) continue;
                if (static_cast<float>(field[y * gw + x]) >= threshold)
                    Over(samples[static_cast<size_t>(py) * w + px], s.color);
            }
        if (field) stbtt_FreeSDF(field, nullptr);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font, s.text[i], &advance, &bearing);
        penX += static_cast<float>(advance) * scale;
        if (i + 1 < s.text.size())
            penX += static_cast<float>(stbtt_GetCodepointKernAdvance(&font, s.text[i], s.text[i + 1])) * scale;
    }
    return {};
}

std::vector<unsigned char> Draw(const Sprite& sprite, std::string& error) {
    const int n = sprite.supersample, w = sprite.width * n, h = sprite.height * n;
    std::vector<eng::Color> samples(static_cast<size_t>(w) * h, sprite.background);
    for (size_t index = 0; index < sprite.shapes.size(); ++index) {
        const Shape& s = sprite.shapes[index];
        if (s.shape == "gradient") {
            for (int y = 0; y < h; ++y) {
                const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
                const eng::Color c = s.color * (1 - t) + s.color2 * t;
                for (int x = 0; x < w; ++x) Over(samples[static_cast<size_t>(y) * w + x], c);
            }
            continue;
        }
        if (s.shape == "text") {
            if (std::string why = DrawText(s, n, w, h, samples); !why.empty()) {
                error = "shapes[" + std::to_string(index) + "]: " + why;
                return {};
            }
            continue;
        }
        if (s.shape == "checker") {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int cx = x * s.cells.x / w, cy = y * s.cells.y / h;
                    Over(samples[static_cast<size_t>(y) * w + x], (cx + cy) % 2 == 0 ? s.color : s.color2);
                }
            continue;
        }
        const std::vector<eng::Vec2> arc = s.shape == "arc" ? ArcPoints(s) : std::vector<eng::Vec2>{};
        // Only the samples within the shape's reach (its largest extent about its centre) are tested.
        float reach =
            s.shape == "rect" ? glm::length(s.size) * 0.5f : std::max(s.radii.x, s.radii.y) + s.thickness;
        if (s.shape == "polygon") {
            reach = 0;
            for (const eng::Vec2& point : s.points) reach = std::max(reach, glm::length(point));
        }
        const int x0 = std::max(0, static_cast<int>((s.center.x - reach) * n) - 1);
        const int x1 = std::min(w - 1, static_cast<int>((s.center.x + reach) * n) + 1);
        const int y0 = std::max(0, static_cast<int>((s.center.y - reach) * n) - 1);
        const int y1 = std::min(h - 1, static_cast<int>((s.center.y + reach) * n) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const eng::Vec2 p((static_cast<float>(x) + 0.5f) / n, (static_cast<float>(y) + 0.5f) / n);
                if (Inside(s, p, arc)) Over(samples[static_cast<size_t>(y) * w + x], s.color);
            }
    }
    std::vector<unsigned char> pixels(static_cast<size_t>(sprite.width) * sprite.height * 4);
    for (int y = 0; y < sprite.height; ++y)
        for (int x = 0; x < sprite.width; ++x) {
            // Averaged with alpha weighting, so transparent samples do not darken the edges.
            eng::Vec3 rgb(0.0f);
            float alpha = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const eng::Color& c = samples[static_cast<size_t>(y * n + sy) * w + (x * n + sx)];
                    rgb += eng::Vec3(c) * c.w;
                    alpha += c.w;
                }
            const eng::Vec3 colour = alpha > 0 ? rgb / alpha : eng::Vec3(0.0f);
            const float a = alpha / static_cast<float>(n * n);
            unsigned char* out = &pixels[(static_cast<size_t>(y) * sprite.width + x) * 4];
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<unsigned char>(std::lround(std::clamp(colour[i], 0.0f, 1.0f) * 255));
            out[3] = static_cast<unsigned char>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
    return pixels;
}

int Build(const std::string& input, const std::string& output) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "spritetool: %s: cannot open the file\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const eng::Json params = eng::Json::parse(text.str(), nullptr, false);
    if (params.is_discarded() || !params.is_object()) {
        std::fprintf(stderr, "spritetool: %s: expected a JSON object\n", input.c_str());
        return 1;
    }
    Sprite sprite;
    eng::ReadContext ctx(nullptr, nullptr, nullptr);
    if (!eng::ReadFields(eng::FieldsOf<Sprite>(), &sprite, params, ctx, eng::FieldMode::All)) {
        std::fprintf(stderr, "spritetool: %s: %s: %s\n", input.c_str(), ctx.FieldPath().c_str(),
                     ctx.error().c_str());
        return 1;
    }
    if (const std::string why = Check(sprite); !why.empty()) {
        std::fprintf(stderr, "spritetool: %s: %s\n", input.c_str(), why.c_str());
        return 1;
    }
    std::string error;
    const std::vector<unsigned char> pixels = Draw(sprite, error);
    if (!error.empty()) {
        std::fprintf(stderr, "spritetool: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Encoded whole first, then replaced durably: a failed write never leaves half a picture.
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, sprite.width, sprite.height, 4, pixels.data(), sprite.width * 4) ||
        !eng::storage::ReplaceFileDurably(output, png, error)) {
        const std::string why = error.empty() ? "" : " (" + error + ")";
        std::fprintf(stderr, "spritetool: %s: cannot write the file%s\n", output.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s: %dx%d\n", output.c_str(), sprite.width, sprite.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    std::fputs("usage: spritetool build <parameters.json> <output.png>\n", stderr);
    return 2;
}
