#pragma once
// Moves its object along an ordered list of splines at a set speed; in the game, the master at the
// front of the egg train, which then places the train's rows behind it.
//
// The follower never evaluates Bezier curves per frame. On its first frame it turns every spline into
// an array of evenly spaced oriented points about one unit apart (world positions), and from then on
// it interpolates linearly between consecutive points, every gap taking the same time, so its speed
// along the road is uniform. Progress on a spline is a fraction of that spline's length; moving onto
// the next spline carries the overshoot distance over unchanged.
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"
#include "splines/OrientedPoint.h"
#include "splines/Spline.h"

class LinkedSplineFollower;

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

// What happens at the end of the path.
enum class SplineFollowerBehaviour : int32_t { StopAtTheEnd = 0, Loop = 1, BackAndForward = 2 };

// Unit of the follower's speed: metres (scene units) per second, kilometres per hour, miles per hour,
// knots.
enum class SplineFollowerSpeedUnit : int32_t { ms = 0, kph = 1, mph = 2, kn = 3 };

// Where the follower pauses for cycleStopTime.
enum class SplineFollowerStops : int32_t { Disabled = 0, LastSpline = 1, EachSpline = 2 };

template <>
struct eng::EnumNames<SplineFollowerBehaviour> {
    static std::span<const std::pair<SplineFollowerBehaviour, const char*>> Get() {
        static constexpr std::pair<SplineFollowerBehaviour, const char*> names[] = {
            {SplineFollowerBehaviour::StopAtTheEnd, "StopAtTheEnd"},
            {SplineFollowerBehaviour::Loop, "Loop"},
            {SplineFollowerBehaviour::BackAndForward, "BackAndForward"},
        };
        return names;
    }
};

template <>
struct eng::EnumNames<SplineFollowerSpeedUnit> {
    static std::span<const std::pair<SplineFollowerSpeedUnit, const char*>> Get() {
        static constexpr std::pair<SplineFollowerSpeedUnit, const char*> names[] = {
            {SplineFollowerSpeedUnit::ms, "ms"},
            {SplineFollowerSpeedUnit::kph, "kph"},
            {SplineFollowerSpeedUnit::mph, "mph"},
            {SplineFollowerSpeedUnit::kn, "kn"},
        };
        return names;
    }
};

template <>
struct eng::EnumNames<SplineFollowerStops> {
    static std::span<const std::pair<SplineFollowerStops, const char*>> Get() {
        static constexpr std::pair<SplineFollowerStops, const char*> names[] = {
            {SplineFollowerStops::Disabled, "Disabled"},
            {SplineFollowerStops::LastSpline, "LastSpline"},
            {SplineFollowerStops::EachSpline, "EachSpline"},
        };
        return names;
    }
};

// Called when the follower reaches the end of its path.
using LevelFinishAction = std::function<void()>;

// A multicast event of LevelFinishAction: subscribers are called in subscription order.
class LevelFinishEvent {
public:
    // Names one subscription for Unsubscribe; 0 is never handed out.
    using Subscription = uint32_t;

    LevelFinishEvent() = default;
    // Subscriptions belong to the component that made them and are never copied.
    LevelFinishEvent(const LevelFinishEvent&) = delete;
    LevelFinishEvent& operator=(const LevelFinishEvent&) = delete;

    Subscription Subscribe(LevelFinishAction action);
    // An unknown or already removed subscription is ignored.
    void Unsubscribe(Subscription subscription);
    size_t SubscriberCount() const { return actions_.size(); }

    // Calls every subscriber, each under the frame guard on behalf of source: one that raises an
    // error is logged and the others still run. Subscribers added while it runs wait for the next
    // raise; those removed before their turn are skipped.
    void Invoke(const eng::Component* source) const;

private:
    std::vector<std::pair<Subscription, LevelFinishAction>> actions_;
    Subscription next_ = 1;
};

class SplineFollower : public eng::Component {
public:
    // The path, in travel order; complete before the follower's first frame.
    std::vector<eng::Ref<Spline>> splines;
    // Signed, in speedUnit; negative travels backwards.
    float speed = 0;
    SplineFollowerSpeedUnit speedUnit = SplineFollowerSpeedUnit::ms;
    SplineFollowerBehaviour followerBehaviour = SplineFollowerBehaviour::StopAtTheEnd;
    // Start position, in percent of the first spline's length (0 up to 100).
    float customStartPosition = 0;
    // Also turn the object along the spline, not only move it.
    bool applySplineRotation = true;
    SplineFollowerStops cycleEndStops = SplineFollowerStops::Disabled;
    // Pause length in seconds; made non-negative at initialisation.
    float cycleStopTime = 0;
    // Extra gap between the master and its first row, in sample points.
    int followersOffset = 0;
    LinkedFollowerBehaviour linkedFollowersBehaviour = LinkedFollowerBehaviour::Wrap;
    // The train's rows, front (index 0) to back.
    std::vector<eng::Ref<LinkedSplineFollower>> linkedFollowers;
    // Editor display only; read so that content carrying it loads.
    bool visualizePathOnEditor = false;

    // Remaining pause, in seconds.
    float _currentStopTime = 0;
    // Seconds to cross the current spline at the current speed; 0 while the follower cannot move.
    float _cicleDuration = 0;
    // Position on the current spline as a fraction of its length, normally in [0, 1].
    float _splineProgress = 0;
    bool _goingForward = true;
    // Sampled length of the current spline, in scene units.
    float _currentSplineLength = 0;
    int _currentSplineIndex = 0;
    // The spline index before the latest transition.
    int _lastSplineIndex = 0;
    // speed and _goingForward as of the previous frame.
    float _oldSpeedValue = 0;
    bool _oldGoingForward = false;
    eng::Ref<eng::Transform> _transform;
    eng::Vec3 _currentPosition{0.0f};
    eng::Quat _currentRotation{1, 0, 0, 0};
    // One evenly spaced sample array per spline, world positions, each of at least two samples; on
    // joined pieces the last sample of one spline coincides with the first of the next.
    std::vector<std::vector<OrientedPoint>> _normalizedOrientedPoints;
    // The current segment's end points and their rotations.
    eng::Vec3 _startPosition{0.0f};
    eng::Vec3 _endPosition{0.0f};
    eng::Quat _startRotation{1, 0, 0, 0};
    eng::Quat _endRotation{1, 0, 0, 0};
    int _lastFramePointIndex = -1;
    // Segment start in the current spline's samples; -1 before the first step.
    int _currentPointIndex = -1;
    int _nextPointIndex = 0;
    // Interpolation factor inside the segment: 0 at _startPosition, 1 at _endPosition.
    float _segmentProgress = 0;
    // Share of the spline's progress per segment: 1 / (sample count - 1).
    float _segmentPercent = 0;
    LevelFinishEvent OnLevelEnd;
    // Skip the next movement step: the follower was just snapped to its start.
    bool isAdded = false;
    // The level end was reached; the follower no longer moves.
    bool didFinishLevel = false;

    // ---- properties ----
    bool SpeedChanged() const { return speed != _oldSpeedValue; }
    bool DirectionChanged() const { return _goingForward != _oldGoingForward; }
    bool CurrentPointChanged() const { return _lastFramePointIndex != _currentPointIndex; }
    bool FirstFrame() const { return _currentPointIndex == -1; }
    int CurrentSplineIndex() const { return _currentSplineIndex; }
    int CurrentPointIndex() const { return _currentPointIndex; }
    float SegmentProgress() const { return _segmentProgress; }
    // Builds the arrays first when they are missing or out of step with the spline list.
    const std::vector<std::vector<OrientedPoint>>& NormalizedOrientedPoints();
    // Recomputes _goingForward from the sign of speed and returns it.
    bool GoingForward();

    // ---- operations ----
    void InitializeFollower();
    void RestartFollower() { InitializeFollower(); }
    void NormalizeOrientedPoints();
    // Re-samples one spline when it may have moved since it was sampled.
    void ValidateOrientedPoints(int splineIndex);
    // speed in scene units per second; 0 for an unknown unit.
    float GetConvertedSpeedUnit() const;
    // `value`, given in this follower's speed unit, in units per second.
    float ToUnitsPerSecond(float value) const;
    void CalculateCicleDuration();
    // One movement step.
    void FollowSpline();
    int CalculateStartPointIndex();
    void CalculateSegmentPositionsAndDirection(bool reversed);
    float CalculateProgressOnSplineTransition(int lastSplineIndex, int currentSplineIndex);
    // Length of the last spline over the length of the current one.
    float CalculateSplineTransitionRatio(int lastSplineIndex, int currentSplineIndex);
    void InitializeLinkedFollowers();
    void UpdateLinkedFollowers();
    // The offset of row index, in sample points behind the master, given the offset of the row in
    // front of it (acumulatedOffset; unused for row 0).
    int CalculateLinkedFollowersAcumulatedOffset(int index, int acumulatedOffset) const;
    // Snaps the master to its start sample and repositions every row.
    void MoveToStartPosition();
    // Re-links and repositions every row, after the train controller removed one.
    void MoveLinkedFollowersToStartPosition();
    // Re-links and positions row 0 only, after the train controller inserted it at the front.
    void MoveAddedToPos();
    // Subscribed to OnLevelEnd: finishes the level as won.
    void LevelEndBehaviour();

    static void Describe(eng::FieldList<SplineFollower>& f);

protected:
    void Start() override;
    void Update() override;

private:
    eng::Transform& CachedTransform();
    Spline& SplineAt(int index) const;
    void EnterSpline();
    void ReachEndOfPath();
    void LinkRow(LinkedSplineFollower& row);

    // The spline the current segment was loaded from; -1 before the first load. Two splines can
    // share a segment start index, so the index alone does not say the segment is still valid.
    int _segmentSplineIndex = -1;
};
