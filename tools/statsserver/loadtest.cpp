// Load test of the statistics server, on 127.0.0.1 only, bounded in time and count:
//   stats-loadtest --store sqlite|postgresql [--rate 1000] [--clients 50] [--idle 200] [--seconds 10]
// Starts a server in process over a fresh store (a temporary SQLite file, or a PostgreSQL server it
// starts in a temporary folder with fsync on), opens `idle` connections that never send, and lets
// `clients` keep-alive clients post game events at `rate` posts a second in all. Each post's latency
// is counted from the moment it was due, so a stalled server shows in the figures rather than
// slowing the clients down.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StatsServer.h"
#include "TempPostgres.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage(const char* problem) {
    std::fprintf(
        stderr,
        "stats-loadtest: %s\nusage: stats-loadtest --store sqlite|postgresql [--rate N] [--clients N] "
        "[--idle N] [--seconds N]\n  --rate     posts a second in all, 1 to 20000 (default 1000)\n"
        "  --clients  posting clients, 1 to 500 (default 50)\n"
        "  --idle     connections held open without a request, 0 to 5000 (default 200)\n"
        "  --seconds  how long the clients post, 1 to 60 (default 10)\n",
        problem);
    return 2;
}

double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t at =
        std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind;
    int rate = 1000, clients = 50, idle = 200, seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage("every option needs a value");
        const std::string v = argv[++i];
        auto number = [&](int min, int max, int& out) {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < min || n > max) return false;
            out = static_cast<int>(n);
            return true;
        };
        if (a == "--store")
            kind = v;
        else if (a == "--rate" && number(1, 20000, rate))
            continue;
        else if (a == "--clients" && number(1, 500, clients))
            continue;
        else if (a == "--idle" && number(0, 5000, idle))
            continue;
        else if (a == "--seconds" && number(1, 60, seconds))
            continue;
        else if (a != "--store")
            return Usage(("bad option or value: " + a + " " + v).c_str());
    }
    if (kind != "sqlite" && kind != "postgresql") return Usage("--store must be sqlite or postgresql");

    std::string error;
    std::unique_ptr<stats::TempPostgres> pg;
    char folder[] = "/tmp/stats-loadtest-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    std::unique_ptr<stats::StatsStore> store;
    if (kind == "postgresql") {
        pg = stats::TempPostgres::Start(error, /*durable=*/true);
        if (!pg || !pg->CreateDatabase("load", error)) {
            std::fprintf(stderr, "stats-loadtest: %s\n", error.c_str());
            return 1;
        }
        store = stats::OpenPostgresStore(pg->ConnInfo("load"), error);
    } else {
        store = stats::OpenSqliteStore(std::string(folder) + "/stats.sqlite", error);
    }
    if (!store) {
        std::fprintf(stderr, "stats-loadtest: %s\n", error.c_str());
        return 1;
    }
    stats::StatsServer server(*store);
    const int port = server.Bind("127.0.0.1", 0);
    if (port < 0) return 1;
    std::thread serving([&] { server.Listen(); });

    // Held connections: connected, never a byte sent.
    std::vector<int> held;
    for (int i = 0; i < idle; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            held.push_back(fd);
        else
            ::close(fd);
    }

    std::mutex resultsMutex;
    std::vector<double> latencies;
    std::atomic<long long> failed{0};
    const auto interval = std::chrono::duration<double>(static_cast<double>(clients) / rate);
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            // As the game's HTTP client does: without it the request's header and body, sent apart,
            // wait for the server's delayed acknowledgement.
            client.set_tcp_nodelay(true);
            client.set_connection_timeout(5);
            client.set_read_timeout(5);
            std::vector<double> mine;
            // Clients are spread over one interval so their posts do not come in waves.
            auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   interval * (static_cast<double>(c) / clients));
            for (long long n = 0; due < end; ++n) {
                std::this_thread::sleep_until(due);
                const std::string body = "event_name=" + std::string(n % 2 ? "WIN" : "START") +
                                         "&user_id=" + std::to_string(c + 1) +
                                         "&level_index=" + std::to_string(n / 2 + 1) +
                                         "&utc_offset=0&game_version=load&game_id=eggtrain";
                auto res = client.Post("/vesk-analytic/api/v1/game-statistic", body,
                                       "application/x-www-form-urlencoded");
                if (!res || res->status != 200) ++failed;
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
                due += std::chrono::duration_cast<Clock::duration>(interval);
            }
            std::lock_guard lock(resultsMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const int openAtEnd = server.OpenConnections();
    for (const int fd : held) ::close(fd);
    server.Stop();
    serving.join();
    const size_t stored = store->Events().size();
    store.reset();
    pg.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);

    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "store %s: %zu posts from %d clients in %.1f s (%.0f a second), %d connections held idle "
        "(%d open at the end)\n",
        kind.c_str(), latencies.size(), clients, elapsed, static_cast<double>(latencies.size()) / elapsed,
        static_cast<int>(held.size()), openAtEnd);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f  max %.2f; failed %lld; stored %zu\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.9), Percentile(latencies, 0.99),
                Percentile(latencies, 0.999), latencies.empty() ? 0 : latencies.back(), failed.load(),
                stored);
    return failed == 0 && stored == latencies.size() ? 0 : 1;
}
