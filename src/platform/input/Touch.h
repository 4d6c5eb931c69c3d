#pragma once
// The touch-input facility: the list of current fingers, refreshed in the input phase of every frame.
// Devices (the window, scripted runs, tests) report presses and releases between frames; a finger that
// went down is "down" for exactly one frame, then "touching" until it is lifted, and "up" in the one
// frame after it was lifted, after which it leaves the list.
#include <functional>
#include <vector>

#include "platform/math/Maths.h"
#include "platform/scene/World.h"

namespace eng {

struct Finger {
    int id = 0;
    // Normalised screen position, 0..1 from the top left.
    Vec2 position{0.5f};
    bool wentDown = false;
    bool touching = false;
    bool wentUp = false;
};

// A press, release or move as a device reported it (position: as in Finger; none for a release).
struct TouchEvent {
    enum class Kind { Press, Release, Move };
    int id = 0;
    Kind kind = Kind::Press;
    Vec2 position{0.5f};
};

class TouchInput final : public WorldSystem {
public:
    // Reported by devices at any time; applied in the next input phase.
    void Press(int id, Vec2 position = Vec2(0.5f));
    void Release(int id);
    // A finger that is down moved to position.
    void Move(int id, Vec2 position);

    const std::vector<Finger>& Fingers() const { return fingers_; }
    void OnInput() override;

    // The one place touches enter a frame, whichever device reported them (a finger, the space key,
    // the bot, a script): called in each input phase with the events about to be applied, in order.
    // A recording keeps them; a replay puts the recorded ones in their place.
    std::function<void(std::vector<TouchEvent>& events)> onApply;

private:
    using Event = TouchEvent;
    std::vector<Event> pending_;
    std::vector<Finger> fingers_;
};

// The current world's touch input (added on first use).
TouchInput& Touch();

}  // namespace eng
