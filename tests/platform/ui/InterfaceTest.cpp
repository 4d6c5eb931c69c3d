// The interface: layout of anchored widgets, text drawn inside its rectangle, fills, opacity, the
// fallbacks for broken sprites and fonts, and taps on buttons through the touch facility.
#include "platform/gfx/Gl.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestWorld.h"
#include "../gfx/GlFixture.h"
#include "platform/core/Log.h"
#include "platform/gfx/Device.h"
#include "platform/input/Touch.h"
#include "platform/ui/UiPainter.h"
#include "platform/ui/Widgets.h"
#include "platform/window/Window.h"
#include "TempDir.h"

namespace eng::test {
namespace {

// A canvas object with a widget object below it.
struct CanvasScene {
    TestWorld world;
    GameObject& root = world.Create("UI");
    Canvas& canvas = root.AddComponent<Canvas>();

    GameObject& Widget(const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 size,
                       Vec2 offset, GameObject* parent = nullptr) {
        GameObject& go = world.Create(name);
        go.transform().SetParent(&(parent ? *parent : root).transform(), false);
        UIRect& r = go.AddComponent<UIRect>();
        r.anchorMin = anchorMin;
        r.anchorMax = anchorMax;
        r.pivot = pivot;
        r.size = size;
        r.offset = offset;
        return go;
    }
    ScreenRect On(const GameObject& go, int w, int h) {
        const CanvasLayout l = LayoutCanvas(canvas, w, h);
        const CanvasRect r = RectOf(go, canvas, l);
        return l.ToScreen(r.min, r.max);
    }
};

MATCHER_P4(RectIs, x0, y0, x1, y1, "") {
    return std::abs(arg.min.x - x0) < 0.01f && std::abs(arg.min.y - y0) < 0.01f &&
           std::abs(arg.max.x - x1) < 0.01f && std::abs(arg.max.y - y1) < 0.01f;
}

TEST(InterfaceLayout, AnchoredWidgetsLandAtBothSizes) {
    CanvasScene s;
    // Top-left corner, 200 × 100, 40 in from both edges.
    GameObject& corner =
        s.Widget("Corner", Vec2(0, 1), Vec2(0, 1), Vec2(0, 1), Vec2(200, 100), Vec2(40, -40));
    // A bar across the top, 50 from each side, 120 tall.
    GameObject& bar = s.Widget("Bar", Vec2(0, 1), Vec2(1, 1), Vec2(0.5f, 1), Vec2(-100, 120), Vec2(0, 0));
    // Centred, pivot in its middle, moved right and down; and a child filling its right half.
    GameObject& mid = s.Widget("Mid", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(400, 200), Vec2(100, -300));
    GameObject& half = s.Widget("Half", Vec2(0.5f, 0), Vec2(1, 1), Vec2(0.5f), Vec2(0), Vec2(0), &mid);
    // Bottom-right, moved further by its transform (as the progress bar's marker is).
    GameObject& moved = s.Widget("Moved", Vec2(1, 0), Vec2(1, 0), Vec2(1, 0), Vec2(100, 100), Vec2(0, 0));
    moved.transform().SetLocalPosition(Vec3(-20, 60, 0));

    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale == 1 ? "540x960" : "1080x1920");
        const int w = 540 * scale, h = 960 * scale;
        const float k = scale * 0.5f;
        EXPECT_THAT(s.On(corner, w, h), RectIs(40 * k, 40 * k, 240 * k, 140 * k));
        EXPECT_THAT(s.On(bar, w, h), RectIs(50 * k, 0, 1030 * k, 120 * k));
        EXPECT_THAT(s.On(mid, w, h), RectIs(440 * k, 1160 * k, 840 * k, 1360 * k));
        EXPECT_THAT(s.On(half, w, h), RectIs(640 * k, 1160 * k, 840 * k, 1360 * k));
        EXPECT_THAT(s.On(moved, w, h), RectIs(960 * k, 1760 * k, 1060 * k, 1860 * k));
    }
    // A wider screen widens the canvas: the corner stays in the corner, the middle in the middle.
    EXPECT_THAT(s.On(corner, 1920, 1080), RectIs(22.5f, 22.5f, 135, 78.75f));
    EXPECT_THAT(s.On(mid, 1920, 1080), RectIs(903.75f, 652.5f, 1128.75f, 765));
}

TEST(InterfaceLayout, OpacityMultipliesDownTheBranchWithinLimits) {
    CanvasScene s;
    GameObject& cover = s.Widget("Cover", Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), Vec2(0));
    GameObject& inner = s.Widget("Inner", Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), Vec2(0), &cover);
    UIGroup& outerGroup = cover.AddComponent<UIGroup>();
    UIGroup& innerGroup = inner.AddComponent<UIGroup>();
    outerGroup.SetOpacity(0.5f);
    innerGroup.SetOpacity(0.5f);
    EXPECT_FLOAT_EQ(OpacityOf(inner), 0.25f);
    outerGroup.SetOpacity(3);
    innerGroup.SetOpacity(-1);
    EXPECT_FLOAT_EQ(outerGroup.opacity, 1);
    EXPECT_FLOAT_EQ(OpacityOf(inner), 0);
}

TEST(InterfaceText, Utf8DecodesTurkishAndReplacesMalformedBytes) {
    EXPECT_EQ(DecodeUtf8("ğşıİöüç"), (std::vector<uint32_t>{0x11F, 0x15F, 0x131, 0x130, 0xF6, 0xFC, 0xE7}));
    // A lone continuation byte, a truncated sequence and an overlong '/' each give one U+FFFD.
    EXPECT_EQ(DecodeUtf8("a\x80"
                         "b"),
              (std::vector<uint32_t>{'a', 0xFFFD, 'b'}));
    EXPECT_EQ(DecodeUtf8("\xC4"), (std::vector<uint32_t>{0xFFFD}));
    EXPECT_EQ(DecodeUtf8("\xC0\xAF"), (std::vector<uint32_t>{0xFFFD, 0xFFFD}));
}

// Off-screen drawing: one hidden window for the suite, a painter and a target per test.
class InterfaceDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenOffscreenWindowOnce(54, 96, window_, openError_); }
    void SetUp() override {
        if (!window_) GTEST_SKIP() << "no off-screen GL here: " << openError_;
        painter = std::make_unique<UiPainter>();
    }
    void TearDown() override { painter.reset(); }

    // Draws the scene's interface on a black target of w × h; returns the pixels, top row first.
    std::vector<uint8_t> Draw(CanvasScene& s, int w, int h) {
        auto target = gfx::RenderTarget::Create(w, h, 1);
        EXPECT_TRUE(target.ok()) << target.error();
        target.value().Bind();
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        painter->Draw(s.world.world(), w, h);
        width_ = w;
        auto pixels = target.value().ReadPixels();
        gfx::RenderTarget::BindDefault();
        return pixels;
    }
    // Pixels brighter than the black background, inside and outside a screen rectangle.
    std::pair<int, int> LitInsideAndOutside(const std::vector<uint8_t>& px, int h,
                                            const ScreenRect& r) const {
        int in = 0, out = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < width_; ++x) {
                if (At(px, x, y).x < 0.2f) continue;
                (r.Contains(Vec2(x + 0.5f, y + 0.5f)) ? in : out)++;
            }
        return {in, out};
    }
    Vec4 At(const std::vector<uint8_t>& px, int x, int y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * width_ + x) * 4];
        return Vec4(p[0], p[1], p[2], p[3]) / 255.0f;
    }

    std::unique_ptr<UiPainter> painter;
    int width_ = 0;
    static inline std::unique_ptr<Window> window_;
    static inline std::string openError_;
};

TEST_F(InterfaceDrawTest, TextPutsGlyphPixelsInsideItsRectangleOnly) {
    LogCapture log;
    for (const char* text : {"LEVEL 12", "ğşıİöüç"}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(text) + (scale == 1 ? " 540x960" : " 1080x1920"));
            CanvasScene s;
            GameObject& go =
                s.Widget("Label", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(700, 200), Vec2(0, 300));
            TextLabel& label = go.AddComponent<TextLabel>();
            label.text = text;
            label.fontSize = 120;
            const int w = 540 * scale, h = 960 * scale;
            const auto px = Draw(s, w, h);
            const ScreenRect r = s.On(go, w, h);
            const auto [in, out] = LitInsideAndOutside(px, h, r);
            EXPECT_EQ(out, 0);
            // Glyphs cover a fair part of the box, growing with the square of the scale.
            EXPECT_GT(in, 1500 * scale * scale);
            EXPECT_LT(in, r.size().x * r.size().y * 0.6f);
        }
    }
    EXPECT_EQ(log.Count(LogLevel::Warning), 0) << "Lato itself drew: " << log.Dump();
}

TEST_F(InterfaceDrawTest, TextAlignsWithinItsRectangle) {
    auto litColumns = [&](TextAlign align) {
        CanvasScene s;
        GameObject& go = s.Widget("Label", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(1000, 200), Vec2(0));
        TextLabel& label = go.AddComponent<TextLabel>();
        label.text = "ABC";
        label.alignment = align;
        const auto px = Draw(s, 540, 960);
        int first = 540, last = -1;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 540; ++x)
                if (At(px, x, y).x > 0.2f) first = std::min(first, x), last = std::max(last, x);
        return std::pair(first, last);
    };
    const auto left = litColumns(TextAlign::Left), center = litColumns(TextAlign::Center),
               right = litColumns(TextAlign::Right);
    // The rectangle spans x 20..520 on this screen.
    EXPECT_LT(left.first, 30);
    EXPECT_GT(right.second, 510);
    EXPECT_NEAR((center.first + center.second) / 2.0, 270, 3);
}

// A number too long for its small box: drawn smaller to fit when asked, and only then.
TEST_F(InterfaceDrawTest, ShrinkToFitKeepsALongNumberInsideItsBox) {
    for (const char* text : {"7", "1000", "123456789"}) {
        for (bool shrink : {false, true}) {
            SCOPED_TRACE(std::string(text) + (shrink ? " shrunk" : " as is"));
            CanvasScene s;
            GameObject& go = s.Widget("Number", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(96, 96), Vec2(0));
            TextLabel& label = go.AddComponent<TextLabel>();
            label.text = text;
            label.fontSize = 64;
            label.shrinkToFit = shrink;
            const auto px = Draw(s, 540, 960);
            const auto [in, out] = LitInsideAndOutside(px, 960, s.On(go, 540, 960));
            EXPECT_GT(in, 40);
            if (shrink || std::string(text) == "7")
                EXPECT_EQ(out, 0);
            else
                EXPECT_GT(out, 0) << "the test's number is too long for the box";
        }
    }
}

// White letters on a white sky: only their outline makes them readable.
TEST_F(InterfaceDrawTest, AnOutlineRimsWhiteTextOnWhite) {
    auto darkPixels = [&](float outline) {
        CanvasScene s;
        GameObject& sky = s.Widget("Sky", Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), Vec2(0));
        sky.AddComponent<Image>().color = Color(1.0f);
        GameObject& go = s.Widget("Title", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(800, 200), Vec2(0));
        TextLabel& label = go.AddComponent<TextLabel>();
        label.text = "LEVEL 26";
        label.fontSize = 150;
        label.outlineColor = Color(0.1f, 0.1f, 0.2f, outline);
        label.outlineWidth = 5;
        const auto px = Draw(s, 540, 960);
        int dark = 0;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 540; ++x) dark += At(px, x, y).x < 0.5f;
        return dark;
    };
    EXPECT_EQ(darkPixels(0), 0);
    EXPECT_GT(darkPixels(1), 2000);
}

// While a finger is on a button, it and what it holds are drawn lower by its press depth; its
// pressed sprite, when it has one, replaces its picture in place.
TEST_F(InterfaceDrawTest, APressedButtonSinks) {
    CanvasScene s;
    GameObject& go = s.Widget("Button", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(400, 200), Vec2(0));
    Button& button = go.AddComponent<Button>();
    button.pressDepth = 40;
    go.AddComponent<Image>().color = Color(1, 0, 0, 1);
    GameObject& face = s.Widget("Face", Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Vec2(200, 100), Vec2(0), &go);
    face.AddComponent<Image>().color = Color(0, 1, 0, 1);
    TouchInput& touch = s.world.world().AddSystem<TouchInput>();
    // Lowest rows (screen y, down) of red and of green.
    auto lowest = [&](const std::vector<uint8_t>& px) {
        int red = -1, green = -1;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 540; ++x) {
                const Vec4 c = At(px, x, y);
                if (c.x > 0.9f && c.y < 0.1f) red = y;
                if (c.y > 0.9f && c.x < 0.1f) green = y;
            }
        return std::pair(red, green);
    };
    const auto up = lowest(Draw(s, 540, 960));
    touch.Press(0, Vec2(0.5f, 0.5f));
    s.world.Step();
    ASSERT_TRUE(button.pressed());
    const auto down = lowest(Draw(s, 540, 960));
    // 40 canvas units are 20 pixels of this 540 x 960 screen.
    EXPECT_EQ(down.first, up.first + 20);
    EXPECT_EQ(down.second, up.second + 20);

    button.pressedSprite = "Sprites/NoSuchSprite";
    LogCapture log;
    const auto swapped = lowest(Draw(s, 540, 960));
    EXPECT_EQ(swapped.first, up.first) << "the pressed picture stays in place";
    EXPECT_EQ(swapped.second, up.second + 20);
    touch.Release(0);
    s.world.Step();
    EXPECT_EQ(lowest(Draw(s, 540, 960)), up);
}

TEST_F(InterfaceDrawTest, FillsOpacityAndColour) {
    CanvasScene s;
    GameObject& bar = s.Widget("Bar", Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), Vec2(0));
    Image& image = bar.AddComponent<Image>();
    image.color = Color(1, 0, 0, 1);
    image.fillMethod = FillMethod::Horizontal;
    image.SetFillAmount(0.25f);
    auto px = Draw(s, 100, 100);
    EXPECT_GT(At(px, 20, 50).x, 0.95f);
    EXPECT_LT(At(px, 30, 50).x, 0.05f);

    // Radial: clockwise from the top, so a quarter covers the upper right only.
    image.fillMethod = FillMethod::Radial;
    px = Draw(s, 100, 100);
    EXPECT_GT(At(px, 75, 25).x, 0.95f);
    EXPECT_LT(At(px, 25, 25).x, 0.05f);
    EXPECT_LT(At(px, 75, 75).x, 0.05f);

    // A group at half opacity halves what is drawn under it; at 0 nothing is drawn.
    image.fillMethod = FillMethod::None;
    UIGroup& group = s.root.AddComponent<UIGroup>();
    group.SetOpacity(0.5f);
    px = Draw(s, 100, 100);
    EXPECT_NEAR(At(px, 50, 50).x, 0.5f, 0.03f);
    group.SetOpacity(0);
    px = Draw(s, 100, 100);
    EXPECT_LT(At(px, 50, 50).x, 0.01f);
}

TEST_F(InterfaceDrawTest, BrokenSpriteAndFontFallBackWithOneWarningEach) {
    eng::test::TempDir tmp;
    const std::filesystem::path dir = tmp.path();
    const std::string badFont = (dir / "Broken.ttf").string();
    std::ofstream(badFont) << "not a font at all";
    LogCapture log;
    CanvasScene s;
    GameObject& picture = s.Widget("Picture", Vec2(0), Vec2(0.5f, 1), Vec2(0.5f), Vec2(0), Vec2(0));
    Image& image = picture.AddComponent<Image>();
    image.sprite = "Sprites/NoSuchSprite";
    image.color = Color(0, 1, 0, 1);
    GameObject& go = s.Widget("Label", Vec2(0.5f, 0), Vec2(1, 1), Vec2(0.5f), Vec2(0), Vec2(0));
    TextLabel& label = go.AddComponent<TextLabel>();
    label.text = "Hi";
    label.font = badFont;
    label.fontSize = 200;
    for (int i = 0; i < 3; ++i) {
        const auto px = Draw(s, 200, 200);
        EXPECT_GT(At(px, 50, 100).y, 0.95f) << "flat colour where the sprite would be";
        const auto [in, out] = LitInsideAndOutside(px, 200, ScreenRect{Vec2(100, 0), Vec2(200, 200)});
        EXPECT_GT(in, 50) << "fallback text drawn";
    }
    EXPECT_EQ(log.Count(LogLevel::Warning, "NoSuchSprite"), 1) << log.Dump();
    EXPECT_EQ(log.Count(LogLevel::Warning, badFont), 1) << log.Dump();
}

TEST(InterfaceInput, TapOnAButtonClicksItOnce) {
    CanvasScene s;
    // The lower half of the screen.
    GameObject& go = s.Widget("Button", Vec2(0), Vec2(1, 0.5f), Vec2(0.5f), Vec2(0), Vec2(0));
    int clicks = 0;
    go.AddComponent<Button>().AddListener([&] { ++clicks; });
    TouchInput& touch = s.world.world().AddSystem<TouchInput>();

    // Down and held for a few frames, then lifted: one click, on the lift.
    touch.Press(0, Vec2(0.5f, 0.75f));
    s.world.Step(3);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(go.GetComponent<Button>()->pressed());
    touch.Release(0);
    s.world.Step(3);
    EXPECT_EQ(clicks, 1);

    // Down and up within one frame still counts once.
    touch.Press(1, Vec2(0.2f, 0.9f));
    touch.Release(1);
    s.world.Step(2);
    EXPECT_EQ(clicks, 2);

    // Outside the button, dragged off it before lifting, or hidden: no click.
    touch.Press(2, Vec2(0.5f, 0.25f));
    touch.Release(2);
    s.world.Step();
    touch.Press(3, Vec2(0.5f, 0.75f));
    s.world.Step();
    touch.Move(3, Vec2(0.5f, 0.2f));
    touch.Release(3);
    s.world.Step();
    go.SetActive(false);
    touch.Press(4, Vec2(0.5f, 0.75f));
    touch.Release(4);
    s.world.Step(2);
    EXPECT_EQ(clicks, 2);
}

// A point of the canvas as a touch lands on what is drawn there, whatever the screen's shape: the
// canvas keeps its scale to the narrower side and grows along the other.
TEST(InterfaceInput, CanvasPointsTouchTheirButtonOnEveryScreenShape) {
    CanvasScene s;
    // 200 × 100 with its bottom left 100 units in from the canvas's bottom left.
    GameObject& go = s.Widget("Button", Vec2(0), Vec2(0), Vec2(0), Vec2(200, 100), Vec2(100, 100));
    int clicks = 0;
    go.AddComponent<Button>().AddListener([&] { ++clicks; });
    TouchInput& touch = s.world.world().AddSystem<TouchInput>();
    UiScreen* screen = s.world.world().GetSystem<UiScreen>();
    ASSERT_NE(screen, nullptr);

    const Vec2 reference = CanvasToTouch(s.world.world(), Vec2(200, 150));
    EXPECT_NEAR(reference.x, 200.0f / 1080.0f, 1e-6f);
    EXPECT_NEAR(reference.y, 1.0f - 150.0f / 1920.0f, 1e-6f);

    const struct {
        int width, height;
    } screens[] = {{1080, 1920}, {540, 960}, {1920, 1080}, {1000, 2400}, {333, 333}};
    for (const auto& size : screens) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        screen->width = size.width;
        screen->height = size.height;
        EXPECT_EQ(InterfaceScreenSize(s.world.world()), Vec2Int(size.width, size.height));
        // The middle of the button, then a point just right of it.
        for (const Vec2 point : {Vec2(200, 150), Vec2(310, 150)}) {
            const int before = clicks;
            touch.Press(0, CanvasToTouch(s.world.world(), point));
            s.world.Step();
            touch.Release(0);
            s.world.Step(2);
            EXPECT_EQ(clicks - before, point.x < 300 ? 1 : 0) << point.x;
        }
    }
}

}  // namespace
}  // namespace eng::test
