#pragma once
// The player's train: a held finger runs the master follower at the drive speed, lifting it stops
// the train. It keeps the roster of collected eggs, creates a row (LinkedSplineFollower) at the front
// whenever the rows are full, retires rows that emptied, pulls the camera back or forward as rows
// come and go, and fails the level when the last egg is lost.
//
// Rows are the master's linkedFollowers, front (index 0, right behind the master) to back. Two timed
// routines let the rows glide into their new slots after a change (FollowedControllerRoutines.cpp);
// at most one of each kind runs.
#include <vector>

#include "camera/CamType.h"
#include "flow/Singleton.h"
#include "platform/content/Content.h"
#include "platform/scene/Routine.h"

class SplineFollower;
class LevelScript;
class Eggy;
class LinkedSplineFollower;

class FollowedController : public Singleton<FollowedController> {
public:
    eng::Ref<SplineFollower> splineFollower;
    // Master speed while the screen is held, in the master's speed unit.
    float splineFollowerSpeed = 30;
    // Effect object, restarted (deactivated and reactivated) whenever a row joins.
    eng::Ref<eng::GameObject> addedObj;
    // Must carry a LinkedSplineFollower.
    eng::TemplateRef linkedFollowerPrefab;
    // Row capacity and sideways egg spacing (scene units), copied by every row on creation.
    int eggCountInLinkedFollower = 3;
    float eggOffsetInLinkedFollower = 3.0f;
    std::vector<PlayerAngle> _playerAngles;
    // Whether a finger held from before may drive; off during the front-row removal and after a fail.
    bool canInput = true;
    // The train is being driven this frame (read by the eggs' animation).
    bool isPressing = false;
    eng::RoutineHandle followersChangedRoutine;
    eng::RoutineHandle removeFirstCoroutine;
    // Every collected living egg, in order of collection.
    std::vector<eng::Ref<Eggy>> eggiesList;
    eng::Ref<LevelScript> thisLevel;

    // An egg that was collected or starts the level. The egg goes to the front row; a new front row
    // is made first when every row is full.
    void AddEggy(Eggy& egg);
    // An egg that died. Losing the last one fails the level.
    void RemoveEggy(Eggy& egg);
    // A new row, inserted at the front.
    void AddLinkedFollower(LinkedSplineFollower& row);
    // A row that emptied. An absent row is ignored.
    void RemoveLinkedFollower(LinkedSplineFollower& row);
    // Row balancing: the calling row's overflow egg goes to the end of the row behind it.
    void MoveEggyOneBelowLinkedFollower(LinkedSplineFollower& row, Eggy& egg);
    // Row balancing: the calling row lost the egg at preferredIndex and takes one from the row behind.
    void InsertCallingFollowerEggyFromBehind(LinkedSplineFollower& row, int preferredIndex);
    bool GetIsPressing() const { return isPressing; }
    int GetEggCountOfALinkedFollower() const { return eggCountInLinkedFollower; }
    float GetEggOffsetInALinkedFollower() const { return eggOffsetInLinkedFollower; }
    // Moves the camera's target offset by difference, within -camOffsetMax..0. Without a camera rig
    // in the scene there is no offset to move.
    void ChangeCameraOffset(float difference);

    // Adds the train's camera presets to the level's (the types the road's pieces did not bring)
    // and switches the camera to the Original angle. The level calls it once the road is built, so
    // that the camera lands on the new level's anchor before the first picture of it; the train's
    // first frame calls it again for a train placed otherwise (presets already there are kept).
    void RegisterCameraAngles(LevelScript& level);

    // ---- re-spacing routines ----
    // Lowers every row's smoothing to the added or removed value and eases it back to normal over
    // GameControl::alteredToNormalSmoothSpeedDuration, while the rows from changedIndex back run at
    // an offset animation speed that fades to 0.
    eng::Routine LinkedSplineFollowersChangedRoutine(int changedIndex, bool isAdded);
    // Drives the master back by GameControl::splineLinkedFollowerOffset scene units over duration
    // seconds (with the master in kph), input held off meanwhile.
    eng::Routine RemoveFirstRoutine(float duration);
    // Stops the front-row removal routine and puts every row back to normal smoothing and zero
    // run-speed offsets.
    void StopRemoveFollowersRoutine();
    void StopFollowersChangedRoutine();

    static void Describe(eng::FieldList<FollowedController>& f);

protected:
    void Start() override;
    void Update() override;

private:
    int RowIndex(const LinkedSplineFollower& row) const;
    int RowCount() const;
    // Every row of the master still in the scene, front to back.
    std::vector<LinkedSplineFollower*> Rows() const;
    // Sets every row's smoothing and its eggs' run-speed offsets.
    void SetRowsSmoothing(float smoothSpeed, float effector);
};
