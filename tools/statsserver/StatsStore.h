#pragma once
// Storage of the statistics server: user ids by device and the events the game posts. The server
// talks to it only through StatsStore; SQLite (one file) and PostgreSQL (a studio's shared database)
// stand behind it with the same queries.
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
    // Players who started this level.
    long long players = 0;
    // Players whose furthest level started is this one.
    long long stoppedHere = 0;
};

struct StatsSummary {
    long long players = 0;
    long long sessions = 0;
    long long events = 0;
    std::vector<FunnelRow> funnel;
};

// Days are whole UTC days counted from the Unix epoch (day 0 is 1970-01-01).
struct DayRow {
    long long day = 0;
    // Players with any event that day.
    long long players = 0;
    long long sessions = 0;
};

// Players are in the cohort of the day of their first event; day-1 (day-7) counts those of them with
// an event on the day after (seven days after) that day.
struct CohortRow {
    long long day = 0;
    long long installs = 0;
    long long day1 = 0;
    long long day7 = 0;
};

// The figures of the days fromDay..toDay (both included), read from one snapshot of the store.
struct StatsReport {
    long long fromDay = 0;
    long long toDay = 0;
    long long players = 0;
    long long sessions = 0;
    long long events = 0;
    // Only days with events; the page fills the gaps.
    std::vector<DayRow> days;
    // Cohorts whose first day lies in the range; their later days may lie beyond it.
    std::vector<CohortRow> cohorts;
    std::vector<FunnelRow> funnel;
};

class StatsStore {
public:
    virtual ~StatsStore() = default;
    // The id of the device, assigned on its first request; none (with error set) when storage fails.
    virtual std::optional<int> UserIdFor(const std::string& deviceId, std::string& error) = 0;
    virtual bool AddEvent(const StatEvent& event, std::string& error) = 0;
    virtual std::vector<StatEvent> Events() = 0;
    // All time; players are the devices that were given an id.
    virtual StatsSummary Summary() = 0;
    // Reads never wait for writers: they run on connections of their own, each in one snapshot.
    virtual std::optional<StatsReport> Report(long long fromDay, long long toDay, std::string& error) = 0;
};

// Opens (creating if needed) an SQLite database file; none, with error set, when it cannot.
std::unique_ptr<StatsStore> OpenSqliteStore(const std::string& path, std::string& error);

// Connects to PostgreSQL with a libpq connection string or postgresql:// URI and creates the tables
// when missing; none, with error set, when it cannot.
std::unique_ptr<StatsStore> OpenPostgresStore(const std::string& conninfo, std::string& error);

// --db names a file for SQLite, or a postgresql:// (postgres://) URI.
std::unique_ptr<StatsStore> OpenStore(const std::string& db, std::string& error);

}  // namespace stats
