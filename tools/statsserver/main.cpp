// The studio's statistics server: tools/stats-server --db FILE|postgresql://... --port N [options]
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "StatsServer.h"

namespace {

// Returns the exit code for main: 0 when help was asked for (no problem text), 2 for a bad command
// line.
int Usage(const std::string& problem, FILE* out = stderr) {
    if (!problem.empty()) std::fprintf(out, "stats-server: %s\n", problem.c_str());
    std::fprintf(out,
                 "usage: stats-server --db FILE|postgresql://... --port N [--host ADDRESS] [options]\n"
                 "  --db FILE           SQLite database file (created if missing)\n"
                 "  --db postgresql://USER@HOST/DB   a PostgreSQL database (tables created if missing)\n"
                 "  --port N            TCP port, 1 to 65535\n"
                 "  --host ADDRESS      address to listen on (default 127.0.0.1); any other than loopback\n"
                 "                      needs --token-file and turns on the rate limits\n"
                 "  --token-file FILE   the studio token the page and the report need (its first line)\n"
                 "  --allow-origin URL  a web page's origin (scheme://host[:port]) that may call the game's\n"
                 "                      endpoints; repeat for more\n"
                 "  --address-rate N    posts and id requests a second per address (beyond loopback: 50)\n"
                 "  --device-rate N     posts and id requests a second per device (beyond loopback: 5)\n"
                 "  --trust-forwarded-for  behind a reverse proxy on this machine: limit by the client's\n"
                 "                      address in X-Forwarded-For\n"
                 "  --workers N         request workers (default 32)\n"
                 "  --max-connections N open connections at most (default 2000; beyond loopback at most 100\n"
                 "                      from one address unless --trust-forwarded-for)\n");
    return problem.empty() ? 0 : 2;
}

// The whole text must be a number within min..max, both included. "12x" fails because end stops at
// the x, an empty text fails on *text, and "nan" fails both comparisons.
bool Number(const char* text, double min, double max, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *text && !*end && out >= min && out <= max;
}

// The token is the file's first line without surrounding blanks.
bool ReadToken(const std::string& path, std::string& token, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the token file " + path;
        return false;
    }
    // An empty file leaves the token empty, which the length check below then refuses.
    std::getline(in, token);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front()))) token.erase(0, 1);
    // Measured after trimming, so blanks do not count. It also means that a token read with
    // success is never empty, which main relies on.
    if (token.size() < 16) {
        error = "the token in " + path + " must be at least 16 characters";
        return false;
    }
    // The mask 077 picks the rights of group and others: mode 0640 leaves 040 and warns, 0600
    // leaves 0. It is a warning only; the token is still used.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077))
        std::fprintf(stderr, "stats-server: warning: %s can be read by other users (chmod 600 it)\n",
                     path.c_str());
    return true;
}

}  // namespace

// Reads the options, checks them as a whole, opens the store, binds the port and then serves until
// a signal or a failure ends Listen. A bad command line exits with 2, a failure to start with 1.
int main(int argc, char** argv) {
    std::string db, host = "127.0.0.1", tokenFile;
    // -1 means not given; a valid port is at least 1.
    int port = -1;
    // -1 means not given, which must differ from 0, the explicit wish for no limit.
    double addressRate = -1, deviceRate = -1;
    stats::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options with a value are checked here in one place, so the argv[++i] in the branches
        // below cannot run past the end. A new option that takes a value must be added to this
        // list too.
        const bool takesValue = a == "--db" || a == "--port" || a == "--host" || a == "--token-file" ||
                                a == "--allow-origin" || a == "--address-rate" || a == "--device-rate" ||
                                a == "--workers" || a == "--max-connections";
        if (takesValue && i + 1 >= argc) return Usage(a + " needs a value");
        double value = 0;
        if (a == "--help" || a == "-h") {
            return Usage("", stdout);
        } else if (a == "--db") {
            db = argv[++i];
        } else if (a == "--host") {
            host = argv[++i];
        } else if (a == "--token-file") {
            tokenFile = argv[++i];
        } else if (a == "--allow-origin") {
            const std::string origin = argv[++i];
            if ((origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) ||
                origin.back() == '/' || origin.find('/', origin.find("//") + 2) != std::string::npos)
                return Usage("--allow-origin needs an origin such as https://play.example.org (no path)");
            options.allowOrigins.push_back(origin);
        } else if (a == "--port") {
            // Number accepts fractions, so 80.5 passes the range and is refused by the comparison
            // with its whole part.
            if (!Number(argv[++i], 1, 65535, value) || value != static_cast<int>(value))
                return Usage("--port needs a number from 1 to 65535");
            port = static_cast<int>(value);
        } else if (a == "--address-rate" || a == "--device-rate") {
            // Rates stay doubles, so 0.5 (one request in two seconds) is accepted.
            if (!Number(argv[++i], 0, 1e6, value)) return Usage(a + " needs a number >= 0 (0: no limit)");
            (a == "--address-rate" ? addressRate : deviceRate) = value;
        } else if (a == "--workers" || a == "--max-connections") {
            if (!Number(argv[++i], 1, a == "--workers" ? 256 : 100000, value))
                return Usage(a + (a == "--workers" ? " needs a number from 1 to 256"
                                                   : " needs a number from 1 to 100000"));
            (a == "--workers" ? options.workers : options.maxConnections) = static_cast<int>(value);
        } else if (a == "--trust-forwarded-for") {
            options.trustForwardedFor = true;
        } else {
            return Usage("unknown argument '" + a + "'");
        }
    }
    if (db.empty()) return Usage("--db is required");
    if (port < 0) return Usage("--port is required");
    std::string error;
    // Without a token file options.token stays empty, and the checks below read that as "no
    // token".
    if (!tokenFile.empty() && !ReadToken(tokenFile, options.token, error)) {
        std::fprintf(stderr, "stats-server: %s\n", error.c_str());
        return 1;
    }
    // Checked before anything listens: beyond loopback the page would otherwise be open to anyone.
    const bool loopback = stats::IsLoopbackHost(host);
    if (!loopback && options.token.empty()) {
        std::fprintf(stderr,
                     "stats-server: listening on %s (beyond loopback) needs --token-file: the page and the "
                     "report would be open to anyone\n",
                     host.c_str());
        return 1;
    }
    // A given rate wins, even 0 beyond loopback. Without one, a loopback server has no limit, and
    // any other gets 50 per address and 5 per device.
    options.addressRate = addressRate >= 0 ? addressRate : (loopback ? 0 : 50);
    options.deviceRate = deviceRate >= 0 ? deviceRate : (loopback ? 0 : 5);
    // Behind a proxy every connection comes from the proxy's address.
    if (!loopback && !options.trustForwardedFor) options.maxConnectionsPerAddress = 100;
    // Room for every connection the cap lets in, and the store's own.
    rlimit files{};
    // Raises the soft limit on open files to the hard one, which needs no special rights. If this
    // fails the server goes on with the limit it has.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Declared before the server, which works on a reference to it, so that it is destroyed after
    // the server.
    auto store = stats::OpenStore(db, error);
    if (!store) {
        std::fprintf(stderr, "stats-server: cannot open the database: %s\n", error.c_str());
        return 1;
    }
    auto log = [](const std::string& line) { std::fprintf(stderr, "stats-server: %s\n", line.c_str()); };
    stats::StatsServer server(*store, options, log);
    // Done before the watcher starts: returning from main with a thread not yet joined would end
    // the process through std::terminate.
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
    // Must come before the watcher and Listen. A thread without this mask could receive SIGTERM
    // with its default action, which kills the process without a proper stop.
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    // Sleeps in sigwait until one of the two signals arrives, then stops the server, which makes
    // Listen below return. It refers to quit and server on main's stack, so it has to be joined
    // before main ends.
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&quit, &signal);
        server.Stop();
    });
    // For a PostgreSQL URI only the kind is printed, which keeps a password in the URI out of the
    // log.
    std::fprintf(stderr, "stats-server: serving http://%s:%d/ from %s%s\n", host.c_str(), port,
                 db.rfind("postgres", 0) == 0 ? "PostgreSQL" : db.c_str(),
                 options.token.empty() ? "" : " (the page needs the studio token)");
    // Blocks main for as long as the server runs.
    server.Listen();
    // Listen also ends when the server fails; wake the watcher so it can be joined.
    pthread_kill(watcher.native_handle(), SIGTERM);
    // After a normal stop the watcher may be past sigwait already; the extra SIGTERM is blocked
    // there and ends nothing. If Listen ended by itself, the signal wakes the watcher, and Stop is
    // called on a server that no longer listens.
    watcher.join();
    std::fprintf(stderr, "stats-server: stopped\n");
    return 0;
}
