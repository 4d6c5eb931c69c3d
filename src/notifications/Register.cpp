/*
 * Adds the component to the registry under its name, with a static flag stopping repeats.
 */
#include "notifications/Register.h"

#include "notifications/NotificationManager.h"
#include "platform/content/Content.h"

void RegisterNotificationComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry::Get().Add<NotificationManager>("NotificationManager");
}
