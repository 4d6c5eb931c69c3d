#pragma once
// Start-up of the game program: command line, data directory, the main scene and the frame loop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

struct ScriptAction {
    enum class Kind { Start, Win, Fail, Continue, Hold, Release };
    Kind kind;
    // The frame (1-based, as counted by the world) in whose input phase the action runs.
    int frame;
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
    // Written at the end of the run: the level-design report of the levels played, .html or .json.
    std::string report;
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
};

// "start@5,hold@10,win@20": actions start, win, fail, continue, hold, release at frames >= 1.
eng::Result<std::vector<ScriptAction>> ParseScript(const std::string& text);
// Wrong arguments give one message naming the argument and what is wrong with it.
eng::Result<AppOptions> ParseArgs(const std::vector<std::string>& args);
const char* Usage();

// Runs the main scene; returns the process exit code.
int RunGame(const AppOptions& options);
