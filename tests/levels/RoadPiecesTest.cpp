// The road pieces of the main scene's pools: every piece joins the next one seamlessly and is used,
// and the train runs the stunt pieces (loop, spiral, bridge) with every egg on the road.
#include <filesystem>
#include <set>

#include "GameFixture.h"
#include "camera/CameraManager.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "platform/input/Touch.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"

namespace {

class RoadPiecesTest : public GameFixture {};

TEST_F(RoadPiecesTest, EveryPooledPieceStartsAtItsEntryAndEndsOnItsExit) {
    LoadMain();
    ProceduralPool& pools = *ProceduralPool::Instance();
    std::set<const eng::Template*> seen;
    int checked = 0;
    for (const Pool& pool : pools.Pools)
        for (const eng::TemplateRef& piece : pool.typeFreeObjects) {
            ASSERT_TRUE(piece) << ToString(pool.type);
            if (!seen.insert(piece.get()).second) continue;
            eng::GameObject& go = eng::Instantiate(*piece, eng::Vec3(0.0f), eng::kQuatIdentity);
            SCOPED_TRACE(go.name);
            ASSERT_GE(go.transform().childCount(), 2);
            const eng::Transform& exit = go.transform().GetChild(0);
            const eng::Transform& entry = go.transform().GetChild(1);
            Spline* spline = go.GetComponentInChildren<Spline>();
            ASSERT_NE(spline, nullptr);
            ASSERT_NE(go.GetComponentInChildren<SplineMeshRenderer>(), nullptr);
            EXPECT_LT(glm::length(entry.position()), 1e-4f);
            EXPECT_LT(glm::length(spline->GetPoint(0)), 1e-4f);
            EXPECT_GT(glm::dot(spline->GetDirection(0), eng::kForward), 0.99999f);
            EXPECT_LT(glm::distance(exit.position(), spline->GetPoint(1)), 1e-3f);
            EXPECT_GT(glm::dot(exit.forward(), spline->GetDirection(1)), 0.99999f);
            // The next piece stands upright on the exit: pieces end level, whatever they do between.
            EXPECT_GT(glm::dot(exit.up(), eng::kUp), 0.99999f);
            ++checked;
        }
    EXPECT_GE(checked, 40);
    // Every piece in the folder (but the fixed start and end) is drawn by some pool.
    std::set<std::string> pooled;
    for (const eng::Template* t : seen) pooled.insert(t->root().name);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(EGGTRAIN_ASSETS_DIR) + "/Pieces")) {
        if (entry.path().extension() != ".json") continue;
        const std::string name = entry.path().stem().string();
        if (name == "Start" || name == "LevelEnd") continue;
        EXPECT_TRUE(pooled.count(name)) << name << " is in no pool";
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// A held finger through a loop, a spiral and a bridge: the eggs ride the road's surface the whole
// way (upside down at the top of the loop), each stunt switches the camera to its own fixed anchor
// and the road after it back, and the level is won with every egg.
TEST_F(RoadPiecesTest, TheTrainRunsTheStuntsWithItsEggsOnTheRoad) {
    LoadMain();
    const char* stunts[] = {"Pieces/EggRow", "Pieces/Loop", "Pieces/Spiral", "Pieces/Bridge"};
    std::vector<eng::TemplateRef> pieces;
    for (const char* name : stunts) pieces.push_back(world->content().Load(name));
    for (Pool& p : ProceduralPool::Instance()->Pools) p.typeFreeObjects = pieces;
    LevelManager::Instance()->levelThemePool[0]->levels[0] = {PoolType::Asansor, 4};
    Frames(1);
    LevelScript* level = LevelManager::_currentLevel.Get();
    ASSERT_NE(level, nullptr) << log.Dump();
    ASSERT_EQ(level->_splineMeshRenderers.size(), 6u);
    SplineFollower& master = *level->currentSplineFollower;
    FollowedController& train = *level->currentFollowController;
    Frames(20);
    GameManager::I()->BeforeGameStartButton();
    eng::Touch().Press(0);

    std::vector<OrientedPoint> road;
    for (const auto& points : master.NormalizedOrientedPoints()) road.insert(road.end(), points.begin(), points.end());
    ASSERT_GT(road.size(), 100u);
    std::set<const eng::Transform*> anchors;
    float worstDistance = 0, worstUp = 1, lowestUp = 1;
    int frames = 0;
    while (!master.didFinishLevel && frames < 6000) {
        Frames(1);
        ++frames;
        if (eng::Transform* target = CameraManager::_target.Get()) anchors.insert(target);
        for (const auto& ref : train.eggiesList) {
            const Eggy* egg = ref.Get();
            if (!egg) continue;
            const eng::Vec3 p = egg->transform().position();
            const OrientedPoint* nearest = &road.front();
            for (const OrientedPoint& s : road)
                if (glm::distance(s.Position(), p) < glm::distance(nearest->Position(), p)) nearest = &s;
            // Eggs stand on the surface, within the row's width of the road's middle line.
            const eng::Vec3 off = p - nearest->Position();
            worstDistance = std::max(worstDistance, std::fabs(glm::dot(off, nearest->Up())));
            worstDistance = std::max(worstDistance, std::fabs(glm::dot(off, nearest->Right())) - 1.6f);
            const float up = glm::dot(egg->transform().up(), nearest->Up());
            worstUp = std::min(worstUp, up);
            lowestUp = std::min(lowestUp, glm::dot(egg->transform().up(), eng::kUp));
        }
    }
    ASSERT_TRUE(master.didFinishLevel) << log.Dump();
    // Rows chase their places with smoothing and ride up to about a unit off the surface where the
    // slope changes; an egg that left the road in the loop would be metres away.
    EXPECT_LT(worstDistance, 2.0f);
    EXPECT_GT(worstUp, 0.9f);
    EXPECT_LT(lowestUp, -0.9f) << "the loop turns the eggs over";
    EXPECT_EQ(log.Count("Win : 1"), 1) << log.Dump();
    EXPECT_EQ(log.Count("cracked by"), 0) << log.Dump();
    for (CamType type : {CamType::Loop, CamType::Spiral, CamType::Bridge, CamType::Original}) {
        ASSERT_TRUE(level->CamTypeToPlayerAngles.count(type)) << static_cast<int>(type);
        EXPECT_TRUE(anchors.count(level->CamTypeToPlayerAngles[type].transform.Get())) << static_cast<int>(type);
    }
    EXPECT_EQ(level->CamTypeToPlayerAngles[CamType::Loop].transform->name(), "CamLoop");
    EXPECT_EQ(level->CamTypeToPlayerAngles[CamType::Spiral].transform->name(), "CamSpiral");
    EXPECT_EQ(level->CamTypeToPlayerAngles[CamType::Bridge].transform->name(), "CamBridge");
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
