#pragma once
// Runs that replay: --record FILE keeps what decides a run, --replay FILE plays it again.
//
// What decides a run, and so what a recording holds: the build (BuildIdentity: a replay by another
// build is refused, its frames would play out differently), the seed and the options that change
// play (as command-line arguments, read back through the option table), the stored progress the run
// started from (the settings file's contents), and for every frame its time step, the touches
// applied in its input phase (whichever device made them: a finger, the space key, the bot, a
// script), the window's pausing and resuming, the screen size the interface was laid out for, and
// the frame in which a background scene load finished reading. Everything else a frame uses is
// derived from these: game time and the world's clock advance by the recorded steps, every random
// draw comes from the recorded seed, and the bot and scripted actions decide from the same state.
//
// The file is JSON lines. A recording goes into bug reports: text can be read, diffed and cut down
// by hand, and frames in which nothing happens but their time step share one line, so a headless
// run of many levels stays a few kilobytes and a window run about 25 bytes a frame. Time steps are
// written in the shortest form that reads back as the same double. The lines, in order:
//   {"eggtrain-run":1,"build":"<identity>","built":"<description>","args":["--seed","7",...],
//    "settings":"<settings.json text>","window":true}
//   {"dt":0.016666666666666666,"n":240}                       n frames with nothing else in them
//   {"dt":0.0171,"touch":[["press",0,0.5,0.5],["move",0,0.5,0.6],["release",0]],
//    "pause":[true],"screen":[540,960],"read":true}            one frame; every key but dt optional
//   {"end":1234,"complete":true}                              the frame count; false: cut short
// A run that stops without ending (a crash) leaves its last checkpoint, written every minute of
// frames, with "complete":false: the replay plays what is there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Result.h"
#include "platform/input/Touch.h"
#include "platform/scene/World.h"

namespace eng {
class SceneManager;
}

// The format's version: a change to what the lines mean counts up.
constexpr int kRunRecordingFormat = 1;

struct RecordedFrame {
    double dt = 0;
    // Frames alike in everything (only plain frames, with nothing but their step, are ever more than one).
    long long count = 1;
    std::vector<eng::TouchEvent> touches;
    // The world was paused (true) or resumed (false) before this frame ran, in this order.
    std::vector<bool> pauses;
    // The screen size the interface is laid out for, from this frame on.
    std::optional<std::pair<int, int>> screen;
    // A background scene load finished reading its files in this frame's input phase.
    bool read = false;
};

struct RunRecording {
    std::string build;
    std::string builtAs;
    // The options that decide play, the seed among them, as arguments of the option table.
    std::vector<std::string> args;
    std::string settings;
    bool window = false;
    std::vector<RecordedFrame> frames;
    bool complete = false;
    long long FrameCount() const;
};

std::string SerialiseRecording(const RunRecording& recording);
// Reads the text of a recording; a damaged one fails with the line and what is wrong with it.
eng::Result<RunRecording> ParseRecording(const std::string& text);
// Reads and checks a recording file: one message naming the file and what is wrong (missing,
// damaged, or made by another build than this one).
eng::Result<RunRecording> LoadRecording(const std::string& path);

// Writes what a run's frames take in, as they run. Call BeginFrame before each frame's step (the
// window's or the world's) with the step it is given and EndFrame after it; Finish at the end.
class RunRecorder final : public eng::WorldSystem {
public:
    RunRecorder(std::string path, RunRecording header);
    ~RunRecorder() override;
    // Writes the recording so far (nothing yet: a target that cannot be written fails before the run).
    eng::Result<bool> Start(eng::World& world);
    void BeginFrame(double dt);
    void EndFrame(const eng::SceneManager& scenes);
    // Writes the whole recording; false (with the reason logged) when it could not be written.
    bool Finish();
    void OnApplicationPause(bool paused) override;

private:
    bool Write(bool complete, std::string& error);
    std::string path_;
    RunRecording recording_;
    eng::World* world_ = nullptr;
    eng::TouchInput* touch_ = nullptr;
    // The frame under way.
    RecordedFrame current_;
    long long frames_ = 0;
    bool inFrame_ = false;
    bool finished_ = false;
    bool checkpointFailed_ = false;
    bool wasReading_ = false;
    // Pausing between frames (a page hidden) belongs to the next frame.
    std::vector<bool> pendingPauses_;
    std::optional<std::pair<int, int>> screen_;
};

// Feeds a recording back in place of the clock, the devices and the bot's touches. BeginFrame sets
// the frame up (its pause and screen size, and whether a scene load may finish reading) and gives its
// time step, or nothing once the recording is over.
class RunReplayer {
public:
    explicit RunReplayer(std::shared_ptr<const RunRecording> recording);
    ~RunReplayer();
    void Attach(eng::World& world);
    std::optional<double> BeginFrame(eng::World& world, eng::SceneManager& scenes);
    long long FrameCount() const { return total_; }
    bool Complete() const { return recording_->complete; }

private:
    std::shared_ptr<const RunRecording> recording_;
    eng::TouchInput* touch_ = nullptr;
    size_t segment_ = 0;
    long long offset_ = 0;
    long long frame_ = 0;
    long long total_ = 0;
    // Frame numbers of the recorded reads, in order, and the next one still to come.
    std::vector<long long> reads_;
    size_t nextRead_ = 0;
    const RecordedFrame* current_ = nullptr;
    std::optional<std::pair<int, int>> screen_;
};
