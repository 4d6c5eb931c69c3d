/*
 * Computes opacity and scale afresh each frame from one clock, age_, which OnEnable resets, so
 * fade and pulse restart together.
 */
#include "ui/UIAnimate.h"

#include <algorithm>
#include <cmath>

#include "platform/content/Fields.h"
#include "platform/ui/Widgets.h"

void UIAnimate::OnEnable() {
    age_ = 0;
    // Applies the starting look at once instead of leaving the previous opacity or scale until the
    // next Update.
    Update();
}

void UIAnimate::Update() {
    if (fadeSeconds > 0)
        if (auto* group = GetComponent<eng::UIGroup>()) {
            // Negative values during the delay clamp to 0. With fadeDelay 0.5 and fadeSeconds 2,
            // an age of 1.5 gives t = 0.5.
            const float t = std::clamp((age_ - fadeDelay) / fadeSeconds, 0.0f, 1.0f);
            group->SetOpacity(fadeFrom + (fadeTo - fadeFrom) * t);
        }
    if (pulsePeriod > 0) {
        // 0 at each period's start and end, 1 halfway: a smooth swing up and back.
        const float phase = 0.5f - 0.5f * std::cos(age_ / pulsePeriod * 6.2831853f);
        transform().SetLocalScale(eng::Vec3(1.0f + (pulseScale - 1.0f) * phase));
    }
    // Advanced last, so the first pass after enabling is drawn at age 0.
    age_ += eng::Time::deltaTime();
}

void UIAnimate::Describe(eng::FieldList<UIAnimate>& f) {
    f.Add("fadeFrom", &UIAnimate::fadeFrom)
        .Add("fadeTo", &UIAnimate::fadeTo)
        .Add("fadeDelay", &UIAnimate::fadeDelay)
        .Add("fadeSeconds", &UIAnimate::fadeSeconds)
        .Add("pulseScale", &UIAnimate::pulseScale)
        .Add("pulsePeriod", &UIAnimate::pulsePeriod);
}
