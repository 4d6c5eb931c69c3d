#pragma once
// A colour theme: colours for the scene's colour groups. A stored data asset, loaded by path; the
// theme colouring issue applies it to materials.
#include <map>

#include "platform/content/Fields.h"

enum class GroupType : int {
    S_RendererFog = 0,
    SkyBoxLow = 1,
    SkyBoxHigh = 2,
    Ground = 3,
    Decor = 4,
    Obstacles = 5,
    VehicleBody = 6,
    GroundHeightFog = 7,
};

template <>
struct eng::EnumNames<GroupType> {
    static std::span<const std::pair<GroupType, const char*>> Get() {
        static constexpr std::pair<GroupType, const char*> names[] = {
            {GroupType::S_RendererFog, "S_RendererFog"},
            {GroupType::SkyBoxLow, "SkyBoxLow"},
            {GroupType::SkyBoxHigh, "SkyBoxHigh"},
            {GroupType::Ground, "Ground"},
            {GroupType::Decor, "Decor"},
            {GroupType::Obstacles, "Obstacles"},
            {GroupType::VehicleBody, "VehicleBody"},
            {GroupType::GroundHeightFog, "GroundHeightFog"},
        };
        return names;
    }
};

struct ThemeScriptable {
    std::map<GroupType, eng::Color> newGroupColors;

    static void Describe(eng::FieldList<ThemeScriptable>& f) {
        f.Add("newGroupColors", &ThemeScriptable::newGroupColors);
    }
};
