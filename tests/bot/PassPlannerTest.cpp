// The bot's foresight: after watching each kind of obstacle for a while, its predicted pose of the
// body some way into the future is where the body then is.
#include "bot/PassPlanner.h"

#include "GameFixture.h"
#include "bot/Autoplay.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/ProceduralPool.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/anim/Animator.h"
#include "platform/input/Touch.h"
#include "platform/physics/Physics.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"

namespace {

// Each kind of motion, on its own, with its random start delay.
class PassPlannerTest : public GameFixture, public ::testing::WithParamInterface<const char*> {};

// Largest distance between where two poses put points a couple of units out along each axis.
float Mismatch(const eng::Mat4& a, const eng::Mat4& b) {
    float worst = 0;
    for (const eng::Vec4& p : {eng::Vec4(0, 0, 0, 1), eng::Vec4(2, 0, 0, 1), eng::Vec4(0, 2, 0, 1), eng::Vec4(0, 0, 2, 1)})
        worst = std::max(worst, glm::length(eng::Vec3(a * p) - eng::Vec3(b * p)));
    return worst;
}

TEST_P(PassPlannerTest, PredictsTheBodyFromOnePeriodOfWatching) {
    {
        eng::TemplateRef t = world->content().Load(GetParam());
        ASSERT_TRUE(t) << log.Dump();
        eng::Instantiate(*t);
        Frames(1);
        eng::Rigidbody* body = nullptr;
        if (auto* r = eng::FindObjectOfType<RotatingObject>()) body = r->rigidbodyToRotate.Get();
        if (auto* l = eng::FindObjectOfType<LinearObstacle>()) body = l->rigidbodyToMove.Get();
        ASSERT_NE(body, nullptr);

        PassPlanner planner;
        auto watch = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                planner.Watch();
                Frames(1);
            }
        };
        // Nothing is known before the body has been seen going through its motion.
        watch(30);
        EXPECT_FALSE(planner.PredictPose(*body, 1.0).has_value());
        const eng::Mat4 early = body->transform().localToWorldMatrix();
        watch(60 * 9);
        float moved = 0;
        // Ahead by less than a period, by more, and at odd moments of a tour.
        for (const double ahead : {0.25, 1.0, 1.7, 5.3}) {
            const auto predicted = planner.PredictPose(*body, ahead);
            ASSERT_TRUE(predicted.has_value()) << ahead;
            watch(static_cast<int>(std::lround(ahead * 60)));
            EXPECT_LT(Mismatch(*predicted, body->transform().localToWorldMatrix()), 0.2f) << ahead;
            moved = std::max(moved, Mismatch(early, body->transform().localToWorldMatrix()));
        }
        EXPECT_GT(moved, 1.0f) << "the obstacle moves";
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, PassPlannerTest,
                         ::testing::Values("Obstacles/Spinner", "Obstacles/Hammer", "Obstacles/LocalSwing",
                                           "Obstacles/SlidingBlock"));

// The quick walk steps over the instants where no box can reach an egg, finds each egg on the road
// starting from where it was last frame, shares the predictions of the instants every egg asks for
// and measures only the boxes that may come near; on a real level played by the bot, with a long
// train, every frame's answers are those of checking everything.
// Pools: mixed obstacles and egg clusters, and spinners.
class PassPlannerWalkTest : public GameFixture, public ::testing::WithParamInterface<PoolType> {};

TEST_P(PassPlannerWalkTest, QuickWalkAnswersAsCheckingEveryInstant) {
    eng::Touch();
    world->AddSystem<AutoplayBot>(0);
    eng::Physics();
    eng::AnimationSystem::Of(*world);
    LoadMain();
    // The first level: ten pieces of the pool.
    LevelManager& levels = *LevelManager::Instance();
    levels.levelThemePool[static_cast<size_t>(levels.bonusLevelIndex)]->levels[0] = {GetParam(), 10};
    Frames(2);
    FollowedController* train = FollowedController::I().Get();
    ASSERT_NE(train, nullptr) << log.Dump();
    ASSERT_FALSE(train->eggiesList.empty());
    // A train of 40 eggs, so that rows stand side by side and many eggs meet each sweep.
    Eggy& first = *train->eggiesList.front();
    eng::TemplateRef egg = world->content().Load("Eggs/Egg");
    while (train->eggiesList.size() < 40)
        eng::Instantiate(*egg, first.transform().position(), first.transform().rotation(), first.transform().parent())
            .GetComponent<Eggy>()
            ->SetFirstEgg(*train);
    for (int i = 0; i < 600 && !GameManager::CanPlay; ++i) Frames(1);
    ASSERT_TRUE(GameManager::CanPlay);

    PassPlanner quick, exhaustive, following;
    exhaustive.SetExhaustive(true);
    int frames = 0, near = 0, touched = 0, standingHit = 0;
    for (; frames < 60 * 40 && !GameManager::LevelEnded; ++frames) {
        FollowedController* now = FollowedController::I().Get();
        ASSERT_NE(now, nullptr);
        const PassOutlook a = quick.Look(*now);
        const PassOutlook b = exhaustive.Look(*now);
        ASSERT_EQ(a.goHit, b.goHit) << "frame " << frames;
        ASSERT_EQ(a.goEggs, b.goEggs) << "frame " << frames;
        ASSERT_EQ(a.goTouched, b.goTouched) << "frame " << frames;
        ASSERT_EQ(a.stopHit, b.stopHit) << "frame " << frames;
        ASSERT_EQ(a.unknownAhead, b.unknownAhead) << "frame " << frames;
        ASSERT_EQ(a.period, b.period) << "frame " << frames;
        // One that only follows on runs of frames answers the same once it looks again.
        if (frames % 7 < 4) {
            following.Follow(*now);
        } else {
            const PassOutlook c = following.Look(*now);
            ASSERT_EQ(c.goHit, a.goHit) << "frame " << frames;
            ASSERT_EQ(c.goTouched, a.goTouched) << "frame " << frames;
            ASSERT_EQ(c.stopHit, a.stopHit) << "frame " << frames;
            ASSERT_EQ(c.unknownAhead, a.unknownAhead) << "frame " << frames;
            ASSERT_EQ(c.period, a.period) << "frame " << frames;
        }
        near += a.goEggs > 0;
        touched += a.goTouched > 0;
        standingHit += a.stopHit != PassOutlook::kNever;
        Frames(1);
    }
    // The level put the train in the obstacles' way, holding and standing.
    EXPECT_GT(near, 30);
    EXPECT_GT(touched, 10);
    EXPECT_GT(standingHit, 0);
}

INSTANTIATE_TEST_SUITE_P(Pools, PassPlannerWalkTest, ::testing::Values(PoolType::Mixer1, PoolType::Wheel1));

}  // namespace
