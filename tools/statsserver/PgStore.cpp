// The PostgreSQL store: the same queries as SQLite's over libpq, with a pool of connections so that
// several posts are written at once and the page reads beside them.
#include <libpq-fe.h>

#include <cctype>

#include "SqlStore.h"

namespace stats {
namespace {

// ?1, ?2 ... become $1, $2 ...; the queries hold no other question marks.
std::string Placeholders(const std::string& sql) {
    std::string out = sql;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '?' && std::isdigit(static_cast<unsigned char>(out[i + 1]))) out[i] = '$';
    return out;
}

std::string Message(PGconn* conn) {
    std::string text = PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PgConnection final : public SqlConnection {
public:
    explicit PgConnection(PGconn* conn) : conn_(conn) {}
    ~PgConnection() override { PQfinish(conn_); }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows,
             std::string& error) override {
        // A dropped connection (the database restarted) is opened again once before giving up.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (PQstatus(conn_) != CONNECTION_OK) {
                PQreset(conn_);
                if (PQstatus(conn_) != CONNECTION_OK) break;
            }
            std::vector<std::string> text;
            text.reserve(params.size());
            for (const auto& p : params)
                text.push_back(std::holds_alternative<long long>(p) ? std::to_string(std::get<long long>(p))
                                                                    : std::get<std::string>(p));
            std::vector<const char*> values;
            for (const auto& t : text) values.push_back(t.c_str());
            PGresult* result = PQexecParams(conn_, Placeholders(sql).c_str(), static_cast<int>(values.size()),
                                            nullptr, values.data(), nullptr, nullptr, 0);
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                if (rows) {
                    for (int r = 0; r < PQntuples(result); ++r) {
                        auto& row = rows->emplace_back();
                        for (int c = 0; c < PQnfields(result); ++c)
                            row.emplace_back(PQgetvalue(result, r, c),
                                             static_cast<size_t>(PQgetlength(result, r, c)));
                    }
                }
                PQclear(result);
                return true;
            }
            PQclear(result);
            error = Message(conn_);
            // Only a broken connection is worth a second try; a failed statement is final.
            if (PQstatus(conn_) == CONNECTION_OK) return false;
        }
        error = Message(conn_);
        return false;
    }
    const char* BeginSnapshot() const override { return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"; }

private:
    PGconn* conn_;
};

std::unique_ptr<PgConnection> Connect(const std::string& conninfo, std::string& error) {
    // A database that does not answer fails the connection after 10 s rather than holding a worker;
    // it takes the place of a connect_timeout given in the connection string.
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {conninfo.c_str(), "10", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
    if (PQstatus(conn) != CONNECTION_OK) {
        error = "cannot connect to PostgreSQL: " + Message(conn);
        PQfinish(conn);
        return nullptr;
    }
    // Notices (such as "relation already exists, skipping") are not the server's log lines.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return std::make_unique<PgConnection>(conn);
}

// Commits that wait for the same flush of the write-ahead log share it, so more writers than cores
// pay off while fsync is on.
constexpr int kWriters = 16;
constexpr int kReaders = 2;

}  // namespace

std::unique_ptr<StatsStore> OpenPostgresStore(const std::string& conninfo, std::string& error) {
    auto first = Connect(conninfo, error);
    if (!first) return nullptr;
    const char* schema[] = {
        // Servers starting together against one database create the tables one at a time.
        "SELECT pg_advisory_lock(72203)",
        "CREATE TABLE IF NOT EXISTS users (id SERIAL PRIMARY KEY, device_id TEXT NOT NULL UNIQUE)",
        "CREATE TABLE IF NOT EXISTS events (id BIGSERIAL PRIMARY KEY, event_name TEXT NOT NULL, "
        "user_id INTEGER NOT NULL, level_index INTEGER NOT NULL, utc_offset INTEGER NOT NULL, "
        "game_version TEXT NOT NULL, game_id TEXT NOT NULL, received_utc BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS events_by_time ON events (received_utc)",
        "CREATE INDEX IF NOT EXISTS events_by_user ON events (user_id, received_utc)",
        "SELECT pg_advisory_unlock(72203)",
    };
    for (const char* sql : schema) {
        SqlRows ignored;
        if (!first->Run(sql, {}, &ignored, error)) {
            error = "cannot create the tables: " + error;
            return nullptr;
        }
    }
    auto writers = std::make_unique<ConnectionPool>();
    auto readers = std::make_unique<ConnectionPool>();
    writers->Add(std::move(first));
    for (int i = 1; i < kWriters + kReaders; ++i) {
        auto c = Connect(conninfo, error);
        if (!c) return nullptr;
        (i < kWriters ? writers : readers)->Add(std::move(c));
    }
    return MakeSqlStore(std::move(writers), std::move(readers));
}

}  // namespace stats
