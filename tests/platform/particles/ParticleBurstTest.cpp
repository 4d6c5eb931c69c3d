// Particle bursts: emission on activation, lifetime, gravity, the emission cone, size and colour over
// life, repeatability and content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestWorld.h"
#include "platform/anim/Animator.h"
#include "platform/content/Content.h"
#include "platform/math/MathTestHelpers.h"
#include "platform/particles/ParticleBurst.h"

namespace eng::test {
namespace {

// Tests ParticleBurst by building small worlds, setting a burst's fields and looking at the
// particles it emits. Activation is what fires a burst, so most tests get an inactive object from
// BurstWorld::Burst, fill in the fields and then activate it; setting them later would miss the
// emission. Time advances in fixed eighths of a second, which turns ages and velocities into round
// numbers. Random directions and speeds come from the world's generator unless the burst has a
// seed of its own, so the tests on repeatability seed that generator before activation.
constexpr float kTol = 1e-4f;
constexpr double kEighth = 0.125;

struct BurstWorld : TestWorld {
    // A burst on an object created inactive, so the test sets it up before it fires.
    ParticleBurst& Burst(GameObject*& object) {
        // The object goes back through the reference parameter because the caller needs it later
        // to activate the burst.
        object = &Create("Fx");
        // Must come before AddComponent: a burst added to an active object fires at once, with its
        // default fields.
        object->SetActive(false);
        return object->AddComponent<ParticleBurst>();
    }
};

TEST(ParticleBurstTest, EachActivationEmitsOneFreshBurst) {
    BurstWorld w;
    GameObject* fx = nullptr;
    ParticleBurst& burst = w.Burst(fx);
    burst.count = 12;
    EXPECT_TRUE(burst.Particles().empty());
    fx->SetActive(true);
    EXPECT_EQ(burst.Particles().size(), 12u);
    // Ages the first burst to 0.25 s, so that the check for age 0 below can tell new particles
    // from survivors.
    w.Step(2, kEighth);

    // Deactivated and at once reactivated (how a pooled or replayed effect restarts): one new burst,
    // not two piled up.
    fx->SetActive(false);
    EXPECT_TRUE(burst.Particles().empty());
    fx->SetActive(true);
    ASSERT_EQ(burst.Particles().size(), 12u);
    for (const Particle& p : burst.Particles()) EXPECT_EQ(p.age, 0.0f);

    // Created on an active object it fires at once.
    ParticleBurst& direct = w.Create("Now").AddComponent<ParticleBurst>();
    EXPECT_EQ(direct.Particles().size(), static_cast<size_t>(direct.count));
}

TEST(ParticleBurstTest, ParticlesDieWhenTheyReachTheirLifetime) {
    BurstWorld w;
    GameObject* fx = nullptr;
    ParticleBurst& burst = w.Burst(fx);
    burst.lifetime = 0.5f;
    fx->SetActive(true);
    // Three steps give an age of 0.375, still under the lifetime of 0.5. The fourth brings it to
    // exactly 0.5, and reaching the lifetime already counts as dead.
    w.Step(3, kEighth);
    EXPECT_EQ(burst.Particles().size(), static_cast<size_t>(burst.count));
    EXPECT_FLOAT_EQ(burst.Particles()[0].age, 0.375f);
    w.Step(1, kEighth);
    EXPECT_TRUE(burst.Particles().empty());
}

TEST(ParticleBurstTest, GravityPullsDownAlongWorldY) {
    BurstWorld w;
    GameObject* fx = nullptr;
    ParticleBurst& burst = w.Burst(fx);
    // With no starting speed the velocity is gravity's alone: 8 units/s² over 4 steps of 0.125 s
    // gives -4 along y.
    burst.speedMin = burst.speedMax = 0;
    burst.gravity = 8;
    // Far longer than the half second stepped here. If the particles died, the loop below would
    // have nothing to check and would pass.
    burst.lifetime = 10;
    fx->transform().SetPosition(Vec3(1, 5, 2));
    // The object's orientation turns the cone, never gravity.
    fx->transform().SetRotation(Euler(0, 0, 90));
    fx->SetActive(true);
    w.Step(4, kEighth);
    for (const Particle& p : burst.Particles()) {
        EXPECT_PRED_FORMAT3(mathtest::Near3, p.velocity, Vec3(0, -4, 0), kTol);
        EXPECT_LT(p.position.y, 5.0f);
        EXPECT_FLOAT_EQ(p.position.x, 1.0f);
        EXPECT_FLOAT_EQ(p.position.z, 2.0f);
    }
}

TEST(ParticleBurstTest, DirectionsStayInsideTheConeAboutTheObjectsUpAxis) {
    struct Case {
        float cone;
        Vec3 euler;
    };
    // A cone of 0 must emit along the axis itself and 180 covers the whole sphere; the rotated
    // cases show that the cone turns with the object.
    const Case cases[] = {
        {0, {0, 0, 0}}, {20, {0, 0, 0}}, {45, {90, 0, 0}}, {30, {0, 0, -90}}, {180, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cone) + " degrees, " + mathtest::Str(c.euler));
        BurstWorld w;
        GameObject* fx = nullptr;
        ParticleBurst& burst = w.Burst(fx);
        // Enough samples that the widest one can be expected to come near the edge of the cone.
        burst.count = 400;
        burst.coneAngle = c.cone;
        burst.speedMin = 2;
        burst.speedMax = 3;
        fx->transform().SetRotation(Euler(c.euler));
        fx->SetActive(true);
        const Vec3 up = fx->transform().up();
        float widest = 0;
        for (const Particle& p : burst.Particles()) {
            const float speed = Magnitude(p.velocity);
            EXPECT_GE(speed, 2.0f - kTol);
            EXPECT_LE(speed, 3.0f + kTol);
            const float angle = Angle(p.velocity, up);
            EXPECT_LE(angle, c.cone + 0.05f);
            // Keeps the largest deviation from the axis. It has to reach 80 percent of the cone
            // angle, for example 16 degrees of 20 or 144 of 180.
            widest = std::max(widest, angle);
        }
        // The cone is filled, not just its axis.
        EXPECT_GE(widest, c.cone * 0.8f);
    }
}

TEST(ParticleBurstTest, SizeAndColourFollowTheirCurvesOverLife) {
    BurstWorld w;
    GameObject* fx = nullptr;
    ParticleBurst& burst = w.Burst(fx);
    burst.lifetime = 1;
    burst.sizeOverLife = Curve::Linear(0, 1, 1, 0);
    // Colour keys come first, then alpha keys as value and time: white turns red while alpha goes
    // from 1 to 0.
    burst.colorOverLife.SetKeys({{Color(1, 1, 1, 1), 0}, {Color(1, 0, 0, 1), 1}}, {{1, 0}, {0, 1}});
    fx->SetActive(true);
    // Checked before any step, so the curves must already be applied on emission.
    EXPECT_FLOAT_EQ(burst.Particles()[0].size, 1.0f);
    // Four steps are half of the one second life, where size, green (y) and alpha (w) have each
    // gone halfway from 1 to 0.
    w.Step(4, kEighth);
    const Particle& p = burst.Particles()[0];
    EXPECT_NEAR(p.size, 0.5f, kTol);
    EXPECT_NEAR(p.color.y, 0.5f, kTol);
    EXPECT_NEAR(p.color.w, 0.5f, kTol);
}

TEST(ParticleBurstTest, ASeededWorldRepeatsTheSameBurst) {
    auto run = [] {
        BurstWorld w;
        w.world().random().Seed(42);
        GameObject* fx = nullptr;
        ParticleBurst& burst = w.Burst(fx);
        fx->SetActive(true);
        std::vector<Vec3> out;
        for (const Particle& p : burst.Particles()) out.push_back(p.velocity);
        return out;
    };
    const std::vector<Vec3> a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    // Compared exactly, without a tolerance: the same seed must give the same bits.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]);
}

// A burst with its own seed repeats its own sequence and leaves the world's draws as they were.
TEST(ParticleBurstTest, ABurstWithItsOwnSeedLeavesTheWorldsDrawsAlone) {
    auto run = [](int seed) {
        BurstWorld w;
        w.world().random().Seed(42);
        GameObject* fx = nullptr;
        ParticleBurst& burst = w.Burst(fx);
        burst.seed = seed;
        fx->SetActive(true);
        // The extra draw shows where the world's generator stands after the burst has fired.
        return std::pair{burst.Particles().front().velocity, w.world().random().Range(0, 1 << 30)};
    };
    const auto [ownA, worldA] = run(7);
    const auto [ownB, worldB] = run(7);
    // Seed 0 means no seed of its own, so this burst draws from the world.
    const auto [shared, worldAfterShared] = run(0);
    EXPECT_EQ(ownA, ownB);
    EXPECT_EQ(worldA, worldB);
    // A new source with the world's seed gives its first draw here. Equality with worldA proves
    // that the seeded burst took none.
    RandomSource untouched(42);
    EXPECT_EQ(worldA, untouched.Range(0, 1 << 30));
    EXPECT_NE(worldAfterShared, worldA) << "without a seed the burst draws from the world";
    EXPECT_NE(shared, ownA);
}

TEST(ParticleBurstTest, ContentSetsTheBurstAndOddValuesAreSafe) {
    BurstWorld w;
    TempDir dir;
    // Has to precede Load, which must know the component type by name.
    RegisterParticleComponents();
    w.world().content().SetRoot(dir.path());
    dir.Write("Fx.json",
              R"({"name": "Fx", "active": false, "components": [{"type": "ParticleBurst", "count": 5,
        "speedMin": 1, "speedMax": 1, "coneAngle": 0, "gravity": 0, "lifetime": 2,
        "sizeOverLife": [[0, 0.3]], "colorOverLife": {"colorKeys": [{"color": "#FF0000", "time": 0}]}}]})");
    TemplateRef fxTemplate = w.world().content().Load("Fx");
    ASSERT_TRUE(fxTemplate) << w.log().Dump();
    GameObject& fx = Instantiate(*fxTemplate);
    ParticleBurst* burst = fx.GetComponent<ParticleBurst>();
    ASSERT_TRUE(burst);
    fx.SetActive(true);
    ASSERT_EQ(burst->Particles().size(), 5u);
    // Speed 1 with a cone of 0 on an unrotated object leaves one possible velocity, straight up.
    EXPECT_PRED_FORMAT3(mathtest::Near3, burst->Particles()[0].velocity, Vec3(0, 1, 0), kTol);
    // A size curve with a single key holds its value, 0.3, from the start.
    EXPECT_FLOAT_EQ(burst->Particles()[0].size, 0.3f);
    EXPECT_FLOAT_EQ(burst->Particles()[0].color.x, 1.0f);
    EXPECT_FLOAT_EQ(burst->Particles()[0].color.y, 0.0f);

    // Negative counts and lifetimes emit nothing; huge counts are capped with a warning.
    struct Case {
        int count;
        float lifetime;
        size_t emitted;
    };
    const Case cases[] = {
        {-3, 1, 0}, {5, 0, 0}, {5, -1, 0}, {ParticleBurst::kMaxCount + 1, 1, ParticleBurst::kMaxCount}};
    for (const Case& c : cases) {
        GameObject* o = nullptr;
        ParticleBurst& b = w.Burst(o);
        b.count = c.count;
        b.lifetime = c.lifetime;
        o->SetActive(true);
        EXPECT_EQ(b.Particles().size(), c.emitted) << c.count << " over " << c.lifetime;
    }
    // One warning in total: the count just above the maximum is reported, while the negative count
    // and the bad lifetimes emit nothing silently.
    EXPECT_EQ(w.log().Count(LogLevel::Warning, "capped"), 1);
}

}  // namespace
}  // namespace eng::test
