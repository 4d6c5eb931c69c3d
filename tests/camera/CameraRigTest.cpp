/*
 * Checks the camera rig and the follow script by stepping a small world at a fixed frame time and
 * comparing poses, speeds and offsets with worked values. Tests of the rig's motion build it with
 * MakeRig, give it an anchor, a speed change or an offset change, run frames and read its fields
 * directly. The current anchor and look-at target are statics of CameraManager, so table tests
 * rebuild the world between cases. Timing differs by routine: an offset change takes its first
 * step inside the call, while a speed change starts at zero elapsed time and advances with the
 * following frames.
 */
#include <cmath>
#include <functional>

#include "GameFixture.h"
#include "TestWorld.h"
#include "camera/CameraManager.h"
#include "camera/FollowScript.h"
#include "camera/Register.h"
#include "flow/GameControl.h"
#include "platform/content/Content.h"

namespace {

// Together with the rig's normal speed of 6 this gives a chase fraction of 6 * 0.05 = 0.3 per
// frame, and 20 frames make one second. The expected numbers below depend on it.
constexpr double kDt = 0.05;

// Compares axis by axis, so a failure names the axis that is off; the tolerance applies to each
// axis and not to the distance.
void ExpectNear(const eng::Vec3& actual, const eng::Vec3& expected, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Supplies what the rig depends on: a tuning record with known values and an anchor at the default
// pose. Tests then set only what differs for them.
class CameraRigTest : public GameFixture {
protected:
    void SetUp() override {
        // Before the world exists, so that its static reset runs for this test's world.
        RegisterCameraComponents();
        GameFixture::SetUp();
        // Made only after the base SetUp, which provides the world. The linear curve and the
        // one-second duration are fixed here because the expected speeds and offsets are worked
        // out from them.
        control = &world->CreateObject("GameControl").AddComponent<GameControl>();
        control->camChangeAnimCurve = eng::Curve::Linear(0, 0, 1, 1);
        control->camOffsetLerpDur = 1;
        anchor = &world->CreateObject("Anchor").transform();
    }

    // The rig with its authored settings applied before it wakes, as content would.
    CameraManager& MakeRig(const std::function<void(CameraManager&)>& configure = {}) {
        eng::GameObject& go = world->CreateObject("CameraRig");
        // Adding a component to an active object would wake it at once, before configure has run.
        // The rig records its normal speeds and first offset from the authored values, so these
        // have to be in place first.
        go.SetActive(false);
        auto& rig = go.AddComponent<CameraManager>();
        if (configure) configure(rig);
        go.SetActive(true);
        // Started, and with a frame time for routines that take their first step inside the call.
        Frames(1, kDt);
        return rig;
    }
    // A new world for the next case of a table.
    void Fresh() {
        // Replaces the world and with it control and anchor. Rigs and transforms obtained before
        // the call belong to the old world and must not be used after it.
        TearDown();
        SetUp();
    }
    eng::Transform& Cam(CameraManager& rig) { return rig.transform(); }

    // Both are set again by each SetUp. A test that destroys the object behind one of them must
    // not use that pointer afterwards.
    GameControl* control = nullptr;
    eng::Transform* anchor = nullptr;
};

// ---- the chase ----

TEST_F(CameraRigTest, ChaseCoversSpeedTimesDtOfTheWayTowardAnchorPlusOffset) {
    // One way of turning the offset (1, 6, -10) into a goal. In anchor axes, 1 to the right is (0,
    // 0, -1) and 10 back is (-10, 0, 0), which gives (10, 0, 20) + (-10, 6, -1) = (0, 6, 19). With
    // a fixed x, the value 3 replaces the x of the world-axes goal (11, 6, 10).
    struct Case {
        const char* name;
        bool childOfTarget;
        bool fixedX;
        eng::Vec3 desired;
    };
    // Anchor at (10, 0, 20) turned 90 degrees about y: its right is -z, its forward +x.
    const Case cases[] = {
        {"world axes", false, false, {11, 6, 10}},
        {"anchor axes", true, false, {0, 6, 19}},
        {"fixed x", false, true, {3, 6, 10}},
    };
    for (const Case& c : cases) {
        Fresh();
        anchor->SetPosition({10, 0, 20});
        anchor->SetEulerAngles({0, 90, 0});
        CameraManager& rig = MakeRig([&](CameraManager& r) {
            r._offset = {1, 6, -10};
            r._makeCamChildOfTarget = c.childOfTarget;
            r._followWithXOffset = c.fixedX;
            r._xValue = 3;
        });
        rig.SetTarget(anchor, nullptr);
        // Speed 6 over 0.05 s: 30 % of the way from the origin.
        Frames(1, kDt);
        ExpectNear(Cam(rig).position(), c.desired * 0.3f, 1e-4f, c.name);
        // Each frame leaves 70 % of the remaining way, so after 60 more frames the rest is far
        // below the tolerance.
        Frames(60, kDt);
        ExpectNear(Cam(rig).position(), c.desired, 1e-3f, c.name);
        EXPECT_LT(eng::Angle(Cam(rig).rotation(), anchor->rotation()), 0.1f) << c.name;
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << c.name << log.Dump();
    }
}

// The anchor swings up to 8 units to either side while x has to settle at -2, so any share of the
// anchor's x in the goal would show.
TEST_F(CameraRigTest, FixedXHoldsWhileTheAnchorMovesSideways) {
    CameraManager& rig = MakeRig([](CameraManager& r) {
        r._followWithXOffset = true;
        r._xValue = -2;
    });
    rig.SetTarget(anchor, nullptr);
    for (int i = 0; i < 60; ++i) {
        anchor->SetPosition({std::sin(i * 0.3f) * 8, 0, i * 0.5f});
        Frames(1, kDt);
    }
    EXPECT_NEAR(Cam(rig).position().x, -2, 1e-3f);
}

// The step is 6 * 0.25 = 1.5 of the way and has to be limited to 1, otherwise the camera would
// overshoot by half the distance. That is why the position is compared exactly and not within a
// tolerance.
TEST_F(CameraRigTest, LongFrameLandsExactlyOnTheDesiredPose) {
    anchor->SetPosition({3.3f, 1.7f, -9.1f});
    anchor->SetEulerAngles({10, 200, 5});
    // The anchor is rotated but the expected goal adds the offset unrotated: following in the
    // anchor's axes has to be switched on explicitly.
    CameraManager& rig = MakeRig([](CameraManager& r) { r._offset = {0.7f, 6, -10}; });
    rig.SetTarget(anchor, nullptr);
    // 6 per second over a quarter second: more than the whole way.
    Frames(1, 0.25);
    EXPECT_EQ(Cam(rig).position(), anchor->position() + eng::Vec3(0.7f, 6, -10));
    EXPECT_TRUE(eng::Equal(Cam(rig).rotation(), anchor->rotation()));
}

// Covers both ways of having no anchor: none given yet, and one destroyed after it was given. In
// both the pose stays exactly as it was and nothing is logged as an error.
TEST_F(CameraRigTest, NothingMovesWhileTheAnchorIsMissing) {
    CameraManager& rig = MakeRig([](CameraManager& r) { r._offset = {0, 6, -10}; });
    Cam(rig).SetPosition({1, 2, 3});
    Cam(rig).SetEulerAngles({0, 45, 0});
    const eng::Quat startRotation = Cam(rig).rotation();
    Frames(10, kDt);
    EXPECT_EQ(Cam(rig).position(), eng::Vec3(1, 2, 3)) << "never set";

    rig.SetTarget(anchor, nullptr);
    // Destroyed before any frame has run with it, so the camera cannot have moved toward it and
    // the starting pose is still the expected one.
    world->DestroyImmediate(anchor->gameObject());
    Frames(10, kDt);
    EXPECT_EQ(Cam(rig).position(), eng::Vec3(1, 2, 3)) << "destroyed";
    EXPECT_TRUE(eng::Equal(Cam(rig).rotation(), startRotation));
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(CameraRigTest, DataChildLooksAtTheAnchorAndIsOptional) {
    // A free object and not a child of the rig, so the chase does not carry it along. From (0, 0,
    // -5) the anchor at (5, 0, -5) lies exactly along +x.
    eng::Transform& data = world->CreateObject("Data").transform();
    data.SetPosition({0, 0, -5});
    anchor->SetPosition({5, 0, -5});
    CameraManager& rig = MakeRig([&](CameraManager& r) { r._camChildForData = &data; });
    rig.SetTarget(anchor, nullptr);
    // A single frame is enough because this object is turned straight to the anchor, without the
    // gradual approach of the rig itself.
    Frames(1, kDt);
    ExpectNear(data.forward(), {1, 0, 0}, 1e-4f, "turned toward the anchor");

    world->DestroyImmediate(data.gameObject());
    const eng::Vec3 before = Cam(rig).position();
    Frames(1, kDt);
    EXPECT_NE(Cam(rig).position(), before) << "the chase goes on without it";
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// ---- angle switches ----

TEST_F(CameraRigTest, PositionSpeedOnlyStartsAtTheAngleSpeedAndEasesBackAlongTheCurve) {
    // While a switch wears off, the speed is 20 + (6 - 20) * curve(t). The linear curve gives 20 -
    // 14 * 0.25 = 16.5 after 5 frames and 20 - 14 * 0.75 = 9.5 after 15. The half-second curve is
    // at 0.5 and then at 1, giving 13 and 6.
    struct Case {
        const char* name;
        eng::Curve curve;
        // _followSpeed after 5 and after 15 frames of 0.05 s.
        float at025, at075;
    };
    const Case cases[] = {
        {"linear", eng::Curve::Linear(0, 0, 1, 1), 16.5f, 9.5f},
        {"back in half a second", eng::Curve::Linear(0, 0, 0.5f, 1), 13, 6},
        {"held, then back at once", eng::Curve::Constant(0), 20, 20},
    };
    for (const Case& c : cases) {
        Fresh();
        control->camChangeAnimCurve = c.curve;
        CameraManager& rig = MakeRig();
        eng::Transform& next = world->CreateObject("Next").transform();
        // The last two arguments are the position and rotation speeds. A negative one leaves its
        // channel alone, so only the position speed may change here.
        rig.ChangeLerpTargetTransform(&next, anchor, 20, -1);
        EXPECT_EQ(CameraManager::_target, &next) << c.name;
        EXPECT_EQ(CameraManager::_lookAtTarget, anchor) << c.name;
        // The new speed and both targets apply within the call, before any frame has run.
        EXPECT_FLOAT_EQ(rig._followSpeed, 20) << c.name;
        std::vector<float> rotateSpeeds;
        // 22 frames are 1.1 seconds, just past the one second that a transition lasts.
        for (int frame = 1; frame <= 22; ++frame) {
            Frames(1, kDt);
            rotateSpeeds.push_back(rig._rotateSpeed);
            if (frame == 5) {
                EXPECT_NEAR(rig._followSpeed, c.at025, 1e-3f) << c.name;
            }
            if (frame == 15) {
                EXPECT_NEAR(rig._followSpeed, c.at075, 1e-3f) << c.name;
            }
        }
        // The constant curve never leads back to 6, so this holds only if the end of the routine
        // assigns the normal speed itself.
        EXPECT_EQ(rig._followSpeed, rig.startPosSpeed) << c.name;
        EXPECT_FALSE(world->IsRoutineRunning(rig.camSpeedRoutine)) << c.name;
        EXPECT_THAT(rotateSpeeds, ::testing::Each(6.0f)) << c.name;
    }
}

TEST_F(CameraRigTest, SecondSwitchDuringATransition) {
    // Expected state right after a second switch, made 5 frames into a first one that set only the
    // position speed. Once the first transition is replaced, both channels return to 6 before the
    // new speeds apply: with -1 and 12 the position speed is 6, not the 16.5 it had reached.
    struct Case {
        float pos, rot;
        bool restarted;
        float followSpeed, rotateSpeed;
    };
    const Case cases[] = {
        // Both negative: only the anchor changes and the running transition goes on.
        {-1, -1, false, 16.5f, 6},
        // 0 applies to neither channel, but the running transition still ends with the normal speeds.
        {0, -1, true, 6, 6},
        {-1, 12, true, 6, 12},
        {30, 12, true, 30, 12},
    };
    for (const Case& c : cases) {
        Fresh();
        const std::string name = std::to_string(c.pos) + ", " + std::to_string(c.rot);
        CameraManager& rig = MakeRig();
        rig.ChangeLerpTargetTransform(anchor, nullptr, 20, -1);
        // Kept separately, because a restart stores a new handle in camSpeedRoutine.
        const eng::RoutineHandle first = rig.camSpeedRoutine;
        Frames(5, kDt);
        eng::Transform& next = world->CreateObject("Next").transform();
        rig.ChangeLerpTargetTransform(&next, nullptr, c.pos, c.rot);
        EXPECT_EQ(CameraManager::_target, &next) << name;
        EXPECT_EQ(world->IsRoutineRunning(first), !c.restarted) << name;
        EXPECT_NEAR(rig._followSpeed, c.followSpeed, 1e-3f) << name;
        EXPECT_NEAR(rig._rotateSpeed, c.rotateSpeed, 1e-3f) << name;
        // 1.25 seconds, enough for a transition restarted just now as well as for the 0.75 seconds
        // left of the first one.
        Frames(25, kDt);
        EXPECT_EQ(rig._followSpeed, 6) << name;
        EXPECT_EQ(rig._rotateSpeed, 6) << name;
    }
}

TEST_F(CameraRigTest, SwitchWithoutTuningRecordKeepsSpeedsAndIsReported) {
    // With no record there is no curve to ease along. The anchor is still switched, the speeds
    // stay normal, and the failure ends up in the log instead of reaching the caller.
    world->DestroyImmediate(control->gameObject());
    CameraManager& rig = MakeRig();
    rig.ChangeLerpTargetTransform(anchor, nullptr, 20, 20);
    EXPECT_EQ(CameraManager::_target, anchor);
    EXPECT_EQ(rig._followSpeed, 6);
    EXPECT_EQ(rig._rotateSpeed, 6);
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "null reference"), 1) << log.Dump();
}

// ---- the offset ----

TEST_F(CameraRigTest, OffsetStepsArriveInASecondFromWhereTheyAre) {
    // The y of 6 has to survive: an offset change touches z only.
    CameraManager& rig = MakeRig([](CameraManager& r) { r._offset = {0, 6, 0}; });
    float from = 0;
    // The steps are measured from the authored offset, here z = 0, and do not add up: the last one
    // comes back from -8 to -4.
    for (float step : {-4.0f, -8.0f, -4.0f}) {
        rig.ChangeCamOffset(step);
        // GetOffset gives the value being approached and changes at once, while _offset.z is still
        // on its way there.
        EXPECT_EQ(rig.GetOffset(), step);
        Frames(9, kDt);
        // Half a second in (the first step runs in the call itself): half way, give or take a frame.
        EXPECT_NEAR(rig._offset.z, from + (step - from) * 0.5f, std::abs(step - from) * 0.05f + 1e-3f)
            << step;
        EXPECT_EQ(rig._offset.y, 6);
        // With the step in the call and the 9 frames before, this makes 22 steps or 1.1 seconds,
        // past the end, so the value must be exact.
        Frames(12, kDt);
        EXPECT_EQ(rig._offset.z, step);
        EXPECT_FALSE(world->IsRoutineRunning(rig.camOffsetRoutine));
        from = step;
    }
}

TEST_F(CameraRigTest, SecondOffsetChangeSupersedesTheFirstFromTheCurrentValue) {
    CameraManager& rig = MakeRig();
    rig.ChangeCamOffset(-8);
    const eng::RoutineHandle first = rig.camOffsetRoutine;
    // Five steps count by now, a quarter of a second, so z is near -8 * 0.25 = -2. The two
    // assertions below only make sure that the change is caught on its way.
    Frames(4, kDt);
    const float current = rig._offset.z;
    ASSERT_LT(current, -1);
    ASSERT_GT(current, -7);

    rig.ChangeCamOffset(-4);
    EXPECT_FALSE(world->IsRoutineRunning(first));
    EXPECT_EQ(rig.GetOffset(), -4);
    // One frame's worth from where it was, not a jump back to 0 or on to -8.
    EXPECT_NEAR(rig._offset.z, current + (-4 - current) * 0.05f, 1e-3f);
    std::vector<float> values;
    for (int i = 0; i < 30; ++i) {
        Frames(1, kDt);
        values.push_back(rig._offset.z);
    }
    // The distance to -4 may never grow. If the first routine were still writing, z would be
    // pulled toward -8 in between.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LE(std::abs(values[i] + 4), std::abs(values[i - 1] + 4));
    EXPECT_EQ(values.back(), -4);
}

// The blend factor is the elapsed time in seconds, limited to 1, and is not divided by the
// duration, which only decides when the routine ends and sets the target. Ten frames after the
// call 11 steps count, so the factor is 0.55 and z is -5.5 even for a duration of 2.
TEST_F(CameraRigTest, OffsetFactorIsElapsedSecondsWhateverTheDuration) {
    struct Case {
        float duration;
        // Frames of 0.05 s after the call, and the expected z then (from 0 toward -10).
        int frames;
        float z;
        bool running;
    };
    const Case cases[] = {
        {2, 10, -5.5f, true},                            // half way after about half a second
        {2, 25, -10, true},                              // arrived after a second, held until the end
        {2, 45, -10, false},    {0.5f, 8, -4.5f, true},  // a short duration goes at the same pace...
        {0.5f, 10, -10, false},                          // ...and jumps to the target at its end
    };
    for (const Case& c : cases) {
        Fresh();
        control->camOffsetLerpDur = c.duration;
        CameraManager& rig = MakeRig();
        rig.ChangeCamOffset(-10);
        Frames(c.frames, kDt);
        const std::string name = std::to_string(c.duration) + " s, frame " + std::to_string(c.frames);
        EXPECT_NEAR(rig._offset.z, c.z, 1e-3f) << name;
        EXPECT_EQ(world->IsRoutineRunning(rig.camOffsetRoutine), c.running) << name;
    }
}

// ---- content and follow script ----

TEST_F(CameraRigTest, AuthoredFieldsReadFromContent) {
    eng::test::TempDir dir;
    // References are written as object names: "Data" is the child of that name and "." the object
    // that holds the component. The values differ from the defaults where they can, so an ignored
    // key shows.
    dir.Write("Rig.json", R"({
        "name": "Rig",
        "components": [ { "type": "CameraManager", "_offset": [0, 6, -10], "_followSpeed": 4, "_rotateSpeed": 3,
                          "_xValue": 1.5, "_followWithXOffset": true, "_makeCamChildOfTarget": true,
                          "_camChildForData": "Data" },
                        { "type": "FollowScript", "followingTransform": "Data", "followedTransform": ".",
                          "startOffset": [0, 1, 2], "doUpdateLerpTransform": false } ],
        "children": [ { "name": "Data" } ]
    })");
    world->content().SetRoot(dir.path());
    eng::TemplateRef tmpl = world->content().Load("Rig");
    ASSERT_TRUE(tmpl) << log.Dump();
    eng::GameObject& root = eng::Instantiate(*tmpl);

    auto* rig = root.GetComponent<CameraManager>();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->_offset, eng::Vec3(0, 6, -10));
    EXPECT_EQ(rig->_followSpeed, 4);
    EXPECT_EQ(rig->_rotateSpeed, 3);
    // The normal speeds must be the authored ones, which requires the fields to be read before the
    // component wakes. Otherwise every later switch would ease back to the wrong speed.
    EXPECT_EQ(rig->startPosSpeed, 4);
    EXPECT_EQ(rig->startRotSpeed, 3);
    EXPECT_EQ(rig->_xValue, 1.5f);
    EXPECT_TRUE(rig->_followWithXOffset);
    EXPECT_TRUE(rig->_makeCamChildOfTarget);
    EXPECT_EQ(rig->_camChildForData, root.transform().Find("Data"));
    EXPECT_EQ(CameraManager::Instance(), rig);

    auto* follow = root.GetComponent<FollowScript>();
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->followingTransform, root.transform().Find("Data"));
    EXPECT_EQ(follow->followedTransform, &root.transform());
    EXPECT_EQ(follow->startOffset, eng::Vec3(0, 1, 2));
    EXPECT_FALSE(follow->doUpdateLerpTransform);
}

TEST_F(CameraRigTest, FollowScriptKeepsHeightAndDepthButNeverX) {
    eng::Transform& followed = world->CreateObject("Followed").transform();
    eng::Transform& following = world->CreateObject("Following").transform();
    followed.SetPosition({1, 0, 0});
    following.SetPosition({5, 2, 3});
    auto& follow = world->CreateObject("Follow").AddComponent<FollowScript>();
    follow.followedTransform = &followed;
    follow.followingTransform = &following;
    // Takes the offset as following minus followed, (5, 2, 3) - (1, 0, 0), so both transforms have
    // to be assigned and placed before this call.
    follow.SetOffset();
    EXPECT_EQ(follow.startOffset, eng::Vec3(4, 2, 3));

    followed.SetPosition({10, 1, -4});
    Frames(1, kDt);
    // The full goal is (10, 1, -4) + (4, 2, 3) = (14, 3, -1). The object takes its y and z from it
    // but keeps its own x of 5.
    EXPECT_EQ(following.position(), eng::Vec3(5, 3, -1));
    EXPECT_EQ(follow.newLerpTargetPos, eng::Vec3(14, 3, -1));

    following.SetPosition({7, 0, 0});
    Frames(1, kDt);
    EXPECT_EQ(following.position(), eng::Vec3(7, 3, -1)) << "x is wherever the object is";

    // From here on the object stays where it is although the followed one keeps moving.
    follow.StopCameraFollow();
    followed.SetPosition({0, 9, 9});
    Frames(1, kDt);
    EXPECT_EQ(following.position(), eng::Vec3(7, 3, -1));
}

}  // namespace
