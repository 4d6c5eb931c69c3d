#pragma once
// The shared fixture for engine tests: a fresh World on a manual clock, a log capture with stderr
// quiet, and one event list that test components and routines append to. A test builds a scene,
// runs simulated frames with Step, and then reads what happened and in which order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/EngineServices.h"
#include "platform/core/Log.h"
#include "platform/scene/Routine.h"
#include "platform/scene/World.h"

namespace eng::test {

inline constexpr double kFrame = 1.0 / 60.0;

class TestWorld {
public:
    TestWorld() : previous_(Current()) {
        Log::SetStderr(false);
        log_ = std::make_unique<LogCapture>();
        world_ = std::make_unique<EngineWorld>();
        Current() = this;
    }
    ~TestWorld() {
        // The world goes first: nothing it tears down may record into a fixture that is gone.
        world_.reset();
        Current() = previous_;
        log_.reset();
        Log::SetStderr(true);
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    World& world() { return *world_; }
    LogCapture& log() { return *log_; }

    GameObject& Create(std::string name, GameObject* parent = nullptr) {
        return world_->CreateObject(std::move(name), parent ? &parent->transform() : nullptr);
    }

    // Runs frames of dt seconds each. Tests that care which frame an event came from take the events
    // between steps, or record them with RecordInFrame.
    void Step(int frames = 1, double dt = kFrame) {
        for (int i = 0; i < frames; ++i) world_->Step(dt);
    }

    const std::vector<std::string>& events() const { return events_; }
    // The events so far, leaving the list empty for the next part of the test.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events_);
        return out;
    }
    // The events so far that contain text, in order.
    std::vector<std::string> Matching(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& e : events_)
            if (e.find(text) != std::string::npos) out.push_back(e);
        return out;
    }
    int Errors() const { return log_->Count(LogLevel::Error); }

    // Appends to the event list of the fixture alive now (none: the event is dropped).
    static void Record(std::string event) {
        if (Current()) Current()->events_.push_back(std::move(event));
    }
    // "<event>@<frame>": where a test wants to see in which frame something happened.
    static void RecordInFrame(const std::string& event) {
        Record(event + "@" + std::to_string(World::Current().time().frameCount));
    }

private:
    static TestWorld*& Current() {
        static TestWorld* current = nullptr;
        return current;
    }

    TestWorld* previous_;
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<World> world_;
    std::vector<std::string> events_;
};

// Records its lifecycle as "<label>.<Hook>". The per-frame hooks (FixedUpdate, Update, LateUpdate)
// are recorded only with frames on, so lifecycle tests are not buried under them. Optional actions
// let a test make a hook do something at its moment in the frame.
class Recorder : public Component {
public:
    explicit Recorder(std::string label = "R", bool frames = true)
        : label(std::move(label)), frames(frames) {}

    std::string label;
    bool frames;
    std::function<void(Recorder&)> onAwake, onStart, onUpdate, onLateUpdate, onDestroy;

protected:
    void Awake() override { Hook("Awake", onAwake); }
    void OnEnable() override { Hook("OnEnable", nullptr); }
    void Start() override { Hook("Start", onStart); }
    void FixedUpdate() override {
        if (frames) Hook("FixedUpdate", nullptr);
    }
    void Update() override {
        if (frames) TestWorld::Record(label + ".Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override {
        if (frames) TestWorld::Record(label + ".LateUpdate");
        if (onLateUpdate) onLateUpdate(*this);
    }
    void OnDisable() override { Hook("OnDisable", nullptr); }
    void OnDestroy() override { Hook("OnDestroy", onDestroy); }

private:
    void Hook(const char* hook, const std::function<void(Recorder&)>& action) {
        TestWorld::Record(label + "." + hook);
        if (action) action(*this);
    }
};

// Routines used across tests. Parameters are taken by value: a coroutine outlives the call.
inline Routine RecordEveryFrame(std::string label) {
    for (;;) {
        co_await WaitNextFrame();
        TestWorld::RecordInFrame(label);
    }
}
inline Routine RecordEveryEndOfFrame(std::string label) {
    for (;;) {
        co_await WaitEndOfFrame();
        TestWorld::RecordInFrame(label);
    }
}

// A fresh folder under the system temp directory, removed with everything in it at the end.

}  // namespace eng::test
