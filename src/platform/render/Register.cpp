/*
 * Adds the rendering component types to the shared registry under fixed names; a static flag, set
 * before the first Add, turns later calls into no-ops.
 */
#include "platform/render/Register.h"

#include "platform/content/Content.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"

namespace eng {

void RegisterRenderComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry& r = ComponentRegistry::Get();
    r.Add<MeshFilter>("MeshFilter");
    r.Add<MeshRenderer>("MeshRenderer");
    r.Add<LODGroup>("LODGroup");
    r.Add<Camera>("Camera");
    r.Add<RenderEnvironment>("RenderEnvironment");
}

}  // namespace eng
