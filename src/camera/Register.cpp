/*
 * Adds two component types and one world reset, with a static flag that makes repeat calls do
 * nothing.
 */
#include "camera/Register.h"

#include "camera/CameraManager.h"
#include "camera/FollowScript.h"
#include "platform/content/Content.h"

void RegisterCameraComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<CameraManager>("CameraManager");
    r.Add<FollowScript>("FollowScript");
    // ResetShared is private; CameraManager befriends this function for it.
    eng::World::AddStaticReset(&CameraManager::ResetShared);
}
