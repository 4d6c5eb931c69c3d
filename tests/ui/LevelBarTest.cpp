// The in-level bar counts the way the train has come along the road, not the straight line to the
// level-end piece.
#include <limits>

#include "RoadFixture.h"
#include "obstacles/TriggerWinOrLose.h"
#include "ui/ProgressBarManager.h"

namespace {

class LevelBarTest : public RoadFixture {};

TEST_F(LevelBarTest, TheBarFollowsTheWayAlongARoadThatTurnsBack) {
    // Two half-turns: whatever their order the road comes back past where it started.
    StartRoad({"Pieces/LongStraight", "Pieces/SharpLeft", "Pieces/SharpLeft", "Pieces/LongStraight"});
    ProgressBarManager& bar = *ProgressBarManager::Instance();
    // The road's length up to the finish line, from its samples: the finish is where the road passes
    // nearest the level-end piece's win zone.
    const TriggerWinOrLose* finish = nullptr;
    for (const TriggerWinOrLose* t : level->levelEnd->gameObject().GetComponentsInChildren<TriggerWinOrLose>())
        if (t->isTriggerWin) finish = t;
    ASSERT_NE(finish, nullptr);
    // ... and it counts from where the train stands at the start, a little way along the first piece.
    const eng::Vec3 trainStart = master->transform().position();
    float length = 0, start = 0, along = 0, nearest = std::numeric_limits<float>::max(), nearestStart = nearest;
    const eng::Vec3* last = nullptr;
    for (const auto& points : master->NormalizedOrientedPoints())
        for (const OrientedPoint& p : points) {
            if (last) along += glm::distance(*last, p.Position());
            last = &p.Position();
            const float d = glm::distance(p.Position(), finish->transform().position());
            if (d < nearest) {
                nearest = d;
                length = along;
            }
            if (glm::distance(p.Position(), trainStart) < nearestStart) {
                nearestStart = glm::distance(p.Position(), trainStart);
                start = along;
            }
        }
    length -= start;
    const eng::Vec3 startHeading = master->transform().forward();
    EXPECT_EQ(bar._fill->fillAmount, 0) << "empty at the start";

    float run = 0, lastFill = 0, worst = 0;
    int falls = 0;
    eng::Vec3 previous = master->transform().position();
    bool turnedBack = false;
    RunHeld([&] {
        const eng::Vec3 at = master->transform().position();
        run += glm::distance(previous, at);
        previous = at;
        turnedBack = turnedBack || glm::dot(master->transform().forward(), startHeading) < -0.9f;
        const float fill = bar._fill->fillAmount;
        if (fill < lastFill) ++falls;
        lastFill = fill;
        // Until the bar is full: the level is won when the front eggs, behind the head, reach the
        // finish.
        if (!GameManager::LevelEnded && fill < 1) worst = std::max(worst, std::fabs(fill - run / length));
    });
    ASSERT_TRUE(turnedBack) << "the fixture's road turns back";
    EXPECT_EQ(falls, 0) << "frames on which the bar fell while the train ran on";
    EXPECT_EQ(log.Count("Win : 1"), 1) << log.Dump();
    EXPECT_LT(worst, 0.02f) << "the share of the road's length covered";
    Frames(1);
    EXPECT_EQ(bar._fill->fillAmount, 1) << "full at the finish";
    EXPECT_LT(glm::distance(bar._mid->position(), bar._start->position()), 1e-3f);
}

}  // namespace
