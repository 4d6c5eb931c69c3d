#pragma once
// The level progress displays: the before-game cycle markers (position in the five-level cycle) and
// the in-level bar, which shows the share of the road the train has covered.
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"
#include "platform/ui/Widgets.h"

class SplineFollower;

class ProgressBarManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(ProgressBarManager)

public:
    std::vector<eng::Ref<eng::GameObject>> _checks;
    std::vector<eng::Ref<eng::GameObject>> _currents;
    eng::Ref<eng::Image> levelFill;
    eng::Ref<eng::Transform> _start;
    eng::Ref<eng::Transform> _end;
    eng::Ref<eng::Transform> _mid;
    eng::Ref<eng::Image> _fill;
    eng::Ref<eng::Transform> _inGameEnd;
    eng::Ref<eng::Transform> _ingameMid;
    // Length along the joined splines from the road's start to the finish line (the level-end
    // piece's win zone, else the road's end), in scene units; 0 until the road is measured.
    float totalDis = 0;
    bool gameEnd = false;
    bool _calculateProgress = false;

    // Shows which level of the five-level cycle comes next, from LevelCount.
    void SetBeforeGameProgressBar();
    // Starts the in-level bar for a road from start to the level-end piece end, run by mid (the
    // train, whose master follower carries the road's splines).
    void SetData(eng::Ref<eng::Transform> start, eng::Ref<eng::Transform> end, eng::Ref<eng::Transform> mid);
    void EndGame() { gameEnd = true; }
    // The share of the road from the train's start to the finish line it has covered, 0..1.
    float Covered() const { return _covered; }

    static void Describe(eng::FieldList<ProgressBarManager>& f);

protected:
    void Update() override;

private:
    // Measures the road of the train's master follower: where each spline starts along it and the
    // distance to the finish line. False while there is nothing to measure.
    bool MeasureRoad();
    // Distance along the road of the train's master follower, in scene units.
    float DistanceRun() const;

    eng::Ref<SplineFollower> _follower;
    // Distance along the road at the start of each spline of the follower, in scene units; one entry
    // per spline, measured with the follower's own length so that its progress converts exactly.
    std::vector<float> _splineStarts;
    std::vector<float> _splineLengths;
    // Where along the road the train starts (its follower's start position), scene units.
    float _startDis = 0;
    float _covered = 0;
};
