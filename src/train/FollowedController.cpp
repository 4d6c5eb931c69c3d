#include "train/FollowedController.h"

#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/tween/Tween.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"

void FollowedController::Describe(eng::FieldList<FollowedController>& f) {
    f.Add("splineFollower", &FollowedController::splineFollower)
        .Add("splineFollowerSpeed", &FollowedController::splineFollowerSpeed)
        .Add("addedObj", &FollowedController::addedObj)
        .Add("linkedFollowerPrefab", &FollowedController::linkedFollowerPrefab)
        .Add("eggCountInLinkedFollower", &FollowedController::eggCountInLinkedFollower)
        .Add("eggOffsetInLinkedFollower", &FollowedController::eggOffsetInLinkedFollower)
        .Add("_playerAngles", &FollowedController::_playerAngles);
}

void FollowedController::Start() {
    if (eng::GameObject* effect = addedObj.Get()) effect->SetActive(false);
    thisLevel = LevelManager::_currentLevel;
    splineFollower->speed = 0;
    // Unscaled, and tied to this object: a level rebuilt within 0.2 s ends the call quietly.
    eng::Tweens()
        .DelayedCall(0.2f, [this] { RegisterCameraAngles(); }, true)
        .SetTarget(eng::Ref<eng::GameObject>(&gameObject()));
}

void FollowedController::RegisterCameraAngles() {
    LevelScript& level = *thisLevel;
    for (PlayerAngle& angle : _playerAngles) {
        if (level.CamTypeToPlayerAngles.count(angle.type)) continue;
        angle.startOffset = angle.transform->position() - splineFollower->transform().position();
        level.CamTypeToPlayerAngles.emplace(angle.type, angle);
    }
    level.ChangeCam(CamType::Original);
}

void FollowedController::Update() {
    if (!GameManager::CanPlay) {
        isPressing = false;
        return;
    }
    const auto& fingers = eng::Touch().Fingers();
    if (fingers.empty()) return;
    const eng::Finger& finger = fingers.front();
    // A finger that touches down drives even while input is held off; one held from before does not.
    const bool drive = finger.wentDown || (finger.touching && canInput);
    if (drive) {
        splineFollower->speed = splineFollowerSpeed;
        isPressing = true;
    } else if (!finger.touching && finger.wentUp) {
        splineFollower->speed = 0;
        isPressing = false;
    }
}

void FollowedController::AddEggy(Eggy& egg) {
    for (const auto& e : eggiesList)
        if (e.Get() == &egg) {
            eng::Log::Info("FollowedController", "B");
            return;
        }
    eggiesList.emplace_back(&egg);
}
