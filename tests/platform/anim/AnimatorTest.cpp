// The animator: parameters, transitions and triggers, cross-fades, state speed, state-entry
// notifications, disabling, and loading controllers and clips from content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestWorld.h"
#include "app/GameTypes.h"
#include "platform/anim/Animator.h"
#include "platform/content/Content.h"
#include "platform/math/MathTestHelpers.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr float kTol = 1e-4f;
// An eighth of a second is exact in binary, so state and fade clocks land on exact fractions.
constexpr double kEighth = 0.125;

// Clips on the child "Body": Zero and Two hold poses, Rise climbs one unit a second for 4 s, Short
// is half a second.
constexpr const char* kZero = R"({"length": 1, "loop": true, "tracks": [
    {"path": "Body", "property": "localPosition", "y": [[0, 0]]},
    {"path": "Body", "property": "localRotation", "y": [[0, 0]]}]})";
constexpr const char* kTwo = R"({"length": 1, "loop": true, "tracks": [
    {"path": "Body", "property": "localPosition", "y": [[0, 2]]},
    {"path": "Body", "property": "localRotation", "y": [[0, 90]]}]})";
constexpr const char* kRise = R"({"length": 4, "loop": false, "tracks": [
    {"path": "Body", "property": "localPosition", "y": [[0, 0, 1, 1], [4, 4, 1, 1]]}]})";
constexpr const char* kShort = R"({"length": 0.5, "tracks": [
    {"path": "Body", "property": "localScale", "x": [[0, 2]]}]})";

constexpr const char* kController = R"({
  "parameters": [
    {"name": "runSpeed", "type": "float", "default": 1},
    {"name": "go", "type": "bool"},
    {"name": "hit", "type": "trigger"},
    {"name": "level", "type": "float"}],
  "states": [
    {"name": "A", "clip": "Clips/Zero"},
    {"name": "B", "clip": "Clips/Two"},
    {"name": "Run", "clip": "Clips/Rise", "speedParameter": "runSpeed"},
    {"name": "Short", "clip": "Clips/Short"},
    {"name": "End"}],
  "defaultState": "A",
  "transitions": [
    {"from": "A", "to": "B", "duration": 0.5, "conditions": [{"parameter": "go", "mode": "If"}]},
    {"from": "B", "to": "A", "conditions": [{"parameter": "level", "mode": "Less", "threshold": 0}]},
    {"from": "Any", "to": "Short", "conditions": [{"parameter": "hit", "mode": "If"}]},
    {"from": "Short", "to": "End", "hasExitTime": true, "exitTime": 1},
    {"from": "Short", "to": "Run", "conditions": [{"parameter": "hit", "mode": "If"}]}]
})";

struct AnimWorld : TestWorld {
    TempDir dir;

    AnimWorld() {
        RegisterAnimationComponents();
        world().content().SetRoot(dir.path());
        dir.Write("Clips/Zero.json", kZero);
        dir.Write("Clips/Two.json", kTwo);
        dir.Write("Clips/Rise.json", kRise);
        dir.Write("Clips/Short.json", kShort);
        dir.Write("Controllers/Test.json", kController);
    }

    std::shared_ptr<const AnimatorController> Controller(const std::string& path = "Controllers/Test") {
        auto loaded = LoadAnimatorController(world().content(), path);
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        return loaded.ok() ? loaded.value() : nullptr;
    }

    // An object with the children the clips drive and an animator on it.
    Animator& Rig(std::shared_ptr<const AnimatorController> controller,
                  std::vector<std::string> children = {"Body", "Top"}) {
        GameObject& root = Create("Egg");
        for (const auto& name : children) Create(name, &root);
        Animator& a = root.AddComponent<Animator>();
        a.controller = std::move(controller);
        return a;
    }
    Animator& Rig() { return Rig(Controller()); }
    static Transform& Body(Animator& a) { return *a.transform().Find("Body"); }
    void Eighths(int n) { Step(n, kEighth); }
};

TEST(AnimatorTest, ParametersAreReachedByHashAndByName) {
    AnimWorld w;
    Animator& a = w.Rig();
    // Defaults hold before the animator has run a frame.
    EXPECT_FLOAT_EQ(a.GetFloat("runSpeed"), 1.0f);
    EXPECT_FALSE(a.GetBool("go"));

    const int runSpeed = Animator::StringToHash("runSpeed");
    a.SetFloat(runSpeed, 2.5f);
    EXPECT_FLOAT_EQ(a.GetFloat("runSpeed"), 2.5f);
    a.SetBool("go", true);
    EXPECT_TRUE(a.GetBool(Animator::StringToHash("go")));
    a.SetTrigger(Animator::StringToHash("hit"));
    EXPECT_TRUE(a.GetTrigger(Animator::StringToHash("hit")));
    a.ResetTrigger("hit");
    EXPECT_FALSE(a.GetTrigger(Animator::StringToHash("hit")));

    // Ids are a pure function of the name: the same in every run and every controller.
    EXPECT_EQ(Animator::StringToHash("runSpeed"), runSpeed);
    EXPECT_NE(Animator::StringToHash("isRunning"), Animator::StringToHash("addEgg"));
    EXPECT_EQ(w.log().Count(LogLevel::Warning), 0) << w.log().Dump();
}

TEST(AnimatorTest, UnknownOrMistypedParametersWarnOncePerIdAndChangeNothing) {
    AnimWorld w;
    Animator& a = w.Rig();
    const int unknown = Animator::StringToHash("nope");
    for (int i = 0; i < 3; ++i) {
        a.SetFloat("nope", 1);
        a.SetFloat(unknown, 1);
        EXPECT_FLOAT_EQ(a.GetFloat(unknown), 0.0f);
        // "go" is a bool: writing it as a float is refused.
        a.SetFloat("go", 5);
        a.SetTrigger("missing");
    }
    EXPECT_FALSE(a.GetBool("go"));
    EXPECT_EQ(w.log().Count(LogLevel::Warning), 3) << w.log().Dump();
    EXPECT_EQ(w.log().Count("no parameter 'nope'"), 1) << w.log().Dump();
    EXPECT_EQ(w.log().Count("'go' is a bool, not a float"), 1);
    EXPECT_EQ(w.log().Count("no parameter 'missing'"), 1);

    // Each animator warns for itself.
    Animator& other = w.Rig();
    other.SetFloat(unknown, 1);
    EXPECT_EQ(w.log().Count(LogLevel::Warning), 4);
}

TEST(AnimatorTest, ConditionsCompareParametersWithTheirThresholds) {
    struct Case {
        const char* mode;
        const char* parameter;
        float value;
        bool fires;
    };
    const Case cases[] = {
        {"Greater", "level", 1.5f, true},
        {"Greater", "level", 1.0f, false},
        {"Less", "level", 0.5f, true},
        {"Less", "level", 1.0f, false},
        {"Equals", "level", 1.0f, true},
        {"Equals", "level", 1.5f, false},
        {"NotEqual", "level", 1.5f, true},
        {"NotEqual", "level", 1.0f, false},
        {"If", "go", 1, true},
        {"If", "go", 0, false},
        {"IfNot", "go", 0, true},
        {"IfNot", "go", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.value));
        AnimWorld w;
        w.dir.Write("C.json", std::string(R"({"parameters": [{"name": "level", "type": "float"},
            {"name": "go", "type": "bool"}],
            "states": [{"name": "A", "clip": "Clips/Zero"}, {"name": "B", "clip": "Clips/Two"}],
            "transitions": [{"from": "A", "to": "B", "conditions": [
              {"parameter": ")") + c.parameter +
                                  R"(", "mode": ")" + c.mode + R"(", "threshold": 1}]}]})");
        Animator& a = w.Rig(w.Controller("C"));
        if (std::string(c.parameter) == "go")
            a.SetBool("go", c.value != 0);
        else
            a.SetFloat("level", c.value);
        w.Eighths(1);
        EXPECT_EQ(a.CurrentStateName(), c.fires ? "B" : "A");
    }
}

TEST(AnimatorTest, ATriggerIsConsumedByOneTransitionAndWaitsUntilOneCanTakeIt) {
    AnimWorld w;
    Animator& a = w.Rig();
    const int hit = Animator::StringToHash("hit");
    a.SetTrigger(hit);
    w.Eighths(1);
    // "Any -> Short" took it; "Short -> Run" wants it too but it is gone.
    EXPECT_EQ(a.CurrentStateName(), "Short");
    EXPECT_FALSE(a.GetTrigger(hit));
    w.Eighths(1);
    EXPECT_EQ(a.CurrentStateName(), "Short");

    // Set again while in Short: "Any" may not re-enter Short, so the state's own transition takes it.
    a.SetTrigger(hit);
    w.Eighths(1);
    EXPECT_EQ(a.CurrentStateName(), "Run");

    // No transition is checked during a cross-fade: the trigger stays set until the fade is over.
    a.CrossFade("B", 0.5f);
    a.SetTrigger(hit);
    w.Eighths(3);
    EXPECT_TRUE(a.IsInState("B"));
    EXPECT_TRUE(a.GetTrigger(hit));
    w.Eighths(1);
    EXPECT_EQ(a.CurrentStateName(), "Short");
    EXPECT_FALSE(a.GetTrigger(hit));
}

TEST(AnimatorTest, CrossFadesBlendFromTheCurrentPoseOverTheirDuration) {
    AnimWorld w;
    Animator& a = w.Rig();
    Transform& body = AnimWorld::Body(a);
    w.Eighths(1);
    ASSERT_FLOAT_EQ(body.localPosition().y, 0.0f);

    a.CrossFade("B", 1.0f);
    // A quarter of the way: rotations turn at an even rate (a plain blend would be short of 22.5).
    w.Eighths(2);
    EXPECT_NEAR(body.localPosition().y, 0.5f, kTol);
    EXPECT_PRED_FORMAT2(mathtest::SameRotation, body.localRotation(), Euler(0, 22.5f, 0));
    w.Eighths(2);
    EXPECT_TRUE(a.IsInTransition());
    EXPECT_TRUE(a.IsInState("B"));
    EXPECT_NEAR(body.localPosition().y, 1.0f, kTol);
    EXPECT_PRED_FORMAT2(mathtest::SameRotation, body.localRotation(), Euler(0, 45, 0));
    w.Eighths(4);
    EXPECT_FALSE(a.IsInTransition());
    EXPECT_FLOAT_EQ(body.localPosition().y, 2.0f);

    // A transition's duration is its blend time: "A -> B" takes half a second.
    a.SetFloat("level", -1);
    w.Eighths(1);
    ASSERT_TRUE(a.IsInState("A"));
    a.SetFloat("level", 0);
    a.SetBool("go", true);
    w.Eighths(1);
    EXPECT_TRUE(a.IsInState("B"));
    EXPECT_FLOAT_EQ(body.localPosition().y, 0.0f);
    w.Eighths(2);
    EXPECT_NEAR(body.localPosition().y, 1.0f, kTol);
    w.Eighths(2);
    EXPECT_FLOAT_EQ(body.localPosition().y, 2.0f);
}

// Once a clip that does not loop has played through its pose stands still and is not sampled again,
// yet the animator still holds its bones to it, and a cross-fade still blends from it.
TEST(AnimatorTest, AClipThatHasPlayedThroughKeepsHoldingItsBones) {
    AnimWorld w;
    Animator& a = w.Rig();
    Transform& body = AnimWorld::Body(a);
    a.Play("Run");
    w.Eighths(40);
    ASSERT_FLOAT_EQ(body.localPosition().y, 4.0f);
    // Something else moves the bone between frames (as a jiggle bone turns its own).
    body.SetLocalPosition({0, 7, 0});
    w.Eighths(1);
    EXPECT_FLOAT_EQ(body.localPosition().y, 4.0f);
    a.CrossFade("B", 1.0f);
    w.Eighths(4);
    EXPECT_NEAR(body.localPosition().y, 3.0f, kTol);
    w.Eighths(5);
    EXPECT_FLOAT_EQ(body.localPosition().y, 2.0f);
}

TEST(AnimatorTest, StateSpeedIsScaledByItsParameterAndTheAnimatorSpeed) {
    struct Case {
        float animatorSpeed, runSpeed, expected;
    };
    // One second of Run, whose clip climbs one unit a second and holds at its ends (it does not loop).
    const Case cases[] = {{1, 1, 1}, {1, 2, 2}, {0.5f, 2, 1}, {1, 0, 0}, {1, -1, 0}, {2, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.animatorSpeed) + " x " + std::to_string(c.runSpeed));
        AnimWorld w;
        Animator& a = w.Rig();
        a.speed = c.animatorSpeed;
        a.SetFloat("runSpeed", c.runSpeed);
        a.Play("Run");
        w.Eighths(8);
        EXPECT_NEAR(AnimWorld::Body(a).localPosition().y, c.expected, kTol);
    }
}

TEST(AnimatorTest, PlayJumpsByNameAndUnknownStatesWarnOnce) {
    AnimWorld w;
    Animator& a = w.Rig();
    EXPECT_EQ(a.CurrentStateName(), "A");
    a.Play("B");
    EXPECT_TRUE(a.IsInState("B"));
    EXPECT_FALSE(a.IsInTransition());
    w.Eighths(1);
    EXPECT_FLOAT_EQ(AnimWorld::Body(a).localPosition().y, 2.0f);

    a.Play("Nowhere");
    a.CrossFade("Nowhere", 0.5f);
    EXPECT_TRUE(a.IsInState("B"));
    EXPECT_EQ(w.log().Count(LogLevel::Warning, "no state 'Nowhere'"), 1) << w.log().Dump();
}

TEST(AnimatorTest, StateEntryListenersHearEveryWayIntoAState) {
    AnimWorld w;
    Animator& a = w.Rig();
    std::vector<std::string> entered;
    const int id = a.AddStateEnterListener([&](const std::string& s) { entered.push_back(s); });
    // A listener that throws is logged; the others still hear.
    a.AddStateEnterListener([](const std::string&) { throw NullReferenceError("listener failed"); });

    w.Eighths(1);             // the default state
    a.Play("B");              // Play
    a.CrossFade("A", 0.25f);  // CrossFade
    a.SetTrigger("hit");      // a transition, once the fade is over
    w.Eighths(3);
    w.Eighths(4);  // Short -> End at its exit time
    EXPECT_THAT(entered, ElementsAre("A", "B", "A", "Short", "End"));
    EXPECT_EQ(w.log().Count(LogLevel::Error, "listener failed"), 5);

    a.RemoveStateEnterListener(id);
    a.Play("A");
    EXPECT_EQ(entered.size(), 5u);
}

TEST(AnimatorTest, ExitTimeWaitsForTheClipToPlayThrough) {
    AnimWorld w;
    Animator& a = w.Rig();
    a.Play("Short");
    w.Eighths(3);
    EXPECT_TRUE(a.IsInState("Short"));
    EXPECT_FLOAT_EQ(AnimWorld::Body(a).localScale().x, 2.0f);
    w.Eighths(1);
    EXPECT_TRUE(a.IsInState("End"));
    // End has no clip: every bound property goes back to its rest value.
    EXPECT_FLOAT_EQ(AnimWorld::Body(a).localScale().x, 1.0f);
}

TEST(AnimatorTest, ADisabledAnimatorLeavesTheBonesWhereTheyAre) {
    AnimWorld w;
    Animator& a = w.Rig();
    Transform& body = AnimWorld::Body(a);
    a.Play("Run");
    w.Eighths(4);
    ASSERT_NEAR(body.localPosition().y, 0.5f, kTol);

    a.SetEnabled(false);
    w.Eighths(4);
    EXPECT_NEAR(body.localPosition().y, 0.5f, kTol);
    // Something else may move the bone (a physics break-up); the animator keeps off it.
    body.SetLocalPosition(Vec3(0, 7, 0));
    w.Eighths(4);
    EXPECT_FLOAT_EQ(body.localPosition().y, 7.0f);

    // Enabled again it carries on from where it stopped.
    a.SetEnabled(true);
    w.Eighths(4);
    EXPECT_NEAR(body.localPosition().y, 1.0f, kTol);
}

// A looks-only animator in a world that is never drawn runs its states as ever but writes the bones
// only when they may be read: when it stops, or before a state is entered by call. What it writes
// then is what a drawn world holds at that moment.
TEST(AnimatorTest, ALooksOnlyAnimatorInAWorldNeverDrawnWritesItsPoseWhenItMayBeRead) {
    enum class Then { Disable, Deactivate, Play, CrossFade };
    struct Seen {
        float runningY = 0;
        float stateTime = 0;
        Vec3 position{0.0f};
        Quat rotation = QuatIdentity();
        std::vector<std::string> entered;
    };
    // Into Run (climbing) by a cross-fade, three eighths of a second, then the call.
    auto run = [](bool drawn, Then then) {
        AnimWorld w;
        w.world().SetDrawn(drawn);
        Animator& a = w.Rig();
        a.looksOnly = true;
        Seen seen;
        a.AddStateEnterListener([&](const std::string& s) { seen.entered.push_back(s); });
        a.CrossFade("Run", 0.25f);
        w.Eighths(3);
        seen.runningY = AnimWorld::Body(a).localPosition().y;
        seen.stateTime = a.CurrentStateTime();
        switch (then) {
            case Then::Disable:
                a.SetEnabled(false);
                break;
            case Then::Deactivate:
                a.gameObject().SetActive(false);
                break;
            case Then::Play:
                a.Play("B");
                break;
            case Then::CrossFade:
                a.CrossFade("B", 0.5f);
                break;
        }
        seen.position = AnimWorld::Body(a).localPosition();
        seen.rotation = AnimWorld::Body(a).localRotation();
        return seen;
    };
    const std::pair<Then, const char*> cases[] = {{Then::Disable, "disabled"},
                                                  {Then::Deactivate, "deactivated"},
                                                  {Then::Play, "Play"},
                                                  {Then::CrossFade, "CrossFade"}};
    for (const auto& [then, label] : cases) {
        SCOPED_TRACE(label);
        const Seen drawn = run(true, then);
        const Seen hidden = run(false, then);
        ASSERT_GT(drawn.runningY, 0.1f);
        EXPECT_FLOAT_EQ(hidden.runningY, 0.0f) << "nothing written while it runs";
        EXPECT_EQ(hidden.stateTime, drawn.stateTime);
        EXPECT_EQ(hidden.position, drawn.position);
        EXPECT_EQ(hidden.rotation, drawn.rotation);
        EXPECT_EQ(hidden.entered, drawn.entered);
    }

    // Without the promise a world never drawn still gets every frame's pose.
    AnimWorld w;
    w.world().SetDrawn(false);
    Animator& a = w.Rig();
    a.Play("Run");
    w.Eighths(4);
    EXPECT_NEAR(AnimWorld::Body(a).localPosition().y, 0.5f, kTol);
}

TEST(AnimatorTest, AMissingBoneWarnsOnceAndTheRestStillAnimates) {
    AnimWorld w;
    w.dir.Write("Clips/Both.json", R"({"length": 1, "tracks": [
        {"path": "Gone", "property": "localPosition", "y": [[0, 3]]},
        {"path": "Body", "property": "localPosition", "y": [[0, 3]]},
        {"path": "", "property": "localScale", "additive": true, "x": [[0, 2]]}]})");
    w.dir.Write("C.json", R"({"states": [{"name": "S", "clip": "Clips/Both"}]})");
    Animator& a = w.Rig(w.Controller("C"));
    a.transform().SetLocalScale(Vec3(3, 1, 1));
    w.Eighths(4);
    EXPECT_FLOAT_EQ(AnimWorld::Body(a).localPosition().y, 3.0f);
    // "" is the animator's own object; additive scale multiplies its rest scale.
    EXPECT_FLOAT_EQ(a.transform().localScale().x, 6.0f);
    EXPECT_EQ(w.log().Count(LogLevel::Warning, "no child 'Gone'"), 1) << w.log().Dump();
}

TEST(AnimatorTest, TemplateInstancesEachRunTheirOwnStateMachine) {
    AnimWorld w;
    w.dir.Write("Egg.json",
                R"({"name": "Egg", "components": [{"type": "Animator", "controller": "Controllers/Test",
        "speed": 2}], "children": [{"name": "Body"}, {"name": "Top"}]})");
    TemplateRef egg = w.world().content().Load("Egg");
    ASSERT_TRUE(egg) << w.log().Dump();
    Animator* first = Instantiate(*egg).GetComponent<Animator>();
    Animator* second = Instantiate(*egg).GetComponent<Animator>();
    ASSERT_TRUE(first && second);
    EXPECT_FLOAT_EQ(first->speed, 2.0f);
    first->Play("Run");
    w.Eighths(4);
    EXPECT_TRUE(second->IsInState("A"));
    EXPECT_NEAR(AnimWorld::Body(*first).localPosition().y, 1.0f, kTol);
    EXPECT_FLOAT_EQ(AnimWorld::Body(*second).localPosition().y, 0.0f);
}

TEST(AnimatorTest, TheEggBodyControllerLoadsAndDrivesTheEgg) {
    // The game's clips call the game's operations (the join plays a sound).
    RegisterGameTypes();
    AnimWorld w;
    w.world().content().SetRoot(EGGTRAIN_ASSETS_DIR);
    auto controller = w.Controller("Animations/EggBody");
    ASSERT_TRUE(controller);
    for (const char* state : {"Idle", "Run", "AddEgg", "Victory1", "Victory2", "Victory3"})
        EXPECT_GE(controller->FindState(state), 0) << state;

    Animator& a = w.Rig(controller, {"Body", "Top", "LeftFoot", "RightFoot"});
    const int runSpeed = Animator::StringToHash("runSpeed"), isRunning = Animator::StringToHash("isRunning"),
              addEgg = Animator::StringToHash("addEgg");
    EXPECT_FLOAT_EQ(a.GetFloat(runSpeed), 1.0f);
    a.Play("Idle");
    w.Eighths(1);
    a.SetBool(isRunning, true);
    w.Eighths(2);
    EXPECT_TRUE(a.IsInState("Run"));

    a.SetTrigger(addEgg);
    w.Eighths(2);
    EXPECT_TRUE(a.IsInState("AddEgg"));
    w.Eighths(6);
    EXPECT_TRUE(a.IsInState("Run"));
    a.SetBool(isRunning, false);
    w.Eighths(2);
    EXPECT_TRUE(a.IsInState("Idle"));

    // The finish: the run speed goes to 0 and a victory state plays on.
    a.SetFloat(runSpeed, 0);
    a.CrossFade("Victory2", 0.25f);
    w.Eighths(6);
    EXPECT_TRUE(a.IsInState("Victory2"));
    EXPECT_FALSE(Equal(AnimWorld::Body(a).localRotation(), QuatIdentity()));
    EXPECT_EQ(w.log().Count(LogLevel::Warning) + w.log().Count(LogLevel::Error), 0) << w.log().Dump();
}

// Eggs in the same state at the same time share one sampled pose: each rig the animation system runs
// ends every frame bit for bit where a twin evaluated on its own does. Among them: two rigs in step,
// one at another speed, one in another state at the same state time, one whose rest pose was moved
// before it first played, and cross-fades and triggers along the way.
TEST(AnimatorTest, AnimatorsSharingASampledPoseEndWhereEachAloneWould) {
    RegisterGameTypes();
    AnimWorld w;
    w.world().content().SetRoot(EGGTRAIN_ASSETS_DIR);
    auto controller = w.Controller("Animations/EggBody");
    ASSERT_TRUE(controller);
    const std::vector<std::string> bones = {"Body", "Top", "LeftFoot", "RightFoot"};
    struct Pair {
        Animator* shared;
        Animator* alone;
    };
    std::vector<Pair> rigs;
    for (int k = 0; k < 5; ++k) {
        Pair p{&w.Rig(controller, bones), &w.Rig(controller, bones)};
        // The twin is left out of the animation system and evaluated by hand below.
        p.alone->SetEnabled(false);
        if (k == 4)
            for (Animator* a : {p.shared, p.alone}) AnimWorld::Body(*a).SetLocalPosition({0, 0.25f, 0});
        rigs.push_back(p);
    }
    const int runSpeed = Animator::StringToHash("runSpeed"), isRunning = Animator::StringToHash("isRunning"),
              addEgg = Animator::StringToHash("addEgg");
    auto both = [](const Pair& p, auto&& call) {
        call(*p.shared);
        call(*p.alone);
    };
    constexpr double dt = 1.0 / 60.0;
    for (int frame = 0; frame < 240; ++frame) {
        for (size_t k = 0; k < rigs.size(); ++k) {
            // Rig 2 stays idle; the others run, rig 1 faster.
            if (frame == 5 && k != 2) both(rigs[k], [&](Animator& a) { a.SetBool(isRunning, true); });
            if (frame == 5 && k == 1) both(rigs[k], [&](Animator& a) { a.SetFloat(runSpeed, 1.5f); });
            if (frame == 60 && k <= 1) both(rigs[k], [&](Animator& a) { a.SetTrigger(addEgg); });
            if (frame == 150) both(rigs[k], [&](Animator& a) { a.CrossFade("Victory1", 0.25f); });
        }
        w.Step(1, dt);
        for (const Pair& p : rigs) p.alone->Evaluate(static_cast<float>(dt));
        for (size_t k = 0; k < rigs.size(); ++k)
            for (const std::string& bone : bones) {
                const Transform& a = *rigs[k].shared->transform().Find(bone);
                const Transform& b = *rigs[k].alone->transform().Find(bone);
                const bool same = std::memcmp(&a.localPosition(), &b.localPosition(), sizeof(Vec3)) == 0 &&
                                  std::memcmp(&a.localRotation(), &b.localRotation(), sizeof(Quat)) == 0 &&
                                  std::memcmp(&a.localScale(), &b.localScale(), sizeof(Vec3)) == 0;
                ASSERT_TRUE(same) << "rig " << k << ", " << bone << ", frame " << frame;
            }
    }
    EXPECT_TRUE(rigs[0].shared->IsInState("Victory1"));
    EXPECT_NE(AnimWorld::Body(*rigs[4].shared).localPosition().y, AnimWorld::Body(*rigs[0].shared).localPosition().y);
}

TEST(AnimatorTest, ABadControllerGivesOneMessageNamingTheFileAndField) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "Rnu", "hasExitTime": true}]})",
         "Bad.json: transitions[0].to: no state 'Rnu'"},
        {R"({"states": [{"name": "A"}, {"name": "B"}], "transitions": [{"from": "A", "to": "B",
            "conditions": [{"parameter": "speeed", "mode": "Greater"}]}]})",
         "Bad.json: transitions[0].conditions[0].parameter: no parameter 'speeed'"},
        {R"({"parameters": [{"name": "runSpeed", "type": "float"}], "states": [{"name": "A"}, {"name": "B"}],
            "transitions": [{"from": "A", "to": "B", "conditions": [{"parameter": "runSpeed", "mode": "If"}]}]})",
         "conditions[0].mode: 'runSpeed' is a float"},
        {R"({"parameters": [{"name": "go", "type": "bool"}], "states": [{"name": "A", "speedParameter": "go"}]})",
         "Bad.json: states[0].speedParameter: no float parameter 'go'"},
        {R"({"states": [{"name": "A", "clip": "Clips/Gone"}]})",
         "Bad.json: states[0].clip: cannot load it: Clips/Gone.json: file not found"},
        {R"({"states": [{"name": "A", "clip": "Clips/BadProperty"}]})",
         "Clips/BadProperty.json: tracks[0].property: 'position' is not a known value"},
        {R"({"states": [{"name": "A", "clip": "Clips/NoProperty"}]})",
         "Clips/NoProperty.json: tracks[0].property: missing"},
        {R"({"parameters": [{"name": "x", "kind": "float"}], "states": [{"name": "A"}]})",
         "Bad.json: parameters[0].kind: unknown field"},
        {R"({"parameters": [{"name": "x", "type": "int"}], "states": [{"name": "A"}]})",
         "parameters[0].type: 'int' is not a known value"},
        {R"({"states": []})", "Bad.json: states: a controller needs at least one state"},
        {R"({"states": [{"name": "A"}, {"name": "A"}]})", "Bad.json: states[1].name: 'A' is given twice"},
        {R"({"states": [{"name": "A"}], "defaultState": "B"})", "Bad.json: defaultState: no state 'B'"},
        {R"({"states": [{"name": "A"}, {"name": "B"}], "transitions": [{"from": "A", "to": "B"}]})",
         "transitions[0]: a transition needs conditions or an exit time"},
        {R"({"states": [{"name": "A"}, {"name": "B"}], "transitions": [{"from": "A", "to": "B", "duration": -1,
            "hasExitTime": true}]})",
         "transitions[0].duration: expected seconds, 0 or more"},
        {R"({"states": [{"name": "A"})", "Bad.json: malformed JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AnimWorld w;
        w.dir.Write("Clips/BadProperty.json",
                    R"({"tracks": [{"path": "Body", "property": "position", "y": [[0, 1]]}]})");
        w.dir.Write("Clips/NoProperty.json", R"({"tracks": [{"path": "Body", "y": [[0, 1]]}]})");
        w.dir.Write("Bad.json", c.text);
        auto loaded = LoadAnimatorController(w.world().content(), "Bad");
        ASSERT_FALSE(loaded.ok());
        EXPECT_THAT(loaded.error(), HasSubstr(c.message));
    }

    // Through a template: the load fails with one error naming the template, object and field.
    AnimWorld w;
    w.dir.Write("Bad.json", cases[0].text);
    w.dir.Write("Egg.json", R"({"name": "Egg", "components": [{"type": "Animator", "controller": "Bad"}]})");
    EXPECT_FALSE(w.world().content().Load("Egg"));
    ASSERT_EQ(w.log().Count(LogLevel::Error), 1) << w.log().Dump();
    EXPECT_EQ(w.log().Count(LogLevel::Error,
                            "Egg.json: Egg: Animator.controller: cannot load it: Bad.json: "
                            "transitions[0].to: no state 'Rnu'"),
              1)
        << w.log().Dump();
}

}  // namespace
}  // namespace eng::test
