// Tweens: progress through time, the update modes, completion, killing and the pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "TestWorld.h"
#include "platform/math/MathTestHelpers.h"
#include "platform/tween/Tween.h"

namespace eng::test {
namespace {

constexpr float kTol = 1e-4f;
// A quarter second is exact in binary, so progress lands on exact fractions of a one-second tween.
constexpr double kQuarter = 0.25;

struct TweenWorld : TestWorld {
    TweenManager& tweens() { return world().tweens(); }
    Transform& Mover(const char* name = "Mover") { return Create(name).transform(); }
};

TEST(TweenTest, ProgressFollowsTheEaseAndLandsExactlyOnTheTarget) {
    struct Case {
        Ease ease;
        // Distance covered after a quarter, half and the whole of a one-second move of 8 units.
        float quarter, half;
    };
    const Case cases[] = {
        {Ease::Linear, 2.0f, 4.0f},
        {Ease::InQuad, 0.5f, 2.0f},
        {Ease::OutQuad, 3.5f, 6.0f},
        {Ease::InOutQuad, 1.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EaseName(c.ease));
        TweenWorld tw;
        Transform& t = tw.Mover();
        t.SetLocalPosition(Vec3(0, 1, 0));
        tw.tweens().LocalMove(t, Vec3(8, 1, 0), 1.0f).SetEase(c.ease);
        tw.Step(1, kQuarter);
        EXPECT_VEC3_NEAR(t.localPosition(), Vec3(c.quarter, 1, 0), kTol);
        tw.Step(1, kQuarter);
        EXPECT_VEC3_NEAR(t.localPosition(), Vec3(c.half, 1, 0), kTol);
        tw.Step(2, kQuarter);
        EXPECT_EQ(t.localPosition(), Vec3(8, 1, 0));
        EXPECT_EQ(tw.tweens().ActiveCount(), 0);
    }
}

TEST(TweenTest, TheDefaultEaseIsOutQuad) {
    TweenWorld tw;
    float value = 0.0f;
    tw.tweens().To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 1.0f);
    tw.Step(2, kQuarter);
    EXPECT_NEAR(value, 0.75f, kTol);
}

TEST(TweenTest, EachKindOfTransformTweenDrivesItsOwnPart) {
    TweenWorld tw;
    Transform& parent = tw.Mover("Parent");
    parent.SetLocalPosition(Vec3(10, 0, 0));
    Transform& t = tw.Create("Child", &parent.gameObject()).transform();
    tw.tweens().Move(t, Vec3(0, 0, 4), 1.0f).SetEase(Ease::Linear);
    tw.tweens().Scale(parent, Vec3(3), 0.5f).SetEase(Ease::Linear);
    tw.Step(1, kQuarter);
    EXPECT_VEC3_NEAR(parent.localScale(), Vec3(2), kTol);
    tw.Step(3, kQuarter);
    // Move ends on its target in world space, though the parent was scaled on the way.
    EXPECT_VEC3_NEAR(t.position(), Vec3(0, 0, 4), kTol);
    EXPECT_VEC3_NEAR(parent.localScale(), Vec3(3), kTol);

    tw.tweens().RotateQuaternion(t, Euler(0, 90, 0), 1.0f).SetEase(Ease::Linear);
    tw.Step(2, kQuarter);
    EXPECT_SAME_ROTATION(t.rotation(), Euler(0, 45, 0));
}

TEST(TweenTest, DelayHoldsTheTweenAndItStartsFromWhereTheValueIsThen) {
    TweenWorld tw;
    float value = 0.0f;
    int completions = 0;
    tw.tweens()
        .To([&] { return value; }, [&](float v) { value = v; }, 10.0f, 1.0f)
        .SetEase(Ease::Linear)
        .SetDelay(0.5f)
        .OnComplete([&] { ++completions; });
    tw.Step(1, kQuarter);
    EXPECT_EQ(value, 0.0f);
    // Changed during the delay: the tween must pick this up as its start.
    value = 6.0f;
    tw.Step(1, kQuarter);
    EXPECT_FLOAT_EQ(value, 6.0f);
    tw.Step(2, kQuarter);
    EXPECT_NEAR(value, 8.0f, kTol);
    tw.Step(2, kQuarter);
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(completions, 1);
}

TEST(TweenTest, FixedStepTweensAdvanceOnlyInFixedSteps) {
    TweenWorld tw;
    tw.world().time().fixedDeltaTime = 0.25f;
    float fixedValue = 0.0f, frameValue = 0.0f;
    tw.tweens()
        .To([&] { return fixedValue; }, [&](float v) { fixedValue = v; }, 1.0f, 1.0f)
        .SetEase(Ease::Linear)
        .SetUpdate(TweenUpdate::Fixed);
    tw.tweens()
        .To([&] { return frameValue; }, [&](float v) { frameValue = v; }, 1.0f, 1.0f)
        .SetEase(Ease::Linear);
    // Frames of an eighth of a second: a fixed step every other frame.
    const float expectedFixed[] = {0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f};
    for (int frame = 0; frame < 6; ++frame) {
        tw.Step(1, 0.125);
        EXPECT_FLOAT_EQ(fixedValue, expectedFixed[frame]) << "frame " << frame + 1;
        EXPECT_FLOAT_EQ(frameValue, 0.125f * static_cast<float>(frame + 1)) << "frame " << frame + 1;
    }
    // With the time scale at 0 there are no fixed steps, so it holds.
    tw.world().time().timeScale = 0.0f;
    tw.Step(4, 0.125);
    EXPECT_FLOAT_EQ(fixedValue, 0.75f);
}

TEST(TweenTest, IndependentTweensKeepRunningWhenTheTimeScaleIsZero) {
    TweenWorld tw;
    tw.world().time().timeScale = 0.0f;
    float scaled = 0.0f, independent = 0.0f;
    int delayedCalls = 0;
    tw.tweens().To([&] { return scaled; }, [&](float v) { scaled = v; }, 1.0f, 1.0f).SetEase(Ease::Linear);
    tw.tweens()
        .To([&] { return independent; }, [&](float v) { independent = v; }, 1.0f, 1.0f)
        .SetEase(Ease::Linear)
        .SetUpdate(true);
    // Timers for a paused game: unscaled unless told otherwise.
    tw.tweens().DelayedCall(0.5f, [&] { ++delayedCalls; });
    tw.tweens().DelayedCall(
        0.5f, [&] { delayedCalls += 100; }, false);
    tw.Step(2, kQuarter);
    EXPECT_EQ(scaled, 0.0f);
    EXPECT_FLOAT_EQ(independent, 0.5f);
    EXPECT_EQ(delayedCalls, 1);
    tw.world().time().timeScale = 1.0f;
    tw.Step(2, kQuarter);
    EXPECT_FLOAT_EQ(scaled, 0.5f);
    EXPECT_EQ(independent, 1.0f);
    EXPECT_EQ(delayedCalls, 101);
}

TEST(TweenTest, CompletionCallsBackOnceAndCanChainANewTween) {
    TweenWorld tw;
    Transform& t = tw.Mover();
    std::vector<int> completed;
    tw.tweens().LocalMove(t, Vec3(1, 0, 0), 0.5f).OnComplete([&] {
        completed.push_back(1);
        // A tween made in a callback waits for the next update.
        tw.tweens().LocalMove(t, Vec3(1, 2, 0), 0.5f).SetEase(Ease::Linear).OnComplete([&] {
            completed.push_back(2);
        });
    });
    tw.Step(2, kQuarter);
    EXPECT_THAT(completed, ::testing::ElementsAre(1));
    EXPECT_VEC3_NEAR(t.localPosition(), Vec3(1, 0, 0), kTol);
    tw.Step(1, kQuarter);
    EXPECT_VEC3_NEAR(t.localPosition(), Vec3(1, 1, 0), kTol);
    tw.Step(5, kQuarter);
    EXPECT_THAT(completed, ::testing::ElementsAre(1, 2));
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);
}

TEST(TweenTest, KillingEndsTweensWithOrWithoutCompleting) {
    TweenWorld tw;
    Transform& a = tw.Mover("A");
    Transform& b = tw.Mover("B");
    int callbacks = 0;
    auto count = [&] { ++callbacks; };
    Tweener ta = tw.tweens().LocalMove(a, Vec3(4, 0, 0), 1.0f).SetEase(Ease::Linear).OnComplete(count);
    Tweener tb = tw.tweens().LocalMove(b, Vec3(4, 0, 0), 1.0f).SetEase(Ease::Linear).OnComplete(count);
    tw.tweens().DelayedCall(5.0f, count).SetTarget(a.gameObject());
    tw.Step(1, kQuarter);

    // KillTarget ends only the tweens of that object, where they are.
    EXPECT_EQ(tw.tweens().KillTarget(a.gameObject()), 2);
    EXPECT_FALSE(ta.IsActive());
    EXPECT_TRUE(tb.IsPlaying());
    tw.Step(1, kQuarter);
    EXPECT_VEC3_NEAR(a.localPosition(), Vec3(1, 0, 0), kTol);
    EXPECT_VEC3_NEAR(b.localPosition(), Vec3(2, 0, 0), kTol);

    // KillAll without completing: no callbacks and nothing moves any more.
    tw.tweens().To([] { return 0.0f; }, [](float) {}, 1.0f, 1.0f).OnComplete(count);
    EXPECT_EQ(tw.tweens().KillAll(), 2);
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);
    tw.Step(8, kQuarter);
    EXPECT_VEC3_NEAR(b.localPosition(), Vec3(2, 0, 0), kTol);
    EXPECT_EQ(callbacks, 0);
    // Calls on an ended tween do nothing.
    tb.SetDelay(1.0f).OnComplete(count).Kill(true);
    EXPECT_EQ(callbacks, 0);

    // Completing jumps to the end and calls back, once each.
    tw.tweens().LocalMove(b, Vec3(9, 0, 0), 1.0f).OnComplete(count).SetId(7);
    tw.tweens().LocalMove(a, Vec3(9, 0, 0), 1.0f).OnComplete(count);
    EXPECT_EQ(tw.tweens().KillId(7, true), 1);
    EXPECT_EQ(b.localPosition(), Vec3(9, 0, 0));
    EXPECT_EQ(tw.tweens().KillAll(true), 1);
    EXPECT_EQ(a.localPosition(), Vec3(9, 0, 0));
    EXPECT_EQ(callbacks, 2);
    tw.Step(4, kQuarter);
    EXPECT_EQ(callbacks, 2);
}

TEST(TweenTest, ATweenWhoseTargetIsDestroyedEndsQuietly) {
    struct Case {
        const char* name;
        void (*destroy)(World&, GameObject&);
    };
    const Case cases[] = {
        {"Destroy", [](World& w, GameObject& go) { w.Destroy(go); }},
        {"DestroyImmediate", [](World& w, GameObject& go) { w.DestroyImmediate(go); }},
        {"parent destroyed",
         [](World& w, GameObject& go) { w.DestroyImmediate(go.transform().parent()->gameObject()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweenWorld tw;
        GameObject& parent = tw.Create("Parent");
        GameObject& go = tw.Create("Go", &parent);
        int callbacks = 0;
        tw.tweens().LocalMove(go.transform(), Vec3(5, 0, 0), 1.0f).OnComplete([&] { ++callbacks; });
        tw.tweens()
            .Custom(
                go, nullptr, [](float) {}, 1.0f)
            .OnComplete([&] { ++callbacks; });
        tw.tweens().DelayedCall(1.0f, [&] { ++callbacks; }).SetTarget(go);
        tw.Step(1, kQuarter);
        c.destroy(tw.world(), go);
        tw.Step(8, kQuarter);
        EXPECT_EQ(callbacks, 0);
        EXPECT_EQ(tw.tweens().ActiveCount(), 0);
        EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
        EXPECT_EQ(tw.tweens().KillAll(true), 0);
    }
}

TEST(TweenTest, CapacityIsReservedAndSlotsAreRecycled) {
    TweenWorld tw;
    tw.tweens().SetCapacity(800, 200);
    ASSERT_GE(tw.tweens().TweenCapacity(), 800);
    EXPECT_GE(tw.tweens().SequenceCapacity(), 200);
    const int capacity = tw.tweens().TweenCapacity();

    std::vector<Transform*> movers;
    for (int i = 0; i < 100; ++i) movers.push_back(&tw.Mover());
    int completions = 0;
    std::vector<Tweener> firstRound;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 800; ++i) {
            Tweener t = tw.tweens()
                            .LocalMove(*movers[i % movers.size()], Vec3(static_cast<float>(round)), 0.5f)
                            .OnComplete([&] { ++completions; });
            if (round == 0) firstRound.push_back(t);
        }
        EXPECT_EQ(tw.tweens().ActiveCount(), 800);
        tw.Step(2, kQuarter);
        EXPECT_EQ(tw.tweens().ActiveCount(), 0);
    }
    EXPECT_EQ(completions, 2400);
    // The pool did not grow: every round ran in the slots of the first.
    EXPECT_EQ(tw.tweens().TweenCapacity(), capacity);
    // Handles of finished tweens stay dead even though their slots were reused.
    for (const Tweener& t : firstRound) ASSERT_FALSE(t.IsActive());
}

TEST(TweenTest, AutoKillOffKeepsAFinishedTweenUntilKilled) {
    TweenWorld tw;
    float value = 0.0f;
    int completions = 0;
    Tweener t = tw.tweens()
                    .To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 0.5f)
                    .SetAutoKill(false)
                    .OnComplete([&] { ++completions; });
    tw.Step(4, kQuarter);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(t.IsActive());
    EXPECT_FALSE(t.IsPlaying());
    t.Kill();
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);

    // A finished tween kept alive still ends quietly once its target is gone.
    GameObject& go = tw.Create("Target");
    Tweener kept = tw.tweens().LocalMove(go.transform(), Vec3(1, 0, 0), 0.25f).SetAutoKill(false);
    tw.Step(2, kQuarter);
    ASSERT_TRUE(kept.IsActive());
    tw.world().DestroyImmediate(go);
    tw.Step(1, kQuarter);
    EXPECT_FALSE(kept.IsActive());
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

// Game code starts tweens from inside tween callbacks (the next move at half-way, a chain on
// completion); the pool may have to grow while such a callback runs. The callbacks capture a single
// pointer, the small kind a std::function keeps inside itself, so a callback that moves while it
// runs would read freed memory here.
struct Spawning {
    TweenManager* tweens;
    int started = 0;
    bool halfway = false;
    float last = 0.0f;
    void SpawnMany() {
        // More than the pool can have room for, so it grows every time.
        for (int i = 0; i < 1000; ++i) tweens->To([] { return 0.0f; }, [](float) {}, 1.0f, 0.25f);
        ++started;
    }
};

TEST(TweenTest, CallbacksThatStartTweensWhileThePoolGrowsAreSafe) {
    TweenWorld tw;
    Spawning state{&tw.tweens()};
    Spawning* s = &state;
    tw.tweens()
        .Custom(
            nullptr, [s] { s->SpawnMany(); },
            [s](float e) {
                if (e >= 0.5f && !std::exchange(s->halfway, true)) s->SpawnMany();
                s->last = e;
            },
            1.0f)
        .SetEase(Ease::Linear);
    tw.tweens().DelayedCall(0.25f, [s] { s->SpawnMany(); });
    tw.Step(4, kQuarter);
    EXPECT_EQ(state.started, 3);
    EXPECT_EQ(state.last, 1.0f);
    tw.Step(2, kQuarter);
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

// A tween's own callback may end it: a setter that stops its tween once a condition is met, or an
// object's tweens killed from one of them.
TEST(TweenTest, CallbacksThatKillTheirOwnTweenAreSafe) {
    TweenWorld tw;
    GameObject& go = tw.Create("Target");
    Tweener self;
    std::vector<float> seen;
    float stopAt = 0.5f;
    self = tw.tweens()
               .To([] { return 0.0f; },
                   [&](float v) {
                       if (v >= stopAt) self.Kill();
                       seen.push_back(v);
                   },
                   1.0f, 1.0f)
               .SetEase(Ease::Linear);
    int applied = 0;
    tw.tweens().Custom(
        go, nullptr,
        [&, target = Ref<GameObject>(go)](float) {
            ++applied;
            tw.tweens().KillTarget(target);
            ++applied;
        },
        1.0f);
    tw.Step(4, kQuarter);
    EXPECT_THAT(seen, ::testing::ElementsAre(0.25f, 0.5f));
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(self.IsActive());
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);

    // Completing every tween at once, while one ends itself on the way: each slot is freed once.
    self = tw.tweens().To([] { return 0.0f; }, [&](float) { self.Kill(); }, 1.0f, 1.0f);
    EXPECT_EQ(tw.tweens().KillAll(true), 1);
    EXPECT_EQ(tw.tweens().ActiveCount(), 0);
    const Tweener a = tw.tweens().To([] { return 0.0f; }, [](float) {}, 1.0f, 1.0f);
    const Tweener b = tw.tweens().To([] { return 0.0f; }, [](float) {}, 1.0f, 1.0f);
    EXPECT_NE(a.handle().index, b.handle().index);
    EXPECT_TRUE(a.IsActive());
    EXPECT_EQ(tw.tweens().ActiveCount(), 2);
}

TEST(TweenTest, AnExceptionInATweenIsLoggedAndEndsOnlyThatTween) {
    TweenWorld tw;
    float value = 0.0f;
    tw.tweens().To([] { return 0.0f; }, [](float) { throw IndexOutOfRangeError("bad"); }, 1.0f, 1.0f);
    tw.tweens().To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 1.0f).SetEase(Ease::Linear);
    tw.Step(2, kQuarter);
    EXPECT_FLOAT_EQ(value, 0.5f);
    EXPECT_EQ(tw.tweens().ActiveCount(), 1);
    EXPECT_EQ(tw.Errors(), 1) << tw.log().Dump();
}

TEST(TweenTest, AnErrorInATweensCallbackNamesItsTargetObject) {
    TweenWorld tw;
    Transform& crate = tw.Mover("Crate");
    Transform& lid = tw.Create("Lid", &crate.gameObject()).transform();
    tw.tweens().Custom(
        Ref<GameObject>(crate.gameObject()), nullptr, [](float) { throw NullReferenceError("gone"); }, 1.0f);
    tw.tweens().LocalMove(lid, Vec3(1, 0, 0), 0.25f).OnComplete([] { throw KeyNotFoundError("missing"); });
    tw.Step(2, kQuarter);
    ASSERT_EQ(tw.Errors(), 2) << tw.log().Dump();
    std::vector<std::string> sources;
    for (const auto& line : tw.log().Lines())
        if (line.level == LogLevel::Error) sources.push_back(line.source);
    EXPECT_THAT(sources, ::testing::UnorderedElementsAre("Crate", "Crate/Lid")) << tw.log().Dump();
}

}  // namespace
}  // namespace eng::test
