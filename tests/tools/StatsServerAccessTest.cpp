// The statistics server's connection handling and access rules, spoken to over raw sockets and
// HTTP on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "StatsServerFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A plain TCP connection to the server under test.
class Socket {
public:
    explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~Socket() { ::close(fd_); }
    Socket(Socket&& o) noexcept : fd_(o.fd_), connected_(o.connected_) { o.fd_ = -1; }
    bool connected() const { return connected_; }
    bool Send(const std::string& bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives until the server closes, the time runs out, or `until` has been seen.
    std::string Read(std::chrono::milliseconds limit, const std::string& until = "") const {
        std::string in;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end && (until.empty() || in.find(until) == std::string::npos)) {
            pollfd p{fd_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left))) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
        }
        return in;
    }
    // True when the server has closed the connection (within the limit).
    bool ClosedWithin(std::chrono::milliseconds limit) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char c;
        return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

const std::string kEvent = "event_name=START&user_id=1&level_index=1&utc_offset=0&game_version=1&game_id=g";

std::string RawPost(const std::string& body, const std::string& extraHeaders = "") {
    return "POST /vesk-analytic/api/v1/game-statistic HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

class ServerAccessTest : public ::testing::Test, public stats::test::StatsServerFixture {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(OpenStore("sqlite", why)) << why;
    }
};

// 200 connections that never send, 50 that trickle a request a byte at a time and 20 idle keep-alive
// ones are held open while fresh clients post: every post is answered, the typical one within 100 ms
// and none later than a second (wide, so that a loaded machine does not fail it; a server whose
// workers the held connections take never answers at all). The figures under load come from
// tools/statsserver/loadtest.cpp.
TEST_F(ServerAccessTest, HeldConnectionsDoNotDelayAPost) {
    StartServer();
    std::vector<Socket> idle, trickling;
    for (int i = 0; i < 200; ++i) idle.emplace_back(port);
    for (int i = 0; i < 50; ++i) trickling.emplace_back(port);
    for (const Socket& s : idle) ASSERT_TRUE(s.connected());
    std::vector<httplib::Client> kept;
    for (int i = 0; i < 20; ++i) {
        kept.emplace_back("127.0.0.1", port);
        kept.back().set_keep_alive(true);
        auto res = kept.back().Get("/vesk-analytic/api/v1/get-user-id?device-id=kept-" + std::to_string(i));
        ASSERT_TRUE(res && res->status == 200);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string head = RawPost(kEvent);
        for (size_t at = 0; !done && at < head.size(); ++at) {
            for (const Socket& s : trickling) s.Send(head.substr(at, 1));
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(200ms);
    std::vector<long long> ms;
    for (int i = 0; i < 20; ++i) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(2);
        client.set_read_timeout(2);
        const auto start = Clock::now();
        auto res =
            client.Post("/vesk-analytic/api/v1/game-statistic", kEvent, "application/x-www-form-urlencoded");
        ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        ASSERT_TRUE(res) << "post " << i << " was not answered";
        EXPECT_EQ(res->status, 200);
    }
    done = true;
    trickle.join();
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], 100);
    EXPECT_LT(ms.back(), 1000);
    EXPECT_GE(server->OpenConnections(), 200 + 50 + 20);
    EXPECT_EQ(store->Events().size(), 20u);
}

// What the server will not read is answered and the connection closed; wrong methods get a 405 that
// names the right ones.
TEST_F(ServerAccessTest, RefusesWhatItWillNotRead) {
    stats::ServerOptions options;
    options.readTimeout = 300ms;
    options.keepAliveTimeout = 300ms;
    StartServer(options);
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"a wrong method", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"a GET of the post endpoint", "GET /vesk-analytic/api/v1/game-statistic HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 405"},
        {"an unknown path", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"a header past 16 KiB", "GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"a body past 64 KiB", RawPost("").replace(RawPost("").find("Length: 0"), 9, "Length: 100000"),
         "HTTP/1.1 413"},
        {"a chunked body",
         "POST /vesk-analytic/api/v1/game-statistic HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 411"},
        {"a request that stops half-way", "POST /vesk-analytic/api/v1/game-statistic HTTP/1.1\r\nHost: x\r\n",
         "HTTP/1.1 408"},
    };
    for (const auto& c : cases) {
        Socket s(port);
        ASSERT_TRUE(s.Send(c.request)) << c.what;
        const std::string reply = s.Read(3000ms, "\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 12), c.status) << c.what << ": " << reply;
        if (std::string(c.status) == "HTTP/1.1 405") {
            EXPECT_NE(reply.find("Allow: "), std::string::npos) << reply;
        }
    }
    // An idle keep-alive connection is closed after its time-out; one that is used stays.
    Socket used(port);
    ASSERT_TRUE(used.Send(RawPost(kEvent)));
    EXPECT_EQ(used.Read(2000ms, "ok").substr(0, 12), "HTTP/1.1 200");
    EXPECT_TRUE(used.ClosedWithin(2000ms));
    // Two requests sent at once are answered in order on the one connection.
    Socket pipelined(port);
    ASSERT_TRUE(pipelined.Send(RawPost(kEvent) + RawPost(kEvent)));
    // Read until the idle time-out closes it.
    const std::string both = pipelined.Read(2000ms);
    EXPECT_EQ(both.substr(0, 12), "HTTP/1.1 200") << both;
    EXPECT_NE(both.find("HTTP/1.1 200", 12), std::string::npos) << both;
    EXPECT_EQ(store->Events().size(), 3u);
}

TEST_F(ServerAccessTest, PastTheConnectionCapsNewConnectionsGet503) {
    stats::ServerOptions options;
    options.maxConnections = 3;
    StartServer(options);
    std::vector<Socket> held;
    for (int i = 0; i < 3; ++i) held.emplace_back(port);
    // The event thread takes the three before the fourth comes.
    for (int i = 0; i < 100 && server->OpenConnections() < 3; ++i) std::this_thread::sleep_for(10ms);
    Socket extra(port);
    EXPECT_EQ(extra.Read(2000ms, "\r\n\r\n").substr(0, 12), "HTTP/1.1 503");
    held.pop_back();
    for (int i = 0; i < 100 && server->OpenConnections() >= 3; ++i) std::this_thread::sleep_for(10ms);
    auto res = Post(kEvent);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // One address may hold only so many.
    held.clear();
    options.maxConnectionsPerAddress = 2;
    StartServer(options);
    Socket first(port), second(port);
    for (int i = 0; i < 100 && server->OpenConnections() < 2; ++i) std::this_thread::sleep_for(10ms);
    Socket third(port);
    EXPECT_EQ(third.Read(2000ms, "\r\n\r\n").substr(0, 12), "HTTP/1.1 503");
}

TEST_F(ServerAccessTest, TheTokenGuardsThePageAndTheReportButNotTheGame) {
    stats::ServerOptions options;
    options.token = "studio-token-0123456789";
    StartServer(options);
    const struct {
        const char* path;
        const char* authorization;
        int status;
    } cases[] = {
        {"/", nullptr, 401},
        {"/", "Bearer studio-token-012345678", 401},
        {"/", "Bearer studio-token-01234567890", 401},
        {"/", "Bearer studio-token-0123456789", 200},
        // studio:studio-token-0123456789, as a browser sends it after asking
        {"/", "Basic c3R1ZGlvOnN0dWRpby10b2tlbi0wMTIzNDU2Nzg5", 200},
        {"/", "Basic c3R1ZGlvOndyb25n", 401},
        {"/api/report", nullptr, 401},
        {"/api/report", "Bearer studio-token-0123456789", 200},
        {"/vesk-analytic/api/v1/get-user-id?device-id=d1", nullptr, 200},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.authorization) headers.emplace("Authorization", c.authorization);
        auto res = Client().Get(c.path, headers);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << (c.authorization ? c.authorization : "");
        if (res->status == 401) {
            EXPECT_NE(res->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
        }
    }
    auto post = Post(kEvent);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);

    const struct {
        std::string given, secret;
        bool same;
    } secrets[] = {{"abc", "abc", true},   {"abd", "abc", false}, {"ab", "abc", false},
                   {"abcd", "abc", false}, {"", "abc", false},    {std::string("ab\0", 3), "ab", false}};
    for (const auto& s : secrets) EXPECT_EQ(stats::SameSecret(s.given, s.secret), s.same) << s.given;
}

// Per device and per address, a burst and then 429 until the bucket refills. The rates are so low
// that nothing refills while the test runs: bursts of two posts a device and eight an address.
TEST_F(ServerAccessTest, PostsPastTheRateGet429) {
    stats::ServerOptions options;
    options.deviceRate = 0.01;
    options.addressRate = 0.04;
    options.burstSeconds = 200;
    StartServer(options);
    auto post = [&](int user) {
        auto res = Post("event_name=START&user_id=" + std::to_string(user) +
                        "&level_index=1&utc_offset=0&game_version=1&game_id=g");
        return res ? res->status : 0;
    };
    // Device 1: a burst of two, then refused; device 2 still gets through.
    EXPECT_EQ((std::vector<int>{post(1), post(1), post(1), post(2)}), (std::vector<int>{200, 200, 429, 200}));
    // The address: eight in a burst, refused ones counted too (four above), then refusals.
    EXPECT_EQ((std::vector<int>{post(3), post(3), post(4), post(4), post(5)}),
              (std::vector<int>{200, 200, 200, 200, 429}));
    auto res = Client().Get("/vesk-analytic/api/v1/get-user-id?device-id=d7");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
    EXPECT_EQ(res->get_header_value("Retry-After"), "1");
    EXPECT_EQ(store->Events().size(), 7u);
}

TEST_F(ServerAccessTest, OnlyTheGivenOriginsMayCallTheGameEndpoints) {
    stats::ServerOptions options;
    options.allowOrigins = {"http://127.0.0.1:8000", "https://play.example.org"};
    StartServer(options);
    const std::string path = "/vesk-analytic/api/v1/game-statistic";
    for (const char* origin : {"http://127.0.0.1:8000", "https://play.example.org"}) {
        Socket s(port);
        s.Send("OPTIONS " + path + " HTTP/1.1\r\nHost: x\r\nOrigin: " + origin +
               "\r\nAccess-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: "
               "content-type\r\n\r\n");
        const std::string reply = s.Read(2000ms, "\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 204") << reply;
        EXPECT_NE(reply.find(std::string("Access-Control-Allow-Origin: ") + origin + "\r\n"),
                  std::string::npos)
            << reply;
        EXPECT_NE(reply.find("Access-Control-Allow-Methods: POST"), std::string::npos) << reply;
        EXPECT_NE(reply.find("Access-Control-Allow-Headers: Content-Type"), std::string::npos) << reply;
        auto res = Post(kEvent, {{"Origin", origin}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin);
    }
    // Another origin, or the right host on another port or scheme, is refused and nothing is stored.
    for (const char* origin : {"http://127.0.0.1:8001", "http://play.example.org", "null"}) {
        auto res = Post(kEvent, {{"Origin", origin}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << origin;
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "");
    }
    // The desktop game sends no Origin at all.
    auto desktop = Post(kEvent);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->status, 200);
    EXPECT_EQ(desktop->get_header_value("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(store->Events().size(), 3u);
}

// A store whose report waits until the test lets it go, as a slow page over a big store would.
class SlowReportStore final : public stats::StatsStore {
public:
    explicit SlowReportStore(stats::StatsStore& inner) : inner_(inner) {}
    std::optional<int> UserIdFor(const std::string& d, std::string& e) override {
        return inner_.UserIdFor(d, e);
    }
    bool AddEvent(const stats::StatEvent& ev, std::string& e) override { return inner_.AddEvent(ev, e); }
    std::vector<stats::StatEvent> Events() override { return inner_.Events(); }
    stats::StatsSummary Summary() override { return inner_.Summary(); }
    std::optional<stats::StatsReport> Report(long long from, long long to, std::string& e) override {
        entered.set_value();
        release.wait();
        return inner_.Report(from, to, e);
    }
    std::promise<void> entered;
    std::shared_future<void> release;

private:
    stats::StatsStore& inner_;
};

TEST_F(ServerAccessTest, APageBeingBuiltHoldsNoPost) {
    SlowReportStore slow(*store);
    std::promise<void> go;
    slow.release = go.get_future().share();
    stats::StatsServer slowServer(slow);
    const int slowPort = slowServer.Bind("127.0.0.1", 0);
    ASSERT_GT(slowPort, 0);
    std::thread serving([&] { slowServer.Listen(); });
    auto page = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", slowPort);
        client.set_read_timeout(10);
        auto res = client.Get("/");
        return res ? res->status : 0;
    });
    slow.entered.get_future().wait();
    for (int i = 0; i < 5; ++i) {
        httplib::Client client("127.0.0.1", slowPort);
        client.set_read_timeout(5);
        auto res =
            client.Post("/vesk-analytic/api/v1/game-statistic", kEvent, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << "a post waited for the page";
        EXPECT_EQ(res->status, 200);
    }
    go.set_value();
    EXPECT_EQ(page.get(), 200);
    slowServer.Stop();
    serving.join();
    EXPECT_EQ(store->Events().size(), 5u);
}

// The command line: beyond loopback only with a token from a file, checked before anything listens.
TEST(StatsServerCommand, RefusesToOpenThePageToTheNetworkOrTakeWeakTokens) {
    eng::test::TempDir tmp;
    tmp.Write("short.token", "tooshort\n");
    const std::string server =
        std::string(EGGTRAIN_STATS_SERVER) + " --db " + tmp.File("s.sqlite") + " --port 18080";
    const struct {
        std::string args;
        int exitCode;
        const char* message;
    } cases[] = {
        {" --host 0.0.0.0", 1, "needs --token-file"},
        {" --host ::", 1, "needs --token-file"},
        {" --token-file " + tmp.File("short.token"), 1, "at least 16 characters"},
        {" --token-file " + tmp.File("missing.token"), 1, "cannot read the token file"},
        {" --token studio-token-0123456789", 2, "unknown argument '--token'"},
        {" --allow-origin https://play.example.org/game", 2, "no path"},
        {" --device-rate -1", 2, "--device-rate needs a number"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = RunProcess(server + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
    }
    EXPECT_TRUE(stats::IsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(stats::IsLoopbackHost("::1"));
    EXPECT_TRUE(stats::IsLoopbackHost("127.3.0.1"));
    EXPECT_FALSE(stats::IsLoopbackHost("0.0.0.0"));
    EXPECT_FALSE(stats::IsLoopbackHost("192.0.2.7"));
}

}  // namespace
