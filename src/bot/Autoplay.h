#pragma once
// A player bot for headless runs: it starts each level, holds the finger, lifts it before an obstacle
// whose motion would hit the train on its way past (see PassPlanner), and continues after the win or
// fail screen. The start, continue and retry buttons are tapped where they are on the screen, through
// the touch input, as a player would. It counts what happened from the game's events.
#include <optional>
#include <string>
#include <vector>

#include "bot/BotProfile.h"
#include "bot/CasualPlayer.h"
#include "bot/PassPlanner.h"
#include "flow/GameEvents.h"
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
    // levels: stop after this many finished levels (0: never). seed: the casual player's own noise.
    explicit AutoplayBot(int levels, BotProfile profile = BotProfile::Expert, uint64_t seed = 1);
    ~AutoplayBot() override;
    void OnInput() override;
    bool Done() const { return levels_ > 0 && stats_.played >= levels_; }
    const AutoplayStats& Stats() const { return stats_; }

    // The centre of the visible button whose click calls `operation` ("GameManager.WinToBeforeFunction"),
    // as a touch position (0..1 from the top left); none while no such button shows.
    static std::optional<eng::Vec2> ButtonCentre(const std::string& operation);

private:
    // One step of a tap on the button that calls `operation`, called once a frame until it returns
    // true: the finger goes down on the button, and is lifted on the next frame.
    bool Tap(const std::string& operation);
    // Whether the finger should be down this frame.
    bool ShouldHold(const PassOutlook& outlook);

    int levels_;
    AutoplayStats stats_;
    GameEvents::Subscription events_;
    bool levelEnded_ = false;
    int framesInState_ = 0;
    bool holding_ = false;
    bool started_ = false;
    int waitedFrames_ = 0;
    int dashFrames_ = 0;
    bool tapDown_ = false;
    bool tapped_ = false;
    // The fewest eggs a pass would have cost since the bot began to wait.
    int fewestWhileWaiting_ = 0;
    PassPlanner planner_;
    BotProfile profile_;
    CasualPlayer casual_;
};
