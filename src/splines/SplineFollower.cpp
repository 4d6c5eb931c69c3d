#include "splines/SplineFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "flow/GameEvents.h"
#include "flow/GameManager.h"
#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "train/LinkedSplineFollower.h"

namespace {

// Below this length (scene units) a spline has nothing to sample between its ends.
constexpr float kShortestSampledLength = 1e-4f;
// Measured lengths carry rounding: a piece built 10 units long may measure 9.99999, which must still
// count as ten whole gaps, not nine.
constexpr float kLengthRounding = 1e-3f;

// The smallest spacing of (about) one unit or more that divides length into whole gaps; a spline
// shorter than one unit is a single gap.
float WholeGapSpacing(float length) {
    return length / std::max(1.0f, std::floor(length + kLengthRounding));
}

// Evenly spaced samples about one unit apart, never fewer than two: the segment arithmetic needs one
// gap at least, and a spacing of zero would never finish sampling.
std::vector<OrientedPoint> SampleEvenly(Spline& spline, float length, bool overrideCache, float resolution) {
    if (length > kShortestSampledLength && std::isfinite(length)) {
        std::vector<OrientedPoint> points =
            spline.CalculateOrientedPoints(WholeGapSpacing(length), overrideCache, resolution);
        if (points.size() >= 2) return points;
    }
    return {spline.GetOrientedPoint(0), spline.GetOrientedPoint(1)};
}

}  // namespace

// ---- LevelFinishEvent ----

LevelFinishEvent::Subscription LevelFinishEvent::Subscribe(LevelFinishAction action) {
    const Subscription id = next_++;
    actions_.emplace_back(id, std::move(action));
    return id;
}

void LevelFinishEvent::Unsubscribe(Subscription subscription) {
    std::erase_if(actions_, [&](const auto& entry) { return entry.first == subscription; });
}

void LevelFinishEvent::Invoke(const eng::Component* source) const {
    // A snapshot, because a subscriber may change the list while it runs.
    const auto snapshot = actions_;
    for (const auto& [id, action] : snapshot) {
        // Captured through a plain name: clang 14 (the fuzzing build) cannot capture a structured binding.
        const auto wanted = id;
        const bool stillSubscribed = std::any_of(actions_.begin(), actions_.end(),
                                                 [&](const auto& entry) { return entry.first == wanted; });
        if (stillSubscribed && action) eng::World::Current().Guard(source, "OnLevelEnd", action);
    }
}

// ---- properties ----

const std::vector<std::vector<OrientedPoint>>& SplineFollower::NormalizedOrientedPoints() {
    if (_normalizedOrientedPoints.size() != splines.size()) NormalizeOrientedPoints();
    return _normalizedOrientedPoints;
}

bool SplineFollower::GoingForward() {
    _goingForward = speed >= 0;
    return _goingForward;
}

// ---- lifecycle ----

void SplineFollower::Start() {
    _transform = transform();
    InitializeFollower();
    OnLevelEnd.Subscribe([this] { LevelEndBehaviour(); });
}

void SplineFollower::Update() {
    if (didFinishLevel) return;
    if (cycleEndStops != SplineFollowerStops::Disabled && _currentStopTime > 0) {
        _currentStopTime -= eng::Time::deltaTime();
        return;
    }
    // The frame after a snap to the start does not move. Nor does it take this frame's speed as the
    // reference, so a speed set meanwhile still re-derives the cycle duration on the next step.
    if (isAdded) {
        isAdded = false;
        return;
    }
    // This frame's speed and direction become the reference for the next one even when placing a
    // row raises an error, so that a direction change swaps the segment once, not every frame.
    struct RememberSpeed {
        SplineFollower& follower;
        ~RememberSpeed() {
            follower._oldSpeedValue = follower.speed;
            follower._oldGoingForward = follower._goingForward;
        }
    } remember{*this};
    FollowSpline();
}

eng::Transform& SplineFollower::CachedTransform() {
    if (!_transform) _transform = transform();
    return *_transform;
}

Spline& SplineFollower::SplineAt(int index) const {
    return *eng::At(splines, index);
}

// ---- set-up and sampling ----

void SplineFollower::InitializeFollower() {
    _oldSpeedValue = speed;
    _oldGoingForward = _goingForward;
    if (splines.empty()) return;
    _lastFramePointIndex = _currentPointIndex = -1;
    _currentSplineIndex = 0;
    _segmentSplineIndex = -1;
    // A start outside the first spline is held at its ends: past 100 the first step would otherwise
    // end the level before the player moved.
    _splineProgress = eng::Clamp01(customStartPosition * 0.01f);
    cycleStopTime = std::abs(cycleStopTime);
    NormalizeOrientedPoints();
    CalculateCicleDuration();
    InitializeLinkedFollowers();
}

void SplineFollower::NormalizeOrientedPoints() {
    if (splines.empty()) return;
    std::vector<std::vector<OrientedPoint>> points(splines.size());
    for (size_t i = 0; i < splines.size(); ++i) {
        Spline& spline = SplineAt(static_cast<int>(i));
        // Also fills the spline's own cache (one unit apart) when it is empty.
        const float length = spline.GetTotalDistance(true);
        points[i] = SampleEvenly(spline, length, /*overrideCache=*/false, /*resolution=*/30);
    }
    _normalizedOrientedPoints = std::move(points);
}

void SplineFollower::ValidateOrientedPoints(int splineIndex) {
    if (_normalizedOrientedPoints.size() != splines.size()) NormalizeOrientedPoints();
    Spline& spline = SplineAt(splineIndex);
    // Static splines never move after the level is built, so their samples stay valid.
    if (!spline.OrientedPoints().empty() && (spline.StaticSpline() || !spline.CheckChanges())) return;
    const float length = spline.GetTotalDistance(false);
    eng::At(_normalizedOrientedPoints, splineIndex) =
        SampleEvenly(spline, length, /*overrideCache=*/true, /*resolution=*/10);
}

float SplineFollower::GetConvertedSpeedUnit() const {
    return ToUnitsPerSecond(speed);
}

float SplineFollower::ToUnitsPerSecond(float value) const {
    switch (speedUnit) {
        case SplineFollowerSpeedUnit::ms:
            return value;
        case SplineFollowerSpeedUnit::kph:
            return value / 3.6f;
        case SplineFollowerSpeedUnit::mph:
            return value / 2.237f;
        case SplineFollowerSpeedUnit::kn:
            return value / 1.944f;
    }
    return 0;
}

void SplineFollower::CalculateCicleDuration() {
    ValidateOrientedPoints(_currentSplineIndex);
    _currentSplineLength = SplineAt(_currentSplineIndex).GetTotalDistance(true);
    const float metresPerSecond = std::abs(GetConvertedSpeedUnit());
    _cicleDuration = (speed == 0 || metresPerSecond == 0) ? 0 : _currentSplineLength / metresPerSecond;
}

// ---- movement ----

void SplineFollower::FollowSpline() {
    if (splines.empty()) return;
    NormalizedOrientedPoints();
    _goingForward = speed >= 0;
    if (speed != _oldSpeedValue) {
        CalculateCicleDuration();
        // Turning round mid-segment: the segment is walked from its other end, so the follower
        // stays where it is.
        if (_oldGoingForward != _goingForward) {
            std::swap(_startPosition, _endPosition);
            std::swap(_startRotation, _endRotation);
        }
    }

    const float dt = eng::Time::deltaTime();
    if (_cicleDuration > 0) {
        const float step = dt / _cicleDuration;
        _splineProgress += _goingForward ? step : -step;
    } else if (GetConvertedSpeedUnit() != 0) {
        // Moving, yet no time to cross: the spline has no length. Step over it rather than hold the
        // train on it for good.
        _splineProgress =
            _goingForward ? std::nextafter(1.0f, 2.0f) : -std::numeric_limits<float>::denorm_min();
    }

    // Keeps a runaway progress within a lap. On a one-spline path every lap's ordinary overshoot is
    // already past the count, so the remainder would take it before the end of the path is seen and
    // OnLevelEnd would never be raised; there the end-of-path rule carries the overshoot instead.
    if (followerBehaviour == SplineFollowerBehaviour::Loop && _normalizedOrientedPoints.size() > 1) {
        const float arrays = static_cast<float>(_normalizedOrientedPoints.size());
        if (_goingForward && _splineProgress > arrays)
            _splineProgress = std::fmod(_splineProgress, arrays);
        else if (!_goingForward && _splineProgress < -arrays)
            _splineProgress = std::fmod(_splineProgress, -arrays);
    }

    // At most one transition (or end of path) per frame.
    const int count = static_cast<int>(splines.size());
    if (_goingForward && _splineProgress > 1) {
        _lastSplineIndex = _currentSplineIndex;
        if (_currentSplineIndex < count - 1) {
            ++_currentSplineIndex;
            EnterSpline();
        } else {
            ReachEndOfPath();
        }
    } else if (!_goingForward && _splineProgress < 0) {
        _lastSplineIndex = _currentSplineIndex;
        if (_currentSplineIndex - 1 >= 0) {
            --_currentSplineIndex;
            EnterSpline();
        } else {
            ReachEndOfPath();
        }
    }

    _lastFramePointIndex = _currentPointIndex;
    _currentPointIndex = CalculateStartPointIndex();
    CalculateSegmentPositionsAndDirection(!_goingForward);

    const int samples = static_cast<int>(_normalizedOrientedPoints[_currentSplineIndex].size());
    _segmentPercent = 1.0f / static_cast<float>(samples - 1);
    if (_goingForward)
        _segmentProgress = (_splineProgress - _segmentPercent * _currentPointIndex) / _segmentPercent;
    else
        _segmentProgress = 1 - (_splineProgress - _segmentPercent * _nextPointIndex) / _segmentPercent;

    const float f = eng::Clamp01(_segmentProgress);
    _currentPosition = _startPosition + (_endPosition - _startPosition) * f;
    _currentRotation = eng::Slerp(_startRotation, _endRotation, f);
    eng::Transform& t = CachedTransform();
    if (applySplineRotation)
        t.SetPositionAndRotation(_currentPosition, _currentRotation);
    else
        t.SetPosition(_currentPosition);

    UpdateLinkedFollowers();
}

void SplineFollower::EnterSpline() {
    _splineProgress = CalculateProgressOnSplineTransition(_lastSplineIndex, _currentSplineIndex);
    CalculateCicleDuration();
    if (cycleEndStops == SplineFollowerStops::EachSpline) _currentStopTime = cycleStopTime;
}

void SplineFollower::ReachEndOfPath() {
    switch (followerBehaviour) {
        case SplineFollowerBehaviour::Loop:
            _currentSplineIndex = _goingForward ? 0 : static_cast<int>(splines.size()) - 1;
            _splineProgress = CalculateProgressOnSplineTransition(_lastSplineIndex, _currentSplineIndex);
            CalculateCicleDuration();
            break;
        case SplineFollowerBehaviour::BackAndForward:
            _splineProgress = _goingForward ? 1.0f : 0.0f;
            speed = -speed;
            _goingForward = !_goingForward;
            break;
        case SplineFollowerBehaviour::StopAtTheEnd:
        default:
            _splineProgress = _goingForward ? 1.0f : 0.0f;
            break;
    }
    OnLevelEnd.Invoke(this);
    if (cycleEndStops == SplineFollowerStops::LastSpline || cycleEndStops == SplineFollowerStops::EachSpline)
        _currentStopTime = cycleStopTime;
}

int SplineFollower::CalculateStartPointIndex() {
    ValidateOrientedPoints(_currentSplineIndex);
    const int samples = static_cast<int>(_normalizedOrientedPoints[_currentSplineIndex].size());
    // Held to the array before truncating, so a far overshoot cannot overflow the conversion.
    const float scaled =
        std::clamp(_splineProgress * static_cast<float>(samples - 1), -1.0f, static_cast<float>(samples));
    const int i = static_cast<int>(scaled);
    if (_goingForward) return std::max(i < samples - 1 ? i : samples - 2, 0);
    return std::max(i < samples - 1 ? i + 1 : samples - 1, 1);
}

void SplineFollower::CalculateSegmentPositionsAndDirection(bool reversed) {
    if (_lastFramePointIndex == _currentPointIndex && _segmentSplineIndex == _currentSplineIndex &&
        SplineAt(_currentSplineIndex).StaticSpline())
        return;
    ValidateOrientedPoints(_currentSplineIndex);
    const std::vector<OrientedPoint>& points = _normalizedOrientedPoints[_currentSplineIndex];
    const int samples = static_cast<int>(points.size());
    _nextPointIndex = reversed ? _currentPointIndex - 1 : _currentPointIndex + 1;
    if (_nextPointIndex < 0 || _nextPointIndex >= samples) _nextPointIndex = _currentPointIndex;
    const OrientedPoint& start = eng::At(points, _currentPointIndex);
    const OrientedPoint& end = eng::At(points, _nextPointIndex);
    _startPosition = start.Position();
    _startRotation = start.Rotation();
    _endPosition = end.Position();
    _endRotation = end.Rotation();
    _segmentSplineIndex = _currentSplineIndex;
}

float SplineFollower::CalculateProgressOnSplineTransition(int lastSplineIndex, int currentSplineIndex) {
    ValidateOrientedPoints(lastSplineIndex);
    ValidateOrientedPoints(currentSplineIndex);
    const float ratio = CalculateSplineTransitionRatio(lastSplineIndex, currentSplineIndex);
    // Progress is a fraction of a spline's length: scaling by the length ratio keeps the overshoot
    // distance the same on the new spline.
    if (_goingForward) return ratio * (_splineProgress - 1);
    return 1 - ratio * std::abs(_splineProgress);
}

float SplineFollower::CalculateSplineTransitionRatio(int lastSplineIndex, int currentSplineIndex) {
    const float last = SplineAt(lastSplineIndex).GetTotalDistance(true);
    const float current = SplineAt(currentSplineIndex).GetTotalDistance(true);
    // A spline without length is entered at its near end.
    return current > 0 ? last / current : 0.0f;
}

// ---- rows ----

void SplineFollower::LinkRow(LinkedSplineFollower& row) {
    row.SetMaster(*this);
    row.SetFollowerBehaviour(linkedFollowersBehaviour);
}

void SplineFollower::InitializeLinkedFollowers() {
    for (const auto& ref : linkedFollowers)
        if (LinkedSplineFollower* row = ref.Get()) LinkRow(*row);
}

void SplineFollower::UpdateLinkedFollowers() {
    int offset = 0;
    for (size_t i = 0; i < linkedFollowers.size(); ++i) {
        offset = CalculateLinkedFollowersAcumulatedOffset(static_cast<int>(i), offset);
        if (LinkedSplineFollower* row = linkedFollowers[i].Get()) row->FollowMaster(offset);
    }
}

int SplineFollower::CalculateLinkedFollowersAcumulatedOffset(int index, int acumulatedOffset) const {
    // Half of a row's spacing, in whole sample points (truncated toward zero); a row that is gone
    // takes no room.
    auto halfSpacing = [&](int i) {
        if (i < 0 || i >= static_cast<int>(linkedFollowers.size())) return 0;
        const LinkedSplineFollower* row = linkedFollowers[static_cast<size_t>(i)].Get();
        return row ? row->followingOffset / 2 : 0;
    };
    // Each row sits half its own spacing plus half its predecessor's behind the row in front; the
    // first row followersOffset plus half its spacing behind the master.
    if (index == 0) return followersOffset + halfSpacing(0);
    return acumulatedOffset + halfSpacing(index) + halfSpacing(index - 1);
}

void SplineFollower::MoveToStartPosition() {
    if (splines.empty()) return;
    isAdded = true;
    NormalizeOrientedPoints();
    const std::vector<OrientedPoint>& points = _normalizedOrientedPoints[0];
    const int samples = static_cast<int>(points.size());
    // The start sample lies on the first spline; a start of 100 percent or more is its last sample.
    _currentSplineIndex = 0;
    const float index = std::clamp(customStartPosition * 0.01f * static_cast<float>(samples), 0.0f,
                                   static_cast<float>(samples - 1));
    _currentPointIndex = static_cast<int>(index);
    const OrientedPoint& start = points[static_cast<size_t>(_currentPointIndex)];
    _currentPosition = start.Position();
    eng::Transform& t = CachedTransform();
    if (applySplineRotation) {
        _currentRotation = start.Rotation();
        t.SetPositionAndRotation(_currentPosition, _currentRotation);
    } else {
        t.SetPosition(_currentPosition);
    }
    MoveLinkedFollowersToStartPosition();
}

void SplineFollower::MoveLinkedFollowersToStartPosition() {
    int offset = 0;
    for (size_t i = 0; i < linkedFollowers.size(); ++i) {
        offset = CalculateLinkedFollowersAcumulatedOffset(static_cast<int>(i), offset);
        LinkedSplineFollower* row = linkedFollowers[i].Get();
        if (!row) continue;
        LinkRow(*row);
        row->MoveToStartPosition(offset);
    }
}

void SplineFollower::MoveAddedToPos() {
    if (linkedFollowers.empty()) return;
    LinkedSplineFollower* row = linkedFollowers.front().Get();
    if (!row) return;
    LinkRow(*row);
    row->MoveToStartPosition(CalculateLinkedFollowersAcumulatedOffset(0, 0));
}

void SplineFollower::LevelEndBehaviour() {
    didFinishLevel = true;
    GameEvents::Raise(events::Finished{events::Finished::At::RoadEnd});
    for (const auto& ref : linkedFollowers)
        if (LinkedSplineFollower* row = ref.Get()) row->OnFinishLevel();
    // The finish zone may have ended the level first (or the last egg cracked just before the end).
    if (!GameManager::LevelEnded) GameManager::I()->WinGame();
}

// ---- content ----

void SplineFollower::Describe(eng::FieldList<SplineFollower>& f) {
    f.Add("splines", &SplineFollower::splines)
        .Add("speed", &SplineFollower::speed)
        .Add("speedUnit", &SplineFollower::speedUnit)
        .Add("followerBehaviour", &SplineFollower::followerBehaviour)
        .Add("customStartPosition", &SplineFollower::customStartPosition)
        .Add("applySplineRotation", &SplineFollower::applySplineRotation)
        .Add("cycleEndStops", &SplineFollower::cycleEndStops)
        .Add("cycleStopTime", &SplineFollower::cycleStopTime)
        .Add("followersOffset", &SplineFollower::followersOffset)
        .Add("linkedFollowersBehaviour", &SplineFollower::linkedFollowersBehaviour)
        .Add("linkedFollowers", &SplineFollower::linkedFollowers)
        .Add("visualizePathOnEditor", &SplineFollower::visualizePathOnEditor);
}

