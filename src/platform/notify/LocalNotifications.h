#pragma once
// Local notifications: channels, notifications scheduled for a local date and time, and cancelling
// them all. Pending notifications are kept durably in <dataDir>/notifications.json (written as the
// settings are: a crash while saving leaves the old or the new list), so they survive a restart; one
// that falls due while the game runs is delivered at the end of that frame, and one that fell due
// while the game was closed is delivered in the first frame of the next start (at most
// kMaxShownAtStart of them: the latest; the older ones are dropped with one line). Delivery always
// writes an info line to the log and, when enabled, is shown on the desktop by a worker thread of the
// service over D-Bus: a bounded queue, a deadline per call, the list saved as each one is done, so no
// desktop service, however slow, holds up a frame. A desktop failure is one warning per run; a call
// that runs into its deadline switches the desktop off for the run.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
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

// Shows notifications on the desktop. Called on the service's worker thread only, one call at a time;
// each call returns within about kDeadlineSeconds. Cancel (from any thread) makes a call under way
// return at once.
class DesktopNotifier {
public:
    static constexpr double kDeadlineSeconds = 3;
    virtual ~DesktopNotifier() = default;
    // false with error (and timedOut when the deadline ran out) when it was not shown.
    virtual bool Show(const Notification& notification, std::string& error, bool& timedOut) = 0;
    virtual void Cancel() {}
};

// The session bus's notification service.
std::unique_ptr<DesktopNotifier> MakeDBusNotifier();

class LocalNotificationService final : public WorldSystem {
public:
    // At a start, at most this many of the reminders that fell due while the game was closed are shown.
    static constexpr size_t kMaxShownAtStart = 3;
    // Deliveries waiting for the desktop worker; further due ones wait in the list.
    static constexpr size_t kMaxQueued = 8;

    // Reads what dataDir/notifications.json holds. desktop: also show deliveries on the desktop
    // (notifier: how; null: the session bus).
    explicit LocalNotificationService(std::string dataDir, bool desktop = true,
                                      std::unique_ptr<DesktopNotifier> notifier = nullptr);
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
    // Not yet due, or due and waiting for the worker. Those the worker is showing are not in it (they
    // stay in the saved list until shown, so a kill in between shows them at the next start).
    const std::deque<PendingNotification>& Pending() const { return pending_; }
    size_t InDelivery() const { return inDelivery_.size(); }

    // Delivers everything due at the wall clock's current time; then saves if anything changed.
    void DeliverDue();
    void OnFrameEnd() override { DeliverDue(); }
    // Writes the pending list durably when it changed (or when `always`); false when writing failed.
    bool Save(bool always = false);
    void MarkChanged() { dirty_ = true; }
    const std::string& Path() const { return path_; }

private:
    struct Shown {
        int id;
        bool ok;
        bool timedOut;
        std::string error;
    };
    void Load();
    void Renumber();
    // Takes the worker's finished deliveries off the saved list.
    void CollectShown();
    void LogDelivery(const PendingNotification& pending);
    void StartWorker();
    void StopWorker();
    void WorkerLoop();

    std::string dataDir_;
    std::string path_;
    bool desktop_;
    bool desktopWarned_ = false;
    bool saveFailing_ = false;
    bool dirty_ = false;
    bool firstDelivery_ = true;
    int nextId_ = 1;
    int saveBackoff_ = 0;
    std::vector<NotificationChannel> channels_;
    std::deque<PendingNotification> pending_;
    // Handed to the worker, not yet shown (still saved).
    std::deque<PendingNotification> inDelivery_;

    // Shared with the worker, under mutex_.
    std::unique_ptr<DesktopNotifier> notifier_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PendingNotification> queue_;
    std::vector<Shown> shown_;
    bool stop_ = false;
    std::thread worker_;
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
