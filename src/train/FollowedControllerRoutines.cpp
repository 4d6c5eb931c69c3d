// The train's two re-spacing routines: the smoothing ease after a row joined or left, and the master
// stepping back into the slot of a retired front row.
#include "flow/GameControl.h"
#include "splines/SplineFollower.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"

void FollowedController::SetRowsSmoothing(float smoothSpeed, float effector) {
    for (LinkedSplineFollower* row : Rows()) {
        row->SetCurrentSmoothSpeed(smoothSpeed);
        row->SetEggiesRunSpeedEffectors(effector);
    }
}

eng::Routine FollowedController::LinkedSplineFollowersChangedRoutine(int changedIndex, bool isAdded) {
    // Read once: a change of the tuning record mid-way does not bend a running ease.
    const GameControl& control = *GameControl::I();
    const float duration = control.alteredToNormalSmoothSpeedDuration;
    const eng::Curve curve = control.alteredToNormalSmoothSpeedCurve;
    const float normalSmoothing = control.normalSmoothSpeed;
    const float alteredSmoothing = isAdded ? control.addedSmoothSpeed : control.removedSmoothSpeed;
    const float addedEffector = control.addedEggAnimSpeedEffector;
    const float behindEffector = control.behindEggAnimSpeedEffector;

    // A duration of 0 or less applies the normal values at once.
    for (float timer = 0; timer < duration;) {
        const float a = curve.Evaluate(timer / duration);
        const float smoothing = eng::Lerp(alteredSmoothing, normalSmoothing, a);
        const auto rows = Rows();
        for (size_t j = 0; j < rows.size(); ++j) {
            const int row = static_cast<int>(j);
            rows[j]->SetCurrentSmoothSpeed(smoothing);
            // Rows in front of the change keep their run speed; the new front row hurries, the rows
            // behind the change hold back, both fading to the normal speed.
            float effector = 0;
            if (row >= changedIndex) {
                const float start = isAdded && row == changedIndex ? addedEffector : behindEffector;
                effector = eng::Lerp(start, 0.0f, a);
            }
            rows[j]->SetEggiesRunSpeedEffectors(effector);
        }
        timer += eng::Time::deltaTime();
        co_await eng::WaitEndOfFrame();
    }
    SetRowsSmoothing(normalSmoothing, 0);
}

eng::Routine FollowedController::RemoveFirstRoutine(float duration) {
    canInput = false;
    isPressing = false;
    const int offset = GameControl::I()->splineLinkedFollowerOffset;
    for (float timer = 0; timer < duration;) {
        // 3.6 turns units per second into kph, the master's unit on the train: the master covers
        // offset units backwards over the duration. Written every step, over any input in between.
        splineFollower->speed = (3.6f / duration) * -static_cast<float>(offset);
        timer += eng::Time::deltaTime();
        co_await eng::WaitNextFrame();
    }
    splineFollower->speed = 0;
    canInput = true;
    isPressing = false;
}

void FollowedController::StopRemoveFollowersRoutine() {
    StopCoroutine(removeFirstCoroutine);
    SetRowsSmoothing(GameControl::I()->normalSmoothSpeed, 0);
}

void FollowedController::StopFollowersChangedRoutine() {
    StopCoroutine(followersChangedRoutine);
}
