#include "train/LinkedSplineFollower.h"

#include <algorithm>

#include "flow/GameControl.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/EggyAnimController.h"
#include "train/FollowedController.h"

namespace {
constexpr const char* kLogSource = "LinkedSplineFollower";
}  // namespace

void LinkedSplineFollower::Awake() {
    // A row outside any train (placement on its own) keeps its constructed capacity and spacing.
    FollowedController* train = GetComponentInParent<FollowedController>();
    if (!train) train = FollowedController::I().Get();
    if (!train) return;
    // A row holds at least one egg, whatever the content says.
    maxEggCount = std::max(train->GetEggCountOfALinkedFollower(), 1);
    eggOffset = train->GetEggOffsetInALinkedFollower();
}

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
        // The front row waits at the road's start, right behind the head (its eggs hide the engine's
        // tail), so that the train's first egg stands on the road rather than on the ground behind
        // it; it sets off once its slot comes onto the road. Rows further back stand in line behind
        // the start.
        const bool front = !master.linkedFollowers.empty() && master.linkedFollowers.front().Get() == this;
        if (front) {
            constexpr float kFrontRowWait = 0.45f;
            EaseTo(kFrontRowWait, master, direction);
            return;
        }
        CalculateOverflownPosition(followOffset);
        roadPlace = 0;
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

    // The row's slot sits as far into its segment as the master is into its own.
    const float progress = eng::Clamp01(master.SegmentProgress());
    EaseTo(RoadPlaceOf(_currentSplineIndex, _currentPointIndex, direction > 0 ? progress : -progress), master,
           direction);
}

void LinkedSplineFollower::EaseTo(float target, SplineFollower& master, int direction) {
    // A row seen for the first time starts where the master stands (rows are made at its position);
    // one far from its slot (a wrap from the end of the road to its start) goes there at once.
    if (roadPlace < 0) {
        const float progress = eng::Clamp01(master.SegmentProgress());
        roadPlace = RoadPlaceOf(std::max(master.CurrentSplineIndex(), 0), std::max(master.CurrentPointIndex(), 0),
                                direction > 0 ? progress : -progress);
    }
    constexpr float kFarAlongTheRoad = 64.0f;
    if (std::abs(target - roadPlace) > kFarAlongTheRoad) roadPlace = target;

    const float dt = eng::Time::deltaTime();
    roadPlace += (target - roadPlace) * eng::Clamp01(linkedFollowerSmoothSpeed * dt);
    eng::Vec3 position;
    eng::Quat rotation;
    AtRoadPlace(roadPlace, position, &rotation);
    CachedTransform().SetPositionAndRotation(position, rotation);
}

float LinkedSplineFollower::RoadHeightAt(float along) const {
    const auto* points = NormalizedOrientedPoints();
    if (roadPlace < 0 || !points || points->empty() || !_transform) return 0;
    // The road point straight below or above `along` on the row's forward axis: samples lie about a
    // unit apart, and a few corrections find where the road's projection on that axis is `along`
    // (over a crest the road runs longer than its chord).
    const eng::Transform& t = *_transform;
    // Only positions are read here: every egg asks this each frame, and the rotations' slerps were
    // most of its cost.
    eng::Vec3 position;
    float place = roadPlace + along;
    const eng::Vec3 origin = t.position();
    const eng::Vec3 forward = t.forward();
    bool settled = false;
    for (int i = 0; i < 4 && !settled; ++i) {
        AtRoadPlace(std::max(place, 0.0f), position, nullptr);
        const float next = place + (along - glm::dot(position - origin, forward));
        // A correction lost in rounding leaves the place, and so every later step, as it is.
        settled = next == place;
        place = next;
    }
    if (!settled) AtRoadPlace(std::max(place, 0.0f), position, nullptr);
    return glm::dot(position - origin, t.up());
}

float LinkedSplineFollower::RoadPlaceOf(int splineIndex, int pointIndex, float fraction) const {
    float place = 0;
    for (int k = 0; k < splineIndex; ++k) place += static_cast<float>(std::max(PointCount(k) - 1, 0));
    return std::max(place + static_cast<float>(pointIndex) + fraction, 0.0f);
}

void LinkedSplineFollower::AtRoadPlace(float place, eng::Vec3& position, eng::Quat* rotation) const {
    const auto& points = *NormalizedOrientedPoints();
    for (size_t k = 0; k < points.size(); ++k) {
        const auto& samples = points[k];
        const float gaps = static_cast<float>(samples.size()) - 1;
        if (samples.empty()) continue;
        if (place <= gaps || k + 1 == points.size()) {
            const float clamped = std::clamp(place, 0.0f, std::max(gaps, 0.0f));
            const size_t i = std::min(static_cast<size_t>(clamped), samples.size() - 1);
            const size_t j = std::min(i + 1, samples.size() - 1);
            const float f = clamped - static_cast<float>(i);
            position = eng::Lerp(samples[i].Position(), samples[j].Position(), f);
            if (rotation) *rotation = eng::Slerp(samples[i].Rotation(), samples[j].Rotation(), f);
            return;
        }
        place -= gaps;
    }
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
    const auto* points = NormalizedOrientedPoints();
    const SplineFollower& master = *_master;
    if (!points || points->empty() || points->front().size() < 2) {
        // No road to extend: the offset counts sample points, which lie about one scene unit apart.
        const eng::Transform& m = master.transform();
        CachedTransform().SetPositionAndRotation(
            m.position() - m.forward() * static_cast<float>(followOffset), m.rotation());
        return;
    }
    // Behind the start the road goes on straight back from its first sample, one sample spacing per
    // point, so a long train stands in line along the road rather than along the master's
    // heading (which swings the tail off the road in the first bend). The point indices are those
    // of the first spline, negative behind its start; the row sits as far into its segment as the
    // master, which keeps it continuous with a row on the spline.
    const std::vector<OrientedPoint>& first = points->front();
    const int last = static_cast<int>(first.size()) - 1;
    const float spacing = glm::length(first[1].Position() - first[0].Position());
    const eng::Vec3 back = first[0].Rotation() * eng::Vec3(0, 0, -spacing);
    auto at = [&](int index) {
        if (index < 0) return first[0].Position() + back * static_cast<float>(-index);
        return first[static_cast<size_t>(std::min(index, last))].Position();
    };
    const float progress = eng::Clamp01(master.SegmentProgress());
    _startPosition = at(_currentPointIndex);
    _endPosition = at(_nextPointIndex);
    _startRotation = _endRotation = first[0].Rotation();
    CachedTransform().SetPositionAndRotation(eng::Lerp(_startPosition, _endPosition, progress),
                                             first[0].Rotation());
}

void LinkedSplineFollower::OnFinishLevel() {
    for (const auto& ref : eggies)
        if (Eggy* egg = ref.Get()) egg->OnFinishLevel();
}

// ---- eggs and row balancing ----

FollowedController& LinkedSplineFollower::Controller() const {
    if (FollowedController* train = GetComponentInParent<FollowedController>()) return *train;
    return *FollowedController::I();
}

int LinkedSplineFollower::IndexOf(const Eggy& egg) const {
    for (size_t i = 0; i < eggies.size(); ++i)
        if (eggies[i].Get() == &egg) return static_cast<int>(i);
    return -1;
}

void LinkedSplineFollower::Attach(Eggy& egg) {
    egg.SetConnectedFollower(*this);
    // Keeps the egg's world pose: it glides from where it was into its slot.
    egg.transform().SetParent(&transform());
}

void LinkedSplineFollower::SetEggiesRunSpeedEffectors(float effector) {
    for (const auto& ref : eggies) {
        Eggy* egg = ref.Get();
        if (!egg) continue;
        if (EggyAnimController* anim = egg->animController.Get()) anim->SetRunSpeedEffector(effector);
    }
}

void LinkedSplineFollower::AddEggy(Eggy& egg) {
    if (IndexOf(egg) >= 0) {
        eng::Log::Warning(kLogSource, "This eggy exists in this LinkedSplineFollower");
        return;
    }
    eggies.emplace_back(egg);
    Attach(egg);
    // Whatever lies beyond capacity goes down to the row behind, the newest egg first. The count is
    // read again each pass; when there is no row behind, the pass moves nothing and the loop ends.
    for (int i = maxEggCount - 1; i < static_cast<int>(eggies.size()) - 1; ++i) {
        Eggy* overflow = eggies[static_cast<size_t>(maxEggCount)].Get();
        if (!overflow) break;
        Controller().MoveEggyOneBelowLinkedFollower(*this, *overflow);
    }
    EggCountChanged();
}

void LinkedSplineFollower::RemoveEggy(Eggy& egg) {
    const int index = IndexOf(egg);
    if (index < 0) {
        eng::Log::Warning(kLogSource, "This eggy doesn't exist in this LinkedSplineFollower");
        return;
    }
    // The egg keeps its thisEggFollower and parent: whoever takes it next sets them.
    eggies.erase(eggies.begin() + index);
    if (eggies.empty()) {
        Suicide();
        return;
    }
    Controller().InsertCallingFollowerEggyFromBehind(*this, index);
    EggCountChanged();
}

void LinkedSplineFollower::ReleaseOverflowEggy(Eggy& egg) {
    const int index = IndexOf(egg);
    if (index < 0) {
        eng::Log::Warning(kLogSource, "This eggy doesn't exist in this LinkedSplineFollower");
        return;
    }
    eggies.erase(eggies.begin() + index);
}

void LinkedSplineFollower::InsertEggy(Eggy* egg, int index) {
    if (!egg) {
        eng::Log::Warning(kLogSource, "Inserted eggy can't be null");
        return;
    }
    // A slot past the end of the list would leave a hole; it is as invalid as one past capacity.
    if (index < 0 || index > maxEggCount - 1 || index > static_cast<int>(eggies.size())) {
        eng::Log::Warning(kLogSource, "Insert index is invalid");
        return;
    }
    eggies.insert(eggies.begin() + index, eng::Ref<Eggy>(egg));
    Attach(*egg);
    EggCountChanged();
}

eng::Ref<Eggy> LinkedSplineFollower::GetEggyFromPreferredIndexAndRemove(int preferredIndex) {
    if (eggies.empty()) {
        eng::Log::Warning(kLogSource, "LinkedFollower eggiesList is empty");
        return nullptr;
    }
    const int count = static_cast<int>(eggies.size());
    const int index = preferredIndex >= count ? count - 1 : std::max(preferredIndex, 0);
    eng::Ref<Eggy> picked = eggies[static_cast<size_t>(index)];
    // Refills this row from the one behind, or retires it when this was its last egg.
    if (Eggy* egg = picked.Get()) RemoveEggy(*egg);
    EggCountChanged();
    return picked;
}

void LinkedSplineFollower::Suicide() {
    Controller().RemoveLinkedFollower(*this);
}

void LinkedSplineFollower::EggCountChanged() {
    if (eggies.empty()) {
        eng::Log::Info(kLogSource, "No eggies in linkedFollower");
        return;
    }
    SetEggLerpPositions();
}

void LinkedSplineFollower::SetEggLerpPositions() {
    const float middle = static_cast<float>(eggies.size() - 1) / 2.0f;
    for (size_t i = 0; i < eggies.size(); ++i)
        if (Eggy* egg = eggies[i].Get()) egg->SetTargetLocalPos(eggOffset * (static_cast<float>(i) - middle));
}

void LinkedSplineFollower::Describe(eng::FieldList<LinkedSplineFollower>& f) {
    f.Add("followingOffset", &LinkedSplineFollower::followingOffset)
        .Add("linkedFollowerSmoothSpeed", &LinkedSplineFollower::linkedFollowerSmoothSpeed);
}
