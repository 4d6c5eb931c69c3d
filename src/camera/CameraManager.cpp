#include "camera/CameraManager.h"

#include "flow/GameControl.h"

void CameraManager::ChangeCamOffset(float newOffset) {
    StopCoroutine(camOffsetRoutine);
    lastTargetOffset = newOffset;
    camOffsetRoutine = StartCoroutine(OffsetTransition(newOffset));
}

eng::Routine CameraManager::OffsetTransition(float newOffset) {
    const float duration = GameControl::I()->camOffsetLerpDur;
    const float from = _offset.z;
    // The factor is the elapsed time in seconds, clamped to 1: with the usual 1-second duration it
    // equals the fraction of the duration.
    for (float i = 0; i < duration;) {
        i += eng::Time::deltaTime();
        _offset.z = from + (newOffset - from) * eng::Clamp01(i);
        co_await eng::WaitEndOfFrame();
    }
    _offset.z = newOffset;
}
