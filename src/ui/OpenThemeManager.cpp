#include "ui/OpenThemeManager.h"

#include <algorithm>
#include <cstdio>

#include "levels/LevelManager.h"
#include "platform/content/Fields.h"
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
    // The unlock glow and its label belong to a win that fills the panel; a panel shown again after
    // an earlier full one would otherwise bring them back (they restart whenever they become active).
    _particle->SetActive(false);
    _frontImg->SetFillAmount(CycleStart(p));
    _text->text = PercentText(CycleStart(p));
    StartCoroutine(Progress(p));
}

std::string OpenThemeManager::PercentText(float fill) {
    return std::string("%").append(std::to_string(static_cast<int>(fill * 100)));
}

float OpenThemeManager::CycleStart(int p) {
    // The first win of a fresh game (p = 0) comes before the first cycle: the formula gives -1/5.
    // It counts up from 0 to 100 like the last step of a cycle, with the particle.
    return std::max(static_cast<float>((p - 1) % 5) / 5.0f, 0.0f);
}

eng::Routine OpenThemeManager::Progress(int p) {
    const float start = CycleStart(p);
    const float end = LevelManager::ThemeUnlockAfterWin(p);
    // The count-up is for the player to see: it starts when the picture is on screen (the win panel
    // shows after its delay), not at the win.
    if (!_frontImg->gameObject().activeInHierarchy())
        co_await eng::WaitUntil([img = _frontImg] { return !img || img->gameObject().activeInHierarchy(); });
    float i = 0;
    while (true) {
        i += eng::Time::deltaTime();
        const float v = eng::Lerp(start, end, i);
        _text->text = PercentText(v);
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

void OpenThemeManager::Describe(eng::FieldList<OpenThemeManager>& f) {
    f.Add("_imgs", &OpenThemeManager::_imgs)
        .Add("_frontImg", &OpenThemeManager::_frontImg)
        .Add("_backImg", &OpenThemeManager::_backImg)
        .Add("_text", &OpenThemeManager::_text)
        .Add("_particle", &OpenThemeManager::_particle);
}
