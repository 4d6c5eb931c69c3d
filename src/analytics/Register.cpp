/*
 * Guards both registrations with one function-local flag, so a repeated call adds neither the
 * component nor the static reset again.
 */
#include "analytics/Register.h"

#include "analytics/AnalyticsManager.h"
#include "analytics/VeskAnalytics.h"
#include "platform/content/Content.h"

void RegisterAnalyticsComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<AnalyticsManager>("AnalyticsManager");
    eng::World::AddStaticReset([] { VeskAnalytics::Reset(); });
}
