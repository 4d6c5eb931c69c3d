// The master follower: speed and units, joints between pieces, the ends of the path, pauses, the
// level end, and the content it reads. Paths are straight pieces along +z laid end to end, so a
// position's z is its distance along the path.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "flow/GameControl.h"
#include "platform/content/Content.h"
#include "platform/core/Errors.h"
#include "splines/Register.h"
#include "splines/SplineFollower.h"
#include "train/LinkedSplineFollower.h"
#include "train/Register.h"

namespace {

using Behaviour = SplineFollowerBehaviour;
using Stops = SplineFollowerStops;
using Unit = SplineFollowerSpeedUnit;

// A row that notes when it is told the level is finished.
class RecordingRow : public LinkedSplineFollower {
public:
    std::vector<std::string>* finished = nullptr;
    void OnFinishLevel() override {
        if (finished) finished->push_back(gameObject().name);
    }
};

class SplineFollowerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        // Rows turn onto their slot within one frame.
        world->CreateObject("GameControl").AddComponent<GameControl>().normalSmoothRot = 1000;
    }

    // A straight piece along +z from z = start; any length, zero included.
    Spline& Piece(float start, float length) {
        eng::GameObject& go = world->CreateObject("Piece");
        go.transform().SetPosition({0, 0, start});
        Spline& spline = go.AddComponent<Spline>();
        spline.Reset();
        spline.SetControlPointsPositions(
            {{0, 0, 0}, {0, 0, length / 3}, {0, 0, 2 * length / 3}, {0, 0, length}});
        return spline;
    }

    // A follower on pieces of the given lengths laid end to end from z = 0. It starts on the next frame.
    SplineFollower& Follower(const std::vector<float>& lengths, float speed) {
        SplineFollower& follower = world->CreateObject("Train").AddComponent<SplineFollower>();
        float start = 0;
        for (float length : lengths) {
            follower.splines.push_back(Piece(start, length));
            start += length;
        }
        follower.speed = speed;
        return follower;
    }

    // A row appended behind the master; the default smoothing snaps it onto its slot every frame.
    template <class Row = LinkedSplineFollower>
    Row& AddRow(SplineFollower& master, int followingOffset, float smoothing = 1000,
                const char* name = "Row") {
        Row& row = world->CreateObject(name).AddComponent<Row>();
        row.followingOffset = followingOffset;
        row.linkedFollowerSmoothSpeed = smoothing;
        master.linkedFollowers.push_back(row);
        return row;
    }

    static std::shared_ptr<int> CountLevelEnds(SplineFollower& follower) {
        auto count = std::make_shared<int>(0);
        follower.OnLevelEnd.Subscribe([count] { ++*count; });
        return count;
    }

    // The scene has no GameManager, so each call of WinGame reads it as none and the null reference
    // is logged under the event that made the call.
    int WinAttempts() const { return log.Count(eng::LogLevel::Error, "OnLevelEnd"); }

    static float Z(const eng::Component& c) { return c.transform().position().z; }

    static float PathLength(SplineFollower& follower) {
        float total = 0;
        for (auto& spline : follower.splines) total += spline->GetTotalDistance(true);
        return total;
    }

    // Runs frames until the follower has raised OnLevelEnd `ends` times in all; returns the frames
    // run and the largest distance covered in one of them.
    struct Run {
        int frames = 0;
        float longestStep = 0;
        bool monotonic = true;
    };
    Run RunUntilEnds(SplineFollower& follower, const int& count, int ends, double dt, int maxFrames = 2000) {
        Run run;
        const float direction = follower.speed >= 0 ? 1.0f : -1.0f;
        while (count < ends && run.frames < maxFrames) {
            const float before = Z(follower);
            Frames(1, dt);
            ++run.frames;
            const float step = Z(follower) - before;
            run.longestStep = std::max(run.longestStep, std::abs(step));
            if (step * direction < -1e-4f) run.monotonic = false;
        }
        return run;
    }
};

TEST_F(SplineFollowerTest, EverySpeedUnitIsConvertedToUnitsPerSecond) {
    struct Case {
        Unit unit;
        float speed;
    };
    // Each of these is 10 units a second.
    const Case cases[] = {{Unit::ms, 10}, {Unit::kph, 36}, {Unit::mph, 22.37f}, {Unit::kn, 19.44f}};
    std::vector<SplineFollower*> followers;
    for (const Case& c : cases) {
        SplineFollower& f = Follower({40}, c.speed);
        f.speedUnit = c.unit;
        followers.push_back(&f);
    }
    Frames(4, 0.25);
    for (size_t i = 0; i < followers.size(); ++i) {
        EXPECT_NEAR(Z(*followers[i]), 10, 0.01) << "unit " << static_cast<int>(cases[i].unit);
        EXPECT_NEAR(followers[i]->GetConvertedSpeedUnit(), 10, 1e-3);
    }
}

TEST_F(SplineFollowerTest, AtSpeedZeroTheMasterHoldsWhileItsRowsStillSettle) {
    SplineFollower& f = Follower({20}, 0);
    f.customStartPosition = 50;
    // Smoothing 10 at 0.05 s a frame closes half the remaining gap each frame.
    LinkedSplineFollower& row = AddRow(f, 4, 10);
    row.transform().SetPosition({3, 0, 0});
    const eng::Vec3 slot{0, 0, 8};

    Frames(1, 0.05);
    const eng::Vec3 master = f.transform().position();
    EXPECT_NEAR(master.z, 10, 1e-3);
    EXPECT_EQ(f._cicleDuration, 0);
    float gap = eng::Magnitude(row.transform().position() - slot);
    for (int i = 0; i < 8; ++i) {
        Frames(1, 0.05);
        EXPECT_EQ(f.transform().position(), master);
        const float now = eng::Magnitude(row.transform().position() - slot);
        EXPECT_NEAR(now, gap * 0.5f, 1e-3);
        gap = now;
    }
}

TEST_F(SplineFollowerTest, TheOvershootAtAJointIsCarriedOverInBothDirections) {
    // At 70 % of a 10-unit piece, 30 units a second for 0.2 s ends 0.3 of the piece past its end,
    // which is 0.15 of the next piece, twice as long.
    SplineFollower& f = Follower({10, 20}, 30);
    f.customStartPosition = 70;
    Frames(1, 0.2);
    EXPECT_EQ(f.CurrentSplineIndex(), 1);
    EXPECT_NEAR(f._splineProgress, 0.15f, 1e-3);
    EXPECT_NEAR(Z(f), 13, 0.01);

    // Back 6 units: 3 past the joint, which is 0.7 of the first piece.
    f.speed = -30;
    Frames(1, 0.2);
    EXPECT_EQ(f.CurrentSplineIndex(), 0);
    EXPECT_NEAR(f._splineProgress, 0.7f, 1e-3);
    EXPECT_NEAR(Z(f), 7, 0.01);
}

TEST_F(SplineFollowerTest, TheEndOfThePathFollowsTheBehaviourAndRaisesOnLevelEndOnce) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        float speed;
        float startPercent;
        float progress;
        float z;
        float speedAfter;
    };
    // One 10-unit piece at 10 units a second; one 0.25 s frame goes 0.15 past the end or the start.
    const Case cases[] = {
        {"stop at the end", Behaviour::StopAtTheEnd, 10, 90, 1, 10, 10},
        {"stop at the start", Behaviour::StopAtTheEnd, -10, 10, 0, 0, -10},
        {"loop from the end", Behaviour::Loop, 10, 90, 0.15f, 1.5f, 10},
        {"loop from the start", Behaviour::Loop, -10, 10, 0.85f, 8.5f, -10},
        {"turn round at the end", Behaviour::BackAndForward, 10, 90, 1, 10, -10},
        {"turn round at the start", Behaviour::BackAndForward, -10, 10, 0, 0, 10},
    };
    std::vector<SplineFollower*> followers;
    std::vector<std::shared_ptr<int>> ends;
    for (const Case& c : cases) {
        SplineFollower& f = Follower({10}, c.speed);
        f.followerBehaviour = c.behaviour;
        f.customStartPosition = c.startPercent;
        followers.push_back(&f);
        ends.push_back(CountLevelEnds(f));
    }
    Frames(1, 0.25);
    for (size_t i = 0; i < followers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const SplineFollower& f = *followers[i];
        EXPECT_EQ(*ends[i], 1);
        EXPECT_TRUE(f.didFinishLevel);
        EXPECT_NEAR(f._splineProgress, cases[i].progress, 1e-3);
        EXPECT_NEAR(Z(f), cases[i].z, 0.01);
        EXPECT_EQ(f.speed, cases[i].speedAfter);
    }
    EXPECT_EQ(WinAttempts(), 6);

    std::vector<float> held;
    for (SplineFollower* f : followers) held.push_back(Z(*f));
    Frames(20, 0.25);
    for (size_t i = 0; i < followers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(*ends[i], 1);
        EXPECT_EQ(Z(*followers[i]), held[i]);
    }
    EXPECT_EQ(WinAttempts(), 6);
}

TEST_F(SplineFollowerTest, StopsHaltTheMasterAndItsRowsAtJointsAndAtTheEnd) {
    struct Case {
        Stops stops;
        int haltedBeforeTheEnd;
        int haltedAfterTheEnd;
    };
    // Two 10-unit pieces at 10 units a second in 0.25 s frames: a 2 s stop is 8 frames.
    const Case cases[] = {{Stops::EachSpline, 8, 8}, {Stops::LastSpline, 0, 8}, {Stops::Disabled, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stops));
        SplineFollower& f = Follower({10, 10}, 10);
        f.followerBehaviour = Behaviour::BackAndForward;
        f.cycleEndStops = c.stops;
        // Made non-negative when the follower starts.
        f.cycleStopTime = -2;
        // A slow row, so that any step it were given during a halt would show.
        LinkedSplineFollower& row = AddRow(f, 4, 1);
        auto ends = CountLevelEnds(f);

        int haltedBefore = 0, haltedAfter = 0, rowMovedWhileHalted = 0;
        bool afterTheEnd = false, runningAgain = false;
        for (int frame = 0; frame < 60 && !runningAgain; ++frame) {
            const eng::Vec3 master = f.transform().position(), rowAt = row.transform().position();
            Frames(1, 0.25);
            if (*ends == 1 && !afterTheEnd) {
                // The frame that reaches the end places the master there; the pause starts after it.
                afterTheEnd = true;
                // Let the follower carry on past the level end to show the pause it takes there.
                f.didFinishLevel = false;
                continue;
            }
            const bool halted = f.transform().position() == master;
            if (halted && row.transform().position() != rowAt) ++rowMovedWhileHalted;
            if (afterTheEnd) {
                if (halted)
                    ++haltedAfter;
                else
                    runningAgain = true;
            } else if (halted) {
                ++haltedBefore;
            }
        }
        EXPECT_EQ(f.cycleStopTime, 2);
        EXPECT_EQ(*ends, 1);
        EXPECT_TRUE(runningAgain);
        EXPECT_EQ(haltedBefore, c.haltedBeforeTheEnd);
        EXPECT_EQ(haltedAfter, c.haltedAfterTheEnd);
        EXPECT_EQ(rowMovedWhileHalted, 0);
    }
}

TEST_F(SplineFollowerTest, ReversingMidSegmentTurnsRoundWithoutAJump) {
    SplineFollower& f = Follower({20}, 10);
    // 3.5 units along: halfway between two samples.
    Frames(7, 0.05);
    const float turnedAt = Z(f);
    ASSERT_NEAR(turnedAt, 3.5f, 1e-3);
    f.speed = -10;
    Frames(1, 0.05);
    EXPECT_NEAR(Z(f), turnedAt - 0.5f, 1e-3);
    f.speed = 10;
    Frames(1, 0.05);
    EXPECT_NEAR(Z(f), turnedAt, 1e-3);
}

struct PathCase {
    const char* name;
    std::vector<float> lengths;
    // How far a row two samples behind the master trails it on the last piece, in units.
    float rowLagOnLastPiece;
};
// Pieces shorter than one unit are sampled as a single gap.
const PathCase kPaths[] = {
    {"whole units", {10, 20, 5}, 2},
    {"fractional lengths", {12.5f, 7.25f, 3.6f}, 2.4f},
    {"a piece shorter than one unit", {10, 0.5f, 10}, 2},
};

TEST_F(SplineFollowerTest, TheMasterRunsAWholePathAtConstantSpeedAndWinsOnce) {
    for (const PathCase& path : kPaths) {
        SCOPED_TRACE(path.name);
        SplineFollower& f = Follower(path.lengths, 10);
        LinkedSplineFollower& row = AddRow(f, 4);
        auto ends = CountLevelEnds(f);
        const int winsBefore = WinAttempts();
        // 0.4 units a frame, less than the shortest piece: a frame crosses at most one joint.
        const double dt = 0.04;
        Frames(1, dt);
        const float length = PathLength(f);

        const Run run = RunUntilEnds(f, *ends, 1, dt);
        ASSERT_EQ(*ends, 1);
        EXPECT_NEAR((run.frames + 1) * dt, length / 10, dt);
        // The same distance every frame, joints included.
        EXPECT_LE(run.longestStep, 0.4f + 1e-3f);
        EXPECT_TRUE(run.monotonic);
        EXPECT_NEAR(Z(f), length, 1e-3);
        // The frame that reached the end still placed the row.
        EXPECT_NEAR(Z(row), length - path.rowLagOnLastPiece, 1e-3);
        EXPECT_TRUE(f.didFinishLevel);

        Frames(10, dt);
        EXPECT_EQ(*ends, 1);
        EXPECT_EQ(WinAttempts() - winsBefore, 1);
        EXPECT_NEAR(Z(f), length, 1e-3);
    }
}

TEST_F(SplineFollowerTest, TurningRoundAtTheEndRunsBackOverEveryJointAtTheSameSpeed) {
    for (const PathCase& path : kPaths) {
        SCOPED_TRACE(path.name);
        SplineFollower& f = Follower(path.lengths, 10);
        f.followerBehaviour = Behaviour::BackAndForward;
        auto ends = CountLevelEnds(f);
        const double dt = 0.04;
        RunUntilEnds(f, *ends, 1, dt);
        ASSERT_EQ(*ends, 1);
        ASSERT_EQ(f.speed, -10);
        const float length = PathLength(f);

        f.didFinishLevel = false;
        const Run back = RunUntilEnds(f, *ends, 2, dt);
        ASSERT_EQ(*ends, 2);
        EXPECT_NEAR(back.frames * dt, length / 10, dt);
        EXPECT_LE(back.longestStep, 0.4f + 1e-3f);
        EXPECT_TRUE(back.monotonic);
        EXPECT_NEAR(Z(f), 0, 1e-3);
        EXPECT_EQ(f.speed, 10);
    }
}

TEST_F(SplineFollowerTest, APieceWithoutLengthIsSteppedOverRatherThanHoldingTheTrain) {
    SplineFollower& f = Follower({10, 0, 10}, 10);
    auto ends = CountLevelEnds(f);
    const Run run = RunUntilEnds(f, *ends, 1, 0.1, 100);
    ASSERT_EQ(*ends, 1);
    EXPECT_TRUE(std::isfinite(Z(f)));
    EXPECT_NEAR(Z(f), 20, 1e-3);
    // Crossing it costs at most the frame spent on it and the overshoot carried into it.
    EXPECT_LE(run.frames, 20 + 2);
    EXPECT_TRUE(run.monotonic);
}

TEST_F(SplineFollowerTest, EveryPieceIsSampledIntoWholeEvenGapsOfAtLeastOneUnit) {
    struct Case {
        float length;
        size_t samples;
    };
    // A piece of length d gets floor(d) + 1 samples; one shorter than a unit (or with no length)
    // still gets its two ends.
    const Case cases[] = {{10, 11}, {7.25f, 8}, {0.5f, 2}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SplineFollower& f = Follower({c.length}, 0);
        const auto& arrays = f.NormalizedOrientedPoints();
        ASSERT_EQ(arrays.size(), 1u);
        const std::vector<OrientedPoint>& samples = arrays[0];
        ASSERT_EQ(samples.size(), c.samples);
        const float gap = c.length / static_cast<float>(c.samples - 1);
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR(samples[i].Position().z, gap * static_cast<float>(i), 1e-3) << "sample " << i;
    }
}

TEST_F(SplineFollowerTest, StartPositionsStayOnTheFirstPiece) {
    struct Case {
        float percent;
        // Where the first step puts the master (progress along the piece).
        float firstFrameZ;
        // Where MoveToStartPosition snaps it (a whole sample of the piece's 11).
        float snappedZ;
    };
    const Case cases[] = {
        {0, 0, 0},
        {25, 2.5f, 2},
        {50, 5, 5},
        // Past the end: the last sample, not one beyond it, and no level end on the first step.
        {100, 10, 10},
        {150, 10, 10},
        {-20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        SplineFollower& f = Follower({10}, 0);
        f.customStartPosition = c.percent;
        auto ends = CountLevelEnds(f);
        Frames(1, 0.1);
        EXPECT_NEAR(Z(f), c.firstFrameZ, 1e-3);
        EXPECT_EQ(*ends, 0);

        f.MoveToStartPosition();
        EXPECT_NEAR(Z(f), c.snappedZ, 1e-3);
        EXPECT_TRUE(f.isAdded);
        // The snap holds for one frame whatever the speed; a speed set meanwhile is not lost.
        f.speed = 10;
        Frames(1, 0.1);
        EXPECT_NEAR(Z(f), c.snappedZ, 1e-3);
        EXPECT_FALSE(f.isAdded);
        Frames(1, 0.1);
        EXPECT_GT(f._cicleDuration, 0);
    }
}

TEST_F(SplineFollowerTest, WithoutPiecesEveryStepDoesNothing) {
    SplineFollower& f = world->CreateObject("Train").AddComponent<SplineFollower>();
    f.speed = 10;
    f.transform().SetPosition({1, 2, 3});
    LinkedSplineFollower& row = AddRow(f, 4);
    auto ends = CountLevelEnds(f);
    Frames(5, 0.1);
    f.MoveToStartPosition();
    f.MoveLinkedFollowersToStartPosition();
    Frames(2, 0.1);
    EXPECT_EQ(f.transform().position(), eng::Vec3(1, 2, 3));
    EXPECT_EQ(row.transform().position(), eng::Vec3(0, 0, 0));
    EXPECT_FALSE(f.isAdded);
    EXPECT_EQ(*ends, 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(SplineFollowerTest, TheLevelEndFinishesTheFollowerTellsTheRowsFrontToBackThenWins) {
    SplineFollower& f = Follower({10}, 0);
    std::vector<std::string> finished;
    AddRow<RecordingRow>(f, 4, 1000, "Front").finished = &finished;
    AddRow<RecordingRow>(f, 4, 1000, "Back").finished = &finished;
    Frames(1, 0.1);
    // WinGame is the last step; with no GameManager in the scene it reads as none.
    EXPECT_THROW(f.LevelEndBehaviour(), eng::NullReferenceError);
    EXPECT_TRUE(f.didFinishLevel);
    EXPECT_EQ(finished, (std::vector<std::string>{"Front", "Back"}));

    f.speed = 10;
    Frames(5, 0.1);
    EXPECT_EQ(Z(f), 0);
}

TEST_F(SplineFollowerTest, OnLevelEndCallsItsSubscribersInOrderAndOutlivesAFaultyOne) {
    LevelFinishEvent event;
    std::vector<std::string> calls;
    LevelFinishEvent::Subscription last = 0;
    bool subscribedLate = false;
    event.Subscribe([&] {
        calls.push_back("first");
        // Removing a later subscriber skips it; adding one waits for the next raise.
        event.Unsubscribe(last);
        if (!subscribedLate) event.Subscribe([&] { calls.push_back("late"); });
        subscribedLate = true;
    });
    event.Subscribe([&] {
        calls.push_back("faulty");
        throw eng::NullReferenceError("gone");
    });
    last = event.Subscribe([&] { calls.push_back("removed"); });

    event.Invoke(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "faulty"}));
    calls.clear();
    event.Invoke(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "faulty", "late"}));
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "OnLevelEnd"), 2);

    event.Unsubscribe(12345);
    EXPECT_EQ(event.SubscriberCount(), 3u);
}

TEST_F(SplineFollowerTest, ACopyKeepsTheSettingsButNoneOfTheSubscriptions) {
    RegisterSplineComponents();
    RegisterSplineComponents();
    RegisterTrainComponents();
    const eng::ComponentType* type = eng::ComponentRegistry::Get().Find("SplineFollower");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(eng::ComponentRegistry::Get().Find("LinkedSplineFollower"), nullptr);

    SplineFollower original;
    original.speed = 12;
    original.followerBehaviour = Behaviour::Loop;
    int calls = 0;
    original.OnLevelEnd.Subscribe([&] { ++calls; });
    std::unique_ptr<eng::Component> clone = type->clone(original);
    auto& copy = static_cast<SplineFollower&>(*clone);
    EXPECT_EQ(copy.speed, 12);
    EXPECT_EQ(copy.followerBehaviour, Behaviour::Loop);
    EXPECT_EQ(copy.OnLevelEnd.SubscriberCount(), 0u);
    copy.OnLevelEnd.Invoke(nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(original.OnLevelEnd.SubscriberCount(), 1u);
}

TEST_F(SplineFollowerTest, ContentNamesTheEnumerationsAndRejectsUnknownNames) {
    SplineFollower f;
    eng::ReadContext ctx(nullptr, nullptr, nullptr);
    const eng::Json good =
        eng::Json::parse(R"({"speed": 30, "speedUnit": "kph", "followerBehaviour": "BackAndForward",
        "cycleEndStops": "EachSpline", "cycleStopTime": 2, "followersOffset": 1,
        "linkedFollowersBehaviour": "Overflow", "customStartPosition": 5, "applySplineRotation": false})");
    ASSERT_TRUE(eng::ReadFields(eng::FieldsOf<SplineFollower>(), &f, good, ctx, eng::FieldMode::SkipRefs))
        << ctx.error();
    EXPECT_EQ(f.speedUnit, Unit::kph);
    EXPECT_EQ(f.followerBehaviour, Behaviour::BackAndForward);
    EXPECT_EQ(f.cycleEndStops, Stops::EachSpline);
    EXPECT_EQ(f.linkedFollowersBehaviour, LinkedFollowerBehaviour::Overflow);
    EXPECT_FALSE(f.applySplineRotation);

    eng::ReadContext bad(nullptr, nullptr, nullptr);
    EXPECT_FALSE(eng::ReadFields(eng::FieldsOf<SplineFollower>(), &f,
                                 eng::Json::parse(R"({"speedUnit": "furlongs"})"), bad,
                                 eng::FieldMode::SkipRefs));
    EXPECT_NE(bad.error().find("not a known value"), std::string::npos) << bad.error();
}

}  // namespace
