#pragma once
// Interface widgets as scene components. They hold what the interface shows; the renderer draws
// them, and headless runs read them.
#include <functional>
#include <string>
#include <vector>

#include "platform/content/Fields.h"
#include "platform/content/Operations.h"
#include "platform/scene/World.h"

namespace eng {

class TextLabel : public Component {
public:
    std::string text;
    static void Describe(FieldList<TextLabel>& f) { f.Add("text", &TextLabel::text); }
};

class Image : public Component {
public:
    // Content path of the picture.
    std::string sprite;
    // 0..1: how much of the picture is shown (progress bars). Kept within 0..1.
    float fillAmount = 1;
    void SetFillAmount(float v) { fillAmount = v < 0 ? 0 : (v > 1 ? 1 : v); }
    static void Describe(FieldList<Image>& f) {
        f.Add("sprite", &Image::sprite).Add("fillAmount", &Image::fillAmount);
    }
};

class Button : public Component {
public:
    // Operations content binds to the click; they run after the handlers code added.
    std::vector<OperationCall> onClick;
    // Handlers run in the order they were added; each under the frame guard.
    void AddListener(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    void Click();
    static void Describe(FieldList<Button>& f) { f.Add("onClick", &Button::onClick); }

private:
    std::vector<std::function<void()>> handlers_;
};

inline void Button::Click() {
    for (size_t i = 0; i < handlers_.size(); ++i) World::Current().Guard(this, "click", handlers_[i]);
    InvokeAll(onClick, this);
}

// Registers "TextLabel", "Image", "Button" and "OnEnableCalls" with the content registry. Safe to call more than once.
void RegisterWidgetComponents();

}  // namespace eng
