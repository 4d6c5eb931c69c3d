#pragma once
// Short forms for the current world's services, for game code.
#include "platform/content/Content.h"
#include "platform/scene/World.h"
#include "platform/storage/Settings.h"
#include "platform/tween/Tween.h"

namespace eng {

// The game's stored settings (saved at the end of the frame that changed them).
inline Settings& Prefs() {
    return World::Current().settings();
}
// The content library (templates by path).
inline ContentLibrary& Content() {
    return World::Current().content();
}

}  // namespace eng
