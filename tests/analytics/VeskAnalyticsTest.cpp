/*
 * Plays starts of the game against HTTP servers on the local machine and checks what its analytics
 * send, store and log. A typical test installs a reply handler, calls StartGame, steps frames
 * until the posts it waits for have arrived or nothing is in flight, and then compares the
 * server's recorded requests with the saved settings and the captured log. Starts within one test
 * share a data directory, so a user id saved by one start is used by the next, which then posts
 * without asking for an id. The last level-event tests of the SDK skip StartGame and use the
 * fixture's own world.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "StatsServer.h"
#include "analytics/AnalyticsTestSupport.h"
#include "net/LoopbackServer.h"
#include "platform/EngineServices.h"
#include "platform/social/SocialSdk.h"
#include "platform/storage/DeviceId.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Leaves out the GET for the user id and keeps the rest in the order of Requests(). It takes a new
// snapshot at each call, so a test can poll its size inside RunUntil while requests are still
// coming in.
std::vector<RecordedRequest> Posts(const LoopbackServer& server) {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : server.Requests())
        if (r.method == "POST") out.push_back(r);
    return out;
}

// A statistics server stand-in: the user-id reply is `idReply`, posts get "ok".
void ServeId(LoopbackServer& server, int status, std::string idReply) {
    // The captures are copies because the handler runs long after ServeId has returned; a
    // reference to status or idReply would dangle.
    server.SetHandler([=](const httplib::Request& req, httplib::Response& res, LoopbackServer&) {
        if (req.method == "GET") {
            res.status = status;
            res.set_content(idReply, "application/json");
        } else {
            res.set_content("ok", "text/plain");
        }
    });
}

using VeskAnalyticsTest = AnalyticsFixture;

// Follows one player from an empty data directory: the id request has to be answered before
// anything is posted, because each post carries the id. Waiting for exactly one post therefore
// also proves that the GET is finished and its id was usable.
TEST_F(VeskAnalyticsTest, FirstStartGetsAnIdThenPostsTheSessionStartAndLevelEvents) {
    LoopbackServer server;
    ServeId(server, 200, R"({"user_id": 42})");
    AnalyticsManager& manager = StartGame(server.Url());
    ASSERT_TRUE(RunUntil([&] { return Posts(server).size() == 1; })) << log.Dump();

    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/vesk-analytic/api/v1/get-user-id");
    // Reading the identifier again from the same data directory must give the value the client
    // sent, so this fails if the client uses an identifier that is not kept there.
    const std::string device = eng::DeviceIdentifier(dataDir);
    EXPECT_TRUE(eng::IsUuid(device));
    EXPECT_EQ(requests[0].query, "device-id=" + device);
    EXPECT_EQ(prefs().GetInt("UserID", -1), 42);
    EXPECT_EQ(log.Count(eng::LogLevel::Info, R"(Form upload complete! output : {"user_id": 42})"), 1);

    const RecordedRequest post = Posts(server)[0];
    EXPECT_EQ(post.path, "/vesk-analytic/api/v1/game-statistic");
    EXPECT_EQ(post.contentType, "application/x-www-form-urlencoded");
    // Taken from the same function the client is compared with, so the test passes in whatever
    // time zone it runs; the conversion itself is checked by UtcOffsetTest.
    const std::string offset = std::to_string(AnalyticsManager::UtcOffsetHours());
    // The comparison covers order as well as content, since FormFields returns the pairs as they
    // stand in the body. A field added, renamed or moved breaks it.
    EXPECT_EQ(FormFields(post.body), (Fields{{"event_name", "SESSION_START"},
                                             {"user_id", "42"},
                                             {"level_index", "1"},
                                             {"utc_offset", offset},
                                             {"game_version", "1.2"},
                                             {"game_id", "eggtrain"}}));
    EXPECT_EQ(prefs().GetInt("SessionCount", 0), 1);

    // The arguments are zero-based level indices, while the log, the posts and the SDK show them
    // plus one: WinEvent(6) becomes "Win : 7".
    manager.StartEvent(0);
    manager.WinEvent(6);
    manager.LoseEvent(2);
    // Four posts are the session start plus the three level events.
    ASSERT_TRUE(RunUntil([&] { return Posts(server).size() == 4; })) << log.Dump();
    EXPECT_TRUE(log.Contains("Start : 1"));
    EXPECT_TRUE(log.Contains("Win : 7"));
    EXPECT_TRUE(log.Contains("Lose : 3"));
    // Posts may arrive in any order.
    std::multiset<std::string> events;
    // Each post is reduced to event name, level and user id, fields 0, 2 and 1 of the body, so
    // WinEvent(6) gives "WIN 7 42". The size is asserted first because those positions are read
    // without a check.
    for (const RecordedRequest& r : Posts(server)) {
        const Fields f = FormFields(r.body);
        ASSERT_EQ(f.size(), 6u);
        events.insert(f[0].second + " " + f[2].second + " " + f[1].second);
    }
    EXPECT_EQ(events,
              (std::multiset<std::string>{"SESSION_START 1 42", "START 1 42", "WIN 7 42", "LOSE 3 42"}));
    const auto social = SocialLines();
    // Adds one for each line that holds the exact name and parameter text, so an event handed to
    // the SDK twice shows up as 2.
    int starts = 0, wins = 0;
    for (const std::string& line : social) {
        starts += line.find(R"("name":"Start","parameters":{"Level":"1"})") != std::string::npos;
        wins += line.find(R"("name":"Win","parameters":{"Level":"7"})") != std::string::npos;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// A failed user-id request: one error line, nothing stored, no post; level events reach only the SDK
// and the next start asks again. A reply without user_id is the id 0.
TEST_F(VeskAnalyticsTest, UserIdReplies) {
    struct Case {
        const char* name;
        int status;
        std::string reply;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {"500", 500, "{}", "500 Internal Server Error"},
        {"array", 200, "[1, 2]", "not a JSON object"},
        {"text", 200, "hello", "not a JSON object"},
        {"string id", 200, R"({"user_id": "7"})", "not an integer"},
        {"no user_id", 200, R"({"id": 5})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one data directory. An id left over from another case would let the next
        // start skip the request that is being tested.
        std::filesystem::remove(dataDir + "/settings.json");
        std::filesystem::remove(dataDir + "/settings.json.bak");
        LoopbackServer server;
        ServeId(server, c.status, c.reply);
        AnalyticsManager& manager = StartGame(server.Url());
        // Only what is logged from the first frame on is counted, so lines from setting up the
        // world cannot disturb the exact counts below.
        log.Clear();
        ASSERT_TRUE(RunUntilIdle()) << log.Dump();
        manager.StartEvent(0);
        ASSERT_TRUE(RunUntilIdle()) << log.Dump();
        if (c.error.empty()) {
            // The default of -1 tells a stored 0 from a missing key.
            EXPECT_EQ(prefs().GetInt("UserID", -1), 0);
            // One post for the session start and one for StartEvent(0): the id 0 counts as a valid
            // id.
            EXPECT_EQ(Posts(server).size(), 2u);
            EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
        } else {
            EXPECT_FALSE(prefs().HasKey("UserID"));
            EXPECT_FALSE(prefs().HasKey("SessionCount"));
            EXPECT_EQ(Posts(server).size(), 0u);
            // Checked after the level event too, so an event without an id must not add an error
            // of its own. The next line ties that single error to the cause named in the case.
            EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
            EXPECT_EQ(log.Count(eng::LogLevel::Error, c.error), 1) << log.Dump();
            EXPECT_TRUE(log.Contains("Start : 1"));
        }
    }
}

TEST_F(VeskAnalyticsTest, ServerDownLogsOneErrorAndTheNextStartAsksAgain) {
    const std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort());
    StartGame(down);
    ASSERT_TRUE(RunUntilIdle(8)) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "Couldn't connect"), 1) << log.Dump();
    EXPECT_FALSE(prefs().HasKey("UserID"));
    EXPECT_FALSE(prefs().HasKey("SessionCount"));

    LoopbackServer server;
    ServeId(server, 200, R"({"user_id": 9})");
    // The second start keeps the data directory but gets a server that answers. SessionCount is 1
    // here, so the start that failed was not counted as a session.
    StartGame(server.Url());
    ASSERT_TRUE(RunUntil([&] { return Posts(server).size() == 1; })) << log.Dump();
    EXPECT_EQ(prefs().GetInt("UserID", -1), 9);
    EXPECT_EQ(prefs().GetInt("SessionCount", 0), 1);
}

TEST_F(VeskAnalyticsTest, AFailedPostIsLoggedOnceAndNotRetried) {
    // Has to be saved to disk, because StartGame destroys this world and opens the settings again
    // in a new one. With an id present no GET is made, which is why the server sees a POST as its
    // only request.
    prefs().SetInt("UserID", 5);
    prefs().Save();
    LoopbackServer server;
    server.SetHandler(LoopbackServer::Reply(500, "no", "text/plain"));
    StartGame(server.Url());
    ASSERT_TRUE(RunUntilIdle()) << log.Dump();
    // Gives a retry made some frames later the chance to appear before the requests are counted.
    Frames(30);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "HTTP/1.1 500 Internal Server Error"), 1) << log.Dump();
}

// A 10 MB reply, a server that never answers and one that sends a byte a second: the frames go on,
// and each ends in one error line once it is dropped or times out (5 s).
TEST_F(VeskAnalyticsTest, HostileRepliesEachEndInOneErrorWithoutHoldingUpFrames) {
    prefs().SetInt("UserID", 5);
    prefs().Save();
    // Declared first so that it outlives the server's handlers.
    const std::string huge(10 << 20, 'x');
    LoopbackServer server;
    server.SetHandler([&](const httplib::Request& req, httplib::Response& res, LoopbackServer& s) {
        const std::string body = req.body;
        // A search from the end that may only match at position 0 is a test for a prefix. The
        // event name is the first field of the body, so it selects the behaviour: the session
        // start gets the huge reply, START gets silence and WIN gets the trickle.
        if (body.rfind("event_name=SESSION_START", 0) == 0) {
            res.set_content(huge, "text/plain");
        } else if (body.rfind("event_name=START", 0) == 0) {
            LoopbackServer::Silent()(req, res, s);
        } else {
            LoopbackServer::Trickle()(req, res, s);
        }
    });
    AnalyticsManager& manager = StartGame(server.Url());
    Frames(1);
    manager.StartEvent(0);
    manager.WinEvent(0);
    // Two timeouts of 5 s fit into 12 s even if they ran one after the other.
    ASSERT_TRUE(RunUntilIdle(12)) << log.Dump();
    // framesRun counts only the frames stepped by RunUntil. With a pause of 2 ms per frame,
    // several seconds of waiting give far more than 200, unless a request blocks the frame loop.
    EXPECT_GT(framesRun, 200);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 3) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "larger than"), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "timed out"), 2) << log.Dump();
    server.Stop();
}

TEST_F(VeskAnalyticsTest, WithoutAServerNothingIsSentAndOneLineSaysSo) {
    AnalyticsManager& manager = StartGame("");
    log.Clear();
    Frames(3);
    manager.StartEvent(0);
    Frames(3);
    // Counted after both the start and a level event, so the event must not repeat the line.
    EXPECT_EQ(log.Count("no statistics server is configured"), 1) << log.Dump();
    EXPECT_EQ(eng::Http().InFlight(), 0u);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    EXPECT_FALSE(prefs().HasKey("UserID"));
}

// Three starts against the statistics server itself: one id, sessions 1, 2, 3.
TEST_F(VeskAnalyticsTest, SessionCountsOverThreeStartsOnTheStatisticsServer) {
    std::string error;
    auto store = stats::OpenSqliteStore(dataDir + "/stats.sqlite", error);
    ASSERT_TRUE(store) << error;
    stats::StatsServer server(*store);
    // Port 0 lets the system pick a free port, and Bind returns the one chosen, which the URL
    // needs before the first start.
    const int port = server.Bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.Listen(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    for (int run = 1; run <= 3; ++run) {
        StartGame(url);
        ASSERT_TRUE(RunUntil([&] { return store->Events().size() == static_cast<size_t>(run); }))
            << log.Dump();
        // The store can hold the event before the client has read the reply. Waiting for idle lets
        // the client finish before the next StartGame destroys its world.
        ASSERT_TRUE(RunUntilIdle()) << log.Dump();
    }
    // The client's kept-alive connection goes with its world; the server need not wait for it.
    world.reset();
    // Stop comes before join, since the thread ends only when Listen returns.
    server.Stop();
    serving.join();
    const auto events = store->Events();
    ASSERT_EQ(events.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].eventName, "SESSION_START");
        EXPECT_EQ(events[i].levelIndex, i + 1);
        EXPECT_EQ(events[i].userId, events[0].userId);
        EXPECT_EQ(events[i].gameId, "eggtrain");
    }
    // The previous world is gone, so the 3 read here comes from the settings on disk and not from
    // memory.
    world = std::make_unique<eng::EngineWorld>();
    world->settings().Open(dataDir);
    EXPECT_EQ(prefs().GetInt("SessionCount", 0), 3);
}

TEST(UtcOffsetTest, WholeHoursTruncatedTowardZero) {
    // The value is copied into a string because setenv may invalidate the pointer from getenv.
    // Afterwards the pointer serves only to tell an unset TZ, which is unset again, from one that
    // had a value.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    struct Case {
        const char* tz;
        int hours;
    };
    // POSIX TZ strings give the offset west of UTC: "<+03>-3" is UTC+3.
    const Case cases[] = {
        {"<+03>-3", 3}, {"<-04>4", -4}, {"<+0545>-5:45", 5}, {"<-0330>3:30", -3}, {"UTC0", 0}};
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(AnalyticsManager::UtcOffsetHours(), c.hours) << c.tz;
    }
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
}

}  // namespace

namespace {

// The SDK cannot keep its events (no writable data directory): one line, no activation, and level
// events are still handed to it.
TEST_F(VeskAnalyticsTest, ASocialSdkThatFailsToInitialiseIsReportedOnce) {
    // Nobody can create a directory in /proc, not even root, so the failure does not depend on the
    // user running the tests.
    world->AddSystem<eng::SocialSdk>("/proc/no-such-dir");
    AnalyticsManager& manager = world->CreateObject("Analytics").AddComponent<AnalyticsManager>();
    Frames(2);
    manager.StartEvent(0);
    EXPECT_EQ(log.Count("Failed to Initialize the Social SDK"), 1) << log.Dump();
    EXPECT_EQ(log.Count("ActivateApp"), 0) << log.Dump();
    EXPECT_EQ(log.Count("LogAppEvent Start"), 1) << log.Dump();
}

}  // namespace

namespace {

// A pipe where the events file should be: refused at once, the game goes on.
TEST_F(VeskAnalyticsTest, ASocialEventsFileThatIsAPipeDoesNotBlock) {
    // Opening a pipe for writing normally waits until someone reads from it, and nobody does here,
    // so a plain open would hang the game. The pipe must exist before the frames in which the SDK
    // starts.
    ASSERT_EQ(::mkfifo((dataDir + "/social-events.jsonl").c_str(), 0644), 0);
    AnalyticsManager& manager = world->CreateObject("Analytics").AddComponent<AnalyticsManager>();
    Frames(2);
    manager.StartEvent(0);
    EXPECT_EQ(log.Count("social-events.jsonl: not a regular file"), 1) << log.Dump();
    EXPECT_EQ(log.Count("Failed to Initialize the Social SDK"), 1) << log.Dump();
}

// Level events of a player who starts before the user id arrives: held in order and posted once it
// does (at most kMaxHeldEvents, one warning beyond), or dropped with one warning when it fails.
TEST_F(VeskAnalyticsTest, LevelEventsBeforeTheUserIdWaitForIt) {
    struct Case {
        const char* name;
        int status;
        int events;
    };
    // The failing case gets the same body with a valid user_id, so only the status 500 makes it
    // fail. The 40 events are meant to exceed kMaxHeldEvents; if that limit is raised to 40 or
    // more, no case reaches the overflow warning.
    const Case cases[] = {{"id arrives", 200, 3}, {"many events", 200, 40}, {"id fails", 500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dataDir + "/settings.json");
        std::filesystem::remove(dataDir + "/settings.json.bak");
        LoopbackServer server;
        server.SetHandler([status = c.status](const httplib::Request& req, httplib::Response& res,
                                              LoopbackServer& s) {
            if (req.method == "GET") {
                // Slow enough that the level events come first.
                s.Pause(0.3);
                res.status = status;
                res.set_content(R"({"user_id": 9})", "application/json");
            } else {
                res.set_content("ok", "text/plain");
            }
        });
        AnalyticsManager& manager = StartGame(server.Url());
        log.Clear();
        Frames(1);
        // Even indices start a level and odd ones win it, so the first three events are posted as
        // "START 1 9", "WIN 2 9" and "START 3 9".
        for (int i = 0; i < c.events; ++i) (i % 2 ? manager.WinEvent(i) : manager.StartEvent(i));
        ASSERT_TRUE(RunUntilIdle()) << log.Dump();
        const auto posts = Posts(server);
        if (c.status != 200) {
            EXPECT_TRUE(posts.empty());
            EXPECT_EQ(log.Count(eng::LogLevel::Warning, "2 level events held for it dropped"), 1) << log.Dump();
            continue;
        }
        const int held = std::min<int>(c.events, AnalyticsManager::kMaxHeldEvents);
        // The extra post is the session start, which does not use up a place among the held
        // events: 3 events give 4 posts.
        ASSERT_EQ(posts.size(), size_t(held + 1));
        // Posts arrive in any order: the session start and the first `held` events, the later ones
        // dropped.
        std::multiset<std::string> sent, expected{"SESSION_START 1 9"};
        for (const RecordedRequest& r : posts) {
            const Fields f = FormFields(r.body);
            sent.insert(f[0].second + " " + f[2].second + " " + f[1].second);
        }
        for (int i = 0; i < held; ++i) expected.insert((i % 2 ? "WIN " : "START ") + std::to_string(i + 1) + " 9");
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(log.Count(eng::LogLevel::Warning, "later ones dropped"), c.events > held ? 1 : 0) << log.Dump();
        EXPECT_EQ(manager.HeldEventCount(), 0u);
    }
}

// A reply is logged by its size and status with a short escaped start: a newline in it cannot forge
// a log line and a large reply does not flood the log.
TEST_F(VeskAnalyticsTest, RepliesAreLoggedShortAndEscaped) {
    prefs().SetInt("UserID", 5);
    prefs().Save();
    LoopbackServer server;
    server.SetHandler(
        LoopbackServer::Reply(200, "ok\nERROR Game: forged\x1b[2J" + std::string(100000, 'x'), "text/plain"));
    StartGame(server.Url());
    ASSERT_TRUE(RunUntilIdle()) << log.Dump();
    ASSERT_EQ(log.Count("Form upload complete! output : "), 1) << log.Dump();
    // Checks every captured line, not just the one about the reply, so the raw body cannot slip in
    // through another message either.
    for (const eng::LogLine& line : log.Lines()) {
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find('\x1b'), std::string::npos) << line.message;
        EXPECT_LT(line.message.size(), 200u) << line.message;
    }
    // In the raw string, \n and \x1b are visible backslash sequences, the escaped form that must
    // stand in the log.
    EXPECT_TRUE(log.Contains(R"(output : ok\nERROR Game: forged\x1b[2Jxx)")) << log.Dump();
    // The size is that of the whole reply and not of the part shown: 25 bytes up to and including
    // "[2J", plus 100000 times x.
    EXPECT_TRUE(log.Contains("... (status 200, 100025 bytes)")) << log.Dump();
}

}  // namespace
