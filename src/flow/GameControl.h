#pragma once
// The scene-wide tuning record read by the train, egg, camera and animation code. Its values come
// from the main scene; the defaults here are what a new record holds.
#include <string>
#include <vector>

#include "flow/EggColor.h"
#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"

class GameControl : public Singleton<GameControl> {
public:
    eng::LayerMask followedObjLayerMask;
    eng::LayerMask staticObjLayerMask;
    int splineLinkedFollowerOffset = 4;
    int camOffsetStartingEggCount = 4;
    float camOffsetForEachAdditionalEgg = 4;
    float camOffsetMax = 40;
    float camOffsetLerpDur = 1;
    float minFriendEggDeathExpressionDuration = 1;
    int friendEggDeathImpactedNeighborCount = 1;
    std::vector<std::string> winAnimationNames;
    eng::Curve camChangeAnimCurve;
    std::vector<EggColor> charColors;
    eng::Curve eggColorLerpAnimCurve;
    eng::Curve alteredToNormalSmoothSpeedCurve;
    float alteredToNormalSmoothSpeedDuration = 1;
    float normalSmoothSpeed = 10;
    float normalSmoothRot = 60;
    float addedSmoothSpeed = 2;
    float removedSmoothSpeed = 5;
    float normalAnimSpeed = 1;
    float behindEggAnimSpeedEffector = -0.25f;
    float addedEggAnimSpeedEffector = 0.25f;

    // One of winAnimationNames, picked uniformly. The list must not be empty (index-out-of-range).
    std::string GetRandomWinAnimationName() const;

    static void Describe(eng::FieldList<GameControl>& f);
};
