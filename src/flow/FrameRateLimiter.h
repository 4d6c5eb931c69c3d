#pragma once
// Holds the game to MaxFrames frames a second by sleeping on the main thread. 60 and above switch it
// off; values below 4 are raised to 4.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

class FrameRateLimiter : public eng::Component {
public:
    float MaxFrames = 9999;

    // Whole milliseconds to wait after a frame of lastFrameSeconds at maxFrames (truncated).
    static int WaitMs(float maxFrames, double lastFrameSeconds);

    static void Describe(eng::FieldList<FrameRateLimiter>& f);

protected:
    void Update() override;

private:
    bool seenFirstFrame_ = false;
};
