/*
 * Queues reported touch events and turns them into the finger list once per input phase. OnInput
 * first ages last frame's fingers, then lets onApply edit the queue, then applies it in order and
 * empties it.
 */
#include "platform/input/Touch.h"

#include <algorithm>

namespace eng {

void TouchInput::Press(int id, Vec2 position) {
    pending_.push_back({id, Event::Kind::Press, position});
}
void TouchInput::Release(int id) {
    pending_.push_back({id, Event::Kind::Release, {}});
}
void TouchInput::Move(int id, Vec2 position) {
    pending_.push_back({id, Event::Kind::Move, position});
}

void TouchInput::OnInput() {
    // Last frame's releases leave; last frame's presses become plain touches.
    std::erase_if(fingers_, [](const Finger& f) { return f.wentUp; });
    for (Finger& f : fingers_) f.wentDown = false;
    // Runs even with an empty queue, and by reference, so events the hook adds or removes take
    // effect this frame.
    if (onApply) onApply(pending_);
    for (const Event& e : pending_) {
        auto it =
            std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == e.id; });
        if (e.kind == Event::Kind::Press) {
            // A press for an id still listed is ignored, keeping one entry per id.
            if (it == fingers_.end()) fingers_.push_back({e.id, e.position, true, true, false});
        } else if (e.kind == Event::Kind::Move) {
            if (it != fingers_.end() && it->touching) it->position = e.position;
        } else if (it != fingers_.end()) {
            // wentDown stays as it is, so a press and release in one batch show as both down and
            // up for that frame.
            it->touching = false;
            it->wentUp = true;
        }
    }
    pending_.clear();
}

TouchInput& Touch() {
    return World::Current().GetOrAddSystem<TouchInput>();
}

}  // namespace eng
