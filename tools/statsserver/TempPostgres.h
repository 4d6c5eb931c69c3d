#pragma once
// A throw-away PostgreSQL server for the tests and the load-test program: a fresh cluster in a
// temporary folder, reached only through a Unix socket in that folder, stopped and deleted with the
// object. Uses the binaries of Debian's postgresql package (or $EGGTRAIN_PG_BIN).
#include <memory>
#include <string>

namespace stats {

class TempPostgres {
public:
    // None, with error set, when PostgreSQL is not installed or the server does not start. durable:
    // fsync as a production server would (the load figures); otherwise off, for quick tests.
    static std::unique_ptr<TempPostgres> Start(std::string& error, bool durable = false);
    ~TempPostgres();
    TempPostgres(const TempPostgres&) = delete;
    TempPostgres& operator=(const TempPostgres&) = delete;

    // A libpq connection string for a database of this server.
    std::string ConnInfo(const std::string& database) const;
    bool CreateDatabase(const std::string& database, std::string& error);

private:
    TempPostgres() = default;
    std::string bin_, dir_, runAs_;
    bool running_ = false;
};

}  // namespace stats
