/*
 * Runs a private PostgreSQL server for as long as one object lives. Start finds the binaries,
 * makes a folder, fills it with initdb and launches the server through shell commands; ConnInfo
 * and CreateDatabase then work against its socket. The paths and the command prefix found by Start
 * are kept, because the destructor needs them to stop the server and delete the folder.
 */
#include "TempPostgres.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stats {
namespace {

namespace fs = std::filesystem;

// The environment variable is taken as it is, without looking for initdb in it. If the package
// folder is missing, ec makes the loop run zero times instead of throwing, and the result is
// empty.
std::string FindBin() {
    if (const char* env = std::getenv("EGGTRAIN_PG_BIN"); env && *env) return env;
    std::error_code ec;
    std::string best;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(entry.path() / "bin" / "initdb") && entry.path().string() > best)
            best = entry.path().string();
    return best.empty() ? "" : best + "/bin";
}

// Gives the status from std::system, which is 0 when the command succeeded; callers compare with 0
// only.
int Run(const std::string& command) {
    return std::system(command.c_str());
}

}  // namespace

// The object exists before the first step, so each early return also runs the destructor and
// removes the folder made so far.
std::unique_ptr<TempPostgres> TempPostgres::Start(std::string& error, bool durable) {
    std::unique_ptr<TempPostgres> pg(new TempPostgres());
    pg->bin_ = FindBin();
    if (pg->bin_.empty()) {
        error = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        return nullptr;
    }
    // mkdtemp replaces the X's in place, so this must be a writable array. The folder it makes is
    // open to its owner only.
    char pattern[] = "/tmp/eggtrain-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        error = "cannot make a temporary folder";
        return nullptr;
    }
    pg->dir_ = pattern;
    // The server refuses to run as root: then it runs as the package's own user.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user || ::chown(pg->dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            error = "running as root needs the user postgres to start a PostgreSQL server";
            return nullptr;
        }
        pg->runAs_ = "runuser -u postgres -- ";
    }
    const std::string initLog = pg->dir_ + "/initdb.log", log = pg->dir_ + "/server.log";
    if (Run(pg->runAs_ + pg->bin_ + "/initdb -D " + pg->dir_ +
            "/data -U postgres -A trust -E UTF8 --locale=C " + "--no-sync > " + initLog + " 2>&1") != 0) {
        std::ifstream in(initLog);
        std::stringstream text;
        text << in.rdbuf();
        error = "initdb failed: " + text.str();
        return nullptr;
    }
    // -k puts the socket into the folder and the empty listen_addresses turns TCP off. -F switches
    // fsync off.
    const std::string settings = std::string("-k ") + pg->dir_ +
                                 " -c listen_addresses='' -c max_connections=200" +
                                 (durable ? "" : " -F -c synchronous_commit=off");
    if (Run(pg->runAs_ + pg->bin_ + "/pg_ctl -D " + pg->dir_ + "/data -l " + log + " -w -t 60 -o \"" +
            settings + "\" start > /dev/null 2>&1") != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        error = "the PostgreSQL server did not start: " + text.str();
        return nullptr;
    }
    // Set only once pg_ctl has seen the server up, so the destructor does not try to stop one that
    // never started.
    pg->running_ = true;
    return pg;
}

// The immediate mode skips the shutdown checkpoint, as the data is deleted next. The server is
// stopped before its files go.
TempPostgres::~TempPostgres() {
    if (running_) Run(runAs_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop > /dev/null 2>&1");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// libpq takes a host that begins with a slash as the folder of a Unix socket.
std::string TempPostgres::ConnInfo(const std::string& database) const {
    return "host=" + dir_ + " user=postgres dbname=" + database;
}

bool TempPostgres::CreateDatabase(const std::string& database, std::string& error) {
    // CREATE DATABASE needs a connection to an existing database; initdb always makes the one
    // named postgres.
    PGconn* conn = PQconnectdb(ConnInfo("postgres").c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        // The name is the caller's own identifier, never outside text.
        PGresult* r = PQexec(conn, ("CREATE DATABASE " + database).c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    // The message belongs to the connection, so it is copied before PQfinish, which a failed
    // connection needs as well.
    if (!ok) error = PQerrorMessage(conn);
    PQfinish(conn);
    return ok;
}

}  // namespace stats
