// The cost of one play frame of the Main scene, two ways: BM_PlayFrame, a synthetic scene (below)
// that isolates the cost of a long train, and BM_PlayLevel (at the end), a real level played.
//
// BM_PlayFrame: a 20-piece road, 10 obstacles turning and sliding beside it, and a train of N
// collected eggs, either running (finger held) or standing (finger lifted), stepped at 60 frames a
// second with the game's fixed step.
//
// The obstacles stand clear of the road so the train keeps its N eggs for the whole run: the figure
// is the cost of a long train, not of losing it. The eggs are collected the way a road egg is (the
// train takes it into its front row); with many eggs the back rows wait at the start of the road
// until the master has run far enough ahead of them.
//
// Counters: p50 and p99 of the frame (milliseconds), heap allocations per frame, and the mean split per frame
// into physics (the physics step with its contact callbacks), animation (the animators' phase), jiggle (the
// fixed and late phases, where the jiggle bones run next to the camera's follow) and update (everything else:
// Start, Update, routines and tweens).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bot/Autoplay.h"
#include "BenchWorld.h"
#include "app/GameTypes.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "platform/anim/Animator.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/physics/Physics.h"
#include "platform/EngineServices.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"

// Heap allocations made while counting is on, by anything in the process: the per-frame path is
// meant to allocate nothing once the scene has settled. Replacing the global operators covers every
// allocation of the benchmark binary, libraries' C++ allocations included.
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long long> g_allocations{0};
void* CountedAlloc(std::size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return CountedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return CountedAlignedAlloc(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

// Milliseconds. The synthetic scene reads the benchmark thread's own CPU time (the machine is
// shared, and time spent preempted is not the frame's); the level scene reads wall time, what a
// player waits for (run it on a pinned core).
using ClockFn = double (*)();
double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}
double WallMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}
constexpr double kFrame = 1.0 / 60.0;
constexpr int kPieces = 20;
constexpr int kObstacles = 10;
// Frames measured per run: five seconds of play, short enough that the running train never reaches
// the end of the road.
constexpr int kMeasuredFrames = 300;

// Time stamps around the systems of one frame. Two probes bracket the physics world and the
// animation system (the first is added before them, the second after), so the gaps between their
// calls are the phases of the frame.
struct PhaseTimes {
    ClockFn now = ThreadCpuMs;
    double frameStart = 0, fixedStart = 0, physicsStart = 0, animateStart = 0, animateEnd = 0, lateEnd = 0;
    double physics = 0, fixedUpdate = 0;
    void Reset() { physics = fixedUpdate = 0; }
};

class Probe final : public eng::WorldSystem {
public:
    Probe(PhaseTimes& times, bool first) : t_(times), first_(first) {}
    void OnInput() override {
        if (first_) t_.frameStart = t_.fixedStart = t_.now();
    }
    void OnFixedStep() override {
        const double now = t_.now();
        if (first_) {
            t_.fixedUpdate += now - t_.fixedStart;
            t_.physicsStart = now;
        } else {
            t_.physics += now - t_.physicsStart;
            t_.fixedStart = now;
        }
    }
    void OnAnimate() override { (first_ ? t_.animateStart : t_.animateEnd) = t_.now(); }
    void OnRender() override {
        if (first_) t_.lateEnd = t_.now();
    }

private:
    PhaseTimes& t_;
    bool first_;
};

struct PlayScene {
    std::string dataDir;
    std::unique_ptr<eng::World> world;
    PhaseTimes times;

    PlayScene(int eggs, bool running) {
        world = NewBenchWorld(dataDir);
        world->AddSystem<Probe>(times, true);
        eng::Physics();
        eng::AnimationSystem::Of(*world);
        world->AddSystem<Probe>(times, false);
        eng::Instantiate(*world->content().Load("scenes/Main"));
        BuildRoad();
        Step(20);
        GameManager::I()->BeforeGameStartButton();
        // Run the master well into the road first, so the rows have road behind them.
        eng::Touch().Press(0);
        Step(360);
        AddEggs(eggs);
        if (!running) eng::Touch().Release(0);
        // Let the rows settle into their slots.
        Step(120);
    }
    ~PlayScene() {
        world.reset();
        std::filesystem::remove_all(dataDir);
        eng::Log::SetStderr(true);
    }

    void Step(int frames) {
        for (int i = 0; i < frames; ++i) world->Step(kFrame);
    }

    // A road of plain pieces (no road eggs, no obstacles) and obstacles standing beside it.
    void BuildRoad() {
        eng::ContentLibrary& content = world->content();
        std::vector<eng::TemplateRef> road;
        const char* names[] = {"Straight", "BendLeft", "LongStraight", "BendRight",    "Rise",
                               "Straight", "SBend",    "Fall",         "LongStraight", "Sweep"};
        for (int i = 0; i < kPieces; ++i)
            road.push_back(content.Load(std::string("Pieces/") + names[i % 10]));
        ProceduralPool& pools = *ProceduralPool::Instance();
        pools.Pools = {{PoolType::Pool0Level, road}};
        LevelManager& levels = *LevelManager::Instance();
        levels.levelThemePool[static_cast<size_t>(levels.bonusLevelIndex)]->levels[0] = {PoolType::Pool0Level,
                                                                                         kPieces};
        world->Step(kFrame);
        LevelScript& level = *LevelManager::_currentLevel;
        const char* obstacles[] = {"Obstacles/Spinner", "Obstacles/Hammer", "Obstacles/SlidingBlock",
                                   "Obstacles/LocalSwing"};
        eng::Transform& parent = *level.GetRoadParent();
        // Twenty units under every other piece: out of reach of the train wherever the road turns.
        for (int i = 0; i < kObstacles; ++i) {
            const eng::Transform& piece =
                level._splineMeshRenderers[static_cast<size_t>(2 * i + 1)]->transform();
            eng::Instantiate(*content.Load(obstacles[i % 4]), piece.position() - eng::Vec3(0, 20, 0),
                             piece.rotation(), &parent);
        }
    }

    // Collected eggs up to a train of n (the train starts with one).
    void AddEggs(int n) {
        FollowedController& train = *FollowedController::I();
        eng::TemplateRef egg = world->content().Load("Eggs/Egg");
        const eng::Transform& master = train.splineFollower->transform();
        while (static_cast<int>(train.eggiesList.size()) < n) {
            eng::GameObject& go = eng::Instantiate(*egg, master.position(), master.rotation(),
                                                   LevelManager::_currentLevel->GetRoadParent().Get());
            Eggy& eggy = *go.GetComponent<Eggy>();
            eggy.isCollected = true;
            eggy.followController = eng::Ref<FollowedController>(&train);
            train.AddEggy(eggy);
        }
    }

    int Eggs() const { return static_cast<int>(FollowedController::I()->eggiesList.size()); }
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void BM_PlayFrame(benchmark::State& state) {
    const int eggs = static_cast<int>(state.range(0));
    const bool running = state.range(1) != 0;
    PlayScene scene(eggs, running);
    std::vector<double> frames;
    frames.reserve(kMeasuredFrames);
    double physics = 0, animation = 0, jiggle = 0, update = 0;
    g_allocations = 0;
    for (auto _ : state) {
        scene.times.Reset();
        const double start = ThreadCpuMs();
        g_countAllocations = true;
        scene.world->Step(kFrame);
        g_countAllocations = false;
        const double end = ThreadCpuMs();
        const PhaseTimes& t = scene.times;
        const double frame = end - start;
        const double anim = t.animateEnd - t.animateStart;
        const double late = t.lateEnd - t.animateEnd;
        frames.push_back(frame);
        physics += t.physics;
        animation += anim;
        jiggle += late + t.fixedUpdate;
        update += frame - t.physics - anim - late - t.fixedUpdate;
    }
    if (scene.Eggs() != eggs) state.SkipWithError("the train did not keep its eggs");
    const double n = static_cast<double>(frames.size());
    state.counters["p50 ms"] = Percentile(frames, 0.5);
    state.counters["p99 ms"] = Percentile(frames, 0.99);
    state.counters["physics ms"] = physics / n;
    state.counters["update ms"] = update / n;
    state.counters["animation ms"] = animation / n;
    state.counters["jiggle ms"] = jiggle / n;
    state.counters["eggs"] = scene.Eggs();
    state.counters["allocs"] = static_cast<double>(g_allocations.load()) / n;
}
BENCHMARK(BM_PlayFrame)
    ->ArgNames({"eggs", "running"})
    ->ArgsProduct({{30, 100, 300, 1000}, {1, 0}})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMillisecond);

// ---- the fair play frame: a real level, played ----
//
// A level of 20 pieces assembled by the game from one of its own pools (obstacles on the road, road
// eggs), its train given `eggs` eggs at the start, played from the start button on: either with the
// finger held all the way (bot 0: the train runs through every obstacle and loses the eggs they
// hit) or by the player bot, which lifts the finger before an obstacle would hit (bot 1). Every
// frame is timed in wall time, up to the level's end or a minute of play. The bot's own look-ahead
// (it stands in for the player's eyes) runs before the frame's first probe and is counted apart.
// The benchmark's time is the whole run's.
//
// The figure that counts is "Held p50 ms": the frames with the finger down, the train running (the
// target is pool:4/eggs:300/bot:0, the finger held all the way). "all p50 ms" takes in the frames
// the bot stops the train for, which cost less: a level where the train mostly stands (pool 30 with
// the bot) shows a low all-frames p50 while its running frames cost more. The held counters are
// capitalised so that they lead the counter list.
//
// Counters as above, and: frames played, the share of them with the finger down ("held %"), the
// p99 in CPU time, the eggs at the start and the end, and whether the level ended (won or lost)
// within the minute.

constexpr int kLevelPieces = 20;
constexpr int kMaxLevelFrames = 3600;

struct LevelScene {
    std::string dataDir;
    std::unique_ptr<eng::World> world;
    PhaseTimes times;
    AutoplayBot* bot = nullptr;
    int startEggs = 0;

    LevelScene(PoolType pool, int eggs, bool useBot) {
        world = NewBenchWorld(dataDir);
        times.now = WallMs;
        eng::Touch();
        if (useBot) bot = &world->AddSystem<AutoplayBot>(0);
        world->AddSystem<Probe>(times, true);
        eng::Physics();
        eng::AnimationSystem::Of(*world);
        world->AddSystem<Probe>(times, false);
        eng::Instantiate(*world->content().Load("scenes/Main"));
        // The first level of the current theme is built from `pool`, kLevelPieces long.
        LevelManager& levels = *LevelManager::Instance();
        levels.levelThemePool[static_cast<size_t>(levels.bonusLevelIndex)]->levels[0] = {pool, kLevelPieces};
        // The road is built in the first frame; the train's first egg joins in its own Start.
        Step(2);
        AddEggs(eggs);
        startEggs = Eggs();
        if (bot) {
            // Until the bot has pressed the start button.
            for (int i = 0; i < 600 && !GameManager::CanPlay; ++i) Step(1);
        } else {
            Step(60);
            GameManager::I()->BeforeGameStartButton();
            eng::Touch().Press(0);
        }
    }
    ~LevelScene() {
        world.reset();
        std::filesystem::remove_all(dataDir);
        eng::Log::SetStderr(true);
    }

    void Step(int frames) {
        for (int i = 0; i < frames; ++i) world->Step(kFrame);
    }

    // Starting eggs up to a train of n, as the first egg joins.
    void AddEggs(int n) {
        FollowedController& train = *FollowedController::I();
        if (train.eggiesList.empty()) return;
        Eggy& first = *train.eggiesList.front();
        eng::TemplateRef egg = world->content().Load("Eggs/Egg");
        eng::Transform* parent = first.transform().parent();
        for (int i = Eggs(); i < n; ++i) {
            eng::GameObject& go =
                eng::Instantiate(*egg, first.transform().position(), first.transform().rotation(), parent);
            go.GetComponent<Eggy>()->SetFirstEgg(train);
        }
    }

    int Eggs() const {
        FollowedController* train = FollowedController::I().Get();
        return train ? static_cast<int>(train->eggiesList.size()) : 0;
    }
};

void BM_PlayLevel(benchmark::State& state) {
    const auto pool = static_cast<PoolType>(state.range(0));
    const int eggs = static_cast<int>(state.range(1));
    LevelScene scene(pool, eggs, state.range(2) != 0);
    if (!GameManager::CanPlay) {
        state.SkipWithError("the bot did not start the level");
        for (auto _ : state) {
        }
        return;
    }
    std::vector<double> frames, running, cpu;
    frames.reserve(kMaxLevelFrames);
    running.reserve(kMaxLevelFrames);
    cpu.reserve(kMaxLevelFrames);
    double physics = 0, animation = 0, jiggle = 0, update = 0, bot = 0;
    g_allocations = 0;
    for (auto _ : state) {
        while (!GameManager::LevelEnded && frames.size() < static_cast<size_t>(kMaxLevelFrames)) {
            scene.times.Reset();
            const double start = WallMs();
            const double cpuStart = ThreadCpuMs();
            g_countAllocations = true;
            scene.world->Step(kFrame);
            g_countAllocations = false;
            const double end = WallMs();
            cpu.push_back(ThreadCpuMs() - cpuStart);
            const PhaseTimes& t = scene.times;
            const double frame = end - t.frameStart;
            const double anim = t.animateEnd - t.animateStart;
            const double late = t.lateEnd - t.animateEnd;
            frames.push_back(frame);
            bot += t.frameStart - start;
            physics += t.physics;
            animation += anim;
            jiggle += late + t.fixedUpdate;
            update += frame - t.physics - anim - late - t.fixedUpdate;
            for (const eng::Finger& f : eng::Touch().Fingers())
                if (f.id == 0 && f.touching) running.push_back(frame);
        }
    }
    if (frames.empty()) {
        state.SkipWithError("the level ended before its first frame of play");
        return;
    }
    const double n = static_cast<double>(frames.size());
    state.counters["all p50 ms"] = Percentile(frames, 0.5);
    state.counters["all p99 ms"] = Percentile(frames, 0.99);
    // The same frames in the thread's CPU time (bot included): a wall p99 far above it is the
    // machine's, not the frame's.
    state.counters["cpu p99 ms"] = Percentile(cpu, 0.99);
    state.counters["physics ms"] = physics / n;
    state.counters["update ms"] = update / n;
    state.counters["animation ms"] = animation / n;
    state.counters["jiggle ms"] = jiggle / n;
    state.counters["bot ms"] = bot / n;
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["held %"] = 100.0 * static_cast<double>(running.size()) / n;
    // The frames with the finger down: the train moving, the rows re-spacing behind it.
    if (!running.empty()) {
        state.counters["Held p50 ms"] = Percentile(running, 0.5);
        state.counters["Held p99 ms"] = Percentile(running, 0.99);
    }
    state.counters["eggs0"] = scene.startEggs;
    state.counters["eggs"] = scene.Eggs();
    state.counters["ended"] = GameManager::LevelEnded;
    state.counters["allocs"] = static_cast<double>(g_allocations.load()) / n;
}
// Pools: mixed obstacles and egg clusters (Mixer1, 30), spinners (Wheel1, 31), hammers (PoolTypeE, 4).
BENCHMARK(BM_PlayLevel)
    ->ArgNames({"pool", "eggs", "bot"})
    ->ArgsProduct({{static_cast<int>(PoolType::Mixer1), static_cast<int>(PoolType::Wheel1),
                    static_cast<int>(PoolType::PoolTypeE)},
                   {1, 30, 100, 300},
                   {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
