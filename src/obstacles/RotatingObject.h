#pragma once
// A bar or blade that turns: an endless chain of rotation tweens on one kinematic rigid body, one
// tween per tour, each started from wherever the body is so the motion never drifts from physics.
// Three motions come out of the same fields:
//   spinner      (shouldRewindEachTour clear): every tour adds a half turn about the axis;
//   angle swing  (shouldRewindEachTour set): tours alternate +/- angleRotatedEachTour about the axis;
//   local swing  (shouldRewindEachTour and useEndLocalEuler set): tours alternate adding endLocalEuler
//                and its negation in the body's local axes.
#include "platform/content/FieldsFwd.h"
#include "platform/math/Maths.h"
#include "platform/scene/Object.h"
#include "platform/tween/Tween.h"

namespace eng {
class Rigidbody;
}

class RotatingObject : public eng::Component {
public:
    eng::Ref<eng::Rigidbody> rigidbodyToRotate;
    // Seconds of game time per tour.
    float rotateDurationEachTour = 5;
    // Seconds of game time before each tour's tween starts (negative counts as none).
    float rotateDelayEachTour = 0.2f;
    // Seconds of real time between the end of a tour and the next one; the time scale does not
    // stretch it.
    float endDelayEachTour = 0.4f;
    eng::Ease rotateEase = eng::Ease::Linear;
    eng::Vec3 axisToRotateAround{0.0f};
    // Negates the angle-based tours (not the local swing).
    bool startRotateCounterClockwise = true;
    bool shouldRewindEachTour = false;
    // Honoured only together with shouldRewindEachTour; cleared on the first frame otherwise.
    bool useEndLocalEuler = false;
    // Degrees, in the body's local axes.
    eng::Vec3 endLocalEuler{0.0f};
    // Degrees per tour of an angle swing.
    float angleRotatedEachTour = 60;
    eng::RotateMode rotateMode = eng::RotateMode::FastBeyond360;
    bool shouldDelayStartRandomly = false;
    // Seconds; bounds of the random addition to the first tour's delay, in either order.
    eng::Vec2 minMaxStartingDelayAddition{0.0f};
    // Seconds before the first tour when it is not randomised (it replaces rotateDelayEachTour).
    float startDelay = 1;
    // +1 or -1: the direction of the next swing.
    float currentRotateModifier = 1;
    bool isFirstTour = true;

    // Starts one tour; its completion starts the next one after the end-of-tour pause.
    void Rotate();

    static void Describe(eng::FieldList<RotatingObject>& f);

protected:
    void Start() override;

private:
    void AfterTour();
};
