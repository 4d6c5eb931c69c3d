#pragma once
// A trigger zone that switches the camera to another angle preset the first time the train's
// followed object passes into it. Its renderer marks the zone in the editor and is hidden in play.
#include "camera/CamType.h"
#include "platform/content/FieldsFwd.h"
#include "platform/scene/Object.h"

namespace eng {
class MeshRenderer;
}

class CameraChanger : public eng::Component {
public:
    // The camera-angle preset to switch to.
    CamType type = CamType::Original;
    // The zone may still fire; cleared when it has switched the camera.
    bool canDo = true;
    // The renderer on the same object, found on the first frame; none when there is nothing to hide.
    eng::Ref<eng::MeshRenderer> _renderer;

    static void Describe(eng::FieldList<CameraChanger>& f);

protected:
    void Start() override;
    void OnTriggerEnter(eng::Collider& other) override;
};
