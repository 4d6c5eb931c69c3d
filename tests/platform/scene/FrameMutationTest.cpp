// Every walk of the frame stays safe when the code it calls adds or removes systems, components and
// objects, in every phase (run it under the sanitizer build: a walk over a reallocated list shows up
// there as a use after free).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestWorld.h"
#include "platform/tween/Tween.h"

namespace eng::test {
namespace {

// The values index the table in Name, so both must list the phases in one order. A new phase also
// needs an entry in the test's phases array and something that hits it.
enum class Phase {
    Input,
    FixedStep,
    FixedUpdate,
    Start,
    Update,
    Routine,
    Tween,
    Animate,
    LateUpdate,
    Render,
    EndOfFrame,
    FrameEnd
};
enum class Change { AddSystems, RemoveSystems, AddComponents, RemoveComponents, AddObjects, RemoveObjects };

// Many, so that every list the frame walks has to grow while it is walked.
constexpr int kMany = 40;

// One plan belongs to one world: its systems, probes and tween all work on the same one, so
// whichever reaches the phase first makes the change.
struct Plan {
    Phase phase;
    Change change;
    // The frame the change is made in.
    int frame = 3;
    // Set before the change is made, so it happens once even if the change itself leads to another
    // Hit.
    bool done = false;
    // Summed here over all systems, so it can still be read after the systems are gone.
    int systemCalls = 0;
};

class Probe;

class ProbeSystem : public WorldSystem {
public:
    explicit ProbeSystem(Plan& plan) : plan_(plan) {}
    int calls = 0;
    void OnInput() override { Hit(Phase::Input); }
    void OnFixedStep() override { Hit(Phase::FixedStep); }
    void OnAnimate() override { Hit(Phase::Animate); }
    void OnRender() override { Hit(Phase::Render); }
    void OnFrameEnd() override { Hit(Phase::FrameEnd); }

private:
    // Defined below MakeChange, which it calls and which itself needs the complete ProbeSystem to
    // add one.
    void Hit(Phase phase);
    Plan& plan_;
};

class Probe : public Component {
public:
    // Must be set right after AddComponent: Start and the later callbacks read it through Hit
    // without a null check.
    Plan* plan = nullptr;
    void Hit(Phase phase);

protected:
    void Start() override {
        Hit(Phase::Start);
        StartCoroutine(EveryFrame());
        StartCoroutine(EveryEndOfFrame());
    }
    void FixedUpdate() override { Hit(Phase::FixedUpdate); }
    void Update() override { Hit(Phase::Update); }
    void LateUpdate() override { Hit(Phase::LateUpdate); }

private:
    Routine EveryFrame() {
        // The loop has no end of its own, so the removal cases count on destruction to stop it:
        // RunningRoutineCount must then be 0.
        for (;;) {
            co_await WaitNextFrame();
            Hit(Phase::Routine);
        }
    }
    Routine EveryEndOfFrame() {
        for (;;) {
            co_await WaitEndOfFrame();
            Hit(Phase::EndOfFrame);
        }
    }
};

void MakeChange(Plan& plan) {
    World& w = World::Current();
    switch (plan.change) {
        case Change::AddSystems:
            for (int i = 0; i < kMany; ++i) w.AddSystem<ProbeSystem>(plan);
            break;
        // Also removes the system whose callback is running, if the change comes from one.
        case Change::RemoveSystems:
            while (auto* s = w.GetSystem<ProbeSystem>()) w.RemoveSystem(*s);
            break;
        case Change::AddComponents:
            for (GameObject* go : w.RootObjects())
                for (int i = 0; i < kMany; ++i) go->AddComponent<Probe>().plan = &plan;
            break;
        case Change::RemoveComponents:
            for (Probe* p : w.FindObjectsOfType<Probe>(true)) w.DestroyImmediate(*p);
            break;
        case Change::AddObjects:
            for (int i = 0; i < kMany; ++i) w.CreateObject("Added").AddComponent<Probe>().plan = &plan;
            break;
        case Change::RemoveObjects:
            for (GameObject* go : w.RootObjects()) w.DestroyImmediate(*go);
            break;
    }
}

void ProbeSystem::Hit(Phase phase) {
    // Counted first, since MakeChange may remove this very system; nothing after that call touches
    // a member.
    ++calls;
    ++plan_.systemCalls;
    if (phase == plan_.phase && !plan_.done && Time::frameCount() == plan_.frame) {
        plan_.done = true;
        MakeChange(plan_);
    }
}

void Probe::Hit(Phase phase) {
    // The plan lives in the test, so the reference handed to MakeChange stays good when that call
    // destroys this probe.
    if (phase == plan->phase && !plan->done && Time::frameCount() >= plan->frame) {
        plan->done = true;
        MakeChange(*plan);
    }
}

const char* Name(Phase p) {
    static const char* names[] = {"input",      "fixed step", "FixedUpdate",  "Start",
                                  "Update",     "routines",   "tweens",       "animate",
                                  "LateUpdate", "render",     "end of frame", "frame end"};
    return names[static_cast<int>(p)];
}

TEST(FrameMutationTest, ChangesFromInsideEveryPhaseTakeEffectByTheWrittenRule) {
    // Twelve phases times six changes give 72 runs, each in a fresh world.
    const Phase phases[] = {Phase::Input,      Phase::FixedStep, Phase::FixedUpdate, Phase::Start,
                            Phase::Update,     Phase::Routine,   Phase::Tween,       Phase::Animate,
                            Phase::LateUpdate, Phase::Render,    Phase::EndOfFrame,  Phase::FrameEnd};
    const Change changes[] = {Change::AddSystems,       Change::RemoveSystems, Change::AddComponents,
                              Change::RemoveComponents, Change::AddObjects,    Change::RemoveObjects};
    for (Phase phase : phases)
        for (Change change : changes) {
            SCOPED_TRACE(std::string(Name(phase)) + ", change " + std::to_string(static_cast<int>(change)));
            TestWorld tw;
            World& w = tw.world();
            Plan plan{phase, change};
            // Start runs for new components only: objects made in frame 3 start then.
            const bool startPhase = phase == Phase::Start;
            for (int i = 0; i < 3; ++i) {
                w.AddSystem<ProbeSystem>(plan);
                GameObject& go = tw.Create("Object");
                if (!startPhase) go.AddComponent<Probe>().plan = &plan;
            }
            // The tween's setter is what reaches the Tween phase, for which systems and probes
            // have no callback. At 100 seconds long it is still running in frame 3.
            w.tweens().To(
                [] { return 0.0f; },
                [&plan](float) {
                    if (plan.phase == Phase::Tween && !plan.done && Time::frameCount() >= plan.frame) {
                        plan.done = true;
                        MakeChange(plan);
                    }
                },
                1.0f, 100.0f);
            tw.Step(2);
            if (startPhase)
                for (GameObject* go : w.RootObjects()) go->AddComponent<Probe>().plan = &plan;
            // The third frame, in which the change is due. Its length matters for the fixed
            // phases: were it too short for a fixed step, their change would not be made and the
            // assert would fail.
            tw.Step(1, 0.05);
            ASSERT_TRUE(plan.done);
            // Taken after the frame of the change, so calls made in the rest of that frame do not
            // count.
            const int callsAfterChange = plan.systemCalls;
            tw.Step(3);
            EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();

            switch (change) {
                // 3 frames * 43 systems * 4 callbacks = 516. Fixed steps may add more, hence a
                // lower bound.
                case Change::AddSystems:
                    // Every added system takes part in the frames after: input, animate, render and
                    // frame end at least, three frames long.
                    EXPECT_GE(plan.systemCalls - callsAfterChange, 3 * (3 + kMany) * 4);
                    break;
                case Change::RemoveSystems:
                    EXPECT_EQ(w.GetSystem<ProbeSystem>(), nullptr);
                    EXPECT_EQ(plan.systemCalls, callsAfterChange);
                    break;
                // Each of the 3 objects keeps its own probe and gains 40: 3 * 41 = 123.
                case Change::AddComponents:
                    EXPECT_EQ(w.FindObjectsOfType<Probe>().size(), 3u * (1 + kMany));
                    break;
                case Change::RemoveComponents:
                    EXPECT_TRUE(w.FindObjectsOfType<Probe>().empty());
                    EXPECT_EQ(w.RunningRoutineCount(), 0u);
                    break;
                // 3 + 40 = 43 objects, each with a single probe.
                case Change::AddObjects:
                    EXPECT_EQ(w.ObjectCount(), 3u + kMany);
                    EXPECT_EQ(w.FindObjectsOfType<Probe>().size(), 3u + kMany);
                    break;
                case Change::RemoveObjects:
                    EXPECT_EQ(w.ObjectCount(), 0u);
                    EXPECT_EQ(w.RunningRoutineCount(), 0u);
                    break;
            }
        }
}

}  // namespace
}  // namespace eng::test
