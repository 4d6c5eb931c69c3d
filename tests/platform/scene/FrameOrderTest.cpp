// The order of the phases inside World::Step, and how time and fixed steps advance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestWorld.h"
#include "platform/storage/Settings.h"
#include "platform/tween/Tween.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;

// The engine-device side of a frame. It also notes, at the end of the frame, whether the settings
// written during the frame are still waiting to be saved.
class PhaseSystem : public WorldSystem {
public:
    explicit PhaseSystem(World& world) : world_(world) {}
    void OnInput() override { TestWorld::Record("input"); }
    void OnFixedStep() override { TestWorld::Record("fixed step"); }
    void OnRender() override { TestWorld::Record("render"); }
    void OnFrameEnd() override {
        TestWorld::Record(world_.settings().Dirty() ? "frame end (unsaved)" : "frame end (saved)");
    }

private:
    World& world_;
};

Routine RecordPlainEveryFrame(std::string label) {
    for (;;) {
        co_await WaitNextFrame();
        TestWorld::Record(label);
    }
}
Routine RecordPlainEveryEndOfFrame(std::string label) {
    for (;;) {
        co_await WaitEndOfFrame();
        TestWorld::Record(label);
    }
}

TEST(FrameOrderTest, OneFrameRunsEveryPhaseInOrder) {
    TestWorld tw;
    TempDir data;
    World& world = tw.world();
    ASSERT_TRUE(world.settings().Open(data.path()));
    world.AddSystem<PhaseSystem>(world);

    GameObject& probeObject = tw.Create("Probe");
    Recorder& probe = probeObject.AddComponent<Recorder>("Probe", true);
    GameObject& victim = tw.Create("Victim");
    victim.AddComponent<Recorder>("Victim", false);
    int frame = 0;
    probe.onUpdate = [&](Recorder&) {
        ++frame;
        // Frame 1 makes a component that must start in frame 2; frame 2 changes a setting and
        // destroys an object, both of which are dealt with at the end of that frame.
        if (frame == 1) tw.Create("Late").AddComponent<Recorder>("Late", false);
        if (frame == 2) {
            world.settings().SetInt("frame", frame);
            world.Destroy(victim);
        }
    };
    probe.StartCoroutine(RecordPlainEveryFrame("routine"));
    probe.StartCoroutine(RecordPlainEveryEndOfFrame("end-of-frame routine"));
    world.tweens()
        .Custom(
            nullptr, nullptr, [](float) { TestWorld::Record("fixed tween"); }, 100.0f)
        .SetUpdate(TweenUpdate::Fixed);
    world.tweens().Custom(
        nullptr, nullptr, [](float) { TestWorld::Record("frame tween"); }, 100.0f);

    // Fixed steps of a frame's length: exactly one fixed step a frame.
    world.time().fixedDeltaTime = 0.02f;
    tw.Step(1, 0.02);
    tw.Take();
    tw.Step(1, 0.02);
    EXPECT_THAT(tw.events(), ElementsAre("input", "Probe.FixedUpdate", "fixed tween", "fixed step",
                                         "Late.Start", "Probe.Update", "routine", "frame tween",
                                         "Probe.LateUpdate", "render", "end-of-frame routine",
                                         "Victim.OnDisable", "Victim.OnDestroy", "frame end (unsaved)"));
    EXPECT_FALSE(world.settings().Dirty());
    EXPECT_TRUE(std::filesystem::exists(world.settings().Path()));
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST(FrameOrderTest, FixedStepsCatchUpWithScaledTimeInWholeSteps) {
    struct Case {
        const char* name;
        double dt;
        float fixedDt;
        float timeScale;
        int frames;
        int expectedSteps;
    };
    const Case cases[] = {
        {"one step per frame", 0.02, 0.02f, 1.0f, 10, 10},
        {"two frames per step", 0.01, 0.02f, 1.0f, 10, 5},
        {"several steps per frame", 0.1, 0.02f, 1.0f, 3, 15},
        {"sixty a second at sixty frames a second", 1.0 / 60.0, 1.0f / 60.0f, 1.0f, 600, 600},
        {"stopped time runs none", 0.02, 0.02f, 0.0f, 10, 0},
        {"half speed", 0.02, 0.02f, 0.5f, 10, 5},
        // A stall counts as maximumDeltaTime (1/3 s) only, so it cannot trigger a burst.
        {"stall", 5.0, 0.02f, 1.0f, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld tw;
        tw.world().time().fixedDeltaTime = c.fixedDt;
        tw.world().time().timeScale = c.timeScale;
        int steps = 0;
        struct Counter : Component {
            int* steps = nullptr;
            void FixedUpdate() override {
                ++*steps;
                // Inside a fixed step, deltaTime is the fixed step.
                EXPECT_FLOAT_EQ(Time::deltaTime(), Time::fixedDeltaTime());
            }
        };
        tw.Create("Counter").AddComponent<Counter>().steps = &steps;
        // One frame first: the counter starts in it, and its fixed steps would not count.
        tw.Step(1, 0.0);
        tw.Step(c.frames, c.dt);
        EXPECT_EQ(steps, c.expectedSteps);
    }
}

TEST(FrameOrderTest, TimeAdvancesByScaledAndUnscaledFrameTime) {
    TestWorld tw;
    TimeState& t = tw.world().time();
    tw.Step(4, 0.25);
    EXPECT_EQ(Time::frameCount(), 4);
    EXPECT_FLOAT_EQ(Time::time(), 1.0f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.25f);

    Time::SetTimeScale(0.5f);
    tw.Step(2, 0.25);
    EXPECT_FLOAT_EQ(Time::time(), 1.25f);
    EXPECT_FLOAT_EQ(Time::unscaledTime(), 1.5f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.125f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.25f);

    // A negative time scale is refused; a bad frame time counts as none.
    Time::SetTimeScale(-1.0f);
    EXPECT_EQ(t.timeScale, 0.0f);
    Time::SetTimeScale(1.0f);
    tw.Step(1, -3.0);
    EXPECT_FLOAT_EQ(Time::time(), 1.25f);
    EXPECT_EQ(Time::frameCount(), 7);
    // The manual clock moves with the frames, so real time reads the same in headless runs.
    EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), 1.5);
}

}  // namespace
}  // namespace eng::test
