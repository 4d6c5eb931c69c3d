#pragma once
// The game's local notifications: return reminders some time after the player leaves, notifications
// at fixed dates, and reward reminders on chosen or random days after leaving. Every time the game goes
// to the background the whole schedule is cancelled and made afresh, so reminders count from the last
// time the player left.
#include <optional>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/notify/LocalNotifications.h"
#include "platform/scene/Handle.h"
#include "platform/scene/Object.h"
#include "platform/time/Calendar.h"

struct NotificationAfterClosed {
    std::string title = "regularVesk_notification_title";
    std::string body = "regularVesk_notification_body";
    int hours = 24;
    int minutes = 30;
    int seconds = 0;

    static void Describe(eng::FieldList<NotificationAfterClosed>& f);
};

// A local calendar date and time of day; every entry needs a real date and hours 0 to 23.
struct NotificationEvent {
    std::string title = "regularVesk_notification_title";
    std::string body = "regularVesk_notification_body";
    int year = 0;
    int month = 0;
    int day = 0;
    int hours = 24;
    int minutes = 30;
    int seconds = 0;

    static void Describe(eng::FieldList<NotificationEvent>& f);
};

struct NotificationClaimRewardReminder {
    bool isActive = false;
    // Days after leaving on which a reminder always comes (0 = today).
    std::vector<int> guaranteedDaysAfterClose;
    bool randomizeDays = false;
    // x = first, y = last day of the inclusive range the random days come from.
    eng::Vec2Int minMaxDaysAfterClose{1, 15};
    int randomNotificationCount = 5;
    std::string title = "regularVesk_notification_title";
    std::string body = "regularVesk_notification_body";
    // Local time of day of every reward reminder.
    int hours = 12;
    int minutes = 30;
    int seconds = 0;

    // The guaranteed days, then (when there is room for them in the range) randomNotificationCount
    // distinct further days of the range in the order drawn.
    std::vector<int> GetRandomDaysAfterClose() const;

    static void Describe(eng::FieldList<NotificationClaimRewardReminder>& f);
};

class NotificationManager : public eng::Component {
public:
    static constexpr const char* ChannelId = "game_channel0";
    static constexpr const char* ReminderChannelId = "reminder_channel1";
    static constexpr const char* NewsChannelId = "news_channel2";

    NotificationClaimRewardReminder claimRewardReminder;
    std::vector<NotificationAfterClosed> notificationsAfterClosed;
    std::vector<NotificationEvent> notificationEvents;
    eng::Ref<eng::NotificationServiceManager> manager;
    std::string retentionIconName = "icon_0";
    std::string retentionLargeIconName = "icon_1";
    std::string eventIconName = "alarm";
    std::string eventLargeIconName = "icon_1";

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;

    void SendNotification(const std::string& title, const std::string& body,
                          const eng::LocalDateTime& deliveryTime, std::optional<int> badgeNumber,
                          bool reschedule, const std::string& channelId, const std::string& smallIcon,
                          const std::string& largeIcon);
    void RetentionReminderTest(const std::string& title, const std::string& body,
                               const eng::LocalDateTime& deliveryTime);
    void EventAlarmTest(const std::string& title, const std::string& body,
                        const eng::LocalDateTime& deliveryTime);
    // Cancels what was scheduled and schedules the configured set, counting from now. An event whose
    // fields are not a valid date and time raises ArgumentOutOfRangeError and ends the pass there.
    void ScheduleAll();

    static void Describe(eng::FieldList<NotificationManager>& f);
};
