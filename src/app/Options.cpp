// The command line: one table of options, from which both ParseArgs and the --help text come.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "analytics/VeskAnalytics.h"
#include "app/GameApp.h"
#include "app/RunRecording.h"
#include "levels/LevelScript.h"
#include "report/PlayReport.h"

namespace {

// Accepts the text only when stoll consumes it whole and the number lies from min to max. "12x"
// fails because stoll stops after 2 of its 3 characters. out is written before the range check, so
// callers must not use it after a false.
bool ParseInt(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty()) return false;
    size_t used = 0;
    try {
        out = std::stoll(text, &used, 10);
    } catch (...) {
        // stoll throws both for text without a number and for one too large for long long; either
        // counts as a refusal here.
        return false;
    }
    return used == text.size() && out >= min && out <= max;
}

// Every 64-bit unsigned value, digits only (stoull would take "-1" as its largest value).
bool ParseU64(const std::string& text, uint64_t& out) {
    // The empty test has to stand beside all_of, which is true for an empty range.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    size_t used = 0;
    try {
        out = std::stoull(text, &used, 10);
    } catch (...) {
        // Digits alone can still overflow: 18446744073709551616, one above the largest value,
        // makes stoull throw and ends here.
        return false;
    }
    return used == text.size();
}

// A number from 0 to max, the whole text (no "inf", "nan" or trailing characters).
bool ParseCoordinate(const std::string& text, float max, float& out) {
    // strtod would skip leading white space, so a first character of that kind is refused before
    // it runs.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // along with negative and too large values. out keeps its old value on failure.
    if (end != text.c_str() + text.size() || !(v >= 0 && v <= max)) return false;
    out = static_cast<float>(v);
    return true;
}

// The text must be longer than the ending: ".png" alone has no name before it and gives false.
// Case counts, so "a.PNG" does not end with ".png".
bool EndsWith(const std::string& text, const char* end) {
    const std::string e(end);
    return text.size() > e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

// A whole number from min to max into out.
template <typename T>
AppOption::Parser Whole(long long min, long long max, T AppOptions::*out) {
    // Captures the limits and the member pointer by value, because the parser lives on in the
    // table after this call. It leaves the message argument alone, so ParseArgs words a refusal
    // from the row's "needs" text. The cast to T is unchecked: a row's range must fit its field.
    return [=](const std::string& v, AppOptions& o, std::string&) {
        long long n = 0;
        if (!ParseInt(v, min, max, n)) return false;
        o.*out = static_cast<T>(n);
        return true;
    };
}

// Any text that is not empty into out.
AppOption::Parser NotEmpty(std::string AppOptions::*out) {
    // Empty text is refused because an empty field stands for "not given" elsewhere, for example
    // where RecordedArgs leaves out --assets.
    return [=](const std::string& v, AppOptions& o, std::string&) {
        if (v.empty()) return false;
        o.*out = v;
        return true;
    };
}

// A flag: sets out.
AppOption::Parser Flag(bool AppOptions::*out) {
    // The value is ignored: a row with an empty argument name takes none, and ParseArgs passes it
    // empty text.
    return [=](const std::string&, AppOptions& o, std::string&) {
        o.*out = true;
        return true;
    };
}

// Builds the rows in the order in which Usage prints them. An empty argument name makes an option
// a flag, and "needs" completes the message "NAME needs ...". A parser that returns false may fill
// its last parameter with a message of its own, which ParseArgs then shows instead.
std::vector<AppOption> MakeTable() {
    std::vector<AppOption> t;
    const auto row = [&](std::string name, std::string argument, std::string needs, std::string help,
                         AppOption::Parser parse) {
        t.push_back(
            {std::move(name), std::move(argument), std::move(needs), std::move(help), std::move(parse)});
    };
    row("--help", "", "", "this list of options (also -h)", Flag(&AppOptions::help));
    row("--headless", "", "", "run without a window at a fixed frame time and print the log",
        Flag(&AppOptions::headless));
    row("--frames", "N", "a whole number from 0 to 100000000",
        "number of frames to run (default 600); the boot screen takes the first\n"
        "241 at the default frame time",
        [](const std::string& v, AppOptions& o, std::string& why) {
            // Builds the common whole-number parser on the spot and runs it at once, so that the
            // flag below is set only after a valid number.
            if (!Whole(0, 100'000'000, &AppOptions::frames)(v, o, why)) return false;
            // Tells a given --frames 600 from the default 600: RecordedArgs writes the option only
            // when it was given.
            o.framesGiven = true;
            return true;
        });
    row("--seed", "S", "a whole number from 0 to 18446744073709551615",
        "seed of the random source (default: a fresh one, printed)",
        [](const std::string& v, AppOptions& o, std::string&) {
            uint64_t seed = 0;
            // Parsed into a local first, so refused text never reaches the options.
            if (!ParseU64(v, seed)) return false;
            o.seed = seed;
            return true;
        });
    row("--data-dir", "DIR", "a directory",
        "where settings.json and the log live (default $EGGTRAIN_DATA_DIR,\n"
        "else $XDG_DATA_HOME/eggtrain, else ~/.local/share/eggtrain)",
        NotEmpty(&AppOptions::dataDir));
    row("--dt", "SECONDS", "a number of seconds above 0 and at most 1", "seconds per frame (default 1/60)",
        [](const std::string& v, AppOptions& o, std::string&) {
            char* end = nullptr;
            const double dt = std::strtod(v.c_str(), &end);
            // Refuses text without a number, text with something after it such as "0.02s", and
            // values outside the range. NaN fails !(dt > 0) as well, and infinity is above 1.
            if (end == v.c_str() || *end != '\0' || !(dt > 0) || dt > 1) return false;
            o.dt = dt;
            return true;
        });
    row("--script", "ACTIONS", "actions such as \"start@5,win@20\"",
        "actions start, win, fail, continue, hold, release at frames, and\n"
        "tap@F:X,Y (a tap at X,Y of the 1080x1920 canvas, y up, at frame F),\n"
        "sound@F:NAME (the named sound played, for measuring the mix)",
        [](const std::string& v, AppOptions& o, std::string& why) {
            auto script = ParseScript(v);
            if (!script.ok()) {
                // ParseScript names the faulty action, which tells the user more than the row's
                // general "needs" text.
                why = script.error();
                return false;
            }
            o.script = std::move(script.value());
            return true;
        });
    row("--assets", "DIR", "a directory", "the content folder (default: the build's assets/)",
        NotEmpty(&AppOptions::assets));
    row("--dump-road", "FILE", "a file name ending in .obj or .glb",
        "FILE.obj or FILE.glb: the first level's road meshes, in world space",
        [](const std::string& v, AppOptions& o, std::string&) {
            if (!EndsWith(v, ".obj") && !EndsWith(v, ".glb")) return false;
            o.dumpRoad = v;
            return true;
        });
    row("--autoplay", "", "", "a player bot plays", Flag(&AppOptions::autoplay));
    // The smallest value is 1 because 0 means "no limit given" to the checks in ParseArgs and to
    // RecordedArgs.
    row("--levels", "N", "a whole number from 1 to 1000000",
        "with --autoplay: the run ends after N levels with a summary line",
        Whole(1, 1'000'000, &AppOptions::levels));
    row("--report", "FILE", "a file name ending in .html or .json",
        "FILE.html or FILE.json: the level-design report of the levels played",
        [](const std::string& v, AppOptions& o, std::string&) {
            if (!PlayReport::IsHtml(v) && !PlayReport::IsJson(v)) return false;
            o.report = v;
            return true;
        });
    row("--runs", "K", "a whole number from 1 to 1000",
        "with --headless --autoplay --levels N: K runs, seeds from --seed on, each\n"
        "from the first level in DATA-DIR/run-1 .. run-K",
        Whole(1, 1000, &AppOptions::runs));
    row("--bot", "NAME", "expert, casual or both",
        "how the bot plays: expert (default), casual (a person's reaction time, no\n"
        "timing of gaps), or both (each run twice, in DATA-DIR/expert and casual)",
        [](const std::string& v, AppOptions& o, std::string&) {
            // The result is a list of profiles. More than one makes ParseArgs ask for a headless
            // autoplay run with --levels, and rules out --record.
            auto bots = ParseBotProfiles(v);
            if (!bots) return false;
            o.bots = *bots;
            return true;
        });
    row("--audit", "", "", "with --autoplay: check every frame and level for faults; any fails the run",
        Flag(&AppOptions::audit));
    row("--window", "WxH", "a size WxH such as 540x960 (64 to 8192 each)",
        "the window's size (default 540x960)", [](const std::string& v, AppOptions& o, std::string&) {
            const size_t x = v.find('x');
            long long w = 0, h = 0;
            // The npos test must come first, as x + 1 would wrap to 0 without an 'x'. The text
            // splits at the first 'x', so "540x960x2" leaves "960x2" for the height, which
            // ParseInt refuses. Both numbers are read before either is stored.
            if (x == std::string::npos || !ParseInt(v.substr(0, x), 64, 8192, w) ||
                !ParseInt(v.substr(x + 1), 64, 8192, h))
                return false;
            o.windowWidth = static_cast<int>(w);
            o.windowHeight = static_cast<int>(h);
            return true;
        });
    row("--fullscreen", "", "", "the window covers the screen", Flag(&AppOptions::fullscreen));
    row("--screenshot", "FILE", "a file name ending in .png",
        "renders off-screen and writes the picture FILE.png after the last frame\n"
        "(--frames N, default 600); F1 in the window shows the developer overlay",
        [](const std::string& v, AppOptions& o, std::string&) {
            if (!EndsWith(v, ".png")) return false;
            o.screenshot = v;
            return true;
        });
    row("--stats-url", "URL", "a URL such as http://127.0.0.1:8080",
        "base URL of the statistics server, such as http://127.0.0.1:8080\n"
        "(default $EGGTRAIN_STATS_URL, else the build's setting)",
        [](const std::string& v, AppOptions& o, std::string& why) {
            if (!VeskAnalytics::ValidBaseUrl(v, why)) {
                // The reason comes from the check itself; the option's name is put in front
                // because ParseArgs shows a parser's own message as it stands.
                why = "--stats-url " + why;
                return false;
            }
            o.statsUrl = v;
            return true;
        });
    row("--mute", "", "", "start with all sound silent", Flag(&AppOptions::mute));
    row("--audio-file", "FILE", "a file name",
        "write the sound as raw 16-bit stereo 44.1 kHz samples to FILE\n"
        "(headless runs are then paced to real time)",
        NotEmpty(&AppOptions::audioFile));
    row("--theme", "NAME", "the name of a colour theme such as Meadow (letters, digits, _ and -)",
        "every level in the colour theme assets/Themes/NAME.json (for pictures)",
        [](const std::string& v, AppOptions& o, std::string&) {
            // A bare name: it becomes a content path, so nothing that could leave the themes folder.
            const bool plain = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) {
                // isalnum is undefined for negative values, which a plain char can hold for bytes
                // above 127, hence the cast.
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
            });
            if (!plain) return false;
            o.theme = v;
            return true;
        });
    row("--train-eggs", "N", "a whole number from 1 to 60",
        "every level's train starts with N eggs (for pictures)", Whole(1, 60, &AppOptions::trainEggs));
    row("--pieces", "A,B", "road piece names such as Loop,Bridge",
        "developer: every level is built from just these road pieces",
        [](const std::string& v, AppOptions& o, std::string& why) {
            // Returns without a message of its own, so the user sees the general "needs" text
            // instead of a complaint about a piece named ''.
            if (v.empty()) return false;
            // A second --pieces replaces the first list instead of adding to it.
            o.pieces.clear();
            size_t from = 0;
            // The "<=" gives a trailing comma one more turn: in "Loop," the next name starts at 5,
            // the text's size, comes out empty and is refused. For "Loop,Bridge" the names are at
            // 0 to 3 and 5 to 10, then from becomes 12 and the loop ends.
            while (from <= v.size()) {
                // Without a further comma find gives npos, the largest size_t; min turns it into
                // the end of the text.
                const size_t comma = std::min(v.find(',', from), v.size());
                const std::string name = v.substr(from, comma - from);
                const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
                    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
                });
                if (!plain) {
                    why = "--pieces: '" + name + "' is not a road piece name";
                    return false;
                }
                // Every level is built from all of them in one frame.
                if (o.pieces.size() == LevelDataContainer::kMaxLevelLength) {
                    why = "--pieces: at most " + std::to_string(LevelDataContainer::kMaxLevelLength) +
                          " road pieces";
                    return false;
                }
                o.pieces.push_back(name);
                from = comma + 1;
            }
            return true;
        });
    row("--record", "FILE", "a file name",
        "write what decides the run to FILE as it runs (its seed, options, stored\n"
        "progress, and each frame's time step and touches), to replay it",
        NotEmpty(&AppOptions::record));
    row("--replay", "FILE", "a run recording written by --record",
        "play the run recorded in FILE again, with or without --headless, in a new\n"
        "data folder (or an empty --data-dir); only --headless, --data-dir,\n"
        "--window, --fullscreen, --mute, --report, --audio-file, --screenshot go with it",
        [](const std::string& v, AppOptions& o, std::string& why) {
            if (v.empty()) return false;
            // The file is read and checked while the arguments are still being parsed, so a bad
            // recording stops the program's options there. Merging its options with the command
            // line waits until ParseArgs has seen the remaining arguments.
            auto loaded = LoadRecording(v);
            if (!loaded.ok()) {
                why = "--replay " + loaded.error();
                return false;
            }
            o.replayPath = v;
            // Shared and const: copies of the options point to the same recording, which can be
            // large, instead of copying its frames.
            o.replay = std::make_shared<const RunRecording>(std::move(loaded.value()));
            return true;
        });
    return t;
}

// With --replay the recording decides the run; these only choose how it is shown and what is
// written besides.
const std::set<std::string> kReplayOptions = {"--replay",     "--headless", "--data-dir", "--window",
                                              "--fullscreen", "--mute",     "--report",   "--audio-file",
                                              "--screenshot", "--help"};

// The options of a replay: the recorded ones, with those of the command line that may go with it.
eng::Result<AppOptions> ReplayOptions(const AppOptions& given, const std::vector<std::string>& names) {
    using R = eng::Result<AppOptions>;
    // The names come from ParseArgs in the table's spelling, so "-h" arrives here as "--help" and
    // is found in the set.
    for (const std::string& name : names)
        if (!kReplayOptions.count(name))
            return R::Fail(name + " cannot be given with --replay: the recording holds its run's options");
    const std::string file = "--replay " + given.replayPath + ": ";
    const std::vector<std::string>& args = given.replay->args;
    // ParseArgs is about to run on these arguments. A --replay among them would load another
    // recording and come back here, and a --record would name a file to write. The test looks at
    // values as well as option names.
    for (const std::string& a : args)
        if (a == "--replay" || a == "--record") return R::Fail(file + "its options hold " + a);
    // The recorded options pass the same range and combination checks as typed ones, so an edited
    // recording is held to the same rules.
    auto recorded = ParseArgs(args);
    if (!recorded.ok()) return R::Fail(file + "its options do not read: " + recorded.error());
    AppOptions o = std::move(recorded.value());
    // From here the recorded options are the base and the command line is laid over them. These
    // fields are copied even when not given, so they fall back to their defaults.
    o.headless = given.headless;
    o.dataDir = given.dataDir;
    // The window size is taken only when it was typed. Copying it regardless would replace the
    // recorded size with the default 540x960, and the recorded one would be lost.
    if (std::find(names.begin(), names.end(), "--window") != names.end()) {
        o.windowWidth = given.windowWidth;
        o.windowHeight = given.windowHeight;
    }
    o.fullscreen = given.fullscreen;
    o.mute = given.mute;
    o.report = given.report;
    o.audioFile = given.audioFile;
    o.screenshot = given.screenshot;
    o.help = given.help;
    // The recorded arguments hold no --replay, so both replay fields are empty in o and have to be
    // carried over from the command line.
    o.replayPath = given.replayPath;
    o.replay = given.replay;
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as having no
    // settings file. Without --data-dir there is nothing to look at.
    if (!o.dataDir.empty() && std::filesystem::exists(std::filesystem::path(o.dataDir) / "settings.json", ec))
        return R::Fail(
            "--replay: " + o.dataDir +
            " holds stored progress (settings.json); a replay starts from the recorded progress, in an "
            "empty --data-dir or, without one, a new folder");
    return o;
}

}  // namespace

// Writes the options that decide a run as arguments which ParseArgs reads back, for ReplayOptions
// to use later. The seed is a parameter because o may not hold one when the run drew its own.
// Options that only concern showing or output, such as --mute and --report, are left out: a replay
// takes them from its own command line.
std::vector<std::string> RecordedArgs(const AppOptions& o, uint64_t seed) {
    std::vector<std::string> args = {"--seed", std::to_string(seed)};
    // The shortest text that reads back as the same double.
    char dt[32];
    // 17 significant digits identify any double. The longest such text has 24 characters with sign
    // and exponent, so 32 bytes hold it and the closing zero.
    std::snprintf(dt, sizeof dt, "%.17g", o.dt);
    args.insert(args.end(), {"--dt", dt});
    if (o.framesGiven) args.insert(args.end(), {"--frames", std::to_string(o.frames)});
    if (!o.script.empty()) args.insert(args.end(), {"--script", ScriptText(o.script)});
    if (!o.assets.empty()) args.insert(args.end(), {"--assets", o.assets});
    if (o.autoplay) args.push_back("--autoplay");
    if (o.levels > 0) args.insert(args.end(), {"--levels", std::to_string(o.levels)});
    // One profile is enough: ParseArgs refuses --record together with several.
    if (!o.bots.empty()) args.insert(args.end(), {"--bot", ToString(o.bots.front())});
    if (o.audit) args.push_back("--audit");
    if (!o.theme.empty()) args.insert(args.end(), {"--theme", o.theme});
    if (o.trainEggs > 0) args.insert(args.end(), {"--train-eggs", std::to_string(o.trainEggs)});
    if (!o.pieces.empty()) {
        std::string pieces;
        // The separator is chosen before p is appended, so the first name gets none: Loop and
        // Bridge give "Loop,Bridge". The names cannot contain a comma, since --pieces accepts only
        // letters, digits and '_'.
        for (const std::string& p : o.pieces) pieces += (pieces.empty() ? "" : ",") + p;
        args.insert(args.end(), {"--pieces", pieces});
    }
    // Written even for the default size, because ReplayOptions relies on the recorded size when
    // the replay gives no --window.
    args.insert(args.end(),
                {"--window", std::to_string(o.windowWidth) + "x" + std::to_string(o.windowHeight)});
    return args;
}

// Built on the first call and kept until the program ends, so references to its rows stay valid.
// ParseArgs and Usage both read it: a new row in MakeTable is enough to have an option parsed and
// listed.
const std::vector<AppOption>& AppOptionTable() {
    static const std::vector<AppOption> table = MakeTable();
    return table;
}

// The text is built once and kept in a static, so the returned pointer stays valid after the call.
const char* Usage() {
    // The name and argument take the first column; help lines after the first start under the help.
    static const std::string text = [] {
        constexpr size_t kColumn = 17;
        std::string s = "usage: eggtrain [OPTION]...\n";
        for (const AppOption& option : AppOptionTable()) {
            std::string head = "  " + option.name + (option.argument.empty() ? "" : " " + option.argument);
            // Pads to column 17 when that leaves at least two spaces, else adds just two. "
            // --seed S" has 10 characters and gets 7 spaces; "  --data-dir DIR" has 16, so its
            // help starts one column further right.
            head += head.size() + 1 < kColumn ? std::string(kColumn - head.size(), ' ') : std::string("  ");
            size_t from = 0;
            // Each turn prints one help line that ends in a newline. After the first, head is only
            // blanks, so the name is not repeated. The last line has no newline and is printed
            // after the loop.
            for (size_t end; (end = option.help.find('\n', from)) != std::string::npos; from = end + 1) {
                s += head + option.help.substr(from, end - from) + "\n";
                head = std::string(kColumn, ' ');
            }
            s += head + option.help.substr(from) + "\n";
        }
        return s;
    }();
    return text.c_str();
}

// Reads actions separated by commas, each as name@frame with an optional ":" part. The first
// faulty action ends the parse with an error, so a script is taken whole or not at all. ScriptText
// writes the same form and must change together with this.
eng::Result<std::vector<ScriptAction>> ParseScript(const std::string& text) {
    using R = eng::Result<std::vector<ScriptAction>>;
    std::vector<ScriptAction> actions;
    size_t start = 0;
    // With "<=" an empty text or a trailing comma still gives one empty item, which is refused for
    // having no '@'.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t at = item.find('@');
        if (at == std::string::npos) return R::Fail("--script: '" + item + "' is not action@frame");
        const std::string name = item.substr(0, at);
        std::string when = item.substr(at + 1);
        ScriptAction a{ScriptAction::Kind::Start, 0};
        // Where the comma after this action lies. A tap moves it, since its own comma is not the
        // end of the action.
        size_t next = comma;
        if (name == "tap") {
            // tap@F:X,Y: the comma inside the action takes the next piece as Y.
            const size_t colon = when.find(':');
            // In "tap@12:540,960,win@20" the first comma is at 10 and yEnd is 14. x is "540", y is
            // the 3 characters from 11, "960", and the next action starts at 15.
            const size_t yEnd = comma == std::string::npos ? std::string::npos : text.find(',', comma + 1);
            const std::string x = colon == std::string::npos ? std::string() : when.substr(colon + 1);
            const std::string y = comma == std::string::npos
                                      ? std::string()
                                      : text.substr(comma + 1, yEnd == std::string::npos ? std::string::npos
                                                                                         : yEnd - comma - 1);
            const std::string shown = item + (comma == std::string::npos ? "" : "," + y);
            if (colon == std::string::npos || comma == std::string::npos)
                return R::Fail("--script: '" + shown + "' is not tap@frame:x,y");
            if (!ParseCoordinate(x, 1080, a.x) || !ParseCoordinate(y, 1920, a.y))
                return R::Fail(
                    "--script: '" + shown +
                    "': x must be a number from 0 to 1080 and y from 0 to 1920 (reference canvas units)");
            // Cuts off the ":x" part, which leaves just the frame for the number check that all
            // actions share.
            when = when.substr(0, colon);
            next = yEnd;
        } else if (name == "sound") {
            // sound@F:NAME
            const size_t colon = when.find(':');
            if (colon == std::string::npos || colon + 1 == when.size())
                return R::Fail("--script: '" + item + "' is not sound@frame:name");
            // The name has to be taken before the next line shortens the text it comes from. It
            // cannot hold a comma, because the script was split there.
            a.sound = when.substr(colon + 1);
            when = when.substr(0, colon);
        }
        long long frame = 0;
        // Frames start at 1, and the upper limit fits a 32-bit int, which the cast below depends
        // on.
        if (!ParseInt(when, 1, 1'000'000'000, frame))
            return R::Fail("--script: '" + item + "': the frame must be a whole number from 1 to 1000000000");
        a.frame = static_cast<int>(frame);
        // The name is looked up after the frame was checked, so "jump@0" is reported for its frame
        // and "jump@5" as an unknown action.
        if (name == "tap")
            a.kind = ScriptAction::Kind::Tap;
        else if (name == "start")
            a.kind = ScriptAction::Kind::Start;
        else if (name == "win")
            a.kind = ScriptAction::Kind::Win;
        else if (name == "fail")
            a.kind = ScriptAction::Kind::Fail;
        else if (name == "continue")
            a.kind = ScriptAction::Kind::Continue;
        else if (name == "hold")
            a.kind = ScriptAction::Kind::Hold;
        else if (name == "release")
            a.kind = ScriptAction::Kind::Release;
        else if (name == "sound")
            a.kind = ScriptAction::Kind::Sound;
        else
            return R::Fail("--script: unknown action '" + name +
                           "' (start, win, fail, continue, hold, release, tap or sound)");
        actions.push_back(a);
        // Must leave the loop here: npos + 1 wraps to 0 and would start the script over without
        // end.
        if (next == std::string::npos) break;
        start = next + 1;
    }
    return actions;
}

// The reverse of ParseScript, used by RecordedArgs to store the script of a run. A tap at frame 12
// on 540, 960.5 becomes "tap@12:540,960.5".
std::string ScriptText(const std::vector<ScriptAction>& actions) {
    std::string text;
    for (const ScriptAction& a : actions) {
        if (!text.empty()) text += ",";
        // A new kind needs its name both here and in ParseScript. Without a case the text would be
        // just "@5", which ParseScript refuses as an unknown action.
        switch (a.kind) {
            case ScriptAction::Kind::Start:
                text += "start";
                break;
            case ScriptAction::Kind::Win:
                text += "win";
                break;
            case ScriptAction::Kind::Fail:
                text += "fail";
                break;
            case ScriptAction::Kind::Continue:
                text += "continue";
                break;
            case ScriptAction::Kind::Hold:
                text += "hold";
                break;
            case ScriptAction::Kind::Release:
                text += "release";
                break;
            case ScriptAction::Kind::Tap:
                text += "tap";
                break;
            case ScriptAction::Kind::Sound:
                text += "sound";
                break;
        }
        text += "@" + std::to_string(a.frame);
        if (a.kind == ScriptAction::Kind::Tap) {
            // Nine digits give a float back exactly.
            char place[64];
            std::snprintf(place, sizeof place, ":%.9g,%.9g", a.x, a.y);
            text += place;
        } else if (a.kind == ScriptAction::Kind::Sound) {
            text += ":" + a.sound;
        }
    }
    return text;
}

// Goes through the arguments once, letting each option's row parse its value into o, and then
// checks the combinations. It stops at the first error. An option given twice is parsed twice, and
// for single values the later one wins.
eng::Result<AppOptions> ParseArgs(const std::vector<std::string>& args) {
    using R = eng::Result<AppOptions>;
    const std::vector<AppOption>& table = AppOptionTable();
    AppOptions o;
    std::vector<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string name = args[i] == "-h" ? "--help" : args[i];
        // Names must match exactly: "--seed=5" is an unknown argument, as a value is always the
        // next argument.
        const auto option =
            std::find_if(table.begin(), table.end(), [&](const AppOption& row) { return row.name == name; });
        if (option == table.end()) return R::Fail("unknown argument '" + args[i] + "'");
        // Kept for ReplayOptions, which has to know what was typed and cannot tell that from the
        // values in o.
        given.push_back(option->name);
        const bool takesValue = !option->argument.empty();
        if (takesValue && i + 1 >= args.size()) return R::Fail(option->name + " needs " + option->needs);
        // The next argument is taken as the value whatever it looks like: in "--seed --mute" the
        // seed's parser gets "--mute" and refuses it. The ++i keeps the loop from reading the
        // value as an option.
        const std::string value = takesValue ? args[++i] : std::string();
        std::string why;
        if (option->parse(value, o, why)) continue;
        if (!why.empty()) return R::Fail(why);
        // Gives, for example, "--levels needs a whole number from 1 to 1000000, not '0'". The last
        // part is dropped when the value is empty.
        return R::Fail(option->name + " needs " + option->needs +
                       (value.empty() ? "" : ", not '" + value + "'"));
    }
    // Combinations are checked after the loop, so the order in which the options were typed does
    // not matter.
    if (o.runs > 1 && !(o.headless && o.autoplay && o.levels > 0))
        return R::Fail("--runs needs --headless --autoplay --levels N");
    if (o.bots.size() > 1 && !(o.headless && o.autoplay && o.levels > 0))
        return R::Fail("--bot both needs --headless --autoplay --levels N");
    if (o.audit && !o.autoplay) return R::Fail("--audit needs --autoplay");
    if (!o.record.empty() && (o.runs > 1 || o.bots.size() > 1))
        return R::Fail("--record keeps one run: not with --runs or --bot both");
    // ReplayOptions calls ParseArgs again on the recorded arguments. It has refused any --replay
    // among them, so that inner call returns on the line below and does not recurse further.
    if (o.replay) return ReplayOptions(o, given);
    return o;
}
