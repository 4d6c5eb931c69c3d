/*
 * Turns the game's social calls into log lines and JSON records, one per line, in a size-capped
 * file. Init only queues its callback and raises a flag; OnInput later tries the file, sets the
 * initialised state and runs the queue. Event calls write through Record without looking at that
 * state, so their lines can come before the Init line.
 */
#include "platform/social/SocialSdk.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"
#include "platform/storage/Settings.h"
#include "platform/time/Calendar.h"

namespace eng {
namespace {
constexpr const char* kSource = "SocialSdk";
using Json = nlohmann::json;

std::string Dump(const Json& j) {
    // Replacing invalid UTF-8 matters because dump() throws on it by default, and event names and
    // parameters are arbitrary strings.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

SocialSdk::SocialSdk(std::string dataDir)
    : path_(dataDir.empty() ? std::string()
                            : (std::filesystem::path(dataDir) / "social-events.jsonl").string()) {}

void SocialSdk::Init(std::function<void()> onDone) {
    Log::Info(kSource, "Init");
    if (onDone) callbacks_.push_back(std::move(onDone));
    initPending_ = true;
}

void SocialSdk::OnInput() {
    if (!initPending_) return;
    // Cleared before the callbacks run, so an Init made from inside one stays pending for the next
    // OnInput.
    initPending_ = false;
    std::string error;
    initialized_ = !path_.empty() && storage::AppendCapped(path_, "", kMaxEventsBytes, error);
    // Said once: the writes that follow fail quietly for the same reason.
    writeFailed_ = !initialized_;
    if (!initialized_)
        Log::Warning(kSource, "cannot open the events file " + (path_.empty() ? "(no data directory)" : error));
    else
        Record(Dump({{"call", "Init"}, {"utc", Clocks().UtcNow()}}));
    // Taken out first: a callback that calls Init appends to callbacks_, which would invalidate a
    // loop running over it.
    std::vector<std::function<void()>> callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& callback : callbacks) World::Current().Guard(nullptr, "social SDK callback", callback);
}

void SocialSdk::ActivateApp() {
    Log::Info(kSource, "ActivateApp");
    Record(Dump({{"call", "ActivateApp"}, {"utc", Clocks().UtcNow()}}));
}

void SocialSdk::LogAppEvent(const std::string& name, std::optional<double> valueToSum,
                            const std::map<std::string, std::string>& parameters) {
    Json line = {
        {"call", "LogAppEvent"}, {"name", name}, {"parameters", parameters}, {"utc", Clocks().UtcNow()}};
    // Null marks an event without a value, distinct from a sum of 0.
    line["valueToSum"] = valueToSum ? Json(*valueToSum) : Json(nullptr);
    Log::Info(kSource, "LogAppEvent " + name + " " + Dump(line["parameters"]));
    Record(Dump(line));
}

void SocialSdk::Record(const std::string& jsonLine) {
    if (path_.empty()) return;
    std::string error;
    const bool ok = storage::AppendCapped(path_, jsonLine + "\n", kMaxEventsBytes, error);
    // One warning, not one per event, when the file cannot be written.
    if (!ok && !writeFailed_) Log::Warning(kSource, "cannot write " + error);
    // A success rearms the warning: fail, fail, succeed, fail warns twice.
    writeFailed_ = !ok;
}

SocialSdk& Social() {
    World& world = World::Current();
    if (SocialSdk* sdk = world.GetSystem<SocialSdk>()) return *sdk;
    return world.AddSystem<SocialSdk>(world.settings().DataDir());
}

}  // namespace eng
