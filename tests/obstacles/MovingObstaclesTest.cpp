// Rotating and sliding obstacles, watched from outside: each frame records the kinematic body's pose,
// and the tours (runs of frames in which the body moved) are read back from the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "TestWorld.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/Register.h"
#include "obstacles/RotatingObject.h"
#include "platform/EngineServices.h"
#include "platform/content/Content.h"
#include "platform/core/Random.h"
#include "platform/physics/Physics.h"

namespace {

// One fixed step per frame, so a frame's record shows exactly one physics step.
const double kStep = static_cast<double>(0.02f);

struct Sample {
    double time;
    eng::Vec3 position;
    // Signed degrees turned about the watched axis since the first sample, summed frame by frame so
    // that whole turns count.
    float angle;
};

// A run of frames in which the body moved. start is the last moment it was at rest, end the first
// moment it is at rest again (real seconds since the obstacle's first frame).
struct Tour {
    double start, end;
    eng::Vec3 position;
    float angle;
};

// Signed angle in degrees of the rotation `delta` about the unit axis.
float SignedAngleAbout(const eng::Quat& delta, const eng::Vec3& axis) {
    eng::Quat d = delta.w < 0 ? -delta : delta;
    return glm::degrees(2.0f * std::atan2(glm::dot(eng::Vec3(d.x, d.y, d.z), axis), d.w));
}

class MovingObstacleTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        eng::RegisterPhysicsComponents();
        RegisterObstacleComponents();
        world->time().fixedDeltaTime = 0.02f;
    }

    // A new world for the next row of a table, as the fixture makes one for each test.
    void Fresh() {
        world.reset();
        world = std::make_unique<eng::EngineWorld>();
        world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
        world->settings().Open(dataDir);
        world->random().Seed(1);
        world->time().fixedDeltaTime = 0.02f;
        samples.clear();
        log.Clear();
    }

    eng::Rigidbody& Body(const eng::Vec3& position = eng::Vec3(0),
                         const eng::Quat& rotation = eng::QuatIdentity()) {
        eng::GameObject& go = world->CreateObject("Body");
        go.SetActive(false);
        go.transform().SetPositionAndRotation(position, rotation);
        eng::Rigidbody& rb = go.AddComponent<eng::Rigidbody>();
        rb.isKinematic = true;
        rb.useGravity = false;
        go.AddComponent<eng::BoxCollider>();
        go.SetActive(true);
        return rb;
    }

    // The obstacle wakes (and has its first frame) only once configure has set it up.
    template <class T>
    T& Obstacle(const std::function<void(T&)>& configure) {
        eng::GameObject& go = world->CreateObject("Obstacle");
        go.SetActive(false);
        T& obstacle = go.AddComponent<T>();
        configure(obstacle);
        go.SetActive(true);
        return obstacle;
    }

    // Runs frames for `seconds` of real time, recording the body after each; the first frame (the
    // obstacle's first) is the origin of time. onFrame may change the world between frames.
    void Watch(const eng::Rigidbody& body, double seconds, const eng::Vec3& axis = eng::Vec3(0, 1, 0),
               const std::function<void()>& onFrame = nullptr) {
        const int frames = static_cast<int>(std::lround(seconds / kStep));
        for (int i = 0; i < frames; ++i) {
            world->Step(kStep);
            const eng::Quat rotation = body.rotation();
            if (samples.empty()) {
                origin = world->time().unscaledTime;
                samples.push_back({0, body.position(), 0});
            } else {
                const float turned = SignedAngleAbout(rotation * glm::inverse(lastRotation), axis);
                samples.push_back(
                    {world->time().unscaledTime - origin, body.position(), samples.back().angle + turned});
            }
            lastRotation = rotation;
            if (onFrame) onFrame();
        }
    }

    // Tours end where the body comes to rest or turns back (a tour without a delay after it).
    std::vector<Tour> Tours() const {
        std::vector<Tour> tours;
        bool moving = false;
        eng::Vec3 lastStep{0};
        float lastTurn = 0;
        for (size_t i = 1; i < samples.size(); ++i) {
            const eng::Vec3 step = samples[i].position - samples[i - 1].position;
            const float turn = samples[i].angle - samples[i - 1].angle;
            const bool moved = glm::length(step) > 1e-5f || std::abs(turn) > 1e-3f;
            const bool reversed = moving && moved && (glm::dot(step, lastStep) < 0 || turn * lastTurn < 0);
            if (moved && (!moving || reversed)) tours.push_back({samples[i - 1].time, 0, {}, 0});
            if (moved)
                tours.back() = {tours.back().start, samples[i].time, samples[i].position, samples[i].angle};
            moving = moved;
            lastStep = step;
            lastTurn = turn;
        }
        return tours;
    }

    std::vector<Sample> samples;
    double origin = 0;
    eng::Quat lastRotation{1, 0, 0, 0};
};

// ---- tour shapes ----

struct RotationCase {
    const char* name;
    bool rewind;
    bool useEndLocalEuler;
    bool counterClockwise;
    float angle;
    eng::Vec3 endLocalEuler;
    eng::Vec3 initialEuler;
    // The body's local axis whose world image the turn is measured about.
    eng::Vec3 localAxis;
    // Summed signed degrees about that axis when each of the first tours ends.
    std::vector<float> angleAfterTour;
};

TEST_F(MovingObstacleTest, RotationToursTurnByHalfTurnsOrSwingBack) {
    const RotationCase cases[] = {
        {"spinner counter-clockwise adds half turns",
         false,
         false,
         true,
         60,
         {},
         {},
         {0, 1, 0},
         {-180, -360, -540, -720}},
        {"spinner clockwise", false, false, false, 60, {}, {}, {0, 1, 0}, {180, 360, 540}},
        {"local Euler without rewinding is ignored",
         false,
         true,
         true,
         60,
         {0, 30, 0},
         {},
         {0, 1, 0},
         {-180, -360, -540}},
        {"angle swing counter-clockwise", true, false, true, 60, {}, {}, {0, 1, 0}, {-60, 0, -60, 0}},
        {"angle swing clockwise", true, false, false, 45, {}, {}, {0, 1, 0}, {45, 0, 45, 0}},
        // The local swing ignores the counter-clockwise flag and turns about the body's own axes.
        {"local swing", true, true, true, 60, {0, 30, 0}, {90, 0, 0}, {0, 1, 0}, {30, 0, 30, 0}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        eng::Rigidbody& body = Body(eng::Vec3(0), eng::Euler(c.initialEuler));
        RotatingObject& spinner = Obstacle<RotatingObject>([&](RotatingObject& r) {
            r.rigidbodyToRotate = body;
            r.axisToRotateAround = {0, 1, 0};
            r.rotateDurationEachTour = 0.4f;
            r.startDelay = 0.1f;
            r.rotateDelayEachTour = 0.1f;
            r.endDelayEachTour = 0.1f;
            r.shouldRewindEachTour = c.rewind;
            r.useEndLocalEuler = c.useEndLocalEuler;
            r.endLocalEuler = c.endLocalEuler;
            r.startRotateCounterClockwise = c.counterClockwise;
            r.angleRotatedEachTour = c.angle;
        });
        Watch(body, 0.1 + c.angleAfterTour.size() * 0.65, eng::Euler(c.initialEuler) * c.localAxis);
        EXPECT_EQ(spinner.useEndLocalEuler, c.useEndLocalEuler && c.rewind);
        const std::vector<Tour> tours = Tours();
        ASSERT_GE(tours.size(), c.angleAfterTour.size()) << log.Dump();
        for (size_t i = 0; i < c.angleAfterTour.size(); ++i) {
            EXPECT_NEAR(tours[i].angle, c.angleAfterTour[i], 0.05f) << "tour " << i;
            EXPECT_NEAR(tours[i].end - tours[i].start, 0.4, 0.025) << "tour " << i;
        }
        EXPECT_FALSE(spinner.isFirstTour);
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    }
}

TEST_F(MovingObstacleTest, SlidingBlockGoesOutAndBackWithoutDrift) {
    eng::Rigidbody& body = Body({1, 2, 3});
    LinearObstacle& block = Obstacle<LinearObstacle>([&](LinearObstacle& o) {
        o.rigidbodyToMove = body;
        o.offsetPointFromObject = {0, 0, 4};
        o.moveDurationEachTour = 0.3f;
        o.moveDelayEachTour = 0.1f;
        o.moveEase = eng::Ease::InOutSine;
    });
    Watch(body, 0.1 + 6 * 0.4 - 0.05);
    const std::vector<Tour> tours = Tours();
    ASSERT_EQ(tours.size(), 6u) << log.Dump();
    for (size_t i = 0; i < tours.size(); ++i) {
        const eng::Vec3 expected = i % 2 == 0 ? eng::Vec3(1, 2, 7) : eng::Vec3(1, 2, 3);
        EXPECT_LT(glm::distance(tours[i].position, expected), 1e-4f) << "tour " << i;
    }
    // Six tours done, the seventh (going out) waits: its direction was flipped back.
    EXPECT_FALSE(block.isRewinding);
    EXPECT_FALSE(block.isFirstTour);
}

// ---- delays ----

struct DelayCase {
    const char* name;
    bool rotating;
    float delayEachTour;
    float startDelay;
    bool randomStart;
    // Expected seconds at rest before the first tour, without the random addition.
    double firstRest;
    // Expected seconds at rest between later tours (per-tour delay plus the end-of-tour pause).
    double laterRest;
};

TEST_F(MovingObstacleTest, FirstAndLaterToursWaitTheirDelays) {
    // Rotating obstacles pause 0.4 s (real time) after each tour on top of the per-tour delay.
    const DelayCase cases[] = {
        {"rotating: the start delay replaces the per-tour delay", true, 0.2f, 1.0f, false, 1.0, 0.6},
        {"rotating: a random start adds to the per-tour delay", true, 0.2f, 1.0f, true, 0.2, 0.6},
        {"rotating: negative delays count as none", true, -1.0f, -0.5f, false, 0.0, 0.4},
        {"sliding: the per-tour delay from the start", false, 0.3f, 0, false, 0.3, 0.3},
        {"sliding: a random start adds to the per-tour delay", false, 0.3f, 0, true, 0.3, 0.3},
        {"sliding: a negative delay counts as none", false, -0.5f, 0, false, 0.0, 0.0},
    };
    // Random bounds given larger first: the draw is between 0.5 and 2 either way.
    const eng::Vec2 bounds{2.0f, 0.5f};
    for (const DelayCase& c : cases) {
        std::vector<double> additions;
        for (uint64_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Fresh();
            world->random().Seed(seed);
            eng::Rigidbody& body = Body();
            if (c.rotating) {
                Obstacle<RotatingObject>([&](RotatingObject& r) {
                    r.rigidbodyToRotate = body;
                    r.axisToRotateAround = {0, 1, 0};
                    r.rotateDurationEachTour = 0.2f;
                    r.rotateDelayEachTour = c.delayEachTour;
                    r.startDelay = c.startDelay;
                    r.shouldDelayStartRandomly = c.randomStart;
                    r.minMaxStartingDelayAddition = bounds;
                });
            } else {
                Obstacle<LinearObstacle>([&](LinearObstacle& o) {
                    o.rigidbodyToMove = body;
                    o.offsetPointFromObject = {2, 0, 0};
                    o.moveDurationEachTour = 0.2f;
                    o.moveDelayEachTour = c.delayEachTour;
                    o.shouldDelayStartRandomly = c.randomStart;
                    o.minMaxStartingDelayAddition = bounds;
                });
            }
            Watch(body, 2.0 + 0.2 + 3 * (0.2 + c.laterRest) + 0.1);
            const std::vector<Tour> tours = Tours();
            ASSERT_GE(tours.size(), 3u) << log.Dump();
            const double addition = tours[0].start - c.firstRest;
            if (c.randomStart) {
                // The same draw the engine's random source gives for this seed.
                eng::RandomSource expected(seed);
                EXPECT_NEAR(addition, expected.Range(0.5f, 2.0f), 0.03);
                EXPECT_GE(addition, 0.5 - 0.03);
                EXPECT_LE(addition, 2.0 + 0.03);
            } else {
                EXPECT_NEAR(addition, 0.0, 0.03);
            }
            additions.push_back(addition);
            for (size_t i = 1; i < tours.size(); ++i)
                EXPECT_NEAR(tours[i].start - tours[i - 1].end, c.laterRest, 0.03) << "rest before tour " << i;
        }
        if (c.randomStart) {
            auto [lo, hi] = std::minmax_element(additions.begin(), additions.end());
            EXPECT_GT(*hi - *lo, 0.1) << c.name << ": identical obstacles must start out of phase";
        }
    }
}

// ---- the pause after a rotating tour ----

TEST_F(MovingObstacleTest, PauseAfterATourIsRealTimeWhileToursFollowTheTimeScale) {
    for (float timeScale : {1.0f, 0.5f, 0.25f, 0.0f}) {
        SCOPED_TRACE("time scale " + std::to_string(timeScale));
        Fresh();
        eng::Rigidbody& body = Body();
        RotatingObject& swing = Obstacle<RotatingObject>([&](RotatingObject& r) {
            r.rigidbodyToRotate = body;
            r.axisToRotateAround = {0, 1, 0};
            r.shouldRewindEachTour = true;
            r.angleRotatedEachTour = 60;
            r.rotateDurationEachTour = 0.2f;
            r.startDelay = 0;
            r.rotateDelayEachTour = 0;
            r.endDelayEachTour = 0.4f;
        });
        // The first tour at normal speed; the time scale changes the moment it has ended.
        double tourEnd = -1, flip = -1, back = -1;
        Watch(body, 3.0, {0, 1, 0}, [&] {
            const Sample& s = samples.back();
            if (tourEnd < 0 && std::abs(s.angle + 60) < 0.01f) {
                tourEnd = s.time;
                world->time().timeScale = timeScale;
            }
            if (tourEnd >= 0 && flip < 0 && swing.currentRotateModifier < 0) flip = s.time;
            if (flip >= 0 && back < 0 && std::abs(s.angle) < 0.01f) back = s.time;
        });
        ASSERT_GE(tourEnd, 0) << log.Dump();
        ASSERT_GE(flip, 0) << "the next tour never started";
        EXPECT_NEAR(flip - tourEnd, 0.4, 0.025);
        if (timeScale > 0) {
            ASSERT_GE(back, 0);
            // Slowed tours take longer in real time; one fixed step of slack, as stretched.
            EXPECT_NEAR(back - flip, 0.2 / timeScale, 0.02 / timeScale + 0.005);
        } else {
            EXPECT_LT(back, 0) << "a stopped game keeps the obstacle still";
            EXPECT_NEAR(samples.back().angle, -60, 0.01f);
        }
    }
}

// ---- failures and content ----

TEST_F(MovingObstacleTest, MissingBodyIsReportedOnceAndTheFrameGoesOn) {
    Obstacle<RotatingObject>([](RotatingObject&) {});
    Obstacle<LinearObstacle>([](LinearObstacle&) {});
    Frames(30);
    std::vector<std::string> sources;
    for (const eng::LogLine& line : log.Lines())
        if (line.level == eng::LogLevel::Error) sources.push_back(line.source);
    EXPECT_THAT(sources, ::testing::UnorderedElementsAre(::testing::HasSubstr("RotatingObject"),
                                                         ::testing::HasSubstr("LinearObstacle")))
        << log.Dump();
}

TEST_F(MovingObstacleTest, ContentNamesEasesAndRotateModes) {
    eng::test::TempDir dir;
    dir.Write("Pieces/Spinner.json", R"({
        "name": "Spinner",
        "components": [
            { "type": "RotatingObject", "rigidbodyToRotate": "Blade", "rotateEase": "InOutSine",
              "rotateMode": "LocalAxisAdd", "axisToRotateAround": [0, 0, 1], "minMaxStartingDelayAddition": [2, 0.5],
              "shouldDelayStartRandomly": true },
            { "type": "LinearObstacle", "rigidbodyToMove": "Blade", "moveEase": 1, "offsetPointFromObject": [0, 0, 3] }
        ],
        "children": [ { "name": "Blade", "components": [ { "type": "Rigidbody", "isKinematic": true } ] } ]
    })");
    dir.Write("Pieces/Bad.json",
              R"({ "components": [ { "type": "RotatingObject", "rotateEase": "Wobbly" } ] })");
    world->content().SetRoot(dir.path());

    auto loaded = world->content().LoadTemplate("Pieces/Spinner");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    eng::GameObject& piece = eng::Instantiate(*loaded.value());
    const RotatingObject& r = *piece.GetComponent<RotatingObject>();
    EXPECT_EQ(r.rotateEase, eng::Ease::InOutSine);
    EXPECT_EQ(r.rotateMode, eng::RotateMode::LocalAxisAdd);
    EXPECT_EQ(r.axisToRotateAround, eng::Vec3(0, 0, 1));
    EXPECT_EQ(r.rigidbodyToRotate.Get(),
              piece.transform().GetChild(0).gameObject().GetComponent<eng::Rigidbody>());
    // Defaults of what the content leaves out.
    EXPECT_EQ(r.rotateDurationEachTour, 5);
    EXPECT_FLOAT_EQ(r.rotateDelayEachTour, 0.2f);
    EXPECT_FLOAT_EQ(r.endDelayEachTour, 0.4f);
    EXPECT_TRUE(r.startRotateCounterClockwise);
    EXPECT_EQ(r.angleRotatedEachTour, 60);
    EXPECT_EQ(r.startDelay, 1);
    EXPECT_EQ(r.currentRotateModifier, 1);
    const LinearObstacle& o = *piece.GetComponent<LinearObstacle>();
    EXPECT_EQ(o.moveEase, eng::Ease::Linear);
    EXPECT_EQ(o.moveDurationEachTour, 5);
    EXPECT_EQ(o.moveDelayEachTour, 0);
    EXPECT_FALSE(o.isRewinding);

    auto bad = world->content().LoadTemplate("Pieces/Bad");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("rotateEase"), std::string::npos) << bad.error();
}

}  // namespace
