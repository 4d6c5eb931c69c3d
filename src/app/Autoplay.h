#pragma once
// A player bot for headless runs: it starts each level, holds the finger, lifts it before an obstacle
// whose motion would hit the train on its way past (see PassPlanner), and continues after the win or
// fail screen. It counts what happened from the game's own log lines.
#include <string>
#include <vector>

#include "app/PassPlanner.h"
#include "platform/scene/World.h"

struct AutoplayStats {
    int played = 0;
    int won = 0;
    int lost = 0;
    int eggsCollected = 0;
    int eggsLost = 0;
    // Seconds of game simulated, and of real time the frames took.
    double playSeconds = 0;
    double wallSeconds = 0;
    // "autoplay: … eggs lost, 234.2 s of play in 0.47 s".
    std::string Summary() const;
};

class AutoplayBot final : public eng::WorldSystem {
public:
    // levels: stop after this many finished levels (0: never).
    explicit AutoplayBot(int levels);
    ~AutoplayBot() override;
    void OnInput() override;
    bool Done() const { return levels_ > 0 && stats_.played >= levels_; }
    const AutoplayStats& Stats() const { return stats_; }

private:
    // Whether the finger should be down this frame.
    bool ShouldHold(const PassOutlook& outlook);

    int levels_;
    AutoplayStats stats_;
    int sink_ = 0;
    bool levelEnded_ = false;
    int framesInState_ = 0;
    bool holding_ = false;
    bool started_ = false;
    int waitedFrames_ = 0;
    int dashFrames_ = 0;
    // The fewest eggs a pass would have cost since the bot began to wait.
    int fewestWhileWaiting_ = 0;
    PassPlanner planner_;
};
