#pragma once
// How a casual player holds the finger: they look at the road just ahead of the train and lift the
// finger while an obstacle stands on it, put it down again once the way looks clear, and run through
// after waiting a while. They see only where the obstacles are now, never where their motion will take
// them (no timing of gaps), and they act a reaction time late (about a quarter of a second, varying
// from one decision to the next); a lift comes a little early or late on top of that.
//
// It only reads the scene; its randomness is its own (seeded), so the level's draws are untouched.
#include <cstdint>
#include <deque>
#include <random>

#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"

class SplineFollower;

// What the player sees of the road ahead this frame.
struct CasualSight {
    // An obstacle's solid part is on the road within sight of the train's head.
    bool blocked = false;
};

class CasualPlayer {
public:
    explicit CasualPlayer(uint64_t seed) : rng_(seed) {}

    // Called once a frame while a level is played, with the train's head (the master follower);
    // whether the finger is down this frame. `holding` is whether it was down the frame before.
    bool ShouldHold(SplineFollower& head, bool holding);
    // What the player sees: the obstacles' boxes as they are now against the road ahead of the head.
    static CasualSight Look(SplineFollower& head);

    // Seconds from seeing a change to acting on it: mean, spread, and the limits of a draw.
    static constexpr double kReactionMean = 0.25;
    static constexpr double kReactionSpread = 0.05;
    static constexpr double kReactionLow = 0.15;
    static constexpr double kReactionHigh = 0.40;
    // A lift comes this much earlier (negative) or later than the reaction time alone.
    static constexpr double kHoldErrorLow = -0.08;
    static constexpr double kHoldErrorHigh = 0.15;
    // Seconds a player waits at a blocked road before running through anyway, and for how long.
    static constexpr double kPatience = 2.5;
    static constexpr double kDash = 0.8;

private:
    void Reset(SplineFollower& head);
    // The delay before the next change of the finger, drawn when the last one happened.
    double DrawDelay(bool holding);

    struct Seen {
        double time;
        bool wantHold;
    };
    std::mt19937_64 rng_;
    eng::Ref<SplineFollower> of_;
    // What the player wanted in the last frames, oldest first (at most a reaction time's worth is needed).
    std::deque<Seen> seen_;
    double delay_ = kReactionMean;
    double waitingSince_ = -1;
    double dashUntil_ = -1;
};
