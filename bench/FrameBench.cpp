// The cost of one frame of a busy scene: 2,000 updating components, 500 running routines and 800
// running tweens, stepped at 60 frames a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/EngineServices.h"
#include "platform/core/Log.h"
#include "platform/scene/Routine.h"
#include "platform/scene/World.h"
#include "platform/tween/Tween.h"

namespace {

constexpr int kComponents = 2000;
constexpr int kRoutines = 500;
constexpr int kTweens = 800;
constexpr double kFrame = 1.0 / 60.0;

// A little arithmetic on its own transform every frame.
class Pulse : public eng::Component {
public:
    explicit Pulse(float phase = 0.0f) : phase_(phase) {}

protected:
    void Update() override {
        phase_ += 0.05f;
        transform().SetLocalScale(eng::Vec3(1.0f + 0.1f * std::sin(phase_)));
    }

private:
    float phase_;
};

eng::Routine Tick(long long* work) {
    for (;;) {
        co_await eng::WaitNextFrame();
        *work += 1;
    }
}

// Long moves back and forth, re-armed on completion so the count stays the same however long the
// benchmark runs.
void Arm(eng::TweenManager& tweens, eng::Transform& t, bool out) {
    tweens.LocalMove(t, out ? eng::Vec3(0, 0, 10) : eng::Vec3(0), 30.0f)
        .SetEase(eng::Ease::InOutSine)
        .OnComplete([&tweens, &t, out] { Arm(tweens, t, !out); });
}

void BM_WorldStep(benchmark::State& state) {
    eng::Log::SetStderr(false);
    auto world = std::make_unique<eng::EngineWorld>();
    world->tweens().SetCapacity(kTweens, 0);
    std::vector<eng::Transform*> transforms;
    std::vector<Pulse*> pulses;
    for (int i = 0; i < kComponents; ++i) {
        eng::GameObject& go = world->CreateObject("Pulse");
        go.transform().SetLocalPosition(eng::Vec3(static_cast<float>(i % 50), 0, static_cast<float>(i / 50)));
        pulses.push_back(&go.AddComponent<Pulse>(static_cast<float>(i)));
        transforms.push_back(&go.transform());
    }
    long long work = 0;
    for (int i = 0; i < kRoutines; ++i) pulses[static_cast<size_t>(i)]->StartCoroutine(Tick(&work));
    for (int i = 0; i < kTweens; ++i) Arm(world->tweens(), *transforms[static_cast<size_t>(i)], true);
    // Past the first frames, so every component has started and every tween has begun.
    for (int i = 0; i < 3; ++i) world->Step(kFrame);

    for (auto _ : state) world->Step(kFrame);

    if (world->RunningRoutineCount() != kRoutines || world->tweens().ActiveCount() != kTweens)
        state.SkipWithError("the scene did not keep its routines and tweens running");
    state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["components"] = kComponents;
    state.counters["routines"] = static_cast<double>(world->RunningRoutineCount());
    state.counters["tweens"] = world->tweens().ActiveCount();
    benchmark::DoNotOptimize(work);
    world.reset();
    eng::Log::SetStderr(true);
}
BENCHMARK(BM_WorldStep)->Unit(benchmark::kMicrosecond);

}  // namespace
