// The game's event stream: delivery order, subscriptions that end with their owner, events from
// another thread, and the events a real level raises beside its log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "RoadFixture.h"
#include "TestWorld.h"
#include "flow/GameEvents.h"

namespace {

std::string Text(const GameEvent& e) {
    return ToText(e);
}

TEST(GameEventStream, EveryoneHearsOneOrderAndSubscriptionsEndWithTheirOwners) {
    eng::test::TestWorld tw;
    GameEvents& stream = GameEvents::Of(tw.world());
    std::vector<std::string> first, owned, last;
    GameEvents::Subscription a = stream.Subscribe([&](const GameEvent& e) { first.push_back(Text(e)); });
    eng::Component& owner = tw.Create("Owner").AddComponent<eng::test::Recorder>("owner", false);
    // The component's handler raises an event of its own while the first one is being delivered.
    stream.Subscribe(owner, [&](const GameEvent& e) {
        owned.push_back(Text(e));
        if (std::holds_alternative<events::LevelWon>(e)) GameEvents::Raise(events::ScreenShown{"Win"});
    });
    GameEvents::Subscription c = stream.Subscribe([&](const GameEvent& e) { last.push_back(Text(e)); });

    GameEvents::Raise(events::LevelWon{3});
    const std::vector<std::string> both = {"win level=3", "screen Win"};
    EXPECT_EQ(first, both);
    EXPECT_EQ(owned, both);
    EXPECT_EQ(last, both) << "the nested event waits until the first has reached everyone";

    tw.world().DestroyImmediate(owner.gameObject());
    a.Reset();
    GameEvents::Raise(events::LevelLost{4});
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(owned.size(), 2u);
    EXPECT_EQ(last.back(), "lose level=4");
    EXPECT_EQ(stream.SubscriberCount(), 1u);

    // A handler that throws is logged against the frame guard; the others still hear the event.
    GameEvents::Subscription thrower = stream.Subscribe([](const GameEvent&) { throw std::runtime_error("boom"); });
    GameEvents::Subscription after = stream.Subscribe([&](const GameEvent& e) { last.push_back(Text(e)); });
    GameEvents::Raise(events::LevelStarted{5, 1, true});
    EXPECT_EQ(std::count(last.begin(), last.end(), "level-start level=5 theme=1 bonus=yes"), 2);
    EXPECT_EQ(tw.Errors(), 1);
}

TEST(GameEventStream, AnEventFromAnotherThreadArrivesAtTheFrameEnd) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    GTEST_SKIP() << "the web build runs no threads";
#endif
    eng::test::TestWorld tw;
    EventRecording recording(GameEvents::Of(tw.world()));
    tw.Step(2);
    std::thread([] { GameEvents::Raise(events::SoundPlayed{"Pop"}); }).join();
    EXPECT_TRUE(recording.Lines().empty()) << "not delivered on the raising thread";
    tw.Step();
    EXPECT_EQ(recording.Lines(), std::vector<std::string>{"3 sound Pop"});
}

TEST(GameEventStream, ASubscriptionMayOutliveItsWorld) {
    GameEvents::Subscription kept;
    {
        eng::test::TestWorld tw;
        kept = GameEvents::Of(tw.world()).Subscribe([](const GameEvent&) {});
        EXPECT_TRUE(kept);
    }
    EXPECT_FALSE(kept);
    kept.Reset();
    // A fresh world has a fresh stream.
    eng::test::TestWorld next;
    EXPECT_EQ(GameEvents::Of(next.world()).SubscriberCount(), 0u);
}

class GameEventsPlayTest : public RoadFixture {};

// Kinds (first word) of the lines in order, without the frame numbers.
std::vector<std::string> Kinds(const std::vector<std::string>& lines) {
    std::vector<std::string> kinds;
    for (const std::string& line : lines) {
        const size_t a = line.find(' ') + 1;
        kinds.push_back(line.substr(a, line.find(' ', a) - a));
    }
    return kinds;
}

TEST_F(GameEventsPlayTest, ALevelPlayedThroughRaisesItsEventsBesideItsLogLines) {
    // Recorded from the start: the stream is the world's, and the level is assembled in StartRoad.
    EventRecording recording(GameEvents::Of(*world));
    // Road eggs, and a spinner that the held train cannot pass unhurt (whatever order they are drawn in).
    StartRoad({"Pieces/EggRow", "Pieces/EggStraight", "Pieces/SpinnerStraight"});
    RunHeld([] {}, 90);
    const std::vector<std::string>& lines = recording.Lines();
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    SCOPED_TRACE(all);

    // The kinds in their order, each repeated kind counted once.
    std::vector<std::string> kinds = Kinds(lines);
    std::vector<std::string> order;
    for (const std::string& k : kinds)
        if (order.empty() || order.back() != k) order.push_back(k);
    auto at = [&](const std::string& kind) { return std::find(order.begin(), order.end(), kind) - order.begin(); };
    for (const char* kind : {"level-ready", "level-start", "egg-collected", "egg-cracked", "finish", "win"})
        ASSERT_NE(at(kind), static_cast<long>(order.size())) << kind;
    EXPECT_LT(at("level-ready"), at("level-start"));
    EXPECT_LT(at("level-start"), at("egg-collected"));
    EXPECT_LT(at("egg-collected"), at("finish"));
    EXPECT_LT(at("egg-cracked"), at("finish"));
    EXPECT_LT(at("finish"), at("win"));

    // Key fields.
    auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
    };
    EXPECT_TRUE(has(" level-ready level=1 theme=0 bonus=no pool=Asansor pieces=3"));
    EXPECT_TRUE(has(" level-start level=1 theme=0 bonus=no"));
    EXPECT_TRUE(has(" finish at=road-end"));
    // The finish gate cheers the win, whichever of the gate and the road's end came first.
    EXPECT_TRUE(has(" sound Cheer"));
    EXPECT_TRUE(has(" win level=1"));
    EXPECT_TRUE(has(" screen Ingame"));
    EXPECT_TRUE(has(" screen Win"));
    EXPECT_FALSE(has(" lose level=1"));
    // Each crack names the obstacle's object, and each event stands beside its log line.
    int cracks = 0, collected = 0;
    for (const std::string& line : lines) {
        if (line.find(" egg-cracked by=") != std::string::npos) {
            ++cracks;
            const std::string by = line.substr(line.find("by=") + 3, line.find(" eggs-left") - line.find("by=") - 3);
            EXPECT_EQ(by, "SpinnerBar") << line;
        }
        if (line.find(" egg-collected ") != std::string::npos) ++collected;
    }
    EXPECT_EQ(cracks, log.Count("cracked by "));
    EXPECT_EQ(collected, log.Count("collected: "));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "win"), log.Count("Win : 1"));

    // Frames never go backwards.
    std::vector<int> frames;
    for (const std::string& line : lines) frames.push_back(std::stoi(line));
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
}

}  // namespace
