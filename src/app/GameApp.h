#pragma once
// Start-up of the game program: command line, data directory, the main scene and the frame loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/BotProfile.h"
#include "platform/core/Result.h"

struct RunRecording;

struct ScriptAction {
    enum class Kind { Start, Win, Fail, Continue, Hold, Release, Tap, Sound };
    Kind kind;
    // The frame (1-based, as counted by the world) in whose input phase the action runs.
    int frame;
    // Tap: the point on the reference canvas (1080 x 1920 units, x right and y up from the bottom
    // left); the finger goes down there in `frame` and is lifted in the next frame.
    float x = 0, y = 0;
    // Sound: the name of the sound played (as an interface event plays it), for measuring the mix.
    std::string sound;
};

struct AppOptions {
    bool headless = false;
    int frames = 600;
    std::optional<uint64_t> seed;
    std::string dataDir;
    double dt = 1.0 / 60.0;
    std::vector<ScriptAction> script;
    std::string assets;
    // Written once the first level's road is assembled: .obj, or .glb.
    std::string dumpRoad;
    // A player bot plays; with levels > 0 the run ends after that many levels with a summary line.
    bool autoplay = false;
    int levels = 0;
    // How the bot plays; two profiles play the same runs one after the other into one report.
    std::vector<BotProfile> bots{BotProfile::Expert};
    // Bot runs check every frame of play and every level for faults (PlayAudit); any fault fails the run.
    bool audit = false;
    // Written at the end of the run: the level-design report of the levels played, .html or .json.
    std::string report;
    // Headless bot runs one after the other, seeds counting up from --seed, each from the first
    // level in its own data folder (run-1, run-2, ... in the data directory); one report of them all.
    int runs = 1;
    bool help = false;
    // --frames was given: a windowed run then ends after that many frames, else when closed.
    bool framesGiven = false;
    // The window's size in screen points, and whether it covers the screen.
    int windowWidth = 540;
    int windowHeight = 960;
    bool fullscreen = false;
    // Renders off-screen at the fixed frame time and writes this PNG after the last frame.
    std::string screenshot;
    // Base URL of the statistics server; empty: the build's setting, or $EGGTRAIN_STATS_URL.
    std::string statsUrl;
    // Starts with all sound silent.
    bool mute = false;
    // The mixed sound is written to this file (raw S16LE 44.1 kHz stereo) instead of a device; the
    // frames are then paced to real time so that the file follows the game.
    std::string audioFile;
    // Developer option: every level is drawn in this colour theme (a name in assets/Themes).
    std::string theme;
    // Developer option for pictures: every level's train starts with this many eggs (0: as the
    // level has it). The play that follows differs from a normal run.
    int trainEggs = 0;
    // Developer: every pool holds just these road pieces (names under Pieces/) and every level is as
    // long as the list, so a piece can be looked at or played on its own.
    std::vector<std::string> pieces;
    // Writes what decides the run to this file as it runs (see app/RunRecording.h).
    std::string record;
    // Plays the recording read from replayPath: its seed, options, progress and frames.
    std::string replayPath;
    std::shared_ptr<const RunRecording> replay;
};

// "start@5,hold@10,win@20,tap@30:540,300": actions start, win, fail, continue, hold, release at
// frames >= 1, and tap@F:X,Y at a point X,Y of the reference canvas.
eng::Result<std::vector<ScriptAction>> ParseScript(const std::string& text);
// The text ParseScript reads back as the same actions.
std::string ScriptText(const std::vector<ScriptAction>& actions);
// One command-line option. The table of them is the one list: ParseArgs reads the command line with
// it and Usage() (--help) is written from it, so a new option is one row.
struct AppOption {
    // Takes the option's value (empty for a flag) into the options; false when the value is wrong. A
    // message of its own goes in why, naming the option; left empty, the message is
    // "NAME needs NEEDS, not 'VALUE'".
    using Parser = std::function<bool(const std::string& value, AppOptions& options, std::string& why)>;
    std::string name;
    // What follows the name, for the help ("N", "FILE"); empty: a flag, which takes no value.
    std::string argument;
    // What the value must be, for the message when it is missing or wrong.
    std::string needs;
    // The help text; a '\n' goes on in the next line, under it.
    std::string help;
    Parser parse;
};
const std::vector<AppOption>& AppOptionTable();

// Wrong arguments give one message naming the argument and what is wrong with it.
eng::Result<AppOptions> ParseArgs(const std::vector<std::string>& args);
// The help text, from the option table.
const char* Usage();
// The options that decide how a run plays, with the seed it was given, as arguments that ParseArgs
// reads back: what a recording keeps.
std::vector<std::string> RecordedArgs(const AppOptions& options, uint64_t seed);

// The whole program in three steps (all of its --runs, then the report), for a host that owns the
// frame loop, such as a browser's animation frames: Begin sets up, Frame runs one frame, End tears
// down. Frame and End may be called after Begin returned false; End always gives the exit code.
class GameProgram {
public:
    explicit GameProgram(const AppOptions& options);
    ~GameProgram();
    GameProgram(const GameProgram&) = delete;
    GameProgram& operator=(const GameProgram&) = delete;

    // False when there is nothing to run.
    bool Begin();
    // One frame of the run under way (the next run starts in the frame after one ends); false once
    // the last run is over.
    bool Frame();
    // Ends a run still under way, writes the report; returns the process exit code.
    int End();
    // The page went out of sight (or came back): the game pauses as when its window is hidden, and
    // the time away does not count as frame time.
    void SetPageHidden(bool hidden);

private:
    bool StartNextRun();
    struct Runs;
    std::unique_ptr<Runs> runs_;
};

// Runs the main scene in a loop of its own; returns the process exit code.
int RunGame(const AppOptions& options);
