// The game program itself, run as a child process the way a player or CI runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"
#include "app/BuildIdentity.h"
#include "app/GameApp.h"

namespace {

namespace fs = std::filesystem;

using RunResult = ProcessResult;

// The arguments go into the command as one string with no quoting added, so callers put the spaces
// between options themselves and paths are pasted in as they are.
RunResult RunEggtrain(const std::string& args) {
    return RunProcess(std::string(EGGTRAIN_BINARY) + " " + args);
}

class HeadlessRunTest : public ::testing::Test {
protected:
    // With exceptions switched off in parse(), a missing or malformed file gives a discarded value
    // instead of a throw. Such a value is not an object, so a test can check is_object() before it
    // looks up keys; indexing it by key throws and fails the test.
    nlohmann::json Settings() const {
        std::ifstream in(fs::path(dir) / "settings.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
    // Must stay above dir: members are initialised in declaration order and dir reads tmp.path().
    // GoogleTest builds a new fixture for each test, so stored progress from one test does not
    // reach another.
    eng::test::TempDir tmp;
    const std::string dir = tmp.path();
};

// Counts plain substrings and resumes one character after each hit, so overlapping matches count
// too: "aa" is found twice in "aaa". A number at the end of the text matches longer numbers as
// well: "Start : 1" would also count "Start : 12". An empty search text would give the length plus
// one.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(HeadlessRunTest, ScriptedCycleStoresProgressAndTheNextRunResumes) {
    // One win and one loss in a single run, so that the stored level can be told apart from the
    // number of levels started.
    const RunResult first =
        RunEggtrain("--headless --data-dir " + dir +
                    " --frames " + std::to_string(kBootFrames + 80) + " --seed 3 --script " +
                    AfterBoot("start@5,win@20,continue@30,start@35,fail@50,continue@60"));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // The boot scene comes first and hands over to the main scene.
    EXPECT_EQ(Count(first.output, "scene 0 (scenes/Boot) is active from frame 0"), 1) << first.output;
    // The match includes the frame number, so this fails if the handover moves by a single frame.
    // Other tests place their actions relative to kBootFrames and rely on the same point.
    EXPECT_EQ(Count(first.output, "scene 1 (scenes/Main) is active from frame " + std::to_string(kBootFrames + 1)), 1)
        << first.output;
    // The printed number is the stored level plus one. The win moves it from 1 to 2, so the second
    // start and the loss both carry 2.
    EXPECT_EQ(Count(first.output, "Start : 1"), 1) << first.output;
    EXPECT_EQ(Count(first.output, "Win : 1"), 1);
    EXPECT_EQ(Count(first.output, "Start : 2"), 1);
    EXPECT_EQ(Count(first.output, "Lose : 2"), 1);
    EXPECT_EQ(Count(first.output, "ERROR"), 0) << first.output;
    // The object check has to stop the test first: this value is const, and looking up an absent
    // key in a const json object is undefined rather than an insertion.
    const nlohmann::json stored = Settings();
    ASSERT_TRUE(stored.is_object());
    // Level counts wins: the first level's win raised it to 1 and the later loss left it there.
    EXPECT_EQ(stored["int"]["Level"], 1);
    EXPECT_TRUE(stored["int"].contains("themeLevelIndex"));
    EXPECT_TRUE(stored["float"].contains("levelOpenPercentage"));
    EXPECT_TRUE(fs::exists(fs::path(dir) / "eggtrain.log"));

    // Same data directory, new process: the stored Level of 1 makes the first start here print 2.
    // With fresh progress it would print 1.
    const RunResult second = RunEggtrain("--headless --data-dir " + dir + " --frames " +
                                         std::to_string(kBootFrames + 10) + " --script " + AfterBoot("start@5"));
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(Count(second.output, "Start : 2"), 1) << second.output;
}

TEST_F(HeadlessRunTest, ScriptedTapsPressOnlyTheButtonUnderThem) {
    // The start area is the lower part of the screen; a tap on the sky above it starts nothing.
    const RunResult r = RunEggtrain("--headless --data-dir " + dir + " --frames " + std::to_string(kBootFrames + 40) +
                                    " --script tap@" + std::to_string(kBootFrames + 5) + ":540,1500,tap@" +
                                    std::to_string(kBootFrames + 20) + ":540,300");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The second tap comes 15 frames after the first. A count of exactly 1 here and for the screen
    // line shows that it did not bring on either of them again.
    EXPECT_EQ(Count(r.output, "Start : 1"), 1) << r.output;
    EXPECT_EQ(Count(r.output, "screen Ingame"), 1) << r.output;
    EXPECT_EQ(Count(r.output, "ERROR"), 0) << r.output;
}

TEST_F(HeadlessRunTest, AHeldFingerRunsTheTrainToTheEndOfTheRoadAndWins) {
    const std::string road = (fs::path(dir) / "road.obj").string();
    // The script has no release after hold@10, so the finger stays down until the run ends. The
    // 1200 frames after the boot are the budget for the whole road: a train that needs longer
    // gives no win line.
    const RunResult r = RunEggtrain("--headless --data-dir " + dir +
                                    " --frames " + std::to_string(kBootFrames + 1200) + " --seed 5 --script " +
                                    AfterBoot("start@5,hold@10") + " --dump-road " + road);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Count(r.output, "Win : 1"), 1) << r.output;
    EXPECT_EQ(Count(r.output, "ERROR"), 0) << r.output;
    EXPECT_EQ(Settings()["int"]["Level"], 1);
    // The dump holds the road's meshes: vertices and faces.
    std::ifstream obj(road);
    // The empty braces make a default iterator, which marks the end of the stream. If the file was
    // not written, the text is empty and both counts below fail at 0.
    const std::string text((std::istreambuf_iterator<char>(obj)), {});
    // The newline before and the space after the letter keep this to vertex records: a normal
    // ("vn") or texture coordinate ("vt") line does not match.
    EXPECT_GT(Count(text, "\nv "), 100);
    EXPECT_GT(Count(text, "\nf "), 100);
}

TEST_F(HeadlessRunTest, TheBotPlaysTwentyLevelsAndTheStoredLevelCountsItsWins) {
    // No --frames here: the number of levels bounds the run.
    const RunResult r = RunEggtrain("--headless --autoplay --levels 20 --seed 1 --data-dir " + dir);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The summary is somewhere inside the whole output, so sscanf below has to start at its
    // offset; the check on npos keeps it from reading past the text.
    const size_t at = r.output.find("autoplay: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    int played = 0, won = 0, lost = 0, collected = 0, cracked = 0;
    // wall starts at -1 because 0 is a valid reading; the check for at least 0 could not tell an
    // unset value otherwise.
    double play = 0, wall = -1;
    // sscanf returns how many values it converted. Seven means that the fixed words between the
    // numbers matched too, since it stops at the first difference; a reworded summary has to be
    // changed here as well.
    ASSERT_EQ(
        std::sscanf(r.output.c_str() + at,
                    "autoplay: %d levels played, %d won, %d lost, %d eggs collected, %d eggs lost, %lf s "
                    "of play in %lf s",
                    &played, &won, &lost, &collected, &cracked, &play, &wall),
        7)
        << r.output.substr(at);
    // Twenty levels of at least a few seconds each; the wall time is whatever the machine took.
    EXPECT_GT(play, 60);
    EXPECT_GE(wall, 0);
    EXPECT_EQ(played, 20);
    // Each level played must end as a win or a loss, with none left open or counted twice.
    EXPECT_EQ(won + lost, 20);
    // Themes unlock as the bot wins, and the later ones are longer and harder: it wins the first
    // themes' levels and loses some of the later ones.
    EXPECT_GE(won, 6) << "the bot wins its way into the later themes";
    EXPECT_GT(collected, 0);
    // The data directory starts empty, so the level counts from 0 and losses do not raise it. That
    // makes it equal to the wins, not to the 20 levels played.
    EXPECT_EQ(Settings()["int"]["Level"], won);
    EXPECT_EQ(Count(r.output, "ERROR"), 0) << r.output;
}

TEST_F(HeadlessRunTest, GarbageSettingsAreMovedAsideAndTheRunGoesOn) {
    {
        // The inner block closes the stream, so the text is on disk before the child process opens
        // the file.
        std::ofstream out(fs::path(dir) / "settings.json");
        // Both closing braces are missing, so the text does not parse. The 3 in it must not be
        // salvaged: the run below starts at level 1, not 4.
        out << "{\"int\": {\"Level\": 3";
    }
    const RunResult r = RunEggtrain("--headless --data-dir " + dir + " --frames " +
                                    std::to_string(kBootFrames + 10) + " --script " + AfterBoot("start@5"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Count(r.output, "WARN"), 1) << r.output;
    EXPECT_EQ(Count(r.output, "Start : 1"), 1) << "defaults: no backup to fall back on";
    int asides = 0;
    // rfind with position 0 can match at the very start only, which makes it a prefix test; the
    // bool adds 0 or 1. A settings.json written afresh by the run is not counted, as it lacks the
    // suffix.
    for (const auto& entry : fs::directory_iterator(dir))
        asides += entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0;
    EXPECT_EQ(asides, 1);
}

// Quitting counts as leaving the game: the reminders are scheduled and kept for the next start.
TEST_F(HeadlessRunTest, QuittingSchedulesTheRemindersAndSendsNothingWithoutAServer) {
    // The script has no quit action: the run ends by using up its frames, and that has to count as
    // leaving the game.
    const RunResult r = RunEggtrain("--headless --data-dir " + dir + " --frames " +
                                    std::to_string(kBootFrames + 10) + " --script " + AfterBoot("start@5"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Count(r.output, "no statistics server is configured"), 1) << r.output;
    EXPECT_EQ(Count(r.output, "ERROR"), 0) << r.output;
    std::ifstream in(fs::path(dir) / "notifications.json");
    const nlohmann::json pending = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(pending.is_object()) << r.output;
    // An assertion that stops the test, because reading element 0 of an empty const array is
    // undefined.
    ASSERT_GE(pending["pending"].size(), 1u);
    EXPECT_EQ(pending["pending"][0]["group"], "reminder_channel1");
    std::ifstream social(fs::path(dir) / "social-events.jsonl");
    const std::string events((std::istreambuf_iterator<char>(social)), std::istreambuf_iterator<char>());
    // Matches the raw text, so it fixes the key order, the absence of spaces and the level being
    // sent as the text "1", not as a number.
    EXPECT_NE(events.find(R"("name":"Start","parameters":{"Level":"1"})"), std::string::npos) << events;
}

// ParseArgs is called directly, with no child process. Each case pairs arguments that must be
// refused with a piece of text the error must hold, so wording can change around that piece.
TEST(CommandLine, BadArgumentsNameTheArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Several cases sit just past a limit: 18446744073709551616 is 2^64, one more than a 64-bit
    // seed can hold, and 100000001 frames is one over the maximum. To change a limit, change its
    // case here too.
    const Case cases[] = {
        {{"--frames"}, "--frames"},
        {{"--frames", "-3"}, "--frames"},
        {{"--frames", "12x"}, "--frames"},
        {{"--dt", "0"}, "--dt"},
        {{"--dt", "fast"}, "--dt"},
        {{"--seed", "abc"}, "--seed"},
        {{"--data-dir"}, "--data-dir"},
        {{"--script", "jump@5"}, "jump"},
        {{"--script", "start@0"}, "start@0"},
        {{"--script", "start"}, "start"},
        {{"--window"}, "--window"},
        {{"--dump-road", "road.txt"}, "--dump-road"},
        {{"--report"}, "--report"},
        {{"--runs", "0"}, "1 to 1000"},
        {{"--runs", "2", "--autoplay", "--levels", "3"}, "--runs needs --headless"},
        {{"--report", "report.txt"}, "report.txt"},
        {{"--levels", "0"}, "--levels"},
        {{"--pieces"}, "--pieces"},
        {{"--pieces", "Loop,,Bridge"}, "--pieces"},
        {{"--pieces", "../Levels/Level_1"}, "../Levels/Level_1"},
        {{"--pieces", [] {
              // One name plus 200 more makes 201 pieces, one over the limit.
              std::string many = "Loop";
              for (int i = 0; i < 200; ++i) many += ",Loop";
              return many;
          }()},
         "at most 200 road pieces"},
        {{"--script", "hold@x"}, "hold@x"},
        {{"--window", "540"}, "--window"},
        {{"--window", "20x960"}, "--window"},
        {{"--screenshot", "shot.jpg"}, "--screenshot"},
        {{"--stats-url"}, "--stats-url"},
        {{"--stats-url", "ftp://h"}, "--stats-url"},
        {{"--stats-url", "http://h?x"}, "--stats-url"},
        {{"--theme"}, "--theme"},
        {{"--theme", "../Meadow"}, "--theme"},
        {{"--train-eggs", "0"}, "1 to 60"},
        {{"--bot", "fast"}, "'fast'"},
        {{"--bot"}, "--bot needs expert, casual or both"},
        {{"--bot", "both", "--autoplay", "--levels", "3"}, "--bot both needs --headless"},
        {{"--audit"}, "--audit needs --autoplay"},
        // Out of range: the message gives the range.
        {{"--seed", "18446744073709551616"}, "0 to 18446744073709551615"},
        {{"--seed", "-1"}, "0 to 18446744073709551615"},
        {{"--levels", "99999999999"}, "1 to 1000000"},
        {{"--frames", "100000001"}, "0 to 100000000"},
        {{"--script", "start@1000000001"}, "1 to 1000000000"},
        {{"--script", "tap@5"}, "tap@frame:x,y"},
        {{"--script", "tap@5:100"}, "tap@frame:x,y"},
        {{"--script", "tap@5:100,2000"}, "y from 0 to 1920"},
        {{"--script", "tap@5:-1,10"}, "'tap@5:-1,10'"},
        {{"--script", "tap@5:nan,10"}, "x must be a number"},
        {{"--script", "tap@x:10,10"}, "'tap@x:10'"},
        // The wrong value is named with the option.
        {{"--frames", "12x"}, "--frames needs a whole number from 0 to 100000000, not '12x'"},
        {{"--window", "540x"}, "not '540x'"},
        {{"--headless", "--seed", "1", "--bogus"}, "unknown argument '--bogus'"},
    };
    for (const Case& c : cases) {
        auto r = ParseArgs(c.args);
        // Stops at the first case that is wrongly accepted, since there is no error text to read
        // from a successful result.
        ASSERT_FALSE(r.ok()) << c.args[0];
        EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
    }
    auto ok = ParseArgs({"--headless", "--frames", "80", "--seed", "7", "--dt", "0.02", "--script",
                         "start@5,win@20,continue@30,fail@40", "--stats-url", "https://127.0.0.1:8443"});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->statsUrl, "https://127.0.0.1:8443");
    EXPECT_TRUE(ok->headless);
    EXPECT_EQ(ok->frames, 80);
    EXPECT_EQ(*ok->seed, 7u);
    EXPECT_DOUBLE_EQ(ok->dt, 0.02);
    ASSERT_EQ(ok->script.size(), 4u);
    EXPECT_EQ(ok->script[3].kind, ScriptAction::Kind::Fail);
    // The frame stays as written, with no boot frames added by the parser. Tests that run the
    // program add that shift to the script text themselves.
    EXPECT_EQ(ok->script[3].frame, 40);
    // A tap's y follows the comma inside the action; the action after it parses as usual.
    auto taps = ParseArgs({"--script", "tap@3:540.5,300,hold@9,tap@12:0,1920"});
    ASSERT_TRUE(taps.ok()) << taps.error();
    ASSERT_EQ(taps->script.size(), 3u);
    EXPECT_EQ(taps->script[0].kind, ScriptAction::Kind::Tap);
    EXPECT_EQ(taps->script[0].frame, 3);
    EXPECT_FLOAT_EQ(taps->script[0].x, 540.5f);
    EXPECT_FLOAT_EQ(taps->script[0].y, 300);
    EXPECT_EQ(taps->script[1].kind, ScriptAction::Kind::Hold);
    EXPECT_EQ(taps->script[2].frame, 12);
    EXPECT_FLOAT_EQ(taps->script[2].y, 1920);
    // Written back as text (a recording keeps it so), the actions read the same.
    const std::string text = ScriptText(taps->script) + ",sound@4:Crack,start@1";
    EXPECT_EQ(text, "tap@3:540.5,300,hold@9,tap@12:0,1920,sound@4:Crack,start@1");
    ASSERT_EQ(ParseScript(text).value().size(), 5u);
    auto pieces = ParseArgs({"--pieces", "Loop,Spiral"});
    ASSERT_TRUE(pieces.ok()) << pieces.error();
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(pieces->pieces, (std::vector<std::string>{"Loop", "Spiral"}));
    // Both values are the largest accepted ones, the counterpart of the refusals in the table
    // above.
    auto top = ParseArgs({"--seed", "18446744073709551615", "--levels", "1000000"});
    ASSERT_TRUE(top.ok()) << top.error();
    EXPECT_EQ(*top->seed, UINT64_MAX);
    EXPECT_EQ(top->levels, 1000000);
}

// The option table is the one list: every option in it parses, shows in --help, and without its value
// says what it needs. A new option needs a sample here.
TEST(CommandLine, EveryOptionOfTheTableParsesAndIsInTheHelp) {
    eng::test::TempDir tmp;
    // A recording of no frames, by this build.
    const std::string recording = tmp.path() + "/run.jsonl";
    // The stream is a temporary, so the file is closed at the end of this statement and ParseArgs
    // can read it below. BuildIdentity() is spliced into the header because a recording from
    // another build is refused.
    std::ofstream(recording) << R"({"eggtrain-run":1,"build":")" << BuildIdentity()
                             << R"(","built":"","args":[],"settings":"","window":false})"
                             << "\n{\"end\":0,\"complete\":true}\n";
    // The values are what follows the option on the command line. Where an option is valid only
    // together with others, they come after its own value: --runs gets "2" and then --headless,
    // --autoplay and --levels.
    const std::map<std::string, std::vector<std::string>> samples = {
        {"--help", {}}, {"--headless", {}}, {"--frames", {"5"}}, {"--seed", {"9"}}, {"--data-dir", {"/tmp/x"}},
        {"--dt", {"0.5"}}, {"--script", {"start@5"}}, {"--assets", {"/tmp/a"}}, {"--dump-road", {"r.glb"}},
        {"--autoplay", {}}, {"--levels", {"3"}}, {"--report", {"r.json"}},
        {"--runs", {"2", "--headless", "--autoplay", "--levels", "1"}}, {"--bot", {"casual"}},
        {"--audit", {"--autoplay"}}, {"--window", {"100x200"}}, {"--fullscreen", {}}, {"--screenshot", {"s.png"}},
        {"--stats-url", {"http://127.0.0.1:1"}}, {"--mute", {}}, {"--audio-file", {"a.raw"}},
        {"--theme", {"Meadow"}}, {"--train-eggs", {"4"}}, {"--pieces", {"Loop"}},
        {"--record", {"run.jsonl"}}, {"--replay", {recording}},
    };
    const std::string help = Usage();
    std::set<std::string> names;
    for (const AppOption& option : AppOptionTable()) {
        SCOPED_TRACE(option.name);
        EXPECT_TRUE(names.insert(option.name).second) << "twice in the table";
        // The leading newline and indent tie the match to the option's own help line, so a mention
        // in another option's description does not count. The trailing space stops a name from
        // matching a longer one that begins the same way.
        EXPECT_NE(help.find("\n  " + option.name + (option.argument.empty() ? " " : " " + option.argument + " ")),
                  std::string::npos)
            << help;
        const auto sample = samples.find(option.name);
        // Must come before the sample is used, as the end iterator cannot be dereferenced. This is
        // where an option added without a sample fails.
        ASSERT_NE(sample, samples.end()) << "no sample value in this test";
        std::vector<std::string> args = {option.name};
        args.insert(args.end(), sample->second.begin(), sample->second.end());
        const auto parsed = ParseArgs(args);
        EXPECT_TRUE(parsed.ok()) << parsed.error();
        // An empty argument marks a plain switch, which has no value to leave out.
        if (option.argument.empty()) continue;
        const auto missing = ParseArgs({option.name});
        ASSERT_FALSE(missing.ok());
        // Compares the whole message, so the table's needs text has to read well after "<option>
        // needs".
        EXPECT_EQ(missing.error(), option.name + " needs " + option.needs);
    }
    // Checked apart because the samples have no entry for the short form.
    EXPECT_EQ(ParseArgs({"-h"})->help, true);
}

// A run that fails at what it was asked for says so in its exit status.
TEST_F(HeadlessRunTest, FailedRunsEndWithANonZeroStatus) {
    // The option itself is well formed, so parsing accepts it; the missing folder shows up when
    // the run tries to write. Such failures exit with 1, while refused arguments exit with 2.
    const RunResult dump = RunEggtrain("--headless --data-dir " + dir + " --frames " +
                                       std::to_string(kBootFrames + 3) + " --dump-road " + dir +
                                       "/no/such/folder/road.obj");
    EXPECT_EQ(dump.exitCode, 1) << dump.output;
    EXPECT_EQ(Count(dump.output, "ERROR Game: --dump-road"), 1) << dump.output;
    // NoSuchPiece is a well-formed name, so it gets past the parser and fails in the run, with
    // status 1.
    const RunResult piece = RunEggtrain("--headless --data-dir " + dir + " --frames " + std::to_string(kBootFrames + 3) + " --pieces Loop,NoSuchPiece");
    EXPECT_EQ(piece.exitCode, 1) << piece.output;
    EXPECT_EQ(Count(piece.output, "ERROR Game: --pieces"), 1) << piece.output;
    EXPECT_NE(piece.output.find("NoSuchPiece"), std::string::npos) << piece.output;

    // Content whose level lists name no template: the bot can play none of its levels.
    const fs::path assets = fs::path(dir) / "assets";
    // The edits below are made on a copy inside the temporary directory, so the real assets stay
    // as they are for other tests.
    fs::copy(EGGTRAIN_ASSETS_DIR, assets, fs::copy_options::recursive);
    // The lists are in one of the main scene's parts.
    for (const auto& entry : fs::recursive_directory_iterator(assets / "scenes")) {
        if (entry.path().extension() != ".json") continue;
        std::string text;
        {
            // The block closes the reader before the same path is opened for writing, which
            // empties the file.
            std::ifstream in(entry.path());
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The search text is 7 characters long with its opening quote: "Level_1" becomes "Gone_1".
        // The loop starts over from the beginning each time and ends because the replacement does
        // not contain the search text.
        for (size_t at; (at = text.find("\"Level_")) != std::string::npos;) text.replace(at, 7, "\"Gone_");
        for (size_t at; (at = text.find("\"Bonus_")) != std::string::npos;) text.replace(at, 7, "\"Gone_");
        std::ofstream(entry.path()) << text;
    }
    const RunResult bot =
        RunEggtrain("--headless --autoplay --levels 1 --data-dir " + dir + " --assets " + assets.string());
    EXPECT_EQ(bot.exitCode, 1) << bot.output;
    EXPECT_EQ(Count(bot.output, "0 of 1 levels were played"), 1) << bot.output;

    // A main scene that cannot be read: the boot screen would wait for ever; a headless run stops.
    std::ofstream(assets / "scenes/Main.json") << "{ \"name\": ";
    // Uses the same altered copy, now with a main scene cut off after its first key. Both the
    // scene's own error and the game's message must appear once, and the process must end by
    // itself for this call to return.
    const RunResult broken =
        RunEggtrain("--headless --autoplay --levels 1 --data-dir " + dir + " --assets " + assets.string());
    EXPECT_EQ(broken.exitCode, 1) << broken.output;
    EXPECT_EQ(Count(broken.output, "ERROR Scenes: scene 1: scenes/Main.json: malformed JSON"), 1) << broken.output;
    EXPECT_EQ(Count(broken.output, "the main scene could not be loaded"), 1) << broken.output;
}

TEST(CommandLine, TheProgramReportsBadArgumentsWithoutRunning) {
    // Neither --headless nor --data-dir is given, so this form suits only arguments that are
    // refused: a value that parsed would start a run outside the temporary directory.
    const RunResult r = RunEggtrain("--frames lots");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("--frames"), std::string::npos) << r.output;
}

}  // namespace
