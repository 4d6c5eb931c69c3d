/*
 * Reports game launches and level results. Level events from the game's stream are logged and
 * passed to the social SDK at once, while the server copy depends on VeskAnalytics::userId: it is
 * posted when an id exists, held in held_ while the first id request runs, and otherwise not sent.
 * Start either begins a session or asks for an id; the request then ends in SendSessionStart,
 * which also flushes held_, or in UserIdRequestFailed, which empties it.
 */
#include "analytics/AnalyticsManager.h"

#include <exception>
#include <map>
#include <string>

#include "analytics/VeskAnalytics.h"
#include "flow/GameEvents.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"
#include "platform/social/SocialSdk.h"
#include "platform/time/Calendar.h"

namespace {
constexpr const char* kSource = "AnalyticsManager";
}

void AnalyticsManager::Awake() {
    // The level events come from the game's event stream; the subscription ends with this component.
    GameEvents::Of(eng::World::Current()).Subscribe(*this, [this](const GameEvent& event) {
        // The stream's level numbers are 1-based and the handlers take a 0-based count, so level 3
        // is passed as 2 and LevelEvent turns it back into 3.
        if (const auto* started = std::get_if<events::LevelStarted>(&event))
            StartEvent(started->level - 1);
        else if (const auto* won = std::get_if<events::LevelWon>(&event))
            WinEvent(won->level - 1);
        else if (const auto* lost = std::get_if<events::LevelLost>(&event))
            LoseEvent(lost->level - 1);
    });
    // The main scene is never reloaded, so this object lives for the whole run as it is.
    eng::SocialSdk& sdk = eng::Social();
    if (sdk.IsInitialized()) {
        sdk.ActivateApp();
    } else {
        // The callback may run after this component is gone, so it holds a Ref and tests it
        // instead of capturing this.
        eng::Ref<AnalyticsManager> self(this);
        sdk.Init([self] {
            if (self) self->InitCallback();
        });
    }
}

void AnalyticsManager::InitCallback() {
    eng::SocialSdk& sdk = eng::Social();
    if (sdk.IsInitialized())
        sdk.ActivateApp();
    else
        eng::Log::Warning(kSource, "Failed to Initialize the Social SDK");
}

void AnalyticsManager::Start() {
    VeskAnalytics::Initialize(_gameName, _gameVersion);
    if (VeskAnalytics::userId == -1) {
        // With no server configured the request ends at once and nothing could ever be posted.
        waitingForId_ = !VeskAnalytics::BaseUrl().empty();
        StartCoroutine(VeskAnalytics::FirstTimeGetId());
    } else
        SendSessionStart();
}

// Needs a valid userId, since SendData puts it in the form. The first launch counts as 1, and the
// count travels in the level_index field. The session is posted before the held events.
void AnalyticsManager::SendSessionStart() {
    const int count = eng::Prefs().GetInt("SessionCount", 0) + 1;
    eng::Prefs().SetInt("SessionCount", count);
    SendData("SESSION_START", count);
    SendHeldEvents();
}

void AnalyticsManager::SendHeldEvents() {
    waitingForId_ = false;
    // The queue is emptied before posting, so the loop walks a local copy that no later change to
    // held_ can disturb. A moved-from deque has unspecified contents, hence the clear.
    std::deque<std::pair<std::string, int>> held = std::move(held_);
    held_.clear();
    for (const auto& [eventName, levelIndex] : held) SendData(eventName, levelIndex);
}

void AnalyticsManager::UserIdRequestFailed() {
    waitingForId_ = false;
    if (held_.empty()) return;
    eng::Log::Warning(kSource, "no user id from the statistics server; " + std::to_string(held_.size()) +
                                   (held_.size() == 1 ? " level event" : " level events") +
                                   " held for it dropped");
    held_.clear();
}

// An offset of +5:30 is 19800 s and gives 5; -3:30 is -12600 s and gives -3.
int AnalyticsManager::UtcOffsetHours() {
    const eng::WallClock& clock = eng::Clocks();
    // One reading: the offset at that instant. Integer division truncates toward zero.
    return clock.OffsetSeconds(clock.UtcNow()) / 3600;
}

void AnalyticsManager::SendData(const std::string& eventName, int levelIndex) {
    eng::HttpForm form;
    form.AddField("event_name", eventName);
    form.AddField("user_id", VeskAnalytics::userId);
    form.AddField("level_index", levelIndex);
    form.AddField("utc_offset", UtcOffsetHours());
    form.AddField("game_version", VeskAnalytics::gameVersion);
    form.AddField("game_id", VeskAnalytics::gameId);
    // This catches only what starting the routine throws; a failed request is logged by PostData
    // itself.
    try {
        StartCoroutine(VeskAnalytics::PostData(std::move(form)));
    } catch (const std::exception& e) {
        eng::Log::Error(kSource, std::string("cannot post ") + eventName + ": " + e.what());
    }
}

void AnalyticsManager::LevelEvent(const char* logPrefix, const char* sdkEvent, const char* serverEvent,
                                  int level) {
    const int n = level + 1;
    eng::Log::Info(kSource, logPrefix + std::to_string(n));
    eng::Social().LogAppEvent(sdkEvent, std::nullopt, {{"Level", std::to_string(n)}});
    if (VeskAnalytics::userId != -1) {
        SendData(serverEvent, n);
    } else if (waitingForId_) {
        // With 32 events held, the 33rd is dropped and warned about; later ones are dropped
        // silently.
        if (held_.size() < kMaxHeldEvents) {
            held_.emplace_back(serverEvent, n);
        } else if (!heldOverflowWarned_) {
            heldOverflowWarned_ = true;
            eng::Log::Warning(kSource, "more than " + std::to_string(kMaxHeldEvents) +
                                           " level events while waiting for the user id; later ones dropped");
        }
    }
}

void AnalyticsManager::StartEvent(int level) {
    LevelEvent("Start : ", "Start", "START", level);
}
// AutoplayBot counts wins and losses by the log prefixes "Win : " and "Lose : ", so changing
// either breaks its totals and its end-screen wait.
void AnalyticsManager::WinEvent(int level) {
    LevelEvent("Win : ", "Win", "WIN", level);
}
void AnalyticsManager::LoseEvent(int level) {
    LevelEvent("Lose : ", "Lose", "LOSE", level);
}

void AnalyticsManager::Describe(eng::FieldList<AnalyticsManager>& f) {
    f.Add("_gameName", &AnalyticsManager::_gameName);
    f.Add("_gameVersion", &AnalyticsManager::_gameVersion);
}
