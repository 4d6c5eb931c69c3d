#include "ui/OpenThemeManager.h"

#include <algorithm>
#include <cstdio>

#include "levels/LevelManager.h"
#include "platform/core/Errors.h"

void OpenThemeManager::Start() {
    _particle->SetActive(false);
}

void OpenThemeManager::StartEndUI() {
    // Integer division and remainder truncate toward zero, as the picture cycle was authored for.
    const int p = LevelManager::LevelCount;
    if (_imgs.empty()) throw eng::IndexOutOfRangeError("_imgs holds no picture");
    // The first win of a fresh game (p = 0) completes the cycle before the first one, so it shows
    // the last picture (division rounding down, not towards zero).
    const int g = (p > 0 ? (p - 1) / 5 : -1) % static_cast<int>(_imgs.size());
    const std::string& sprite = eng::At(_imgs, g < 0 ? g + static_cast<int>(_imgs.size()) : g);
    _frontImg->sprite = sprite;
    _backImg->sprite = sprite;
    _frontImg->SetFillAmount(CycleStart(p));
    StartCoroutine(Progress(p));
}

float OpenThemeManager::CycleStart(int p) {
    // The first win of a fresh game (p = 0) comes before the first cycle: the formula gives -1/5.
    // It counts up from 0 to 100 like the last step of a cycle, with the particle.
    return std::max(static_cast<float>((p - 1) % 5) / 5.0f, 0.0f);
}

eng::Routine OpenThemeManager::Progress(int p) {
    const float start = CycleStart(p);
    const float end = LevelManager::ThemeUnlockAfterWin(p);
    float i = 0;
    while (true) {
        i += eng::Time::deltaTime();
        const float v = eng::Lerp(start, end, i);
        _text->text = std::string("%").append(std::to_string(static_cast<int>(v * 100)));
        _frontImg->SetFillAmount(v);
        co_await eng::WaitEndOfFrame();
        if (i >= 1) break;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.7g", static_cast<double>(end * 100));
    _text->text = std::string("%") + number;
    _frontImg->SetFillAmount(end);
    if (end == 1) {
        _particle->SetActive(false);
        _particle->SetActive(true);
    }
}
