#pragma once
// The camera rig. The camera chases an anchor object (a PlayerAngle's transform) that already has the
// wanted pose: every frame, after all updates, it moves a fraction of the way toward the anchor's
// position plus _offset and turns a fraction of the way toward the anchor's rotation. Switching angle
// swaps the anchor and briefly uses the angle's own chase speeds; ChangeCamOffset pulls the camera
// back as the train grows.
//
// Anchors carried by the train are read in a steadier frame than the train's own: level (the train's
// pitch and roll on hills, banked turns and loops do not tip the camera) and turned toward the road
// a little ahead, so that in a sharp bend the camera looks along the bend rather than at the ground
// beyond it. Whatever the anchor, the head of the train is kept inside the picture with a margin.
#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"
#include "platform/scene/Routine.h"

class SplineFollower;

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
    // Scene units along the road ahead of the train that a train-borne anchor turns toward.
    float _lookAhead = 10;
    // Share of the picture's half-width and half-height kept clear around the train's head.
    float _frameMargin = 0.12f;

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
    // The level is being replaced: the camera goes back to its authored pose (the view of every
    // level's start, where each road begins) and lands on the next anchor it is given at once,
    // instead of flying there from the old road's end.
    void AwaitNextLevel();
    // The pose the camera chases this frame: the anchor's, with the offset (and for a train-borne
    // anchor the level, look-ahead frame). False without an anchor.
    bool DesiredPose(eng::Vec3& position, eng::Quat& rotation);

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
    // Follows the level heading of the road a little ahead of the train.
    void TrackHeading(SplineFollower& master);
    // Turns the camera as little as it takes to bring the train's head inside the picture's margin.
    void KeepTrainInFrame(eng::Transform& cam);

    // The rig's pose as authored, taken on the first frame.
    eng::Vec3 homePosition_{0.0f};
    eng::Quat homeRotation_{1, 0, 0, 0};
    // Land on the next anchor given by ChangeLerpTargetTransform (from the first frame and after
    // AwaitNextLevel), and land on the current one this frame.
    bool awaitingAnchor_ = false;
    bool snap_ = false;
    // The level heading of the train-borne frame, kept while the road ahead is too steep to give one.
    eng::Vec3 heading_{0, 0, 1};
};
