/*
 * Calls each engine area's registration function in turn. It keeps no flag of its own, so a
 * repeated call relies on guards like the one in RegisterAnimationComponents.
 */
#include "platform/EngineTypes.h"

#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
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
}

}  // namespace eng
