#pragma once
// Tweens of rigid bodies: they drive MovePosition / MoveRotation, so a kinematic body moved by one
// sweeps through the physics world and pushes or hits what it meets. Run them in the fixed step
// (SetUpdate(TweenUpdate::Fixed)) so that every physics step gets one move. The tween's target is the
// body's object: destroying it ends the tween quietly. Built on TweenManager::Custom; the start value
// is the body's pose when the tween starts (after its delay).
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/tween/Tween.h"

namespace eng {

class Rigidbody;

// To a world position. With snapping, every position is rounded to whole units (Tweener::SetSnapping
// has no effect on these tweens: pass it here).
Tweener TweenRigidbodyMove(Ref<Rigidbody> body, Vec3 end, float duration, bool snapping = false);
// To world Euler angles (degrees), in one of the four rotate modes of transform tweens.
Tweener TweenRigidbodyRotate(Ref<Rigidbody> body, Vec3 endEuler, float duration,
                             RotateMode mode = RotateMode::Fast);

}  // namespace eng
