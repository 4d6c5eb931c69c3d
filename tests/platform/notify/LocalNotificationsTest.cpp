#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/EngineServices.h"
#include "platform/core/Log.h"
#include "platform/notify/LocalNotifications.h"
#include "platform/scene/World.h"
#include "platform/time/Calendar.h"
#include "TempDir.h"

namespace {

using eng::LocalDateTime;

class LocalNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Log::SetStderr(false);
        dir = tmp.path();
        clock->SetLocal({2026, 5, 1, 9, 0, 0});
    }
    void TearDown() override {
        eng::Log::SetStderr(true);
    }
    static eng::Notification Make(const std::string& title, const LocalDateTime& when) {
        eng::Notification n;
        n.title = title;
        n.body = title + " body";
        n.group = "game_channel0";
        n.deliveryTime = when;
        n.smallIcon = "alarm";
        n.largeIcon = "icon_1";
        return n;
    }

    eng::test::TempDir tmp;
    std::string dir;
    std::shared_ptr<eng::ManualWallClock> clock = std::make_shared<eng::ManualWallClock>(2 * 3600);
    eng::ScopedWallClock scopedClock{clock};
    eng::LogCapture log;
};

TEST_F(LocalNotificationsTest, PendingNotificationsSurviveARestartAndAreDeliveredWhenDue) {
    {
        eng::LocalNotificationService service(dir, false);
        eng::Notification badge = Make("soon", {2026, 5, 1, 10, 0, 0});
        badge.badgeNumber = 3;
        service.Schedule(badge)->reschedule = true;
        service.Schedule(Make("later", {2026, 5, 3, 10, 0, 0}));
        service.Schedule(Make("while closed", {2026, 5, 2, 8, 0, 0}));
        service.DeliverDue();
    }
    // An hour and a half later the first is due; it is delivered once, while the game runs.
    clock->Advance(90 * 60);
    {
        eng::LocalNotificationService service(dir, false);
        ASSERT_EQ(service.Pending().size(), 3u);
        const eng::PendingNotification& first = service.Pending()[0];
        EXPECT_EQ(first.notification.title, "soon");
        EXPECT_EQ(first.notification.badgeNumber, 3);
        EXPECT_TRUE(first.reschedule);
        EXPECT_FALSE(service.Pending()[1].reschedule);
        EXPECT_EQ(first.notification.deliveryTime, (LocalDateTime{2026, 5, 1, 10, 0, 0}));
        service.DeliverDue();
        service.DeliverDue();
        EXPECT_EQ(service.Pending().size(), 2u);
        EXPECT_EQ(
            log.Count(eng::LogLevel::Info, "delivered on game_channel0 (due 2026-05-01 10:00:00): \"soon\""),
            1)
            << log.Dump();
    }
    // The game stays closed past the next one: the next start delivers it in its first frame.
    clock->SetLocal({2026, 5, 2, 12, 0, 0});
    {
        eng::EngineWorld world;
        auto& service = world.AddSystem<eng::LocalNotificationService>(dir, false);
        EXPECT_EQ(service.Pending().size(), 2u);
        world.Step(1.0 / 60);
        ASSERT_EQ(service.Pending().size(), 1u);
        EXPECT_EQ(service.Pending()[0].notification.title, "later");
        EXPECT_TRUE(log.Contains("\"while closed\""));
        service.CancelAll();
    }
    eng::LocalNotificationService service(dir, false);
    EXPECT_TRUE(service.Pending().empty());
}

TEST_F(LocalNotificationsTest, ABrokenFileIsReportedAndDesktopDeliveryIsBestEffort) {
    {
        FILE* f = std::fopen((dir + "/notifications.json").c_str(), "w");
        // One broken entry beside a good one, due next week.
        std::fputs("{\"pending\": [{\"title\": 5}, {\"id\": 3, \"title\": \"kept\", \"body\": \"b\", "
                   "\"group\": \"game_channel0\", \"delivery\": \"2026-05-08 09:00:00\", "
                   "\"deliver_at_utc\": 1778223600, \"small_icon\": \"alarm\", \"large_icon\": \"icon_1\", "
                   "\"reschedule\": false, \"badge\": null}], \"next_id\": 2}",
                   f);
        std::fclose(f);
    }
    eng::LocalNotificationService service(dir, true);
    ASSERT_EQ(service.Pending().size(), 1u);
    EXPECT_EQ(service.Pending()[0].notification.title, "kept");
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "1 entry is not a pending notification; dropped"), 1)
        << log.Dump();
    // Whether or not a desktop service answers here, delivery goes to the log and nothing breaks.
    service.Schedule(Make("now", {2026, 5, 1, 9, 0, 0}));
    service.DeliverDue();
    ASSERT_EQ(service.Pending().size(), 1u);
    EXPECT_EQ(service.Pending()[0].notification.title, "kept");
    EXPECT_EQ(log.Count(eng::LogLevel::Info, "\"now\""), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// A process killed at a random moment while it saves again and again leaves a list that reads back
// whole: the last saved one or the one before.
TEST_F(LocalNotificationsTest, AKilledSaveLeavesTheOldOrTheNewList) {
    for (int round = 0; round < 6; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            eng::LocalNotificationService service(dir, false);
            for (int i = 0;; ++i) {
                service.CancelAll();
                // Lists of 1 to 40 entries, each entry titled with its list's length.
                const int n = 1 + i % 40;
                for (int k = 0; k < n; ++k) service.Schedule(Make(std::to_string(n), {2030, 1, 1, 0, 0, 0}));
                service.Save(true);
                if (i == 0) (void)!write(ready[1], "s", 1);
            }
        }
        close(ready[1]);
        // Killed only after its first save, at a different moment of a later one each round.
        char saved = 0;
        ASSERT_EQ(read(ready[0], &saved, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 13 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        log.Clear();
        eng::LocalNotificationService service(dir, false);
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
        ASSERT_FALSE(service.Pending().empty()) << "round " << round;
        const std::string n = service.Pending()[0].notification.title;
        EXPECT_EQ(std::to_string(service.Pending().size()), n) << "round " << round;
        for (const auto& p : service.Pending()) EXPECT_EQ(p.notification.title, n);
    }
}

// A desktop service that answers only when the test says so (or says it timed out).
class HeldNotifier final : public eng::DesktopNotifier {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        int released = 0;
        bool timeOut = false;
        bool cancelled = false;
        int calls = 0;
    };
    explicit HeldNotifier(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    bool Show(const eng::Notification&, std::string& error, bool& timedOut) override {
        std::unique_lock lock(gate_->mutex);
        ++gate_->calls;
        gate_->cv.wait(lock, [&] { return gate_->released > 0 || gate_->timeOut || gate_->cancelled; });
        if (gate_->released > 0) {
            --gate_->released;
            return true;
        }
        timedOut = gate_->timeOut;
        error = timedOut ? "Timeout was reached" : "cancelled";
        return false;
    }
    void Cancel() override {
        std::lock_guard lock(gate_->mutex);
        gate_->cancelled = true;
        gate_->cv.notify_all();
    }

private:
    std::shared_ptr<Gate> gate_;
};

// Titles of the entries notifications.json holds.
std::vector<std::string> SavedTitles(const std::string& dir) {
    std::ifstream in(dir + "/notifications.json");
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> out;
    if (doc.is_object())
        for (const auto& p : doc["pending"]) out.push_back(p["title"].get<std::string>());
    return out;
}

// Runs DeliverDue (as frames would) until done() holds; bounded in wall time.
template <class Done>
bool DeliverUntil(eng::LocalNotificationService& service, Done done) {
    service.DeliverDue();
    for (int i = 0; i < 2000 && !done(); ++i) {
        service.DeliverDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Reminders that fell due while the game was closed, with a desktop that does not answer: the frame
// goes on, only the latest few are shown, each leaves the saved list once shown (a kill before that
// shows it again next time), and quitting does not wait for the desktop.
TEST_F(LocalNotificationsTest, ASlowDesktopHoldsUpNoFrameAndTheListIsSavedAsEachIsShown) {
    {
        eng::LocalNotificationService service(dir, false);
        for (int i = 0; i < 6; ++i) service.Schedule(Make("r" + std::to_string(i), {2026, 5, 1, 8, 0, i}));
        service.Schedule(Make("later", {2026, 6, 1, 8, 0, 0}));
    }
    auto gate = std::make_shared<HeldNotifier::Gate>();
    {
        eng::LocalNotificationService service(dir, true, std::make_unique<HeldNotifier>(gate));
        const auto begin = std::chrono::steady_clock::now();
        service.DeliverDue();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
        EXPECT_EQ(log.Count(eng::LogLevel::Info, "3 older reminders that fell due while the game was closed"), 1)
            << log.Dump();
        EXPECT_EQ(log.Count("delivered on"), 3) << log.Dump();
        EXPECT_EQ(log.Count("\"r0\""), 0);
        EXPECT_EQ(service.InDelivery(), 3u);
        EXPECT_EQ(SavedTitles(dir), (std::vector<std::string>{"r3", "r4", "r5", "later"}));
        {
            std::lock_guard lock(gate->mutex);
            gate->released = 1;
            gate->cv.notify_all();
        }
        ASSERT_TRUE(DeliverUntil(service, [&] { return service.InDelivery() == 2; }));
        EXPECT_EQ(SavedTitles(dir), (std::vector<std::string>{"r4", "r5", "later"}));
        // Quitting while the desktop holds a call.
    }
    EXPECT_EQ(SavedTitles(dir), (std::vector<std::string>{"r4", "r5", "later"}));

    // A call that runs into its deadline: one warning, and the desktop is off for the run.
    gate->cancelled = false;
    gate->timeOut = true;
    log.Clear();
    eng::LocalNotificationService service(dir, true, std::make_unique<HeldNotifier>(gate));
    ASSERT_TRUE(DeliverUntil(service, [&] { return service.InDelivery() == 0; }));
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "Timeout was reached; desktop notifications are off"), 1)
        << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1) << log.Dump();
    service.Save();
    EXPECT_EQ(SavedTitles(dir), (std::vector<std::string>{"later"}));
}

// A list whose next id is the largest int keeps scheduling with distinct ids.
TEST_F(LocalNotificationsTest, IdsNeverOverflow) {
    {
        eng::LocalNotificationService service(dir, false);
        service.Schedule(Make("a", {2027, 1, 1, 0, 0, 0}));
        service.Save();
    }
    std::ifstream in(dir + "/notifications.json");
    nlohmann::json doc = nlohmann::json::parse(in);
    in.close();
    doc["next_id"] = 2147483647;
    doc["pending"][0]["id"] = 2147483646;
    std::ofstream(dir + "/notifications.json") << doc.dump();
    eng::LocalNotificationService service(dir, false);
    for (int i = 0; i < 3; ++i) ASSERT_NE(service.Schedule(Make("b", {2027, 1, 1, 0, 0, 0})), nullptr);
    std::set<int> ids;
    for (const auto& p : service.Pending()) {
        EXPECT_GT(p.id, 0);
        ids.insert(p.id);
    }
    EXPECT_EQ(ids.size(), 4u);
}

}  // namespace
