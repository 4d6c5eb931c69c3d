#pragma once
// The statistics server's HTTP side: the game's two endpoints and the studio's page.
//   GET  /vesk-analytic/api/v1/get-user-id?device-id=ID  -> {"user_id": n}, the same n for the same ID
//   POST /vesk-analytic/api/v1/game-statistic            form: event_name, user_id, level_index,
//                                                         utc_offset, game_version, game_id
//   GET  /                                                players, sessions and the level funnel
// Anything missing or malformed gets a 400 with a one-line reason and is not stored.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "StatsStore.h"

namespace stats {

// Reads a posted event. The form must hold each of the six fields exactly once, integers in decimal;
// other fields are ignored. On failure `why` names the field and the problem.
std::optional<StatEvent> ParseEvent(const std::string& formBody, std::string& why);

// The studio's page for a summary: HTML with a table and an inline SVG chart, no scripts.
std::string RenderPage(const StatsSummary& summary);

class StatsServer {
public:
    // log receives one line per request problem and per start and stop.
    StatsServer(StatsStore& store, std::function<void(const std::string&)> log = {});
    ~StatsServer();
    StatsServer(const StatsServer&) = delete;
    StatsServer& operator=(const StatsServer&) = delete;

    // Binds host:port (0: any free port); returns the port, or -1 when it cannot.
    int Bind(const std::string& host, int port);
    // Serves until Stop; call after a successful Bind.
    bool Listen();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace stats
