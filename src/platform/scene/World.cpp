#include "platform/scene/World.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

#include "platform/core/Log.h"

namespace eng {
namespace {

World* g_current = nullptr;
// One counter for the whole process: a serial is never handed out twice, so Refs from an old world
// or to a freed slot can never match a new target.
uint32_t g_nextSerial = 1;
uint32_t NextSerial() {
    return g_nextSerial++;
}

std::vector<std::function<void()>>& StaticResets() {
    static std::vector<std::function<void()>> resets;
    return resets;
}

const char* DescribeError(const std::exception& e) {
    if (dynamic_cast<const NullReferenceError*>(&e)) return "null reference";
    if (dynamic_cast<const IndexOutOfRangeError*>(&e)) return "index out of range";
    if (dynamic_cast<const KeyNotFoundError*>(&e)) return "key not found";
    if (dynamic_cast<const ArgumentOutOfRangeError*>(&e)) return "argument out of range";
    return "error";
}

// The source's name is built only when something went wrong.
template <class Name, class Fn>
bool GuardNamed(const Name& sourceName, const char* what, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        Log::Error(sourceName(), std::string(what) + ": " + DescribeError(e) + ": " + e.what());
    } catch (...) {
        Log::Error(sourceName(), std::string(what) + ": unknown error");
    }
    return false;
}

template <class Fn>
bool GuardCall(const Component* source, const char* what, Fn&& fn) {
    return GuardNamed([source] { return source ? source->LogSource() : std::string("World"); }, what,
                      std::forward<Fn>(fn));
}

}  // namespace

namespace detail {
GameObject* ResolveObject(uint32_t index, uint32_t serial) {
    return g_current ? g_current->ResolveObject(index, serial) : nullptr;
}
Component* ResolveComponent(uint32_t index, uint32_t serial) {
    return g_current ? g_current->ResolveComponent(index, serial) : nullptr;
}
}  // namespace detail

void World::PublishComponentSlots() const {
    detail::g_componentSlots = {components_.data(), components_.size()};
}

// ---- clocks and time ----

SteadyClock::SteadyClock() : start_(0) {
    start_ = Now();
}
double SteadyClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
void SteadyClock::SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

float Time::deltaTime() {
    const TimeState& t = World::Current().time();
    return t.inFixedStep ? t.fixedDeltaTime : t.deltaTime;
}
float Time::unscaledDeltaTime() {
    const TimeState& t = World::Current().time();
    return t.inFixedStep ? t.fixedDeltaTime : t.unscaledDeltaTime;
}
float Time::time() {
    const TimeState& t = World::Current().time();
    return static_cast<float>(t.inFixedStep ? t.fixedTime : t.time);
}
float Time::unscaledTime() {
    return static_cast<float>(World::Current().time().unscaledTime);
}
float Time::fixedDeltaTime() {
    return World::Current().time().fixedDeltaTime;
}
float Time::timeScale() {
    return World::Current().time().timeScale;
}
void Time::SetTimeScale(float scale) {
    World::Current().time().timeScale = std::max(0.0f, scale);
}
void Time::SetFixedDeltaTime(float seconds) {
    World::Current().time().fixedDeltaTime = std::max(1e-4f, seconds);
}
double Time::realtimeSinceStartup() {
    return World::Current().RealtimeSinceStartup();
}
int Time::frameCount() {
    return World::Current().time().frameCount;
}

// ---- world ----

World::World(std::unique_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<ManualClock>()),
      objects_(&NextSerial),
      components_(&NextSerial),
      routines_(&NextSerial),
      previous_(g_current) {
    clockStart_ = clock_->Now();
    g_current = this;
    PublishComponentSlots();
    previousRandom_ = Random::Use(&random_);
    for (auto& reset : StaticResets()) reset();
}

void World::InstallServices(std::unique_ptr<WorldServices> services) {
    assert(!services_ && services);
    services_ = std::move(services);
    tweens_ = &services_->tweens();
    settings_ = &services_->settings();
    content_ = &services_->content();
}

void World::MissingService(const char* which) {
    throw NullReferenceError(std::string("this world has no ") + which +
                             ": it was made without the engine's services (eng::EngineWorld)");
}

World::~World() {
    // Teardown runs no component hooks: the game is over and its objects may reference each other in
    // any order. Routine frames go first, since their locals may touch components.
    for (uint32_t i = 0; i < routines_.size(); ++i)
        if (routines_[i].handle) routines_[i].handle.destroy();
    routines_.Clear();
    if (services_) services_->EndTweens();
    tweens_ = nullptr;
    tearingDown_ = true;
    systemCache_.clear();
    foundCache_.clear();
    systems_.clear();
    systemGraveyard_.clear();
    order_.clear();
    for (auto& list : hookLists_) list.clear();
    pendingStart_.clear();
    objects_.InvalidateAll();
    components_.InvalidateAll();
    objects_.Clear();
    components_.Clear();
    detail::g_componentSlots = {};
    graveyard_.clear();
    componentGraveyard_.clear();
    // Worlds end in the reverse order of their making: the one made before this one becomes current
    // again, and so does its random source, which must not be a dead world's.
    assert(g_current == this);
    g_current = previous_;
    if (previous_) previous_->PublishComponentSlots();
    Random::Use(previousRandom_);
    // The content and the stored settings outlive every object, as they did while the world ran.
    services_.reset();
}

World& World::Current() {
    if (!g_current) throw NullReferenceError("no world exists");
    return *g_current;
}
World* World::CurrentOrNull() {
    return g_current;
}

void World::AddStaticReset(std::function<void()> reset) {
    StaticResets().push_back(std::move(reset));
}

GameObject* World::ResolveObject(uint32_t index, uint32_t serial) const {
    const auto* slot = objects_.Find({index, serial});
    return slot ? slot->get() : nullptr;
}

Component* World::ResolveComponent(uint32_t index, uint32_t serial) const {
    Component* const* slot = components_.Find({index, serial});
    return slot ? *slot : nullptr;
}

void World::LogGuardedError(const Component* component, const GameObject* object, const char* what) {
    auto rethrow = [] { throw; };
    if (component)
        GuardCall(component, what, rethrow);
    else
        GuardNamed([object] { return object ? object->Path() : std::string("World"); }, what, rethrow);
}

// A callback may add or remove components of the object: the list is read once, and a removed
// component's memory stays until the end of the frame, so the snapshot is safe to test.
template <class Fn>
static void SendToLiveComponents(GameObject& to, Fn&& call) {
    std::vector<Component*> targets;
    targets.reserve(to.components().size());
    for (const auto& c : to.components()) targets.push_back(c.get());
    for (Component* c : targets) call(*c);
}

void World::SendTriggerEnter(GameObject& to, Collider& other) {
    SendToLiveComponents(to, [&](Component& c) {
        if (c.live_ && !c.destroyed_) GuardCall(&c, "OnTriggerEnter", [&] { c.OnTriggerEnter(other); });
    });
}

void World::SendCollisionEnter(GameObject& to, const Collision& collision) {
    SendToLiveComponents(to, [&](Component& c) {
        if (c.live_ && !c.destroyed_)
            GuardCall(&c, "OnCollisionEnter", [&] { c.OnCollisionEnter(collision); });
    });
}

GameObject& World::CreateObject(std::string name, Transform* parent) {
    return CreateObject(std::move(name), parent, 0, 0);
}

GameObject& World::CreateObject(std::string name, Transform* parent, size_t components, size_t children) {
    if (parent && parent->gameObject().destroyed_)
        throw NullReferenceError("cannot create '" + name + "' under '" + parent->gameObject().name +
                                 "': it is being destroyed");
    std::unique_ptr<GameObject> object(new GameObject(*this, std::move(name)));
    GameObject& go = *object;
    go.id_ = objects_.Take(std::move(object));
    if (components > 1) go.components_.reserve(components);
    go.transform_ = &go.AddComponent<Transform>();
    if (children > 0) go.transform_->children_.reserve(children);
    if (parent) {
        go.transform_->parent_ = parent;
        parent->children_.push_back(go.transform_);
        go.activeInHierarchy_ = parent->gameObject().activeInHierarchy();
        SceneChanged();
    }
    return go;
}

void World::RegisterComponent(GameObject& object, Component& c) {
    SceneChanged();
    c.id_ = components_.Take(&c);
    // The table may have moved.
    if (g_current == this) PublishComponentSlots();
    c.orderIndex_ = order_.size();
    order_.push_back(&c);
    for (auto& list : hookLists_) list.push_back(&c);
    if (object.activeInHierarchy()) BringLive(c);
}

void World::BringLive(Component& c) {
    if (suspendAwake_ > 0 || c.live_ || c.destroyed_ || !c.object_->activeInHierarchy()) return;
    if (!c.awoken_) {
        c.awoken_ = true;
        GuardCall(&c, "Awake", [&] { c.Awake(); });
        // Awake may have disabled, deactivated or destroyed its own object.
        if (c.destroyed_ || !c.object_->activeInHierarchy()) return;
    }
    if (!c.enabled_) return;
    c.live_ = true;
    GuardCall(&c, "OnEnable", [&] { c.OnEnable(); });
    if (!c.started_ && !c.pendingStart_) {
        c.pendingStart_ = true;
        pendingStart_.push_back(&c);
    }
}

void World::TakeOffline(Component& c) {
    if (!c.live_) return;
    c.live_ = false;
    GuardCall(&c, "OnDisable", [&] { c.OnDisable(); });
}

void World::Activate(GameObject& object) {
    // Index loop: a hook may add components to this object.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        if (!object.activeInHierarchy()) return;
        BringLive(*object.components_[i]);
    }
}

void World::Deactivate(GameObject& object) {
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        StopAllRoutines(c);
        TakeOffline(c);
    }
}

void World::RefreshActiveInHierarchy(GameObject& object, bool parentActive,
                                     std::vector<GameObject*>& changed) {
    const bool active = parentActive && object.activeSelf_;
    if (active != object.activeInHierarchy_) {
        SceneChanged();
        object.activeInHierarchy_ = active;
        changed.push_back(&object);
    }
    for (Transform* child : object.transform_->children_)
        RefreshActiveInHierarchy(child->gameObject(), active, changed);
}

void World::SuspendAwake() {
    ++suspendAwake_;
}

void World::ResumeAwake(GameObject& root) {
    --suspendAwake_;
    if (suspendAwake_ > 0) return;
    // Depth-first, parents before children, each object's components in order.
    std::vector<Ref<GameObject>> objects;
    auto collect = [&](auto& self, GameObject& go) -> void {
        objects.emplace_back(&go);
        for (Transform* child : go.transform_->children_) self(self, child->gameObject());
    };
    collect(collect, root);
    for (auto& ref : objects)
        if (GameObject* go = ref.Get(); go && go->activeInHierarchy()) Activate(*go);
}

void World::Destroy(GameObject& object) {
    if (object.markedForDestroy_ || object.destroyed_) return;
    auto mark = [](auto& self, GameObject& go) -> void {
        go.markedForDestroy_ = true;
        for (Transform* child : go.transform_->children_) self(self, child->gameObject());
    };
    mark(mark, object);
    destroyQueue_.emplace_back(&object);
}

void World::Destroy(Component& component) {
    if (dynamic_cast<Transform*>(&component)) {
        Log::Error(component.LogSource(), "a Transform cannot be destroyed; destroy its object instead");
        return;
    }
    if (component.markedForDestroy_ || component.destroyed_) return;
    component.markedForDestroy_ = true;
    componentDestroyQueue_.emplace_back(&component);
}

void World::DestroyImmediate(GameObject& object) {
    RemoveNow(object);
}

void World::DestroyImmediate(Component& component) {
    if (dynamic_cast<Transform*>(&component)) {
        Log::Error(component.LogSource(), "a Transform cannot be destroyed; destroy its object instead");
        return;
    }
    RemoveComponentNow(component);
}

void World::RemoveNow(GameObject& object) {
    if (object.destroyed_) return;
    std::vector<GameObject*> subtree;
    auto collect = [&](auto& self, GameObject& go) -> void {
        subtree.push_back(&go);
        for (Transform* child : go.transform_->children_) self(self, child->gameObject());
    };
    collect(collect, object);
    for (GameObject* go : subtree) go->destroyed_ = go->markedForDestroy_ = true;
    // Hooks first, while every object of the subtree is still reachable.
    for (GameObject* go : subtree)
        for (auto& c : go->components_) {
            StopAllRoutines(*c);
            TakeOffline(*c);
        }
    for (GameObject* go : subtree)
        for (auto& c : go->components_)
            if (c->awoken_ && !c->destroyed_) GuardCall(c.get(), "OnDestroy", [&] { c->OnDestroy(); });
    // Unlink the subtree root; the links inside the subtree go with it.
    Transform& t = *object.transform_;
    if (t.parent_) std::erase(t.parent_->children_, &t);
    t.parent_ = nullptr;
    ++Transform::hierarchyEpoch_;
    t.DropRotation();
    SceneChanged();
    for (GameObject* go : subtree) {
        for (auto& c : go->components_) {
            c->destroyed_ = true;
            components_.Free(c->id_.index);
            order_[c->orderIndex_] = nullptr;
        }
        graveyard_.push_back(std::move(objects_[go->id_.index]));
        objects_.Free(go->id_.index);
    }
}

void World::RemoveComponentNow(Component& c) {
    // A component of an object being removed goes with it: its removal is walking that list now.
    if (c.destroyed_ || c.object_->destroyed_) return;
    StopAllRoutines(c);
    TakeOffline(c);
    if (c.awoken_) GuardCall(&c, "OnDestroy", [&] { c.OnDestroy(); });
    c.destroyed_ = true;
    SceneChanged();
    components_.Free(c.id_.index);
    order_[c.orderIndex_] = nullptr;
    auto& list = c.object_->components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &c) {
            componentGraveyard_.push_back(std::move(*it));
            list.erase(it);
            break;
        }
}

void World::RunDestruction() {
    // Hooks run here may destroy more; keep going until nothing is left to remove.
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        auto components = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (auto& ref : components)
            if (Component* c = ref.Get()) RemoveComponentNow(*c);
        auto objects = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& ref : objects)
            if (GameObject* go = ref.Get()) RemoveNow(*go);
    }
}

void World::ReleaseGraveyard() {
    // Most frames remove nothing: then there is nothing to purge or free.
    if (graveyard_.empty() && componentGraveyard_.empty() && systemGraveyard_.empty()) return;
    // Nothing outside the world may point at the dead: purge the internal lists, then free them.
    std::erase_if(pendingStart_, [](Component* c) { return c->destroyed_; });
    std::erase(order_, nullptr);
    for (size_t i = 0; i < order_.size(); ++i) order_[i]->orderIndex_ = i;
    for (auto& list : hookLists_) std::erase_if(list, [](Component* c) { return c->destroyed_; });
    graveyard_.clear();
    componentGraveyard_.clear();
    if (!systemGraveyard_.empty()) {
        std::erase(systems_, nullptr);
        systemGraveyard_.clear();
    }
}

std::vector<GameObject*> World::RootObjects() const {
    std::vector<GameObject*> roots;
    for (Component* c : order_)
        if (c && !c->destroyed_)
            if (auto* t = dynamic_cast<Transform*>(c); t && !t->parent_) roots.push_back(t->object_);
    return roots;
}

// ---- the frame ----

template <class Fn>
void World::ForEachSystem(Fn&& fn) {
    // By index, reading the list afresh: a call may add a system (appended, called in this walk) or
    // remove one (its entry empties; its memory waits in the graveyard).
    for (size_t i = 0; i < systems_.size(); ++i)
        if (WorldSystem* s = systems_[i].get()) fn(*s);
}

void World::RemoveSystem(WorldSystem& system) {
    for (auto& s : systems_)
        if (s.get() == &system) {
            systemGraveyard_.push_back(std::move(s));
            systemCache_.clear();
            return;
        }
}

template <class Fn>
void World::ForEachLive(HookPhase phase, uint8_t hooklessBit, const char* what, Fn&& call) {
    // Components added during the phase are appended and have not started, so they are skipped.
    std::vector<Component*>& list = hookLists_[phase];
    const size_t n = list.size();
    bool dropped = false;
    for (size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (!c->live_ || !c->started_ || c->destroyed_) continue;
        GuardCall(c, what, [&] { call(*c); });
        if (c->hookless_ & hooklessBit) {
            list[i] = nullptr;
            dropped = true;
        }
    }
    // Only the first frames of new components drop any; compacting here keeps the walk free of holes.
    if (dropped) std::erase(list, nullptr);
}

void World::RunStartPhase() {
    // Components created by a Start start in this same phase.
    while (!pendingStart_.empty()) {
        // The two lists trade buffers, so a level's worth of new components does not grow one anew.
        startBatch_.clear();
        startBatch_.swap(pendingStart_);
        for (Component* c : startBatch_) {
            c->pendingStart_ = false;
            if (c->destroyed_ || c->started_ || !c->live_) continue;
            c->started_ = true;
            GuardCall(c, "Start", [&] { c->Start(); });
        }
    }
    startBatch_.clear();
}

void World::Step(double unscaledDt) {
    if (!(unscaledDt >= 0)) unscaledDt = 0;
    clock_->AdvanceFrame(unscaledDt);
    TimeState& t = time_;
    if (applicationPaused_) {
        // The picture stays up (a window still redraws), nothing moves.
        t.deltaTime = t.unscaledDeltaTime = 0;
        ForEachSystem([](WorldSystem& s) { s.OnRender(); });
        RunDestruction();
        ForEachSystem([](WorldSystem& s) { s.OnFrameEnd(); });
        ReleaseGraveyard();
        if (services_) services_->SaveSettings();
        return;
    }
    ++t.frameCount;
    t.unscaledDeltaTime = static_cast<float>(unscaledDt);
    t.deltaTime = static_cast<float>(std::min<double>(unscaledDt, t.maximumDeltaTime)) * t.timeScale;
    t.time += t.deltaTime;
    t.unscaledTime += unscaledDt;

    ForEachSystem([](WorldSystem& s) { s.OnInput(); });

    // Fixed steps catch scaled time up in whole steps; with the time scale at 0 none run.
    while (t.fixedTime + t.fixedDeltaTime <= t.time + 1e-7) {
        t.fixedTime += t.fixedDeltaTime;
        t.inFixedStep = true;
        ForEachLive(kFixedPhase, Component::kNoFixedUpdate, "FixedUpdate",
                    [](Component& c) { c.FixedUpdate(); });
        if (services_) services_->UpdateTweens(true, t.fixedDeltaTime, t.fixedDeltaTime);
        ForEachSystem([](WorldSystem& s) { s.OnFixedStep(); });
        t.inFixedStep = false;
    }

    RunStartPhase();
    ForEachLive(kUpdatePhase, Component::kNoUpdate, "Update", [](Component& c) { c.Update(); });
    ResumeRoutines(false);
    if (services_) services_->UpdateTweens(false, t.deltaTime, t.unscaledDeltaTime);
    ForEachSystem([](WorldSystem& s) { s.OnAnimate(); });
    ForEachLive(kLatePhase, Component::kNoLateUpdate, "LateUpdate", [](Component& c) { c.LateUpdate(); });
    ForEachSystem([](WorldSystem& s) { s.OnRender(); });
    ResumeRoutines(true);
    RunDestruction();
    ForEachSystem([](WorldSystem& s) { s.OnFrameEnd(); });
    ReleaseGraveyard();
    if (services_) services_->SaveSettings();
}

void World::SetApplicationPause(bool paused) {
    applicationPaused_ = paused;
    ForEachSystem([paused](WorldSystem& s) { s.OnApplicationPause(paused); });
    const size_t n = order_.size();
    for (size_t i = 0; i < n; ++i)
        if (Component* c = order_[i]; c && c->live_)
            GuardCall(c, "OnApplicationPause", [&] { c->OnApplicationPause(paused); });
}

// ---- routines ----

RoutineHandle World::StartRoutine(Component& owner, Routine routine) {
    if (owner.destroyed_ || !owner.object_->activeInHierarchy()) {
        Log::Warning(owner.LogSource(), "a routine cannot start on an inactive or destroyed object");
        return {};
    }
    RoutineEntry entry;
    entry.handle = routine.Release();
    entry.owner = &owner;
    const RoutineHandle handle = routines_.Take(std::move(entry));
    owner.routines_.push_back(handle.index);
    ResumeOne(handle.index);
    return handle;
}

void World::ResumeOne(uint32_t index) {
    {
        RoutineEntry& e = routines_[index];
        e.running = true;
        e.handle.resume();
    }
    // The step may have started routines and grown the table: look the entry up again.
    RoutineEntry& e = routines_[index];
    e.running = false;
    auto& promise = e.handle.promise();
    if (promise.exception) {
        try {
            std::rethrow_exception(promise.exception);
        } catch (const std::exception& ex) {
            Log::Error(e.owner ? e.owner->LogSource() : "World",
                       std::string("routine: ") + DescribeError(ex) + ": " + ex.what());
        } catch (...) {
            Log::Error(e.owner ? e.owner->LogSource() : "World", "routine: unknown error");
        }
        FinishRoutine(index);
        return;
    }
    if (e.stopped || e.handle.done()) {
        FinishRoutine(index);
        return;
    }
    e.wait = std::move(promise.wait);
    promise.wait = {};
    e.waitFrame = time_.frameCount;
    e.waitPhase = phase_;
    if (e.wait.kind == WaitKind::Seconds) e.deadline = time_.time + e.wait.seconds;
    if (e.wait.kind == WaitKind::SecondsRealtime) e.deadline = time_.unscaledTime + e.wait.seconds;
}

void World::FinishRoutine(uint32_t index) {
    if (!routines_.IsLive(index)) return;
    RoutineEntry& e = routines_[index];
    if (e.running) {
        // Stopped from inside its own step: ResumeOne finishes it when the step returns.
        e.stopped = true;
        return;
    }
    Routine::Handle h = e.handle;
    if (e.owner) std::erase(e.owner->routines_, index);
    routines_.Free(index);
    // Destroying the frame runs its locals' destructors, which may stop other routines: the entry is
    // already free by then.
    if (h) h.destroy();
}

void World::StopRoutine(RoutineHandle handle) {
    if (!IsRoutineRunning(handle)) return;
    FinishRoutine(handle.index);
}

void World::StopAllRoutines(Component& owner) {
    const auto ids = owner.routines_;
    for (uint32_t index : ids) FinishRoutine(index);
}

bool World::IsRoutineRunning(RoutineHandle handle) const {
    const RoutineEntry* e = routines_.Find(handle);
    return e && !e->stopped;
}

void World::ResumeRoutines(bool endOfFrame) {
    const unsigned long long phase = ++phase_;
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        if (!routines_.IsLive(static_cast<uint32_t>(i))) continue;
        RoutineEntry& e = routines_[static_cast<uint32_t>(i)];
        // Skip free slots, running or stopped routines and waits made during this very phase.
        if (e.running || e.stopped || e.waitPhase >= phase) continue;
        bool ready = false;
        const bool laterFrame = e.waitFrame < time_.frameCount;
        // Game time sums float frame times, which can fall short of the exact sum by a few roundings
        // (five frames of 0.02 s come to a hair under 0.1 s): a deadline within a millionth of the
        // wait counts as reached.
        const double slack = 1e-9 + 1e-6 * e.wait.seconds;
        switch (e.wait.kind) {
            case WaitKind::EndOfFrame:
                ready = endOfFrame;
                break;
            case WaitKind::None:
            case WaitKind::NextFrame:
                ready = !endOfFrame && laterFrame;
                break;
            case WaitKind::Seconds:
                ready = !endOfFrame && laterFrame && time_.time >= e.deadline - slack;
                break;
            case WaitKind::SecondsRealtime:
                ready = !endOfFrame && laterFrame && time_.unscaledTime >= e.deadline - slack;
                break;
            case WaitKind::Until:
                if (!endOfFrame && laterFrame) {
                    const uint32_t serial = routines_.SerialAt(static_cast<uint32_t>(i));
                    // The condition may start routines (growing this table) or stop its own routine
                    // (clearing this entry), so it runs from a local and goes back only if the entry
                    // still belongs to the same routine.
                    std::function<bool()> condition = std::move(e.wait.condition);
                    bool result = false;
                    const bool ok = GuardCall(e.owner, "routine condition", [&] { result = condition(); });
                    if (routines_.SerialAt(static_cast<uint32_t>(i)) != serial) continue;
                    RoutineEntry& again = routines_[static_cast<uint32_t>(i)];
                    if (!ok) {
                        FinishRoutine(static_cast<uint32_t>(i));
                        continue;
                    }
                    again.wait.condition = std::move(condition);
                    ready = result;
                }
                break;
            case WaitKind::Routine:
                ready = !endOfFrame && !IsRoutineRunning(e.wait.other);
                break;
        }
        if (ready) ResumeOne(static_cast<uint32_t>(i));
    }
}

}  // namespace eng
