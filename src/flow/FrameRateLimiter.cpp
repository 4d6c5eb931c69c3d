/*
 * Sleeps for the frame time MaxFrames allows, less the length of the previous frame.
 */
#include "flow/FrameRateLimiter.h"

#include "platform/content/Fields.h"

int FrameRateLimiter::WaitMs(float maxFrames, double lastFrameSeconds) {
    // 30 frames and 0.020 s give 33.3 - 20, cut to 13. A frame longer than its share gives zero or
    // less, and Update then skips the sleep.
    return static_cast<int>(1000.0 / static_cast<double>(maxFrames) - 1000.0 * lastFrameSeconds);
}

void FrameRateLimiter::Update() {
    // The first frame has no previous frame to measure.
    if (!seenFirstFrame_) {
        seenFirstFrame_ = true;
        return;
    }
    if (MaxFrames < 4)
        MaxFrames = 4;
    else if (MaxFrames >= 60)
        return;
    const int wait = WaitMs(MaxFrames, eng::Time::unscaledDeltaTime());
    if (wait >= 1) eng::World::Current().clock().SleepMs(wait);
}

void FrameRateLimiter::Describe(eng::FieldList<FrameRateLimiter>& f) {
    f.Add("MaxFrames", &FrameRateLimiter::MaxFrames);
}
