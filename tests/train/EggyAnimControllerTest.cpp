// The egg's body animation driven from the game state: run speed from the input and the re-spacing
// effector, the join reaction, the first egg's idle, death and the victory at the finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "platform/EngineTypes.h"
#include "platform/anim/Animator.h"
#include "train/CrackController.h"
#include "train/Eggy.h"
#include "train/EggyAnimController.h"
#include "train/FollowedController.h"
#include "train/Register.h"

namespace {

// The body controller's contract, plus a default state and a join state of the test's own.
std::shared_ptr<const eng::AnimatorController> BodyController() {
    using P = eng::AnimatorParameterType;
    eng::AnimatorController c;
    c.parameters = {{"runSpeed", P::Float, {0}}, {"isRunning", P::Bool, {0}}, {"addEgg", P::Trigger, {0}}};
    // One empty clip serves all the states, because the tests with this controller look at state
    // names and parameters, not at poses.
    auto clip = std::make_shared<const eng::AnimationClip>();
    for (const char* name : {"Stand", "Idle", "Join", "Victory1", "Victory2", "Victory3"}) {
        eng::AnimatorState s;
        s.name = name;
        s.clip = clip;
        c.states.push_back(s);
    }
    // The default differs from "Idle", so entering "Idle" cannot be mistaken for the body's normal
    // start.
    c.defaultState = "Stand";
    eng::AnimatorTransition join;
    // "Any" lets the join start from whichever state the body is in. It is the sole transition, so
    // "Idle" and the victories can be reached only when code asks for them by name.
    join.from = "Any";
    join.to = "Join";
    join.conditions = {{"addEgg", eng::AnimatorConditionMode::If}};
    c.transitions = {join};
    auto compiled = eng::AnimatorController::Compile(c, "test body");
    EXPECT_TRUE(compiled.ok()) << compiled.error();
    return compiled.value();
}

class EggyAnimControllerTest : public GameFixture {
protected:
    void SetUp() override {
        RegisterTrainComponents();
        eng::RegisterEngineComponents();
        GameFixture::SetUp();
        control = &world->CreateObject("GameControl").AddComponent<GameControl>();
        // The base of the expected speeds below: held input gives 1.5, and the effector is added
        // to it.
        control->normalAnimSpeed = 1.5f;
        // These must match state names in BodyController, since the finish picks from this list.
        control->winAnimationNames = {"Victory1", "Victory2", "Victory3"};
        // The train and the egg's own record stay inactive: the test plays their part by hand.
        eng::GameObject& trainObj = world->CreateObject("Train");
        trainObj.SetActive(false);
        train = &trainObj.AddComponent<FollowedController>();
        // Static, and some tests here end with it false, so it is set again before each test.
        GameManager::CanPlay = true;
    }

    struct EggParts {
        EggyAnimController* anim;
        eng::Animator* body;
        Eggy* egg;
    };

    EggParts MakeEgg(bool collected = true) {
        eng::GameObject& root = world->CreateObject("Egg");
        eng::GameObject& state = world->CreateObject("EggState", &root.transform());
        // The Eggy sits on an inactive child, so the root with the animation controller stays
        // active and still gets its frames.
        state.SetActive(false);
        Eggy& egg = state.AddComponent<Eggy>();
        egg.isCollected = collected;
        egg.followController = *train;
        eng::Animator& body = world->CreateObject("Body", &root.transform()).AddComponent<eng::Animator>();
        body.controller = BodyController();
        EggyAnimController& anim = root.AddComponent<EggyAnimController>();
        anim.eggyBodyAnimator = body;
        anim.thisEggy = egg;
        return {&anim, &body, &egg};
    }

    GameControl* control = nullptr;
    FollowedController* train = nullptr;
};

// The input of one frame: whether the train is being driven, and the speed offset given to the
// egg.
struct Drive {
    bool pressing;
    float effector;
};

TEST_F(EggyAnimControllerTest, RunSpeedFollowsTheInputAndTheEffector) {
    // Each case drives one frame, then a second; "runSpeed" starts the second frame at the first's value.
    struct Case {
        const char* label;
        Drive first, second;
        bool running;
        float runSpeed;
    };
    // The speed is 1.5 while pressing, else 0, plus the effector. In these cases a sum other than
    // zero means running, even a negative one: 1.5 - 2 = -0.5. A sum of zero clears "isRunning"
    // but does not write "runSpeed", so 1.5 + 0.25 = 1.75 from the first frame is still there
    // after the release.
    const Case cases[] = {
        {"held", {true, 0}, {true, 0}, true, 1.5f},
        {"held while re-spacing", {true, 0}, {true, 0.25f}, true, 1.75f},
        {"released, effector on: runs on the spot", {true, 0}, {false, 0.25f}, true, 0.25f},
        {"released, no effector: stops, speed kept", {true, 0.25f}, {false, 0}, false, 1.75f},
        {"negative sum still runs", {true, 0}, {true, -2}, true, -0.5f},
        {"released behind a change", {false, 0}, {false, -0.25f}, true, -0.25f},
        {"never pressed", {false, 0}, {false, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new egg for each case, so its animator parameters start at zero and carry nothing
        // over.
        EggParts e = MakeEgg();
        for (const Drive& d : {c.first, c.second}) {
            train->isPressing = d.pressing;
            e.anim->SetRunSpeedEffector(d.effector);
            Frames(1);
        }
        EXPECT_EQ(e.body->GetBool("isRunning"), c.running);
        EXPECT_FLOAT_EQ(e.body->GetFloat("runSpeed"), c.runSpeed);
        // The controller's own isRunning follows the input alone, while the animator's "isRunning"
        // is also true when just the effector moves the egg.
        EXPECT_EQ(e.anim->isRunning, c.second.pressing);
        // The sum is stored even when the animator keeps its old speed: in the "speed kept" case
        // this is 0 while "runSpeed" stays at 1.75.
        EXPECT_FLOAT_EQ(e.anim->overallRunSpeed, (c.second.pressing ? 1.5f : 0.0f) + c.second.effector);
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(EggyAnimControllerTest, AFadingEffectorStopsAStandingTrainsEggsWhenItReachesZero) {
    EggParts e = MakeEgg();
    train->isPressing = false;
    std::vector<bool> running;
    // The second zero checks that the egg stays stopped on later frames too.
    for (float effector : {-0.25f, -0.125f, -0.0625f, 0.0f, 0.0f}) {
        e.anim->SetRunSpeedEffector(effector);
        Frames(1);
        running.push_back(e.body->GetBool("isRunning"));
    }
    EXPECT_EQ(running, (std::vector<bool>{true, true, true, false, false}));
    // The last value that was not zero: the stopping frame leaves the speed alone.
    EXPECT_FLOAT_EQ(e.body->GetFloat("runSpeed"), -0.0625f);
}

TEST_F(EggyAnimControllerTest, EggsOffTheTrainStand) {
    struct Case {
        const char* label;
        bool collected, dead;
    };
    const Case cases[] = {{"waiting on the road", false, false}, {"dead", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EggParts e = MakeEgg(c.collected);
        e.egg->isDead = c.dead;
        // Set by hand, so that false after the frame shows the controller cleared it. An egg
        // riding the train would get 1.5 + 0.25 = 1.75 from the same input.
        e.body->SetBool("isRunning", true);
        train->isPressing = true;
        e.anim->SetRunSpeedEffector(0.25f);
        Frames(1);
        EXPECT_FALSE(e.body->GetBool("isRunning"));
        EXPECT_FLOAT_EQ(e.body->GetFloat("runSpeed"), 0);
    }
}

TEST_F(EggyAnimControllerTest, WithoutPlayTheAnimatorKeepsItsParameters) {
    EggParts e = MakeEgg();
    train->isPressing = true;
    Frames(1);
    GameManager::CanPlay = false;
    // With play on, this release would clear "isRunning" in the next frame. That it stays true
    // shows the update is skipped.
    train->isPressing = false;
    Frames(3);
    EXPECT_TRUE(e.body->GetBool("isRunning"));
    EXPECT_FLOAT_EQ(e.body->GetFloat("runSpeed"), 1.5f);
}

TEST_F(EggyAnimControllerTest, JoiningReactsAndTheFirstEggIdles) {
    EggParts joined = MakeEgg();
    EggParts first = MakeEgg();
    std::vector<std::string> entered;
    joined.body->AddStateEnterListener([&](const std::string& s) { entered.push_back("joined:" + s); });
    first.body->AddStateEnterListener([&](const std::string& s) { entered.push_back("first:" + s); });
    Frames(1);
    // Drops whatever the bodies entered on their first frame, so just the two reactions are
    // compared.
    entered.clear();
    joined.anim->AddEgg();
    first.anim->SetStartingEgg();
    // AddEgg sets the trigger at once; the transition to "Join" uses it up in the next frame,
    // which is why it is false at the end.
    EXPECT_TRUE(joined.body->GetTrigger(eng::Animator::StringToHash("addEgg")));
    Frames(1);
    // Sorted because the order in which the two animators enter their states does not matter here.
    std::sort(entered.begin(), entered.end());
    EXPECT_EQ(entered, (std::vector<std::string>{"first:Idle", "joined:Join"}));
    EXPECT_FALSE(joined.body->GetTrigger(eng::Animator::StringToHash("addEgg")));
}

TEST_F(EggyAnimControllerTest, DyingFreezesTheBodyForGood) {
    EggParts e = MakeEgg();
    train->isPressing = true;
    Frames(1);
    // The Eggy is inactive, so the test sets the flag and calls Die itself. The input stays held
    // for three more frames, which must neither enable the animator again nor set it running.
    e.egg->isDead = true;
    e.anim->Die();
    Frames(3);
    EXPECT_FALSE(e.body->enabled());
    EXPECT_FALSE(e.body->GetBool("isRunning"));
}

TEST_F(EggyAnimControllerTest, FinishingStopsTheRunAndFadesIntoAVictory) {
    std::set<std::string> victories;
    // If the three victories are equally likely, 30 eggs miss one with a chance of about one in
    // 64,000.
    for (int egg = 0; egg < 30; ++egg) {
        EggParts e = MakeEgg();
        train->isPressing = true;
        e.anim->SetRunSpeedEffector(0.25f);
        Frames(1);
        e.anim->OnFinishLevel();
        EXPECT_FALSE(e.body->GetBool("isRunning"));
        // No frame has run since OnFinishLevel, so the call itself writes these values. Unlike a
        // release of the input, it resets the speed, from 1.75 to 0.
        EXPECT_FLOAT_EQ(e.body->GetFloat("runSpeed"), 0);
        EXPECT_FALSE(e.anim->isRunning);
        EXPECT_EQ(e.anim->runningMultiplier, 0);
        EXPECT_EQ(e.anim->overallRunSpeed, 0);
        EXPECT_TRUE(e.body->IsInTransition());
        // The name is already that of the victory while the fade into it is still running.
        victories.insert(e.body->CurrentStateName());
    }
    EXPECT_EQ(victories, (std::set<std::string>{"Victory1", "Victory2", "Victory3"}));
}

TEST_F(EggyAnimControllerTest, TheVictoryPlaysOnOncePlayStops) {
    EggParts e = MakeEgg();
    train->isPressing = true;
    Frames(1);
    e.anim->OnFinishLevel();
    // The pick is random, so the name is read here and compared later.
    const std::string victory = e.body->CurrentStateName();
    // Play stops before another frame runs, with the input still held. The 30 frames then give the
    // fade time to end, and the run must not come back.
    GameManager::CanPlay = false;
    Frames(30);
    EXPECT_EQ(e.body->CurrentStateName(), victory);
    EXPECT_FALSE(e.body->IsInTransition());
    EXPECT_FALSE(e.body->GetBool("isRunning"));
}

TEST_F(EggyAnimControllerTest, TheGamesBodyControllerJoinsRunsStopsAndWins) {
    auto body = eng::LoadAnimatorController(world->content(), "Animations/EggBody");
    ASSERT_TRUE(body.ok()) << body.error();
    EggParts e = MakeEgg();
    for (const char* bone : {"Body", "Top", "LeftFoot", "RightFoot"})
        world->CreateObject(bone, &e.body->transform());
    // Replaces the controller set by MakeEgg before any frame has run, with the bones already in
    // place.
    e.body->controller = body.value();
    e.anim->SetStartingEgg();
    Frames(1);
    EXPECT_EQ(e.body->CurrentStateName(), "Idle");
    e.anim->AddEgg();
    Frames(1);
    // The game's join state is named "AddEgg", as its trigger is, not "Join" as in the test's
    // controller.
    EXPECT_EQ(e.body->CurrentStateName(), "AddEgg");
    train->isPressing = true;
    // Long enough for the join to play out and give way to the run.
    Frames(120);
    EXPECT_EQ(e.body->CurrentStateName(), "Run");
    train->isPressing = false;
    Frames(30);
    EXPECT_EQ(e.body->CurrentStateName(), "Idle");
    e.anim->OnFinishLevel();
    GameManager::CanPlay = false;
    Frames(30);
    const std::string victory = e.body->CurrentStateName();
    EXPECT_TRUE(victory == "Victory1" || victory == "Victory2" || victory == "Victory3") << victory;
    // Covers the whole sequence, so a warning or error logged at any of its steps fails the test.
    EXPECT_EQ(log.Count(eng::LogLevel::Warning) + log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
