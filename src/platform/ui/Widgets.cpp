/*
 * Lays out interface widgets and turns finger touches into button clicks. A canvas first gets a
 * scale from the screen size, then each widget's rectangle is derived from its parent's in canvas
 * units, and only the final step flips it to screen pixels with y down. Hit testing goes through
 * these same functions, so a touch is compared with the laid-out rectangle. The screen size is
 * shared through UiScreen in the world. The Describe functions at the end tie field names to
 * members for the content loader.
 */
#include "platform/ui/Widgets.h"

#include "platform/content/Fields.h"
#include "platform/ui/Notice.h"

#include <algorithm>

#include "platform/content/Content.h"
#include "platform/input/Touch.h"

namespace eng {

// Each system is added only when the world has none, so several canvases share one of each.
void Canvas::Awake() {
    World& world = gameObject().world();
    if (!world.GetSystem<UiScreen>()) world.AddSystem<UiScreen>();
    if (!world.GetSystem<UiInput>()) world.AddSystem<UiInput>();
    if (!world.GetSystem<SaveFailureNotice>()) world.AddSystem<SaveFailureNotice>();
}

// Flipping y swaps the corners: the upper canvas edge (max.y) becomes the smaller screen y. At
// scale 0.5 on a 960 pixel high screen, canvas y 100..300 becomes 810..910.
ScreenRect CanvasLayout::ToScreen(const Vec2& min, const Vec2& max) const {
    const float h = static_cast<float>(screenHeight);
    return {Vec2(min.x * scale, h - max.y * scale), Vec2(max.x * scale, h - min.y * scale)};
}

// The smaller ratio wins, so the whole reference area fits. For 1080 × 1920 on an 800 × 960 screen
// the ratios are about 0.74 and 0.5; scale 0.5 gives a canvas of 1600 × 1920. Raising sizes to at
// least 1 keeps the divisions away from zero.
CanvasLayout LayoutCanvas(const Canvas& canvas, int screenWidth, int screenHeight) {
    CanvasLayout l;
    l.screenWidth = std::max(screenWidth, 1);
    l.screenHeight = std::max(screenHeight, 1);
    const Vec2 ref = glm::max(canvas.referenceResolution, Vec2(1.0f));
    l.scale = std::min(l.screenWidth / ref.x, l.screenHeight / ref.y);
    l.size = Vec2(l.screenWidth, l.screenHeight) / l.scale;
    return l;
}

Vec2Int InterfaceScreenSize(const World& world) {
    if (const UiScreen* screen = world.GetSystem<UiScreen>()) return Vec2Int(screen->width, screen->height);
    return Vec2Int(1080, 1920);
}

Vec2 CanvasToTouch(const CanvasLayout& layout, const Vec2& point) {
    return layout.ToScreen(point, point).min /
           Vec2(static_cast<float>(layout.screenWidth), static_cast<float>(layout.screenHeight));
}

Vec2 CanvasToTouch(const World& world, const Vec2& point) {
    const Vec2Int screen = InterfaceScreenSize(world);
    const Canvas* canvas = world.FindObjectOfType<Canvas>();
    // Belongs to no object; only its default reference resolution is read.
    const Canvas fallback;
    return CanvasToTouch(LayoutCanvas(canvas ? *canvas : fallback, screen.x, screen.y), point);
}

Vec2 TouchToPixel(const Vec2& touch, const Vec2Int& screen) {
    return touch * Vec2(static_cast<float>(screen.x), static_cast<float>(screen.y));
}

// Recurses up to the canvas, whose own transform is ignored, then applies anchors and transform at
// each level on the way back. A parent's movement therefore reaches its children through its
// rectangle.
CanvasRect RectOf(const GameObject& object, const Canvas& canvas, const CanvasLayout& layout) {
    if (&object == &canvas.gameObject()) return {Vec2(0.0f), layout.size};
    const Transform* parent = object.transform().parent();
    CanvasRect p =
        parent ? RectOf(parent->gameObject(), canvas, layout) : CanvasRect{Vec2(0.0f), layout.size};
    const Vec2 parentSize = p.max - p.min;
    CanvasRect r = p;
    Vec2 pivot(0.5f);
    if (const UIRect* rect = object.GetComponent<UIRect>()) {
        const Vec2 lo = p.min + rect->anchorMin * parentSize;
        const Vec2 hi = p.min + rect->anchorMax * parentSize;
        // With a parent spanning x 0..1080, anchors 0 and 1, pivot 0.5, size -40 and offset 0, the
        // width is 1040 and the widget spans 20..1060.
        const Vec2 size = hi - lo + rect->size;
        pivot = rect->pivot;
        const Vec2 at = glm::mix(lo, hi, pivot) + rect->offset;
        r = {at - pivot * size, at - pivot * size + size};
    }
    const Transform& t = object.transform();
    const Vec2 move(t.localPosition());
    const Vec2 scale(t.localScale());
    // Scaling keeps the pivot point fixed, apart from the move. A span of 510..610 with pivot 0.5,
    // scale 2 and move 10 has its pivot at 570 and becomes 470..670.
    const Vec2 at = glm::mix(r.min, r.max, pivot) + move;
    return {at + (r.min - glm::mix(r.min, r.max, pivot)) * scale,
            at + (r.max - glm::mix(r.min, r.max, pivot)) * scale};
}

// Clamps each group here because the public field can be set without SetOpacity. Disabled groups
// count as 1, and nested ones multiply: 0.5 inside 0.5 gives 0.25.
float OpacityOf(const GameObject& object) {
    float opacity = 1;
    for (const Transform* t = &object.transform(); t; t = t->parent()) {
        if (const UIGroup* g = t->gameObject().GetComponent<UIGroup>(); g && g->enabled())
            opacity *= std::clamp(g->opacity, 0.0f, 1.0f);
        // Tested after the multiplication, so a group on the canvas object itself still counts.
        if (t->gameObject().GetComponent<Canvas>()) break;
    }
    return opacity;
}

namespace {

// The canvases of the world in drawing order, and every button under them, front-most last.
std::vector<std::pair<const Canvas*, std::vector<Button*>>> ButtonsByCanvas(World& world) {
    std::vector<Canvas*> canvases = world.FindObjectsOfType<Canvas>();
    // Stable, so canvases with equal sortOrder keep the order in which the world returned them.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
    std::vector<std::pair<const Canvas*, std::vector<Button*>>> out;
    for (Canvas* c : canvases)
        if (c->isActiveAndEnabled()) out.emplace_back(c, c->GetComponentsInChildren<Button>());
    return out;
}

}  // namespace

void UiInput::OnAnimate() {
    World& world = World::Current();
    TouchInput* touch = world.GetSystem<TouchInput>();
    if (!touch) return;
    const Vec2Int screen = InterfaceScreenSize(world);
    // Presses whose button is gone or hidden are dropped.
    std::erase_if(presses_, [](const Press& p) {
        if (p.button && p.button->isActiveAndEnabled()) return false;
        // Clears the flag so that a button hidden while held does not come back looking pressed.
        if (p.button) p.button->pressed_ = false;
        return true;
    });
    // The button list is gathered on the first hit test and reused for the rest of the call, so
    // frames in which no finger goes down or up skip the search.
    bool searched = false;
    std::vector<std::pair<const Canvas*, std::vector<Button*>>> buttons;
    auto hit = [&](const Vec2& position, Button* only) -> Button* {
        if (!searched) buttons = ButtonsByCanvas(world);
        searched = true;
        const Vec2 pixel = TouchToPixel(position, screen);
        Button* found = nullptr;
        for (const auto& [canvas, list] : buttons) {
            const CanvasLayout layout = LayoutCanvas(*canvas, screen.x, screen.y);
            for (Button* b : list) {
                // On release `only` is the pressed button, so another one overlapping it cannot
                // take the click.
                if (!b->isActiveAndEnabled() || (only && b != only)) continue;
                if (OpacityOf(b->gameObject()) <= 0) continue;
                const CanvasRect r = RectOf(b->gameObject(), *canvas, layout);
                // Keeps going after a match: later entries are nearer the front, so the last match
                // wins.
                if (layout.ToScreen(r.min, r.max).Contains(pixel)) found = b;
            }
        }
        return found;
    };
    for (const Finger& f : touch->Fingers()) {
        if (f.wentDown)
            if (Button* b = hit(f.position, nullptr)) {
                // Stores actOnPress as it was at this moment, so changing it during the hold
                // cannot cause a second click or lose one.
                presses_.push_back({f.id, Ref<Button>(b), b->actOnPress});
                b->pressed_ = true;
                if (b->actOnPress) b->Click();
            }
        // Not an else branch: a finger that went down and up within one frame is pressed above and
        // released here.
        if (!f.wentUp) continue;
        auto it =
            std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.finger == f.id; });
        if (it == presses_.end()) continue;
        // Copied out before the erase invalidates the iterator.
        Ref<Button> button = it->button;
        const bool clicked = it->clicked;
        presses_.erase(it);
        if (!button) continue;
        // This finger's press is already gone, so with two fingers on one button it stays pressed
        // until the second lifts. Updating it before Click lets handlers see the new state.
        button->pressed_ =
            std::any_of(presses_.begin(), presses_.end(), [&](const Press& p) { return p.button == button; });
        if (!clicked && hit(f.position, button.Get())) button->Click();
    }
}

void RegisterWidgetComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<Canvas>("Canvas");
    r.Add<UIRect>("UIRect");
    r.Add<UIGroup>("UIGroup");
    r.Add<TextLabel>("TextLabel");
    r.Add<Image>("Image");
    r.Add<Button>("Button");
    r.Add<OnEnableCalls>("OnEnableCalls");
}

}  // namespace eng

void eng::Canvas::Describe(FieldList<Canvas>& f) {
    f.Add("referenceResolution", &Canvas::referenceResolution).Add("sortOrder", &Canvas::sortOrder);
}

void eng::UIRect::Describe(FieldList<UIRect>& f) {
    f.Add("anchorMin", &UIRect::anchorMin)
        .Add("anchorMax", &UIRect::anchorMax)
        .Add("pivot", &UIRect::pivot)
        .Add("size", &UIRect::size)
        .Add("offset", &UIRect::offset);
}

void eng::UIGroup::Describe(FieldList<UIGroup>& f) {
    f.Add("opacity", &UIGroup::opacity);
}

void eng::TextLabel::Describe(FieldList<TextLabel>& f) {
    f.Add("text", &TextLabel::text)
        .Add("font", &TextLabel::font)
        .Add("fontSize", &TextLabel::fontSize)
        .Add("color", &TextLabel::color)
        .Add("alignment", &TextLabel::alignment)
        .Add("verticalAlignment", &TextLabel::verticalAlignment)
        .Add("shadowColor", &TextLabel::shadowColor)
        .Add("shadowOffset", &TextLabel::shadowOffset)
        .Add("shrinkToFit", &TextLabel::shrinkToFit)
        .Add("outlineColor", &TextLabel::outlineColor)
        .Add("outlineWidth", &TextLabel::outlineWidth);
}

void eng::Image::Describe(FieldList<Image>& f) {
    f.Add("sprite", &Image::sprite)
        .Add("color", &Image::color)
        .Add("fillMethod", &Image::fillMethod)
        .Add("fillAmount", &Image::fillAmount)
        .Add("cornerRadius", &Image::cornerRadius);
}

// Handlers and the pressed flag are runtime state and stay out of the described fields.
void eng::Button::Describe(FieldList<Button>& f) {
    f.Add("onClick", &Button::onClick)
        .Add("actOnPress", &Button::actOnPress)
        .Add("pressDepth", &Button::pressDepth)
        .Add("pressedSprite", &Button::pressedSprite);
}
