#pragma once
// A block that slides back and forth: an endless chain of move tweens on one kinematic rigid body,
// one per tour, alternately by +offsetPointFromObject and -offsetPointFromObject from wherever the
// body is when the tour is set up.
#include "platform/content/FieldsFwd.h"
#include "platform/math/Maths.h"
#include "platform/scene/Object.h"
#include "platform/tween/Ease.h"

namespace eng {
class Rigidbody;
}

class LinearObstacle : public eng::Component {
public:
    eng::Ref<eng::Rigidbody> rigidbodyToMove;
    // World displacement of one tour, scene units.
    eng::Vec3 offsetPointFromObject{0.0f};
    // Seconds of game time per tour.
    float moveDurationEachTour = 5;
    // Seconds of game time before each tour (negative counts as none).
    float moveDelayEachTour = 0;
    eng::Ease moveEase = eng::Ease::Linear;
    bool shouldDelayStartRandomly = false;
    // Seconds; bounds of the random addition to the first tour's delay, in either order.
    eng::Vec2 minMaxStartingDelayAddition{0.0f};
    bool isFirstTour = true;
    // The next tour goes back by the offset.
    bool isRewinding = false;

    // Starts one tour; its completion flips the direction and starts the next.
    void Move();

    static void Describe(eng::FieldList<LinearObstacle>& f);

protected:
    void Start() override { Move(); }

private:
    // One tour from `from`. A tour that completes has only handed its last position to the physics
    // step, which has not run yet: the next tour starts from that end rather than from the body's
    // pose of the step before, or the block would creep by one step's travel every tour.
    void Tour(const eng::Vec3& from);
};
