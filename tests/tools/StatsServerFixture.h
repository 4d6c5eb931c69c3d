#pragma once
// A statistics server in process on 127.0.0.1 over a fresh store: SQLite in a temporary folder, or a
// new database of a PostgreSQL server that this test process starts (once) in a temporary folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "StatsServer.h"
#include "TempDir.h"
#include "TempPostgres.h"

namespace stats::test {

// The process's PostgreSQL server, started on first use and stopped when the process ends; none
// (with the reason) when it cannot start.
inline TempPostgres* SharedPostgres(std::string& why) {
    static std::string error;
    static std::unique_ptr<TempPostgres> pg = TempPostgres::Start(error);
    why = error;
    return pg.get();
}

class StatsServerFixture {
protected:
    // Opens the store of the kind ("sqlite" or "postgresql"); false with the reason when it cannot.
    bool OpenStore(const std::string& kind, std::string& why) {
        std::string error;
        if (kind == "postgresql") {
            TempPostgres* pg = SharedPostgres(why);
            if (!pg) return false;
            static int databases = 0;
            const std::string name = "stats_" + std::to_string(++databases);
            if (!pg->CreateDatabase(name, why)) return false;
            store = OpenPostgresStore(pg->ConnInfo(name), error);
        } else {
            store = OpenSqliteStore(tmp.File("stats.sqlite"), error);
        }
        why = error;
        return store != nullptr;
    }
    // Starts serving on a free loopback port with the given options (their clock reads `clock`).
    void StartServer(ServerOptions options = {}) {
        StopServer();
        options.now = [this] { return clock.load(); };
        server = std::make_unique<StatsServer>(*store, options);
        port = server->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        serving = std::thread([this] { server->Listen(); });
    }
    void StopServer() {
        if (server) server->Stop();
        if (serving.joinable()) serving.join();
        server.reset();
    }
    ~StatsServerFixture() {
        StopServer();
        store.reset();
    }
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return client;
    }
    httplib::Result Post(const std::string& body, const httplib::Headers& headers = {}) {
        return Client().Post("/vesk-analytic/api/v1/game-statistic", headers, body,
                             "application/x-www-form-urlencoded");
    }
    // Posts one event of the user at the server's current clock; true when it was taken.
    bool PostEvent(const std::string& name, int user, int level) {
        auto res = Post("event_name=" + name + "&user_id=" + std::to_string(user) +
                        "&level_index=" + std::to_string(level) + "&utc_offset=0&game_version=1&game_id=g");
        return res && res->status == 200;
    }

    eng::test::TempDir tmp;
    std::unique_ptr<StatsStore> store;
    std::unique_ptr<StatsServer> server;
    std::thread serving;
    int port = 0;
    std::atomic<long long> clock{static_cast<long long>(std::time(nullptr))};
};

}  // namespace stats::test
