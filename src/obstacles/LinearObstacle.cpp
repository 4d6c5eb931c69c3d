#include "obstacles/LinearObstacle.h"

#include <algorithm>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Random.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsTweens.h"

void LinearObstacle::Describe(eng::FieldList<LinearObstacle>& f) {
    f.Add("rigidbodyToMove", &LinearObstacle::rigidbodyToMove)
        .Add("offsetPointFromObject", &LinearObstacle::offsetPointFromObject)
        .Add("moveDurationEachTour", &LinearObstacle::moveDurationEachTour)
        .Add("moveDelayEachTour", &LinearObstacle::moveDelayEachTour)
        .Add("moveEase", &LinearObstacle::moveEase)
        .Add("shouldDelayStartRandomly", &LinearObstacle::shouldDelayStartRandomly)
        .Add("minMaxStartingDelayAddition", &LinearObstacle::minMaxStartingDelayAddition)
        .Add("isFirstTour", &LinearObstacle::isFirstTour)
        .Add("isRewinding", &LinearObstacle::isRewinding);
}

void LinearObstacle::Move() {
    // A missing body is an authoring error: the null-reference error names this component, and
    // nothing has changed yet.
    Tour(rigidbodyToMove->position());
}

void LinearObstacle::Tour(const eng::Vec3& from) {
    float delay = moveDelayEachTour;
    if (isFirstTour) {
        isFirstTour = false;
        if (shouldDelayStartRandomly) {
            const float a = minMaxStartingDelayAddition.x, b = minMaxStartingDelayAddition.y;
            delay += eng::Random::Range(std::min(a, b), std::max(a, b));
        }
    }

    const eng::Vec3 target = isRewinding ? from - offsetPointFromObject : from + offsetPointFromObject;
    // The completion may come after this component is gone (the body can outlive it).
    const eng::Ref<LinearObstacle> self(this);
    eng::TweenRigidbodyMove(rigidbodyToMove, target, moveDurationEachTour, /*snapping=*/false)
        .SetDelay(std::max(delay, 0.0f))
        .SetEase(moveEase)
        .SetUpdate(eng::TweenUpdate::Fixed)
        .OnComplete([self, target] {
            LinearObstacle* o = self.Get();
            if (!o) return;
            o->isRewinding = !o->isRewinding;
            // The body component alone may have been removed: nothing is left to move.
            if (!o->rigidbodyToMove) return;
            o->Tour(target);
        });
}
