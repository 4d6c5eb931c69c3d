#pragma once
// Content names for the tweening facility's enumerations, so that obstacle content can write
// "rotateEase": "InOutSine" and "rotateMode": "FastBeyond360" as well as their numbers.
#include <array>
#include <span>
#include <utility>

#include "platform/content/FieldsFwd.h"
#include "platform/tween/Ease.h"
#include "platform/tween/Tween.h"

template <>
struct eng::EnumNames<eng::Ease> {
    static std::span<const std::pair<eng::Ease, const char*>> Get() {
        // Every enumerator from Unset to the last one, named as the ease table names them.
        static constexpr int kCount = static_cast<int>(eng::Ease::InOutBounce) + 1;
        static const auto names = [] {
            std::array<std::pair<eng::Ease, const char*>, kCount> table{};
            for (int i = 0; i < kCount; ++i) {
                const auto ease = static_cast<eng::Ease>(i);
                table[static_cast<size_t>(i)] = {ease, eng::EaseName(ease)};
            }
            return table;
        }();
        return names;
    }
};

template <>
struct eng::EnumNames<eng::RotateMode> {
    static std::span<const std::pair<eng::RotateMode, const char*>> Get() {
        static constexpr std::pair<eng::RotateMode, const char*> names[] = {
            {eng::RotateMode::Fast, "Fast"},
            {eng::RotateMode::FastBeyond360, "FastBeyond360"},
            {eng::RotateMode::WorldAxisAdd, "WorldAxisAdd"},
            {eng::RotateMode::LocalAxisAdd, "LocalAxisAdd"},
        };
        return names;
    }
};
