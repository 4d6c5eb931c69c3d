// The play auditor finds each kind of fault in a level broken on purpose, and only there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ChildProcess.h"
#include "GameFixture.h"
#include "TempDir.h"
#include "report/PlayAudit.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/content/Content.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "ui/ProgressBarManager.h"

namespace {

// Runs the auditor by hand over a real level inside the test process, and also judges it from
// outside by the output and exit status of the game binary. The in-process tests load and settle
// the first level, damage it, and only then call CheckLevel once and CheckFrame repeatedly on a
// fresh PlayAudit. No game frame runs between the damage and the checks, so the world cannot
// repair or move anything by itself. The results are then read back from Faults, Summary and the
// captured log.
class PlayAuditTest : public GameFixture {
protected:
    // The first level, assembled, its train's camera settled on its anchor.
    LevelScript& Level() {
        LoadMain();
        Frames(30);
        LevelScript* level = LevelManager::_currentLevel.Get();
        EXPECT_NE(level, nullptr);
        return *level;
    }
    int Count(const PlayAudit& audit, FaultKind kind) {
        return static_cast<int>(std::count_if(audit.Faults().begin(), audit.Faults().end(),
                                              [&](const AuditFault& f) { return f.kind == kind; }));
    }
    std::string Dump(const PlayAudit& audit) {
        std::string text;
        for (const AuditFault& f : audit.Faults()) text += f.Describe() + "\n";
        return text;
    }
};

// Moves the train's head one unit on along the road, as a frame of running would.
void StepHeadForward(FollowedController& train) {
    eng::Transform& head = train.splineFollower->transform();
    // Only the head's transform moves, in world space; no game frame follows, so the progress bar
    // keeps its fill. An unchanged bar with the train further on must not count as going
    // backwards.
    head.SetPosition(head.position() + head.forward() * 1.0f);
}

// One row of the table: the damage to do and the kind of fault it must raise. Either callback may
// be null and is tested before it is called; the name appears only in the trace of a failure.
struct BrokenCase {
    const char* name;
    FaultKind kind;
    // Breaks the level after assembly; the audit then checks the level and two frames around frame().
    std::function<void(LevelScript&)> breakLevel;
    // Runs instead of the usual step of the head, not in addition to it, so a case that needs the
    // train to advance must move it itself.
    std::function<void(LevelScript&)> betweenFrames;
};

TEST_F(PlayAuditTest, EachCheckFindsItsFaultInABrokenLevelAndNotInTheWholeOne) {
    const BrokenCase cases[] = {
        {"ground raised over the start road", FaultKind::RoadUnderGround,
         [](LevelScript&) {
             // The apron of ground at the road's start cap, two units up.
             for (eng::MeshRenderer* r : eng::World::Current().FindObjectsOfType<eng::MeshRenderer>()) {
                 const eng::Material* m = r->sharedMaterial().get();
                 // The object's name alone is not enough: the material must be a ground one too. A
                 // renderer may have no material, hence the null test. Only the first match is
                 // raised, then the lambda returns.
                 if (r->gameObject().name == "Ground" && m && m->name.find("Ground") != std::string::npos) {
                     eng::Transform& t = r->transform();
                     t.SetPosition(t.position() + eng::Vec3(0, 2, 0));
                     return;
                 }
             }
             // Reached only when the loop found nothing to raise. FAIL returns from this lambda
             // alone, so the test goes on and its count check fails as well.
             FAIL() << "no ground";
         },
         nullptr},
        {"the road's end folded back over its start", FaultKind::CrossingRoads,
         [](LevelScript& level) {
             SplineFollower& head = *level.currentSplineFollower;
             auto& road = head._normalizedOrientedPoints;
             // A copy, so the source positions stay as they were even if the road had a single
             // entry and the loop below wrote into the same points.
             const auto first = road.front();
             auto& last = road.back();
             // Walks the first entry backwards while filling the last one, so the road's end runs
             // back to its start. With 5 points in the first and 8 in the last, k = 0 to 3 take
             // point 4 (the index is clamped), k = 4 takes 3 and k = 7 takes 0. The shift keeps
             // the two stretches close without coinciding.
             for (size_t k = 0; k < last.size(); ++k)
                 last[k].SetPosition(first[std::min(first.size() - 1, last.size() - 1 - k)].Position() +
                                     eng::Vec3(1, 0.5f, 0));
         },
         nullptr},
        {"a rock on the road", FaultKind::DecorOnRoad,
         [](LevelScript& level) {
             const auto& points = level.currentSplineFollower->NormalizedOrientedPoints();
             // The middle point of the road's second entry, so the level needs at least two
             // entries for this case.
             const OrientedPoint& p = points[1][points[1].size() / 2];
             eng::TemplateRef rock = eng::World::Current().content().Load("Decor/Items/Rock");
             ASSERT_TRUE(rock);
             eng::Instantiate(*rock, p.Position(), p.Rotation(), level._levelRoadParent.Get());
         },
         nullptr},
        {"an egg body lifted above its base", FaultKind::EggOffRoad,
         [](LevelScript& level) {
             Eggy& egg = *level.currentFollowController->eggiesList.front();
             eng::Transform& body = egg.eggRenderer->transform();
             // Only the renderer's transform is lifted; the egg's own transform stays where it
             // was, which opens the gap between body and base.
             body.SetLocalPosition(body.localPosition() + eng::Vec3(0, 0.55f, 0));
         },
         nullptr},
        {"the camera turned to the sky", FaultKind::TrainOutOfView,
         [](LevelScript&) {
             eng::Camera* camera = eng::World::Current().FindObjectOfType<eng::Camera>();
             ASSERT_NE(camera, nullptr);
             camera->transform().SetRotation(eng::Euler(-80, 0, 0));
         },
         nullptr},
        {"the bar emptied while the train ran on", FaultKind::ProgressBackwards, nullptr,
         [](LevelScript& level) {
             StepHeadForward(*level.currentFollowController);
             eng::Image& fill = *ProgressBarManager::Instance()->_fill;
             // From the 0.5 set below this leaves 0.3, a clear drop while the head has moved
             // forward. The clamp keeps the fill from going negative.
             fill.fillAmount = std::max(0.0f, fill.fillAmount - 0.2f);
         }},
    };
    for (const BrokenCase& c : cases) {
        for (bool broken : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (broken ? ", broken" : ", whole"));
            // The test framework has already called SetUp once and will call TearDown after the
            // body, so tearing down first keeps the calls paired. Each pass then starts from a
            // newly loaded world, and damage from the previous case cannot leak into the next.
            TearDown();
            SetUp();
            LevelScript& level = Level();
            // A known starting fill, far enough from zero that the drop of 0.2 is not cut short by
            // the clamp.
            ProgressBarManager::Instance()->_fill->fillAmount = 0.5f;
            if (broken && c.breakLevel) c.breakLevel(level);
            PlayAudit audit;
            audit.CheckLevel(level);
            audit.CheckFrame();
            if (broken && c.betweenFrames)
                c.betweenFrames(level);
            else
                StepHeadForward(*level.currentFollowController);
            audit.CheckFrame();
            // The whole level must give none of this kind and the broken one at least one. Faults
            // of other kinds do not fail this line, since one kind of damage may well cause
            // another.
            EXPECT_EQ(Count(audit, c.kind) > 0, broken) << Dump(audit);
            // Applies to faults of every kind, including those that are side effects of the
            // damage.
            for (const AuditFault& f : audit.Faults()) {
                EXPECT_EQ(f.level, 1);
                EXPECT_FALSE(f.piece.empty()) << f.Describe();
                EXPECT_FALSE(f.measured.empty()) << f.Describe();
            }
        }
    }
}

TEST_F(PlayAuditTest, AFaultIsReportedOnceWithWhatWasMeasured) {
    LevelScript& level = Level();
    eng::Camera* camera = world->FindObjectOfType<eng::Camera>();
    camera->transform().SetRotation(eng::Euler(-80, 0, 0));
    PlayAudit audit;
    audit.CheckLevel(level);
    for (int i = 0; i < 5; ++i) audit.CheckFrame();
    // The view stays broken for all five frames, yet one fault is expected. Being an ASSERT, it
    // also guards the call to front() below against an empty list.
    ASSERT_EQ(Count(audit, FaultKind::TrainOutOfView), 1) << Dump(audit);
    const AuditFault& fault = audit.Faults().front();
    EXPECT_EQ(fault.piece, "Start");
    EXPECT_NE(fault.measured.find("the train's head"), std::string::npos) << fault.measured;
    EXPECT_EQ(log.Count(fault.Describe()), 1) << log.Dump();
    EXPECT_NE(audit.Summary().find("train out of view 1"), std::string::npos) << audit.Summary();
}

// A short bot run under the audit, in both bot profiles. The summary counts the faults by kind; a run
// with faults ends with a non-zero status, and one without them with zero.
TEST(PlayAuditRun, AShortBotRunIsAuditedAndItsFaultsSetTheExitStatus) {
    eng::test::TempDir dir;
    // Asking for both bots gives two runs in one process, so the output holds two audit lines,
    // each for three levels.
    const ProcessResult r = RunProcess(std::string(EGGTRAIN_BINARY) +
                                       " --headless --autoplay --audit --bot both --levels 3 --seed 1 --data-dir " +
                                       dir.path());
    int faults[2] = {-1, -1}, levels[2] = {0, 0};
    size_t at = 0;
    for (int run = 0; run < 2; ++run) {
        at = r.output.find("audit: ", at);
        ASSERT_NE(at, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at, "audit: %d faults in %d levels", &faults[run], &levels[run]), 2);
        EXPECT_EQ(levels[run], 3);
        // Steps past the start of the line just read; otherwise the next search would find the
        // same one again.
        ++at;
    }
    // Compares two truth values, so it holds with or without faults: the status must be zero
    // exactly when both runs together report none.
    EXPECT_EQ(r.exitCode == 0, faults[0] + faults[1] == 0) << r.output;
}

}  // namespace

namespace {

// Whole levels play without a fault in either profile.
TEST(PlayAuditRun, AShortBotRunHasNoFaults) {
    eng::test::TempDir dir;
    const ProcessResult r = RunProcess(std::string(EGGTRAIN_BINARY) +
                                       " --headless --autoplay --audit --bot both --levels 10 --seed 1 --data-dir " +
                                       dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Checks the text as well as the status, so any line that mentions the auditor by this name
    // fails the test even if the process ends with zero.
    EXPECT_EQ(r.output.find("PlayAudit"), std::string::npos) << r.output;
}

}  // namespace
