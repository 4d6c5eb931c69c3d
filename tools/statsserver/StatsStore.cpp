/*
 * Keeps device ids and game events in SQL tables and computes the usage figures from them. Callers
 * hold a StatsStore; behind it SqlStore borrows a connection from one of two pools, sends SQL
 * through SqlConnection::Run and turns the text rows that come back into numbers. Ids and events
 * go through the writer pool, while Events, Summary and Report use the reader pool. The two report
 * methods wrap their queries in a transaction, so figures taken by separate queries agree with
 * each other. OpenSqliteStore must create the tables before the store is used, since the queries
 * take them for granted.
 */
#include "StatsStore.h"

#include <sqlite3.h>

#include <map>

#include "SqlStore.h"

namespace stats {
namespace {

// Turns day numbers into seconds for the range filters. The SQL below spells the same 86400 out
// when it divides received_utc, so both must stay equal.
constexpr long long kSecondsPerDay = 86400;

// An SQL NULL arrives as an empty string (see SqliteConnection::Run) and counts as 0 here. Text
// that is not a number makes std::stoll throw, so use this on numeric columns only.
long long Int(const std::string& text) {
    return text.empty() ? 0 : std::stoll(text);
}

// Holds no figures of its own: each call borrows a connection and asks the database again. What
// differs between databases here is the statement that opens a snapshot, which the connection
// supplies through BeginSnapshot.
class SqlStore final : public StatsStore {
public:
    SqlStore(std::unique_ptr<ConnectionPool> writers, std::unique_ptr<ConnectionPool> readers)
        : writers_(std::move(writers)), readers_(std::move(readers)) {}

    // Runs on a writer connection even when the device is already known, because the same
    // connection may have to insert and read back.
    std::optional<int> UserIdFor(const std::string& deviceId, std::string& error) override {
        auto db = writers_->Acquire();
        SqlRows rows;
        // Looked up first: an insert that meets a duplicate would still use up an id of the sequence.
        if (!db->Run("SELECT id FROM users WHERE device_id = ?1", {deviceId}, &rows, error)) return {};
        if (rows.empty()) {
            // Two servers (or two requests) may insert the same device at once: the loser reads the
            // winner's id.
            if (!db->Run("INSERT INTO users (device_id) VALUES (?1) ON CONFLICT (device_id) DO NOTHING",
                         {deviceId}, nullptr, error) ||
                !db->Run("SELECT id FROM users WHERE device_id = ?1", {deviceId}, &rows, error))
                return {};
        }
        // Guards rows[0] below: both statements can succeed and still leave no row to read.
        if (rows.empty()) {
            error = "the new user was not stored";
            return {};
        }
        return static_cast<int>(Int(rows[0][0]));
    }

    // The values follow the order of the column list, ?1 to ?7. Integers are widened to long long,
    // the integer type Run looks for in a parameter.
    bool AddEvent(const StatEvent& e, std::string& error) override {
        auto db = writers_->Acquire();
        return db->Run(
            "INSERT INTO events (event_name, user_id, level_index, utc_offset, game_version, game_id, "
            "received_utc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {e.eventName, static_cast<long long>(e.userId), static_cast<long long>(e.levelIndex),
             static_cast<long long>(e.utcOffset), e.gameVersion, e.gameId, e.receivedUtc},
            nullptr, error);
    }

    // Loads the whole table, in the order of the ids. The interface has no error to set here, so a
    // failed query gives an empty list, just as an empty store does.
    std::vector<StatEvent> Events() override {
        auto db = readers_->Acquire();
        SqlRows rows;
        std::string error;
        std::vector<StatEvent> out;
        if (!db->Run("SELECT event_name, user_id, level_index, utc_offset, game_version, game_id, "
                     "received_utc FROM events ORDER BY id",
                     {}, &rows, error))
            return out;
        for (const auto& r : rows)
            out.push_back({r[0], static_cast<int>(Int(r[1])), static_cast<int>(Int(r[2])),
                           static_cast<int>(Int(r[3])), r[4], r[5], Int(r[6])});
        return out;
    }

    // Players come from the users table, so a device that got an id but never posted counts too;
    // Report counts users seen in events instead. Figures whose query failed stay 0 or empty.
    StatsSummary Summary() override {
        StatsSummary s;
        std::string error;
        auto db = readers_->Acquire();
        if (!db->Run(db->BeginSnapshot(), {}, nullptr, error)) return s;
        SqlRows rows;
        if (db->Run("SELECT COUNT(*) FROM users", {}, &rows, error) && !rows.empty())
            s.players = Int(rows[0][0]);
        // A scratch report that lets Totals and Funnel serve both methods. Its own player count is
        // dropped, as s.players already holds the number of devices.
        StatsReport all;
        if (Totals(*db, 0, kAllTime, all, error) && Funnel(*db, 0, kAllTime, all, error)) {
            s.sessions = all.sessions;
            s.events = all.events;
            s.funnel = std::move(all.funnel);
        }
        // Ends the transaction before the connection is given back. SQLite refuses a BEGIN inside
        // an open transaction, so the next report on this connection would fail without it.
        db->Run("COMMIT", {}, nullptr, error);
        return s;
    }

    std::optional<StatsReport> Report(long long fromDay, long long toDay, std::string& error) override {
        StatsReport r;
        r.fromDay = fromDay;
        r.toDay = toDay;
        // The inclusive days become a half-open range of seconds, so an event at midnight belongs
        // to one day only. For fromDay = toDay = 2 the range is 172800 up to, but not including,
        // 259200.
        const long long from = fromDay * kSecondsPerDay, to = (toDay + 1) * kSecondsPerDay;
        auto db = readers_->Acquire();
        if (!db->Run(db->BeginSnapshot(), {}, nullptr, error)) return {};
        SqlRows rows;
        // The chain stops at the first failure, so error keeps that query's message. Integer
        // division gives the UTC day: 176400 / 86400 is 2. GROUP BY 1 means that first column.
        bool ok = Totals(*db, from, to, r, error) && Funnel(*db, from, to, r, error) &&
                  db->Run(
                      "SELECT received_utc / 86400, COUNT(DISTINCT user_id), "
                      "SUM(CASE WHEN event_name = 'SESSION_START' THEN 1 ELSE 0 END) "
                      "FROM events WHERE received_utc >= ?1 AND received_utc < ?2 GROUP BY 1 ORDER BY 1",
                      {from, to}, &rows, error);
        for (const auto& row : rows) r.days.push_back({Int(row[0]), Int(row[1]), Int(row[2])});
        // Run appends to the rows it is given, so the day rows must go before the next query.
        rows.clear();
        // The inner query takes the first event from the whole table, not from the range;
        // otherwise an old player would look new in each report. The join then finds later events,
        // even beyond toDay. A player with events on days 10, 11 and 17 adds one to installs, day1
        // and day7 of cohort 10. The bounds here are day numbers, not seconds.
        ok = ok &&
             db->Run(
                 "SELECT f.cohort, COUNT(DISTINCT f.user_id), "
                 "COUNT(DISTINCT CASE WHEN e.received_utc / 86400 = f.cohort + 1 THEN e.user_id END), "
                 "COUNT(DISTINCT CASE WHEN e.received_utc / 86400 = f.cohort + 7 THEN e.user_id END) "
                 "FROM (SELECT user_id, MIN(received_utc) / 86400 AS cohort FROM events GROUP BY user_id) "
                 "AS f JOIN events AS e ON e.user_id = f.user_id "
                 "WHERE f.cohort >= ?1 AND f.cohort <= ?2 GROUP BY f.cohort ORDER BY f.cohort",
                 {fromDay, toDay}, &rows, error);
        for (const auto& row : rows)
            r.cohorts.push_back({Int(row[0]), Int(row[1]), Int(row[2]), Int(row[3])});
        // COMMIT runs after a failed query too, to end the transaction. Its own message goes to a
        // separate string so that it cannot replace the one the caller needs.
        std::string ignored;
        db->Run("COMMIT", {}, nullptr, ignored);
        if (!ok) return {};
        return r;
    }

private:
    // An upper bound of 2^62 seconds, beyond any real time yet still within a signed 64-bit
    // integer.
    static constexpr long long kAllTime = 1LL << 62;

    // Without GROUP BY the query gives one row even for a range with no events. SUM is NULL then,
    // which Int turns into 0 sessions.
    static bool Totals(SqlConnection& db, long long from, long long to, StatsReport& r, std::string& error) {
        SqlRows rows;
        if (!db.Run("SELECT COUNT(DISTINCT user_id), "
                    "SUM(CASE WHEN event_name = 'SESSION_START' THEN 1 ELSE 0 END), COUNT(*) "
                    "FROM events WHERE received_utc >= ?1 AND received_utc < ?2",
                    {from, to}, &rows, error) ||
            rows.empty())
            return false;
        r.players = Int(rows[0][0]);
        r.sessions = Int(rows[0][1]);
        r.events = Int(rows[0][2]);
        return true;
    }

    // Merges two queries by level: the counts of each level, and the players whose highest started
    // level it is. A player who starts levels 1, 2 and 3 adds to players on all three but to
    // stoppedHere on level 3 alone. Both look only at events in the range, so "furthest" means
    // furthest within it.
    static bool Funnel(SqlConnection& db, long long from, long long to, StatsReport& r, std::string& error) {
        std::map<int, FunnelRow> levels;
        SqlRows rows;
        if (!db.Run("SELECT level_index, SUM(CASE WHEN event_name = 'START' THEN 1 ELSE 0 END), "
                    "SUM(CASE WHEN event_name = 'WIN' THEN 1 ELSE 0 END), "
                    "SUM(CASE WHEN event_name = 'LOSE' THEN 1 ELSE 0 END), "
                    "COUNT(DISTINCT CASE WHEN event_name = 'START' THEN user_id END) "
                    "FROM events WHERE event_name IN ('START', 'WIN', 'LOSE') "
                    "AND received_utc >= ?1 AND received_utc < ?2 GROUP BY level_index",
                    {from, to}, &rows, error))
            return false;
        for (const auto& row : rows) {
            FunnelRow& f = levels[static_cast<int>(Int(row[0]))];
            f.level = static_cast<int>(Int(row[0]));
            f.starts = Int(row[1]);
            f.wins = Int(row[2]);
            f.losses = Int(row[3]);
            f.players = Int(row[4]);
        }
        rows.clear();
        if (!db.Run("SELECT furthest, COUNT(*) FROM (SELECT user_id, MAX(level_index) AS furthest "
                    "FROM events WHERE event_name = 'START' AND received_utc >= ?1 AND received_utc < ?2 "
                    "GROUP BY user_id) AS t GROUP BY furthest",
                    {from, to}, &rows, error))
            return false;
        for (const auto& row : rows) {
            // The first query already made this level's row, since a furthest level has a START in
            // the same range and snapshot. Setting the level again keeps the row right even if the
            // two filters come to differ.
            FunnelRow& f = levels[static_cast<int>(Int(row[0]))];
            f.level = static_cast<int>(Int(row[0]));
            f.stoppedHere = Int(row[1]);
        }
        // The map is ordered by level, so the funnel comes out ascending without a sort. Levels
        // without any of the three events get no row.
        for (auto& [level, row] : levels) r.funnel.push_back(row);
        return true;
    }

    std::unique_ptr<ConnectionPool> writers_;
    std::unique_ptr<ConnectionPool> readers_;
};

// Owns one database handle and closes it in the destructor. Run finalizes each statement before it
// returns, which matters because sqlite3_close refuses a handle with statements still open.
class SqliteConnection final : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override { sqlite3_close(db_); }

    // Prepares, binds, steps to the end and finalizes in one call. Values come back as text, NULL
    // as an empty string, and are added after whatever rows already holds. Only the first
    // statement in sql is run, so send one per call.
    bool Run(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows,
             std::string& error) override {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        // SQLite numbers parameters from 1, so params[0] fills ?1.
        for (size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            if (const auto* n = std::get_if<long long>(&params[i])) {
                sqlite3_bind_int64(stmt, index, *n);
            } else {
                const std::string& text = std::get<std::string>(params[i]);
                sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!rows) continue;
            auto& row = rows->emplace_back();
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // sqlite3_column_text comes first because it may convert the value;
                // sqlite3_column_bytes then gives the length of that text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c)))
                                      : std::string());
            }
        }
        const bool ok = rc == SQLITE_DONE;
        // Read before the statement is finalized, as later calls on the handle may change the
        // message.
        if (!ok) error = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return ok;
    }
    // In WAL mode a deferred transaction reads one snapshot from its first read on, and writers go on.
    const char* BeginSnapshot() const override { return "BEGIN"; }

private:
    sqlite3* db_;
};

// Used for the writer and the readers alike, so each connection gets the same timeout and journal
// settings.
std::unique_ptr<SqliteConnection> OpenSqlite(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    // SQLite usually hands out a handle even when opening fails. It carries the message and must
    // still be closed; it is null only when memory ran out.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto c = std::make_unique<SqliteConnection>(db);
    // NORMAL in WAL mode survives a crash of the server; a power cut may lose the last commits.
    if (!c->Run("PRAGMA journal_mode = WAL", {}, nullptr, error) ||
        !c->Run("PRAGMA synchronous = NORMAL", {}, nullptr, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return c;
}

}  // namespace

// Takes over both pools and lets code outside this file build the store, whose class is hidden in
// the unnamed namespace.
std::unique_ptr<StatsStore> MakeSqlStore(std::unique_ptr<ConnectionPool> writers,
                                         std::unique_ptr<ConnectionPool> readers) {
    return std::make_unique<SqlStore>(std::move(writers), std::move(readers));
}

std::unique_ptr<StatsStore> OpenSqliteStore(const std::string& path, std::string& error) {
    auto writer = OpenSqlite(path, error);
    if (!writer) return nullptr;
    // IF NOT EXISTS makes this harmless on a file already in use, but also means that a changed
    // column here does not reach existing tables. ON CONFLICT (device_id) in UserIdFor relies on
    // the UNIQUE constraint. The first index serves the range filters, the second the first event
    // per user and the cohort join.
    const char* schema[] = {
        "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "device_id TEXT NOT NULL UNIQUE)",
        "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "event_name TEXT NOT NULL, user_id INTEGER NOT NULL, level_index INTEGER NOT NULL, "
        "utc_offset INTEGER NOT NULL, game_version TEXT NOT NULL, game_id TEXT NOT NULL, "
        "received_utc INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS events_by_time ON events (received_utc)",
        "CREATE INDEX IF NOT EXISTS events_by_user ON events (user_id, received_utc)",
    };
    for (const char* sql : schema) {
        if (!writer->Run(sql, {}, nullptr, error)) {
            error = path + ": " + error;
            return nullptr;
        }
    }
    // SQLite takes one writer at a time; two readers let the page and the JSON report run together.
    auto writers = std::make_unique<ConnectionPool>();
    // The writer is handed over only after the schema is in place, and the readers open after
    // that, so they find the tables.
    writers->Add(std::move(writer));
    auto readers = std::make_unique<ConnectionPool>();
    for (int i = 0; i < 2; ++i) {
        auto reader = OpenSqlite(path, error);
        if (!reader) return nullptr;
        readers->Add(std::move(reader));
    }
    return MakeSqlStore(std::move(writers), std::move(readers));
}

// rfind with position 0 tests for a prefix. Anything else is a file name, so a libpq string such
// as "host=... dbname=..." would open an SQLite file of that name.
std::unique_ptr<StatsStore> OpenStore(const std::string& db, std::string& error) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
        return OpenPostgresStore(db, error);
    return OpenSqliteStore(db, error);
}

}  // namespace stats
