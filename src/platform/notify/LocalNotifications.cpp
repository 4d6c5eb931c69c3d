#include "platform/notify/LocalNotifications.h"

#ifndef __EMSCRIPTEN__
#include <gio/gio.h>
#endif

#include <algorithm>
#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"
#include "platform/storage/Settings.h"

namespace eng {
namespace {

constexpr const char* kSource = "Notifications";
// 4 << 20 is 4,194,304 bytes, the size limit Load passes for either file.
constexpr size_t kMaxFileBytes = 4 << 20;
using Json = nlohmann::json;

// The keys and value types must stay in step with FromJson, which refuses an entry that lacks one
// of them. The UTC instant is stored beside the local time, so a reload uses the instant worked
// out at scheduling and does not convert again.
Json ToJson(const PendingNotification& p) {
    const Notification& n = p.notification;
    Json j = {{"id", p.id},
              {"title", n.title},
              {"body", n.body},
              {"group", n.group},
              {"delivery", n.deliveryTime.ToString()},
              {"deliver_at_utc", p.deliverAtUtc},
              {"small_icon", n.smallIcon},
              {"large_icon", n.largeIcon},
              {"reschedule", p.reschedule}};
    // Written as null rather than left out, because FromJson needs the key to be present.
    j["badge"] = n.badgeNumber ? Json(*n.badgeNumber) : Json(nullptr);
    return j;
}

// "2026-12-24 10:30:00" back into fields; false when it does not read as a valid date and time.
bool ParseDateTime(const std::string& text, LocalDateTime& out) {
    LocalDateTime t;
    char tail = 0;
    // The trailing %c catches leftover text: "2026-12-24 10:30:00" fills 6 values and passes,
    // while "2026-12-24 10:30:00Z" fills 7 and is refused, as is a text with fewer than 6.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &tail) != 6 ||
        !t.Valid())
        return false;
    // Assigned only after every check, so a refused text leaves the caller's value as it was.
    out = t;
    return true;
}

// Strict about presence and type, with no defaults. On false, p may already be partly filled, so
// the caller has to throw it away, as Load does.
bool FromJson(const Json& j, PendingNotification& p) {
    if (!j.is_object()) return false;
    auto text = [&](const char* key, std::string& out) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    std::string delivery;
    Notification& n = p.notification;
    if (!text("title", n.title) || !text("body", n.body) || !text("group", n.group) ||
        !text("small_icon", n.smallIcon) || !text("large_icon", n.largeIcon) || !text("delivery", delivery) ||
        !ParseDateTime(delivery, n.deliveryTime))
        return false;
    const auto id = j.find("id"), at = j.find("deliver_at_utc"), re = j.find("reschedule"),
               badge = j.find("badge");
    if (id == j.end() || !id->is_number_integer() || at == j.end() || !at->is_number_integer() ||
        re == j.end() || !re->is_boolean() || badge == j.end() ||
        !(badge->is_null() || badge->is_number_integer()))
        return false;
    p.id = id->get<int>();
    p.deliverAtUtc = at->get<long long>();
    p.reschedule = re->get<bool>();
    if (badge->is_number_integer()) n.badgeNumber = badge->get<int>();
    return true;
}

}  // namespace

LocalNotificationService::LocalNotificationService(std::string dataDir, bool desktop,
                                                   std::unique_ptr<DesktopNotifier> notifier)
    : dataDir_(std::move(dataDir)), desktop_(desktop), notifier_(std::move(notifier)) {
    if (!dataDir_.empty()) path_ = (std::filesystem::path(dataDir_) / "notifications.json").string();
    Load();
    if (desktop_) StartWorker();
}

LocalNotificationService::~LocalNotificationService() {
    StopWorker();
    CollectShown();
    Save();
}

void LocalNotificationService::StartWorker() {
#ifdef __EMSCRIPTEN__
    // The web build has no threads for the worker, and a page no desktop to show anything on.
    desktop_ = false;
    return;
#endif
    if (!notifier_) notifier_ = MakeDBusNotifier();
    worker_ = std::thread([this] { WorkerLoop(); });
}

void LocalNotificationService::StopWorker() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    notifier_->Cancel();
    wake_.notify_all();
    worker_.join();
}

void LocalNotificationService::WorkerLoop() {
    // After a call that ran into its deadline the service is taken as gone: the rest are not shown.
    bool gone = false;
    for (;;) {
        PendingNotification job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        Shown shown{job.id, false, false, {}};
        if (gone) {
            shown.error = "skipped";
        } else {
            shown.ok = notifier_->Show(job.notification, shown.error, shown.timedOut);
            gone = shown.timedOut;
        }
        std::lock_guard lock(mutex_);
        // Stopped during the call: it stays in the saved list and is shown at the next start.
        if (stop_) return;
        shown_.push_back(std::move(shown));
    }
}

void LocalNotificationService::CollectShown() {
    std::vector<Shown> shown;
    {
        std::lock_guard lock(mutex_);
        shown.swap(shown_);
    }
    for (const Shown& s : shown) {
        std::erase_if(inDelivery_, [&](const PendingNotification& p) { return p.id == s.id; });
        dirty_ = true;
        if (s.ok || desktopWarned_) continue;
        desktopWarned_ = true;
        Log::Warning(kSource, "the desktop did not show it: " + s.error +
                                  (s.timedOut ? "; desktop notifications are off for this run" : ""));
    }
}

void LocalNotificationService::Load() {
    if (path_.empty()) return;
    // The backup holds the previous list when a crash came between keeping it and the rename.
    for (const std::string& file : {path_, path_ + ".bak"}) {
        const storage::FileRead read = storage::ReadWholeFile(file, kMaxFileBytes);
        if (read.missing) continue;
        std::string problem = read.error;
        if (read.ok) {
            const Json doc = Json::parse(read.text, nullptr, false);
            if (doc.is_object() && doc.contains("pending") && doc["pending"].is_array()) {
                // One broken entry costs that entry only, as a broken setting does.
                size_t dropped = 0;
                for (const Json& entry : doc["pending"]) {
                    PendingNotification p;
                    if (FromJson(entry, p))
                        pending_.push_back(std::move(p));
                    else
                        ++dropped;
                }
                if (dropped > 0)
                    Log::Warning(kSource, file + ": " + std::to_string(dropped) +
                                              (dropped == 1 ? " entry is" : " entries are") +
                                              " not a pending notification; dropped");
                // Ids only tell the entries of one run apart: numbered afresh, they never run out.
                Renumber();
                if (file != path_ || dropped > 0) dirty_ = true;
                return;
            }
            problem = "not a list of pending notifications";
        }
        Log::Warning(kSource, file + " cannot be read (" + problem + "); ignored");
    }
}

void LocalNotificationService::Renumber() {
    int id = 1;
    for (PendingNotification& p : inDelivery_) p.id = id++;
    for (PendingNotification& p : pending_) p.id = id++;
    nextId_ = id;
}

bool LocalNotificationService::Save(bool always) {
    if (!dirty_ && !always) return true;
    if (path_.empty()) return false;
    Json list = Json::array();
    for (const PendingNotification& p : inDelivery_) list.push_back(ToJson(p));
    for (const PendingNotification& p : pending_) list.push_back(ToJson(p));
    const Json doc = {{"next_id", nextId_}, {"pending", list}};
    std::error_code ec;
    std::filesystem::create_directories(dataDir_, ec);
    std::string error;
    if (!storage::ReplaceFileDurably(path_, doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", error,
                                     storage::Backup::Keep)) {
        // Once for a run of failures, as the settings do.
        if (!saveFailing_) Log::Error(kSource, "cannot save the pending notifications: " + error);
        saveFailing_ = true;
        return false;
    }
    saveFailing_ = false;
    dirty_ = false;
    return true;
}

void LocalNotificationService::RegisterChannels(std::vector<NotificationChannel> channels) {
    // Replaces the earlier set; channels are not part of the saved file.
    channels_ = std::move(channels);
    std::string names;
    for (const NotificationChannel& c : channels_) names += (names.empty() ? "" : ", ") + c.id;
    Log::Info(kSource, "channels: " + names);
}

PendingNotification* LocalNotificationService::Schedule(const Notification& notification) {
    if (!notification.deliveryTime.Valid()) {
        Log::Warning(kSource,
                     "a notification needs a valid delivery time; \"" + notification.title + "\" dropped");
        return nullptr;
    }
    // The worker matches its results by id, so ids stay unique; renumbering only happens while none
    // is in delivery.
    if (nextId_ == INT_MAX) {
        if (!inDelivery_.empty()) {
            Log::Warning(kSource, "no notification id is free; \"" + notification.title + "\" dropped");
            return nullptr;
        }
        Renumber();
    }
    PendingNotification p;
    p.id = nextId_++;
    p.notification = notification;
    p.deliverAtUtc = Clocks().ToUtc(notification.deliveryTime);
    pending_.push_back(std::move(p));
    dirty_ = true;
    return &pending_.back();
}

void LocalNotificationService::CancelAll() {
    // An empty list returns early so that it causes no write. nextId_ is not reset, so ids of
    // cancelled entries are not handed out again.
    if (pending_.empty()) return;
    pending_.clear();
    dirty_ = true;
}

void LocalNotificationService::DeliverDue() {
    CollectShown();
    const bool atStart = firstDelivery_;
    firstDelivery_ = false;
    if (!pending_.empty()) {
        const long long now = Clocks().UtcNow();
        // Delivered in the order they fell due; taken off the list first so that a delivery that
        // schedules again sees a consistent list.
        std::vector<PendingNotification> due;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->deliverAtUtc <= now) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
                dirty_ = true;
            } else {
                ++it;
            }
        }
        std::stable_sort(due.begin(), due.end(),
                         [](const auto& a, const auto& b) { return a.deliverAtUtc < b.deliverAtUtc; });
        // A long absence is not a pile of reminders: the latest few say it all.
        if (atStart && due.size() > kMaxShownAtStart) {
            const size_t older = due.size() - kMaxShownAtStart;
            Log::Info(kSource, std::to_string(older) + " older reminders that fell due while the game was closed "
                                                       "are not shown");
            due.erase(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(older));
        }
        size_t room = 0;
        if (worker_.joinable()) {
            std::lock_guard lock(mutex_);
            room = queue_.size() < kMaxQueued ? kMaxQueued - queue_.size() : 0;
        }
        std::vector<PendingNotification> toWorker;
        for (size_t i = 0; i < due.size(); ++i) {
            if (!worker_.joinable()) {
                LogDelivery(due[i]);
            } else if (room > 0) {
                --room;
                LogDelivery(due[i]);
                inDelivery_.push_back(due[i]);
                toWorker.push_back(std::move(due[i]));
            } else {
                // The worker is busy: these wait at the front of the list for the next frames.
                pending_.insert(pending_.begin(), std::make_move_iterator(due.begin() + static_cast<std::ptrdiff_t>(i)),
                                std::make_move_iterator(due.end()));
                break;
            }
        }
        if (!toWorker.empty()) {
            {
                std::lock_guard lock(mutex_);
                for (PendingNotification& p : toWorker) queue_.push_back(std::move(p));
            }
            wake_.notify_one();
        }
    }
    // After a failed save (full or read-only disk) the next try waits a while rather than writing an
    // error line every frame.
    if (dirty_ && (saveBackoff_ == 0 || --saveBackoff_ == 0) && !Save()) saveBackoff_ = 600;
}

void LocalNotificationService::LogDelivery(const PendingNotification& p) {
    const Notification& n = p.notification;
    Log::Info(kSource, "delivered on " + n.group + " (due " + n.deliveryTime.ToString() + "): \"" + n.title +
                           "\" " + n.body);
}

#ifdef __EMSCRIPTEN__
// A page has no desktop notification service: the web build asks for none, and a service that
// wants one anyway is told there is none (one warning, as when the desktop has no service).
std::unique_ptr<DesktopNotifier> MakeDBusNotifier() {
    return nullptr;
}
#else
namespace {

// Notify on org.freedesktop.Notifications over a private session-bus connection: a call that is not
// answered ends at its deadline, and a bus that goes away cannot end the program (a shared
// connection would exit on close).
class DBusNotifier final : public DesktopNotifier {
public:
    DBusNotifier() : cancel_(g_cancellable_new()) {}
    ~DBusNotifier() override {
        if (bus_) g_object_unref(bus_);
        g_object_unref(cancel_);
    }
    void Cancel() override { g_cancellable_cancel(cancel_); }

    bool Show(const Notification& n, std::string& error, bool& timedOut) override {
        GError* e = nullptr;
        if (!bus_) {
            gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel_, &e);
            if (address) {
                bus_ = g_dbus_connection_new_for_address_sync(
                    address,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, cancel_, &e);
                g_free(address);
            }
            if (!bus_) return Failed(e, error, timedOut);
        }
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify",
            g_variant_new("(susssasa{sv}i)", "Eggtrain", 0u, "", n.title.c_str(), n.body.c_str(), &actions,
                          &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kDeadlineSeconds * 1000), cancel_,
            &e);
        if (!reply) return Failed(e, error, timedOut);
        g_variant_unref(reply);
        return true;
    }

private:
    static bool Failed(GError* e, std::string& error, bool& timedOut) {
        timedOut = e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        error = e && e->message ? e->message : "unknown error";
        if (e) g_error_free(e);
        return false;
    }

    GCancellable* cancel_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<DesktopNotifier> MakeDBusNotifier() {
    return std::make_unique<DBusNotifier>();
}
#endif

LocalNotificationService& Notifications() {
    // Looks the service up in the current world on each call, so a world has to be current.
    World& world = World::Current();
    if (auto* service = world.GetSystem<LocalNotificationService>()) return *service;
    return world.AddSystem<LocalNotificationService>(world.settings().DataDir());
}

void RegisterNotifyComponents() {
    // The flag lets several callers ask for registration while the registry gets the type once.
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry::Get().Add<NotificationServiceManager>("NotificationServiceManager");
}

void NotificationServiceManager::Initialize(std::vector<NotificationChannel> channels) {
    Notifications().RegisterChannels(std::move(channels));
}

std::optional<Notification> NotificationServiceManager::CreateNotification() {
    // Not yet known to the service: it counts only once it is passed to ScheduleNotification,
    // which checks its delivery time.
    return Notification{};
}

PendingNotification* NotificationServiceManager::ScheduleNotification(const Notification& notification) {
    return Notifications().Schedule(notification);
}

void NotificationServiceManager::CancelAllNotifications() {
    Notifications().CancelAll();
}

}  // namespace eng
