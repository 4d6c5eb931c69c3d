#pragma once
// Camera-angle kinds and the presets (anchors) that levels and the train register for them.
#include <cstdint>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

enum class CamType : int32_t {
    Original = 0,
    Loop = 1,
    Spiral = 2,
    Bridge = 3,
    Forward = 4,
    Drill = 5,
    Wheel = 6,
    Angle8 = 7,
    Angle9 = 8,
    Angle10 = 9,
    // The level-end piece's view of the train arriving at the finish and cheering there.
    Finish = 10,
};

template <>
struct eng::EnumNames<CamType> {
    static std::span<const std::pair<CamType, const char*>> Get() {
        static constexpr std::pair<CamType, const char*> names[] = {
            {CamType::Original, "Original"}, {CamType::Loop, "Loop"},       {CamType::Spiral, "Spiral"},
            {CamType::Bridge, "Bridge"},     {CamType::Forward, "Forward"}, {CamType::Drill, "Drill"},
            {CamType::Wheel, "Wheel"},       {CamType::Angle8, "Angle8"},   {CamType::Angle9, "Angle9"},
            {CamType::Angle10, "Angle10"}, {CamType::Finish, "Finish"},
        };
        return names;
    }
};

struct PlayerAngle {
    static constexpr bool kHasRefs = true;
    CamType type = CamType::Original;
    // The camera anchor.
    eng::Ref<eng::Transform> transform;
    // Chase speeds right after switching to this angle; negative keeps the current ones.
    float posLerpSpeed = -1;
    float rotLerpSpeed = -1;
    eng::Vec3 startOffset{0.0f};

    static void Describe(eng::FieldList<PlayerAngle>& f);
};
