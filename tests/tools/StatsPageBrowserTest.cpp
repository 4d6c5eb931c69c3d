// The studio's page as a browser shows it: headless Chromium loads it from the server on 127.0.0.1
// and the figures in the document it builds are checked against the store's own report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "StatsServerFixture.h"

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

class StatsPageBrowserTest : public ::testing::Test, public stats::test::StatsServerFixture {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kChromium))
            GTEST_SKIP() << kChromium
                         << " is not installed (Debian's chromium package); the page is not loaded";
        std::string why;
        ASSERT_TRUE(OpenStore("sqlite", why)) << why;
        StartServer();
    }
    // The document after Chromium has loaded and laid out the page (a path of the statistics server,
    // or a whole URL).
    std::string Dom(const std::string& where, const std::string& extra = "") {
        const std::string profile = tmp.File("chromium");
        std::filesystem::create_directories(profile);
        const std::string url =
            where.rfind("http", 0) == 0 ? where : "http://127.0.0.1:" + std::to_string(port) + where;
        const ProcessResult run = RunProcess(std::string("timeout 90 ") + kChromium +
                                             " --headless --disable-gpu --no-first-run "
                                             "--disable-background-networking --disable-component-update"
                                             " --disable-sync --user-data-dir=" +
                                             profile + (::geteuid() == 0 ? " --no-sandbox " : " ") + extra +
                                             " --dump-dom '" + url + "' 2>/dev/null");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output;
    }
};

TEST_F(StatsPageBrowserTest, ThePageShowsTheStoresFiguresForTheChosenDays) {
    const long long day0 = *stats::ParseDay("2026-12-28");
    // Ten players over ten days: player p starts on day p % 3, comes back on days +1 and +7 when p is
    // even, and gets p % 4 + 1 levels far.
    for (int p = 1; p <= 10; ++p) {
        for (const int offset : {0, 1, 7}) {
            if (offset > 0 && p % 2) continue;
            clock = (day0 + p % 3 + offset) * 86400 + 100 * p;
            ASSERT_TRUE(PostEvent("SESSION_START", p, 1));
            for (int level = 1; level <= p % 4 + 1; ++level) {
                ASSERT_TRUE(PostEvent("START", p, level));
                ASSERT_TRUE(PostEvent(level == p % 4 + 1 && p % 3 == 0 ? "LOSE" : "WIN", p, level));
            }
        }
    }
    clock = (day0 + 12) * 86400;
    std::string error;
    const auto report = store->Report(day0, day0 + 9, error);
    ASSERT_TRUE(report) << error;
    ASSERT_EQ(report->cohorts.size(), 3u);
    ASSERT_EQ(report->funnel.size(), 4u);

    const std::string dom = Dom("/?from=2026-12-28&to=2027-01-06");
    ASSERT_NE(dom.find("Eggtrain statistics"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<b id=\"players\">" + std::to_string(report->players) + "</b>"), std::string::npos)
        << dom;
    EXPECT_NE(dom.find("<b id=\"sessions\">" + std::to_string(report->sessions) + "</b>"), std::string::npos);
    // The range form shows the chosen days.
    EXPECT_NE(dom.find("name=\"from\" value=\"2026-12-28\""), std::string::npos);
    for (const auto& d : report->days)
        EXPECT_NE(dom.find("<td>" + stats::FormatDay(d.day) + "</td><td class=\"players\">" +
                           std::to_string(d.players) + "</td><td class=\"sessions\">" +
                           std::to_string(d.sessions) + "</td>"),
                  std::string::npos)
            << stats::FormatDay(d.day);
    for (const auto& c : report->cohorts)
        EXPECT_NE(dom.find("<td>" + stats::FormatDay(c.day) + "</td><td class=\"installs\">" +
                           std::to_string(c.installs) + "</td><td class=\"day1\">" + std::to_string(c.day1) +
                           "</td>"),
                  std::string::npos)
            << stats::FormatDay(c.day);
    for (const auto& f : report->funnel) {
        char share[32];
        std::snprintf(share, sizeof(share), "%.1f%%", 100.0 * static_cast<double>(f.stoppedHere) / f.players);
        EXPECT_NE(
            dom.find("<td class=\"players\">" + std::to_string(f.players) + "</td><td class=\"starts\">" +
                     std::to_string(f.starts) + "</td><td class=\"wins\">" + std::to_string(f.wins) +
                     "</td><td class=\"losses\">" + std::to_string(f.losses) + "</td><td class=\"stopped\">" +
                     std::to_string(f.stoppedHere) + "</td><td class=\"dropoff\">" + share + "</td>"),
            std::string::npos)
            << "level " << f.level << "\n"
            << dom;
    }
    // The charts are there and drawn: one bar a day and series.
    EXPECT_NE(dom.find("aria-label=\"players and sessions by day\""), std::string::npos);
    EXPECT_NE(dom.find("<title>12-28 players: "), std::string::npos);
}

}  // namespace

namespace {

// A page from another origin (a second server on 127.0.0.1) posts an event with fetch, as the web
// build does: the browser lets it read the reply only when the statistics server names that origin,
// and the server stores nothing for an origin it does not name.
TEST_F(StatsPageBrowserTest, APageFromAnAllowedOriginCanPostEvents) {
    httplib::Server pages;
    const int pagePort = pages.bind_to_any_port("127.0.0.1");
    ASSERT_GT(pagePort, 0);
    pages.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!DOCTYPE html><html><body><p id=\"result\">waiting</p><script>"
            "fetch('http://127.0.0.1:" +
                std::to_string(port) +
                "/vesk-analytic/api/v1/game-statistic', {method: 'POST',"
                " headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: "
                "'event_name=START&user_id=3&"
                "level_index=1&utc_offset=0&game_version=web&game_id=g'})"
                ".then(r => r.text().then(t => { document.getElementById('result').textContent = r.status + "
                "' ' + t; }))"
                ".catch(e => { document.getElementById('result').textContent = 'refused'; });"
                "</script></body></html>",
            "text/html");
    });
    std::thread servingPages([&] { pages.listen_after_bind(); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(pagePort);
    const struct {
        std::vector<std::string> allowed;
        const char* shown;
        size_t stored;
    } cases[] = {{{origin}, "<p id=\"result\">200 ok</p>", 1},
                 {{"http://127.0.0.1:1"}, "<p id=\"result\">refused</p>", 0},
                 {{}, "<p id=\"result\">refused</p>", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        stats::ServerOptions options;
        options.allowOrigins = c.allowed;
        StartServer(options);
        const size_t before = store->Events().size();
        const std::string dom = Dom(origin + "/", "--virtual-time-budget=10000");
        EXPECT_NE(dom.find(c.shown), std::string::npos) << dom;
        EXPECT_EQ(store->Events().size() - before, c.stored);
    }
    pages.stop();
    servingPages.join();
}

}  // namespace
