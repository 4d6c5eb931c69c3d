#include <algorithm>

#include "GameFixture.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/Platform.h"
#include "levels/ProceduralPool.h"
#include "platform/input/Touch.h"
#include "platform/render/Components.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/FollowedController.h"

namespace {

class LevelAssemblyTest : public GameFixture {
protected:
    // The main scene with the first level's description replaced, before its road is built.
    void StartWith(PoolType pool, int length, int poolSize = -1) {
        LoadMain();
        LevelManager& levels = *LevelManager::Instance();
        ThemeList& theme = *levels.levelThemePool[0];
        theme.levels[0] = {pool, length};
        if (poolSize >= 0) {
            ProceduralPool& pools = *ProceduralPool::Instance();
            for (Pool& p : pools.Pools)
                if (p.type == pool) {
                    std::vector<eng::TemplateRef> pieces;
                    for (int i = 0; i < poolSize; ++i)
                        pieces.push_back(
                            p.typeFreeObjects[static_cast<size_t>(i) % p.typeFreeObjects.size()]);
                    p.typeFreeObjects = pieces;
                }
        }
        Frames(1);
        level = LevelManager::_currentLevel.Get();
        ASSERT_NE(level, nullptr) << log.Dump();
    }
    std::vector<Spline*> Splines() const {
        std::vector<Spline*> out;
        for (auto& r : level->_splineMeshRenderers) out.push_back(r->GetComponent<Spline>());
        return out;
    }
    LevelScript* level = nullptr;
};

TEST_F(LevelAssemblyTest, LengthIsCappedByThePoolAndEveryPieceIsJoined) {
    StartWith(PoolType::PoolTypeA, 6, 4);
    EXPECT_EQ(level->_levelLenght, 4);
    ASSERT_EQ(level->_splineMeshRenderers.size(), 6u);
    const std::vector<Spline*> splines = Splines();
    for (size_t i = 0; i + 1 < splines.size(); ++i) {
        const eng::Vec3 end = splines[i]->GetPoint(1), start = splines[i + 1]->GetPoint(0);
        EXPECT_LT(glm::distance(end, start), 1e-4f) << "join " << i;
    }
    EXPECT_EQ(level->currentSplineFollower->splines.size(), 6u);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// A road shorter than its description asks for is still built (start to end), with one warning.
TEST_F(LevelAssemblyTest, ARoadShorterThanAskedIsNamedInAWarning) {
    struct Case {
        PoolType pool;
        int length;
        int poolSize;
        const char* mentions;
    };
    const Case cases[] = {
        {PoolType::PoolTypeA, 6, 4, "which has 4"},
        {PoolType::PoolTypeA, -3, -1, "cannot be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        TearDown();
        SetUp();
        log.Clear();
        StartWith(c.pool, c.length, c.poolSize);
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Warning, c.mentions), 1) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    }
    // A length the pool can give, zero included, is no news.
    TearDown();
    SetUp();
    log.Clear();
    StartWith(PoolType::PoolTypeA, 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
}

// A level of a pool that is missing or has no pieces is built from the first pool with pieces, and
// that is said once per pool for the whole run, not at every level.
TEST_F(LevelAssemblyTest, APoolWithoutPiecesFallsBackToTheFirstPoolWithOneWarning) {
    struct Case {
        PoolType pool;
        int poolSize;
        PoolType builtFrom;
        const char* mentions;
    };
    const Case cases[] = {
        {PoolType::LoopFirst, -1, PoolType::PoolTypeA,
         "pool LoopFirst is not in the scene; its levels are built from pool PoolTypeA"},
        {PoolType::PoolTypeA, 0, PoolType::PoolTypeB,
         "pool PoolTypeA has no pieces; its levels are built from pool PoolTypeB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        TearDown();
        SetUp();
        log.Clear();
        StartWith(c.pool, 3, c.poolSize);
        EXPECT_EQ(level->levelData.poolType, c.builtFrom);
        EXPECT_EQ(level->_levelLenght, 3);
        EXPECT_EQ(level->_splineMeshRenderers.size(), 5u);
        level->GenerateLevelButton();
        Frames(1);
        EXPECT_EQ(log.Count(eng::LogLevel::Warning, c.mentions), 1) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    }
    // With no pieces anywhere the road is the start and the end, and both are said.
    TearDown();
    SetUp();
    log.Clear();
    LoadMain();
    for (Pool& p : ProceduralPool::Instance()->Pools) p.typeFreeObjects.clear();
    Frames(1);
    level = LevelManager::_currentLevel.Get();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->_splineMeshRenderers.size(), 2u);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "no pool has pieces"), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// The theme's decor variants replace the items of every placed piece, in the items' places, and the
// replaced items are gone at the end of the frame.
TEST_F(LevelAssemblyTest, TheThemesDecorStandsInForThePiecesItems) {
    LoadMain();
    ThemeList& theme = *LevelManager::Instance()->levelThemePool[0];
    eng::TemplateRef cactus = world->content().Load("Decor/Items/Cactus");
    eng::TemplateRef lamp = world->content().Load("Decor/Items/Lamp");
    ASSERT_TRUE(cactus && lamp);
    theme.levels[0] = {PoolType::PoolTypeA, 6};
    theme.decorItems = {{"TreePine", {cactus, lamp}}, {"Nothing", {lamp}}};
    Frames(2);
    level = LevelManager::_currentLevel.Get();
    ASSERT_NE(level, nullptr);
    int pines = 0, cacti = 0, lamps = 0, others = 0;
    for (eng::Transform* t : level->gameObject().GetComponentsInChildren<eng::Transform>()) {
        eng::Transform* parent = t->parent();
        if (!parent || parent->gameObject().name != "Decor") continue;
        const std::string& name = t->gameObject().name;
        if (name == "TreePine")
            ++pines;
        else if (name == "Cactus")
            ++cacti;
        else if (name == "Lamp")
            ++lamps;
        else
            ++others;
    }
    EXPECT_EQ(pines, 0);
    EXPECT_GT(cacti, 0);
    // Taken in turn along each piece: the two variants come out nearly even.
    EXPECT_LE(std::abs(cacti - lamps), static_cast<int>(level->_splineMeshRenderers.size()));
    EXPECT_GT(others, 0) << "items the theme does not name stay";
    // On the start piece, the variants stand exactly where its decor template has its pines.
    eng::TemplateRef startDecor = world->content().Load("Decor/Start");
    ASSERT_TRUE(startDecor);
    std::vector<std::vector<float>> authored, placed;
    for (const eng::TemplateNode& node : startDecor->root().children)
        if (node.name == "TreePine") authored.push_back({node.position.x, node.position.y, node.position.z});
    eng::Transform* decor = level->_start->Find("Decor");
    ASSERT_NE(decor, nullptr);
    for (int i = 0; i < decor->childCount(); ++i) {
        const eng::Transform& item = decor->GetChild(i);
        const std::string& name = item.gameObject().name;
        if (name == "Cactus" || name == "Lamp")
            placed.push_back({item.localPosition().x, item.localPosition().y, item.localPosition().z});
    }
    std::sort(authored.begin(), authored.end());
    std::sort(placed.begin(), placed.end());
    EXPECT_FALSE(authored.empty());
    EXPECT_EQ(placed, authored);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(LevelAssemblyTest, LengthZeroJoinsStartToEnd) {
    StartWith(PoolType::PoolTypeA, 0);
    ASSERT_EQ(level->_splineMeshRenderers.size(), 2u);
    EXPECT_EQ(level->_start->gameObject().name, "Start");
    EXPECT_EQ(level->levelEnd->gameObject().name, "LevelEnd");
}

TEST_F(LevelAssemblyTest, StartPieceStandsAboveTheOriginUnrotated) {
    StartWith(PoolType::PoolTypeB, 3);
    EXPECT_TRUE(eng::Equal(level->_start->position(), eng::Vec3(0, 0.14f, 0)));
    EXPECT_TRUE(eng::Equal(level->_start->rotation(), eng::Quat(1, 0, 0, 0)));
}

}  // namespace

namespace {

TEST_F(LevelAssemblyTest, ARebuildPlacesTheStartPieceAtTheOriginWhateverTheLevelPose) {
    StartWith(PoolType::PoolTypeA, 2);
    level->transform().SetPosition(eng::Vec3(30, -5, 12));
    level->transform().SetRotation(eng::Euler(0, 70, 0));
    level->GenerateLevelButton();
    EXPECT_TRUE(eng::Equal(level->_start->position(), eng::Vec3(0, 0.14f, 0)));
    EXPECT_TRUE(eng::Equal(level->_start->rotation(), eng::Quat(1, 0, 0, 0)));
    Frames(1);
    EXPECT_EQ(world->FindObjectsOfType<FollowedController>().size(), 1u) << "the old road and train are gone";
}

TEST_F(LevelAssemblyTest, ARetriedLevelDrawsANewOrder) {
    StartWith(PoolType::PoolTypeC, 5);
    auto order = [&] {
        std::vector<std::string> names;
        for (auto& r : level->_splineMeshRenderers) names.push_back(r->gameObject().name);
        return names;
    };
    const std::vector<std::string> first = order();
    bool changed = false;
    for (int i = 0; i < 6 && !changed; ++i) {
        level->GenerateLevelButton();
        Frames(1);
        changed = order() != first;
    }
    EXPECT_TRUE(changed) << log.Dump();
}

TEST_F(LevelAssemblyTest, TheFirstCameraPresetPerTypeWins) {
    StartWith(PoolType::PoolTypeA, 1);
    // The train's own Platform (the level-end piece brings one for its finish view too).
    Platform& platform = *level->_player->gameObject().GetComponent<Platform>();
    ASSERT_FALSE(platform.playerAngles.empty());
    // The train registers its own presets on its first frame; its Original is ignored.
    Frames(20);
    ASSERT_TRUE(level->CamTypeToPlayerAngles.count(CamType::Original));
    EXPECT_EQ(level->CamTypeToPlayerAngles[CamType::Original].transform, platform.playerAngles[0].transform);
    EXPECT_TRUE(level->CamTypeToPlayerAngles.count(CamType::Forward)) << "a type only the train has is added";
    EXPECT_THROW(level->ChangeCam(CamType::Drill), eng::KeyNotFoundError);
}

TEST_F(LevelAssemblyTest, TwelvePiecesJoinWithoutSeams) {
    StartWith(PoolType::PoolTypeC, 12, 12);
    ASSERT_EQ(level->_splineMeshRenderers.size(), 14u) << log.Dump();
    const std::vector<Spline*> splines = Splines();
    for (size_t i = 0; i + 1 < splines.size(); ++i) {
        EXPECT_LT(glm::distance(splines[i]->GetPoint(1), splines[i + 1]->GetPoint(0)), 1e-4f) << "join " << i;
        EXPECT_LT(glm::distance(splines[i]->GetDirection(1), splines[i + 1]->GetDirection(0)), 1e-4f)
            << "join " << i;
    }
    // Every vertex on the first cross-section of a road mesh has a twin on the last cross-section of
    // the mesh before it: no gap at the joins.
    auto worldVertices = [](SplineMeshRenderer& r) {
        std::vector<eng::Vec3> out;
        // The road's most detailed mesh, not the mesh of an obstacle standing on the piece.
        const eng::Transform* holder = r.transform().Find("Mesh_LOD0");
        const eng::MeshFilter* filter =
            holder ? holder->gameObject().GetComponent<eng::MeshFilter>() : nullptr;
        if (!filter || !filter->sharedMesh) return out;
        const eng::Mat4& m = filter->transform().localToWorldMatrix();
        for (const eng::Vec3& v : filter->sharedMesh->vertices) out.push_back(eng::Vec3(m * eng::Vec4(v, 1)));
        return out;
    };
    int compared = 0;
    for (size_t i = 0; i + 1 < splines.size(); ++i) {
        // Roads of other widths (narrow, wide) meet the standard one with a step.
        if (level->_splineMeshRenderers[i]->_meshGenerationProfile !=
            level->_splineMeshRenderers[i + 1]->_meshGenerationProfile)
            continue;
        ++compared;
        const std::vector<eng::Vec3> before = worldVertices(*level->_splineMeshRenderers[i]);
        const std::vector<eng::Vec3> after = worldVertices(*level->_splineMeshRenderers[i + 1]);
        ASSERT_FALSE(before.empty() || after.empty());
        const eng::Vec3 start = splines[i + 1]->GetPoint(0), dir = splines[i + 1]->GetDirection(0);
        int seam = 0;
        for (const eng::Vec3& v : after) {
            if (std::fabs(glm::dot(v - start, dir)) > 1e-3f) continue;
            ++seam;
            float nearest = 1e9f;
            for (const eng::Vec3& w : before) nearest = std::min(nearest, glm::distance(v, w));
            EXPECT_LT(nearest, 1e-3f) << "join " << i;
        }
        EXPECT_GT(seam, 4) << "join " << i;
    }
    EXPECT_GE(compared, 8);
}

TEST_F(LevelAssemblyTest, HeldFingerRunsTheTrainToTheEndAndWins) {
    // Plain road only: obstacles would crack the train's only egg.
    LoadMain();
    ProceduralPool& pools = *ProceduralPool::Instance();
    for (Pool& p : pools.Pools)
        if (p.type == PoolType::PoolTypeB)
            p.typeFreeObjects = {world->content().Load("Pieces/SBend"), world->content().Load("Pieces/Rise"),
                                 world->content().Load("Pieces/Fall"),
                                 world->content().Load("Pieces/Straight")};
    LevelManager::Instance()->levelThemePool[0]->levels[0] = {PoolType::PoolTypeB, 4};
    Frames(1);
    level = LevelManager::_currentLevel.Get();
    ASSERT_NE(level, nullptr);
    SplineFollower& master = *level->currentSplineFollower;
    GameManager::I()->BeforeGameStartButton();
    eng::Touch().Press(0);
    const double dt = 1.0 / 60.0;
    int frames = 0;
    // The finish zone on the last piece wins a little before the end; the master runs on to it.
    while (!master.didFinishLevel && frames < 5000) {
        Frames(1, dt);
        ++frames;
    }
    ASSERT_TRUE(master.didFinishLevel) << log.Dump();
    ASSERT_EQ(log.Count("Win : 1"), 1) << log.Dump();
    float length = 0;
    for (const auto& points : master.NormalizedOrientedPoints())
        for (size_t k = 1; k < points.size(); ++k)
            length += glm::distance(points[k - 1].Position(), points[k].Position());
    const double expected = length / master.GetConvertedSpeedUnit();
    // One frame for the press to reach the train, one of rounding at the end.
    EXPECT_NEAR(frames * dt, expected, 2 * dt) << "length " << length;
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    Frames(30);
    EXPECT_EQ(log.Count("Win : 1"), 1) << "the end of the road wins once";
}

}  // namespace
