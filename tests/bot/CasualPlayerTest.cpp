// The casual player bot: it sees only where an obstacle is now, acts a reaction time late, and runs
// through a road that stays blocked after a while.
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "bot/CasualPlayer.h"
#include "obstacles/LinearObstacle.h"
#include "platform/physics/Physics.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"

namespace {

class CasualPlayerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        // A straight road along +z from the origin, the head at its start.
        eng::GameObject& piece = world->CreateObject("Piece");
        Spline& spline = piece.AddComponent<Spline>();
        spline.Reset();
        spline.SetControlPointsPositions({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}});
        head = &world->CreateObject("Train").AddComponent<SplineFollower>();
        head->splines.push_back(spline);
        // A block that stands still on the road ahead (its slider holds it there), hidden until a test
        // shows it.
        eng::GameObject& slider = world->CreateObject("Slider");
        eng::GameObject& body = world->CreateObject("Body", &slider.transform());
        eng::Rigidbody& rigidbody = body.AddComponent<eng::Rigidbody>();
        rigidbody.isKinematic = true;
        body.AddComponent<eng::BoxCollider>().size = eng::Vec3(1);
        slider.AddComponent<LinearObstacle>().rigidbodyToMove = rigidbody;
        block = &body.transform();
        block->SetPosition({0, 0.5f, 3});
        Clear();
        Frames(1);
    }
    void Block() { block->gameObject().SetActive(true); }
    void Clear() { block->gameObject().SetActive(false); }
    // Plays frames until the finger changes; the seconds that took (-1: it did not within `seconds`).
    double SecondsUntilChange(CasualPlayer& player, bool& holding, double seconds) {
        constexpr double kDt = 1.0 / 60.0;
        for (double t = 0; t < seconds; t += kDt) {
            Frames(1, kDt);
            const bool now = player.ShouldHold(*head, holding);
            if (now != holding) {
                holding = now;
                return t;
            }
        }
        return -1;
    }
    SplineFollower* head = nullptr;
    eng::Transform* block = nullptr;
};

TEST_F(CasualPlayerTest, SeesTheBlockOnTheRoadAheadOnly) {
    EXPECT_FALSE(CasualPlayer::Look(*head).blocked);
    Block();
    EXPECT_TRUE(CasualPlayer::Look(*head).blocked);
    // Far ahead along the road is out of sight.
    block->SetPosition({0, 0.5f, 20});
    EXPECT_FALSE(CasualPlayer::Look(*head).blocked);
    // Beside the road too.
    block->SetPosition({4, 0.5f, 3});
    EXPECT_FALSE(CasualPlayer::Look(*head).blocked);
}

TEST_F(CasualPlayerTest, ActsAReactionTimeLateAndRunsThroughAfterWaiting) {
    // Over many decisions, with the player's own noise: each lift comes within the reaction time
    // plus the hold error, each new press within the reaction time, and they vary.
    CasualPlayer player(7);
    bool holding = false;
    ASSERT_GE(SecondsUntilChange(player, holding, 1.0), 0);
    ASSERT_TRUE(holding);
    double lowest = 10, highest = 0;
    for (int i = 0; i < 12; ++i) {
        Block();
        const double lift = SecondsUntilChange(player, holding, 1.0);
        EXPECT_GE(lift, CasualPlayer::kReactionLow + CasualPlayer::kHoldErrorLow - 0.02);
        EXPECT_LE(lift, CasualPlayer::kReactionHigh + CasualPlayer::kHoldErrorHigh + 0.02);
        EXPECT_FALSE(holding);
        Clear();
        const double press = SecondsUntilChange(player, holding, 1.0);
        EXPECT_GE(press, CasualPlayer::kReactionLow - 0.02);
        EXPECT_LE(press, CasualPlayer::kReactionHigh + 0.02);
        EXPECT_TRUE(holding);
        lowest = std::min({lowest, lift, press});
        highest = std::max({highest, lift, press});
    }
    EXPECT_GT(highest - lowest, 0.05) << "the reaction time varies";
    // A block that never clears: the player waits, then runs through.
    Block();
    ASSERT_GE(SecondsUntilChange(player, holding, 1.0), 0);
    const double waited = SecondsUntilChange(player, holding, 10.0);
    EXPECT_NEAR(waited, CasualPlayer::kPatience, 0.1);
    EXPECT_TRUE(holding);
}

}  // namespace
