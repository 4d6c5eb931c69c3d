#include "camera/CameraManager.h"

#include "camera/FollowScript.h"
#include "flow/GameControl.h"
#include "platform/content/Content.h"

void CameraManager::ResetShared() {
    InstanceCache<CameraManager>::Reset();
    _target = nullptr;
    _lookAtTarget = nullptr;
    _cam = nullptr;
}

void CameraManager::Describe(eng::FieldList<CameraManager>& f) {
    f.Add("_offset", &CameraManager::_offset)
        .Add("_followSpeed", &CameraManager::_followSpeed)
        .Add("_rotateSpeed", &CameraManager::_rotateSpeed)
        .Add("_xValue", &CameraManager::_xValue)
        .Add("_followWithXOffset", &CameraManager::_followWithXOffset)
        .Add("_makeCamChildOfTarget", &CameraManager::_makeCamChildOfTarget)
        .Add("_camChildForData", &CameraManager::_camChildForData);
}

void CameraManager::Awake() {
    startPosSpeed = _followSpeed;
    startRotSpeed = _rotateSpeed;
}

void CameraManager::Start() {
    _cam = eng::Ref<eng::Transform>(&transform());
}

void CameraManager::LateUpdate() {
    eng::Transform* anchor = _target.Get();
    eng::Transform* cam = _cam.Get();
    if (!anchor || !cam) return;
    const float dt = eng::Time::deltaTime();

    const eng::Vec3 p = anchor->position();
    eng::Vec3 desired = _makeCamChildOfTarget ? p + _offset.x * anchor->right() + _offset.y * anchor->up() +
                                                    _offset.z * anchor->forward()
                                              : p + _offset;
    if (_followWithXOffset) desired.x = _xValue;

    // A long frame (speed × dt ≥ 1) lands exactly on the desired position rather than a rounding off it.
    const float t = eng::Clamp01(_followSpeed * dt);
    cam->SetPosition(t >= 1.0f ? desired : eng::LerpUnclamped(cam->position(), desired, t));

    if (eng::Transform* child = _camChildForData.Get()) child->LookAt(p);

    cam->SetRotation(eng::Lerp(cam->rotation(), anchor->rotation(), _rotateSpeed * dt));
}

void CameraManager::ChangeLerpTargetTransform(eng::Ref<eng::Transform> newLerpTarget,
                                              eng::Ref<eng::Transform> newLookTarget,
                                              float newPosSpeedMultiplier, float newRotSpeedMultiplier) {
    SetTarget(newLerpTarget, newLookTarget);
    if (newPosSpeedMultiplier < 0 && newRotSpeedMultiplier < 0) return;
    // The stopped transition may have left either speed part-way: start the new one from the normal ones.
    if (eng::World::Current().IsRoutineRunning(camSpeedRoutine)) {
        StopCoroutine(camSpeedRoutine);
        _followSpeed = startPosSpeed;
        _rotateSpeed = startRotSpeed;
    }
    camSpeedRoutine = StartCoroutine(SpeedTransition(newPosSpeedMultiplier, newRotSpeedMultiplier));
}

eng::Routine CameraManager::SpeedTransition(float pos, float rot) {
    // Read before any speed changes, so a missing tuning record leaves the speeds as they were.
    const eng::Curve curve = GameControl::I()->camChangeAnimCurve;
    // Only strictly positive speeds apply; 0 or a negative value leaves that channel alone.
    const bool usePos = pos > 0;
    const bool useRot = rot > 0;
    if (usePos) _followSpeed = pos;
    if (useRot) _rotateSpeed = rot;
    // i is elapsed seconds; the curve runs over [0, 1] from the angle's speed (0) to the normal one (1).
    for (float i = 0; i < 1;) {
        const float k = curve.Evaluate(i);
        if (usePos) _followSpeed = pos + (startPosSpeed - pos) * k;
        if (useRot) _rotateSpeed = rot + (startRotSpeed - rot) * k;
        i += eng::Time::deltaTime();
        co_await eng::WaitNextFrame();
    }
    if (usePos) _followSpeed = startPosSpeed;
    if (useRot) _rotateSpeed = startRotSpeed;
}

void CameraManager::ChangeCamOffset(float newOffset) {
    StopCoroutine(camOffsetRoutine);
    lastTargetOffset = newOffset;
    camOffsetRoutine = StartCoroutine(OffsetTransition(newOffset));
}

eng::Routine CameraManager::OffsetTransition(float newOffset) {
    const float duration = GameControl::I()->camOffsetLerpDur;
    const float from = _offset.z;
    // The factor is the elapsed time in seconds, clamped to 1: with the usual 1-second duration it
    // equals the fraction of the duration; a longer one arrives after a second and holds, a shorter
    // one jumps to the target at its end.
    for (float i = 0; i < duration;) {
        i += eng::Time::deltaTime();
        _offset.z = from + (newOffset - from) * eng::Clamp01(i);
        co_await eng::WaitEndOfFrame();
    }
    _offset.z = newOffset;
}
