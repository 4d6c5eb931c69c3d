// The level-design report: a short bot run's JSON adds up, the HTML page is self-contained, and a
// target that cannot be written is refused before the run.
#include "report/PlayReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Checks the report from both ends: through the game binary, whose summary lines are compared with
// the file it writes, and through a small report built by hand whose figures can be worked out on
// paper. The binary is started with a fresh temporary folder as its data directory, and its output
// and exit code come back together. The hand-built report goes straight through ToJson, ToHtml and
// Write, with no game running. JSON is parsed and compared by value, while the HTML is only
// searched for text and counted.
ProcessResult RunEggtrain(const std::string& args) {
    return RunProcess(std::string(EGGTRAIN_BINARY) + " " + args);
}

// Stream buffer iterators keep white space and line breaks as they are. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PlayReport, ABotRunsReportAddsUpToItsSummaries) {
    eng::test::TempDir tmp;
    const std::string file = tmp.File("report.json");
    // Two runs of four levels from the first level, seeds 2 and 3: one report of both.
    const ProcessResult r = RunEggtrain("--headless --autoplay --levels 4 --runs 2 --seed 2 --data-dir " +
                                        tmp.path() + " --report " + file);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // The second run keeps its data in a subfolder of its own.
    EXPECT_TRUE(fs::exists(tmp.File("run-2/settings.json")));
    int played = 0, won = 0, lost = 0, collected = 0, cracked = 0, runs = 0;
    // Each run prints one summary line; their figures are added up because the report covers both
    // runs together.
    for (size_t at = r.output.find("autoplay: "); at != std::string::npos; at = r.output.find("autoplay: ", at + 1)) {
        int p = 0, w = 0, l = 0, c = 0, k = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at,
                              "autoplay: %d levels played, %d won, %d lost, %d eggs collected, %d eggs lost", &p,
                              &w, &l, &c, &k),
                  5);
        played += p, won += w, lost += l, collected += c, cracked += k, ++runs;
    }
    ASSERT_EQ(runs, 2) << r.output;
    // Without a lost egg the sums per piece below would compare zero with zero and prove nothing.
    // It depends on the seeds, so a change in play may call for other ones.
    ASSERT_GT(cracked, 0) << "a run that loses eggs shows where";
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object; the
    // next line then fails and prints the file's text.
    const nlohmann::json j = nlohmann::json::parse(ReadAll(file), nullptr, false);
    ASSERT_TRUE(j.is_object()) << ReadAll(file);
    EXPECT_EQ(j["levelsPlayed"], played);
    EXPECT_EQ(j["won"], won);
    EXPECT_EQ(j["lost"], lost);
    EXPECT_EQ(j["eggsCollected"], collected);
    EXPECT_EQ(j["eggsLost"], cracked);
    ASSERT_EQ(j["levels"].size(), size_t(played));

    // Every grouping counts every level once.
    for (const char* group : {"byLevelNumber", "byPool", "byTheme", "byPalette"}) {
        int inGroup = 0, wonInGroup = 0;
        for (const auto& row : j[group]) {
            inGroup += row["played"].get<int>();
            wonInGroup += row["won"].get<int>();
        }
        EXPECT_EQ(inGroup, played) << group;
        EXPECT_EQ(wonInGroup, won) << group;
    }
    // Per piece: placements match the levels' roads, eggs lost and levels lost sum to the run's.
    int placed = 0, eggsLost = 0, levelsLost = 0;
    for (const auto& level : j["levels"]) {
        // Counts up here and down again in the loop over the pieces, so zero at the end means that
        // the two totals agree.
        placed += static_cast<int>(level["pieces"].size());
        // A level names the piece it was lost on exactly when it was not won.
        EXPECT_EQ(level["won"].get<bool>(), level["lostOn"].is_null()) << level;
    }
    for (const auto& piece : j["pieces"]) {
        eggsLost += piece["eggsLost"].get<int>();
        levelsLost += piece["levelsLost"].get<int>();
        placed -= piece["placed"].get<int>();
        EXPECT_LE(piece["reached"].get<int>(), piece["placed"].get<int>()) << piece;
        EXPECT_FALSE(piece["path"].get<std::string>().empty()) << piece;
    }
    EXPECT_EQ(placed, 0);
    EXPECT_EQ(eggsLost, cracked);
    // Holds only if each lost level is charged to a piece, and none is charged twice.
    EXPECT_EQ(levelsLost, lost);
    EXPECT_TRUE(j["slowestPiece"].is_string());
}

// Two levels: one won, one lost on the hammer after an egg each on the hammer and the bend.
PlayReport SmallReport() {
    PlayReport report;
    // The last braces hold the points of the sketch's line, then its obstacles; Hammer alone has
    // an obstacle. Start belongs to no pool and is the one piece with the flag set.
    report.pieces["Start"] = PieceInfo{"Pieces/Start", {}, true, {{{0, 0}, {0, 5}}, {}}};
    report.pieces["Bend <S>"] = PieceInfo{"Pieces/Bend", {"PoolTypeA"}, false, {{{0, 0}, {2, 8}}, {}}};
    report.pieces["Hammer"] = PieceInfo{"Pieces/Hammer", {"PoolTypeA"}, false, {{{0, 0}, {0, 10}}, {{0, 5}}}};
    // The two flags are finished and won, followed by eggs collected, eggs lost and seconds. The
    // last number is the index in pieces where the level was lost, or -1 for none.
    LevelRecord won{1, "PoolTypeA", "theme 1", "Meadow", true, true, 5, 1, 20.0, {}, -1};
    // Each entry gives the name, whether it was reached, the seconds spent and the eggs lost
    // there. The eggs add up to the level's own count: 1 on the bend here, 1 on the hammer in the
    // lost level.
    won.pieces = {{"Start", true, 30.0, 0}, {"Bend <S>", true, 2.0, 1}, {"Hammer", true, 3.0, 0}};
    LevelRecord lost{1, "PoolTypeA", "theme 1", "Meadow", true, false, 2, 1, 9.0, {}, 2};
    lost.pieces = {{"Start", true, 30.0, 0}, {"Bend <S>", true, 2.0, 0}, {"Hammer", true, 6.0, 1}};
    // The only record from PoolTypeB, so a grouping that wrongly included it would show a second
    // pool.
    LevelRecord unfinished{2, "PoolTypeB", "theme 2", "Night", false, false, 0, 0, 1.0, {}, -1};
    unfinished.pieces = {{"Start", true, 1.0, 0}};
    report.levels = {won, lost, unfinished};
    return report;
}

TEST(PlayReport, NamesTheSlowestAndHardestDesignedPieces) {
    const nlohmann::json j = nlohmann::json::parse(SmallReport().ToJson());
    EXPECT_EQ(j["levelsPlayed"], 2) << "an unfinished level is not counted";
    EXPECT_EQ(j["byPool"].size(), 1u);
    // One win in the two finished levels.
    EXPECT_DOUBLE_EQ(j["byPool"][0]["winRate"].get<double>(), 0.5);
    // The start piece takes longest but is on every road: it is never the one named.
    EXPECT_EQ(j["slowestPiece"], "Hammer");
    // Hammer lost one of its two levels, Bend neither.
    EXPECT_EQ(j["hardestPiece"], "Hammer");
    for (const auto& piece : j["pieces"])
        if (piece["piece"] == "Hammer") {
            EXPECT_DOUBLE_EQ(piece["lossRate"].get<double>(), 0.5);
            // The mean of 3 seconds in the won level and 6 in the lost one, against 2 for the
            // bend.
            EXPECT_DOUBLE_EQ(piece["meanSeconds"].get<double>(), 4.5);
        }
}

TEST(PlayReport, WinRatesByLevelNumberPerProfileAndTheAuditsFaults) {
    PlayReport report = SmallReport();
    // The casual player wins level 1 once and level 5, a bonus level.
    LevelRecord casual{1, "PoolTypeA", "theme 1", "Meadow", true, true, 5, 0, 20.0, {}, -1};
    // The records from SmallReport leave the profile unset and are expected under "expert" below.
    casual.profile = "casual";
    LevelRecord bonus{5, "Bonus", "theme 2", "Night", true, true, 9, 0, 15.0, {}, -1};
    bonus.profile = "casual";
    report.levels.push_back(casual);
    report.levels.push_back(bonus);
    // Holds an audit and no levels, so merging it adds the faults without changing the figures of
    // play.
    PlayReport audited;
    audited.AddAudit({{FaultKind::TrainOutOfView, 1, "Hammer", 900, "the train's head is behind the camera"},
                      {FaultKind::RoadUnderGround, 5, "Fall", 1200, "Start/Ground lies 1.20 above the road"}},
                     7);
    report.Add(audited);
    const nlohmann::json j = nlohmann::json::parse(report.ToJson());
    ASSERT_EQ(j["byProfile"].size(), 2u);
    EXPECT_EQ(j["byProfile"][0]["profile"], "expert");
    // The casual win on the same level must not count here: with it the rate would be 2 of 3
    // rather than 1 of 2.
    EXPECT_DOUBLE_EQ(j["byProfile"][0]["byLevelNumber"][0]["winRate"].get<double>(), 0.5);
    EXPECT_EQ(j["byProfile"][1]["profile"], "casual");
    EXPECT_EQ(j["byProfile"][1]["played"], 2);
    // Rows exist only for levels that were played, in rising order, so level 5 comes right after
    // level 1.
    EXPECT_EQ(j["byProfile"][1]["byLevelNumber"][1]["level"], 5);
    EXPECT_EQ(j["byProfile"][1]["byLevelNumber"][1]["bonus"], true);
    EXPECT_EQ(j["audit"]["levelsAudited"], 7);
    EXPECT_EQ(j["audit"]["byKind"]["train out of view"], 1);
    // A kind without faults is still listed, with a zero, so readers of the JSON need not test for
    // a missing key.
    EXPECT_EQ(j["audit"]["byKind"]["crossing roads"], 0);
    EXPECT_EQ(j["audit"]["list"][1]["piece"], "Fall");
    const std::string html = report.ToHtml();
    EXPECT_EQ(Count(html, "level 5 (bonus)"), 1);
    EXPECT_EQ(Count(html, "Start/Ground lies 1.20 above the road"), 1);
    // Without an audit the report has no audit section.
    EXPECT_FALSE(nlohmann::json::parse(SmallReport().ToJson()).contains("audit"));
}

TEST(PlayReport, TheHtmlPageIsSelfContainedAndEscapesNames) {
    const std::string html = SmallReport().ToHtml();
    EXPECT_EQ(Count(html, "<script"), 0);
    // Strict on purpose: even an XML namespace address in the markup would fail it.
    EXPECT_EQ(Count(html, "http"), 0) << "nothing is fetched";
    // The raw name would be read as a tag; it may appear only in its escaped form, which the next
    // line looks for.
    EXPECT_EQ(Count(html, "Bend <S>"), 0);
    EXPECT_GT(Count(html, "Bend &lt;S&gt;"), 0);
    // One sketch per piece, with the hammer's obstacle on it.
    EXPECT_EQ(Count(html, "class=\"sketch\""), 3);
    // Only Hammer was given an obstacle point, so the other two sketches must not draw one.
    EXPECT_EQ(Count(html, "class=\"obstacle\""), 1);
    EXPECT_EQ(Count(html, "<html"), 1);
    EXPECT_EQ(Count(html, "</html>"), 1);
}

TEST(PlayReport, AnUnwritableTargetIsRefusedBeforeTheRun) {
    eng::test::TempDir tmp;
    // The parent folders do not exist in the fresh temporary folder, and nothing here creates
    // them.
    const std::string missing = tmp.File("no/such/folder/report.html");
    const ProcessResult r =
        RunEggtrain("--headless --autoplay --levels 50 --data-dir " + tmp.path() + " --report " + missing);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Count(r.output, "ERROR Game: --report " + missing), 1) << r.output;
    // A run that had started would print this summary, so its absence shows that the target is
    // tested first.
    EXPECT_EQ(Count(r.output, "autoplay: "), 0) << "nothing was played";

    // Written over an older report in one step; no temporary file is left.
    const std::string file = tmp.File("report.html");
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // Write replaces it.
    std::ofstream(file) << "old";
    ASSERT_TRUE(SmallReport().Write(file).ok());
    EXPECT_NE(ReadAll(file).find("<!DOCTYPE html>"), std::string::npos);
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // Write reports the failure through its result and does not create the missing folders.
    EXPECT_FALSE(SmallReport().Write(missing).ok());
}

}  // namespace
