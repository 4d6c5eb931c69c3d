/*
 * Talks to the statistics server through two coroutines, one fetching a user id and one posting a
 * form. Both wait frame by frame for their request and do nothing when the base URL is empty. The
 * id and game names are static state: Initialize loads them, FirstTimeGetId stores a new id in the
 * preferences and hands control back to AnalyticsManager, and Reset restores the defaults.
 */
#include "analytics/VeskAnalytics.h"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "analytics/AnalyticsManager.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"
#include "platform/storage/DeviceId.h"

#ifndef EGGTRAIN_STATS_URL
#define EGGTRAIN_STATS_URL ""
#endif

namespace {

constexpr const char* kSource = "VeskAnalytics";
std::string g_baseUrl = EGGTRAIN_STATS_URL;

// Fails on malformed JSON, a non-object, or a user_id that is not an integer in int range. An
// object without user_id succeeds with the struct's default of 0.
eng::Result<VeskInitResponse> ReadInitResponse(const std::string& body) {
    using R = eng::Result<VeskInitResponse>;
    // The last argument turns parse exceptions off; bad input comes back as a discarded value
    // instead.
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return R::Fail("the user-id reply is not a JSON object");
    VeskInitResponse response;
    const auto it = doc.find("user_id");
    if (it == doc.end()) return response;
    // The range is checked before get<int>, which would otherwise narrow silently: 2147483648 is
    // refused, and so is 3.0, being a float.
    if (!it->is_number_integer() || *it < std::numeric_limits<int>::min() ||
        *it > std::numeric_limits<int>::max())
        return R::Fail("the user-id reply's user_id is not an integer: " + eng::EscapeForLog(it->dump()));
    response.user_id = it->get<int>();
    return response;
}

// Waits in the calling routine until the request is done: checked at the end of every frame, after
// the frame's poll of the client has run.
bool Pending(const std::shared_ptr<const eng::HttpRequest>& request) {
    return !request->done();
}

}  // namespace

void VeskAnalytics::SetBaseUrl(const std::string& baseUrl) {
    g_baseUrl = baseUrl;
    while (!g_baseUrl.empty() && g_baseUrl.back() == '/') g_baseUrl.pop_back();
    eventUrl = g_baseUrl + "/vesk-analytic/api/v1/game-statistic";
    getUserIdUrl = g_baseUrl + "/vesk-analytic/api/v1/get-user-id";
}

const std::string& VeskAnalytics::BaseUrl() {
    return g_baseUrl;
}

bool VeskAnalytics::ValidBaseUrl(const std::string& url, std::string& why) {
    const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    const size_t host = url.find("://") + 3;
    if (!http || url.size() <= host) {
        why = "needs an http:// or https:// URL with a host, not '" + url + "'";
        return false;
    }
    for (const char c : url) {
        // Without the cast, bytes above 0x7f would be negative where char is signed and count as
        // control characters. A '?' or '#' would swallow the path appended later.
        if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#' || c == 0x7f) {
            why = "'" + url + "' may not hold spaces, control characters, '?' or '#'";
            return false;
        }
    }
    return true;
}

void VeskAnalytics::Initialize(const std::string& gName, const std::string& gVersion) {
    gameId = gName;
    gameVersion = gVersion;
    userId = eng::Prefs().GetInt("UserID", -1);
    if (g_baseUrl.empty())
        eng::Log::Info(kSource, "no statistics server is configured; no statistics are sent");
}

eng::Routine VeskAnalytics::FirstTimeGetId() {
    if (g_baseUrl.empty()) co_return;
    // The identifier is escaped so that no identifier can change the request.
    const std::string url = getUserIdUrl + "?device-id=" + eng::UrlEncode(eng::UniqueDeviceIdentifier());
    eng::HttpOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    // The shared pointer keeps the request alive across the suspensions below.
    const std::shared_ptr<const eng::HttpRequest> request = eng::Http().Get(url, options);
    while (Pending(request)) co_await eng::WaitEndOfFrame();
    if (!request->succeeded()) {
        eng::Log::Error(kSource, request->error());
        // The manager must hear of a failure, or it would go on holding level events for an id
        // that is not coming.
        if (auto manager = AnalyticsManager::I()) manager->UserIdRequestFailed();
        co_return;
    }
    eng::Log::Info(kSource, "Form upload complete! output : " + eng::DescribeReply(*request));
    const eng::Result<VeskInitResponse> response = ReadInitResponse(request->body());
    if (!response) {
        eng::Log::Error(kSource, response.error());
        if (auto manager = AnalyticsManager::I()) manager->UserIdRequestFailed();
        co_return;
    }
    // The id is set before SendSessionStart because every form built there reads it. Saving it
    // lets later launches skip this request.
    userId = response->user_id;
    eng::Prefs().SetInt("UserID", userId);
    AnalyticsManager::I()->SendSessionStart();
}

// The form is taken by value because the coroutine outlives the call that started it.
eng::Routine VeskAnalytics::PostData(eng::HttpForm data) {
    if (g_baseUrl.empty()) co_return;
    eng::HttpOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    const std::shared_ptr<const eng::HttpRequest> request = eng::Http().PostForm(eventUrl, data, options);
    while (Pending(request)) co_await eng::WaitEndOfFrame();
    if (request->succeeded())
        eng::Log::Info(kSource, "Form upload complete! output : " + eng::DescribeReply(*request));
    else
        eng::Log::Error(kSource, request->error());
}

void VeskAnalytics::Reset() {
    gameId.clear();
    gameVersion.clear();
    userId = -1;
    // Going through SetBaseUrl rebuilds both endpoints too. A URL chosen at run time is lost here
    // and has to be set again afterwards.
    SetBaseUrl(EGGTRAIN_STATS_URL);
}
