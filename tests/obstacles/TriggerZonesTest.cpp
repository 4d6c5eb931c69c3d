// The level trigger zones and the random variant picker, in the main scene with its first level
// running. Contacts come from the world's trigger delivery or from the physics world itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "camera/CameraManager.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "obstacles/CameraChanger.h"
#include "obstacles/RandomActivator.h"
#include "obstacles/Register.h"
#include "obstacles/TriggerWinOrLose.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"

namespace {

// Builds trigger zones and variant pieces by hand, runs frames, and judges the result by the log,
// by static game state and by the objects' active flags. The zone tests start inside a running
// level and bring a contact about in one of two ways: a direct SendTriggerEnter call, or kinematic
// bodies moved into the box by physics. The level count, the ended flag, the current level and the
// camera target are statics, so a test that goes through several situations resets or saves them
// in between. The variant tests load no level and depend on the world's seeded random source
// instead.
constexpr int kTrainLayer = 8;
constexpr int kTrainPartLayer = 12;
// The same number as kZoneLayer, so an egg passer sits on the zone's own layer. It is still
// foreign to the layer masks the zone tests use.
constexpr int kEggLayer = 10;
// The layer of the game's zones (assets/Zones): the main scene lets it touch the train's layers.
constexpr int kZoneLayer = 10;

class TriggerZoneTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        RegisterObstacleComponents();
        LoadMain();
        // The first level is assembled and the train has registered its camera presets.
        Frames(20);
        // A fatal failure here makes GoogleTest skip the test body, which dereferences the current
        // level without checking it again.
        ASSERT_TRUE(LevelManager::_currentLevel) << log.Dump();
        GameManager::I()->BeforeGameStartButton();
        // Wins() and Fails() count log messages, so whatever loading and starting the level wrote
        // must not be included.
        log.Clear();
    }

    // A zone far below the road, so that nothing of the level touches it.
    eng::GameObject& Zone(const char* name) {
        eng::GameObject& go = world->CreateObject(name);
        go.SetLayer(kZoneLayer);
        go.transform().SetPosition({0, -500, 0});
        eng::BoxCollider& box = go.AddComponent<eng::BoxCollider>();
        box.isTrigger = true;
        // Reaches 2 units each way from the centre: x from -2 to 2, y from -502 to -498.
        box.size = {4, 4, 4};
        return go;
    }
    // Makes a collider on the given layer, 50 units to the side of the zone. It does not touch the
    // box there, so a contact happens only when the test sends one or moves the object. It has no
    // rigidbody; a test that wants physics contacts adds one.
    eng::Collider& Passer(int layer) {
        eng::GameObject& go = world->CreateObject("Passer " + std::to_string(layer));
        go.SetLayer(layer);
        go.transform().SetPosition({50, -500, 0});
        return go.AddComponent<eng::SphereCollider>();
    }
    // Counts since the last log.Clear(), not since the level began.
    int Wins() const { return log.Count("Win : "); }
    int Fails() const { return log.Count("Lose : "); }
};

struct ZoneCase {
    const char* name;
    bool isTriggerWin;
    // Layers of the colliders entering, all in the same physics step.
    std::vector<int> entering;
    // Expected end messages for the case; wins is also the expected rise of LevelCount.
    int wins, fails;
    bool activated;
};

TEST_F(TriggerZoneTest, WinOrLoseZoneEndsTheLevelOnceForCharacterLayers) {
    const ZoneCase cases[] = {
        {"two train colliders reach the finish together", true, {kTrainLayer, kTrainPartLayer}, 1, 0, true},
        {"an egg passes first, then the train", true, {kEggLayer, kTrainLayer, kTrainLayer}, 1, 0, true},
        {"a fail zone fails once and never wins",
         false,
         {kTrainLayer, kTrainPartLayer, kTrainLayer},
         0,
         1,
         true},
        {"only foreign layers", false, {kEggLayer, 0, 31}, 0, 0, false},
    };
    // Two of the four cases win, so the whole table must raise the count by exactly 2. The check
    // after the loop would also catch a late extra win that the check within a case ran too early
    // to see.
    const int countBefore = LevelManager::LevelCount;
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // Each case is a level of its own: a level ends once.
        GameManager::LevelEnded = false;
        const int levelCount = LevelManager::LevelCount;
        eng::GameObject& zone = Zone("Zone");
        TriggerWinOrLose& trigger = zone.AddComponent<TriggerWinOrLose>();
        // One bit per layer: bits 8 and 12 are set, so layers 10, 0 and 31 are outside the mask.
        trigger.characterLayerMask.value = (1u << kTrainLayer) | (1u << kTrainPartLayer);
        trigger.isTriggerWin = c.isTriggerWin;
        Frames(1);
        // No frame runs between these calls, so the later colliders arrive before any per-frame
        // update could react to the first.
        for (int layer : c.entering) world->SendTriggerEnter(zone, Passer(layer));
        Frames(1);
        EXPECT_EQ(Wins(), c.wins) << log.Dump();
        EXPECT_EQ(Fails(), c.fails) << log.Dump();
        EXPECT_EQ(LevelManager::LevelCount - levelCount, c.wins);
        EXPECT_EQ(trigger.isActivated, c.activated);
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
        // The next case puts its own zone in the same place, so this one goes first.
        eng::Destroy(&zone);
        Frames(1);
    }
    EXPECT_EQ(LevelManager::LevelCount, countBefore + 2);
}

// Covers the same rule as the table above, but with contacts found by the physics world rather
// than sent by hand.
TEST_F(TriggerZoneTest, FinishEnteredByTwoTrainBodiesInOneStepWinsOnce) {
    eng::GameObject& zone = Zone("Finish");
    TriggerWinOrLose& finish = zone.AddComponent<TriggerWinOrLose>();
    finish.characterLayerMask.value = 1u << kTrainLayer;
    // Two kinematic parts of the train, side by side, jump into the zone in the same step.
    std::vector<eng::Rigidbody*> parts;
    for (float x : {-1.0f, 1.0f}) {
        eng::Collider& c = Passer(kTrainLayer);
        // Starts 18 units above the top of the box. The x values -1 and 1 both lie within its half
        // width of 2.
        c.transform().SetPosition({x, -480, 0});
        eng::Rigidbody& rb = c.gameObject().AddComponent<eng::Rigidbody>();
        rb.isKinematic = true;
        rb.useGravity = false;
        parts.push_back(&rb);
    }
    Frames(3);
    // Shows that nothing has won before the move, so the single win below comes from the move.
    ASSERT_EQ(Wins(), 0);
    // From y = -480 down 20 to -500, the height of the zone's centre, for both bodies before the
    // next frame runs.
    for (eng::Rigidbody* rb : parts) rb->MovePosition(rb->position() + eng::Vec3(0, -20, 0));
    Frames(3);
    EXPECT_TRUE(finish.isActivated);
    EXPECT_EQ(Wins(), 1) << log.Dump();
    EXPECT_EQ(Fails(), 0);
}

TEST_F(TriggerZoneTest, CameraZoneFiresOnceForTheFollowedLayerAndStaysArmedOtherwise) {
    // Held as a reference because the static is set to null further down and has to be restored
    // from here.
    LevelScript& level = *LevelManager::_currentLevel;
    const eng::LayerMask followed = GameControl::I()->followedObjLayerMask;
    // The steps below rely on the train being followed and the egg not; if the scene's mask
    // changes, the test stops here.
    ASSERT_TRUE(followed.Contains(kTrainLayer));
    ASSERT_FALSE(followed.Contains(kEggLayer));
    // A preset other than the one the camera chases now, so the switch shows.
    auto preset = level.CamTypeToPlayerAngles.end();
    // There is no break, so the last preset that qualifies is used; end() remains if none does.
    for (auto it = level.CamTypeToPlayerAngles.begin(); it != level.CamTypeToPlayerAngles.end(); ++it)
        if (it->second.transform && !(it->second.transform == CameraManager::_target)) preset = it;
    ASSERT_NE(preset, level.CamTypeToPlayerAngles.end());
    const eng::Ref<eng::Transform> anchor = preset->second.transform;
    const eng::Ref<eng::Transform> before = CameraManager::_target;

    eng::GameObject& zone = Zone("CameraZone");
    zone.AddComponent<eng::MeshFilter>();
    eng::MeshRenderer& marker = zone.AddComponent<eng::MeshRenderer>();
    CameraChanger& changer = zone.AddComponent<CameraChanger>();
    changer.type = preset->first;
    Frames(1);
    EXPECT_FALSE(marker.enabled()) << "the zone marker is hidden in play";
    EXPECT_EQ(changer._renderer.Get(), &marker);

    // An egg: nothing changes and the zone stays armed.
    world->SendTriggerEnter(zone, Passer(kEggLayer));
    EXPECT_TRUE(changer.canDo);
    EXPECT_TRUE(CameraManager::_target == before);

    // Between levels there is nothing to switch: still armed.
    LevelManager::_currentLevel = nullptr;
    world->SendTriggerEnter(zone, Passer(kTrainLayer));
    EXPECT_TRUE(changer.canDo);
    // Without this the next contact would again find no level, and the zone would stay armed.
    LevelManager::_currentLevel = eng::Ref<LevelScript>(&level);

    // The train: the camera switches once.
    world->SendTriggerEnter(zone, Passer(kTrainLayer));
    EXPECT_FALSE(changer.canDo);
    EXPECT_TRUE(CameraManager::_target == anchor);

    // Back again after a loop: the zone is spent.
    CameraManager::_target = before;
    world->SendTriggerEnter(zone, Passer(kTrainLayer));
    EXPECT_TRUE(CameraManager::_target == before);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// The renderer is optional: frames run without an error and the zone is armed all the same.
TEST_F(TriggerZoneTest, CameraZoneWithoutRendererHasNothingToHide) {
    eng::GameObject& zone = Zone("CameraZone");
    CameraChanger& changer = zone.AddComponent<CameraChanger>();
    Frames(2);
    EXPECT_FALSE(changer._renderer);
    EXPECT_TRUE(changer.canDo);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// ---- random variants ----

struct VariantCase {
    const char* name;
    // Whether each listed object is active in the template.
    std::vector<bool> activeInTemplate;
};

class RandomActivatorTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        RegisterObstacleComponents();
    }
};

// Each case runs with seeds 1 to 8 on a fresh piece. Every run must leave one variant active, and
// the indices chosen are gathered across the seeds to show that the pick varies.
TEST_F(RandomActivatorTest, ExactlyOneListedObjectEndsActive) {
    const VariantCase cases[] = {
        {"one object, inactive in the template", {false}},
        {"three objects, all active", {true, true, true}},
        {"three objects, none active", {false, false, false}},
        {"four objects, mixed", {true, false, true, false}},
    };
    for (const VariantCase& c : cases) {
        std::set<int> chosen;
        for (uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            // Fixed seeds make the picks repeatable, so the check for variety below does not pass
            // or fail by chance.
            world->random().Seed(seed);
            eng::GameObject& piece = world->CreateObject("Piece");
            // Kept inactive while it is built, so that the activator first runs with its list
            // complete.
            piece.SetActive(false);
            RandomActivator& activator = piece.AddComponent<RandomActivator>();
            std::vector<eng::GameObject*> variants;
            for (size_t i = 0; i < c.activeInTemplate.size(); ++i) {
                eng::GameObject& v = world->CreateObject("Variant" + std::to_string(i), &piece.transform());
                v.SetActive(c.activeInTemplate[i]);
                activator.randomizedChildObjects.emplace_back(&v);
                variants.push_back(&v);
            }
            piece.SetActive(true);
            Frames(1);
            int active = 0;
            for (size_t i = 0; i < variants.size(); ++i)
                if (variants[i]->activeSelf()) {
                    ++active;
                    chosen.insert(static_cast<int>(i));
                }
            EXPECT_EQ(active, 1);
            eng::Destroy(&piece);
            Frames(1);
        }
        // A single object can only ever give index 0. With more, a picker that always took the
        // same index would pass the count check above but fail here.
        if (c.activeInTemplate.size() > 1) {
            EXPECT_GT(chosen.size(), 1u) << c.name << ": the pick is random";
        }
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// The children exist but are not listed. One is active and one is not, so switching all of them on
// or all of them off would show.
TEST_F(RandomActivatorTest, EmptyListLeavesTheTemplateAsAuthored) {
    eng::GameObject& piece = world->CreateObject("Piece");
    eng::GameObject& a = world->CreateObject("A", &piece.transform());
    eng::GameObject& b = world->CreateObject("B", &piece.transform());
    b.SetActive(false);
    piece.AddComponent<RandomActivator>();
    Frames(2);
    EXPECT_TRUE(a.activeSelf());
    EXPECT_FALSE(b.activeSelf());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
