// The bot's foresight: after watching each kind of obstacle for a while, its predicted pose of the
// body some way into the future is where the body then is.
#include "bot/PassPlanner.h"

#include "GameFixture.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/physics/Physics.h"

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

}  // namespace
