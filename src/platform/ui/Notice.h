#pragma once
// Text panels that code puts over the whole interface: a note along the top edge (the progress cannot
// be saved) or a panel in the middle (why the game cannot start). They are built as ordinary widgets
// under the topmost canvas, so headless runs and tests read them like any other label.
//
// Does not: make a canvas when the scene has none, queue or time notices out (a notice stays until it
// is hidden or shown again), or take taps (nothing under a panel is blocked).
#include <string>

#include "platform/scene/World.h"

namespace eng {

enum class NoticePlace { Top, Middle };

// Shows text in a panel named `name` (one per name: showing it again replaces the text). Null when the
// scene has no canvas to show it on.
GameObject* ShowNotice(const std::string& name, const std::string& text, NoticePlace place);
void HideNotice(const std::string& name);
// The text of the panel `name`, empty when it is not shown.
std::string NoticeText(const std::string& name);

// While the stored settings cannot be saved, a note along the top says so; it goes when a save works
// again. Added by every canvas.
class SaveFailureNotice final : public WorldSystem {
public:
    static constexpr const char* kName = "ProgressNotSavedNotice";
    void OnFrameEnd() override;

private:
    bool shown_ = false;
};

}  // namespace eng
