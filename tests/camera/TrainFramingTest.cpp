// The camera in play: the head of the train (the engine and the front row's eggs) is inside the
// picture with a margin on every frame, through sharp bends, stunts and the finish, and from the
// first frame of every level.
#include <cmath>
#include <string>

#include "RoadFixture.h"
#include "camera/CameraManager.h"
#include "camera/Framing.h"
#include "platform/render/Camera.h"

namespace {

class TrainFramingTest : public RoadFixture {
protected:
    // How far out the head is on the picture: the largest of |x| and |y| over its points (1 at an
    // edge), far beyond for a point behind the camera.
    float HeadExtent(SplineFollower& train) const {
        const eng::Transform& cam = *CameraManager::_cam;
        const Lens lens = LensOf(*cam.gameObject().GetComponent<eng::Camera>());
        float worst = 0;
        for (const eng::Vec3& p : TrainHeadPoints(train)) {
            const eng::Vec3 s = ProjectToScreen(cam.position(), cam.rotation(), lens, p);
            worst = std::max(worst, s.z > 0 ? std::max(std::fabs(s.x), std::fabs(s.y)) : 1e3f);
        }
        return worst;
    }
};

TEST_F(TrainFramingTest, TheHeadStaysInThePictureOnEveryFrameToTheFinish) {
    struct Case {
        const char* name;
        std::vector<const char*> pieces;
    };
    const Case cases[] = {
        {"sharp bends", {"Pieces/SharpLeft", "Pieces/SharpRight", "Pieces/SharpLeft", "Pieces/SBend"}},
        {"banked turns", {"Pieces/BankedLeft", "Pieces/BankedRight"}},
        {"the forward view to the finish", {"Pieces/CameraStraight", "Pieces/LongStraight"}},
        {"the spiral", {"Pieces/Spiral"}},
        {"the loop", {"Pieces/Loop"}},
        {"the bridges", {"Pieces/Bridge", "Pieces/ArchBridge"}},
        {"hills", {"Pieces/SteepRise", "Pieces/SteepDrop", "Pieces/Hill"}},
    };
    for (const Case& c : cases) {
        Fresh();
        StartRoad(c.pieces);
        if (HasFatalFailure()) return;
        const int wins = log.Count("Win : 1"), errors = log.Count(eng::LogLevel::Error);
        float worst = 0;
        int frames = 0, worstFrame = 0;
        RunHeld(
            [&] {
                ++frames;
                const float extent = HeadExtent(*master);
                if (extent > worst) {
                    worst = extent;
                    worstFrame = frames;
                }
            },
            60);
        EXPECT_EQ(log.Count("Win : 1"), wins + 1) << c.name;
        // The rig keeps a margin of 12 %; the eggs move on after the camera within a frame.
        EXPECT_LT(worst, 0.92f) << c.name << ", worst at frame " << worstFrame << " of " << frames;
        EXPECT_EQ(log.Count(eng::LogLevel::Error), errors) << c.name << log.Dump();
    }
}

// In a sharp bend the camera turns with the road ahead: the next ten units of road stay near the
// middle of the picture instead of running off its side.
TEST_F(TrainFramingTest, InSharpBendsTheCameraLooksAlongTheRoadAhead) {
    StartRoad({"Pieces/SharpLeft", "Pieces/SharpRight", "Pieces/LongStraight"});
    ASSERT_NE(master, nullptr);
    const eng::Transform& cam = *CameraManager::_cam;
    const Lens lens = LensOf(*cam.gameObject().GetComponent<eng::Camera>());
    float worst = 0;
    int inBends = 0;
    RunHeld([&] {
        if (GameManager::LevelEnded) return;
        const int i = master->CurrentSplineIndex();
        const std::string piece = master->splines[static_cast<size_t>(i)]->gameObject().name;
        if (piece.rfind("Sharp", 0) != 0) return;
        ++inBends;
        const eng::Vec3 ahead = ProjectToScreen(cam.position(), cam.rotation(), lens, RoadPointAhead(*master, 10));
        worst = std::max(worst, std::fabs(ahead.x));
    });
    EXPECT_GT(inBends, 60);
    EXPECT_LT(worst, 0.4f);
}

// The first frames after the boot screen and after CONTINUE show the new level's train from its
// anchor: the camera neither looks up from under the road nor flies in from the last road's end.
TEST_F(TrainFramingTest, EveryLevelStartsAtItsAnchor) {
    LoadMain();
    auto currentMaster = []() -> SplineFollower* {
        LevelScript* current = LevelManager::_currentLevel.Get();
        return current ? current->currentSplineFollower.Get() : nullptr;
    };
    // Watches `frames` frames: how far the camera moves in one, and how the train is framed.
    auto watch = [&](int frames, const char* when) {
        float fastest = 0, worst = 0, lowest = 1e3f;
        // From the first picture that shows the new level's train on.
        const SplineFollower* seen = nullptr;
        for (int i = 0; i < frames; ++i) {
            const eng::Transform* cam = CameraManager::_cam.Get();
            const eng::Vec3 before = cam ? cam->position() : eng::Vec3(0.0f);
            Frames(1);
            SplineFollower* train = currentMaster();
            if (!cam || !train) continue;
            if (train == seen) fastest = std::max(fastest, glm::distance(before, cam->position()));
            seen = train;
            worst = std::max(worst, HeadExtent(*train));
            lowest = std::min(lowest, cam->position().y - train->transform().position().y);
        }
        EXPECT_LT(worst, 0.92f) << when;
        EXPECT_GT(lowest, 5) << when << ": the camera stays above the train";
        // The train stands on the before-game screen: the camera has nowhere to go.
        EXPECT_LT(fastest, 0.2f) << when;
    };
    watch(60, "after the boot screen");

    GameManager::I()->BeforeGameStartButton();
    eng::Touch().Press(0);
    Frames(240);
    eng::Touch().Release(0);
    ASSERT_FALSE(GameManager::LevelEnded) << "still on the first road, far from its start";
    GameManager::I()->WinGame();
    Frames(60);
    GameManager::I()->WinToBeforeFunction();
    watch(90, "after CONTINUE");
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// Each of the train's camera anchors frames the train by itself, before the rig's framing has to
// step in: the engine in the lower part of the picture, the horizon (or the sky) in the upper part.
TEST_F(TrainFramingTest, TheTrainsAnchorsFrameTheTrain) {
    eng::TemplateRef train = world->content().Load("Train/Train");
    ASSERT_TRUE(train) << log.Dump();
    eng::GameObject& go = eng::Instantiate(*train, eng::Vec3(0.0f), eng::kQuatIdentity);
    const Lens lens;
    int checked = 0;
    for (const char* name : {"CamOriginal", "CamForward", "CamSpiralHigh"}) {
        const eng::Transform* anchor = go.transform().Find(name);
        ASSERT_NE(anchor, nullptr) << name;
        const eng::Vec3 engine = ProjectToScreen(anchor->position(), anchor->rotation(), lens, {0, 0.8f, 0});
        EXPECT_TRUE(OnScreen(engine, 0.25f)) << name << ": " << engine.x << ", " << engine.y;
        EXPECT_LT(engine.y, 0) << name << " has the train below the middle";
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

}  // namespace
