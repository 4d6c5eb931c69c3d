// The studio's statistics server, run in process on 127.0.0.1 and spoken to over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "StatsServer.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own database, server and port, so user ids start from 1 every time. The
// server runs on a second thread while the test thread plays the client.
class StatsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tmp.path();
        std::string error;
        store = stats::OpenSqliteStore(dir + "/stats.sqlite", error);
        ASSERT_TRUE(store) << error;
        server = std::make_unique<stats::StatsServer>(*store);
        // Port 0 lets the system pick a free port, and Bind returns the one chosen. It must be
        // known before any client is made.
        port = server->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        serving = std::thread([this] { server->Listen(); });
    }
    // gtest runs this even when an assertion in SetUp failed, so the server may be null and the
    // thread never started. Stop() has to come before join(), which would otherwise wait forever
    // on Listen(), and the server goes before the store it was built on.
    void TearDown() override {
        if (server) server->Stop();
        if (serving.joinable()) serving.join();
        server.reset();
        store.reset();
    }
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port);
        // With these limits a server that hangs fails the test after a few seconds instead of
        // blocking the run.
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return client;
    }
    httplib::Result Post(const std::string& body) {
        return Client().Post("/vesk-analytic/api/v1/game-statistic", body,
                             "application/x-www-form-urlencoded");
    }

    // Declared first and so destroyed last, after the database file inside it has been closed.
    eng::test::TempDir tmp;
    std::string dir;
    std::unique_ptr<stats::StatsStore> store;
    std::unique_ptr<stats::StatsServer> server;
    std::thread serving;
    int port = 0;
};

TEST_F(StatsServerTest, TheSameDeviceKeepsItsUserId) {
    // Joins status and body into one string so that a single comparison checks both, and a lost
    // connection shows up as readable text.
    auto id = [&](const std::string& query) {
        auto res = Client().Get("/vesk-analytic/api/v1/get-user-id" + query);
        return res ? std::to_string(res->status) + " " + res->body : std::string("no reply");
    };
    const std::string a = id("?device-id=aaaa-1");
    const std::string b = id("?device-id=bbbb-2");
    EXPECT_EQ(a, R"(200 {"user_id":1})");
    EXPECT_EQ(b, R"(200 {"user_id":2})");
    EXPECT_EQ(id("?device-id=aaaa-1"), a);
    // Text that would change a statement built by hand is just an identifier.
    const std::string quoted = id("?device-id=x%27%29%3B%20DROP%20TABLE%20users%3B--");
    EXPECT_EQ(quoted, R"(200 {"user_id":3})");
    EXPECT_EQ(id("?device-id=x%27%29%3B%20DROP%20TABLE%20users%3B--"), quoted);
    // The earlier device still has its id, so the odd identifier before it did no damage to the
    // table.
    EXPECT_EQ(id("?device-id=bbbb-2"), b);
    EXPECT_EQ(id("").substr(0, 3), "400");
    EXPECT_EQ(id("?device-id=").substr(0, 3), "400");
    // The two refused requests must not have created players: three distinct devices, three
    // players.
    EXPECT_EQ(store->Summary().players, 3);
}

TEST_F(StatsServerTest, EventsAreCheckedBeforeTheyAreStored) {
    const std::string good =
        "event_name=WIN&user_id=4&level_index=7&utc_offset=-3&game_version=1.2&game_id=egg+train";
    auto ok = Post(good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // Apart from the empty body, each entry spoils one thing, such as a missing or repeated field,
    // an unknown event, a number out of range or a broken escape. A reply other than 400 therefore
    // points straight at the check that failed.
    const std::string bad[] = {
        "",
        "event_name=WIN&user_id=4&level_index=7&utc_offset=-3&game_version=1.2",
        "event_name=JUMP&user_id=4&level_index=7&utc_offset=-3&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=four&level_index=7&utc_offset=-3&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=4&level_index=0&utc_offset=-3&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=4&level_index=7&utc_offset=99&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=4&level_index=7.5&utc_offset=1&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=4&user_id=5&level_index=7&utc_offset=1&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=99999999999&level_index=7&utc_offset=1&game_version=1.2&game_id=g",
        "event_name=WIN&user_id=4&level_index=7&utc_offset=1&game_version=1.2&game_id=%ZZ",
        "event_name=WIN&user_id=4&level_index=7&utc_offset=1&game_version=a%0Ab&game_id=g",
    };
    for (const std::string& body : bad) {
        auto res = Post(body);
        ASSERT_TRUE(res) << body;
        EXPECT_EQ(res->status, 400) << body;
    }
    // The right fields in the wrong encoding.
    auto json =
        Client().Post("/vesk-analytic/api/v1/game-statistic", R"({"event_name":"WIN"})", "application/json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 400);

    const auto events = store->Events();
    // Twelve refused requests came after the good one, and none of them may leave a row.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventName, "WIN");
    EXPECT_EQ(events[0].userId, 4);
    EXPECT_EQ(events[0].levelIndex, 7);
    EXPECT_EQ(events[0].utcOffset, -3);
    EXPECT_EQ(events[0].gameVersion, "1.2");
    // In form encoding a plus sign stands for a space, so the stored text differs from what was
    // sent.
    EXPECT_EQ(events[0].gameId, "egg train");
    EXPECT_NEAR(static_cast<double>(events[0].receivedUtc), static_cast<double>(std::time(nullptr)), 60);
}

TEST_F(StatsServerTest, ThePageShowsPlayersSessionsAndTheFunnel) {
    // Player 1 stops at level 2 after losing it; player 2 reaches level 3.
    const char* posts[] = {"SESSION_START&user_id=1&level_index=1", "START&user_id=1&level_index=1",
                           "WIN&user_id=1&level_index=1",           "START&user_id=1&level_index=2",
                           "LOSE&user_id=1&level_index=2",          "SESSION_START&user_id=2&level_index=1",
                           "START&user_id=2&level_index=2",         "WIN&user_id=2&level_index=2",
                           "START&user_id=2&level_index=3"};
    // Each entry begins with the bare event name, which completes the event_name= placed in front
    // of it.
    for (const char* p : posts) {
        auto res = Post(std::string("event_name=") + p + "&utc_offset=0&game_version=1&game_id=g");
        ASSERT_TRUE(res && res->status == 200) << p;
    }
    auto page = Client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string& html = page->body;
    EXPECT_NE(html.find(R"(Sessions: <b id="sessions">2</b>)"), std::string::npos) << html;
    // level, starts, wins, losses, players who stop here
    EXPECT_NE(html.find("<tr><td>1</td><td>1</td><td>1</td><td>0</td><td>0</td></tr>"), std::string::npos);
    // Both players start level 2, player 2 wins it and player 1 loses it. Player 1 goes no further
    // and is the one who stops here, while player 2 counts as stopping at level 3.
    EXPECT_NE(html.find("<tr><td>2</td><td>2</td><td>1</td><td>1</td><td>1</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>3</td><td>1</td><td>0</td><td>0</td><td>1</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // The chart has to come as plain SVG, so the page works without scripts.
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

// The whole path: the game's bot plays 10 levels against the server, and the page counts them.
TEST_F(StatsServerTest, ABotRunLeavesItsEventsOnTheFunnelPage) {
    const std::string data = dir + "/game";
    // Blocks until the game exits; the server keeps answering meanwhile on its own thread.
    const ProcessResult run =
        RunProcess(std::string(EGGTRAIN_BINARY) + " --headless --autoplay --levels 10 --seed 1 --data-dir " +
                   data + " --stats-url http://127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    // How many levels the bot won depends on the content; the page must count what it played.
    const size_t played = run.output.find("10 levels played, ");
    ASSERT_NE(played, std::string::npos) << run.output;
    // 18 is the length of the text searched for, so the number right after it is read, and stoi
    // stops at the first character that is not a digit.
    const int won = std::stoi(run.output.substr(played + 18));
    // With fewer than two wins the row loop at the end would not run at all and would check
    // nothing.
    ASSERT_GE(won, 2) << run.output;

    const auto events = store->Events();
    int sessions = 0, starts = 0, wins = 0;
    for (const auto& e : events) {
        sessions += e.eventName == "SESSION_START";
        starts += e.eventName == "START";
        wins += e.eventName == "WIN";
        EXPECT_EQ(e.userId, 1);
    }
    EXPECT_EQ(sessions, 1);
    // The first level may start before the id arrives; its events then reach only the SDK.
    EXPECT_GE(starts, 9);
    // One win may be missing, namely that of the first level when it was played before the id
    // arrived.
    EXPECT_GE(wins, won - 1);

    auto page = Client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(R"(Players: <b id="players">1</b>)"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find(R"(Sessions: <b id="sessions">1</b>)"), std::string::npos);
    // A funnel row for every level from 2 to the last one won.
    for (int level = 2; level <= won; ++level)
        EXPECT_NE(page->body.find("<tr><td>" + std::to_string(level) + "</td><td>"), std::string::npos)
            << level;
}

// The environment names the server when the command line does not; a bad value is one error line.
TEST_F(StatsServerTest, TheEnvironmentCanNameTheServer) {
    // The command ends in the data directory, so adding /a or /b below gives each run a folder of
    // its own.
    const std::string game = std::string(EGGTRAIN_BINARY) + " --headless --frames " +
                             std::to_string(kBootFrames + 5) + " --data-dir " + dir;
    const ProcessResult good =
        RunProcess("EGGTRAIN_STATS_URL=http://127.0.0.1:" + std::to_string(port) + " " + game + "/a");
    ASSERT_EQ(good.exitCode, 0) << good.output;
    // The user-id request arrived (a run this short may end before its reply is read).
    EXPECT_EQ(store->Summary().players, 1);

    const ProcessResult bad = RunProcess("EGGTRAIN_STATS_URL='ftp://127.0.0.1' " + game + "/b");
    // A bad address must not stop the game: it still exits normally and just plays without
    // statistics.
    ASSERT_EQ(bad.exitCode, 0) << bad.output;
    int errors = 0;
    // Each search resumes one character after the last hit, which counts every occurrence in the
    // output.
    for (size_t at = bad.output.find("ERROR"); at != std::string::npos; at = bad.output.find("ERROR", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1) << bad.output;
    EXPECT_NE(bad.output.find("EGGTRAIN_STATS_URL needs an http:// or https:// URL"), std::string::npos)
        << bad.output;
    EXPECT_NE(bad.output.find("no statistics server is configured"), std::string::npos) << bad.output;
    // Still the one player from the first run, so the second never reached this server.
    EXPECT_EQ(store->Summary().players, 1);
}

}  // namespace
