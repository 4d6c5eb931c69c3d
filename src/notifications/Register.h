#pragma once

// Registers NotificationManager with the content registry. Safe to call more than once.
void RegisterNotificationComponents();
