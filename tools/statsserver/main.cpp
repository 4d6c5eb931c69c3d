// The studio's statistics server: tools/stats-server --db FILE --port N [--host ADDRESS]
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "StatsServer.h"

namespace {
// Returns the exit status 2 for a bad command line, so main can return it directly; failures to
// open the database or to listen exit with 1.
int Usage(const char* problem) {
    std::fprintf(stderr,
                 "stats-server: %s\nusage: stats-server --db FILE --port N [--host ADDRESS]\n"
                 "  --db    SQLite database file (created if missing)\n"
                 "  --port  TCP port, 1 to 65535\n"
                 "  --host  address to listen on (default 127.0.0.1)\n",
                 problem);
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string db, host = "127.0.0.1";
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Checked before any branch runs, so each argv[++i] below has a value to read. The value
        // is taken as it stands, even if it looks like an option, and a repeated option overrides
        // the earlier one.
        if ((a == "--db" || a == "--port" || a == "--host") && i + 1 >= argc)
            return Usage((a + " needs a value").c_str());
        if (a == "--db") {
            db = argv[++i];
        } else if (a == "--host") {
            host = argv[++i];
        } else if (a == "--port") {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // Rejects an empty value, trailing characters such as "80x", and anything out of
            // range; strtol clamps huge numbers to the limits of long, which the range test also
            // catches. Port 0 is refused here although Bind accepts it.
            if (!*argv[i] || *end || value < 1 || value > 65535)
                return Usage("--port needs a number from 1 to 65535");
            port = static_cast<int>(value);
        } else {
            return Usage(("unknown argument '" + a + "'").c_str());
        }
    }
    if (db.empty()) return Usage("--db is required");
    // The initial -1 survives only if --port was never given.
    if (port < 0) return Usage("--port is required");
    std::string error;
    auto store = stats::OpenSqliteStore(db, error);
    if (!store) {
        std::fprintf(stderr, "stats-server: cannot open the database %s\n", error.c_str());
        return 1;
    }
    // Holds a reference to the store, so it is declared after it and destroyed before it.
    stats::StatsServer server(
        *store, [](const std::string& line) { std::fprintf(stderr, "stats-server: %s\n", line.c_str()); });
    if (server.Bind(host, port) < 0) {
        std::fprintf(stderr, "stats-server: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    // SIGINT and SIGTERM are taken by a watcher thread (the server's threads inherit the mask), which
    // stops the server outside any signal handler.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    // Must come before the watcher and Listen start threads: a thread with these signals unblocked
    // could receive one, and the default action would end the process without a clean stop.
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    std::thread watcher([&] {
        int signal = 0;
        // Blocks until one of the two signals is pending and consumes it, so Stop runs as ordinary
        // code while main is inside Listen.
        sigwait(&quit, &signal);
        server.Stop();
    });
    std::fprintf(stderr, "stats-server: serving http://%s:%d/ from %s\n", host.c_str(), port, db.c_str());
    server.Listen();
    // Listen also ends when the server fails; wake the watcher so it can be joined.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    std::fprintf(stderr, "stats-server: stopped\n");
    return 0;
}
