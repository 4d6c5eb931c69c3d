// Runs that replay: a run recorded with --record and played again with --replay ends the same (what
// happened in play, the stored progress, the bot's summary), whether it was played headless or in a
// window; damaged recordings and those of another build are refused with one message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "app/BuildIdentity.h"
#include "app/GameApp.h"
#include "app/RunRecording.h"
#include "platform/core/Log.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The sources whose lines tell what happened in play; the others carry wall-clock times, paths and
// the machine's devices.
bool PlaySource(const std::string& source) {
    static const std::set<std::string> kPlay = {"AnalyticsManager", "UIManager",   "Eggy",
                                                "LevelScript",      "GameManager", "LinkedSplineFollower",
                                                "SocialSdk"};
    return kPlay.count(source) > 0;
}

// The play lines of a program's output ("INFO Source: message").
std::vector<std::string> PlayLines(const std::string& output) {
    static const std::regex kLine(R"(^(INFO|WARNING|ERROR) ([A-Za-z]+): .*)");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, kLine) && PlaySource(m[2])) lines.push_back(line);
    }
    return lines;
}

// The bot's summary without its wall-clock seconds.
std::string Summary(const std::string& output) {
    const size_t at = output.find("autoplay: ");
    if (at == std::string::npos) return "";
    const std::string line = output.substr(at, output.find('\n', at) - at);
    return line.substr(0, line.rfind(" in "));
}

struct Played {
    int status = -1;
    std::vector<std::string> lines;
    std::string settings;
    std::string log;
};

// Runs the program in this process, as main() does.
Played Play(const std::vector<std::string>& args, const fs::path& dataDir) {
    Played p;
    auto options = ParseArgs(args);
    EXPECT_TRUE(options.ok()) << options.error();
    if (!options.ok()) return p;
    eng::Log::SetStderr(false);
    {
        eng::LogCapture log;
        p.status = RunGame(options.value());
        for (const eng::LogLine& line : log.Lines())
            if (PlaySource(line.source)) p.lines.push_back(line.source + ": " + line.message);
        p.log = log.Dump();
    }
    eng::Log::SetStderr(true);
    p.settings = ReadText(dataDir / "settings.json");
    return p;
}

int Count(const std::vector<std::string>& lines, const std::string& what) {
    int n = 0;
    for (const std::string& l : lines) n += l.find(what) != std::string::npos;
    return n;
}

class RunReplayTest : public ::testing::Test {
protected:
    eng::test::TempDir tmp;
    const fs::path dir = tmp.path();
    const std::string file = (dir / "run.jsonl").string();
};

// A tap starts the level, a held finger runs the train into a spinner (eggs crack), lets go, holds
// again and wins: every one of those comes from touches, which the replay takes from the file.
TEST_F(RunReplayTest, AScriptedRunWithHoldsACrackAndAWinReplaysTheSame) {
    const std::vector<std::string> args = {"--headless",
                                           "--seed",
                                           "3",
                                           "--frames",
                                           std::to_string(kBootFrames + 1500),
                                           "--pieces",
                                           "EggRow,DipSpinner",
                                           "--script",
                                           AfterBoot("tap@5:540,300,hold@10,release@179,hold@219"),
                                           "--record",
                                           file};
    std::vector<std::string> first = args;
    first.insert(first.end(), {"--data-dir", (dir / "played").string()});
    const Played played = Play(first, dir / "played");
    ASSERT_EQ(played.status, 0) << played.log;
    EXPECT_EQ(Count(played.lines, "Start : 1"), 1) << played.log;
    EXPECT_GE(Count(played.lines, "cracked by SpinnerBar"), 1) << played.log;
    EXPECT_EQ(Count(played.lines, "Win : 1"), 1) << played.log;

    const Played replayed =
        Play({"--replay", file, "--headless", "--data-dir", (dir / "replayed").string()}, dir / "replayed");
    EXPECT_EQ(replayed.status, 0) << replayed.log;
    EXPECT_EQ(replayed.lines, played.lines);
    EXPECT_EQ(replayed.settings, played.settings);
    EXPECT_NE(replayed.settings, "");

    // Without the recorded touches the script's tap and holds press nothing: no level starts.
    std::string text = ReadText(file);
    const std::regex touches(R"(,"touch":\[[^\n]*\]\])");
    const std::string stripped = std::regex_replace(text, touches, "");
    ASSERT_NE(stripped, text);
    WriteText(file, stripped);
    const Played untouched =
        Play({"--replay", file, "--headless", "--data-dir", (dir / "untouched").string()}, dir / "untouched");
    EXPECT_EQ(untouched.status, 0) << untouched.log;
    EXPECT_EQ(Count(untouched.lines, "Start : 1"), 0) << untouched.log;
}

// The bot in a real window under a virtual display: the window's own frame times, screen size and
// background scene reading are recorded, and the run replays headless and in a window to the same end.
TEST_F(RunReplayTest, ABotRunInAWindowReplaysHeadlessAndInAWindow) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xvfb-run here for a virtual display";
    const std::string program = EGGTRAIN_BINARY;
    const ProcessResult played =
        RunProcess("xvfb-run -a " + program + " --autoplay --levels 1 --seed 1 --window 180x320 --data-dir " +
                   (dir / "played").string() + " --record " + file);
    if (played.output.find("running headless") != std::string::npos)
        GTEST_SKIP() << "no window under the virtual display here: " << played.output;
    ASSERT_EQ(played.exitCode, 0) << played.output;
    ASSERT_NE(Summary(played.output), "") << played.output;
    const RunRecording recording = ParseRecording(ReadText(file)).value();
    EXPECT_TRUE(recording.window);
    EXPECT_TRUE(recording.complete);

    const ProcessResult headless =
        RunProcess(program + " --replay " + file + " --headless --data-dir " + (dir / "headless").string());
    EXPECT_EQ(headless.exitCode, 0) << headless.output;
    EXPECT_EQ(Summary(headless.output), Summary(played.output)) << headless.output;
    EXPECT_EQ(PlayLines(headless.output), PlayLines(played.output));
    EXPECT_EQ(ReadText(dir / "headless/settings.json"), ReadText(dir / "played/settings.json"));

    const ProcessResult window = RunProcess("xvfb-run -a " + program + " --replay " + file + " --data-dir " +
                                            (dir / "window").string());
    EXPECT_EQ(window.exitCode, 0) << window.output;
    EXPECT_EQ(Summary(window.output), Summary(played.output)) << window.output;
    EXPECT_EQ(PlayLines(window.output), PlayLines(played.output));
    EXPECT_EQ(ReadText(dir / "window/settings.json"), ReadText(dir / "played/settings.json"));
}

// Every damaged file, one from another build or format, and options that a recording decides are
// refused with one message naming the file and what is wrong.
TEST_F(RunReplayTest, DamagedOrForeignRecordingsAreRefusedWithOneMessage) {
    const std::string header = std::string(R"({"eggtrain-run":1,"build":")") + BuildIdentity() +
                               R"(","built":"here","args":["--seed","1"],"settings":"{}","window":false})";
    const std::string end = "\n{\"end\":2,\"complete\":true}\n";
    const std::string good = header + "\n{\"dt\":0.5,\"n\":2}" + end;
    struct Case {
        const char* name;
        std::string text;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"empty", "", "empty: not a run recording"},
        {"not JSON", "eggs\n", "line 1: not a JSON object"},
        {"another kind of file", "{\"float\":{}}\n", "line 1: not a run recording"},
        {"another format", "{\"eggtrain-run\":2}\n", "recording format 2; this program reads format 1"},
        {"another build",
         R"x({"eggtrain-run":1,"build":"0000000000000000","built":"0000 (commit 1234)","args":[],"settings":"","window":false})x" +
             std::string("\n{\"end\":0,\"complete\":true}\n"),
         "recorded by another build (0000 (commit 1234)); this program is " +
             std::string(BuildDescription())},
        {"unknown header key", header.substr(0, header.size() - 1) + ",\"x\":1}" + end,
         "line 1: unknown key \"x\""},
        {"args not text", std::regex_replace(header, std::regex(R"("1"\])"), "1]") + end,
         "\"args\" holds something other than text"},
        {"cut short", header + "\n{\"dt\":0.5,\"n\":2}\n", "cut short after line 2: no end line"},
        {"cut mid-line", good.substr(0, good.size() - 10), "line 3: not a JSON object"},
        {"end miscounts", header + "\n{\"dt\":0.5}" + end,
         "the end line counts 2 frames, the lines before hold 1"},
        {"after the end", good + "{\"dt\":0.5}\n", "line 4: text after the end line"},
        {"no time step", header + "\n{\"n\":2}" + end, "line 2: a frame without its time step"},
        {"zero time step", header + "\n{\"dt\":0,\"n\":2}" + end, "is not above 0"},
        {"time step as text", header + "\n{\"dt\":\"fast\",\"n\":2}" + end, "the time step is not a number"},
        {"nothing but n", header + "\n{\"dt\":0.5,\"n\":2,\"read\":true}" + end,
         "nothing else may be in its line"},
        {"negative count", header + "\n{\"dt\":0.5,\"n\":-2}" + end, "\"n\" -2 is not from 1"},
        {"unknown touch", header + "\n{\"dt\":0.5,\"touch\":[[\"tap\",0,1,1]]}\n{\"dt\":0.5}" + end,
         "line 2: touch 1: unknown kind \"tap\""},
        {"press without place", header + "\n{\"dt\":0.5,\"touch\":[[\"press\",0]]}\n{\"dt\":0.5}" + end,
         "press is [kind, finger, x, y]"},
        {"negative finger", header + "\n{\"dt\":0.5,\"touch\":[[\"release\",-1]]}\n{\"dt\":0.5}" + end,
         "the finger -1 is not from 0"},
        {"place not a number", header + "\n{\"dt\":0.5,\"touch\":[[\"move\",0,null,1]]}\n{\"dt\":0.5}" + end,
         "touch 1: x is not a number"},
        {"screen of one number", header + "\n{\"dt\":0.5,\"screen\":[5]}\n{\"dt\":0.5}" + end,
         "\"screen\" is not [width, height]"},
        {"pause not a list", header + "\n{\"dt\":0.5,\"pause\":true}\n{\"dt\":0.5}" + end,
         "\"pause\" is not a list"},
        {"options that do not read",
         std::regex_replace(header, std::regex(R"(\["--seed","1"\])"), R"(["--frames","lots"])") +
             "\n{\"end\":0,\"complete\":true}\n",
         "its options do not read: --frames needs a whole number"},
        {"options that replay again",
         std::regex_replace(header, std::regex(R"(\["--seed","1"\])"), R"(["--replay","x"])") +
             "\n{\"end\":0,\"complete\":true}\n",
         "its options hold --replay"},
    };
    const std::string path = (dir / "bad.jsonl").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.text);
        const auto r = ParseArgs({"--replay", path});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("--replay " + path + ": ", 0), 0u) << r.error();
        EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
    }
    EXPECT_NE(ParseArgs({"--replay", (dir / "none.jsonl").string()}).error().find("none.jsonl: no such file"),
              std::string::npos);
    EXPECT_NE(ParseArgs({"--replay", dir.string()}).error().find(dir.string()), std::string::npos);

    // Every cut and every changed byte of a good recording reads or is refused; nothing else.
    WriteText(path, good);
    ASSERT_TRUE(ParseArgs({"--replay", path}).ok()) << ParseArgs({"--replay", path}).error();
    for (size_t i = 0; i < good.size(); ++i) {
        for (const std::string& text : {good.substr(0, i), good.substr(0, i) + "\x01" + good.substr(i + 1),
                                        good.substr(0, i) + "9" + good.substr(i + 1)}) {
            WriteText(path, text);
            const auto r = ParseArgs({"--replay", path});
            if (!r.ok()) {
                EXPECT_EQ(r.error().rfind("--replay " + path, 0), 0u) << r.error();
            }
        }
    }

    // What the recording decides cannot be given besides; a replay keeps off stored progress.
    WriteText(path, good);
    EXPECT_NE(
        ParseArgs({"--replay", path, "--seed", "2"}).error().find("--seed cannot be given with --replay"),
        std::string::npos);
    WriteText(dir / "settings.json", "{}");
    EXPECT_NE(ParseArgs({"--replay", path, "--data-dir", dir.string()}).error().find("holds stored progress"),
              std::string::npos);
    EXPECT_NE(ParseArgs({"--record", path, "--runs", "2", "--headless", "--autoplay", "--levels", "1"})
                  .error()
                  .find("--record keeps one run"),
              std::string::npos);
}

// The program says it once and exits with the status of a wrong argument.
TEST(CommandLine, AReplayOfADamagedFileExitsWithTheStatusOfAWrongArgument) {
    eng::test::TempDir tmp;
    const std::string path = tmp.path() + "/bad.jsonl";
    WriteText(path, "eggs\n");
    const ProcessResult r = RunProcess(std::string(EGGTRAIN_BINARY) + " --replay " + path);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("--replay " + path + ": line 1: not a JSON object"), std::string::npos)
        << r.output;
}

// A recording that cannot be written fails the run before it plays.
TEST_F(RunReplayTest, ARecordingThatCannotBeWrittenFailsBeforeTheRun) {
    const std::string target = (dir / "no/such/folder/run.jsonl").string();
    const Played p =
        Play({"--headless", "--frames", "5", "--record", target, "--data-dir", (dir / "data").string()},
             dir / "data");
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.log.find("--record " + target), std::string::npos) << p.log;
}

}  // namespace
