/*
 * Feeds two sinks: the social SDK gets the level events, and the statistics server gets form posts
 * that run as coroutines on this object. Start loads the stored user id. While that id is -1, the
 * session start is left to the id request, which calls SendSessionStart once it succeeds, and
 * level events reach the SDK alone.
 */
#include "analytics/AnalyticsManager.h"

#include <exception>
#include <map>
#include <string>

#include "analytics/VeskAnalytics.h"
#include "platform/core/Log.h"
#include "platform/scene/Services.h"
#include "platform/social/SocialSdk.h"
#include "platform/time/Calendar.h"

namespace {
constexpr const char* kSource = "AnalyticsManager";
}

void AnalyticsManager::Awake() {
    // The main scene is never reloaded, so this object lives for the whole run as it is.
    eng::SocialSdk& sdk = eng::Social();
    if (sdk.IsInitialized()) {
        sdk.ActivateApp();
    } else {
        // The callback tests this reference before use, so a completion that arrives after the
        // object is gone does nothing.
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
    // Initialize comes first because it loads the userId tested next.
    VeskAnalytics::Initialize(_gameName, _gameVersion);
    if (VeskAnalytics::userId == -1)
        StartCoroutine(VeskAnalytics::FirstTimeGetId());
    else
        SendSessionStart();
}

void AnalyticsManager::SendSessionStart() {
    // Stored before the post, so a launch whose post fails still counts.
    const int count = eng::Prefs().GetInt("SessionCount", 0) + 1;
    eng::Prefs().SetInt("SessionCount", count);
    SendData("SESSION_START", count);
}

// A zone at +5:30 gives 19800 / 3600 = 5, and one at -3:30 gives -12600 / 3600 = -3.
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
    try {
        StartCoroutine(VeskAnalytics::PostData(std::move(form)));
    } catch (const std::exception& e) {
        eng::Log::Error(kSource, std::string("cannot post ") + eventName + ": " + e.what());
    }
}

void AnalyticsManager::LevelEvent(const char* logPrefix, const char* sdkEvent, const char* serverEvent,
                                  int level) {
    const int n = level + 1;
    // AutoplayBot recognises wins and losses by the prefixes of these lines; changing the text
    // breaks its counts.
    eng::Log::Info(kSource, logPrefix + std::to_string(n));
    eng::Social().LogAppEvent(sdkEvent, std::nullopt, {{"Level", std::to_string(n)}});
    // Events raised before an id arrives are not queued for the server.
    if (VeskAnalytics::userId != -1) SendData(serverEvent, n);
}

void AnalyticsManager::StartEvent(int level) {
    LevelEvent("Start : ", "Start", "START", level);
}
void AnalyticsManager::WinEvent(int level) {
    LevelEvent("Win : ", "Win", "WIN", level);
}
void AnalyticsManager::LoseEvent(int level) {
    LevelEvent("Lose : ", "Lose", "LOSE", level);
}
