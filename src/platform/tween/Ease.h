#pragma once
// The standard ease set. Evaluate maps a normalised time in [0, 1] to a progress that starts at 0 and
// ends at 1 (Back and Elastic overshoot on the way).
#include "platform/core/EnumNames.h"

namespace eng {

enum class Ease {
    Unset,
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

// The ease used where none is set.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Content names every ease as EaseName does ("rotateEase": "InOutSine" as well as 4).
template <>
struct EnumNames<Ease> {
    static std::span<const std::pair<Ease, const char*>> Get();
};

float EvaluateEase(Ease ease, float t);
// Name as written in content ("OutQuad"); nullptr-safe lookup the other way returns false.
const char* EaseName(Ease ease);
bool ParseEase(const char* name, Ease& out);

}  // namespace eng
