/*
 * Drives two separate displays: the cycle markers, computed once per call from LevelCount, and the
 * in-level bar, recomputed each frame. SetData must run first, since it stores the transforms and
 * sets the flag that lets Update work. Update then measures the remaining distance until gameEnd
 * is set, when it fills the bar and switches itself off.
 */
#include "ui/ProgressBarManager.h"

#include <algorithm>

#include "levels/LevelManager.h"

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

void ProgressBarManager::SetData(eng::Ref<eng::Transform> start, eng::Ref<eng::Transform> end,
                                 eng::Ref<eng::Transform> mid) {
    _fill->SetFillAmount(0);
    totalDis = glm::distance(start->position(), end->position());
    _inGameEnd = end;
    _ingameMid = mid;
    gameEnd = false;
    _calculateProgress = true;
}

void ProgressBarManager::Update() {
    if (!_calculateProgress) return;
    if (gameEnd) {
        _calculateProgress = false;
        _mid->SetPosition(_start->position());
        _fill->SetFillAmount(1);
        return;
    }
    // The remaining fraction: 1 at the road's start, 0 at its end (straight lines, not road length).
    const float d = glm::distance(_inGameEnd->position(), _ingameMid->position());
    // A road of zero length counts as finished, which avoids dividing by zero.
    const float r = totalDis > 0 ? d / totalDis : 0.0f;
    // The marker travels from _end (r = 1) to _start (r = 0); at r = 0.25 the fill is 0.75.
    _mid->SetPosition(_start->position() + eng::Clamp01(r) * (_end->position() - _start->position()));
    _fill->SetFillAmount(1 - r);
}
