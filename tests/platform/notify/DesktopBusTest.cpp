// Reminders against a real session bus whose notification service takes calls and never answers
// (a private dbus-daemon started here; skipped where there is none): the frames go on, each call
// ends at its deadline, and quitting does not wait for the service.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "TempDir.h"
#include "platform/core/Log.h"
#include "platform/notify/LocalNotifications.h"
#include "platform/time/Calendar.h"

namespace {

// Holds the service's name and swallows every call made to it.
GDBusMessage* Swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    // Only incoming method calls to the notification interface are dropped. Replies must pass, or
    // the RequestName call in SetUp would never see its answer. g_strcmp0 accepts null, which
    // matters because a D-Bus method call may leave out its interface.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") == 0) {
        // A filter owns the message it is given. Returning null drops it, so the reference has to
        // be released here; returning the message hands it back.
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

class DesktopBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Log::SetStderr(false);
        // A skip leaves SetUp at once but TearDown still runs, so the members used there need
        // starting values that mean "nothing to clean up".
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon here";
        address = "unix:path=" + tmp.File("bus");
        // The child replaces itself with the daemon. If that fails it leaves through _exit, so it
        // never runs on into the tests or the parent's exit handlers.
        daemon = ::fork();
        ASSERT_GE(daemon, 0);
        if (daemon == 0) {
            const std::string arg = "--address=" + address;
            ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", arg.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The daemon needs a moment to create its socket. Waits at most 500 * 10 ms = 5 s; if the
        // socket never appears, the connection below fails with its own message.
        for (int i = 0; i < 500 && !std::filesystem::exists(tmp.File("bus")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        GError* error = nullptr;
        holder = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(holder, nullptr) << (error ? error->message : "");
        // Installed before the name is requested, so no call can arrive under that name without
        // meeting the filter.
        g_dbus_connection_add_filter(holder, Swallow, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            holder, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        ASSERT_NE(owned, nullptr) << (error ? error->message : "");
        g_variant_unref(owned);
        // The text is copied before setenv runs, because changing the variable may invalidate the
        // pointer getenv returned.
        const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (before) saved = before;
        hadAddress = before != nullptr;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        clock->SetLocal({2026, 5, 1, 9, 0, 0});
    }
    void TearDown() override {
        if (hadAddress)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (holder) g_object_unref(holder);
        // The pid is still -1 if no daemon was started, and kill with -1 would signal every
        // process this user may signal.
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        }
        eng::Log::SetStderr(true);
    }
    static eng::Notification Due(const std::string& title) {
        eng::Notification n;
        n.title = title;
        n.body = "body";
        n.group = "reminder_channel1";
        // An hour before the 9:00 that SetUp puts on the clock, so each reminder is due as soon as
        // it is scheduled.
        n.deliveryTime = {2026, 5, 1, 8, 0, 0};
        return n;
    }

    eng::test::TempDir tmp;
    std::string address;
    pid_t daemon = -1;
    GDBusConnection* holder = nullptr;
    std::string saved;
    bool hadAddress = false;
    // Must stay above scopedClock, which is initialised from it.
    std::shared_ptr<eng::ManualWallClock> clock = std::make_shared<eng::ManualWallClock>();
    eng::ScopedWallClock scopedClock{clock};
    eng::LogCapture log;
};

TEST_F(DesktopBusTest, AServiceThatNeverAnswersHoldsUpNoFrame) {
    using Clock = std::chrono::steady_clock;
    {
        eng::LocalNotificationService service(tmp.path(), true);
        service.Schedule(Due("first"));
        service.Schedule(Due("second"));
        const auto begin = Clock::now();
        // The call that could block a frame. Nobody will answer, so returning within 500 ms shows
        // that it doesn't wait for the service.
        service.DeliverDue();
        EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(500));
        EXPECT_EQ(service.InDelivery(), 2u);
        // The first call runs into its deadline; the second is then not tried.
        for (int i = 0; i < 1000 && service.InDelivery() > 0; ++i) {
            // Called again and again as frames would do, for at most about 10 s. The loop ends
            // early once nothing is in delivery.
            service.DeliverDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(service.InDelivery(), 0u);
        // Two reminders but one warning: the first timeout turns desktop delivery off, and the
        // second reminder adds no message of its own.
        EXPECT_EQ(log.Count(eng::LogLevel::Warning, "desktop notifications are off for this run"), 1) << log.Dump();
    }
    // Quitting while a call waits: the call is cancelled rather than waited for, and the reminder
    // stays in the list for the next start.
    auto service = std::make_unique<eng::LocalNotificationService>(tmp.path(), true);
    service->Schedule(Due("third"));
    service->DeliverDue();
    // Gives the call time to get under way, so that the destructor meets one that is really
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto begin = Clock::now();
    // Destroys the service here so that the time measured is that of quitting alone.
    service.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1000));
    eng::LocalNotificationService next(tmp.path(), false);
    // Exactly one entry: "first" and "second" left the saved list when their delivery ended, while
    // the cancelled "third" is still there. All the services share one folder, which is how this
    // one sees what the others saved.
    ASSERT_EQ(next.Pending().size(), 1u);
    EXPECT_EQ(next.Pending()[0].notification.title, "third");
}

}  // namespace
