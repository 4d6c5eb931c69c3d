/*
 * Builds, finds, rewrites and removes text panels that sit as direct children of the topmost
 * canvas. No list of panels is kept: FindNotice looks one up by object name each time, so a panel
 * lost with its scene simply counts as not shown. SaveFailureNotice uses these functions at the
 * end of each frame to keep one panel in step with the state of the settings.
 */
#include "platform/ui/Notice.h"

#include <algorithm>

#include "platform/storage/Settings.h"
#include "platform/ui/Widgets.h"

namespace eng {
namespace {

Canvas* TopCanvas() {
    std::vector<Canvas*> canvases = World::Current().FindObjectsOfType<Canvas>();
    if (canvases.empty()) return nullptr;
    // When several canvases share the highest sortOrder, max_element returns the first one found.
    return *std::max_element(canvases.begin(), canvases.end(),
                             [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
}

GameObject* FindNotice(const std::string& name) {
    Canvas* canvas = TopCanvas();
    if (!canvas) return nullptr;
    Transform& root = canvas->gameObject().transform();
    // Only direct children are compared, so an object of the same name deeper in the canvas is not
    // taken for a notice.
    for (int i = 0; i < root.childCount(); ++i) {
        GameObject& child = root.GetChild(i).gameObject();
        if (child.name == name) return &child;
    }
    return nullptr;
}

// Labels do not wrap: long text (an error naming a file) is broken at spaces and slashes into lines
// of at most `columns` characters; a word longer than that is cut.
std::string Wrap(const std::string& text, size_t columns) {
    std::string out, line;
    // Ends the current line. The separator goes in only once out holds text, so the result never
    // starts with a line break.
    auto flush = [&] {
        if (!out.empty()) out += '\n';
        out += line;
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            flush();
            continue;
        }
        line += c;
        if (line.size() < columns) continue;
        // With 10 columns, "cannot open" fills up at "cannot ope"; the space at 6 leaves "cannot"
        // and carries "ope" over. A space is dropped at the break, while a slash stays at the end
        // of its line.
        const size_t brk = line.find_last_of(" /");
        std::string rest;
        if (brk != std::string::npos && brk > 0) {
            rest = line.substr(brk + 1);
            line.erase(line[brk] == ' ' ? brk : brk + 1);
        }
        flush();
        line = rest;
    }
    if (!line.empty()) flush();
    return out;
}

}  // namespace

GameObject* ShowNotice(const std::string& name, const std::string& plainText, NoticePlace place) {
    const std::string text = place == NoticePlace::Middle ? Wrap(plainText, 34) : plainText;
    // Only the text changes when the panel is already up; its place and size stay as first built.
    if (GameObject* shown = FindNotice(name)) {
        if (auto* label = shown->GetComponentInChildren<TextLabel>()) label->text = text;
        return shown;
    }
    Canvas* canvas = TopCanvas();
    if (!canvas) return nullptr;
    World& world = World::Current();
    // The last child of the topmost canvas is drawn over everything else.
    GameObject& panel = world.CreateObject(name, &canvas->gameObject().transform());
    UIRect& rect = panel.AddComponent<UIRect>();
    const bool top = place == NoticePlace::Top;
    rect.anchorMin = top ? Vec2(0.0f, 1.0f) : Vec2(0.0f, 0.5f);
    rect.anchorMax = top ? Vec2(1.0f, 1.0f) : Vec2(1.0f, 0.5f);
    // The pivot's y equals the anchors' y in both places, 1 or 0.5, so change them together.
    rect.pivot = top ? Vec2(0.5f, 1.0f) : Vec2(0.5f);
    rect.size = top ? Vec2(-80.0f, 220.0f) : Vec2(-120.0f, 640.0f);
    // Below the corner buttons and the coin counter, which stay usable.
    rect.offset = top ? Vec2(0.0f, -230.0f) : Vec2(0.0f);
    Image& back = panel.AddComponent<Image>();
    back.color = Color(0.12f, 0.1f, 0.14f, 0.97f);
    back.cornerRadius = 36;
    GameObject& textObject = world.CreateObject("Text", &panel.transform());
    UIRect& inset = textObject.AddComponent<UIRect>();
    inset.anchorMin = Vec2(0.0f);
    inset.anchorMax = Vec2(1.0f);
    inset.size = Vec2(-80.0f, -60.0f);
    TextLabel& label = textObject.AddComponent<TextLabel>();
    label.text = text;
    label.fontSize = top ? 44 : 48;
    label.color = Color(1.0f, 0.95f, 0.85f, 1.0f);
    return &panel;
}

void HideNotice(const std::string& name) {
    if (GameObject* shown = FindNotice(name)) World::Current().Destroy(*shown);
}

std::string NoticeText(const std::string& name) {
    GameObject* shown = FindNotice(name);
    if (!shown) return {};
    const auto* label = shown->GetComponentInChildren<TextLabel>();
    return label ? label->text : std::string();
}

void SaveFailureNotice::OnFrameEnd() {
    const bool failing = World::Current().settings().SaveFailing();
    // Without a canvas ShowNotice returns null and shown_ stays false, so the next frame tries
    // again.
    if (failing) {
        // Shown again after a scene change took the old panel with it.
        if (!shown_ || !FindNotice(kName))
            shown_ = ShowNotice(kName,
                                "Your progress cannot be saved:\nthe disk is full or cannot be written.\n"
                                "Play goes on; it is saved once there is room.",
                                NoticePlace::Top) != nullptr;
    } else if (shown_) {
        HideNotice(kName);
        shown_ = false;
    }
}

}  // namespace eng
