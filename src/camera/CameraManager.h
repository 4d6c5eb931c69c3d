#pragma once
// The camera rig. The camera chases an anchor object (a PlayerAngle's transform) that already has the
// wanted pose: every frame, after all updates, it moves a fraction of the way toward the anchor's
// position plus _offset and turns a fraction of the way toward the anchor's rotation. Switching angle
// swaps the anchor and briefly uses the angle's own chase speeds; ChangeCamOffset pulls the camera
// back as the train grows.
#include "flow/Singleton.h"
#include "platform/content/Fields.h"
#include "platform/scene/Routine.h"

class CameraManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(CameraManager)

public:
    // Shared by the whole program: the anchor survives level changes, and the next level's train
    // switches it on its own. Reset for every new world.
    // The anchor the camera chases; nothing moves while it is missing.
    static inline eng::Ref<eng::Transform> _target;
    // Stored with the anchor (the train's lead follower); the chase does not use it.
    static inline eng::Ref<eng::Transform> _lookAtTarget;
    // The object that is moved. There is no separate camera object in the scene: the rig's own
    // transform is the camera, cached on the first frame.
    static inline eng::Ref<eng::Transform> _cam;

    // Offset from the anchor, in world axes, or in the anchor's (right, up, forward) when
    // _makeCamChildOfTarget is set. ChangeCamOffset animates its z component.
    eng::Vec3 _offset{0.0f};
    // Chase speeds, per second: the fraction of the remaining way covered in a frame is speed × dt.
    float _followSpeed = 6;
    float _rotateSpeed = 6;
    // World x the camera keeps when _followWithXOffset is set, instead of the anchor's.
    float _xValue = 0;
    bool _followWithXOffset = false;
    bool _makeCamChildOfTarget = false;
    // Optional: an auxiliary object turned toward the anchor every frame.
    eng::Ref<eng::Transform> _camChildForData;

    // The normal chase speeds, taken from the authored ones on creation; angle switches ease back to them.
    float startPosSpeed = 6;
    float startRotSpeed = 6;
    eng::RoutineHandle camSpeedRoutine;
    eng::RoutineHandle camOffsetRoutine;
    float lastTargetOffset = 0;

    // Eases the z component of _offset to newOffset; a later call supersedes a running one and starts
    // from wherever the value is.
    void ChangeCamOffset(float newOffset);
    float GetOffset() const { return lastTargetOffset; }
    // Sets the anchor without touching the chase speeds.
    void SetTarget(eng::Ref<eng::Transform> target, eng::Ref<eng::Transform> lookTarget) {
        _target = target;
        _lookAtTarget = lookTarget;
    }
    // Switches the anchor. A strictly positive speed is used right away and eased back to the normal
    // one over a second; with both negative only the anchor changes (a running transition goes on).
    void ChangeLerpTargetTransform(eng::Ref<eng::Transform> newLerpTarget,
                                   eng::Ref<eng::Transform> newLookTarget, float newPosSpeedMultiplier,
                                   float newRotSpeedMultiplier);

    static void Describe(eng::FieldList<CameraManager>& f);

protected:
    void Awake() override;
    void Start() override;
    void LateUpdate() override;

private:
    friend void RegisterCameraComponents();
    static void ResetShared();

    eng::Routine OffsetTransition(float newOffset);
    eng::Routine SpeedTransition(float pos, float rot);
};
