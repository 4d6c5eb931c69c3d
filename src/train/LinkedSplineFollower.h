#pragma once
// One row of the egg train. The master follower (SplineFollower) keeps the ordered list of rows and,
// every frame after its own step, tells each row how many sample points behind it the row must be;
// the row then eases toward that slot with its own smoothing rate, so rows glide rather than snap
// when the spacing changes.
//
// A row also carries up to maxEggCount eggs side by side, as children of its transform. Row balancing
// (with FollowedController) keeps the train compact: new eggs join the front row (index 0 in the
// master's list) and overflow toward the back; a row that loses an egg refills from the row behind
// it, so the back row is the one that empties. Invariants after every operation: each collected
// living egg is in exactly one row's eggies, with that row as its thisEggFollower and its transform
// a child of the row's; every row other than the front and the back row is full.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"
#include "splines/OrientedPoint.h"
#include "splines/SplineFollower.h"

class Eggy;
class FollowedController;

class LinkedSplineFollower : public eng::Component {
public:
    // Spacing this row takes in the train, in sample points; the master sums these into offsets.
    int followingOffset = 0;
    eng::Ref<SplineFollower> _master;
    // Handed down by the master whenever it (re)links its rows.
    LinkedFollowerBehaviour _followerBehaviour = LinkedFollowerBehaviour::Wrap;
    eng::Ref<eng::Transform> _transform;
    // The two sample points the row lies between, in world space.
    eng::Vec3 _startPosition{0.0f};
    eng::Vec3 _endPosition{0.0f};
    eng::Quat _startRotation{1, 0, 0, 0};
    eng::Quat _endRotation{1, 0, 0, 0};
    // Index of the spline the row is on; -1 once the row has overflown behind the first spline.
    int _currentSplineIndex = 0;
    int _currentPointIndex = 0;
    int _nextPointIndex = 0;
    // Position smoothing rate, per second, toward the row's slot; also its eggs' rate toward theirs.
    float linkedFollowerSmoothSpeed = 10;
    // Where the row stands on the road: an index into the master's sample points counted across all
    // its splines (a joint sample counts once), with the fraction into the next; negative before the
    // row is first placed. The row eases along the road toward its slot rather than straight at it,
    // so that it and its eggs stay on the road's surface through crests, dips and banked turns.
    float roadPlace = -1;
    // Left to right.
    std::vector<eng::Ref<Eggy>> eggies;
    // Capacity and sideways spacing between neighbouring eggs, in scene units; both replaced on
    // creation by the train controller's.
    int maxEggCount = 1;
    float eggOffset = 3.0f;

    // ---- properties ----
    eng::Ref<SplineFollower> Master() const { return _master; }
    void SetMaster(eng::Ref<SplineFollower> master) { _master = master; }
    LinkedFollowerBehaviour FollowerBehaviour() const { return _followerBehaviour; }
    void SetFollowerBehaviour(LinkedFollowerBehaviour behaviour) { _followerBehaviour = behaviour; }
    bool HasOverflown() const { return _currentSplineIndex < 0; }
    // The master's sample arrays, one per spline; nullptr without a master.
    const std::vector<std::vector<OrientedPoint>>* NormalizedOrientedPoints() const;
    float GetCurrentSmoothPosSpeed() const { return linkedFollowerSmoothSpeed; }
    void SetCurrentSmoothSpeed(float speed) { linkedFollowerSmoothSpeed = speed; }

    // ---- placement ----
    // The height of the road's centre line `along` units ahead of the row (behind it when negative), in
    // the row's own frame: 0 on a straight road, below 0 over a crest. 0 before the row is placed.
    float RoadHeightAt(float along) const;
    // One smoothed step toward the slot followOffset sample points behind the master.
    void FollowMaster(int followOffset);
    // The same step as FollowMaster; the master calls it when it re-spaces its rows.
    void MoveToStartPosition(int followOffset);
    // Steps the spline index by direction (+1 or -1), wrapping or holding at the ends by behaviour.
    void ChangeSpline(int direction);
    // Behind the first spline: stands on its first segment extended backwards, with the rotation of
    // its first sample (set directly, not eased). Without sample points, followOffset units behind
    // the master along its forward direction.
    void CalculateOverflownPosition(int followOffset);

    // The master reached the end of the level: every egg of the row is told. Virtual so that a kind
    // of row can add its own finish.
    virtual void OnFinishLevel();

    // ---- eggs and row balancing ----
    // Sets the run-speed offset of every egg's animation.
    void SetEggiesRunSpeedEffectors(float effector);
    // Appends the egg and pushes any egg beyond capacity down to the row behind.
    void AddEggy(Eggy& egg);
    // Takes the egg out; refills its slot from the row behind, or retires the row when it empties.
    void RemoveEggy(Eggy& egg);
    // Puts the egg at a slot 0..maxEggCount-1 (and no further than the end of the list).
    void InsertEggy(Eggy* egg, int index);
    // Takes out the egg at the preferred index (the last one beyond the end, the first one below 0),
    // with the same refill or retirement as RemoveEggy. None from an empty row.
    eng::Ref<Eggy> GetEggyFromPreferredIndexAndRemove(int preferredIndex);
    bool GetIsEmpty() const { return eggies.empty(); }
    bool GetIsAvailable() const { return static_cast<int>(eggies.size()) < maxEggCount; }
    // Asks the train controller to retire this row. The object stays; it simply stops being placed.
    void Suicide();
    void EggCountChanged();
    // Centres the eggs on the row, eggOffset apart, along the row's own x axis.
    void SetEggLerpPositions();
    // Takes the egg out with no refill and no retirement: the train controller moving an overflow egg
    // to the row behind. The row is full again afterwards, so there is nothing to refill.
    void ReleaseOverflowEggy(Eggy& egg);

    static void Describe(eng::FieldList<LinkedSplineFollower>& f);

protected:
    void Awake() override;
    void Start() override;

private:
    // The train this row belongs to: the one above it in the hierarchy, else the scene's.
    FollowedController& Controller() const;
    int IndexOf(const Eggy& egg) const;
    void Attach(Eggy& egg);
    eng::Transform& CachedTransform();
    int PointCount(int splineIndex) const;
    // One smoothed step of roadPlace toward target, and the row placed there.
    void EaseTo(float target, SplineFollower& master, int direction);
    // The road place of a sample point (spline, point) with a fraction toward the next one.
    float RoadPlaceOf(int splineIndex, int pointIndex, float fraction) const;
    // The sample between which a road place lies: position there, and rotation when asked for.
    void AtRoadPlace(float place, eng::Vec3& position, eng::Quat* rotation) const;
};
