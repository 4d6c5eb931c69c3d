/*
 * Runs the HTTP client against loopback servers and checks URL encoding, delivered replies,
 * failures and shutdown. Get and PostForm hand back a shared request object at once; the tests
 * then drive the client with Poll or Shutdown and read the outcome from that object. Handlers are
 * set before a request is sent, so the first reply already follows the test's script.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/LoopbackServer.h"
#include "platform/core/Log.h"
#include "platform/net/Http.h"

namespace {

using Request = std::shared_ptr<const eng::HttpRequest>;

// Polls as the frame loop does, one poll per "frame" with a short real pause, until every request is
// done. Returns the number of frames; a poll that blocked for the length of a time-out would show as a
// handful of frames instead of hundreds.
int PollUntilDone(eng::HttpClient& client, const std::vector<Request>& requests, double maxSeconds = 15) {
    int frames = 0;
    // A steady clock keeps changes of the system time out of the wait. The deadline only stops a
    // hang: the function then returns normally with requests unfinished, so callers have to check
    // the requests themselves.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    auto allDone = [&] {
        for (const Request& r : requests)
            if (!r->done()) return false;
        return true;
    };
    while (!allDone() && std::chrono::steady_clock::now() < until) {
        client.Poll();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return frames;
}

TEST(UrlEncodeTest, EscapesEverythingButUnreservedCharacters) {
    struct Case {
        std::string in;
        bool plus;
        std::string out;
    };
    // Text is escaped byte by byte, so the two-byte character in the last row becomes %C3%A9. The
    // flag changes only the space, from %20 to a plus.
    const Case cases[] = {
        {"abc-XYZ_09.~", false, "abc-XYZ_09.~"},
        {"a b&c=d?e#f/g", false, "a%20b%26c%3Dd%3Fe%23f%2Fg"},
        {"a b", true, "a+b"},
        {"\xc3\xa9\n%", false, "%C3%A9%0A%25"},
    };
    for (const Case& c : cases) EXPECT_EQ(eng::UrlEncode(c.in, c.plus), c.out) << c.in;

    eng::HttpForm form;
    form.AddField("event_name", "WIN");
    form.AddField("level_index", -7);
    form.AddField("game id", "a&b=c");
    // Fields keep the order in which they were added, and spaces become a plus in names as well as
    // values. The & and = inside a value are escaped, so they cannot pass for separators.
    EXPECT_EQ(form.Encode(), "event_name=WIN&level_index=-7&game+id=a%26b%3Dc");
}

TEST(HttpClientTest, GetAndPostDeliverStatusAndBody) {
    LoopbackServer server;
    // Echoes the method and body, so the reply shows what reached the server.
    server.SetHandler([](const httplib::Request& req, httplib::Response& res, LoopbackServer&) {
        res.set_content(req.method + ":" + req.body, "text/plain");
    });
    eng::HttpClient client;
    eng::HttpForm form;
    form.AddField("a", "1 2");
    const Request get = client.Get(server.Url() + "/x?y=1");
    const Request post = client.PostForm(server.Url() + "/p", form);
    PollUntilDone(client, {get, post});
    ASSERT_TRUE(get->succeeded()) << get->error();
    EXPECT_EQ(get->status(), 200);
    EXPECT_EQ(get->body(), "GET:");
    ASSERT_TRUE(post->succeeded()) << post->error();
    EXPECT_EQ(post->body(), "POST:a=1+2");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests are in flight together and may arrive in either order, so the POST is found by
    // its method. The size check above makes both indexes valid.
    const auto& p = requests[0].method == "POST" ? requests[0] : requests[1];
    EXPECT_EQ(p.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(client.InFlight(), 0u);
}

// Each failure ends in a done request with an error text for the log, and none of them holds up the
// polling: every case runs at once, and the frames keep coming while they wait for their time-outs.
TEST(HttpClientTest, FailuresEndWithAnErrorTextWithoutBlockingThePoll) {
    LoopbackServer error500, huge, silent, trickle;
    error500.SetHandler(LoopbackServer::Reply(500, "boom", "text/plain"));
    // 10 << 20 bytes is ten times the 1048576 named in the expected error.
    huge.SetHandler(LoopbackServer::Reply(200, std::string(10 << 20, 'x'), "text/plain"));
    silent.SetHandler(LoopbackServer::Silent());
    trickle.SetHandler(LoopbackServer::Trickle());

    eng::HttpClient client;
    eng::HttpOptions shortWait;
    shortWait.timeoutSeconds = 1.5;
    const Request r500 = client.Get(error500.Url() + "/");
    const Request rHuge = client.Get(huge.Url() + "/");
    const Request rSilent = client.Get(silent.Url() + "/", shortWait);
    const Request rTrickle = client.Get(trickle.Url() + "/", shortWait);
    const Request rDown = client.Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    const Request rScheme = client.Get("file:///etc/passwd");
    // The scheme is refused up front, so this request is done before the first Poll and is left
    // out of the list below.
    EXPECT_TRUE(rScheme->done());

    const int frames = PollUntilDone(client, {r500, rHuge, rSilent, rTrickle, rDown});
    // With pauses of 5 ms the 1.5 second time-outs leave room for up to about 300 frames. The
    // bound of 50 allows for a slow machine yet fails if polls block.
    EXPECT_GT(frames, 50);

    struct Case {
        const char* name;
        Request request;
        std::string errorPart;
    };
    const Case cases[] = {
        {"500", r500, "500 Internal Server Error"}, {"10 MB", rHuge, "larger than 1048576 bytes"},
        {"silent", rSilent, "timed out"},           {"trickle", rTrickle, "timed out"},
        {"down", rDown, "Couldn't connect"},        {"scheme", rScheme, "not an http:// or https:// URL"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.request->done()) << c.name;
        EXPECT_FALSE(c.request->succeeded()) << c.name;
        EXPECT_NE(c.request->error().find(c.errorPart), std::string::npos)
            << c.name << ": " << c.request->error();
        // A failed request gives out no body, neither the "boom" of the 500 nor any part of the
        // oversized reply.
        EXPECT_TRUE(c.request->body().empty()) << c.name;
    }
    EXPECT_EQ(r500->status(), 500);
    EXPECT_EQ(client.InFlight(), 0u);
}

TEST(HttpClientTest, ShutdownWaitsForRequestsInFlightThenDropsTheRestWithOneLine) {
    LoopbackServer slow, silent;
    slow.SetHandler([](const httplib::Request&, httplib::Response& res, LoopbackServer& s) {
        // The 0.3 seconds fit into the 1.0 that Shutdown is given below, so this reply still
        // arrives.
        s.Pause(0.3);
        res.set_content("late", "text/plain");
    });
    silent.SetHandler(LoopbackServer::Silent());
    eng::LogCapture log;
    eng::Log::SetStderr(false);
    eng::HttpClient client;
    const Request late = client.Get(slow.Url() + "/");
    const Request never = client.Get(silent.Url() + "/a");
    const Request never2 = client.Get(silent.Url() + "/b");
    // Poll is not called in this test, so Shutdown itself has to bring the requests to an end.
    client.Shutdown(1.0);
    // SetStderr is a static switch that outlasts this test, so it is turned back on before the
    // checks can print or fail.
    eng::Log::SetStderr(true);
    EXPECT_TRUE(late->succeeded()) << late->error();
    EXPECT_EQ(late->body(), "late");
    // A dropped request still ends as done, so code waiting for done() does not wait forever.
    EXPECT_TRUE(never->done());
    EXPECT_FALSE(never->succeeded());
    EXPECT_EQ(client.InFlight(), 0u);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "2 requests still in flight"), 1) << log.Dump();
    // The count without a text rules out further warnings, such as one for each dropped request.
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1) << log.Dump();
}

}  // namespace
