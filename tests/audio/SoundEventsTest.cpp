// Which sound each moment of play makes, in the game's main scene: every event is driven the way
// play drives it (a touch on the train, an obstacle's hit, the finish zone, the screens, the
// buttons), and exactly the expected sound starts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "GameFixture.h"
#include "audio/SoundManager.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/input/Touch.h"
#include "platform/physics/Physics.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "ui/UIManager.h"

namespace {

class SoundEventsTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        LoadMain();
        Frames(3);
        sound = SoundManager::I().Get();
        ui = UIManager::Instance().Get();
        ASSERT_TRUE(sound && ui) << log.Dump();
    }
    FollowedController& Train() { return *LevelManager::_currentLevel->currentFollowController; }
    // Sounds started since the last call, by name, counting each start. The effects are then
    // stopped: the test runs faster than they play, and each case starts from silence.
    std::map<std::string, int> Started() {
        std::map<std::string, int> started;
        for (const Sound& s : sound->sounds) {
            const int now = s.source->starts();
            if (now > seen[s.Name]) started[s.Name] = now - seen[s.Name];
            seen[s.Name] = now;
            if (!s.isMusic) s.source->Stop();
        }
        return started;
    }
    void Play() {
        GameManager::I()->BeforeGameStartButton();
        Frames(2);
    }
    SoundManager* sound = nullptr;
    UIManager* ui = nullptr;
    std::map<std::string, int> seen;
};

TEST_F(SoundEventsTest, EachEventPlaysItsOwnSound) {
    struct Case {
        const char* event;
        std::function<void()> cause;
        std::map<std::string, int> sounds;
    };
    const Case cases[] = {
        {"the start button", [&] { eng::Button& b = *ui->_beforeGame->GetComponentInChildren<eng::Button>(); b.Click(); },
         {{"Click", 1}}},
        {"an egg picked up on the road",
         [&] {
             const eng::Transform& head = Train().splineFollower->transform();
             eng::TemplateRef egg = world->content().Load("Eggs/Egg");
             ASSERT_TRUE(egg);
             Eggy& e = *eng::Instantiate(*egg, head.position() + head.forward() * 4.0f, head.rotation())
                            .GetComponent<Eggy>();
             eng::Touch().Press(0);
             for (int i = 0; i < 180 && !e.GetIsCollected(); ++i) Frames(1);
             eng::Touch().Release(0);
             ASSERT_TRUE(e.GetIsCollected());
             Frames(2);
         },
         {{"Pop", 1}}},
        {"an egg hit by an obstacle",
         [&] {
             eng::GameObject& obstacle = world->CreateObject("Hammer");
             int layer = 0;
             while (!GameControl::I()->staticObjLayerMask.Contains(layer)) ++layer;
             obstacle.SetLayer(layer);
             eng::Collision hit;
             hit.gameObject = eng::Ref<eng::GameObject>(&obstacle);
             Train().eggiesList.back()->CollisionListener(hit);
             Frames(2);
         },
         {{"Crack", 1}}},
        {"the train crossing the finish",
         [&] {
             eng::Touch().Press(0);
             for (int i = 0; i < 60 * 60 && !GameManager::LevelEnded; ++i) Frames(1);
             eng::Touch().Release(0);
             ASSERT_TRUE(GameManager::LevelEnded);
         },
         {{"Cheer", 1}}},
        {"the win screen", [&] { Frames(60); }, {{"Win", 1}}},
        {"the continue button",
         [&] { ui->_winUI->GetComponentInChildren<eng::Button>()->Click(); Frames(2); }, {{"Click", 1}}},
        {"the fail screen", [&] { Play(); Started(); GameManager::I()->Fail(); Frames(60); }, {{"Fail", 1}}},
        {"the retry button",
         [&] { ui->_failUI->GetComponentInChildren<eng::Button>()->Click(); Frames(2); }, {{"Click", 1}}},
        {"the music button", [&] { ui->musicButton->Click(); Frames(1); }, {{"Click", 1}}},
        {"the effects button", [&] { ui->sfxButton->Click(); Frames(1); }, {{"Click", 1}}},
    };
    Started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        c.cause();
        std::map<std::string, int> started = Started();
        // The road to the finish has eggs and obstacles of its own on it.
        if (c.sounds.count("Cheer")) {
            started.erase("Pop");
            started.erase("Crack");
        }
        EXPECT_EQ(started, c.sounds);
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
