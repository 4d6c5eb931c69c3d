// The train controller and its rows: which row an egg joins, how rows refill and retire, the camera
// pull-back, the re-spacing routines and the wrong calls that are logged and ignored.
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "TrainFixture.h"

namespace {

class FollowedControllerTest : public TrainFixture {
protected:
    // Every collected living egg in exactly one row, as that row's child and with it as its row;
    // no dead egg in a row; rows within capacity and never empty; only the front and the back row
    // partly filled; the roster holds exactly the living eggs.
    void ExpectBalanced(const std::set<Eggy*>& alive) {
        const auto rows = Rows();
        std::map<Eggy*, int> seen;
        for (size_t r = 0; r < rows.size(); ++r) {
            const LinkedSplineFollower& row = *rows[r];
            const int size = static_cast<int>(row.eggies.size());
            EXPECT_GE(size, 1) << "row " << r;
            EXPECT_LE(size, row.maxEggCount) << "row " << r;
            if (r > 0 && r + 1 < rows.size()) {
                EXPECT_EQ(size, row.maxEggCount) << "middle row " << r;
            }
            for (const auto& ref : row.eggies) {
                Eggy* egg = ref.Get();
                ASSERT_NE(egg, nullptr);
                ++seen[egg];
                EXPECT_EQ(egg->GetConnectedFollower().Get(), &row) << egg->name();
                EXPECT_EQ(egg->transform().parent(), &row.transform()) << egg->name();
            }
        }
        for (Eggy* egg : alive) EXPECT_EQ(seen[egg], 1) << egg->name();
        for (const auto& [egg, n] : seen)
            EXPECT_TRUE(alive.count(egg)) << egg->name() << " is dead but rides";
        std::set<Eggy*> roster;
        for (const auto& e : train->eggiesList) roster.insert(e.Get());
        EXPECT_EQ(roster, alive);
    }
};

TEST_F(FollowedControllerTest, EveryFourthEggOfThreeStartsANewFrontRow) {
    struct Step {
        int rows;
        int frontRowSize;
    };
    // Eggs 1 to 12 with capacity 3: a new front row at the 4th, 7th and 10th egg.
    const Step steps[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3},
                          {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}};
    std::vector<LinkedSplineFollower*> before;
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        Eggy& egg = Collect();
        const auto rows = Rows();
        ASSERT_EQ(static_cast<int>(rows.size()), s.rows) << "egg " << n;
        EXPECT_EQ(static_cast<int>(rows[0]->eggies.size()), s.frontRowSize) << "egg " << n;
        EXPECT_EQ(egg.GetConnectedFollower().Get(), rows[0]) << "egg " << n;
        // A new row goes in front of the others, which keep their order.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), rows.end() - static_cast<long>(before.size())))
            << "egg " << n;
        before = rows;
    }
    for (LinkedSplineFollower* row : Rows()) {
        EXPECT_EQ(row->maxEggCount, 3);
        EXPECT_EQ(row->transform().parent(), &train->transform());
    }
}

TEST_F(FollowedControllerTest, ARowCentresItsEggsOnItsOwnXAxis) {
    // Slots after the 1st, 2nd and 3rd egg of the row.
    const std::vector<std::vector<float>> slots = {{0}, {-1.5f, 1.5f}, {-3, 0, 3}};
    std::vector<Eggy*> eggs;
    for (const auto& x : slots) {
        eggs.push_back(&Collect());
        SCOPED_TRACE(eggs.size());
        for (size_t i = 0; i < eggs.size(); ++i)
            EXPECT_EQ(eggs[i]->targetLocalPos, eng::Vec3(x[i], 0, 0)) << i;
    }
}

TEST_F(FollowedControllerTest, AMiddleRowRefillsFromBehindAndEmptyRowsRetire) {
    // Rows [A(3), B(3), C(2)]: eight eggs, one of the back row's lost, one more collected.
    CollectMany(8);
    Eggy* lostFromBack = Layout()[2][2];
    lostFromBack->KillThisStupidEgg();
    Collect();
    auto layout = Layout();
    ASSERT_EQ(layout.size(), 3u);
    ASSERT_EQ(layout[0].size(), 3u);
    ASSERT_EQ(layout[1].size(), 3u);
    ASSERT_EQ(layout[2].size(), 2u);
    LinkedSplineFollower* a = Rows()[0];
    LinkedSplineFollower* b = Rows()[1];
    const std::vector<Eggy*> before = {layout[1][0], layout[1][1], layout[1][2], layout[2][0], layout[2][1]};

    // An egg at B's index 1 dies: C's egg at index 1 takes its slot.
    before[1]->KillThisStupidEgg();
    layout = Layout();
    EXPECT_EQ(layout[1], (std::vector<Eggy*>{before[0], before[4], before[2]}));
    EXPECT_EQ(layout[2], (std::vector<Eggy*>{before[3]}));
    EXPECT_EQ(before[4]->transform().parent(), &b->transform());

    // C's last egg dies: C retires and leaves the master's list.
    before[3]->KillThisStupidEgg();
    EXPECT_EQ(Rows(), (std::vector<LinkedSplineFollower*>{a, b}));
    EXPECT_EQ(Said("LinkedSplineFollower", "No eggies in linkedFollower"), 0)
        << "a row retired by losing its own egg is not laid out";

    // The front row is never refilled; emptied, it retires too and B becomes the front row.
    const std::vector<Eggy*> front = Layout()[0];
    front[0]->KillThisStupidEgg();
    EXPECT_EQ(Layout()[0].size(), 2u);
    EXPECT_EQ(Layout()[1].size(), 3u);
    front[1]->KillThisStupidEgg();
    front[2]->KillThisStupidEgg();
    EXPECT_EQ(Rows(), (std::vector<LinkedSplineFollower*>{b}));
    EXPECT_EQ(Layout()[0], (std::vector<Eggy*>{before[0], before[4], before[2]}));
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
}

TEST_F(FollowedControllerTest, AnEggPushedIntoAFullMiddleRowEndsAtTheBackOfTheTrain) {
    // Rows [A(3), B(3), C(2)]: eight eggs, one of the back row's lost, one more collected.
    CollectMany(8);
    Layout()[2][2]->KillThisStupidEgg();
    Collect();
    const auto mid = Layout();
    ASSERT_EQ(mid.size(), 3u);
    ASSERT_EQ(mid[0].size(), 3u);
    ASSERT_EQ(mid[1].size(), 3u);
    ASSERT_EQ(mid[2].size(), 2u);

    // A fourth egg for the full front row: it passes through the full middle row to the end of C.
    Eggy& pushed = Collect();
    const auto after = Layout();
    EXPECT_EQ(after[0], mid[0]);
    EXPECT_EQ(after[1], mid[1]);
    EXPECT_EQ(after[2], (std::vector<Eggy*>{mid[2][0], mid[2][1], &pushed}));
    EXPECT_EQ(pushed.GetConnectedFollower().Get(), Rows()[2]);
    EXPECT_EQ(pushed.transform().parent(), &Rows()[2]->transform());
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
}

TEST_F(FollowedControllerTest, RandomPickupsAndDeathsKeepTheTrainBalanced) {
    // One train through several seeded runs, each starting from where the last one left it.
    std::vector<Eggy*> alive;
    std::vector<LinkedSplineFollower*> order;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        for (int op = 0; op < 400; ++op) {
            // Up to 30 eggs; the last one stays (losing it fails the level, tested on its own).
            const bool add = alive.size() <= 1 || (alive.size() < 30 && random() % 100 < 55);
            if (add) {
                alive.push_back(&Collect());
            } else {
                const size_t i = random() % alive.size();
                Eggy* egg = alive[i];
                alive.erase(alive.begin() + static_cast<long>(i));
                egg->KillThisStupidEgg();
            }
            if (op % 25 == 0) Frames(1, kDt);
            ExpectBalanced(std::set<Eggy*>(alive.begin(), alive.end()));
            // Rows keep their order: the list is the new front rows, then the old rows still there.
            const auto rows = Rows();
            std::vector<LinkedSplineFollower*> kept;
            for (LinkedSplineFollower* row : order)
                if (std::count(rows.begin(), rows.end(), row)) kept.push_back(row);
            ASSERT_GE(rows.size(), kept.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), rows.end() - static_cast<long>(kept.size())))
                << "op " << op;
            order = rows;
            if (HasFailure()) return;
        }
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    }
}

TEST_F(FollowedControllerTest, ARetiredFrontRowBringsTheMasterBackIntoItsSlot) {
    CollectMany(4);
    ASSERT_EQ(Rows().size(), 2u);
    const float start = master->transform().position().z;
    // The front row's only egg dies.
    Layout()[0][0]->KillThisStupidEgg();
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_FLOAT_EQ(master->speed, -72);
    EXPECT_FALSE(train->canInput);
    for (int frame = 0; frame < 3; ++frame) {
        Frames(1, kDt);
        EXPECT_FLOAT_EQ(master->speed, -72) << "frame " << frame;
    }
    Frames(1, kDt);
    EXPECT_EQ(master->speed, 0);
    EXPECT_TRUE(train->canInput);
    EXPECT_FALSE(train->isPressing);
    // 72 kph for 0.2 s.
    EXPECT_NEAR(master->transform().position().z, start - 4, 1e-3);
    Frames(5, kDt);
    EXPECT_NEAR(master->transform().position().z, start - 4, 1e-3);
}

TEST_F(FollowedControllerTest, TheRoutinesEaseSmoothingAndRunSpeedsBackToNormal) {
    struct Case {
        const char* name;
        int changedIndex;
        bool isAdded;
        float duration;
        // Run-speed offsets of rows 0 to 3 and the smoothing, at the start and half-way.
        std::vector<float> first;
        float firstSmoothing;
        std::vector<float> half;
        float halfSmoothing;
    };
    const Case cases[] = {
        {"added", 0, true, 1, {0.25f, -0.25f, -0.25f, -0.25f}, 2, {0.125f, -0.125f, -0.125f, -0.125f}, 6},
        {"removed at 2", 2, false, 1, {0, 0, -0.25f, -0.25f}, 5, {0, 0, -0.125f, -0.125f}, 7.5f},
        {"no duration", 0, true, 0, {0, 0, 0, 0}, 10, {0, 0, 0, 0}, 10},
        {"negative duration", 2, false, -1, {0, 0, 0, 0}, 10, {0, 0, 0, 0}, 10},
    };
    CollectMany(10, /*animated=*/true);
    ASSERT_EQ(Rows().size(), 4u);
    auto expectRows = [&](const std::vector<float>& effectors, float smoothing, const char* when) {
        const auto rows = Rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_NEAR(rows[r]->GetCurrentSmoothPosSpeed(), smoothing, 1e-4) << when << " row " << r;
            for (const auto& egg : rows[r]->eggies)
                EXPECT_NEAR(egg->animController->runSpeedEffector, effectors[r], 1e-4)
                    << when << " row " << r;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames(30, kDt);
        control->alteredToNormalSmoothSpeedDuration = c.duration;
        train->StopFollowersChangedRoutine();
        train->followersChangedRoutine =
            train->StartCoroutine(train->LinkedSplineFollowersChangedRoutine(c.changedIndex, c.isAdded));
        expectRows(c.first, c.firstSmoothing, "start");
        // Step k of the ease reads the curve at k frames of 0.05 s.
        Frames(10, kDt);
        expectRows(c.half, c.halfSmoothing, "half-way");
        Frames(12, kDt);
        expectRows({0, 0, 0, 0}, 10, "end");
        EXPECT_FALSE(world->IsRoutineRunning(train->followersChangedRoutine));
    }
}

TEST_F(FollowedControllerTest, ANewRowStartsTheEaseFromTheAddedValues) {
    CollectMany(6, /*animated=*/true);
    Frames(30, kDt);
    Collect(/*animated=*/true);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (LinkedSplineFollower* row : rows) EXPECT_EQ(row->GetCurrentSmoothPosSpeed(), 2);
    // The new row gets its egg right after the ease's first step; the next step, 0.05 s in, reaches it.
    Frames(1, kDt);
    EXPECT_NEAR(rows[0]->eggies[0]->animController->runSpeedEffector, 0.25f * 0.95f, 1e-4);
    for (size_t r = 1; r < rows.size(); ++r)
        for (const auto& egg : rows[r]->eggies)
            EXPECT_NEAR(egg->animController->runSpeedEffector, -0.25f * 0.95f, 1e-4) << "row " << r;
}

TEST_F(FollowedControllerTest, TheCameraPullsBackAStepPerRowFromTheFourthWithinItsLimits) {
    struct Case {
        float max;
        // '+' adds a row at the front, '-' retires the back row.
        std::string actions;
        std::vector<float> offsets;
    };
    const Case cases[] = {
        {40, "+++++---", {0, 0, 0, -4, -8, -4, 0, 0}},
        {6, "++++++-", {0, 0, 0, -4, -6, -6, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions);
        control->camOffsetMax = c.max;
        camera->ChangeCamOffset(0);
        for (size_t i = 0; i < c.actions.size(); ++i) {
            if (c.actions[i] == '+') {
                LinkedSplineFollower& row = world->CreateObject("Row").AddComponent<LinkedSplineFollower>();
                train->AddLinkedFollower(row);
            } else {
                train->RemoveLinkedFollower(*Rows().back());
            }
            EXPECT_EQ(camera->GetOffset(), c.offsets[i]) << "after action " << i;
        }
        for (LinkedSplineFollower* row : Rows()) train->RemoveLinkedFollower(*row);
    }
}

TEST_F(FollowedControllerTest, WrongCallsAreLoggedAndIgnored) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Eggy*>&)> call;
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"egg added twice", [&](auto& eggs) { train->AddEggy(*eggs[0]); }, "FollowedController", "B"},
        {"absent egg removed", [&](auto&) { train->RemoveEggy(NewEgg()); }, "FollowedController", "C"},
        {"row added twice", [&](auto&) { train->AddLinkedFollower(*Rows()[0]); }, "FollowedController", "b"},
        {"egg added to its row twice", [&](auto& eggs) { Rows()[1]->AddEggy(*eggs[0]); },
         "LinkedSplineFollower", "This eggy exists in this LinkedSplineFollower"},
        {"absent egg removed from a row", [&](auto&) { Rows()[0]->RemoveEggy(NewEgg()); },
         "LinkedSplineFollower", "This eggy doesn't exist in this LinkedSplineFollower"},
        {"no egg inserted", [&](auto&) { Rows()[0]->InsertEggy(nullptr, 0); }, "LinkedSplineFollower",
         "Inserted eggy can't be null"},
        {"insert past capacity", [&](auto&) { Rows()[0]->InsertEggy(&NewEgg(), 3); }, "LinkedSplineFollower",
         "Insert index is invalid"},
        {"insert below 0", [&](auto&) { Rows()[0]->InsertEggy(&NewEgg(), -1); }, "LinkedSplineFollower",
         "Insert index is invalid"},
        {"take from an empty row",
         [&](auto&) {
             world->CreateObject("Row")
                 .AddComponent<LinkedSplineFollower>()
                 .GetEggyFromPreferredIndexAndRemove(0);
         },
         "LinkedSplineFollower", "LinkedFollower eggiesList is empty"},
    };
    // Rows [A(1), B(3)].
    std::vector<Eggy*> eggs = CollectMany(4);
    const auto layout = Layout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        c.call(eggs);
        EXPECT_EQ(Said(c.source, c.message), 1) << log.Dump();
        EXPECT_EQ(Layout(), layout);
        EXPECT_EQ(train->eggiesList.size(), 4u);
    }
}

TEST_F(FollowedControllerTest, TakingFromARowPicksTheNearestEndOutsideIt) {
    struct Step {
        int preferred;
        // Index into the row's original eggs.
        int picked;
    };
    // One front row of three, taken from until it retires.
    const Step steps[] = {{5, 2}, {-1, 0}, {1, 1}};
    const auto eggs = CollectMany(3);
    LinkedSplineFollower& row = *Rows()[0];
    size_t left = eggs.size();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.preferred);
        eng::Ref<Eggy> taken = row.GetEggyFromPreferredIndexAndRemove(s.preferred);
        EXPECT_EQ(taken.Get(), eggs[static_cast<size_t>(s.picked)]);
        EXPECT_EQ(row.eggies.size(), --left);
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Said("LinkedSplineFollower", "No eggies in linkedFollower"), 1);
}

}  // namespace
