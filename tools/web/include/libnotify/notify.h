#pragma once
// The web build has no desktop notification service: this stands in for libnotify's few calls, and
// notify_init always fails, so nothing is ever shown (the page is told not to try).
typedef int gboolean;
typedef struct {
    const char* message;
} GError;
typedef struct NotifyNotification NotifyNotification;
#define G_OBJECT(o) (o)
static inline gboolean notify_init(const char*) { return 0; }
static inline void notify_uninit(void) {}
static inline NotifyNotification* notify_notification_new(const char*, const char*, const char*) { return 0; }
static inline gboolean notify_notification_show(NotifyNotification*, GError**) { return 0; }
static inline void g_error_free(GError*) {}
static inline void g_object_unref(void*) {}
