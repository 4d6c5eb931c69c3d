#include "ui/ProgressBarManager.h"

#include <algorithm>
#include <limits>

#include "levels/LevelManager.h"
#include "obstacles/TriggerWinOrLose.h"
#include "platform/content/Fields.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"

namespace {
// Samples per scene unit when finding where along the last spline the finish line crosses it.
constexpr float kFinishSamplesPerUnit = 4;
}  // namespace

void ProgressBarManager::SetBeforeGameProgressBar() {
    const int count = static_cast<int>(_checks.size());
    for (int i = 0; i < count; ++i) {
        eng::At(_checks, i)->SetActive(false);
        eng::At(_currents, i)->SetActive(false);
    }
    const int n = count + 1;
    // With four markers n is 5, so LevelCount 7 gives k = 2: checks 0 and 1 and current 2 light
    // up, and levelFill is 0.25.
    const int k = LevelManager::LevelCount % n;
    levelFill->SetFillAmount(static_cast<float>(std::clamp(k - 1, 0, 4)) * 0.25f);
    for (int i = 0; i < k; ++i)
        if (i != 4) eng::At(_checks, i)->SetActive(true);
    if (k != 4) eng::At(_currents, k)->SetActive(true);
}

// The road's start is where the follower's distance counts from; the transform itself is not needed.
void ProgressBarManager::SetData(eng::Ref<eng::Transform> /*start*/, eng::Ref<eng::Transform> end,
                                 eng::Ref<eng::Transform> mid) {
    _fill->SetFillAmount(0);
    _inGameEnd = end;
    _ingameMid = mid;
    _follower = eng::Ref<SplineFollower>(mid ? mid->gameObject().GetComponentInChildren<SplineFollower>() : nullptr);
    _splineStarts.clear();
    _splineLengths.clear();
    totalDis = 0;
    _startDis = 0;
    _covered = 0;
    gameEnd = false;
    _calculateProgress = true;
}

bool ProgressBarManager::MeasureRoad() {
    SplineFollower* follower = _follower.Get();
    if (!follower || follower->splines.empty()) return false;
    if (_splineStarts.size() == follower->splines.size()) return totalDis > _startDis;
    _splineStarts.clear();
    _splineLengths.clear();
    float along = 0;
    for (const eng::Ref<Spline>& ref : follower->splines) {
        Spline& spline = *ref;
        _splineStarts.push_back(along);
        // The follower's own measure: its progress on a spline is a fraction of this length.
        _splineLengths.push_back(spline.GetTotalDistance(true));
        along += _splineLengths.back();
    }
    totalDis = along;
    // The train may start a little way along the first piece: the bar counts from there.
    _startDis = eng::Clamp01(follower->customStartPosition * 0.01f) * _splineLengths.front();
    // The level is won where the finish zone of the level-end piece crosses the road, a little before
    // the road's end: the bar is full there. The nearest point of the last spline to the zone.
    const eng::Transform* end = _inGameEnd.Get();
    if (!end) return totalDis > _startDis;
    const eng::Vec3* finish = nullptr;
    eng::Vec3 zone{0.0f};
    for (const TriggerWinOrLose* trigger : end->gameObject().GetComponentsInChildren<TriggerWinOrLose>())
        if (trigger->isTriggerWin) {
            zone = trigger->transform().position();
            finish = &zone;
            break;
        }
    if (!finish) return totalDis > _startDis;
    Spline& last = *follower->splines.back();
    const float length = _splineLengths.back();
    const int samples = std::max(8, static_cast<int>(length * kFinishSamplesPerUnit));
    eng::Vec3 previous = last.GetPoint(0);
    float chord = 0, nearestAlong = length;
    float nearest = std::numeric_limits<float>::max();
    // Chord lengths of the dense samples add up to the curve's length; scaled onto the follower's
    // measure so that both agree at the spline's end.
    for (int i = 0; i <= samples; ++i) {
        const eng::Vec3 p = last.GetPoint(static_cast<float>(i) / static_cast<float>(samples));
        chord += glm::distance(previous, p);
        previous = p;
        const float d = glm::distance(p, *finish);
        if (d < nearest) {
            nearest = d;
            nearestAlong = chord;
        }
    }
    if (chord > 0) totalDis = _splineStarts.back() + length * (nearestAlong / chord);
    return totalDis > _startDis;
}

float ProgressBarManager::DistanceRun() const {
    const SplineFollower& follower = *_follower;
    const size_t i = static_cast<size_t>(std::clamp(follower.CurrentSplineIndex(), 0,
                                                    static_cast<int>(_splineStarts.size()) - 1));
    return _splineStarts[i] + eng::Clamp01(follower._splineProgress) * _splineLengths[i];
}

void ProgressBarManager::Update() {
    if (!_calculateProgress) return;
    if (gameEnd) {
        _calculateProgress = false;
        _covered = 1;
        _mid->SetPosition(_start->position());
        _fill->SetFillAmount(1);
        return;
    }
    // Along the road, not in straight lines: a road that turns back comes nearer its end's piece
    // while the train is still far from the finish, and the level-end piece's origin lies before it.
    if (!MeasureRoad()) return;
    const float way = totalDis - _startDis;
    _covered = way > 0 ? eng::Clamp01((DistanceRun() - _startDis) / way) : 1.0f;
    const float r = 1 - _covered;
    _mid->SetPosition(_start->position() + r * (_end->position() - _start->position()));
    _fill->SetFillAmount(_covered);
}

void ProgressBarManager::Describe(eng::FieldList<ProgressBarManager>& f) {
    f.Add("_checks", &ProgressBarManager::_checks)
        .Add("_currents", &ProgressBarManager::_currents)
        .Add("levelFill", &ProgressBarManager::levelFill)
        .Add("_start", &ProgressBarManager::_start)
        .Add("_end", &ProgressBarManager::_end)
        .Add("_mid", &ProgressBarManager::_mid)
        .Add("_fill", &ProgressBarManager::_fill);
}
