#pragma once
// The statistics server's HTTP side: the game's two endpoints and the studio's page.
//   GET  /vesk-analytic/api/v1/get-user-id?device-id=ID  -> {"user_id": n}, the same n for the same ID
//   POST /vesk-analytic/api/v1/game-statistic            form: event_name, user_id, level_index,
//                                                         utc_offset, game_version, game_id
//   GET  /?from=YYYY-MM-DD&to=YYYY-MM-DD                  the studio's page for those UTC days
//   GET  /api/report?from=...&to=...                      the same figures as JSON
// Anything missing or malformed gets a 400 with a one-line reason and is not stored; a known path
// asked with the wrong method gets a 405.
//
// Connections are watched by one event thread: an idle or half-sent request costs a socket and a
// buffer, never a worker. Only a complete request goes to a worker, which routes it and writes the
// reply, so a few workers serve many held connections.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StatsStore.h"

namespace stats {

struct ServerOptions {
    // Threads that route requests and talk to the store.
    int workers = 32;
    // Open connections at most; past it a new connection gets a 503 and is closed.
    int maxConnections = 2000;
    // Open connections from one client address at most (0: no limit), so that one client cannot
    // take every place; 503 past it.
    int maxConnectionsPerAddress = 0;
    int listenBacklog = 1024;
    // A request must arrive whole within this time of its first byte (408 otherwise).
    std::chrono::milliseconds readTimeout{10000};
    // A reply must be taken by the client within this time, or the connection is dropped.
    std::chrono::milliseconds writeTimeout{10000};
    // An idle keep-alive connection is closed after this time.
    std::chrono::milliseconds keepAliveTimeout{30000};
    // Non-empty: the page and every read endpoint need it (Bearer, or the password of Basic).
    std::string token;
    // Origins (scheme://host[:port]) whose pages may call the game's endpoints; a game endpoint asked
    // with any other Origin header gets a 403.
    std::vector<std::string> allowOrigins;
    // Posts and user-id requests a second per address and per device, with bursts of burstSeconds'
    // worth (at least one); 0 turns the limit off. Past it: 429.
    double addressRate = 0;
    double deviceRate = 0;
    double burstSeconds = 2;
    // Behind a reverse proxy on loopback: the client's address is the last X-Forwarded-For entry.
    bool trustForwardedFor = false;
    // The clock of the page's default range (last 30 days up to today), seconds since the epoch.
    std::function<long long()> now;
};

// Reads a posted event. The form must hold each of the six fields exactly once, integers in decimal;
// other fields are ignored. On failure `why` names the field and the problem.
std::optional<StatEvent> ParseEvent(const std::string& formBody, std::string& why);

// The studio's page for a report: HTML with tables and inline SVG charts, no scripts. todayDay is
// the current UTC day (retention of days still to come is shown as not yet known).
std::string RenderPage(const StatsReport& report, long long todayDay);
std::string ReportJson(const StatsReport& report, long long todayDay);

// "YYYY-MM-DD" <-> days since 1970-01-01 (UTC).
std::optional<long long> ParseDay(const std::string& text);
std::string FormatDay(long long day);

// Whether every address the host name resolves to is a loopback one (127.0.0.0/8, ::1); false when
// it does not resolve.
bool IsLoopbackHost(const std::string& host);

// Compares a secret without the time taken depending on where the texts differ.
bool SameSecret(const std::string& given, const std::string& secret);

class StatsServer {
public:
    // log receives one line per request problem and per start and stop; it may be called from any
    // worker.
    explicit StatsServer(StatsStore& store, ServerOptions options = {},
                         std::function<void(const std::string&)> log = {});
    StatsServer(StatsStore& store, std::function<void(const std::string&)> log)
        : StatsServer(store, ServerOptions{}, std::move(log)) {}
    ~StatsServer();
    StatsServer(const StatsServer&) = delete;
    StatsServer& operator=(const StatsServer&) = delete;

    // Binds host:port (0: any free port); returns the port, or -1 when it cannot.
    int Bind(const std::string& host, int port);
    // Whether the bound address is a loopback one (127.0.0.0/8, ::1).
    bool BoundToLoopback() const;
    // Serves until Stop; call after a successful Bind.
    bool Listen();
    void Stop();
    // Connections open right now (for tests and the load-test program).
    int OpenConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stats
