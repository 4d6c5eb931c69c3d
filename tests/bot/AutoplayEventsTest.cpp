// The bot and the report learn what happened in play from the game's events, not from the log: a
// reworded (or missing) log line changes neither, and their counts agree with the log the game writes.
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "bot/Autoplay.h"
#include "flow/GameEvents.h"
#include "report/PlayReport.h"

namespace {

class AutoplayEventsTest : public GameFixture {};

TEST_F(AutoplayEventsTest, TheBotAndTheReportCountEventsAndIgnoreLogText) {
    AutoplayBot& bot = world->AddSystem<AutoplayBot>(0);
    PlayRecorder& recorder = world->AddSystem<PlayRecorder>();
    LoadMain();
    Frames(3);
    ASSERT_EQ(recorder.Report().levels.size(), 1u) << log.Dump();

    // The log lines the old matching looked for, with no event behind them.
    eng::Log::Info("AnalyticsManager", "Win : 1");
    eng::Log::Info("AnalyticsManager", "Lose : 1");
    eng::Log::Info("Eggy", "collected: 2 eggs in 1 rows");
    eng::Log::Info("Eggy", "cracked by Hammer: 1 eggs left");
    EXPECT_EQ(bot.Stats().won + bot.Stats().lost + bot.Stats().eggsCollected + bot.Stats().eggsLost, 0);
    EXPECT_FALSE(recorder.Report().levels.back().ended);

    // The events, with no egg log line beside them (analytics still logs the loss it reports).
    log.Clear();
    GameEvents::Raise(events::EggCollected{2, 1});
    GameEvents::Raise(events::EggCracked{"Hammer", 1, eng::Vec3(0)});
    GameEvents::Raise(events::LevelLost{1});
    EXPECT_EQ(log.Count("collected: ") + log.Count("cracked by "), 0) << log.Dump();
    EXPECT_EQ(bot.Stats().eggsCollected, 1);
    EXPECT_EQ(bot.Stats().eggsLost, 1);
    EXPECT_EQ(bot.Stats().lost, 1);
    const LevelRecord& level = recorder.Report().levels.back();
    EXPECT_TRUE(level.ended);
    EXPECT_FALSE(level.won);
    EXPECT_EQ(level.eggsCollected, 1);
    EXPECT_EQ(level.eggsLost, 1);
    EXPECT_GE(level.lostOn, 0) << "the level counts against the piece of its last crack";
}

TEST_F(AutoplayEventsTest, ABotRunCountsWhatTheGameLogs) {
    AutoplayBot& bot = world->AddSystem<AutoplayBot>(3);
    PlayRecorder& recorder = world->AddSystem<PlayRecorder>();
    LoadMain();
    for (int i = 0; i < 3 * 72000 && !bot.Done(); ++i) Frames(1);
    ASSERT_TRUE(bot.Done()) << bot.Stats().Summary();
    const AutoplayStats& s = bot.Stats();
    EXPECT_EQ(s.won, log.Count("Win : "));
    EXPECT_EQ(s.lost, log.Count("Lose : "));
    EXPECT_EQ(s.eggsCollected, log.Count("collected: "));
    EXPECT_EQ(s.eggsLost, log.Count("cracked by "));
    EXPECT_GT(s.eggsCollected, 0);
    int collected = 0, lost = 0, won = 0;
    for (const LevelRecord& level : recorder.Report().levels) {
        collected += level.eggsCollected;
        lost += level.eggsLost;
        won += level.won;
    }
    EXPECT_EQ(collected, s.eggsCollected);
    EXPECT_EQ(lost, s.eggsLost);
    EXPECT_EQ(won, s.won);
}

}  // namespace
