#pragma once
// The world: every scene object, the frame loop, time, routines and the engine's devices, and it
// drives the services that the composition root (platform/EngineServices.h) hands it: tweens, stored
// settings, content. One world is current at a time; tests build a fresh one per case.
//
// ONE FRAME (World::Step), in this order:
//   1. input          systems refresh their devices (touch, later window events)
//   2. fixed steps    zero or more steps of fixedDeltaTime, each: FixedUpdate, fixed-step tweens,
//                     systems' fixed step (physics and its contact callbacks)
//   3. Start          components created or enabled since the last Start phase that have not started
//   4. Update
//   5. routines       next-frame waits, elapsed seconds waits, condition waits
//   6. tweens         frame tweens
//   7. animate        systems' animate phase (animators pose their bones)
//   8. LateUpdate
//   9. render         systems draw
//  10. end of frame   routines waiting for the end of the frame
//  11. destruction    objects and components marked by Destroy are removed; their Refs read as none
//  12. save           stored settings written this frame are saved, once
//
// While the application is paused (SetApplicationPause(true): focus lost, minimised), a frame runs
// only 9, 11 and 12: time stands still (no input phase, fixed step, hook, routine or tween runs, and
// frameCount does not advance), so play resumes exactly where it stopped.
//
// Changes made while the frame walks a list (the rule every per-frame walk keeps):
//   - systems        a system added during a walk is appended and called in that same walk; a removed
//                    one is skipped from then on and freed at the end of the frame (step 11).
//   - components     each hook phase (FixedUpdate, Update, LateUpdate) walks its own creation-ordered
//                    list by index up to its length when the phase began: components added meanwhile wait
//                    for their Start; removed ones are skipped and compacted at the end of the frame. A
//                    component whose type does not override the phase's hook is called once and then
//                    leaves that phase's list (the base hook marks it).
//                    Contacts go to a snapshot of the object's components taken before the first call.
//   - objects        are never freed during the frame: destroyed ones stay in memory until the end of
//                    the frame, while every Ref to them reads as none at once.
//   - routines, tweens  walked by slot index, each slot looked up again after every step; those started
//                    during a walk wait for the next phase of their kind.
//
// Lifecycle of a component: Awake when it is created on an active object, or when its object first
// becomes active; OnEnable right after, and every time it becomes live again; Start once, in the next
// Start phase; OnDisable when it stops being live (disabled, deactivated, destroyed); OnDestroy when
// it is removed, if it was ever awake. Within a phase components run in creation order. Every hook
// and routine step runs under the frame guard: an exception ends that hook, is logged against the
// object and component, and the frame goes on.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/core/Random.h"
#include "platform/scene/Object.h"
#include "platform/scene/Routine.h"
#include "platform/scene/SlotPool.h"

namespace eng {

class TweenManager;
class Settings;
class ContentLibrary;
class ComponentRegistry;

// Where real time comes from. The headless clock advances only when the frame loop or a sleep says
// so, which keeps headless runs and tests deterministic.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
    virtual void SleepMs(int ms) = 0;
    // Called by the frame loop with each frame's unscaled duration before the frame runs.
    virtual void AdvanceFrame(double /*seconds*/) {}
};

class SteadyClock final : public Clock {
public:
    SteadyClock();
    double Now() const override;
    void SleepMs(int ms) override;

private:
    double start_;
};

class ManualClock final : public Clock {
public:
    double Now() const override { return now_; }
    void SleepMs(int ms) override {
        now_ += ms / 1000.0;
        sleptMs_ += ms;
        sleeps_.push_back(ms);
    }
    void AdvanceFrame(double seconds) override { now_ += seconds; }
    long long SleptMs() const { return sleptMs_; }
    const std::vector<int>& Sleeps() const { return sleeps_; }

private:
    double now_ = 0;
    long long sleptMs_ = 0;
    std::vector<int> sleeps_;
};

struct TimeState {
    float deltaTime = 0;
    float unscaledDeltaTime = 0;
    double time = 0;
    double unscaledTime = 0;
    double fixedTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1;
    // A frame longer than this counts as this long for game time and fixed steps, so a stall does
    // not trigger a burst of fixed steps.
    float maximumDeltaTime = 1.0f / 3.0f;
    int frameCount = 0;
    bool inFixedStep = false;
};

// Static read access to the current world's time, in seconds.
struct Time {
    static float deltaTime();
    static float unscaledDeltaTime();
    static float time();
    static float unscaledTime();
    static float fixedDeltaTime();
    static float timeScale();
    static void SetTimeScale(float scale);
    static void SetFixedDeltaTime(float seconds);
    static double realtimeSinceStartup();
    static int frameCount();
};

// Engine devices plugged into the frame loop (input, physics, renderer, audio, network).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    virtual void OnInput() {}
    virtual void OnFixedStep() {}
    // After frame tweens, before LateUpdate.
    virtual void OnAnimate() {}
    virtual void OnRender() {}
    // After destruction: release what belonged to objects that are gone.
    virtual void OnFrameEnd() {}
    // The application went to the background (true) or came back, before the components hear of it.
    virtual void OnApplicationPause(bool /*paused*/) {}
};

// The engine services a world drives at fixed points of its frame (tweens in steps 2 and 6, the save
// of the stored settings in step 12) and hands out, behind this interface so that the scene library
// needs none of their areas. Built and installed by the composition root (EngineWorld, in
// platform/EngineServices.h), once, right after the world is made.
class WorldServices {
public:
    virtual ~WorldServices() = default;
    virtual TweenManager& tweens() = 0;
    virtual Settings& settings() = 0;
    virtual ContentLibrary& content() = 0;
    // Step 2 (fixed true, in each fixed step after FixedUpdate) and step 6.
    virtual void UpdateTweens(bool fixed, float dt, float unscaledDt) = 0;
    // Step 12.
    virtual void SaveSettings() = 0;
    // Teardown, right after the routines and before systems and objects go: a tween's callback may
    // hold what they own.
    virtual void EndTweens() = 0;
};

// The frame's requested pacing; the windowed runner honours it, headless runs ignore it.
struct FramePacing {
    int targetFrameRate = -1;
    int vSyncCount = 1;
};

class World {
public:
    explicit World(std::unique_ptr<Clock> clock = nullptr);
    // Virtual: the composition root's world (EngineWorld) is held and deleted as a World.
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World& Current();
    static World* CurrentOrNull();

    // Game code registers its static state here once; every new world resets it, so nothing leaks
    // from one world (or test) into the next.
    static void AddStaticReset(std::function<void()> reset);

    // ---- objects ----
    GameObject& CreateObject(std::string name, Transform* parent = nullptr);
    // The same, with room made for the components (the Transform included) and children the object
    // is about to get: instantiation knows them from the template.
    GameObject& CreateObject(std::string name, Transform* parent, size_t components, size_t children);
    // Marks the object (and its subtree) for removal at the end of the frame.
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    // Removes at once: callbacks run now and every Ref reads as none from here on. The memory itself
    // is released at the end of the frame, so a hook that destroys its own object stays safe.
    void DestroyImmediate(GameObject& object);
    void DestroyImmediate(Component& component);

    // Template instantiation builds a whole tree before any of it wakes: between these two calls
    // components are attached without Awake; ResumeAwake then wakes the tree under root, parents first.
    void SuspendAwake();
    void ResumeAwake(GameObject& root);

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // Root objects in creation order.
    std::vector<GameObject*> RootObjects() const;
    size_t ObjectCount() const { return objects_.LiveCount(); }

    // ---- frame ----
    // Runs one frame that lasted unscaledDt seconds of real time.
    void Step(double unscaledDt);
    TimeState& time() { return time_; }
    const TimeState& time() const { return time_; }
    Clock& clock() { return *clock_; }
    double RealtimeSinceStartup() const { return clock_->Now() - clockStart_; }
    FramePacing& pacing() { return pacing_; }
    // False when nothing of this world is ever drawn (a headless run): work that only changes how
    // things look, and nothing that physics or play reads, may then be left out.
    bool drawn() const { return drawn_; }
    void SetDrawn(bool drawn) { drawn_ = drawn; }
    // Whether the caller runs on the thread that made the world (background loaders do not).
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
    // Tells every system and live component the application went to the background (true) or came
    // back, and holds the world's time while it is away.
    void SetApplicationPause(bool paused);
    bool applicationPaused() const { return applicationPaused_; }

    // ---- routines ----
    RoutineHandle StartRoutine(Component& owner, Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines(Component& owner);
    bool IsRoutineRunning(RoutineHandle handle) const;
    size_t RunningRoutineCount() const { return routines_.LiveCount(); }

    // ---- services ----
    RandomSource& random() { return random_; }
    // Without installed services (a bare World, never built by the composition root) these throw
    // NullReferenceError.
    TweenManager& tweens() {
        if (!tweens_) MissingService("tweens");
        return *tweens_;
    }
    Settings& settings() {
        if (!settings_) MissingService("stored settings");
        return *settings_;
    }
    ContentLibrary& content() {
        if (!content_) MissingService("content library");
        return *content_;
    }
    // Once, by the composition root; the world owns them from then on.
    void InstallServices(std::unique_ptr<WorldServices> services);
    bool hasServices() const { return services_ != nullptr; }
    // May be called from inside a system hook: the frame loop walks the systems by index.
    template <class T, class... Args>
    T& AddSystem(Args&&... args) {
        systems_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        systemCache_.clear();
        return static_cast<T&>(*systems_.back());
    }
    template <class T>
    T* GetSystem() const {
        // The frame asks for the same few systems many times (touch input, the screen): answers are
        // kept by type until the list of systems changes. Other threads and teardown walk the list.
        const bool cached = !tearingDown_ && OnMainThread();
        if (cached)
            for (const auto& [type, system] : systemCache_)
                if (type == &typeid(T)) return static_cast<T*>(system);
        T* found = nullptr;
        for (auto& s : systems_)
            if (auto* t = dynamic_cast<T*>(s.get())) {
                found = t;
                break;
            }
        if (cached) systemCache_.emplace_back(&typeid(T), found);
        return found;
    }
    // Takes a system out of the frame loop at once; it is freed at the end of the frame.
    void RemoveSystem(WorldSystem& system);
    // The system of type T, added (made from args) on first use.
    template <class T, class... Args>
    T& GetOrAddSystem(Args&&... args) {
        if (T* t = GetSystem<T>()) return *t;
        return AddSystem<T>(std::forward<Args>(args)...);
    }

    // Runs fn under the frame guard on behalf of a component: an exception is logged against it
    // ("what" names the hook) and swallowed. Returns false when fn threw.
    // A template, so that wrapping a call costs no std::function on the per-frame path.
    template <class Fn>
    bool Guard(const Component* source, const char* what, Fn&& fn) {
        try {
            fn();
            return true;
        } catch (...) {
            LogGuardedError(source, nullptr, what);
        }
        return false;
    }
    // The same on behalf of an object (a tween's target): the error names its path.
    template <class Fn>
    bool GuardObject(const GameObject* source, const char* what, Fn&& fn) {
        try {
            fn();
            return true;
        } catch (...) {
            LogGuardedError(nullptr, source, what);
        }
        return false;
    }

    // ---- physics contacts ----
    // Calls OnTriggerEnter / OnCollisionEnter of every live component of `to`, each under the frame
    // guard. Components added by these callbacks are not called this time.
    void SendTriggerEnter(GameObject& to, Collider& other);
    void SendCollisionEnter(GameObject& to, const Collision& collision);

    // ---- slot resolution (Ref) ----
    GameObject* ResolveObject(uint32_t index, uint32_t serial) const;
    Component* ResolveComponent(uint32_t index, uint32_t serial) const;

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;

    // Called from inside a catch block of Guard/GuardObject: logs the exception being handled
    // against the component, or else the object ("World" when neither is given).
    static void LogGuardedError(const Component* component, const GameObject* object, const char* what);
    // Throws NullReferenceError naming the service; never returns.
    [[noreturn]] static void MissingService(const char* which);
    // Points the component Refs' lookup (Handle.h) at this world's table.
    void PublishComponentSlots() const;

    struct RoutineEntry {
        Routine::Handle handle;
        Component* owner = nullptr;
        WaitRequest wait;
        // Absolute deadline for second waits, on the clock the wait uses.
        double deadline = 0;
        int waitFrame = 0;
        unsigned long long waitPhase = 0;
        bool running = false;
        bool stopped = false;
    };

    void RegisterComponent(GameObject& object, Component& component);
    // Delivers Awake/OnEnable to components of an object that is active in the hierarchy.
    void Activate(GameObject& object);
    void Deactivate(GameObject& object);
    void BringLive(Component& c);
    void TakeOffline(Component& c);
    void RefreshActiveInHierarchy(GameObject& object, bool parentActive, std::vector<GameObject*>& changed);
    void RemoveNow(GameObject& object);
    // Calls fn on every system in order, by the rule written at the top of this file.
    template <class Fn>
    void ForEachSystem(Fn&& fn);
    void RemoveComponentNow(Component& component);
    void ReleaseGraveyard();

    void RunStartPhase();
    enum HookPhase { kFixedPhase, kUpdatePhase, kLatePhase, kHookPhases };
    template <class Fn>
    void ForEachLive(HookPhase phase, uint8_t hooklessBit, const char* what, Fn&& call);
    void ResumeRoutines(bool endOfFrame);
    void ResumeOne(uint32_t index);
    void FinishRoutine(uint32_t index);
    void RunDestruction();

    std::unique_ptr<Clock> clock_;
    double clockStart_ = 0;
    TimeState time_;
    FramePacing pacing_;
    bool drawn_ = true;
    bool applicationPaused_ = false;
    RandomSource random_;

    SlotPool<std::unique_ptr<GameObject>, SceneSlotTag> objects_;
    SlotPool<Component*, SceneSlotTag> components_;
    // Creation order; nullptr where a component was removed, compacted at the end of the frame.
    std::vector<Component*> order_;
    // Per hook phase, the components that may implement it, in creation order (see the rules above).
    std::vector<Component*> hookLists_[kHookPhases];
    std::vector<Component*> pendingStart_;
    // The batch being started (RunStartPhase only; kept for its capacity).
    std::vector<Component*> startBatch_;
    std::vector<Ref<GameObject>> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    std::vector<std::unique_ptr<GameObject>> graveyard_;
    std::vector<std::unique_ptr<Component>> componentGraveyard_;

    SlotPool<RoutineEntry, RoutineSlotTag> routines_;
    // Counts phase starts, so a wait resumes only in a phase that began after it was made.
    unsigned long long phase_ = 0;
    int suspendAwake_ = 0;

    std::unique_ptr<WorldServices> services_;
    // The services' own objects, looked up once when they are installed (game code asks for them
    // often).
    TweenManager* tweens_ = nullptr;
    Settings* settings_ = nullptr;
    ContentLibrary* content_ = nullptr;
    // Empty entries are removed systems, compacted at the end of the frame.
    std::vector<std::unique_ptr<WorldSystem>> systems_;
    std::vector<std::unique_ptr<WorldSystem>> systemGraveyard_;
    // GetSystem's answers by type (none included); cleared whenever systems are added or removed.
    mutable std::vector<std::pair<const std::type_info*, void*>> systemCache_;
    // Changes whenever a search over every component could answer differently: a component added or
    // removed, an object's activeInHierarchy changed (a component's type and object never change).
    uint64_t sceneGeneration_ = 1;
    void SceneChanged() { ++sceneGeneration_; }
    // FindObjectsOfType's answers by type and inactive flag, each as of a scene generation (the
    // interface's canvases and buttons are looked for every frame a finger is down).
    struct FoundCache {
        const std::type_info* type;
        bool includeInactive;
        uint64_t generation;
        std::vector<void*> found;
    };
    mutable std::vector<FoundCache> foundCache_;
    bool tearingDown_ = false;
    World* previous_ = nullptr;
    RandomSource* previousRandom_ = nullptr;
    std::thread::id mainThread_ = std::this_thread::get_id();
};

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
    for (Component* c : order_) {
        if (!c || c->destroyed_) continue;
        if (!includeInactive && !c->object_->activeInHierarchy()) continue;
        if (auto* t = dynamic_cast<T*>(c)) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    // Other threads and teardown walk the list itself.
    FoundCache* kept = nullptr;
    if (!tearingDown_ && OnMainThread()) {
        for (FoundCache& entry : foundCache_)
            if (entry.type == &typeid(T) && entry.includeInactive == includeInactive) kept = &entry;
        if (kept && kept->generation == sceneGeneration_) {
            out.reserve(kept->found.size());
            for (void* t : kept->found) out.push_back(static_cast<T*>(t));
            return out;
        }
    }
    for (Component* c : order_) {
        if (!c || c->destroyed_) continue;
        if (!includeInactive && !c->object_->activeInHierarchy()) continue;
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    }
    if (!tearingDown_ && OnMainThread()) {
        if (!kept) kept = &foundCache_.emplace_back(FoundCache{&typeid(T), includeInactive, 0, {}});
        kept->generation = sceneGeneration_;
        kept->found.assign(out.begin(), out.end());
    }
    return out;
}

// Short forms for game code.
inline void Destroy(GameObject* object) {
    if (object) World::Current().Destroy(*object);
}
inline void Destroy(Component* component) {
    if (component) World::Current().Destroy(*component);
}
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    return World::Current().FindObjectOfType<T>(includeInactive);
}

}  // namespace eng
