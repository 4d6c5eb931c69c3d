#include "platform/EngineTypes.h"

#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/content/SteppedSceneRead.h"
#include "platform/mesh/MeshAsset.h"
#include "platform/notify/LocalNotifications.h"
#include "platform/particles/ParticleBurst.h"
#include "platform/physics/Physics.h"
#include "platform/render/Register.h"
#include "platform/ui/Widgets.h"

namespace eng {

void RegisterEngineComponents() {
    RegisterRenderComponents();
    RegisterPhysicsComponents();
    RegisterAnimationComponents();
    RegisterParticleComponents();
    RegisterWidgetComponents();
    RegisterNotifyComponents();
    RegisterAudioComponents();
    // A scene read in steps (no threads) decodes its sounds and meshes one a step too. Failures are
    // left to the scene's own load, which reports them.
    SteppedSceneRead::AddFileKind(".wav", [](ContentLibrary& library, const std::string& path) {
        (void)LoadAudioClip(library, path);
    });
    SteppedSceneRead::AddFileKind(".glb", [](ContentLibrary& library, const std::string& path) {
        (void)LoadMeshAsset(library, path);
    });
}

}  // namespace eng
