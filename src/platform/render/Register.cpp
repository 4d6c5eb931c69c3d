#include "platform/render/Register.h"

#include "platform/content/Content.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"

namespace eng {

void RegisterPlatformComponents() {
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<MeshFilter>("MeshFilter");
    r.Add<MeshRenderer>("MeshRenderer");
    r.Add<LODGroup>("LODGroup");
    r.Add<MeshCollider>("MeshCollider");
    r.Add<Camera>("Camera");
    r.Add<RenderEnvironment>("RenderEnvironment");
}

}  // namespace eng
