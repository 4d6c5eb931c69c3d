#include "camera/CameraManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "camera/Framing.h"
#include "camera/FollowScript.h"
#include "flow/GameControl.h"
#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/render/Camera.h"
#include "splines/SplineFollower.h"

namespace {
// A look-ahead shorter than this share of its distance, seen from above (on the steep part of a loop
// or a drop), says nothing about where the road goes: the heading stays as it was.
constexpr float kLevelShare = 0.3f;
// Degrees beyond which a new heading is taken for the road doubling back over itself (over the top
// of a loop) rather than a turn, and left alone.
constexpr float kMaxHeadingTurn = 100;
// Below these a camera waiting for a new level's anchor chases it rather than cutting to it.
constexpr float kSnapDistance = 2;
constexpr float kSnapDegrees = 10;
// Passes of the framing correction; each one lands closer, three or four settle any frame.
constexpr int kFramingPasses = 4;

SplineFollower* MasterOf(eng::Transform* lookAt) {
    return lookAt ? lookAt->gameObject().GetComponent<SplineFollower>() : nullptr;
}
}  // namespace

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
        .Add("_camChildForData", &CameraManager::_camChildForData)
        .Add("_lookAhead", &CameraManager::_lookAhead)
        .Add("_frameMargin", &CameraManager::_frameMargin);
}

void CameraManager::Awake() {
    startPosSpeed = _followSpeed;
    startRotSpeed = _rotateSpeed;
}

void CameraManager::Start() {
    _cam = eng::Ref<eng::Transform>(&transform());
    homePosition_ = transform().position();
    homeRotation_ = transform().rotation();
    awaitingAnchor_ = true;
}

void CameraManager::TrackHeading(SplineFollower& master) {
    auto level = [](eng::Vec3 v) {
        v.y = 0;
        return v;
    };
    const eng::Transform& train = master.transform();
    // A negative distance from content would look behind the train.
    const float distance = std::max(_lookAhead, 0.0f);
    const eng::Vec3 ahead = level(RoadPointAhead(master, distance) - train.position());
    const eng::Vec3 along = level(train.forward());
    eng::Vec3 heading = heading_;
    if (distance > 0 && eng::Magnitude(ahead) > kLevelShare * distance)
        heading = eng::Normalized(ahead);
    else if (eng::Magnitude(along) > kLevelShare)
        heading = eng::Normalized(along);
    const float turn = glm::degrees(std::acos(std::clamp(glm::dot(heading, heading_), -1.0f, 1.0f)));
    if (turn <= kMaxHeadingTurn || snap_) heading_ = heading;
}

bool CameraManager::DesiredPose(eng::Vec3& position, eng::Quat& rotation) {
    eng::Transform* anchor = _target.Get();
    if (!anchor) return false;
    position = anchor->position();
    rotation = anchor->rotation();
    eng::Transform* train = _lookAtTarget.Get();
    SplineFollower* master = MasterOf(train);
    if (master && anchor->IsChildOf(*train)) {
        const eng::Vec3 at = train->position();
        const eng::Quat toTrain = eng::Inverse(train->rotation());
        const eng::Vec3 localPosition = toTrain * (position - at);
        const eng::Quat localRotation = toTrain * rotation;
        const eng::Quat frame = eng::LookRotation(heading_, eng::kUp);
        position = at + frame * localPosition;
        rotation = frame * localRotation;
    }
    if (_makeCamChildOfTarget)
        position += rotation * _offset;
    else
        position += _offset;
    if (_followWithXOffset) position.x = _xValue;
    return true;
}

void CameraManager::LateUpdate() {
    eng::Transform* cam = _cam.Get();
    eng::Vec3 desired;
    eng::Quat desiredRotation;
    if (!cam) return;
    if (SplineFollower* master = MasterOf(_lookAtTarget.Get())) TrackHeading(*master);
    if (!DesiredPose(desired, desiredRotation)) return;
    const float dt = eng::Time::deltaTime();
    // Landing on a new level's anchor is a cut when the camera waits far from it; from the view of
    // the road's start, a few steps off a bend ahead, the chase is smoother than a jump.
    const bool near = glm::distance(cam->position(), desired) < kSnapDistance &&
                      eng::Angle(cam->rotation(), desiredRotation) < kSnapDegrees;
    if (snap_ && !near) {
        cam->SetPosition(desired);
        cam->SetRotation(desiredRotation);
    } else {
        // A long frame (speed × dt ≥ 1) lands exactly on the desired position rather than a rounding off it.
        const float t = eng::Clamp01(_followSpeed * dt);
        cam->SetPosition(t >= 1.0f ? desired : eng::LerpUnclamped(cam->position(), desired, t));
        cam->SetRotation(eng::Lerp(cam->rotation(), desiredRotation, _rotateSpeed * dt));
    }
    snap_ = false;
    if (eng::Transform* child = _camChildForData.Get()) child->LookAt(_target->position());
    KeepTrainInFrame(*cam);
}

void CameraManager::KeepTrainInFrame(eng::Transform& cam) {
    SplineFollower* master = MasterOf(_lookAtTarget.Get());
    const eng::Camera* camera = GetComponent<eng::Camera>();
    if (!master || !camera) return;
    const Lens lens = LensOf(*camera);
    const std::vector<eng::Vec3> points = TrainHeadPoints(*master);
    const float margin = std::clamp(_frameMargin, 0.0f, 0.9f);
    // Half-angles of the picture, less the margin, as seen along each screen axis.
    const float limitX = std::atan((1 - margin) * lens.TanHalfX());
    const float limitY = std::atan((1 - margin) * lens.TanHalfY());
    // The turn that brings [low, high] inside [-limit, limit], or centres it when it is wider.
    auto shift = [](float low, float high, float limit) {
        if (high - low > 2 * limit) return (high + low) * 0.5f;
        if (high > limit) return high - limit;
        if (low < -limit) return low + limit;
        return 0.0f;
    };
    const eng::Vec3 position = cam.position();
    eng::Quat rotation = cam.rotation();
    bool turned = false;
    for (int pass = 0; pass < kFramingPasses; ++pass) {
        float lowX = std::numeric_limits<float>::max(), highX = -lowX, lowY = lowX, highY = -lowX;
        const eng::Quat toCamera = eng::Inverse(rotation);
        for (const eng::Vec3& p : points) {
            const eng::Vec3 local = toCamera * (p - position);
            const float x = std::atan2(local.x, local.z), y = std::atan2(local.y, local.z);
            lowX = std::min(lowX, x);
            highX = std::max(highX, x);
            lowY = std::min(lowY, y);
            highY = std::max(highY, y);
        }
        const float dx = shift(lowX, highX, limitX), dy = shift(lowY, highY, limitY);
        if (std::fabs(dx) < 1e-5f && std::fabs(dy) < 1e-5f) break;
        // Turning right about the world's up keeps the horizon level; tilting about the camera's own
        // right (positive angles look down) keeps it level too.
        rotation = eng::AngleAxis(glm::degrees(dx), eng::kUp) * rotation;
        rotation = eng::AngleAxis(-glm::degrees(dy), rotation * eng::Vec3(1, 0, 0)) * rotation;
        turned = true;
    }
    if (turned) cam.SetRotation(eng::Normalized(rotation));
}

void CameraManager::AwaitNextLevel() {
    // The old level's anchor goes with its level at the end of this frame; nothing chases it meanwhile.
    _target = nullptr;
    if (eng::Transform* cam = _cam.Get()) {
        cam->SetPosition(homePosition_);
        cam->SetRotation(homeRotation_);
    }
    // The offset the level is to start with, at once rather than eased in over the next level's start.
    StopCoroutine(camOffsetRoutine);
    _offset.z = lastTargetOffset;
    awaitingAnchor_ = true;
}

void CameraManager::ChangeLerpTargetTransform(eng::Ref<eng::Transform> newLerpTarget,
                                              eng::Ref<eng::Transform> newLookTarget,
                                              float newPosSpeedMultiplier, float newRotSpeedMultiplier) {
    SetTarget(newLerpTarget, newLookTarget);
    if (awaitingAnchor_) {
        awaitingAnchor_ = false;
        snap_ = true;
    }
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
