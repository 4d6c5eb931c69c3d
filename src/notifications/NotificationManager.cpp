/*
 * Builds the game's schedule of local notifications and hands it to the notification service.
 * Awake finds the service, Start registers the channels, and each pause then runs ScheduleAll,
 * which clears the old schedule and works out delivery times for the after-close reminders, the
 * dated events and the reward reminders, in that order. These pass through two small wrappers that
 * choose channel and icons, and end in SendNotification, the one place where a notification is
 * created and scheduled.
 */
#include "notifications/NotificationManager.h"

#include <algorithm>

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"

std::vector<int> NotificationClaimRewardReminder::GetRandomDaysAfterClose() const {
    const int min = minMaxDaysAfterClose.x;
    const int max = minMaxDaysAfterClose.y;
    const int k = randomNotificationCount;
    std::vector<int> result = guaranteedDaysAfterClose;
    // Counted with repeats, as the drawing below needs room for k values none of which is in result.
    const long long inRange =
        std::count_if(result.begin(), result.end(), [&](int d) { return d >= min && d <= max; });
    // Days of the range still open, worked out in 64 bits so that a wide range cannot overflow.
    // With guaranteed days 1, 3 and 20 and the range 1 to 15, two fall inside and 13 stay open. A
    // reversed range gives zero or less.
    const long long free = static_cast<long long>(max) - min + 1 - inRange;
    // Too few open days means no random days at all, rather than as many as fit. The drawing loop
    // relies on this check: without enough open days it would never end. Repeated guaranteed days
    // only make the count smaller, so they cannot let a hopeless draw through.
    if (free < k || k < 1) return result;
    for (int added = 0; added < k;) {
        // The upper bound is exclusive, so one is added to let the last day be drawn.
        const int day = eng::World::Current().random().Range(min, max + 1);
        // A day already in the list, guaranteed or drawn earlier, is thrown away without counting,
        // which keeps the added days distinct.
        if (std::find(result.begin(), result.end(), day) != result.end()) continue;
        result.push_back(day);
        ++added;
    }
    return result;
}

void NotificationManager::Awake() {
    // Start and the scheduling both go through this reference, so it is fetched before either
    // runs.
    manager = eng::Ref<eng::NotificationServiceManager>(GetComponent<eng::NotificationServiceManager>());
}

void NotificationManager::Start() {
    // The channels differ only in id, name and description; a setting changed here changes for all
    // of them.
    auto channel = [](const char* id, const char* name, const char* description) {
        eng::NotificationChannel c;
        c.id = id;
        c.name = name;
        c.description = description;
        c.showsBadge = true;
        c.vibrates = true;
        c.showsLights = false;
        c.highPriority = false;
        c.importance = eng::NotificationImportance::High;
        c.lockScreenVisibility = eng::LockScreenVisibility::Public;
        return c;
    };
    manager->Initialize({channel(ChannelId, "Game Alerts", "Game notifications"),
                         channel(NewsChannelId, "News", "News and Events"),
                         channel(ReminderChannelId, "Reminders", "Reminders")});
}

void NotificationManager::OnApplicationPause(bool paused) {
    // Only going to the background schedules. Coming back leaves the schedule standing until the
    // next pause.
    if (paused) ScheduleAll();
}

void NotificationManager::ScheduleAll() {
    // Without this, each pause would add another full set beside the one made at the pause before.
    manager->CancelAllNotifications();
    // Read once, so the whole set counts from the same moment.
    const eng::LocalDateTime now = eng::Clocks().LocalNow();
    for (const NotificationAfterClosed& n : notificationsAfterClosed) {
        // The long long factors keep the sum out of int range trouble. The default of 24 hours 30
        // minutes comes to 88200 seconds after leaving.
        const eng::LocalDateTime delivery = now.AddSeconds(n.hours * 3600LL + n.minutes * 60LL + n.seconds);
        RetentionReminderTest(n.title, n.body, delivery);
    }
    // An entry with an invalid date raises its error here, after the reminders above are scheduled
    // and before the reward reminders are reached.
    for (const NotificationEvent& e : notificationEvents) {
        // Dates already past are handed over like any other.
        const eng::LocalDateTime delivery =
            eng::LocalDateTime::Make(e.year, e.month, e.day, e.hours, e.minutes, e.seconds);
        EventAlarmTest(e.title, e.body, delivery);
    }
    const NotificationClaimRewardReminder& reward = claimRewardReminder;
    if (!reward.isActive) return;
    const std::vector<int> days =
        reward.randomizeDays ? reward.GetRandomDaysAfterClose() : reward.guaranteedDaysAfterClose;
    // Counted from today's midnight, not from now, so reminders come at a fixed time of day: 12:30
    // is 45000 seconds after midnight. The day offsets below are added to this.
    const eng::LocalDateTime base =
        now.Midnight().AddSeconds(reward.hours * 3600LL + reward.minutes * 60LL + reward.seconds);
    for (const int d : days) {
        if (d < 0) continue;
        // Today's reminder is dropped once its time has passed. Leaving at 13:00 with a 12:30
        // reminder skips day 0, and day 1 comes tomorrow at 12:30; leaving at exactly 12:30:00
        // still keeps day 0.
        if (d == 0 && now > base) continue;
        EventAlarmTest(reward.title, reward.body, base.AddDays(d));
    }
}

void NotificationManager::SendNotification(const std::string& title, const std::string& body,
                                           const eng::LocalDateTime& deliveryTime,
                                           std::optional<int> badgeNumber, bool reschedule,
                                           const std::string& channelId, const std::string& smallIcon,
                                           const std::string& largeIcon) {
    std::optional<eng::Notification> notification = manager->CreateNotification();
    // When the service gives no notification, this one is dropped quietly and the rest of the pass
    // goes on.
    if (!notification) return;
    notification->title = title;
    notification->body = body;
    // The channel id travels as the group; an empty one falls back to the general game channel.
    notification->group = channelId.empty() ? ChannelId : channelId;
    notification->deliveryTime = deliveryTime;
    notification->smallIcon = smallIcon;
    notification->largeIcon = largeIcon;
    // Without a badge number the created notification keeps the value it came with.
    if (badgeNumber) notification->badgeNumber = *badgeNumber;
    // The reschedule flag belongs to the pending entry, not the notification, so it can be set
    // only after scheduling and only when an entry comes back.
    if (eng::PendingNotification* pending = manager->ScheduleNotification(*notification))
        pending->reschedule = reschedule;
}

void NotificationManager::RetentionReminderTest(const std::string& title, const std::string& body,
                                                const eng::LocalDateTime& deliveryTime) {
    SendNotification(title, body, deliveryTime, std::nullopt, false, ReminderChannelId, retentionIconName,
                     retentionLargeIconName);
}

// Serves both the dated events and the reward reminders, which therefore share the game channel
// and the event icons.
void NotificationManager::EventAlarmTest(const std::string& title, const std::string& body,
                                         const eng::LocalDateTime& deliveryTime) {
    SendNotification(title, body, deliveryTime, std::nullopt, false, ChannelId, eventIconName,
                     eventLargeIconName);
}

void NotificationAfterClosed::Describe(eng::FieldList<NotificationAfterClosed>& f) {
    f.Add("title", &NotificationAfterClosed::title);
    f.Add("body", &NotificationAfterClosed::body);
    f.Add("hours", &NotificationAfterClosed::hours);
    f.Add("minutes", &NotificationAfterClosed::minutes);
    f.Add("seconds", &NotificationAfterClosed::seconds);
}

void NotificationEvent::Describe(eng::FieldList<NotificationEvent>& f) {
    f.Add("title", &NotificationEvent::title);
    f.Add("body", &NotificationEvent::body);
    f.Add("year", &NotificationEvent::year);
    f.Add("month", &NotificationEvent::month);
    f.Add("day", &NotificationEvent::day);
    f.Add("hours", &NotificationEvent::hours);
    f.Add("minutes", &NotificationEvent::minutes);
    f.Add("seconds", &NotificationEvent::seconds);
}

// The day range and the random count matter only while randomizeDays is on; otherwise the
// guaranteed days are used alone.
void NotificationClaimRewardReminder::Describe(eng::FieldList<NotificationClaimRewardReminder>& f) {
    f.Add("isActive", &NotificationClaimRewardReminder::isActive);
    f.Add("guaranteedDaysAfterClose", &NotificationClaimRewardReminder::guaranteedDaysAfterClose);
    f.Add("randomizeDays", &NotificationClaimRewardReminder::randomizeDays);
    f.Add("minMaxDaysAfterClose", &NotificationClaimRewardReminder::minMaxDaysAfterClose);
    f.Add("randomNotificationCount", &NotificationClaimRewardReminder::randomNotificationCount);
    f.Add("title", &NotificationClaimRewardReminder::title);
    f.Add("body", &NotificationClaimRewardReminder::body);
    f.Add("hours", &NotificationClaimRewardReminder::hours);
    f.Add("minutes", &NotificationClaimRewardReminder::minutes);
    f.Add("seconds", &NotificationClaimRewardReminder::seconds);
}

// The service reference is not listed, since Awake looks it up at run time.
void NotificationManager::Describe(eng::FieldList<NotificationManager>& f) {
    f.Add("claimRewardReminder", &NotificationManager::claimRewardReminder);
    f.Add("notificationsAfterClosed", &NotificationManager::notificationsAfterClosed);
    f.Add("notificationEvents", &NotificationManager::notificationEvents);
    f.Add("retentionIconName", &NotificationManager::retentionIconName);
    f.Add("retentionLargeIconName", &NotificationManager::retentionLargeIconName);
    f.Add("eventIconName", &NotificationManager::eventIconName);
    f.Add("eventLargeIconName", &NotificationManager::eventLargeIconName);
}
