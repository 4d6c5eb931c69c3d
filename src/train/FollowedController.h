#pragma once
// The player's train: a held finger runs the master follower at the drive speed, lifting it stops
// the train. This part is the input and the camera presets; the roster of eggs and the rows
// come with the egg train.
#include <vector>

#include "camera/CamType.h"
#include "flow/Singleton.h"
#include "platform/content/Content.h"

class SplineFollower;
class LevelScript;
class Eggy;

class FollowedController : public Singleton<FollowedController> {
public:
    eng::Ref<SplineFollower> splineFollower;
    // Master speed while the screen is held, in the master's speed unit.
    float splineFollowerSpeed = 30;
    eng::Ref<eng::GameObject> addedObj;
    eng::TemplateRef linkedFollowerPrefab;
    int eggCountInLinkedFollower = 3;
    float eggOffsetInLinkedFollower = 3.0f;
    std::vector<PlayerAngle> _playerAngles;
    bool canInput = true;
    bool isPressing = false;
    std::vector<eng::Ref<Eggy>> eggiesList;
    eng::Ref<LevelScript> thisLevel;

    void AddEggy(Eggy& egg);
    bool GetIsPressing() const { return isPressing; }
    int GetEggCountOfALinkedFollower() const { return eggCountInLinkedFollower; }
    float GetEggOffsetInALinkedFollower() const { return eggOffsetInLinkedFollower; }

    static void Describe(eng::FieldList<FollowedController>& f);

protected:
    void Start() override;
    void Update() override;

private:
    void RegisterCameraAngles();
};
