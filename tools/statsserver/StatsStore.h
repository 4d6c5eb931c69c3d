#pragma once
// Storage of the statistics server: user ids by device and the events the game posts. The server
// talks to it only through StatsStore, so another database can stand in for SQLite.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stats {

struct StatEvent {
    std::string eventName;
    int userId = 0;
    int levelIndex = 0;
    int utcOffset = 0;
    std::string gameVersion;
    std::string gameId;
    // When the server received it, seconds since the Unix epoch (UTC).
    long long receivedUtc = 0;
};

struct FunnelRow {
    int level = 0;
    long long starts = 0;
    long long wins = 0;
    long long losses = 0;
    // Players whose furthest level started is this one.
    long long stoppedHere = 0;
};

struct StatsSummary {
    long long players = 0;
    long long sessions = 0;
    long long events = 0;
    std::vector<FunnelRow> funnel;
};

class StatsStore {
public:
    virtual ~StatsStore() = default;
    // The id of the device, assigned on its first request; none (with error set) when storage fails.
    virtual std::optional<int> UserIdFor(const std::string& deviceId, std::string& error) = 0;
    virtual bool AddEvent(const StatEvent& event, std::string& error) = 0;
    virtual std::vector<StatEvent> Events() = 0;
    virtual StatsSummary Summary() = 0;
};

// Opens (creating if needed) an SQLite database file; none, with error set, when it cannot.
std::unique_ptr<StatsStore> OpenSqliteStore(const std::string& path, std::string& error);

}  // namespace stats
