/*
 * Registers the tuning fields under their content names and draws a win animation name at random;
 * apart from that draw the record is plain data.
 */
#include "flow/GameControl.h"

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Random.h"

// The upper bound handed to Range is the list's size, one past the last index, so the pick relies
// on Range leaving it out: three names give 0, 1 or 2. Each call draws again, so a caller that
// needs the same name twice must keep it.
std::string GameControl::GetRandomWinAnimationName() const {
    return eng::At(winAnimationNames, eng::Random::Range(0, static_cast<int>(winAnimationNames.size())));
}

// The quoted strings are the names content goes by, so they have to stay as they are even if a
// member is renamed. A tuning value missing from this list would stay at its header default.
void GameControl::Describe(eng::FieldList<GameControl>& f) {
    f.Add("followedObjLayerMask", &GameControl::followedObjLayerMask)
        .Add("staticObjLayerMask", &GameControl::staticObjLayerMask)
        .Add("splineLinkedFollowerOffset", &GameControl::splineLinkedFollowerOffset)
        .Add("camOffsetStartingEggCount", &GameControl::camOffsetStartingEggCount)
        .Add("camOffsetForEachAdditionalEgg", &GameControl::camOffsetForEachAdditionalEgg)
        .Add("camOffsetMax", &GameControl::camOffsetMax)
        .Add("camOffsetLerpDur", &GameControl::camOffsetLerpDur)
        .Add("minFriendEggDeathExpressionDuration", &GameControl::minFriendEggDeathExpressionDuration)
        .Add("friendEggDeathImpactedNeighborCount", &GameControl::friendEggDeathImpactedNeighborCount)
        .Add("winAnimationNames", &GameControl::winAnimationNames)
        .Add("camChangeAnimCurve", &GameControl::camChangeAnimCurve)
        .Add("charColors", &GameControl::charColors)
        .Add("eggColorLerpAnimCurve", &GameControl::eggColorLerpAnimCurve)
        .Add("alteredToNormalSmoothSpeedCurve", &GameControl::alteredToNormalSmoothSpeedCurve)
        .Add("alteredToNormalSmoothSpeedDuration", &GameControl::alteredToNormalSmoothSpeedDuration)
        .Add("normalSmoothSpeed", &GameControl::normalSmoothSpeed)
        .Add("normalSmoothRot", &GameControl::normalSmoothRot)
        .Add("addedSmoothSpeed", &GameControl::addedSmoothSpeed)
        .Add("removedSmoothSpeed", &GameControl::removedSmoothSpeed)
        .Add("normalAnimSpeed", &GameControl::normalAnimSpeed)
        .Add("behindEggAnimSpeedEffector", &GameControl::behindEggAnimSpeedEffector)
        .Add("addedEggAnimSpeedEffector", &GameControl::addedEggAnimSpeedEffector);
}
