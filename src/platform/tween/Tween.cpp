#include "platform/tween/Tween.h"

#include <type_traits>
#include <utility>

#include "platform/core/Log.h"
#include "platform/scene/World.h"

namespace eng {
namespace {
uint32_t g_tweenSerial = 1;

// Calls a callback stored in a tween's slot. The callback may end its own tween (which resets the
// slot) or start others (which may reuse it), so it runs from a local and goes back into the slot
// only when the slot still holds the same tween.
template <class R, class... Params, class... Args>
R CallStored(std::function<R(Params...)>& stored, const uint32_t& slotSerial, Args&&... args) {
    const uint32_t serial = slotSerial;
    std::function<R(Params...)> fn = std::move(stored);
    stored = nullptr;
    if constexpr (std::is_void_v<R>) {
        fn(std::forward<Args>(args)...);
        if (slotSerial == serial) stored = std::move(fn);
    } else {
        R result = fn(std::forward<Args>(args)...);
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
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr)
        d->ease = ease == Ease::Unset ? kDefaultEase : ease;
    return *this;
}
Tweener& Tweener::SetDelay(float seconds) {
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->delay = std::max(0.0f, seconds);
    return *this;
}
Tweener& Tweener::SetUpdate(TweenUpdate update, bool timeScaleIndependent) {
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
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->autoKill = autoKill;
    return *this;
}
Tweener& Tweener::SetSnapping(bool snapping) {
    if (auto* d = manager_ ? manager_->Find(handle_) : nullptr) d->snapping = snapping;
    return *this;
}
bool Tweener::IsActive() const {
    return manager_ && manager_->Find(handle_);
}
bool Tweener::IsPlaying() const {
    auto* d = manager_ ? manager_->Find(handle_) : nullptr;
    return d && !d->finished;
}
void Tweener::Kill(bool complete) {
    if (manager_ && manager_->Find(handle_)) manager_->End(handle_.index, complete);
}

// ---- manager ----

TweenManager::TweenManager(World& world) : world_(world) {}
TweenManager::~TweenManager() = default;

void TweenManager::Init(bool recycleAll, bool safeMode, bool verbose) {
    settings_.recycleAll = recycleAll;
    settings_.recyclable = recycleAll;
    settings_.safeMode = safeMode;
    settings_.verbose = verbose;
    if (verbose)
        Log::Info("Tween", "tweening initialised (recycle " + std::string(recycleAll ? "on" : "off") + ")");
}

void TweenManager::SetCapacity(int tweens, int sequences) {
    // Free slots are handed out from the back, so new slots go in front of the existing free list.
    const size_t target = static_cast<size_t>(std::max(0, tweens));
    if (pool_.size() < target) {
        const size_t old = pool_.size();
        pool_.resize(target);
        std::vector<uint32_t> added;
        for (size_t i = target; i-- > old;) added.push_back(static_cast<uint32_t>(i));
        free_.insert(free_.begin(), added.begin(), added.end());
    }
    sequenceCapacity_ = std::max(sequenceCapacity_, sequences);
}

TweenHandle TweenManager::Create(Kind kind, float duration) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(pool_.size());
        pool_.emplace_back();
    }
    Data& d = pool_[index];
    d = Data{};
    d.serial = g_tweenSerial++;
    d.kind = kind;
    d.duration = std::max(0.0f, duration);
    d.autoKill = settings_.autoKill;
    d.createdIn = updateCount_;
    ++active_;
    return {index, d.serial};
}

TweenManager::Data* TweenManager::Find(TweenHandle h) {
    if (h.serial == 0 || h.index >= pool_.size() || pool_[h.index].serial != h.serial) return nullptr;
    return &pool_[h.index];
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
Ref<GameObject> ObjectOf(const Ref<Transform>& t) {
    Transform* p = t.Get();
    return p ? Ref<GameObject>(&p->gameObject()) : Ref<GameObject>();
}
}  // namespace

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
    if (target.Id().serial != 0) {
        d.target = target;
        d.hasTarget = true;
    }
    return {this, h};
}

Tweener TweenManager::DelayedCall(float delay, std::function<void()> callback, bool ignoreTimeScale) {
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

void TweenManager::Begin(Data& d) {
    d.started = true;
    Transform* t = d.transform.Get();
    const bool local = d.kind == Kind::LocalRotate;
    switch (d.kind) {
        case Kind::Float:
            d.fromF = d.getter ? CallStored(d.getter, d.serial) : 0.0f;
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
            if (glm::dot(d.fromQ, d.toQ) < 0.0f) d.toQ = -d.toQ;
            break;
        case Kind::Custom:
            if (d.onStart) CallStored(d.onStart, d.serial);
            break;
        case Kind::Delay:
            break;
    }
}

void TweenManager::Apply(Data& d, float e) {
    Transform* t = d.transform.Get();
    switch (d.kind) {
        case Kind::Float:
            if (d.setter) CallStored(d.setter, d.serial, d.fromF + (d.toF - d.fromF) * e);
            break;
        case Kind::Move:
        case Kind::LocalMove: {
            Vec3 p = d.from + (d.to - d.from) * e;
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
            if (d.apply) CallStored(d.apply, d.serial, e);
            break;
        case Kind::Delay:
            break;
    }
}

void TweenManager::Recycle(uint32_t index) {
    pool_[index] = Data{};
    free_.push_back(index);
    --active_;
}

void TweenManager::End(uint32_t index, bool complete) {
    Data& d = pool_[index];
    if (d.serial == 0) return;
    std::function<void()> callback;
    if (complete && !TargetGone(d)) {
        const uint32_t serial = d.serial;
        world_.Guard(nullptr, "tween", [&] {
            if (!d.started) Begin(d);
            Apply(d, 1.0f);
        });
        // The tween's own callbacks may have ended it already (and the slot may hold another).
        if (d.serial != serial) return;
        callback = std::move(d.onComplete);
    }
    Recycle(index);
    if (callback) world_.Guard(nullptr, "tween completion", callback);
}

int TweenManager::KillAll(bool complete) {
    int n = 0;
    for (uint32_t i = 0; i < pool_.size(); ++i)
        if (pool_[i].serial != 0) {
            End(i, complete);
            ++n;
        }
    return n;
}

int TweenManager::KillTarget(Ref<GameObject> target, bool complete) {
    int n = 0;
    const SlotId id = target.Id();
    for (uint32_t i = 0; i < pool_.size(); ++i)
        if (pool_[i].serial != 0 && pool_[i].hasTarget && pool_[i].target.Id() == id) {
            End(i, complete);
            ++n;
        }
    return n;
}

int TweenManager::KillId(uint64_t id, bool complete) {
    int n = 0;
    for (uint32_t i = 0; i < pool_.size(); ++i)
        if (pool_[i].serial != 0 && pool_[i].id == id) {
            End(i, complete);
            ++n;
        }
    return n;
}

void TweenManager::Update(TweenUpdate update, float deltaTime, float unscaledDeltaTime) {
    const unsigned long long pass = ++updateCount_;
    // Callbacks may create tweens and grow the pool: index the pool afresh after each of them.
    // Tweens created during this pass wait for the next one.
    const uint32_t n = static_cast<uint32_t>(pool_.size());
    for (uint32_t i = 0; i < n; ++i) {
        {
            Data& d = pool_[i];
            if (d.serial == 0 || d.update != update || d.createdIn == pass) continue;
            // Before the finished check: a finished tween kept alive (no auto-kill) must end too.
            if (TargetGone(d)) {
                Recycle(i);
                continue;
            }
            if (d.finished) continue;
            d.elapsed += d.independent ? unscaledDeltaTime : deltaTime;
            if (!d.started) {
                if (d.elapsed < d.delay) continue;
                const uint32_t serial = d.serial;
                if (!world_.Guard(nullptr, "tween start", [&] { Begin(pool_[i]); })) {
                    if (pool_[i].serial == serial) Recycle(i);
                    continue;
                }
                if (pool_[i].serial != serial) continue;
            }
        }
        Data& d = pool_[i];
        const uint32_t serial = d.serial;
        float t = d.duration > 0.0f ? std::min(1.0f, (d.elapsed - d.delay) / d.duration) : 1.0f;
        // Frame times summed in floats land a hair short of the duration; that counts as done.
        if (t > 1.0f - 1e-6f) t = 1.0f;
        const float eased = EvaluateEase(d.ease, t);
        if (!world_.Guard(nullptr, "tween", [&] { Apply(pool_[i], eased); })) {
            if (pool_[i].serial == serial) Recycle(i);
            continue;
        }
        if (pool_[i].serial != serial || t < 1.0f) continue;
        std::function<void()> callback = std::move(pool_[i].onComplete);
        if (pool_[i].autoKill)
            Recycle(i);
        else
            pool_[i].finished = true;
        if (callback) world_.Guard(nullptr, "tween completion", callback);
    }
}

}  // namespace eng
