#pragma once
// The tweening facility.
//
// A tween animates one value from where it is when the tween starts (after its delay) to a target
// over a duration with an ease. Tweens update in the frame (after routines) or in the fixed step,
// in scaled or unscaled time, and call back when complete. Tweens live in a recycled pool: a
// finished or killed tween's slot is reused and its handle reads as inactive. A tween whose target
// object is destroyed ends quietly, without calling back.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/core/EnumNames.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/SlotPool.h"
#include "platform/tween/Ease.h"

namespace eng {

class World;
class Transform;
class GameObject;
class TweenManager;

enum class TweenUpdate { Normal, Fixed };

// How a rotation tween reads its target.
enum class RotateMode {
    // Shortest path to the target orientation.
    Fast = 0,
    // The target Euler angles are reached literally, turning beyond 360 degrees when asked.
    FastBeyond360 = 1,
    // The target is a relative rotation added in world axes.
    WorldAxisAdd = 2,
    // The target is a relative rotation added in the object's local axes.
    LocalAxisAdd = 3,
};

// Content names the modes as above ("rotateMode": "FastBeyond360" as well as 1).
template <>
struct EnumNames<RotateMode> {
    static std::span<const std::pair<RotateMode, const char*>> Get();
};

// Fluent set-up of a tween just created; every call returns the same tween. Calls on a tween that
// has ended do nothing.
class Tweener {
public:
    Tweener() = default;
    Tweener(TweenManager* manager, TweenHandle handle) : manager_(manager), handle_(handle) {}

    Tweener& SetEase(Ease ease);
    Tweener& SetDelay(float seconds);
    // Fixed-step tweens advance in the fixed step; independent tweens ignore the time scale.
    Tweener& SetUpdate(TweenUpdate update, bool timeScaleIndependent = false);
    Tweener& SetUpdate(bool timeScaleIndependent);
    Tweener& OnComplete(std::function<void()> callback);
    // The object whose destruction ends the tween, and whose id KillTarget finds it by.
    Tweener& SetTarget(Ref<GameObject> target);
    Tweener& SetId(uint64_t id);
    Tweener& SetAutoKill(bool autoKill);
    // Rounds positions to whole units.
    Tweener& SetSnapping(bool snapping);

    bool IsActive() const;
    bool IsPlaying() const;
    void Kill(bool complete = false);
    TweenHandle handle() const { return handle_; }

private:
    TweenManager* manager_ = nullptr;
    TweenHandle handle_;
};

// Defaults for new tweens. Tweens are always recycled, and a tween whose target goes always ends
// quietly, so there is nothing else to set.
struct TweenSettings {
    bool autoKill = true;
};

class TweenManager {
public:
    explicit TweenManager(World& world);
    ~TweenManager();

    // The game's set-up call. Recycling is always on and safe mode has no effect here (see
    // TweenSettings); verbose logs the set-up.
    void Init(bool recycleAll, bool safeMode, bool verbose);
    TweenSettings& defaults() { return settings_; }
    // Reserves room so that this many tweens run without the pool growing.
    void SetCapacity(int tweens, int sequences);
    int TweenCapacity() const { return static_cast<int>(pool_.size()); }
    int SequenceCapacity() const { return sequenceCapacity_; }
    int ActiveCount() const { return static_cast<int>(pool_.LiveCount()); }

    // ---- creation ----
    Tweener To(std::function<float()> getter, std::function<void(float)> setter, float endValue,
               float duration);
    Tweener Move(Ref<Transform> target, Vec3 endValue, float duration, bool snapping = false);
    Tweener LocalMove(Ref<Transform> target, Vec3 endValue, float duration, bool snapping = false);
    Tweener Rotate(Ref<Transform> target, Vec3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
    Tweener LocalRotate(Ref<Transform> target, Vec3 endEuler, float duration,
                        RotateMode mode = RotateMode::Fast);
    Tweener RotateQuaternion(Ref<Transform> target, Quat endValue, float duration);
    Tweener Scale(Ref<Transform> target, Vec3 endValue, float duration);
    // The primitive other tweens build on: onStart runs when the delay is over, apply with the eased
    // progress each update. Physics bodies tween their move-position and move-rotation through it.
    Tweener Custom(Ref<GameObject> target, std::function<void()> onStart,
                   std::function<void(float eased)> apply, float duration);
    // A tween that only calls back. Unscaled by default, as a timer the game uses while paused.
    Tweener DelayedCall(float delay, std::function<void()> callback, bool ignoreTimeScale = true);

    // ---- control ----
    // Ends every tween; with complete they jump to their end and call back first. Returns the count.
    int KillAll(bool complete = false);
    int KillTarget(Ref<GameObject> target, bool complete = false);
    int KillId(uint64_t id, bool complete = false);

    // Called by the frame loop.
    void Update(TweenUpdate update, float deltaTime, float unscaledDeltaTime);

private:
    friend class Tweener;
    enum class Kind { Float, Move, LocalMove, Rotate, LocalRotate, RotateQuat, Scale, Custom, Delay };

    struct Data {
        Kind kind = Kind::Custom;
        float duration = 0;
        float delay = 0;
        float elapsed = 0;
        Ease ease = kDefaultEase;
        TweenUpdate update = TweenUpdate::Normal;
        bool independent = false;
        bool started = false;
        bool autoKill = true;
        bool snapping = false;
        bool finished = false;
        unsigned long long createdIn = 0;
        uint64_t id = 0;
        bool hasTarget = false;
        Ref<GameObject> target;
        Ref<Transform> transform;
        RotateMode mode = RotateMode::Fast;
        Vec3 from{0}, to{0};
        Quat fromQ{1, 0, 0, 0}, toQ{1, 0, 0, 0};
        float fromF = 0, toF = 0;
        std::function<float()> getter;
        std::function<void(float)> setter;
        std::function<void()> onStart;
        std::function<void(float)> apply;
        std::function<void()> onComplete;
    };

    TweenHandle Create(Kind kind, float duration);
    Data* Find(TweenHandle h) { return pool_.Find(h); }
    void Begin(uint32_t index);
    void Apply(uint32_t index, float eased);
    // Runs fn under the frame guard on behalf of tween `index`: an error is logged against its target.
    template <class Fn>
    bool Guard(uint32_t index, const char* what, Fn&& fn);
    // The live slot with the lowest index at or above `from`, or false when there is none. Walks by it
    // stay valid while callbacks end and create tweens.
    bool NextLive(uint32_t from, uint32_t& index) const;
    // Ends slot i: optionally jumps to the end and calls back, then recycles it.
    void End(uint32_t index, bool complete);
    void Recycle(uint32_t index);
    bool TargetGone(const Data& d) const;

    World& world_;
    TweenSettings settings_;
    // A deque, so a slot stays where it is while a callback running from it creates more tweens.
    SlotPool<Data, TweenSlotTag, std::deque> pool_;
    // Indices of the live slots, ascending: updates visit these only, in slot order.
    std::vector<uint32_t> live_;
    int sequenceCapacity_ = 0;
    unsigned long long updateCount_ = 0;
};

// Short form for the current world's tweens.
TweenManager& Tweens();

}  // namespace eng
