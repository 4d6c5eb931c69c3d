// Rows of the egg train placing themselves behind the master follower. Paths are straight pieces
// laid end to end from the origin along one heading, about one sample point per unit, so a row's
// distance along the heading tells its slot.
#include <gtest/gtest.h>

#include <vector>

#include "GameFixture.h"
#include "flow/GameControl.h"
#include "splines/SplineFollower.h"
#include "train/LinkedSplineFollower.h"

namespace {

class LinkedSplineFollowerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        control = &world->CreateObject("GameControl").AddComponent<GameControl>();
        // Rows turn onto their slot within one frame unless a test says otherwise.
        control->normalSmoothRot = 1000;
    }

    // A master on straight pieces laid end to end from the origin, heading yaw degrees about +y.
    SplineFollower& Master(const std::vector<float>& lengths, float yaw = 0) {
        heading = eng::Euler(0, yaw, 0);
        SplineFollower& master = world->CreateObject("Train").AddComponent<SplineFollower>();
        float at = 0;
        for (float length : lengths) {
            eng::GameObject& go = world->CreateObject("Piece");
            go.transform().SetPositionAndRotation(heading * eng::Vec3(0, 0, at), heading);
            Spline& spline = go.AddComponent<Spline>();
            spline.Reset();
            spline.SetControlPointsPositions(
                {{0, 0, 0}, {0, 0, length / 3}, {0, 0, 2 * length / 3}, {0, 0, length}});
            master.splines.push_back(spline);
            at += length;
        }
        return master;
    }

    // A row appended behind the master; the default smoothing snaps it onto its slot every frame.
    LinkedSplineFollower& AddRow(SplineFollower& master, int followingOffset, float smoothing = 1000) {
        LinkedSplineFollower& row = world->CreateObject("Row").AddComponent<LinkedSplineFollower>();
        row.followingOffset = followingOffset;
        row.linkedFollowerSmoothSpeed = smoothing;
        master.linkedFollowers.push_back(row);
        return row;
    }

    // Distance along the path's heading.
    float Along(const eng::Component& c) const {
        return glm::dot(c.transform().position(), heading * eng::Vec3(0, 0, 1));
    }

    GameControl* control = nullptr;
    eng::Quat heading{1, 0, 0, 0};
};

TEST_F(LinkedSplineFollowerTest, EachRowTrailsByHalfItsSpacingPlusHalfItsPredecessors) {
    struct Case {
        int followersOffset;
        std::vector<int> spacings;
        std::vector<int> offsets;
    };
    const Case cases[] = {
        {1, {4, 6}, {3, 8}},
        // Odd spacings lose their half point.
        {0, {5, 5, 5}, {2, 6, 10}},
        {2, {3}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.followersOffset);
        SplineFollower& master = Master({30});
        master.customStartPosition = 50;
        master.followersOffset = c.followersOffset;
        std::vector<LinkedSplineFollower*> rows;
        for (int spacing : c.spacings) rows.push_back(&AddRow(master, spacing));
        Frames(1, 0.1);
        ASSERT_EQ(master.CurrentPointIndex(), 15);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->_currentPointIndex, 15 - c.offsets[i]) << "row " << i;
            EXPECT_NEAR(Along(*rows[i]), 15.0f - static_cast<float>(c.offsets[i]), 1e-3) << "row " << i;
        }
    }
}

TEST_F(LinkedSplineFollowerTest, ARowThatIsGoneTakesNoRoom) {
    SplineFollower& master = Master({30});
    master.customStartPosition = 50;
    master.followersOffset = 1;
    AddRow(master, 4);
    LinkedSplineFollower& gone = AddRow(master, 8);
    LinkedSplineFollower& back = AddRow(master, 6);
    world->DestroyImmediate(gone.gameObject());
    Frames(1, 0.1);
    // As if the list held only the first and the last row: 3, then 3 + 2 + 3.
    EXPECT_NEAR(Along(back), 15 - 8, 1e-3);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(LinkedSplineFollowerTest, BehindTheFirstPieceARowWrapsOrOverflows) {
    struct Case {
        const char* name;
        LinkedFollowerBehaviour behaviour;
        // Frames of 0.1 s the master runs at 10 units a second before it stops.
        int masterFrames;
        int splineIndex;
        float along;
    };
    // Two 10-unit pieces heading along +x; the row's slot is 3 samples behind the master.
    const Case cases[] = {
        {"wrap from the start", LinkedFollowerBehaviour::Wrap, 0, 1, 17},
        // The front row waits on the road, just past its start, until its slot comes onto it.
        {"overflow from the start", LinkedFollowerBehaviour::Overflow, 0, -1, 0.45f},
        {"wrap across the joint", LinkedFollowerBehaviour::Wrap, 11, 0, 8},
        {"overflow across the joint", LinkedFollowerBehaviour::Overflow, 11, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplineFollower& master = Master({10, 10}, 90);
        master.linkedFollowersBehaviour = c.behaviour;
        master.speed = c.masterFrames > 0 ? 10 : 0;
        LinkedSplineFollower& row = AddRow(master, 6);
        Frames(c.masterFrames, 0.1);
        master.speed = 0;
        Frames(1, 0.1);
        EXPECT_EQ(row.FollowerBehaviour(), c.behaviour);
        EXPECT_EQ(row._currentSplineIndex, c.splineIndex);
        EXPECT_EQ(row.HasOverflown(), c.splineIndex < 0);
        EXPECT_NEAR(Along(row), c.along, 0.01);
        // Never beside the path's line.
        EXPECT_NEAR(row.transform().position().z, 0, 1e-3);
        EXPECT_TRUE(eng::Equal(row.transform().rotation(), master.transform().rotation()));
    }
}

TEST_F(LinkedSplineFollowerTest, ALongTrainBehindTheStartStandsInLineWithTheRoad) {
    // A first piece that leaves the origin along +z and turns a quarter right; the master stops in
    // the turn, heading about 45 degrees off the road's start.
    SplineFollower& master = world->CreateObject("Train").AddComponent<SplineFollower>();
    eng::GameObject& piece = world->CreateObject("Bend");
    Spline& spline = piece.AddComponent<Spline>();
    spline.Reset();
    spline.SetControlPointsPositions({{0, 0, 0}, {0, 0, 6}, {4, 0, 10}, {10, 0, 10}});
    master.splines.push_back(spline);
    master.linkedFollowersBehaviour = LinkedFollowerBehaviour::Overflow;
    master.customStartPosition = 50;
    std::vector<LinkedSplineFollower*> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(&AddRow(master, 4));
    Frames(2, 0.1);
    ASSERT_GT(std::abs(master.transform().forward().x), 0.5f) << "the master is turned";

    const auto& samples = master.NormalizedOrientedPoints().front();
    const float spacing = glm::length(samples[0].Position() - samples[1].Position());
    int overflown = 0;
    float previousZ = 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const LinkedSplineFollower& row = *rows[i];
        if (!row.HasOverflown()) continue;
        ++overflown;
        const eng::Vec3 p = row.transform().position();
        // On the start's line, behind it, facing along the road, one slot (4 samples) apart.
        EXPECT_NEAR(p.x, 0, 1e-3) << "row " << i;
        EXPECT_LE(p.z, 1e-3) << "row " << i;
        if (previousZ <= 0) {
            EXPECT_NEAR(previousZ - p.z, 4 * spacing, 1e-3) << "row " << i;
        }
        previousZ = p.z;
        EXPECT_TRUE(eng::Equal(row.transform().rotation(), eng::Quat(1, 0, 0, 0))) << "row " << i;
    }
    EXPECT_GE(overflown, 15);
}

TEST_F(LinkedSplineFollowerTest, RowsKeepTheirSlotWhicheverWayTheMasterRuns) {
    for (float speed : {10.0f, -10.0f}) {
        SCOPED_TRACE(speed);
        SplineFollower& master = Master({30});
        master.customStartPosition = 50;
        master.speed = speed;
        LinkedSplineFollower& row = AddRow(master, 6);
        for (int frame = 0; frame < 10; ++frame) {
            Frames(1, 0.05);
            EXPECT_NEAR(Along(row), Along(master) - 3, 1e-3) << "frame " << frame;
        }
    }
}

TEST_F(LinkedSplineFollowerTest, ARowEasesAlongTheRoadTowardItsSlotAtItsOwnRate) {
    struct Case {
        float smoothing;
        // Share of the gap along the road left after one 0.05 s frame.
        float gapLeft;
    };
    const Case cases[] = {{10, 0.5f}, {40, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smoothing);
        // A path that turns: a row cutting across toward its slot would leave the road.
        SplineFollower& master = Master({20}, 30);
        master.customStartPosition = 50;
        LinkedSplineFollower& row = AddRow(master, 4, c.smoothing);
        // The slot is 8 units along; the row stands 4 units along, turned away from the road.
        row.roadPlace = 4;
        row.transform().SetPositionAndRotation({4, 0, 4}, eng::Euler(0, 120, 0));
        Frames(1, 0.05);
        EXPECT_NEAR(Along(row), 8 - 4 * c.gapLeft, 0.05);
        // On the road's centre line, facing along it.
        EXPECT_NEAR(glm::length(row.transform().position() - heading * eng::Vec3(0, 0, Along(row))), 0, 1e-3);
        EXPECT_NEAR(eng::Angle(row.transform().rotation(), heading), 0, 0.5);
    }
}

TEST_F(LinkedSplineFollowerTest, ChangeSplineWrapsOrHoldsAtTheEnds) {
    struct Case {
        LinkedFollowerBehaviour behaviour;
        int from;
        int direction;
        int to;
    };
    using B = LinkedFollowerBehaviour;
    // Three pieces: indices 0 to 2.
    const Case cases[] = {
        {B::Wrap, 0, -1, 2},      {B::Wrap, 2, 1, 0},     {B::Wrap, 1, 1, 2},
        {B::Overflow, 0, -1, -1}, {B::Overflow, 2, 1, 2}, {B::Overflow, 1, -1, 0},
    };
    SplineFollower& master = Master({10, 10, 10});
    LinkedSplineFollower& row = AddRow(master, 4);
    Frames(1, 0.1);
    for (const Case& c : cases) {
        row.SetFollowerBehaviour(c.behaviour);
        row._currentSplineIndex = c.from;
        row.ChangeSpline(c.direction);
        EXPECT_EQ(row._currentSplineIndex, c.to)
            << static_cast<int>(c.behaviour) << " from " << c.from << " by " << c.direction;
    }
}

TEST_F(LinkedSplineFollowerTest, WithoutAMasterARowStaysWhereItIs) {
    LinkedSplineFollower& row = world->CreateObject("Row").AddComponent<LinkedSplineFollower>();
    row.transform().SetPosition({1, 2, 3});
    Frames(1, 0.1);
    EXPECT_EQ(row.NormalizedOrientedPoints(), nullptr);
    row.FollowMaster(3);
    row.MoveToStartPosition(3);
    EXPECT_EQ(row.transform().position(), eng::Vec3(1, 2, 3));
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(LinkedSplineFollowerTest, TheMasterRelinksRowsAddedAtTheFrontOrAfterARemoval) {
    SplineFollower& master = Master({30});
    master.customStartPosition = 50;
    master.linkedFollowersBehaviour = LinkedFollowerBehaviour::Overflow;
    Frames(1, 0.1);
    // Rows that arrive after the master started have no master yet.
    LinkedSplineFollower& front = AddRow(master, 4);
    LinkedSplineFollower& back = AddRow(master, 4);

    master.MoveAddedToPos();
    EXPECT_EQ(front.Master(), &master);
    EXPECT_EQ(front.FollowerBehaviour(), LinkedFollowerBehaviour::Overflow);
    EXPECT_NEAR(Along(front), 13, 1e-3);
    EXPECT_EQ(back.Master(), nullptr);

    master.MoveLinkedFollowersToStartPosition();
    EXPECT_EQ(back.Master(), &master);
    EXPECT_EQ(back.FollowerBehaviour(), LinkedFollowerBehaviour::Overflow);
    // 2, then 2 + 2 + 2.
    EXPECT_NEAR(Along(back), 9, 1e-3);

    // Snapping the master to its start places every row behind the snapped master; the front row
    // waits on the road just past its start, the others stand in line behind it.
    master.customStartPosition = 0;
    master.MoveToStartPosition();
    EXPECT_NEAR(Along(master), 0, 1e-3);
    EXPECT_TRUE(front.HasOverflown());
    EXPECT_NEAR(Along(front), 0.45f, 1e-3);
    EXPECT_NEAR(Along(back), -6, 1e-3);
}

}  // namespace
