/*
 * Makes both component classes available under string names and hooks bone scheduling into world
 * resets.
 */
#include "jiggle/Register.h"

#include "jiggle/Jiggle.h"
#include "jiggle/JiggleScheduler.h"
#include "jiggle/ProceduralAnimation.h"
#include "platform/content/Content.h"

void RegisterJiggleComponents() {
    static bool done = false;
    // Without this guard, a second call would add the reset callback again.
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<VeskType::Jiggle>("Jiggle");
    r.Add<VeskType::ProceduralAnimation>("ProceduralAnimation");
    eng::World::AddStaticReset([] { VeskType::JiggleScheduler::Reset(); });
}
