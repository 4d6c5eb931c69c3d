/*
 * Keeps notifications that wait for a local date and time, and hands each one to the log and the
 * desktop once it is due. The constructor reads the stored list; scheduling, cancelling and
 * delivering then change it in memory and set a dirty flag. The end-of-frame pass delivers what is
 * due and writes the file if the flag is set, and the destructor writes whatever is still unsaved.
 * The component at the end holds no list of its own and forwards to the current world's service.
 */
#include "platform/notify/LocalNotifications.h"

#include <libnotify/notify.h>

#include <algorithm>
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

LocalNotificationService::LocalNotificationService(std::string dataDir, bool desktop)
    : dataDir_(std::move(dataDir)), desktop_(desktop) {
    // An empty directory leaves path_ empty, which keeps the list in memory only: Load returns at
    // once and Save reports false when there is something to write.
    if (!dataDir_.empty()) path_ = (std::filesystem::path(dataDir_) / "notifications.json").string();
    Load();
}

LocalNotificationService::~LocalNotificationService() {
    Save();
    // Paired with the notify_init in Deliver, so it runs only if that call succeeded.
    if (desktopReady_) notify_uninit();
}

void LocalNotificationService::Load() {
    if (path_.empty()) return;
    // The backup holds the previous list when a crash came between keeping it and the rename.
    for (const std::string& file : {path_, path_ + ".bak"}) {
        const storage::FileRead read = storage::ReadWholeFile(file, kMaxFileBytes);
        // Not a problem worth a warning: on a first start neither file exists, and the list stays
        // empty with ids starting at 1.
        if (read.missing) continue;
        std::string problem = read.error;
        if (read.ok) {
            // The false argument turns parse exceptions off. Malformed text gives a discarded
            // value that is not an object, so it fails the same check as a document of the wrong
            // shape.
            const Json doc = Json::parse(read.text, nullptr, false);
            std::deque<PendingNotification> loaded;
            bool valid = doc.is_object() && doc.contains("pending") && doc["pending"].is_array() &&
                         doc.contains("next_id") && doc["next_id"].is_number_integer();
            if (valid) {
                // Entries collect in a local list, so one bad entry rejects the whole file and
                // pending_ is never left half loaded.
                for (const Json& entry : doc["pending"]) {
                    PendingNotification p;
                    if (!FromJson(entry, p)) {
                        valid = false;
                        break;
                    }
                    loaded.push_back(std::move(p));
                }
            }
            if (valid) {
                pending_ = std::move(loaded);
                // Keeps ids at 1 or above even when the file holds 0 or a negative number.
                nextId_ = std::max(1, doc["next_id"].get<int>());
                // The list came from the backup, so it is marked as changed to have the main file
                // written again by the next save.
                if (file != path_) dirty_ = true;
                return;
            }
            problem = "not a list of pending notifications";
        }
        Log::Warning(kSource, file + " cannot be read (" + problem + "); ignored");
    }
}

// True also means there was nothing to write. After a failure dirty_ stays set, which is what
// makes DeliverDue try again later.
bool LocalNotificationService::Save(bool always) {
    if (!dirty_ && !always) return true;
    if (path_.empty()) return false;
    Json list = Json::array();
    for (const PendingNotification& p : pending_) list.push_back(ToJson(p));
    const Json doc = {{"next_id", nextId_}, {"pending", list}};
    std::error_code ec;
    std::filesystem::create_directories(dataDir_, ec);
    std::string error;
    // The replace handler swaps invalid UTF-8 for the replacement character. With the default
    // handler dump would throw, and one odd title would stop the whole list from being saved.
    if (!storage::ReplaceFileDurably(dataDir_, path_,
                                     doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", error)) {
        Log::Error(kSource, "cannot save the pending notifications: " + error);
        return false;
    }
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

// The local time becomes a UTC instant once, here, and DeliverDue compares only that instant;
// changing deliveryTime through the returned pointer does not move the delivery. Edits made after
// the list has been saved need MarkChanged to be written.
PendingNotification* LocalNotificationService::Schedule(const Notification& notification) {
    if (!notification.deliveryTime.Valid()) {
        Log::Warning(kSource,
                     "a notification needs a valid delivery time; \"" + notification.title + "\" dropped");
        return nullptr;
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

// When a save fails, saveBackoff_ becomes 600: the next 599 calls with unsaved changes only count
// down, and the 600th tries again. The destructor's save ignores this count.
void LocalNotificationService::DeliverDue() {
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
        // Stable, so equal instants keep their list order: entries 1, 2 and 3 due at 100, 90 and
        // 100 are delivered as 2, 1, 3.
        std::stable_sort(due.begin(), due.end(),
                         [](const auto& a, const auto& b) { return a.deliverAtUtc < b.deliverAtUtc; });
        for (const PendingNotification& p : due) Deliver(p);
    }
    // After a failed save (full or read-only disk) the next try waits a while rather than writing an
    // error line every frame.
    if (dirty_ && (saveBackoff_ == 0 || --saveBackoff_ == 0) && !Save()) saveBackoff_ = 600;
}

void LocalNotificationService::Deliver(const PendingNotification& p) {
    const Notification& n = p.notification;
    Log::Info(kSource, "delivered on " + n.group + " (due " + n.deliveryTime.ToString() + "): \"" + n.title +
                           "\" " + n.body);
    if (!desktop_) return;
    // Connects on the first delivery rather than at start-up. A failure switches desktop_ off
    // below, so the warning appears once and later deliveries only log.
    if (!desktopReady_) desktopReady_ = notify_init("Eggtrain");
    if (!desktopReady_) {
        Log::Warning(kSource, "the desktop notification service cannot be used");
        desktop_ = false;
        return;
    }
    NotifyNotification* shown = notify_notification_new(n.title.c_str(), n.body.c_str(), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(shown, &error)) {
        Log::Warning(kSource, std::string("the desktop did not show it: ") +
                                  (error && error->message ? error->message : "unknown error"));
    }
    // libnotify allocates the error on failure and the caller frees it; the notification object is
    // likewise ours to release.
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(shown));
}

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
