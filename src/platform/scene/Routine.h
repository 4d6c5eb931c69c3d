#pragma once
// Timed routines: C++20 coroutines that belong to a component.
//
//   eng::Routine Blink(Ref<GameObject> target) {
//       co_await eng::WaitSeconds(0.5f);
//       target->SetActive(false);
//   }
//   StartCoroutine(Blink(obj));
//
// The first step runs inside StartCoroutine. A routine then resumes in the world's routine phase
// (after Update) for the next-frame, seconds and condition waits, or after rendering for the
// end-of-frame wait. It never resumes in the phase that suspended it: a wait of 0 seconds resumes in
// the next frame. A routine ends when it returns, when it is stopped, when its component's object is
// destroyed or deactivated, or when it throws (the exception is logged against its component).
#include <cstdint>
#include <exception>
#include <functional>

#include "platform/core/Compat.h"
#include "platform/scene/Handle.h"

namespace eng {

enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, SecondsRealtime, Until, Routine };

struct WaitRequest {
    WaitKind kind = WaitKind::None;
    double seconds = 0;
    std::function<bool()> condition;
    RoutineHandle other;
};

class Routine {
public:
    struct promise_type {
        WaitRequest wait;
        std::exception_ptr exception;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Suspended until the scheduler runs the first step inside StartCoroutine.
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { exception = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Routine& operator=(Routine&&) = delete;
    Routine(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }
    // Hands the coroutine frame over to the scheduler.
    Handle Release() {
        Handle h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    explicit Routine(Handle h) : handle_(h) {}
    Handle handle_;
};

// The awaitable every wait below returns.
struct Wait {
    WaitRequest request;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) noexcept { h.promise().wait = std::move(request); }
    void await_resume() const noexcept {}
};

inline Wait WaitNextFrame() {
    return Wait{{WaitKind::NextFrame}};
}
inline Wait WaitEndOfFrame() {
    return Wait{{WaitKind::EndOfFrame}};
}
// Game time: scaled, stops while the time scale is 0.
inline Wait WaitSeconds(double seconds) {
    return Wait{{WaitKind::Seconds, seconds}};
}
inline Wait WaitSecondsRealtime(double seconds) {
    return Wait{{WaitKind::SecondsRealtime, seconds}};
}
// Checked once a frame in the routine phase, from the next frame on.
inline Wait WaitUntil(std::function<bool()> condition) {
    return Wait{{WaitKind::Until, 0, std::move(condition)}};
}
inline Wait WaitWhile(std::function<bool()> condition) {
    return WaitUntil([c = std::move(condition)] { return !c(); });
}
// Until another routine has ended (or at once in the next routine phase if it already has).
inline Wait WaitFor(RoutineHandle other) {
    return Wait{{WaitKind::Routine, 0, {}, other}};
}

}  // namespace eng
