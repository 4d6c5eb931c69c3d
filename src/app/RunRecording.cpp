/*
 * Stores a run as text, one JSON object per line, and feeds it back frame by frame. While
 * recording, BeginFrame opens a frame, the touch hook and pause calls fill it, and EndFrame
 * appends it; Start must come first, and Finish writes the closing state. For a replay,
 * LoadRecording checks the file, and RunReplayer hands out each frame's time step after setting
 * its pauses, screen size and hold on scene loads. Recorder and replayer both use the one onApply
 * hook of TouchInput, so the one attached last takes it over.
 */
#include "app/RunRecording.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/BuildIdentity.h"
#include "platform/content/SceneManager.h"
#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"
#include "platform/ui/Widgets.h"

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A recording of hours of window play is tens of megabytes; anything far larger is not one.
constexpr std::size_t kMaxRecordingBytes = 512u * 1024 * 1024;
// Checkpoints of a recording under way: a minute of frames at 60 a second.
constexpr long long kCheckpointFrames = 3600;
// Frames of one line, and of a whole recording: --frames goes to 100000000; bot runs are bounded
// by their levels.
constexpr long long kMaxFrames = 100'000'000'000LL;

// These words are part of the file format: ReadFrame knows the same three and refuses anything
// else, "?" included.
const char* KindName(eng::TouchEvent::Kind kind) {
    switch (kind) {
        case eng::TouchEvent::Kind::Press:
            return "press";
        case eng::TouchEvent::Kind::Release:
            return "release";
        case eng::TouchEvent::Kind::Move:
            return "move";
    }
    return "?";
}

// Only a plain frame, one with nothing but its time step, may stand for several. Append and
// FrameLine both rely on this, so a new field of a frame must be tested here too, or it is lost
// when frames are merged.
bool Plain(const RecordedFrame& f) {
    return f.touches.empty() && f.pauses.empty() && !f.screen && !f.read;
}

// Writes only what the frame holds, so idle stretches stay short: 120 idle frames of 0.02 s become
// {"dt":0.02,"n":120}. ReadFrame is the counterpart and accepts just the keys used here.
OrderedJson FrameLine(const RecordedFrame& f) {
    OrderedJson line;
    line["dt"] = f.dt;
    if (Plain(f)) {
        if (f.count != 1) line["n"] = f.count;
        return line;
    }
    if (!f.touches.empty()) {
        OrderedJson touches = OrderedJson::array();
        for (const eng::TouchEvent& e : f.touches) {
            OrderedJson t = {KindName(e.kind), e.id};
            // A release is written as [kind, finger] without a position; ReadFrame demands exactly
            // this length for each kind.
            if (e.kind != eng::TouchEvent::Kind::Release) {
                t.push_back(e.position.x);
                t.push_back(e.position.y);
            }
            touches.push_back(std::move(t));
        }
        line["touch"] = std::move(touches);
    }
    if (!f.pauses.empty()) line["pause"] = f.pauses;
    if (f.screen) line["screen"] = {f.screen->first, f.screen->second};
    if (f.read) line["read"] = true;
    return line;
}

// Appends frame to frames, as one more of the last line when both are plain with the same step.
void Append(std::vector<RecordedFrame>& frames, RecordedFrame frame) {
    // The steps must be exactly equal, since a merged entry keeps only one. Three idle frames of
    // the same step become one entry with count 3, and a frame with a touch starts a new entry.
    // Only the last entry is looked at, which keeps the order of frames.
    if (!frames.empty() && Plain(frames.back()) && Plain(frame) && frames.back().dt == frame.dt) {
        frames.back().count += frame.count;
        return;
    }
    frames.push_back(std::move(frame));
}

// The checks of one line's values; each failure is a message without the line number.
struct LineReader {
    // A reference: the reader must not outlive the parsed line it was made for.
    const Json& line;
    std::string error;

    // An unknown key is an error instead of being skipped, so a recording is not replayed with
    // part of its content ignored.
    bool OnlyKeys(std::initializer_list<const char*> keys) {
        for (const auto& [key, _] : line.items()) {
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) return Fail("unknown key \"" + key + "\"");
        }
        return true;
    }
    bool Fail(std::string why) {
        // Keeps the first message, the one nearest the cause. Returning false lets a check end
        // with "return Fail(...)".
        if (error.empty()) error = std::move(why);
        return false;
    }
    bool Whole(const Json& v, const std::string& what, long long min, long long max, long long& out) {
        // A number written with a fraction, such as 5.0, is refused here even though its value is
        // whole.
        if (!v.is_number_integer()) return Fail(what + " is not a whole number");
        out = v.get<long long>();
        if (out < min || out > max)
            return Fail(what + " " + std::to_string(out) + " is not from " + std::to_string(min) + " to " +
                        std::to_string(max));
        return true;
    }
    bool Number(const Json& v, const std::string& what, double& out) {
        if (!v.is_number()) return Fail(what + " is not a number");
        out = v.get<double>();
        if (!std::isfinite(out)) return Fail(what + " is not a finite number");
        return true;
    }
};

// Fills f, which the caller passes in new, from one line. On false the reason is in r.error and f
// may be half filled, so the caller must drop it.
bool ReadFrame(LineReader& r, RecordedFrame& f) {
    const Json& line = r.line;
    if (!r.OnlyKeys({"dt", "n", "touch", "pause", "screen", "read"})) return false;
    // Presence is tested before the access because operator[] on a const JSON object must not be
    // used with a missing key.
    if (!line.contains("dt")) return r.Fail("a frame without its time step \"dt\"");
    // A window's frame is the real time since the one before: a stalled machine gives long ones.
    if (!r.Number(line["dt"], "the time step", f.dt)) return false;
    if (!(f.dt > 0 && f.dt <= 3600))
        return r.Fail("the time step " + std::to_string(f.dt) + " is not above 0 and at most 3600 s");
    if (line.contains("n")) {
        // Two keys means just "dt" and "n". A repeated touch or pause would be ambiguous, and
        // FrameLine never writes one.
        if (line.size() != 2) return r.Fail("\"n\" repeats a plain frame: nothing else may be in its line");
        if (!r.Whole(line["n"], "the frame count \"n\"", 1, kMaxFrames, f.count)) return false;
    }
    if (line.contains("touch")) {
        const Json& touches = line["touch"];
        if (!touches.is_array()) return r.Fail("\"touch\" is not a list");
        for (size_t i = 0; i < touches.size(); ++i) {
            const Json& t = touches[i];
            const std::string what = "touch " + std::to_string(i + 1);
            // The order counts: the type and the length must be known before t[0] is read as text.
            if (!t.is_array() || t.empty() || !t[0].is_string())
                return r.Fail(what + " is not [kind, finger, x, y]");
            eng::TouchEvent e;
            const std::string kind = t[0].get<std::string>();
            if (kind == "press")
                e.kind = eng::TouchEvent::Kind::Press;
            else if (kind == "release")
                e.kind = eng::TouchEvent::Kind::Release;
            else if (kind == "move")
                e.kind = eng::TouchEvent::Kind::Move;
            else
                return r.Fail(what + ": unknown kind \"" + kind + "\" (press, release or move)");
            // A release has 2 entries, a press or a move 4. The exact length makes the accesses to
            // t[1] up to t[3] below valid.
            const size_t size = e.kind == eng::TouchEvent::Kind::Release ? 2 : 4;
            if (t.size() != size)
                return r.Fail(what + ": " + kind +
                              (size == 2 ? " is [kind, finger]" : " is [kind, finger, x, y]"));
            long long id = 0;
            if (!r.Whole(t[1], what + ": the finger", 0, 1'000'000, id)) return false;
            e.id = static_cast<int>(id);
            if (size == 4) {
                double x = 0, y = 0;
                if (!r.Number(t[2], what + ": x", x) || !r.Number(t[3], what + ": y", y)) return false;
                e.position = eng::Vec2(static_cast<float>(x), static_cast<float>(y));
            }
            f.touches.push_back(e);
        }
    }
    if (line.contains("pause")) {
        const Json& pauses = line["pause"];
        if (!pauses.is_array() || pauses.empty()) return r.Fail("\"pause\" is not a list of true and false");
        for (const Json& p : pauses) {
            if (!p.is_boolean()) return r.Fail("\"pause\" is not a list of true and false");
            // The order is kept, as one frame can hold both a pause and a resume.
            f.pauses.push_back(p.get<bool>());
        }
    }
    if (line.contains("screen")) {
        const Json& s = line["screen"];
        long long w = 0, h = 0;
        if (!s.is_array() || s.size() != 2) return r.Fail("\"screen\" is not [width, height]");
        if (!r.Whole(s[0], "the screen width", 1, 65536, w) ||
            !r.Whole(s[1], "the screen height", 1, 65536, h))
            return false;
        f.screen = std::make_pair(static_cast<int>(w), static_cast<int>(h));
    }
    if (line.contains("read")) {
        if (!line["read"].is_boolean()) return r.Fail("\"read\" is not true or false");
        f.read = line["read"].get<bool>();
    }
    return true;
}

}  // namespace

// Adds the counts, as an entry can stand for many frames: entries of 120, 1 and 30 make 151.
long long RunRecording::FrameCount() const {
    long long n = 0;
    for (const RecordedFrame& f : frames) n += f.count;
    return n;
}

std::string SerialiseRecording(const RunRecording& recording) {
    OrderedJson header;
    header["eggtrain-run"] = kRunRecordingFormat;
    header["build"] = recording.build;
    header["built"] = recording.builtAs;
    header["args"] = recording.args;
    header["settings"] = recording.settings;
    header["window"] = recording.window;
    // dump() without an indent puts an object on one line and escapes line breaks inside its
    // texts, so settings that span several lines still take a single line of the file.
    std::string text = header.dump() + "\n";
    for (const RecordedFrame& f : recording.frames) text += FrameLine(f).dump() + "\n";
    // The end line states the number of frames, by which ParseRecording notices lost lines.
    // Checkpoints get one too, with "complete" false.
    OrderedJson end;
    end["end"] = recording.FrameCount();
    end["complete"] = recording.complete;
    return text + end.dump() + "\n";
}

eng::Result<RunRecording> ParseRecording(const std::string& text) {
    using R = eng::Result<RunRecording>;
    RunRecording out;
    size_t from = 0;
    int number = 0;
    bool ended = false;
    long long total = 0;
    while (from < text.size()) {
        const size_t newline = text.find('\n', from);
        const std::string lineText =
            text.substr(from, newline == std::string::npos ? std::string::npos : newline - from);
        // The last line may lack its newline. A newline at the very end adds no empty line,
        // because from then equals the size; a blank line elsewhere is refused as not being an
        // object.
        from = newline == std::string::npos ? text.size() : newline + 1;
        const std::string at = "line " + std::to_string(++number) + ": ";
        if (ended) return R::Fail(at + "text after the end line");
        // The false turns exceptions off: malformed text comes back as a discarded value, tested
        // on the next line.
        const Json line = Json::parse(lineText, nullptr, false);
        if (line.is_discarded() || !line.is_object()) return R::Fail(at + "not a JSON object");
        LineReader r{line, {}};
        if (number == 1) {
            if (!line.contains("eggtrain-run"))
                return R::Fail(at + "not a run recording (no \"eggtrain-run\" header)");
            // The format is compared before the keys, so a file of another format is reported as
            // such and not for a key this one does not know.
            const Json& format = line["eggtrain-run"];
            if (!format.is_number_integer() || format.get<long long>() != kRunRecordingFormat)
                return R::Fail(at + "recording format " + format.dump() + "; this program reads format " +
                               std::to_string(kRunRecordingFormat));
            if (!r.OnlyKeys({"eggtrain-run", "build", "built", "args", "settings", "window"}))
                return R::Fail(at + r.error);
            // Inside the header branch this name hides the parameter that holds the whole file.
            const auto text = [&](const char* key, std::string& value) {
                if (!line.contains(key) || !line[key].is_string())
                    return r.Fail(std::string("\"") + key + "\" is missing or not text");
                value = line[key].get<std::string>();
                return true;
            };
            if (!text("build", out.build) || !text("built", out.builtAs) || !text("settings", out.settings))
                return R::Fail(at + r.error);
            if (!line.contains("args") || !line["args"].is_array())
                return R::Fail(at + "\"args\" is missing or not a list");
            for (const Json& a : line["args"]) {
                if (!a.is_string()) return R::Fail(at + "\"args\" holds something other than text");
                out.args.push_back(a.get<std::string>());
            }
            if (!line.contains("window") || !line["window"].is_boolean())
                return R::Fail(at + "\"window\" is missing or not true or false");
            out.window = line["window"].get<bool>();
            continue;
        }
        if (line.contains("end")) {
            long long count = 0;
            if (!r.OnlyKeys({"end", "complete"}) ||
                !r.Whole(line["end"], "the frame count", 0, kMaxFrames, count))
                return R::Fail(at + r.error);
            if (!line.contains("complete") || !line["complete"].is_boolean())
                return R::Fail(at + "\"complete\" is missing or not true or false");
            // If a line with "n" 120 were missing from 151 frames, the lines would add up to 31
            // and the recording would be refused.
            if (count != total)
                return R::Fail(at + "the end line counts " + std::to_string(count) +
                               " frames, the lines before hold " + std::to_string(total));
            // A recording that is not complete is still accepted, so a run that ended early can be
            // replayed up to its last checkpoint.
            out.complete = line["complete"].get<bool>();
            ended = true;
            continue;
        }
        RecordedFrame frame;
        if (!ReadFrame(r, frame)) return R::Fail(at + r.error);
        total += frame.count;
        // Tested after each line. Neither the earlier total nor one line's count exceeds
        // kMaxFrames, so the sum stays far below the limit of long long.
        if (total > kMaxFrames) return R::Fail(at + "more than " + std::to_string(kMaxFrames) + " frames");
        Append(out.frames, std::move(frame));
    }
    if (number == 0) return R::Fail("empty: not a run recording");
    // Each recording that was written whole ends with an end line, so a missing one means that the
    // tail is gone.
    if (!ended) return R::Fail("cut short after line " + std::to_string(number) + ": no end line");
    return out;
}

eng::Result<RunRecording> LoadRecording(const std::string& path) {
    using R = eng::Result<RunRecording>;
    const eng::storage::FileRead read = eng::storage::ReadWholeFile(path, kMaxRecordingBytes);
    if (read.missing) return R::Fail(path + ": no such file");
    if (!read.ok) return R::Fail(read.error);
    auto parsed = ParseRecording(read.text);
    if (!parsed.ok()) return R::Fail(path + ": " + parsed.error());
    // The build must match exactly: the file holds only the inputs of a run, and other code could
    // turn the same inputs into a different run.
    if (parsed->build != BuildIdentity())
        return R::Fail(path + ": recorded by another build (" + parsed->builtAs + "); this program is " +
                       BuildDescription() + ": replay it with the build that recorded it");
    return parsed;
}

// ---- recording ----

RunRecorder::RunRecorder(std::string path, RunRecording header)
    : path_(std::move(path)), recording_(std::move(header)) {}

RunRecorder::~RunRecorder() {
    // The hook captured this object, so it must not stay behind in the world. touch_ is null
    // before Start and after Finish; otherwise the world must still be alive here.
    if (touch_) touch_->onApply = nullptr;
}

eng::Result<bool> RunRecorder::Start(eng::World& world) {
    world_ = &world;
    std::string error;
    // Writes the header with no frames before the run begins, so a path that cannot be written
    // fails here and not after the play. The hook is set only once this has worked.
    if (!Write(false, error)) return eng::Result<bool>::Fail("--record " + path_ + ": " + error);
    touch_ = &world.GetOrAddSystem<eng::TouchInput>();
    touch_->onApply = [this](std::vector<eng::TouchEvent>& events) {
        // Adds to the frame instead of replacing, so touches from an earlier call in the same
        // frame are kept. The events themselves pass on unchanged.
        current_.touches.insert(current_.touches.end(), events.begin(), events.end());
    };
    return true;
}

// Starts an empty frame and gives it the pauses that arrived since the last one ended. It uses
// world_, so Start must have run.
void RunRecorder::BeginFrame(double dt) {
    current_ = RecordedFrame{};
    current_.dt = dt;
    current_.pauses = std::move(pendingPauses_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before it
    // collects again.
    pendingPauses_.clear();
    // What the frame's interface and camera lay themselves out for: the drawable size the painter
    // left in the frame before (the window), or the reference screen.
    if (const eng::UiScreen* screen = world_->GetSystem<eng::UiScreen>()) {
        const std::pair<int, int> size(screen->width, screen->height);
        // The size is stored only when it differs from the last one seen; the replayer goes on
        // using a size until another comes.
        if (screen_ != size) current_.screen = screen_ = size;
    }
    inFrame_ = true;
}

void RunRecorder::EndFrame(const eng::SceneManager& scenes) {
    inFrame_ = false;
    const bool reading = scenes.LoadReading();
    // Marks the frame in which reading stopped: still reading when the frame before ended, no
    // longer at the end of this one. If frames 10 to 14 end while reading and 15 does not, 15 is
    // marked.
    current_.read = wasReading_ && !reading;
    wasReading_ = reading;
    Append(recording_.frames, std::move(current_));
    current_ = RecordedFrame{};
    // Frames 3600, 7200 and so on write a checkpoint; the others return here.
    if (++frames_ % kCheckpointFrames != 0) return;
    std::string error;
    // The write is tried at each checkpoint even after a failure, but the warning is logged only
    // once.
    if (!Write(false, error) && !checkpointFailed_) {
        checkpointFailed_ = true;
        eng::Log::Warning("Game",
                          "--record " + path_ + ": " + error + "; the recording is written at the end");
    }
}

// A pause during a frame belongs to that frame; one between frames waits for the next BeginFrame.
// A replay applies both kinds at the start of the frame.
void RunRecorder::OnApplicationPause(bool paused) {
    if (finished_) return;
    (inFrame_ ? current_.pauses : pendingPauses_).push_back(paused);
}

// Only the first call writes; later ones return true at once. The hook is released before writing,
// and the null pointer tells the destructor that nothing is left to undo.
bool RunRecorder::Finish() {
    if (finished_) return true;
    finished_ = true;
    if (touch_) touch_->onApply = nullptr;
    touch_ = nullptr;
    std::string error;
    if (!Write(true, error)) {
        eng::Log::Error("Game", "--record " + path_ + ": " + error);
        return false;
    }
    eng::Log::Info("Game",
                   "run recorded to " + path_ + " (" + std::to_string(recording_.FrameCount()) + " frames)");
    return true;
}

// Writes the whole recording each time, not just the new frames, so the file ends with a matching
// end line after a checkpoint as well.
bool RunRecorder::Write(bool complete, std::string& error) {
    recording_.complete = complete;
    return eng::storage::ReplaceFileDurably(path_, SerialiseRecording(recording_), error);
}

// ---- replaying ----

RunReplayer::RunReplayer(std::shared_ptr<const RunRecording> recording) : recording_(std::move(recording)) {
    // Turns the marks of finished loads into frame numbers counted from 0, with merged entries
    // counted in full: after one entry of 120 idle frames, a marked frame is number 120. The list
    // comes out in rising order, which BeginFrame relies on.
    long long frame = 0;
    for (const RecordedFrame& f : recording_->frames) {
        if (f.read) reads_.push_back(frame);
        frame += f.count;
    }
    total_ = frame;
}

RunReplayer::~RunReplayer() {
    // As with the recorder, the hook refers to this object and must be gone before it is.
    if (touch_) touch_->onApply = nullptr;
}

void RunReplayer::Attach(eng::World& world) {
    touch_ = &world.GetOrAddSystem<eng::TouchInput>();
    // Whatever the devices, the bot or a script reported goes: the frame gets the recorded touches.
    touch_->onApply = [this](std::vector<eng::TouchEvent>& events) {
        events.clear();
        // current_ is null before the first frame and after the last one; the touches are then
        // just dropped.
        if (current_) events = current_->touches;
    };
}

// segment_ is the entry being played, offset_ the frames already taken from it, and frame_ the
// number of the frame in the whole run. Entries with counts 3 and 1 give the first step three
// times, then the second once, then nullopt for the end.
std::optional<double> RunReplayer::BeginFrame(eng::World& world, eng::SceneManager& scenes) {
    const std::vector<RecordedFrame>& frames = recording_->frames;
    if (segment_ >= frames.size()) {
        current_ = nullptr;
        return std::nullopt;
    }
    const RecordedFrame& f = frames[segment_];
    // Must be read before offset_ moves on, so that an entry's pauses are applied once.
    const bool first = offset_ == 0;
    if (++offset_ >= f.count) {
        ++segment_;
        offset_ = 0;
    }
    const long long frame = frame_++;
    // Points into the recording, which this object shares and nobody changes, so it stays valid
    // although segment_ may already be at the next entry.
    current_ = &f;
    if (first)
        for (const bool paused : f.pauses) world.SetApplicationPause(paused);
    if (f.screen) screen_ = f.screen;
    // Set again in each frame, so the recorded size holds until another is recorded, whatever else
    // wrote to the screen in between.
    if (screen_) {
        eng::UiScreen* screen = world.GetSystem<eng::UiScreen>();
        if (!screen) screen = &world.AddSystem<eng::UiScreen>();
        screen->width = screen_->first;
        screen->height = screen_->second;
    }
    // A scene load finishes reading in the frame it did when recorded, and not before; one that had
    // not finished when the recording ended does not finish.
    while (nextRead_ < reads_.size() && reads_[nextRead_] < frame) ++nextRead_;
    scenes.HoldLoads(scenes.LoadReading() && (nextRead_ == reads_.size() || frame < reads_[nextRead_]));
    return f.dt;
}
