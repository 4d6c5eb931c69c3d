// The studio's statistics server over each of its stores, run in process on 127.0.0.1 and spoken to
// over HTTP. The same tests run against SQLite and against a PostgreSQL server started for them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "ChildProcess.h"
#include "StatsServerFixture.h"

namespace {

using stats::test::StatsServerFixture;

class StoreTest : public ::testing::TestWithParam<std::string>, public StatsServerFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!OpenStore(GetParam(), why)) {
            if (why.rfind("PostgreSQL is not installed", 0) == 0) GTEST_SKIP() << why;
            FAIL() << why;
        }
        StartServer();
    }
};

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(StoreTest, TheSameDeviceKeepsItsUserId) {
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
    EXPECT_EQ(id("?device-id=bbbb-2"), b);
    EXPECT_EQ(id("").substr(0, 3), "400");
    EXPECT_EQ(id("?device-id=").substr(0, 3), "400");
    EXPECT_EQ(store->Summary().players, 3);
}

TEST_P(StoreTest, EventsAreCheckedBeforeTheyAreStored) {
    const std::string good =
        "event_name=WIN&user_id=4&level_index=7&utc_offset=-3&game_version=1.2&game_id=egg+train";
    auto ok = Post(good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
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
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventName, "WIN");
    EXPECT_EQ(events[0].userId, 4);
    EXPECT_EQ(events[0].levelIndex, 7);
    EXPECT_EQ(events[0].utcOffset, -3);
    EXPECT_EQ(events[0].gameVersion, "1.2");
    EXPECT_EQ(events[0].gameId, "egg train");
    EXPECT_NEAR(static_cast<double>(events[0].receivedUtc), static_cast<double>(std::time(nullptr)), 60);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Four players over eight days, posted at a clock the test moves. Day 0 is 2027-01-01.
class ReportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        day0 = *stats::ParseDay("2027-01-01");
        struct Post {
            int day, user;
            const char* name;
            int level;
        };
        const Post posts[] = {
            {0, 1, "SESSION_START", 1}, {0, 1, "START", 1},         {0, 1, "WIN", 1},
            {0, 1, "START", 2},         {0, 1, "LOSE", 2},          {0, 2, "SESSION_START", 1},
            {0, 2, "START", 1},         {0, 2, "LOSE", 1},          {0, 3, "SESSION_START", 1},
            {0, 3, "START", 1},         {0, 3, "WIN", 1},           {0, 3, "START", 2},
            {0, 3, "WIN", 2},           {0, 3, "START", 3},         {1, 1, "SESSION_START", 2},
            {1, 1, "START", 2},         {1, 4, "SESSION_START", 1}, {1, 4, "START", 1},
            {7, 2, "SESSION_START", 2}, {7, 2, "START", 1},         {7, 3, "SESSION_START", 2},
        };
        for (const Post& p : posts) {
            clock = (day0 + p.day) * 86400 + 3600 + p.user;
            ASSERT_TRUE(PostEvent(p.name, p.user, p.level)) << p.name << " " << p.user;
        }
        // "Today" is the day after the last one: every day-7 figure is known.
        clock = (day0 + 8) * 86400 + 60;
    }
    long long day0 = 0;
};

INSTANTIATE_TEST_SUITE_P(Stores, ReportTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(ReportTest, DaysCohortsAndTheFunnelComeFromOneRange) {
    std::string error;
    const auto all = store->Report(day0, day0 + 7, error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->players, 4);
    EXPECT_EQ(all->sessions, 7);
    EXPECT_EQ(all->events, 21);
    ASSERT_EQ(all->days.size(), 3u);
    EXPECT_EQ((std::vector<long long>{all->days[0].players, all->days[0].sessions, all->days[1].players,
                                      all->days[1].sessions, all->days[2].players, all->days[2].sessions}),
              (std::vector<long long>{3, 3, 2, 2, 2, 2}));
    EXPECT_EQ(all->days[2].day, day0 + 7);
    // Day 0's cohort: players 1, 2, 3; player 1 came back on day 1, players 2 and 3 on day 7.
    ASSERT_EQ(all->cohorts.size(), 2u);
    EXPECT_EQ((std::vector<long long>{all->cohorts[0].day - day0, all->cohorts[0].installs,
                                      all->cohorts[0].day1, all->cohorts[0].day7}),
              (std::vector<long long>{0, 3, 1, 2}));
    EXPECT_EQ((std::vector<long long>{all->cohorts[1].day - day0, all->cohorts[1].installs,
                                      all->cohorts[1].day1, all->cohorts[1].day7}),
              (std::vector<long long>{1, 1, 0, 0}));
    // level: players, starts, wins, losses, players whose furthest start it is
    std::map<int, std::vector<long long>> funnel;
    for (const auto& f : all->funnel)
        funnel[f.level] = {f.players, f.starts, f.wins, f.losses, f.stoppedHere};
    EXPECT_EQ(funnel, (std::map<int, std::vector<long long>>{
                          {1, {4, 5, 2, 1, 2}}, {2, {2, 3, 1, 1, 1}}, {3, {1, 1, 0, 0, 1}}}));

    // Day 1 alone: only what happened that day, and only that day's cohort.
    const auto one = store->Report(day0 + 1, day0 + 1, error);
    ASSERT_TRUE(one) << error;
    EXPECT_EQ(one->players, 2);
    ASSERT_EQ(one->cohorts.size(), 1u);
    EXPECT_EQ(one->cohorts[0].installs, 1);
    ASSERT_EQ(one->funnel.size(), 2u);
    EXPECT_EQ(one->funnel[0].level, 1);
    EXPECT_EQ(one->funnel[1].stoppedHere, 1);
}

TEST_P(ReportTest, ThePageAndTheJsonShowTheChosenRange) {
    auto page = Client().Get("/?from=2027-01-01&to=2027-01-08");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string& html = page->body;
    EXPECT_NE(html.find(R"(players <b id="players">4</b>)"), std::string::npos) << html;
    EXPECT_NE(html.find(R"(sessions <b id="sessions">7</b>)"), std::string::npos);
    // Every day of the range has a row, days without events too.
    EXPECT_EQ(Count(html, "<tr data-day=\"2027-01-0"), 8 + 2);
    EXPECT_NE(html.find(R"(<tr data-day="2027-01-05"><td>2027-01-05</td><td class="players">0</td>)"),
              std::string::npos);
    EXPECT_NE(
        html.find(R"(<td class="installs">3</td><td class="day1">1</td><td class="day1share">33.3%</td>)"
                  R"(<td class="day7">2</td><td class="day7share">66.7%</td>)"),
        std::string::npos);
    EXPECT_NE(html.find(R"(<tr data-level="1"><td>1</td><td class="players">4</td><td class="starts">5</td>)"
                        R"(<td class="wins">2</td><td class="losses">1</td><td class="stopped">2</td>)"
                        R"(<td class="dropoff">50.0%</td></tr>)"),
              std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);

    auto json = Client().Get("/api/report?from=2027-01-02&to=2027-01-02");
    ASSERT_TRUE(json);
    ASSERT_EQ(json->status, 200);
    const auto j = nlohmann::json::parse(json->body);
    EXPECT_EQ(j["players"], 2);
    EXPECT_EQ(j["cohorts"][0]["day"], "2027-01-02");
    EXPECT_EQ(j["funnel"].size(), 2u);
    // Player 4 started level 1 that day and nothing after it.
    EXPECT_EQ(j["funnel"][0]["drop_off"], 1.0);

    for (const char* bad : {"/?from=2027-02-30", "/?from=yesterday", "/?from=2027-01-08&to=2027-01-01",
                            "/api/report?to=2027-13-01"}) {
        auto res = Client().Get(bad);
        ASSERT_TRUE(res) << bad;
        EXPECT_EQ(res->status, 400) << bad;
    }
}

// Counts of a log's lines "<prefix>n" by n.
std::map<int, int> LoggedLevels(const std::string& log, const std::string& prefix) {
    std::map<int, int> levels;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        ++levels[std::stoi(log.substr(at + prefix.size()))];
    return levels;
}

// The whole path: the game's bot plays 10 levels against the server, and the page counts them. The
// checks hold however the replies and the frames interleave: what the store holds is what the game
// logged, and what the page shows is what the store holds.
TEST_P(StoreTest, ABotRunLeavesItsEventsOnTheFunnelPage) {
    const ProcessResult run =
        RunProcess(std::string(EGGTRAIN_BINARY) + " --headless --autoplay --levels 10 --seed 1 --data-dir " +
                   tmp.File("game") + " --stats-url http://127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    const size_t played = run.output.find("10 levels played, ");
    ASSERT_NE(played, std::string::npos) << run.output;
    ASSERT_GE(std::stoi(run.output.substr(played + 18)), 2) << run.output;
    // Requests still in flight when the game quit finish before the store is read.
    for (int i = 0; i < 100 && server->OpenConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto events = store->Events();
    std::map<std::string, std::map<int, int>> stored;
    for (const auto& e : events) {
        EXPECT_EQ(e.userId, 1);
        ++stored[e.eventName][e.levelIndex];
    }
    EXPECT_EQ(stored["SESSION_START"], (std::map<int, int>{{1, 1}}));
    // Each stored level event was logged by the game; the game logs each one that was answered.
    for (const auto& [name, prefix] :
         {std::pair<std::string, std::string>{"START", "Start : "}, {"WIN", "Win : "}, {"LOSE", "Lose : "}}) {
        const auto logged = LoggedLevels(run.output, "AnalyticsManager: " + prefix);
        for (const auto& [level, count] : stored[name])
            EXPECT_LE(count, logged.count(level) ? logged.at(level) : 0) << name << " " << level;
    }
    EXPECT_GE(events.size(), Count(run.output, "output : ok"));
    EXPECT_GE(stored["START"].size(), 8u) << run.output;

    std::string error;
    // Everything was posted today (by the server's clock).
    const long long today = clock / 86400;
    const auto report = store->Report(today, today, error);
    ASSERT_TRUE(report) << error;
    auto page = Client().Get("/?from=" + stats::FormatDay(today) + "&to=" + stats::FormatDay(today));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find(R"(players <b id="players">1</b>)"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find(R"(sessions <b id="sessions">1</b>)"), std::string::npos);
    for (const auto& f : report->funnel)
        EXPECT_NE(page->body.find("<tr data-level=\"" + std::to_string(f.level) + "\"><td>" +
                                  std::to_string(f.level) + "</td><td class=\"players\">" +
                                  std::to_string(f.players) + "</td><td class=\"starts\">" +
                                  std::to_string(f.starts) + "</td><td class=\"wins\">" +
                                  std::to_string(f.wins) + "</td>"),
                  std::string::npos)
            << f.level;
}

class StatsServerTest : public ::testing::Test, public StatsServerFixture {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(OpenStore("sqlite", why)) << why;
        StartServer();
    }
};

// The environment names the server when the command line does not; a bad value is one error line.
TEST_F(StatsServerTest, TheEnvironmentCanNameTheServer) {
    const std::string game = std::string(EGGTRAIN_BINARY) + " --headless --frames " +
                             std::to_string(kBootFrames + 5) + " --data-dir " + tmp.path();
    const ProcessResult good =
        RunProcess("EGGTRAIN_STATS_URL=http://127.0.0.1:" + std::to_string(port) + " " + game + "/a");
    ASSERT_EQ(good.exitCode, 0) << good.output;
    // The user-id request arrived (a run this short may end before its reply is read).
    EXPECT_EQ(store->Summary().players, 1);

    const ProcessResult bad = RunProcess("EGGTRAIN_STATS_URL='ftp://127.0.0.1' " + game + "/b");
    ASSERT_EQ(bad.exitCode, 0) << bad.output;
    EXPECT_EQ(Count(bad.output, "ERROR"), 1u) << bad.output;
    EXPECT_NE(bad.output.find("EGGTRAIN_STATS_URL needs an http:// or https:// URL"), std::string::npos)
        << bad.output;
    EXPECT_NE(bad.output.find("no statistics server is configured"), std::string::npos) << bad.output;
    EXPECT_EQ(store->Summary().players, 1);
}

}  // namespace

namespace {

// The database drops the store's connections (a restart, a fail-over): the next statements open them
// again instead of failing from then on.
TEST(PostgresStoreTest, ConnectionsDroppedByTheDatabaseAreOpenedAgain) {
    std::string why;
    stats::TempPostgres* pg = stats::test::SharedPostgres(why);
    if (!pg && why.rfind("PostgreSQL is not installed", 0) == 0) GTEST_SKIP() << why;
    ASSERT_TRUE(pg) << why;
    ASSERT_TRUE(pg->CreateDatabase("reconnect", why)) << why;
    auto store = stats::OpenPostgresStore(pg->ConnInfo("reconnect"), why);
    ASSERT_TRUE(store) << why;
    const stats::StatEvent event{"START", 1, 1, 0, "1", "g", 86400};
    ASSERT_TRUE(store->AddEvent(event, why)) << why;

    PGconn* admin = PQconnectdb(pg->ConnInfo("postgres").c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    PGresult* killed = PQexec(admin,
                              "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                              "WHERE datname = 'reconnect'");
    ASSERT_EQ(PQresultStatus(killed), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    EXPECT_GE(std::stoi(PQgetvalue(killed, 0, 0)), 1);
    PQclear(killed);
    PQfinish(admin);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store->AddEvent(event, why)) << why;
    EXPECT_EQ(store->UserIdFor("device", why), std::optional<int>(1)) << why;
    const auto report = store->Report(1, 1, why);
    ASSERT_TRUE(report) << why;
    EXPECT_EQ(report->events, 4);
}

}  // namespace
