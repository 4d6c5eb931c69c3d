#pragma once
// A small egg-train scene: the tuning record, a camera rig, a level holding the Original camera
// preset, and a train (master follower in kph on one straight 100-unit piece along +z, started
// half-way, with the train controller and its row template) that carries a body collider on the
// train layer. Eggs are plain objects with an Eggy and, when asked, an animation controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "camera/CameraManager.h"
#include "flow/GameControl.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/anim/Animator.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/EggyAnimController.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"
#include "train/Register.h"

class TrainFixture : public GameFixture {
protected:
    static constexpr int kRoadLayer = 0;
    static constexpr int kTrainLayer = 8;
    static constexpr int kObstacleLayer = 9;
    const eng::Color kRoadColor{0.5f, 0.5f, 0.5f, 1};
    const eng::Color kTrainColor{1, 0.8f, 0.2f, 1};
    const eng::Color kDeadColor{0.4f, 0.2f, 0.1f, 1};

    void SetUp() override {
        GameFixture::SetUp();
        RegisterTrainComponents();
        control = &world->CreateObject("GameControl").AddComponent<GameControl>();
        control->followedObjLayerMask.value = 1u << kTrainLayer;
        control->staticObjLayerMask.value = 1u << kObstacleLayer;
        control->charColors = {EggColor{"_Color", kRoadColor, kTrainColor, kDeadColor}};
        control->eggColorLerpAnimCurve = eng::Curve::Linear(0, 0, 1, 1);
        control->alteredToNormalSmoothSpeedCurve = eng::Curve::Linear(0, 0, 1, 1);
        camera = &world->CreateObject("Camera").AddComponent<CameraManager>();

        eng::GameObject& piece = world->CreateObject("Piece");
        Spline& spline = piece.AddComponent<Spline>();
        spline.Reset();
        spline.SetControlPointsPositions({{0, 0, 0}, {0, 0, 100.0f / 3}, {0, 0, 200.0f / 3}, {0, 0, 100}});

        eng::GameObject& trainObject = world->CreateObject("Train");
        master = &trainObject.AddComponent<SplineFollower>();
        master->speedUnit = SplineFollowerSpeedUnit::kph;
        master->customStartPosition = 50;
        master->splines.push_back(spline);
        train = &trainObject.AddComponent<FollowedController>();
        train->splineFollower = *master;
        train->linkedFollowerPrefab = world->content().Load("Train/Row");
        eng::GameObject& anchor = world->CreateObject("CamOriginal", &trainObject.transform());
        train->_playerAngles = {PlayerAngle{CamType::Original, anchor.transform()}};
        eng::GameObject& body = world->CreateObject("Body", &trainObject.transform());
        body.SetLayer(kTrainLayer);
        trainBody = &body.AddComponent<eng::BoxCollider>();

        // The controller's first frame registers its camera presets with the current level.
        eng::GameObject& levelObject = world->CreateObject("Level");
        levelObject.SetActive(false);
        LevelScript& level = levelObject.AddComponent<LevelScript>();
        level.currentSplineFollower = *master;
        LevelManager::_currentLevel = level;
        Frames(1, kDt);
    }

    // An egg waiting on the road; with an animation controller when the test reads run speeds.
    Eggy& NewEgg(bool animated = false, eng::Vec3 at = eng::Vec3(0, 0, 10)) {
        eng::GameObject& go = world->CreateObject("Egg" + std::to_string(++eggNumber));
        go.transform().SetPosition(at);
        Eggy& egg = go.AddComponent<Eggy>();
        if (animated) {
            EggyAnimController& anim = go.AddComponent<EggyAnimController>();
            anim.eggyBodyAnimator = go.AddComponent<eng::Animator>();
            anim.thisEggy = egg;
            egg.animController = anim;
        }
        return egg;
    }
    // An egg collected by the train's body collider.
    Eggy& Collect(bool animated = false) {
        Eggy& egg = NewEgg(animated);
        egg.TriggerListener(*trainBody);
        return egg;
    }
    std::vector<Eggy*> CollectMany(int n, bool animated = false) {
        std::vector<Eggy*> eggs;
        for (int i = 0; i < n; ++i) eggs.push_back(&Collect(animated));
        return eggs;
    }

    std::vector<LinkedSplineFollower*> Rows() const {
        std::vector<LinkedSplineFollower*> rows;
        for (const auto& ref : master->linkedFollowers)
            if (LinkedSplineFollower* row = ref.Get()) rows.push_back(row);
        return rows;
    }
    // The eggs of every row, front row first.
    std::vector<std::vector<Eggy*>> Layout() const {
        std::vector<std::vector<Eggy*>> layout;
        for (LinkedSplineFollower* row : Rows()) {
            std::vector<Eggy*> eggs;
            for (const auto& e : row->eggies) eggs.push_back(e.Get());
            layout.push_back(eggs);
        }
        return layout;
    }
    // Lines of exactly this source and message.
    int Said(const std::string& source, const std::string& message) const {
        int n = 0;
        for (const eng::LogLine& line : log.Lines()) n += line.source == source && line.message == message;
        return n;
    }

    static constexpr double kDt = 0.05;
    GameControl* control = nullptr;
    CameraManager* camera = nullptr;
    SplineFollower* master = nullptr;
    FollowedController* train = nullptr;
    eng::BoxCollider* trainBody = nullptr;
    int eggNumber = 0;
};
