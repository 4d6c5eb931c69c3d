/*
 * Keeps tweens in pooled slots and moves them forward step by step. A creation call takes a slot
 * and returns a Tweener, which looks the slot up by handle for each later call. Update adds the
 * elapsed time and, once the delay is over, has Begin read the start value and Apply write the
 * eased one, until the tween is recycled or kept as finished. Callbacks may end or create tweens
 * on the way, so a slot's serial is noted before calling out and compared afterwards. The pool and
 * the sorted live_ list must name the same slots, so Create and Recycle change both.
 */
#include "platform/tween/Tween.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/core/Log.h"
#include "platform/scene/World.h"

namespace eng {

std::span<const std::pair<RotateMode, const char*>> EnumNames<RotateMode>::Get() {
    // Static, because the returned span points into this array after the call has ended.
    static constexpr std::pair<RotateMode, const char*> names[] = {
        {RotateMode::Fast, "Fast"},
        {RotateMode::FastBeyond360, "FastBeyond360"},
        {RotateMode::WorldAxisAdd, "WorldAxisAdd"},
        {RotateMode::LocalAxisAdd, "LocalAxisAdd"},
    };
    return names;
}
namespace {
// One counter serves every manager, since each passes NextTweenSerial to its pool.
uint32_t g_tweenSerial = 1;
uint32_t NextTweenSerial() {
    return g_tweenSerial++;
}

// Calls a callback stored in a tween's slot. The callback may end its own tween (which resets the
// slot) or start others (which may reuse it), so it runs from a local and goes back into the slot
// only when the slot still holds the same tween.
template <class R, class... Params, class... Args>
R CallStored(std::function<R(Params...)>& stored, const uint32_t& slotSerial, Args&&... args) {
    // A copy is needed: slotSerial refers to the slot's own serial, which changes under the
    // running callback when the slot is recycled.
    const uint32_t serial = slotSerial;
    std::function<R(Params...)> fn = std::move(stored);
    // A moved-from std::function may still hold something, so the slot is emptied explicitly.
    stored = nullptr;
    if constexpr (std::is_void_v<R>) {
        fn(std::forward<Args>(args)...);
        if (slotSerial == serial) stored = std::move(fn);
    } else {
        R result = fn(std::forward<Args>(args)...);
        // The result is kept in a local so that the callback can go back into the slot before
        // returning.
        if (slotSerial == serial) stored = std::move(fn);
        return result;
    }
}
}  // namespace

TweenManager& Tweens() {
    return World::Current().tweens();
}

// ---- Tweener ----

Tweener& Tweener::SetEase(Ease ease) {
    // A default Tweener has no manager and an ended tween is not found; both leave d null and the
    // call does nothing. The other setters use the same test.
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr)
        d->ease = ease == Ease::Unset ? kDefaultEase : ease;
    return *this;
}
Tweener& Tweener::SetDelay(float seconds) {
    // Update subtracts the delay from the elapsed time at each step, so changing it on a running
    // tween shifts the progress. With 1.5 s elapsed and a duration of 2, a delay of 0.5 gives 0.5,
    // and raising it to 1 gives 0.25.
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->delay = std::max(0.0f, seconds);
    return *this;
}
Tweener& Tweener::SetUpdate(TweenUpdate update, bool timeScaleIndependent) {
    // Sets both values: SetUpdate(TweenUpdate::Fixed) alone also puts the tween back on scaled
    // time. The bool overload leaves the update phase as it was.
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) {
        d->update = update;
        d->independent = timeScaleIndependent;
    }
    return *this;
}
Tweener& Tweener::SetUpdate(bool timeScaleIndependent) {
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->independent = timeScaleIndependent;
    return *this;
}
Tweener& Tweener::OnComplete(std::function<void()> callback) {
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->onComplete = std::move(callback);
    return *this;
}
Tweener& Tweener::SetTarget(Ref<GameObject> target) {
    // hasTarget is set even for an empty reference, and such a tween counts as having lost its
    // target at its next update.
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) {
        d->target = target;
        d->hasTarget = true;
    }
    return *this;
}
Tweener& Tweener::SetId(uint64_t id) {
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->id = id;
    return *this;
}
Tweener& Tweener::SetAutoKill(bool autoKill) {
    // Without auto-kill a completed tween keeps its slot and its handle stays active, until it is
    // killed or its target goes.
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->autoKill = autoKill;
    return *this;
}
Tweener& Tweener::SetSnapping(bool snapping) {
    // Apply reads this for Move and LocalMove only.
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->snapping = snapping;
    return *this;
}
bool Tweener::IsActive() const {
    return manager_ && manager_->Find(handle_);
}
bool Tweener::IsPlaying() const {
    // A tween still waiting for its delay counts as playing; a finished one that was kept alive is
    // active but not playing.
    auto* d = manager_ ? manager_->Find(handle_) : nullptr;
    return d && !d->finished;
}
void Tweener::Kill(bool complete) {
    // End takes a bare slot index, so the handle must be checked first or another tween that has
    // reused the slot could be ended.
    if (manager_ && manager_->Find(handle_)) manager_->End(handle_.index, complete);
}

// ---- manager ----

TweenManager::TweenManager(World& world) : world_(world), pool_(&NextTweenSerial) {}
TweenManager::~TweenManager() = default;

void TweenManager::Init(bool recycleAll, bool /*safeMode*/, bool verbose) {
    if (verbose)
        Log::Info("Tween", "tweening initialised (recycle " + std::string(recycleAll ? "on" : "off") + ")");
}

void TweenManager::SetCapacity(int tweens, int sequences) {
    // Free slots are handed out from the back, so new slots go in front of the existing free list.
    const size_t target = static_cast<size_t>(std::max(0, tweens));
    pool_.Reserve(target);
    live_.reserve(target);
    // The larger value is kept, so a later call with a smaller number does not lower it.
    sequenceCapacity_ = std::max(sequenceCapacity_, sequences);
}

TweenHandle TweenManager::Create(Kind kind, float duration) {
    const TweenHandle h = pool_.Take();
    Data& d = pool_[h.index];
    d.kind = kind;
    d.duration = std::max(0.0f, duration);
    d.autoKill = settings_.autoKill;
    // Update raises the count before its walk and skips tweens stamped with the current pass. One
    // created by a callback in pass 8 is stamped 8 and first runs in pass 9.
    d.createdIn = updateCount_;
    // Inserted at its sorted place, because NextLive and Recycle find slots by binary search.
    live_.insert(std::lower_bound(live_.begin(), live_.end(), h.index), h.index);
    return h;
}

// Callers pass the same variable for both arguments, which works because from is a copy. With live
// slots 2, 5 and 9, from 3 gives 5; from 10 returns false and leaves index alone.
bool TweenManager::NextLive(uint32_t from, uint32_t& index) const {
    auto it = std::lower_bound(live_.begin(), live_.end(), from);
    if (it == live_.end()) return false;
    index = *it;
    return true;
}

template <class Fn>
bool TweenManager::Guard(uint32_t index, const char* what, Fn&& fn) {
    const Data& d = pool_[index];
    // The target is null when none was set or its object is gone; GuardObject is then called with
    // a null object.
    const GameObject* target = d.hasTarget ? d.target.Get() : nullptr;
    return world_.GuardObject(target, what, std::forward<Fn>(fn));
}

Tweener TweenManager::To(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                         float duration) {
    const TweenHandle h = Create(Kind::Float, duration);
    Data& d = pool_[h.index];
    d.getter = std::move(getter);
    d.setter = std::move(setter);
    d.toF = endValue;
    return {this, h};
}

namespace {
// A dead transform gives an empty object reference. The creation macro still sets hasTarget, so
// Update recycles the tween before Begin would use the null Transform.
Ref<GameObject> ObjectOf(const Ref<Transform>& t) {
    Transform* p = t.Get();
    return p ? Ref<GameObject>(&p->gameObject()) : Ref<GameObject>();
}
}  // namespace

// Expects parameters named target and duration in the calling method, and declares h and d there
// for the lines that follow.
#define ENG_TRANSFORM_TWEEN(KIND)                 \
    const TweenHandle h = Create(KIND, duration); \
    Data& d = pool_[h.index];                     \
    d.transform = target;                         \
    d.target = ObjectOf(target);                  \
    d.hasTarget = true;

Tweener TweenManager::Move(Ref<Transform> target, Vec3 endValue, float duration, bool snapping) {
    ENG_TRANSFORM_TWEEN(Kind::Move)
    d.to = endValue;
    d.snapping = snapping;
    return {this, h};
}
Tweener TweenManager::LocalMove(Ref<Transform> target, Vec3 endValue, float duration, bool snapping) {
    ENG_TRANSFORM_TWEEN(Kind::LocalMove)
    d.to = endValue;
    d.snapping = snapping;
    return {this, h};
}
Tweener TweenManager::Rotate(Ref<Transform> target, Vec3 endEuler, float duration, RotateMode mode) {
    // The angles stay in Euler form here, because Begin and Apply read them differently for each
    // mode.
    ENG_TRANSFORM_TWEEN(Kind::Rotate)
    d.to = endEuler;
    d.mode = mode;
    return {this, h};
}
Tweener TweenManager::LocalRotate(Ref<Transform> target, Vec3 endEuler, float duration, RotateMode mode) {
    ENG_TRANSFORM_TWEEN(Kind::LocalRotate)
    d.to = endEuler;
    d.mode = mode;
    return {this, h};
}
Tweener TweenManager::RotateQuaternion(Ref<Transform> target, Quat endValue, float duration) {
    ENG_TRANSFORM_TWEEN(Kind::RotateQuat)
    d.toQ = endValue;
    return {this, h};
}
Tweener TweenManager::Scale(Ref<Transform> target, Vec3 endValue, float duration) {
    ENG_TRANSFORM_TWEEN(Kind::Scale)
    d.to = endValue;
    return {this, h};
}
#undef ENG_TRANSFORM_TWEEN

Tweener TweenManager::Custom(Ref<GameObject> target, std::function<void()> onStart,
                             std::function<void(float)> apply, float duration) {
    const TweenHandle h = Create(Kind::Custom, duration);
    Data& d = pool_[h.index];
    d.onStart = std::move(onStart);
    d.apply = std::move(apply);
    // Serial 0 means no object was passed, and the tween then runs without a target. A reference
    // to an object that has since been destroyed still has a serial, so that tween ends quietly.
    if (target.Id().serial != 0) {
        d.target = target;
        d.hasTarget = true;
    }
    return {this, h};
}

Tweener TweenManager::DelayedCall(float delay, std::function<void()> callback, bool ignoreTimeScale) {
    // With zero duration the progress is 1 in the first update past the delay, so the tween
    // completes there and calls back.
    const TweenHandle h = Create(Kind::Delay, 0.0f);
    Data& d = pool_[h.index];
    d.delay = std::max(0.0f, delay);
    d.ease = Ease::Linear;
    d.independent = ignoreTimeScale;
    d.onComplete = std::move(callback);
    return {this, h};
}

bool TweenManager::TargetGone(const Data& d) const {
    return d.hasTarget && !d.target.Get();
}

void TweenManager::Begin(uint32_t index) {
    Data& d = pool_[index];
    const uint32_t& serial = pool_.SerialAt(index);
    // Set before any callback runs: if the getter or onStart kills its own tween with complete,
    // End must not run Begin a second time.
    d.started = true;
    Transform* t = d.transform.Get();
    const bool local = d.kind == Kind::LocalRotate;
    switch (d.kind) {
        case Kind::Float:
            // A missing getter starts the value at 0.
            d.fromF = d.getter ? CallStored(d.getter, serial) : 0.0f;
            break;
        case Kind::Move:
            d.from = t->position();
            break;
        case Kind::LocalMove:
            d.from = t->localPosition();
            break;
        case Kind::Scale:
            d.from = t->localScale();
            break;
        case Kind::Rotate:
        case Kind::LocalRotate: {
            const Quat current = local ? t->localRotation() : t->rotation();
            d.fromQ = current;
            // Euler angles are interpolated in this mode because a quaternion cannot hold whole
            // turns: from 0 to 720 degrees is two turns here, but no rotation at all as a
            // quaternion.
            if (d.mode == RotateMode::FastBeyond360) d.from = EulerAngles(current);
            if (d.mode == RotateMode::Fast) {
                d.toQ = Euler(d.to);
                // Shortest path: take the target's sign that lies on the same hemisphere.
                if (glm::dot(d.fromQ, d.toQ) < 0.0f) d.toQ = -d.toQ;
            }
            break;
        }
        case Kind::RotateQuat:
            d.fromQ = t->rotation();
            // q and -q are the same rotation, but interpolating towards the one with a negative
            // dot product would go the long way round.
            if (glm::dot(d.fromQ, d.toQ) < 0.0f) d.toQ = -d.toQ;
            break;
        case Kind::Custom:
            if (d.onStart) CallStored(d.onStart, serial);
            break;
        case Kind::Delay:
            break;
    }
}

void TweenManager::Apply(uint32_t index, float e) {
    Data& d = pool_[index];
    const uint32_t& serial = pool_.SerialAt(index);
    Transform* t = d.transform.Get();
    switch (d.kind) {
        case Kind::Float:
            // e may leave the 0 to 1 range for overshooting eases, and nothing clamps it: from 10
            // to 20, e = 1.1 sets 21.
            if (d.setter) CallStored(d.setter, serial, d.fromF + (d.toF - d.fromF) * e);
            break;
        case Kind::Move:
        case Kind::LocalMove: {
            Vec3 p = d.from + (d.to - d.from) * e;
            // The position is rounded, not the progress: from 0 to 3 at e = 0.4 gives 1.2, set as
            // 1.
            if (d.snapping) p = glm::round(p);
            if (d.kind == Kind::Move)
                t->SetPosition(p);
            else
                t->SetLocalPosition(p);
            break;
        }
        case Kind::Scale:
            t->SetLocalScale(d.from + (d.to - d.from) * e);
            break;
        case Kind::Rotate:
        case Kind::LocalRotate: {
            Quat q;
            switch (d.mode) {
                case RotateMode::Fast:
                    q = SlerpUnclamped(d.fromQ, d.toQ, e);
                    break;
                case RotateMode::FastBeyond360:
                    q = Euler(d.from + (d.to - d.from) * e);
                    break;
                case RotateMode::WorldAxisAdd:
                    // The side of the product picks the axes: the added turn on the left acts in
                    // world axes, on the right in the object's own axes.
                    q = Euler(d.to * e) * d.fromQ;
                    break;
                case RotateMode::LocalAxisAdd:
                    q = d.fromQ * Euler(d.to * e);
                    break;
            }
            if (d.kind == Kind::Rotate)
                t->SetRotation(q);
            else
                t->SetLocalRotation(q);
            break;
        }
        case Kind::RotateQuat:
            t->SetRotation(SlerpUnclamped(d.fromQ, d.toQ, e));
            break;
        case Kind::Custom:
            if (d.apply) CallStored(d.apply, serial, e);
            break;
        case Kind::Delay:
            break;
    }
}

// The index must be live. The erase takes whatever lower_bound finds, so a slot missing from live_
// would remove another tween's entry.
void TweenManager::Recycle(uint32_t index) {
    pool_.Free(index);
    live_.erase(std::lower_bound(live_.begin(), live_.end(), index));
}

void TweenManager::End(uint32_t index, bool complete) {
    if (!pool_.IsLive(index)) return;
    Data& d = pool_[index];
    std::function<void()> callback;
    if (complete && !TargetGone(d)) {
        const uint32_t serial = pool_.SerialAt(index);
        Guard(index, "tween", [&] {
            // A tween still in its delay has no start value yet, and a Custom one has not run
            // onStart.
            if (!pool_[index].started) Begin(index);
            Apply(index, 1.0f);
        });
        // The tween's own callbacks may have ended it already (and the slot may hold another).
        if (pool_.SerialAt(index) != serial) return;
        callback = std::move(d.onComplete);
    }
    // Target and callback are taken out before the slot is recycled. The callback runs last, so it
    // sees the tween as ended and may start another in the same slot.
    const Ref<GameObject> target = d.hasTarget ? d.target : Ref<GameObject>();
    Recycle(index);
    if (callback) world_.GuardObject(target.Get(), "tween completion", callback);
}

int TweenManager::KillAll(bool complete) {
    int n = 0;
    // Stepping past i, even when a callback has filled that slot again, keeps the walk moving
    // upwards, so it ends.
    for (uint32_t i = 0; NextLive(i, i); ++i) {
        End(i, complete);
        ++n;
    }
    return n;
}

int TweenManager::KillTarget(Ref<GameObject> target, bool complete) {
    int n = 0;
    // Comparing ids instead of object pointers also matches tweens whose object has already been
    // destroyed.
    const SlotId id = target.Id();
    for (uint32_t i = 0; NextLive(i, i); ++i)
        if (pool_[i].hasTarget && pool_[i].target.Id() == id) {
            End(i, complete);
            ++n;
        }
    return n;
}

// Tweens that were never given an id hold 0, so KillId(0) ends all of those.
int TweenManager::KillId(uint64_t id, bool complete) {
    int n = 0;
    for (uint32_t i = 0; NextLive(i, i); ++i)
        if (pool_[i].id == id) {
            End(i, complete);
            ++n;
        }
    return n;
}

void TweenManager::Update(TweenUpdate update, float deltaTime, float unscaledDeltaTime) {
    const unsigned long long pass = ++updateCount_;
    // Callbacks may end tweens and create others: the walk goes by slot index through the live list,
    // looked up afresh after every step. Tweens created during this pass wait for the next one.
    for (uint32_t i = 0; NextLive(i, i); ++i) {
        {
            Data& d = pool_[i];
            if (d.update != update || d.createdIn == pass) continue;
            // Before the finished check: a finished tween kept alive (no auto-kill) must end too.
            if (TargetGone(d)) {
                Recycle(i);
                continue;
            }
            if (d.finished) continue;
            d.elapsed += d.independent ? unscaledDeltaTime : deltaTime;
            if (!d.started) {
                // Elapsed time includes the delay, and the excess carries over. With a delay of
                // 0.5 and steps of 0.2, the third step reaches 0.6, starts the tween and applies
                // 0.1 s of progress at once.
                if (d.elapsed < d.delay) continue;
                const uint32_t serial = pool_.SerialAt(i);
                if (!Guard(i, "tween start", [&] { Begin(i); })) {
                    // A failed start drops the tween without its completion callback, unless the
                    // slot was already freed or taken by another tween.
                    if (pool_.SerialAt(i) == serial) Recycle(i);
                    continue;
                }
                if (pool_.SerialAt(i) != serial) continue;
            }
        }
        Data& d = pool_[i];
        const uint32_t serial = pool_.SerialAt(i);
        // A zero duration gives 1 directly, which avoids dividing by zero.
        float t = d.duration > 0.0f ? std::min(1.0f, (d.elapsed - d.delay) / d.duration) : 1.0f;
        // Frame times summed in floats land a hair short of the duration; that counts as done.
        if (t > 1.0f - 1e-6f) t = 1.0f;
        const float eased = EvaluateEase(d.ease, t);
        if (!Guard(i, "tween", [&] { Apply(i, eased); })) {
            if (pool_.SerialAt(i) == serial) Recycle(i);
            continue;
        }
        if (pool_.SerialAt(i) != serial || t < 1.0f) continue;
        // Moved out, so a tween kept alive without auto-kill does not call back again when it is
        // later killed with complete.
        std::function<void()> callback = std::move(d.onComplete);
        const Ref<GameObject> target = d.hasTarget ? d.target : Ref<GameObject>();
        // The tween is recycled or marked finished before the callback runs, so IsPlaying is
        // already false inside it.
        if (d.autoKill)
            Recycle(i);
        else
            d.finished = true;
        if (callback) world_.GuardObject(target.Get(), "tween completion", callback);
    }
}

}  // namespace eng
