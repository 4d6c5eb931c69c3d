#pragma once
// The camera rig. This part of it: the offset that pulls the camera back as the train grows.
#include "flow/Singleton.h"
#include "platform/content/Fields.h"
#include "platform/scene/Routine.h"

class CameraManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(CameraManager)

public:
    // Offset from the camera anchor; ChangeCamOffset animates its z component.
    eng::Vec3 _offset{0.0f};
    float lastTargetOffset = 0;
    eng::RoutineHandle camOffsetRoutine;

    // The anchor the camera chases and what it looks at (the chase itself comes with the camera rig).
    eng::Ref<eng::Transform> _target;
    eng::Ref<eng::Transform> _lookAtTarget;
    float posSpeedMultiplier = -1;
    float rotSpeedMultiplier = -1;

    // Eases the z component of _offset to newOffset; a later call supersedes a running one.
    void ChangeCamOffset(float newOffset);
    float GetOffset() const { return lastTargetOffset; }
    void SetTarget(eng::Ref<eng::Transform> target, eng::Ref<eng::Transform> lookTarget) {
        _target = target;
        _lookAtTarget = lookTarget;
    }
    // Switches the anchor; the chase speeds' transition comes with the camera rig.
    void ChangeLerpTargetTransform(eng::Ref<eng::Transform> newLerpTarget, eng::Ref<eng::Transform> newLookTarget,
                                   float newPosSpeedMultiplier, float newRotSpeedMultiplier) {
        SetTarget(newLerpTarget, newLookTarget);
        posSpeedMultiplier = newPosSpeedMultiplier;
        rotSpeedMultiplier = newRotSpeedMultiplier;
    }

    static void Describe(eng::FieldList<CameraManager>& f) { f.Add("_offset", &CameraManager::_offset); }

private:
    eng::Routine OffsetTransition(float newOffset);
};
