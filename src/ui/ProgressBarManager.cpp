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
    const int k = LevelManager::LevelCount % n;
    levelFill->SetFillAmount(static_cast<float>(std::clamp(k - 1, 0, 4)) * 0.25f);
    for (int i = 0; i < k; ++i)
        if (i != 4) eng::At(_checks, i)->SetActive(true);
    if (k != 4) eng::At(_currents, k)->SetActive(true);
}
