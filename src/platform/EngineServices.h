#pragma once
// The engine's composition root: the one place that builds the services a world drives and hands out
// (the tweens, the stored settings, the content library) and installs them in it. The program, the
// tools, the tests and the benchmarks make their worlds here, so that the scene library needs none of
// those areas and each of them is a library of its own (core <- math <- scene <- tween, content;
// core <- storage <- content).
#include <memory>
#include <string>

#include "platform/content/Content.h"
#include "platform/scene/World.h"
#include "platform/storage/Settings.h"
#include "platform/tween/Tween.h"

namespace eng {

// A world with the engine's services installed, current from its construction on (like any World).
// Held and deleted as a World.
class EngineWorld : public World {
public:
    explicit EngineWorld(std::unique_ptr<Clock> clock = nullptr);
};

// Short forms for the current world's services, for game code.

// The game's stored settings (saved at the end of the frame that changed them).
inline Settings& Prefs() {
    return World::Current().settings();
}
// The content library (templates by path).
inline ContentLibrary& Content() {
    return World::Current().content();
}
// The device identifier kept in the current world's data directory (see DeviceIdentifier).
std::string UniqueDeviceIdentifier();

}  // namespace eng
