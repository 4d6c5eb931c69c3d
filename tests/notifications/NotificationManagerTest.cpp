/*
 * Drives a NotificationManager through simulated departures from the game and checks which local
 * notifications are then pending, along with the calendar type their times are written in. Most
 * fixture tests fill the manager's public settings, run a frame, then set a manual clock and pause
 * the application; the pause triggers the scheduling, so the settings must be in place before it.
 * Results are read back from the notification service's pending list. The random-day test calls
 * the reward reminder directly, and the calendar test needs no world at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "notifications/NotificationManager.h"
#include "platform/notify/LocalNotifications.h"
#include "platform/time/Calendar.h"

namespace {

using eng::LocalDateTime;

class NotificationManagerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        service = &world->AddSystem<eng::LocalNotificationService>(dataDir, false);
        eng::GameObject& object = world->CreateObject("Notifications");
        object.AddComponent<eng::NotificationServiceManager>();
        manager = &object.AddComponent<NotificationManager>();
    }
    // Leaves the game at this local time.
    void LeaveAt(const LocalDateTime& local) {
        // The clock is set before the pause because delivery times are worked out from the moment
        // of leaving. Two tests call this twice without a resume in between and rely on the second
        // pause scheduling afresh.
        clock->SetLocal(local);
        world->SetApplicationPause(true);
    }
    // Keeps the service's own order and does not sort, so comparing the result with a list also
    // checks the order of scheduling.
    std::vector<LocalDateTime> Deliveries() const {
        std::vector<LocalDateTime> out;
        for (const auto& p : service->Pending()) out.push_back(p.notification.deliveryTime);
        return out;
    }

    std::shared_ptr<eng::ManualWallClock> clock = std::make_shared<eng::ManualWallClock>();
    // Must stay below clock: members are initialised in declaration order, and this one takes the
    // pointer that clock holds.
    eng::ScopedWallClock scopedClock{clock};
    eng::LocalNotificationService* service = nullptr;
    NotificationManager* manager = nullptr;
};

TEST_F(NotificationManagerTest, RegistersTheThreeChannelsInOrderWithTheirSettings) {
    Frames(1);
    const auto& channels = service->Channels();
    // Stops the test on a mismatch, since the loop below indexes channels 0 to 2.
    ASSERT_EQ(channels.size(), 3u);
    const char* expected[3][3] = {{"game_channel0", "Game Alerts", "Game notifications"},
                                  {"news_channel2", "News", "News and Events"},
                                  {"reminder_channel1", "Reminders", "Reminders"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(channels[i].id, expected[i][0]);
        EXPECT_EQ(channels[i].name, expected[i][1]);
        EXPECT_EQ(channels[i].description, expected[i][2]);
        EXPECT_TRUE(channels[i].showsBadge && channels[i].vibrates);
        EXPECT_FALSE(channels[i].showsLights || channels[i].highPriority);
        EXPECT_EQ(channels[i].importance, eng::NotificationImportance::High);
        EXPECT_EQ(channels[i].lockScreenVisibility, eng::LockScreenVisibility::Public);
        EXPECT_TRUE(channels[i].vibrationPattern.empty());
    }
}

TEST_F(NotificationManagerTest, AReminderCountsFromTheLastTimeThePlayerLeft) {
    NotificationAfterClosed reminder;
    reminder.title = "Back?";
    reminder.hours = 24;
    reminder.minutes = 30;
    manager->notificationsAfterClosed = {reminder};
    Frames(1);

    LeaveAt({2026, 3, 10, 10, 0, 0});
    ASSERT_EQ(service->Pending().size(), 1u);
    const eng::PendingNotification& p = service->Pending()[0];
    // Hours and minutes are an offset here, not a time of day: 10 March 10:00 plus 24 h 30 min is
    // 11 March 10:30.
    EXPECT_EQ(p.notification.deliveryTime, (LocalDateTime{2026, 3, 11, 10, 30, 0}));
    EXPECT_EQ(p.notification.group, "reminder_channel1");
    EXPECT_EQ(p.notification.smallIcon, "icon_0");
    EXPECT_EQ(p.notification.largeIcon, "icon_1");
    EXPECT_EQ(p.notification.title, "Back?");
    EXPECT_FALSE(p.notification.badgeNumber.has_value());
    EXPECT_FALSE(p.reschedule);

    // Coming back does nothing; leaving again replaces the schedule.
    world->SetApplicationPause(false);
    EXPECT_EQ(service->Pending().size(), 1u);
    LeaveAt({2026, 3, 10, 11, 0, 0});
    // A single entry shows that the earlier 10:30 reminder was removed and not kept beside the new
    // one.
    EXPECT_EQ(Deliveries(), (std::vector<LocalDateTime>{{2026, 3, 11, 11, 30, 0}}));
}

TEST_F(NotificationManagerTest, RewardDaysSkipTodayOnceItsTimeHasPassedAndNegativeDays) {
    // A reference into the manager, so switching isActive off further down reaches the manager
    // without assigning the settings again.
    NotificationClaimRewardReminder& reward = manager->claimRewardReminder;
    reward.isActive = true;
    reward.guaranteedDaysAfterClose = {0, 1, -2, 3};
    reward.hours = 12;
    reward.minutes = 30;
    Frames(1);

    LeaveAt({2026, 2, 27, 9, 0, 0});
    // Here hours and minutes are a time of day and the list holds day offsets. Leaving at 09:00,
    // day 0 is still ahead at 12:30, day 1 is 28 February, -2 yields nothing, and day 3 is 2 March
    // because 2026 has no 29 February.
    EXPECT_EQ(Deliveries(),
              (std::vector<LocalDateTime>{
                  {2026, 2, 27, 12, 30, 0}, {2026, 2, 28, 12, 30, 0}, {2026, 3, 2, 12, 30, 0}}));
    for (const auto& p : service->Pending()) {
        EXPECT_EQ(p.notification.group, "game_channel0");
        EXPECT_EQ(p.notification.smallIcon, "alarm");
        EXPECT_EQ(p.notification.largeIcon, "icon_1");
    }
    // At 13:00 today's 12:30 is over, so day 0 drops out while the later days keep their dates.
    LeaveAt({2026, 2, 27, 13, 0, 0});
    EXPECT_EQ(Deliveries(), (std::vector<LocalDateTime>{{2026, 2, 28, 12, 30, 0}, {2026, 3, 2, 12, 30, 0}}));

    reward.isActive = false;
    LeaveAt({2026, 2, 27, 9, 0, 0});
    // An inactive reminder still clears what the previous departure scheduled; the two entries
    // from before must not survive.
    EXPECT_TRUE(service->Pending().empty());
}

TEST_F(NotificationManagerTest, RandomDaysComeAfterTheGuaranteedOnesWhenThereIsRoom) {
    struct Case {
        const char* name;
        std::vector<int> guaranteed;
        int min, max, count;
        size_t expectedSize;
    };
    // Both bounds are inclusive, and it is all or nothing: 1..15 less two guaranteed days leaves
    // 13, so five are drawn and the size is 7, while 1..3 leaves one and none is drawn. {2, 2}
    // takes two places from 1..6, leaving 4 < 5. Day 20 takes no place from 1..5, so all five fit
    // and the size is 6.
    const Case cases[] = {
        {"five of 3..15", {1, 2}, 1, 15, 5, 7},      {"no room: free 1 < 5", {1, 2}, 1, 3, 5, 2},
        {"exactly enough room", {1, 2}, 1, 7, 5, 7}, {"no draws", {1, 2}, 1, 15, 0, 2},
        {"repeats count twice", {2, 2}, 1, 6, 5, 2}, {"guaranteed outside the range", {20}, 1, 5, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationClaimRewardReminder reward;
        reward.guaranteedDaysAfterClose = c.guaranteed;
        reward.minMaxDaysAfterClose = {c.min, c.max};
        reward.randomNotificationCount = c.count;
        for (int draw = 0; draw < 20; ++draw) {
            const std::vector<int> days = reward.GetRandomDaysAfterClose();
            // Has to hold before the iterator arithmetic below, which would run past the end of a
            // list shorter than the guaranteed part.
            ASSERT_EQ(days.size(), c.expectedSize);
            EXPECT_TRUE(std::equal(c.guaranteed.begin(), c.guaranteed.end(), days.begin()));
            const std::set<int> added(days.begin() + static_cast<long>(c.guaranteed.size()), days.end());
            EXPECT_EQ(added.size(), days.size() - c.guaranteed.size()) << "random days are distinct";
            for (const int d : added) {
                EXPECT_GE(d, c.min);
                EXPECT_LE(d, c.max);
                EXPECT_EQ(std::count(c.guaranteed.begin(), c.guaranteed.end(), d), 0);
            }
        }
    }
}

TEST_F(NotificationManagerTest, EventsAreHandedOverEvenWhenPastAndAnInvalidDateEndsThePass) {
    NotificationAfterClosed reminder;
    NotificationEvent past;
    past.year = 2020, past.month = 1, past.day = 1, past.hours = 8, past.minutes = 0;
    NotificationEvent invalid = past;
    invalid.month = 2, invalid.day = 30;
    NotificationEvent later = past;
    later.year = 2030;
    manager->notificationsAfterClosed = {reminder};
    manager->notificationEvents = {past, invalid, later};
    manager->claimRewardReminder.isActive = true;
    manager->claimRewardReminder.guaranteedDaysAfterClose = {1};
    Frames(1);

    LeaveAt({2026, 6, 1, 10, 0, 0});
    // The untouched reminder's defaults amount to 24 h 30 min. Reminders come first, then events
    // in list order; the invalid second event ends the pass, so neither the 2030 event nor the
    // reward day is scheduled, while the entries already handed over stay.
    EXPECT_EQ(Deliveries(), (std::vector<LocalDateTime>{{2026, 6, 2, 10, 30, 0}, {2020, 1, 1, 8, 0, 0}}));
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "2020-02-30 08:00:00 is not a valid date"), 1) << log.Dump();

    // Without the broken entry the pass goes through; the past event is delivered at once.
    manager->notificationEvents = {past, later};
    LeaveAt({2026, 6, 1, 10, 0, 0});
    // One reminder, two events and one reward day. The next frame delivers the overdue event and
    // leaves three.
    EXPECT_EQ(service->Pending().size(), 4u);
    Frames(1);
    EXPECT_EQ(service->Pending().size(), 3u);
    EXPECT_EQ(log.Count(eng::LogLevel::Info, "delivered on game_channel0 (due 2020-01-01 08:00:00)"), 1)
        << log.Dump();
}

TEST(LocalDateTimeTest, ValidatesAndAddsCalendarTime) {
    EXPECT_TRUE((LocalDateTime{2028, 2, 29, 23, 59, 59}).Valid());
    // 1900 is no leap year because a century must be divisible by 400, and hour 24 is out of range
    // even with a valid date.
    const LocalDateTime invalid[] = {{2027, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0},  {2026, 13, 1, 0, 0, 0},
                                     {2026, 4, 31, 0, 0, 0}, {2026, 1, 1, 24, 30, 0}, {0, 0, 0, 24, 30, 0},
                                     {2026, 1, 1, 0, 60, 0}};
    for (const LocalDateTime& t : invalid) {
        EXPECT_FALSE(t.Valid()) << t.ToString();
        EXPECT_THROW(LocalDateTime::Make(t.year, t.month, t.day, t.hour, t.minute, t.second),
                     eng::ArgumentOutOfRangeError);
    }
    EXPECT_EQ((LocalDateTime{2026, 12, 31, 23, 0, 0}).AddSeconds(2 * 3600),
              (LocalDateTime{2027, 1, 1, 1, 0, 0}));
    EXPECT_EQ((LocalDateTime{2028, 2, 28, 12, 30, 0}).AddDays(1), (LocalDateTime{2028, 2, 29, 12, 30, 0}));
    // Going back 730 days crosses the leap year 1968: 365 days lead to 31 December 1968, and 365
    // more only to 1 January 1968.
    EXPECT_EQ((LocalDateTime{1969, 12, 31, 0, 0, 0}).AddDays(-365 * 2), (LocalDateTime{1968, 1, 1, 0, 0, 0}));
    // The offset is local time minus UTC, here -3 h 30 min, so local midnight is 03:30 UTC.
    eng::ManualWallClock clock(-(3 * 3600 + 1800));
    clock.SetLocal({2026, 1, 1, 0, 0, 0});
    EXPECT_EQ(clock.UtcNow(), (LocalDateTime{2026, 1, 1, 3, 30, 0}).SerialSeconds());
    EXPECT_EQ(clock.LocalNow(), (LocalDateTime{2026, 1, 1, 0, 0, 0}));
}

}  // namespace
