/*
 * Keeps the user ids and posted events in one SQLite connection and works out the page's totals
 * and level funnel from them with SQL. OpenSqliteStore opens the file, hands the connection to a
 * SqliteStore and runs Init, so the tables exist before a caller gets the store. The public
 * operations then take the one mutex, prepare a short-lived Statement, bind, step and read
 * columns. Write and lookup failures come back through Fail as SQLite's own message, while the
 * reading side gives empty or zero results instead.
 */
#include "StatsStore.h"

#include <sqlite3.h>

#include <map>
#include <mutex>

namespace stats {
namespace {

// Every statement binds its values; no request text is ever part of SQL.
class Statement {
public:
    // A failed prepare leaves stmt_ null and ok() false; callers test ok() before binding or
    // stepping. Finalizing a null statement does nothing, so the destructor needs no check.
    Statement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return ok_; }
    // Parameter indexes start at 1, while the column indexes in Int and Text start at 0.
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, long long value) { sqlite3_bind_int64(stmt_, index, value); }
    int Step() { return sqlite3_step(stmt_); }
    long long Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // The byte count is asked for after the text, so it measures the UTF-8 form just fetched;
        // a NULL column becomes an empty string.
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : "";
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

class SqliteStore final : public StatsStore {
public:
    // Takes ownership of the connection, which the destructor closes. Statements are locals of the
    // methods, so they are finalized by then; sqlite3_close refuses while one is still open.
    explicit SqliteStore(sqlite3* db) : db_(db) {}
    ~SqliteStore() override { sqlite3_close(db_); }

    // A known device returns in the first round. For a new one the first round finds no row and
    // inserts it, and the second round's lookup reads the id SQLite assigned.
    std::optional<int> UserIdFor(const std::string& deviceId, std::string& error) override {
        std::lock_guard lock(mutex_);
        // Looked up first: an insert that a duplicate makes fail would still use up an id.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Statement select(db_, "SELECT id FROM users WHERE device_id = ?1");
            if (!select.ok()) return Fail(error);
            select.Bind(1, deviceId);
            const int rc = select.Step();
            if (rc == SQLITE_ROW) return static_cast<int>(select.Int(0));
            // Only a clean "no row" in the first round leads to the insert; a step error, or a row
            // still absent after inserting, ends the call.
            if (rc != SQLITE_DONE || attempt > 0) return Fail(error);
            Statement insert(db_, "INSERT INTO users (device_id) VALUES (?1)");
            if (!insert.ok()) return Fail(error);
            insert.Bind(1, deviceId);
            if (insert.Step() != SQLITE_DONE) return Fail(error);
        }
        return Fail(error);
    }

    bool AddEvent(const StatEvent& e, std::string& error) override {
        std::lock_guard lock(mutex_);
        Statement insert(db_,
                         "INSERT INTO events (event_name, user_id, level_index, utc_offset, game_version, "
                         "game_id, received_utc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        // Fail returns an empty optional, so has_value() turns it into false while error is still
        // filled in.
        if (!insert.ok()) return Fail(error).has_value();
        insert.Bind(1, e.eventName);
        insert.Bind(2, static_cast<long long>(e.userId));
        insert.Bind(3, static_cast<long long>(e.levelIndex));
        insert.Bind(4, static_cast<long long>(e.utcOffset));
        insert.Bind(5, e.gameVersion);
        insert.Bind(6, e.gameId);
        insert.Bind(7, e.receivedUtc);
        if (insert.Step() != SQLITE_DONE) return Fail(error).has_value();
        return true;
    }

    std::vector<StatEvent> Events() override {
        std::lock_guard lock(mutex_);
        std::vector<StatEvent> out;
        Statement select(db_,
                         "SELECT event_name, user_id, level_index, utc_offset, game_version, game_id, "
                         "received_utc FROM events ORDER BY id");
        if (!select.ok()) return out;
        while (select.Step() == SQLITE_ROW) {
            // Filled by position: the SELECT's column order must match the order of StatEvent's
            // fields.
            out.push_back({select.Text(0), static_cast<int>(select.Int(1)), static_cast<int>(select.Int(2)),
                           static_cast<int>(select.Int(3)), select.Text(4), select.Text(5), select.Int(6)});
        }
        return out;
    }

    StatsSummary Summary() override {
        std::lock_guard lock(mutex_);
        StatsSummary s;
        s.players = Count("SELECT COUNT(*) FROM users");
        s.sessions = Count("SELECT COUNT(*) FROM events WHERE event_name = 'SESSION_START'");
        s.events = Count("SELECT COUNT(*) FROM events");
        // Keyed by level so that both queries below fill the same row, whichever of them meets the
        // level first.
        std::map<int, FunnelRow> rows;
        {
            // Each comparison yields 1 or 0, so SUM counts matches: two START and one WIN at level
            // 3 give 2, 1, 0.
            Statement select(db_,
                             "SELECT level_index, "
                             "SUM(event_name = 'START'), SUM(event_name = 'WIN'), SUM(event_name = 'LOSE') "
                             "FROM events WHERE event_name IN ('START', 'WIN', 'LOSE') "
                             "GROUP BY level_index ORDER BY level_index");
            while (select.ok() && select.Step() == SQLITE_ROW) {
                FunnelRow& row = rows[static_cast<int>(select.Int(0))];
                row.level = static_cast<int>(select.Int(0));
                row.starts = select.Int(1);
                row.wins = select.Int(2);
                row.losses = select.Int(3);
            }
        }
        {
            // The inner query finds each user's highest started level, the outer one counts users
            // per level. A user who started levels 1, 2 and 4 adds one to stoppedHere of level 4
            // only.
            Statement select(db_,
                             "SELECT furthest, COUNT(*) FROM (SELECT user_id, MAX(level_index) AS furthest "
                             "FROM events WHERE event_name = 'START' GROUP BY user_id) GROUP BY furthest");
            while (select.ok() && select.Step() == SQLITE_ROW) {
                FunnelRow& row = rows[static_cast<int>(select.Int(0))];
                row.level = static_cast<int>(select.Int(0));
                row.stoppedHere = select.Int(1);
            }
        }
        // The map iterates in ascending key order, so the funnel comes out sorted by level.
        for (auto& [level, row] : rows) s.funnel.push_back(row);
        return s;
    }

    // Runs before the store is handed out, hence without the mutex. IF NOT EXISTS keeps the tables
    // and data of an existing file.
    bool Init(std::string& error) {
        const char* schema =
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "device_id TEXT NOT NULL UNIQUE);"
            "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "event_name TEXT NOT NULL, user_id INTEGER NOT NULL, level_index INTEGER NOT NULL, "
            "utc_offset INTEGER NOT NULL, game_version TEXT NOT NULL, game_id TEXT NOT NULL, "
            "received_utc INTEGER NOT NULL);";
        char* message = nullptr;
        if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK) {
            error = message ? message : "cannot create the tables";
            // The message is allocated by SQLite and must go back through sqlite3_free, after it
            // has been copied into error.
            sqlite3_free(message);
            return false;
        }
        // A statement that finds the database locked by another connection retries for up to 2000
        // ms before it reports busy.
        sqlite3_busy_timeout(db_, 2000);
        return true;
    }

private:
    // Reads the connection's latest error, so call it right after the failing call and with the
    // mutex held.
    std::optional<int> Fail(std::string& error) {
        error = sqlite3_errmsg(db_);
        return std::nullopt;
    }
    // Expects the caller to hold the mutex, which is not recursive; locking here would deadlock
    // Summary. A failed query counts as 0.
    long long Count(const char* sql) {
        Statement select(db_, sql);
        return select.ok() && select.Step() == SQLITE_ROW ? select.Int(0) : 0;
    }

    sqlite3* db_;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<StatsStore> OpenSqliteStore(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it carries the message and
        // still has to be closed.
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    // From here the store owns the connection, so the early return after a failed Init closes it
    // too.
    auto store = std::make_unique<SqliteStore>(db);
    if (!store->Init(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return store;
}

}  // namespace stats
