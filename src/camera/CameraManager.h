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

    // Eases the z component of _offset to newOffset; a later call supersedes a running one.
    void ChangeCamOffset(float newOffset);

    static void Describe(eng::FieldList<CameraManager>& f) { f.Add("_offset", &CameraManager::_offset); }

private:
    eng::Routine OffsetTransition(float newOffset);
};
