// Routines: when each kind of wait resumes, and every way a routine ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestWorld.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Records when it is created, and again when the routine frame holding it is destroyed, so a test
// can tell that a stopped routine's locals were released.
struct Witness {
    // The label is stored because the destructor needs it long after the constructor's argument is
    // gone.
    explicit Witness(std::string label) : label(std::move(label)) {}
    // A copy would record a second release when it died. Declaring this also rules out implicit
    // moves.
    Witness(const Witness&) = delete;
    ~Witness() { TestWorld::Record(label + " released"); }
    std::string label;
};

// Both parameters are taken by value, so they live in the routine's frame. References to the
// temporaries that callers pass would dangle once the routine is suspended. The first record comes
// from the first step, the second from the step after the wait, each with its frame number after
// an @.
Routine WaitThenRecord(Wait wait, std::string label) {
    TestWorld::RecordInFrame(label + " begins");
    co_await std::move(wait);
    TestWorld::RecordInFrame(label);
}

// The loop has no exit, so the witness can be released only by destroying the suspended frame,
// which is what the tests look for.
Routine HoldWitnessForever(std::string label) {
    Witness witness(label);
    for (;;) co_await WaitNextFrame();
}

// The throw comes in the step after the wait, so the kind of wait decides in which part of the
// frame the exception arises.
Routine ThrowAfter(Wait wait) {
    co_await std::move(wait);
    std::vector<int> empty;
    // The vector is empty, so any index is out of range and At throws.
    At(empty, 3);
    TestWorld::Record("unreachable");
}

Routine ThrowAtOnce() {
    std::vector<int> empty;
    At(empty, 3);
    TestWorld::Record("unreachable");
    // Never reached, but it is what makes this function a coroutine, as it contains no co_await.
    co_return;
}

// The owner of routines in these tests; it records its frame hooks so the routine phase can be
// seen between Update and LateUpdate.
struct Owner {
    // component is built from go, so go must stay declared first. By default the frame hooks are
    // not recorded, which leaves the events to the routines.
    explicit Owner(TestWorld& tw, const char* name = "Owner", bool frames = false)
        : go(tw.Create(name)), component(go.AddComponent<Recorder>(name, frames)) {}
    GameObject& go;
    Recorder& component;
};

TEST(RoutineTest, FirstStepRunsInsideStartCoroutine) {
    TestWorld tw;
    Owner owner(tw);
    tw.Take();
    const RoutineHandle h = owner.component.StartCoroutine(WaitThenRecord(WaitNextFrame(), "r"));
    TestWorld::Record("returned");
    // No frame has run yet, hence @0. The record made inside the routine comes before "returned",
    // so StartCoroutine ran the routine up to its first wait.
    EXPECT_THAT(tw.Take(), ElementsAre("r begins@0", "returned"));
    EXPECT_TRUE(tw.world().IsRoutineRunning(h));
    EXPECT_EQ(tw.world().RunningRoutineCount(), 1u);
}

TEST(RoutineTest, NextFrameResumesAfterUpdateAndEndOfFrameAfterLateUpdate) {
    TestWorld tw;
    Owner owner(tw, "Owner", true);
    // Gets Awake, OnEnable and Start out of the way, and Take drops them. The frames compared
    // below are therefore numbers 2 and 3.
    tw.Step();
    tw.Take();
    // Started from Update, as game code does.
    bool started = false;
    owner.component.onUpdate = [&](Recorder& self) {
        // The exchange gives back the old value, false on the first Update and true afterwards, so
        // the routines are started once.
        if (std::exchange(started, true)) return;
        self.StartCoroutine(WaitThenRecord(WaitNextFrame(), "next"));
        self.StartCoroutine(WaitThenRecord(WaitEndOfFrame(), "end"));
    };
    tw.Step();
    tw.Step();
    // Both routines begin inside the Update of frame 2. "end" resumes after LateUpdate of that
    // same frame, while "next" has to skip the routine phase of frame 2 and resume in that of
    // frame 3.
    EXPECT_THAT(tw.events(), ElementsAre("Owner.FixedUpdate", "Owner.Update", "next begins@2", "end begins@2",
                                         "Owner.LateUpdate", "end@2",  //
                                         "Owner.FixedUpdate", "Owner.Update", "next@3", "Owner.LateUpdate"));
    EXPECT_EQ(tw.world().RunningRoutineCount(), 0u);
}

TEST(RoutineTest, LoopingWaitsResumeOncePerFrame) {
    TestWorld tw;
    Owner owner(tw);
    owner.component.StartCoroutine(RecordEveryFrame("next"));
    owner.component.StartCoroutine(RecordEveryEndOfFrame("end"));
    tw.Step(3);
    // Frame 0 gives no match, so both routines wait before they first record. From then on each
    // resumes once a frame, "next" ahead of "end".
    EXPECT_THAT(tw.Matching("@"), ElementsAre("next@1", "end@1", "next@2", "end@2", "next@3", "end@3"));
}

TEST(RoutineTest, WaitSecondsResumesInTheFirstFrameAtOrPastTheDeadline) {
    struct Case {
        double dt;
        double seconds;
        // The frame in which the wait must be over. With dt 0.25, a wait of 0.6 has had 0.5 after
        // two frames and 0.75 after three, so it is 3.
        int frame;
    };
    const Case cases[] = {
        {0.25, 0.5, 2},
        {0.25, 0.6, 3},
        {0.1, 0.3, 3},
        // 50 frames a second: the float frame time falls a hair short of 0.1 after five frames.
        {0.02, 0.1, 5},
        {0.02, 1.0, 50},
        {1.0 / 60.0, 1.0, 60},
        {1.0 / 30.0, 0.5, 15},
        // A zero wait still gives up the frame.
        {0.25, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dt " << c.dt << ", wait " << c.seconds);
        TestWorld tw;
        Owner owner(tw);
        owner.component.StartCoroutine(WaitThenRecord(WaitSeconds(c.seconds), "done"));
        // Two frames more than needed, so a routine that resumes late is reported with its real
        // frame number and a second resumption would show.
        tw.Step(c.frame + 2, c.dt);
        EXPECT_THAT(tw.Matching("done@"), ElementsAre("done@" + std::to_string(c.frame)));
    }
}

TEST(RoutineTest, WaitSecondsCountsGameTimeAndRealtimeIgnoresTheTimeScale) {
    TestWorld tw;
    Owner owner(tw);
    // Game time stands still, so the first wait makes no progress. The realtime wait ignores this
    // and ends in frame 2, after 2 * 0.25 seconds.
    tw.world().time().timeScale = 0.0f;
    owner.component.StartCoroutine(WaitThenRecord(WaitSeconds(0.5), "game"));
    owner.component.StartCoroutine(WaitThenRecord(WaitSecondsRealtime(0.5), "real"));
    tw.Step(4, 0.25);
    EXPECT_THAT(tw.Matching("@"), ElementsAre("game begins@0", "real begins@0", "real@2"));

    // At half speed, half a second of game time takes four quarter-second frames.
    Time::SetTimeScale(0.5f);
    // Frames 5 to 7 add 0.125 each, 0.375 in all, which is short of 0.5. The four frames at scale
    // zero count for nothing.
    tw.Step(3, 0.25);
    EXPECT_THAT(tw.Matching("game@"), IsEmpty());
    tw.Step(1, 0.25);
    EXPECT_THAT(tw.Matching("game@"), ElementsAre("game@8"));
}

TEST(RoutineTest, WaitUntilIsCheckedOnceAFrameFromTheNextFrame) {
    TestWorld tw;
    Owner owner(tw);
    int checks = 0;
    bool open = true;
    // The lambda refers to locals of the test, which must last as long as the wait. The counter
    // shows how often the world asks.
    owner.component.StartCoroutine(WaitThenRecord(WaitUntil([&] {
                                                      ++checks;
                                                      return open && checks >= 3;
                                                  }),
                                                  "until"));
    // The routine has reached its wait, but the condition is not tried until the next frame, even
    // if it would hold at once.
    EXPECT_EQ(checks, 0);
    tw.Step(5);
    // Checked in frames 1, 2 and 3 and true on the third. Frames 4 and 5 leave the count alone
    // because the wait is over.
    EXPECT_EQ(checks, 3);
    EXPECT_THAT(tw.Matching("until@"), ElementsAre("until@3"));

    checks = 0;
    // WaitWhile waits as long as its condition holds, so closed means waiting. Five frames have
    // run; 6 and 7 pass closed, and the routine resumes in frame 8.
    open = false;
    owner.component.StartCoroutine(WaitThenRecord(WaitWhile([&] { return !open; }), "while"));
    tw.Step(2);
    open = true;
    tw.Step(2);
    EXPECT_THAT(tw.Matching("while@"), ElementsAre("while@8"));
}

TEST(RoutineTest, StopCoroutineAndStopAllEndRoutinesAndReleaseTheirLocals) {
    TestWorld tw;
    Owner owner(tw);
    const RoutineHandle one = owner.component.StartCoroutine(HoldWitnessForever("one"));
    owner.component.StartCoroutine(HoldWitnessForever("two"));
    owner.component.StartCoroutine(HoldWitnessForever("three"));
    tw.Step(2);
    EXPECT_EQ(tw.world().RunningRoutineCount(), 3u);
    tw.Take();

    owner.component.StopCoroutine(one);
    EXPECT_FALSE(tw.world().IsRoutineRunning(one));
    // Checked without another Step, so the frame of the routine must be destroyed inside
    // StopCoroutine. The other two are untouched.
    EXPECT_THAT(tw.Take(), ElementsAre("one released"));
    // Stopping it again, or a handle of none, does nothing.
    owner.component.StopCoroutine(one);
    owner.component.StopCoroutine(RoutineHandle{});

    owner.component.StopAllCoroutines();
    // Both are released inside the call, but the test does not fix the order between them.
    EXPECT_THAT(tw.Take(), ::testing::UnorderedElementsAre("two released", "three released"));
    EXPECT_EQ(tw.world().RunningRoutineCount(), 0u);
    tw.Step();
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

TEST(RoutineTest, ARoutineCanStopItself) {
    TestWorld tw;
    Owner owner(tw);
    tw.Step();
    struct Self {
        // The handle comes as a pointer because it does not exist yet when the routine is created.
        // The first step runs before StartCoroutine returns, so *me may be read only after the
        // first wait, when the caller has stored it.
        static Routine Run(Recorder* owner, RoutineHandle* me) {
            Witness witness("self");
            co_await WaitNextFrame();
            // The routine is running, so its frame cannot be destroyed here. It carries on to its
            // next wait, and only then is the witness released.
            owner->StopCoroutine(*me);
            TestWorld::Record("rest of the step still runs");
            co_await WaitNextFrame();
            TestWorld::Record("never");
        }
    };
    RoutineHandle handle;
    handle = owner.component.StartCoroutine(Self::Run(&owner.component, &handle));
    tw.Take();
    tw.Step(3);
    // "self released" comes after the record of the same step and "never" is missing, so the
    // second wait ended the routine instead of suspending it.
    EXPECT_THAT(tw.events(), ElementsAre("rest of the step still runs", "self released"));
    EXPECT_FALSE(tw.world().IsRoutineRunning(handle));
}

TEST(RoutineTest, DestroyingOrDeactivatingTheObjectEndsItsRoutines) {
    struct Case {
        const char* name;
        // A plain function pointer will do, because the lambdas in the table capture nothing.
        void (*end)(World&, GameObject&);
        // Steps until the routine is released.
        int framesAfter;
        // The object survives, so it can be brought back afterwards.
        bool revive;
    };
    const Case cases[] = {
        {"Destroy", [](World& w, GameObject& go) { w.Destroy(go); }, 1, false},
        {"DestroyImmediate", [](World& w, GameObject& go) { w.DestroyImmediate(go); }, 0, false},
        {"SetActive(false)", [](World&, GameObject& go) { go.SetActive(false); }, 0, true},
        {"parent deactivated",
         [](World&, GameObject& go) { go.transform().parent()->gameObject().SetActive(false); }, 0, true},
        {"parent destroyed",
         [](World& w, GameObject& go) { w.DestroyImmediate(go.transform().parent()->gameObject()); }, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld tw;
        GameObject& parent = tw.Create("Parent");
        GameObject& go = tw.Create("Go", &parent);
        Recorder& r = go.AddComponent<Recorder>("R", false);
        const RoutineHandle h = r.StartCoroutine(HoldWitnessForever("held"));
        // A second routine on the same component, so that the count of 0 below covers more than
        // the one whose handle is kept.
        r.StartCoroutine(RecordEveryFrame("tick"));
        tw.Step();
        tw.Take();
        c.end(tw.world(), go);
        // The rows with 0 run no further frame, so their routines must have been released inside
        // the call to end. Destroy alone needs its frame to finish.
        tw.Step(c.framesAfter);
        // Exactly one release: a frame destroyed twice, or not at all, would fail.
        EXPECT_THAT(tw.Matching("released"), ElementsAre("held released"));
        EXPECT_FALSE(tw.world().IsRoutineRunning(h));
        EXPECT_EQ(tw.world().RunningRoutineCount(), 0u);
        // In the other rows go has been destroyed, so the lines below must not touch it.
        if (!c.revive) continue;
        tw.Take();
        // Coming back does not bring the routines back.
        parent.SetActive(true);
        // One row switched off the object and another its parent. Turning both on brings the
        // object back in either case.
        go.SetActive(true);
        tw.Step(2);
        EXPECT_THAT(tw.Matching("tick"), IsEmpty());
    }
}

TEST(RoutineTest, ARoutineCannotStartOnAnInactiveObject) {
    TestWorld tw;
    Owner owner(tw);
    owner.go.SetActive(false);
    const RoutineHandle h = owner.component.StartCoroutine(WaitThenRecord(WaitNextFrame(), "r"));
    // The handle is none and no "begins" was recorded, so the routine is refused before its first
    // step. This counts as a warning, not an error.
    EXPECT_FALSE(h);
    EXPECT_THAT(tw.Matching("begins"), IsEmpty());
    EXPECT_EQ(tw.log().Count(LogLevel::Warning), 1);
}

TEST(RoutineTest, AnExceptionEndsTheRoutineAndIsLoggedAgainstItsComponent) {
    struct Case {
        const char* name;
        // A function that makes the routine rather than a routine itself, so each case creates its
        // own when it is started.
        Routine (*make)();
    };
    const Case cases[] = {
        {"in the first step", [] { return ThrowAtOnce(); }},
        {"after a frame", [] { return ThrowAfter(WaitNextFrame()); }},
        {"at the end of a frame", [] { return ThrowAfter(WaitEndOfFrame()); }},
        {"after a wait in seconds", [] { return ThrowAfter(WaitSeconds(0.01)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld tw;
        Owner owner(tw, "Thrower");
        // In the first case the exception arises inside this call. It must be logged there and not
        // come out into the test.
        owner.component.StartCoroutine(c.make());
        // Belongs to the same component as the one that throws, so its three records show that
        // just the failing routine ended. It is also the one still running at the end.
        owner.component.StartCoroutine(RecordEveryFrame("survivor"));
        tw.Step(3);
        EXPECT_THAT(tw.Matching("unreachable"), IsEmpty());
        EXPECT_THAT(tw.Matching("survivor"), ElementsAre("survivor@1", "survivor@2", "survivor@3"));
        EXPECT_EQ(tw.world().RunningRoutineCount(), 1u);
        ASSERT_EQ(tw.Errors(), 1) << tw.log().Dump();
        const LogLine& line = tw.log().Lines().back();
        EXPECT_THAT(line.source, HasSubstr("Thrower"));
        // The log source has to name the component type as well as the object.
        EXPECT_THAT(line.source, HasSubstr("Recorder"));
        EXPECT_THAT(line.message, HasSubstr("index out of range"));
    }
}

// The owner is used again after the first wait, so it must still be alive in frame 1.
Routine Spawner(Recorder* owner, int children) {
    co_await WaitNextFrame();
    // Enough new routines to make the scheduler's table grow while this step is running.
    for (int i = 0; i < children; ++i) owner->StartCoroutine(WaitThenRecord(WaitNextFrame(), "child"));
    // Recorded after the loop, so it shows that this step could go on after the table had grown
    // beneath it.
    TestWorld::RecordInFrame("spawned");
    co_await WaitNextFrame();
    TestWorld::RecordInFrame("spawner again");
}

TEST(RoutineTest, RoutinesStartedFromARoutineRunTheirFirstStepAtOnceAndResumeNextFrame) {
    TestWorld tw;
    Owner owner(tw);
    owner.component.StartCoroutine(Spawner(&owner.component, 64));
    tw.Step(3);
    // The children begin in frame 1, inside the spawner's step, but must not resume in the routine
    // phase that is still running. All 64 resume in frame 2.
    EXPECT_EQ(tw.Matching("child begins@1").size(), 64u);
    EXPECT_EQ(tw.Matching("child@2").size(), 64u);
    // The search text is a common part of "spawned" and "spawner again", so both records are
    // matched in order.
    EXPECT_THAT(tw.Matching("spawn"), ElementsAre("spawned@1", "spawner again@2"));
    EXPECT_EQ(tw.world().RunningRoutineCount(), 0u);
}

Routine DestroyOwnObject(GameObject* go) {
    Witness witness("self-destroyer");
    co_await WaitNextFrame();
    // Ends the routines of the object, this one included, but its frame must last until the step
    // reaches its next wait. After this call go is gone and may not be used.
    go->world().DestroyImmediate(*go);
    TestWorld::Record("the step finishes");
    co_await WaitNextFrame();
    TestWorld::Record("never");
}

TEST(RoutineTest, ARoutineThatDestroysItsOwnObjectEndsAfterThatStep) {
    TestWorld tw;
    Owner owner(tw);
    tw.Step();
    owner.component.StartCoroutine(DestroyOwnObject(&owner.go));
    owner.component.StartCoroutine(HoldWitnessForever("sibling"));
    tw.Take();
    tw.Step(3);
    // The sibling is not running, so it is released at once, ahead of OnDisable and OnDestroy.
    // This routine finishes its step first and is released last.
    EXPECT_THAT(tw.events(), ElementsAre("sibling released", "Owner.OnDisable", "Owner.OnDestroy",
                                         "the step finishes", "self-destroyer released"));
    EXPECT_EQ(tw.world().RunningRoutineCount(), 0u);
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

// A condition may end its own routine (a cancel check), or start routines, which grows the
// scheduler's table while the condition is running.
TEST(RoutineTest, AConditionMayStopItsOwnRoutineOrStartOthers) {
    TestWorld tw;
    Owner owner(tw);
    Recorder& c = owner.component;
    // Captured by reference and filled in when StartCoroutine returns. The condition is first
    // tried in a later frame, so it sees the finished handle.
    RoutineHandle cancelled;
    bool cancel = false;
    std::vector<std::string> seen;
    cancelled = c.StartCoroutine(WaitThenRecord(WaitUntil([&] {
                                                    // Stops the routine while its own condition is being
                                                    // evaluated. The rest of the lambda still runs, so
                                                    // the captures must remain usable until it returns.
                                                    if (cancel) c.StopCoroutine(cancelled);
                                                    seen.push_back("checked");
                                                    // Never true, so the routine can end only by being
                                                    // stopped.
                                                    return false;
                                                }),
                                                "cancelled"));
    int spawned = 0;
    c.StartCoroutine(WaitThenRecord(WaitUntil([&] {
                                        for (int i = 0; i < 64; ++i)
                                            c.StartCoroutine(WaitThenRecord(WaitNextFrame(), "child"));
                                        // True on the first check, so the condition is tried once
                                        // and starts 64 children. A second check would start 64
                                        // more, and the wait would never end.
                                        return ++spawned == 1;
                                    }),
                                    "spawner"));
    tw.Step();
    cancel = true;
    tw.Step(2);
    // Checked in frame 1 and again in frame 2, where it stops itself. Frame 3 must not check it
    // any more.
    EXPECT_THAT(seen, ElementsAre("checked", "checked"));
    EXPECT_FALSE(tw.world().IsRoutineRunning(cancelled));
    EXPECT_THAT(tw.Matching("cancelled@"), IsEmpty());
    EXPECT_THAT(tw.Matching("spawner@"), ElementsAre("spawner@1"));
    // The children began in frame 1 during the check, so they resume in frame 2 and are finished
    // by the end.
    EXPECT_EQ(tw.Matching("child@2").size(), 64u);
    EXPECT_EQ(tw.world().RunningRoutineCount(), 0u);
}

TEST(RoutineTest, WaitForResumesWhenTheOtherRoutineHasEnded) {
    TestWorld tw;
    Owner owner(tw);
    const RoutineHandle inner = owner.component.StartCoroutine(WaitThenRecord(WaitSeconds(0.5), "inner"));
    owner.component.StartCoroutine(WaitThenRecord(WaitFor(inner), "outer"));
    tw.Step(4, 0.25);
    // The inner wait ends in frame 2, after 2 * 0.25 seconds. The outer routine notices this in
    // the same frame and does not lose another one.
    EXPECT_THAT(tw.Matching("@"), ElementsAre("inner begins@0", "outer begins@0", "inner@2", "outer@2"));
}

}  // namespace
}  // namespace eng::test
