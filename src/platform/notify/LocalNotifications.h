#pragma once
// Local notifications: channels, notifications scheduled for a local date and time, and cancelling
// them all. Pending notifications are kept durably in <dataDir>/notifications.json (written as the
// settings are: a crash while saving leaves the old or the new list), so they survive a restart; one
// that falls due while the game runs is delivered at the end of that frame, and one that fell due
// while the game was closed is delivered in the first frame of the next start. Delivery always writes
// an info line to the log and, when enabled and a desktop notification service is there, shows it
// through libnotify (best effort: a failure is logged as a warning).
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/Fields.h"
#include "platform/scene/Object.h"
#include "platform/scene/World.h"
#include "platform/time/Calendar.h"

namespace eng {

// The service's importance scale.
enum class NotificationImportance { None = 0, Low = 2, Default = 3, High = 4 };
enum class LockScreenVisibility { Secret = -1, Private = 0, Public = 1 };

struct NotificationChannel {
    std::string id;
    std::string name;
    std::string description;
    bool showsBadge = true;
    bool vibrates = true;
    bool showsLights = false;
    bool highPriority = false;
    NotificationImportance importance = NotificationImportance::Default;
    LockScreenVisibility lockScreenVisibility = LockScreenVisibility::Public;
    // Empty: the device's own pattern.
    std::vector<int> vibrationPattern;
};

struct Notification {
    std::string title;
    std::string body;
    // The channel it is shown on.
    std::string group;
    LocalDateTime deliveryTime;
    std::string smallIcon;
    std::string largeIcon;
    std::optional<int> badgeNumber;
};

struct PendingNotification {
    int id = 0;
    Notification notification;
    // Whether the service schedules it again after the device restarts.
    bool reschedule = false;
    // The instant deliveryTime named when it was scheduled (UTC seconds).
    long long deliverAtUtc = 0;
};

class LocalNotificationService final : public WorldSystem {
public:
    // Reads what dataDir/notifications.json holds. desktop: also show deliveries through libnotify.
    explicit LocalNotificationService(std::string dataDir, bool desktop = true);
    // Saves what changed since the last save.
    ~LocalNotificationService() override;
    LocalNotificationService(const LocalNotificationService&) = delete;
    LocalNotificationService& operator=(const LocalNotificationService&) = delete;

    void RegisterChannels(std::vector<NotificationChannel> channels);
    const std::vector<NotificationChannel>& Channels() const { return channels_; }

    // The record stays valid until the next call that changes the pending list; a change made to it
    // through the pointer is saved with the list.
    PendingNotification* Schedule(const Notification& notification);
    void CancelAll();
    const std::deque<PendingNotification>& Pending() const { return pending_; }

    // Delivers everything due at the wall clock's current time; then saves if anything changed.
    void DeliverDue();
    void OnFrameEnd() override { DeliverDue(); }
    // Writes the pending list durably when it changed (or when `always`); false when writing failed.
    bool Save(bool always = false);
    void MarkChanged() { dirty_ = true; }
    const std::string& Path() const { return path_; }

private:
    void Load();
    void Deliver(const PendingNotification& pending);

    std::string dataDir_;
    std::string path_;
    bool desktop_;
    bool desktopReady_ = false;
    bool dirty_ = false;
    int nextId_ = 1;
    int saveBackoff_ = 0;
    std::vector<NotificationChannel> channels_;
    std::deque<PendingNotification> pending_;
};

// The current world's service, added on first use with the stored settings' data directory.
LocalNotificationService& Notifications();

// The service manager that game code attaches beside the component that schedules notifications.
class NotificationServiceManager : public Component {
public:
    void Initialize(std::vector<NotificationChannel> channels);
    // An empty notification to fill in; none when the service cannot take notifications.
    std::optional<Notification> CreateNotification();
    // The pending record, or none when the notification cannot be scheduled.
    PendingNotification* ScheduleNotification(const Notification& notification);
    void CancelAllNotifications();

    static void Describe(FieldList<NotificationServiceManager>&) {}
};

// Registers NotificationServiceManager with the content registry. Safe to call more than once.
void RegisterNotifyComponents();

}  // namespace eng
