#pragma once
// One row of the egg train. The master follower (SplineFollower) keeps the ordered list of rows and,
// every frame after its own step, tells each row how many sample points behind it the row must be;
// the row then eases toward that slot with its own smoothing rate, so rows glide rather than snap
// when the spacing changes.
//
// This part is the placement behind the master. Eggs and the row balancing that moves them between
// rows come with the egg train.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/content/Fields.h"
#include "platform/scene/World.h"
#include "splines/OrientedPoint.h"

class SplineFollower;

// What a row does when its offset reaches behind the first spline (or past the last one).
enum class LinkedFollowerBehaviour : int32_t {
    // Carry on from the other end of the path.
    Wrap = 0,
    // Stand behind the master along its forward direction.
    Overflow = 1,
};

template <>
struct eng::EnumNames<LinkedFollowerBehaviour> {
    static std::span<const std::pair<LinkedFollowerBehaviour, const char*>> Get() {
        static constexpr std::pair<LinkedFollowerBehaviour, const char*> names[] = {
            {LinkedFollowerBehaviour::Wrap, "Wrap"},
            {LinkedFollowerBehaviour::Overflow, "Overflow"},
        };
        return names;
    }
};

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
    // Position smoothing rate, per second, toward the row's slot.
    float linkedFollowerSmoothSpeed = 10;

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
    // One smoothed step toward the slot followOffset sample points behind the master.
    void FollowMaster(int followOffset);
    // The same step as FollowMaster; the master calls it when it re-spaces its rows.
    void MoveToStartPosition(int followOffset);
    // Steps the spline index by direction (+1 or -1), wrapping or holding at the ends by behaviour.
    void ChangeSpline(int direction);
    // Stands followOffset units behind the master along its forward direction, with its rotation.
    void CalculateOverflownPosition(int followOffset);

    // The master reached the end of the level. Virtual so that a kind of row can add its own finish.
    virtual void OnFinishLevel();

    static void Describe(eng::FieldList<LinkedSplineFollower>& f);

protected:
    void Start() override;

private:
    eng::Transform& CachedTransform();
    int PointCount(int splineIndex) const;
};
