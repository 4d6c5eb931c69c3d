#include "train/LinkedSplineFollower.h"

#include <algorithm>

#include "flow/GameControl.h"
#include "splines/SplineFollower.h"

void LinkedSplineFollower::Start() {
    _transform = transform();
}

eng::Transform& LinkedSplineFollower::CachedTransform() {
    // A row made this frame is placed by the master before its own first frame.
    if (!_transform) _transform = transform();
    return *_transform;
}

const std::vector<std::vector<OrientedPoint>>* LinkedSplineFollower::NormalizedOrientedPoints() const {
    SplineFollower* master = _master.Get();
    return master ? &master->NormalizedOrientedPoints() : nullptr;
}

int LinkedSplineFollower::PointCount(int splineIndex) const {
    const auto* points = NormalizedOrientedPoints();
    if (!points || splineIndex < 0 || splineIndex >= static_cast<int>(points->size())) return 0;
    return static_cast<int>((*points)[static_cast<size_t>(splineIndex)].size());
}

void LinkedSplineFollower::FollowMaster(int followOffset) {
    const auto* points = NormalizedOrientedPoints();
    if (!points || points->empty()) return;
    SplineFollower& master = *_master;
    const int direction = master.GoingForward() ? 1 : -1;
    const bool overflow = _followerBehaviour == LinkedFollowerBehaviour::Overflow;

    _currentSplineIndex = master.CurrentSplineIndex();
    _currentPointIndex = master.CurrentPointIndex() - followOffset;
    _nextPointIndex = _currentPointIndex + direction;
    // Walk back over as many earlier splines as the offset reaches. Consecutive arrays share their
    // joint sample, hence one less than the count; every step moves at least one sample, so the walk
    // ends even on a degenerate array.
    while (_currentPointIndex < 0) {
        ChangeSpline(-1);
        if (overflow && _currentSplineIndex < 0) break;
        _currentPointIndex += std::max(PointCount(_currentSplineIndex) - 1, 1);
        _nextPointIndex = _currentPointIndex + direction;
    }

    CachedTransform();
    if (overflow && _currentSplineIndex < 0) {
        CalculateOverflownPosition(followOffset);
        return;
    }
    if (_currentSplineIndex < 0 || _currentSplineIndex >= static_cast<int>(points->size())) return;

    int count = PointCount(_currentSplineIndex);
    if (_nextPointIndex > count - 1) {
        ChangeSpline(1);
        _currentPointIndex = 0;
        _nextPointIndex = 1;
    } else if (_nextPointIndex < 0) {
        ChangeSpline(-1);
        if (_currentSplineIndex < 0) {
            CalculateOverflownPosition(followOffset);
            return;
        }
        count = PointCount(_currentSplineIndex);
        _currentPointIndex = count - 1;
        _nextPointIndex = count - 2;
    }
    // Only offsets that reach ahead of the master (negative spacing in content) can leave the
    // array; they are held at its ends.
    count = PointCount(_currentSplineIndex);
    if (count < 1) return;
    _currentPointIndex = std::clamp(_currentPointIndex, 0, count - 1);
    _nextPointIndex = std::clamp(_nextPointIndex, 0, count - 1);

    const std::vector<OrientedPoint>& samples = (*points)[static_cast<size_t>(_currentSplineIndex)];
    const OrientedPoint& start = samples[static_cast<size_t>(_currentPointIndex)];
    const OrientedPoint& end = samples[static_cast<size_t>(_nextPointIndex)];
    _startPosition = start.Position();
    _startRotation = start.Rotation();
    _endPosition = end.Position();
    _endRotation = end.Rotation();

    // The row sits as far into its segment as the master is into its own.
    const float progress = eng::Clamp01(master.SegmentProgress());
    const eng::Vec3 targetPosition = eng::Lerp(_startPosition, _endPosition, progress);
    const eng::Quat targetRotation = eng::Slerp(_startRotation, _endRotation, progress);

    const float dt = eng::Time::deltaTime();
    eng::Transform& t = *_transform;
    const eng::Vec3 position =
        eng::Lerp(t.position(), targetPosition, eng::Clamp01(linkedFollowerSmoothSpeed * dt));
    const eng::Quat rotation =
        eng::Slerp(t.rotation(), targetRotation, GameControl::I()->normalSmoothRot * dt);
    t.SetPositionAndRotation(position, rotation);
}

void LinkedSplineFollower::MoveToStartPosition(int followOffset) {
    FollowMaster(followOffset);
}

void LinkedSplineFollower::ChangeSpline(int direction) {
    const auto* points = NormalizedOrientedPoints();
    const int last = points ? static_cast<int>(points->size()) - 1 : -1;
    _currentSplineIndex += direction;
    if (_followerBehaviour == LinkedFollowerBehaviour::Overflow) {
        if (_currentSplineIndex < 0)
            _currentSplineIndex = -1;
        else if (_currentSplineIndex > last)
            _currentSplineIndex = last;
    } else {
        if (_currentSplineIndex < 0)
            _currentSplineIndex = last;
        else if (_currentSplineIndex > last)
            _currentSplineIndex = 0;
    }
}

void LinkedSplineFollower::CalculateOverflownPosition(int followOffset) {
    const eng::Transform& master = _master->transform();
    // The offset counts sample points, which lie about one scene unit apart.
    const eng::Vec3 position = master.position() - master.forward() * static_cast<float>(followOffset);
    CachedTransform().SetPositionAndRotation(position, master.rotation());
}

void LinkedSplineFollower::OnFinishLevel() {
    // A row has nothing of its own to finish; once rows carry eggs, each egg is told here.
}

void LinkedSplineFollower::Describe(eng::FieldList<LinkedSplineFollower>& f) {
    f.Add("followingOffset", &LinkedSplineFollower::followingOffset)
        .Add("linkedFollowerSmoothSpeed", &LinkedSplineFollower::linkedFollowerSmoothSpeed);
}
