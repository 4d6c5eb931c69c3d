#pragma once
// Interface widgets as scene components. They hold what the interface shows; the interface painter
// (platform/ui/UiPainter.h) draws them over the 3D picture, and headless runs read them.
//
// Widgets live under an object with a Canvas. Positions and sizes are canvas units: pixels of the
// canvas's reference resolution, x to the right and y up from the bottom left. A UIRect places its
// object in its parent's rectangle; an object without one covers its parent's rectangle. On top of
// that, the object's transform moves it by its local position (x, y) and scales it about its pivot
// by its local scale, so that tweens and the progress bar's marker move widgets as they move
// anything else.
//
// Does not:
//   - size or arrange widgets by their content (no stacks, grids or automatic sizes): every rectangle
//     comes from its UIRect and its transform;
//   - rotate widgets: a transform's rotation is not used here, only its position and scale;
//   - let labels or images take taps: only a Button is hit (the last one drawn under the finger) and
//     nothing drawn over it blocks it;
//   - offer keyboard focus, text entry, scrolling or clipping to a parent's rectangle;
//   - break lines of text by itself: only '\n' starts a new line.
#include <functional>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/content/Operations.h"
#include "platform/math/Maths.h"
#include "platform/scene/World.h"

namespace eng {

// The root of a drawn interface. The canvas scales its reference resolution to fit the screen
// (portrait 1080 × 1920 fits 540 × 960 at one half); on a screen of another shape the canvas grows
// along the spare direction, so widgets anchored to an edge stay on it.
class Canvas : public Component {
public:
    Vec2 referenceResolution{1080.0f, 1920.0f};
    // Canvases draw lowest first.
    int sortOrder = 0;
    static void Describe(FieldList<Canvas>& f);

protected:
    // Adds the interface's screen and input systems to the world.
    void Awake() override;
};

// Where a widget sits in its parent's rectangle. The anchors are fractions of the parent (0,0 its
// bottom left, 1,1 its top right); the widget's size is the span between its anchors plus `size`,
// and its pivot (fractions of its own rectangle) sits `offset` away from the anchors' point at the
// same fractions. Equal anchors give a fixed-size widget; anchors 0 and 1 stretch with the parent.
class UIRect : public Component {
public:
    Vec2 anchorMin{0.5f};
    Vec2 anchorMax{0.5f};
    Vec2 pivot{0.5f};
    Vec2 size{100.0f};
    Vec2 offset{0.0f};
    static void Describe(FieldList<UIRect>& f);
};

// An opacity for a whole branch of the interface (a cover that fades): it multiplies the alpha of
// everything drawn at and below its object. Kept within 0..1.
class UIGroup : public Component {
public:
    float opacity = 1;
    void SetOpacity(float v) { opacity = v < 0 ? 0 : (v > 1 ? 1 : v); }
    static void Describe(FieldList<UIGroup>& f);
};

enum class TextAlign { Left, Center, Right };
enum class TextVerticalAlign { Top, Middle, Bottom };

template <>
struct EnumNames<TextAlign> {
    static std::span<const std::pair<TextAlign, const char*>> Get() {
        static constexpr std::pair<TextAlign, const char*> names[] = {
            {TextAlign::Left, "Left"}, {TextAlign::Center, "Center"}, {TextAlign::Right, "Right"}};
        return names;
    }
};
template <>
struct EnumNames<TextVerticalAlign> {
    static std::span<const std::pair<TextVerticalAlign, const char*>> Get() {
        static constexpr std::pair<TextVerticalAlign, const char*> names[] = {
            {TextVerticalAlign::Top, "Top"},
            {TextVerticalAlign::Middle, "Middle"},
            {TextVerticalAlign::Bottom, "Bottom"}};
        return names;
    }
};

// UTF-8 text in its rectangle, one line per '\n', in a TrueType font.
class TextLabel : public Component {
public:
    std::string text;
    // A font file: a bare name ("Lato-Black") is one of Debian's Lato faces, else a path.
    std::string font = "Lato-Bold";
    // Line height in canvas units.
    float fontSize = 64;
    Color color{1.0f};
    TextAlign alignment = TextAlign::Center;
    TextVerticalAlign verticalAlignment = TextVerticalAlign::Middle;
    // A copy of the text drawn first, moved by shadowOffset (canvas units); none while transparent.
    Color shadowColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vec2 shadowOffset{5.0f, -5.0f};
    // Drawn smaller (never larger) where the text would not fit its rectangle: a number of any length
    // stays inside its circle.
    bool shrinkToFit = false;
    // A darker rim of outlineWidth canvas units around the letters (after the shadow, before the
    // text), so that white titles read on the lightest sky; none while transparent.
    Color outlineColor{0.0f, 0.0f, 0.0f, 0.0f};
    float outlineWidth = 4;
    static void Describe(FieldList<TextLabel>& f);
};

enum class FillMethod { None, Horizontal, Radial };

template <>
struct EnumNames<FillMethod> {
    static std::span<const std::pair<FillMethod, const char*>> Get() {
        static constexpr std::pair<FillMethod, const char*> names[] = {{FillMethod::None, "None"},
                                                                       {FillMethod::Horizontal, "Horizontal"},
                                                                       {FillMethod::Radial, "Radial"}};
        return names;
    }
};

// A picture (a PNG file in the content) or, without one, a flat colour, tinted by `color`, with
// rounded corners, and cut to its fill amount: from the left (Horizontal) or clockwise from the top
// (Radial).
class Image : public Component {
public:
    // Content path of the picture ("Sprites/Bar"); empty for a flat colour.
    std::string sprite;
    Color color{1.0f};
    FillMethod fillMethod = FillMethod::None;
    // 0..1: how much of the picture is shown (progress bars). Kept within 0..1.
    float fillAmount = 1;
    // Corner radius in canvas units.
    float cornerRadius = 0;
    void SetFillAmount(float v) { fillAmount = v < 0 ? 0 : (v > 1 ? 1 : v); }
    static void Describe(FieldList<Image>& f);
};

// Clicked by a tap on its rectangle: a finger that went down on it and is lifted on it.
class Button : public Component {
public:
    // Operations content binds to the click; they run before the handlers code added (a button's
    // click sound starts before what the button does, such as muting the effects).
    std::vector<OperationCall> onClick;
    // Handlers run in the order they were added; each under the frame guard.
    void AddListener(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    void Click();
    // Whether a finger is down on it now (a pressed button sinks).
    bool pressed() const { return pressed_; }
    // Clicks as the finger goes down on it rather than when it is lifted there, so that the same
    // finger, still held, goes on to whatever the click started (holding to run).
    bool actOnPress = false;
    // While pressed, what the button's object holds is drawn this many canvas units lower, and its
    // Image shows pressedSprite when there is one (the face without the edge it sank by).
    float pressDepth = 0;
    std::string pressedSprite;
    static void Describe(FieldList<Button>& f);

private:
    friend class UiInput;
    std::vector<std::function<void()>> handlers_;
    bool pressed_ = false;
};

inline void Button::Click() {
    InvokeAll(onClick, this);
    for (size_t i = 0; i < handlers_.size(); ++i) World::Current().Guard(this, "click", handlers_[i]);
}

// A rectangle in screen pixels, y down from the top left (what the painter and touches use).
struct ScreenRect {
    Vec2 min{0.0f};
    Vec2 max{0.0f};
    bool Contains(const Vec2& p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    Vec2 size() const { return max - min; }
};

// The laid-out interface of one canvas on a screen of a given size.
struct CanvasLayout {
    // Screen pixels per canvas unit.
    float scale = 1;
    // The canvas's size in canvas units.
    Vec2 size{0.0f};
    int screenWidth = 0, screenHeight = 0;
    // A rectangle in canvas units (y up) to screen pixels (y down).
    ScreenRect ToScreen(const Vec2& min, const Vec2& max) const;
};

CanvasLayout LayoutCanvas(const Canvas& canvas, int screenWidth, int screenHeight);

// The rectangle of `object` (under a canvas laid out as `layout`) in canvas units, bottom left and
// top right; its own transform's position and scale included.
struct CanvasRect {
    Vec2 min{0.0f};
    Vec2 max{0.0f};
};
CanvasRect RectOf(const GameObject& object, const Canvas& canvas, const CanvasLayout& layout);

// The opacity of everything drawn at `object`: the product of the UIGroups from it up to the canvas.
float OpacityOf(const GameObject& object);

// The screen size the interface lays itself out for: the window's drawable size once the painter has
// drawn, else the reference resolution (headless runs).
class UiScreen final : public WorldSystem {
public:
    int width = 1080;
    int height = 1920;
};

// The size, in pixels, of the screen the interface of `world` is laid out for: its UiScreen's, or the
// reference 1080 × 1920 before any canvas has woken.
Vec2Int InterfaceScreenSize(const World& world);

// A point of a laid-out canvas (canvas units, y up from the bottom left) as a touch position (0..1
// from the top left of the screen), the form the touch facility takes and reports.
Vec2 CanvasToTouch(const CanvasLayout& layout, const Vec2& point);
// The same for a point of the reference canvas, laid out as `world`'s first canvas is on its
// interface screen (as a default canvas where there is none), as a finger on that point would be.
Vec2 CanvasToTouch(const World& world, const Vec2& point);
// A touch position as screen pixels (y down) on a screen of `screen` pixels.
Vec2 TouchToPixel(const Vec2& touch, const Vec2Int& screen);

// Taps on buttons: each frame, after the touch facility has refreshed, a finger that went down on a
// visible button presses it and one lifted on the button it pressed clicks it, once.
class UiInput final : public WorldSystem {
public:
    void OnAnimate() override;

private:
    struct Press {
        int finger;
        Ref<Button> button;
        // Clicked as it went down; lifting the finger does not click again.
        bool clicked = false;
    };
    std::vector<Press> presses_;
};

// Registers "TextLabel", "Image", "Button" and "OnEnableCalls" with the content registry. Safe to call more than once.
void RegisterWidgetComponents();

}  // namespace eng
