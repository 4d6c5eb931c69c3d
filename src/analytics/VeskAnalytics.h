#pragma once
// The client of the studio's statistics server: the user id this installation is known by, and event
// posts. Both requests are routines started on the AnalyticsManager object; each is independent, is
// not retried, and its failure is logged and dropped.
#include <string>

#include "platform/net/Http.h"
#include "platform/scene/Routine.h"

// The server's reply to the user-id request.
struct VeskInitResponse {
    int user_id = 0;
};

class VeskAnalytics {
public:
    static inline std::string gameId;
    static inline std::string gameVersion;
    // -1 while the server has not assigned one.
    static inline int userId = -1;
    static inline std::string eventUrl;
    static inline std::string getUserIdUrl;
    // Both requests give up after this many wall-clock seconds.
    static constexpr double kTimeoutSeconds = 5;

    // The server's scheme, host and port, without a trailing path ("http://127.0.0.1:8080"). Empty:
    // nothing is sent. Starts as the build's setting.
    static void SetBaseUrl(const std::string& baseUrl);
    static const std::string& BaseUrl();
    // Checks a base URL given from outside; the message names what is wrong.
    static bool ValidBaseUrl(const std::string& url, std::string& why);

    static void Initialize(const std::string& gName, const std::string& gVersion);
    static eng::Routine FirstTimeGetId();
    static eng::Routine PostData(eng::HttpForm data);

    // Back to the state of a fresh start (a new world).
    static void Reset();
};
