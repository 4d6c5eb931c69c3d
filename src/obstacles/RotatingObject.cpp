#include "obstacles/RotatingObject.h"

#include <algorithm>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Random.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsTweens.h"

void RotatingObject::Describe(eng::FieldList<RotatingObject>& f) {
    f.Add("rigidbodyToRotate", &RotatingObject::rigidbodyToRotate)
        .Add("rotateDurationEachTour", &RotatingObject::rotateDurationEachTour)
        .Add("rotateDelayEachTour", &RotatingObject::rotateDelayEachTour)
        .Add("endDelayEachTour", &RotatingObject::endDelayEachTour)
        .Add("rotateEase", &RotatingObject::rotateEase)
        .Add("axisToRotateAround", &RotatingObject::axisToRotateAround)
        .Add("startRotateCounterClockwise", &RotatingObject::startRotateCounterClockwise)
        .Add("shouldRewindEachTour", &RotatingObject::shouldRewindEachTour)
        .Add("useEndLocalEuler", &RotatingObject::useEndLocalEuler)
        .Add("endLocalEuler", &RotatingObject::endLocalEuler)
        .Add("angleRotatedEachTour", &RotatingObject::angleRotatedEachTour)
        .Add("rotateMode", &RotatingObject::rotateMode)
        .Add("shouldDelayStartRandomly", &RotatingObject::shouldDelayStartRandomly)
        .Add("minMaxStartingDelayAddition", &RotatingObject::minMaxStartingDelayAddition)
        .Add("startDelay", &RotatingObject::startDelay)
        .Add("currentRotateModifier", &RotatingObject::currentRotateModifier)
        .Add("isFirstTour", &RotatingObject::isFirstTour);
}

void RotatingObject::Start() {
    // A local swing needs a way back; without rewinding the object spins by half turns instead.
    if (!shouldRewindEachTour) useEndLocalEuler = false;
    Rotate();
}

void RotatingObject::Rotate() {
    // A missing body is an authoring error: the null-reference error names this component, and
    // nothing below has changed yet.
    eng::Rigidbody& body = *rigidbodyToRotate;

    eng::Vec3 tour;
    if (useEndLocalEuler) {
        tour = endLocalEuler;
    } else {
        const float angle = shouldRewindEachTour ? angleRotatedEachTour : 180.0f;
        tour = eng::EulerAngles(eng::AngleAxis(angle, axisToRotateAround));
    }

    float delay = rotateDelayEachTour;
    if (isFirstTour) {
        isFirstTour = false;
        if (shouldDelayStartRandomly) {
            const float a = minMaxStartingDelayAddition.x, b = minMaxStartingDelayAddition.y;
            delay = rotateDelayEachTour + eng::Random::Range(std::min(a, b), std::max(a, b));
        } else {
            delay = startDelay;
        }
    }

    eng::Vec3 target;
    eng::RotateMode mode;
    if (useEndLocalEuler) {
        target = tour * currentRotateModifier;
        mode = eng::RotateMode::LocalAxisAdd;
    } else {
        if (startRotateCounterClockwise) tour = -tour;
        target = tour * currentRotateModifier + eng::EulerAngles(body.rotation());
        mode = rotateMode;
    }

    // The completion may come after this component is gone (the body can outlive it).
    const eng::Ref<RotatingObject> self(this);
    eng::TweenRigidbodyRotate(rigidbodyToRotate, target, rotateDurationEachTour, mode)
        .SetDelay(std::max(delay, 0.0f))
        .SetEase(rotateEase)
        .SetUpdate(eng::TweenUpdate::Fixed)
        .OnComplete([self] {
            if (RotatingObject* r = self.Get()) r->AfterTour();
        });
}

void RotatingObject::AfterTour() {
    const eng::Ref<RotatingObject> self(this);
    // Real time: a slowed or stopped game still pauses the obstacle for the same wall-clock moment.
    // The call belongs to this object, so it ends quietly with it.
    eng::Tweens()
        .DelayedCall(
            std::max(endDelayEachTour, 0.0f),
            [self] {
                RotatingObject* r = self.Get();
                if (!r) return;
                if (r->shouldRewindEachTour) r->currentRotateModifier = -r->currentRotateModifier;
                r->Rotate();
            },
            /*ignoreTimeScale=*/true)
        .SetTarget(eng::Ref<eng::GameObject>(&gameObject()));
}
