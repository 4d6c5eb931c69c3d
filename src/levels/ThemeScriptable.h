#pragma once
// A colour theme: colours for the scene's colour groups, a stored data asset loaded by path. Only
// newGroupColors is read while the game runs; the other fields and the operations below are the
// authoring side (tools/themetool runs them over the files in assets/Themes).
#include <map>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/math/Gradient.h"

enum class GroupType : int {
    S_RendererFog = 0,
    SkyBoxLow = 1,
    SkyBoxHigh = 2,
    Ground = 3,
    Decor = 4,
    Obstacles = 5,
    VehicleBody = 6,
    GroundHeightFog = 7,
    // The road's top surface: a colour that stands out from the palette's ground.
    Road = 8,
    // The road's sides, darker than its top.
    RoadSide = 9,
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
            {GroupType::Road, "Road"},
            {GroupType::RoadSide, "RoadSide"},
        };
        return names;
    }
};

// One staged colour of a theme being authored.
struct ColorWithPalette {
    GroupType groupType = GroupType::Ground;
    eng::Color color{0, 0, 0, 0};

    static void Describe(eng::FieldList<ColorWithPalette>& f);
};

struct ThemeScriptable {
    std::map<GroupType, eng::Color> newGroupColors;
    std::vector<ColorWithPalette> colorsToAddGroupColors;
    eng::Gradient skyBoxGradient;
    eng::Color gradientZeroColor{0, 0, 0, 0};
    eng::Color gradientOneColor{0, 0, 0, 0};
    eng::Color fogColor{0, 0, 0, 1};
    // Percent, 0..100, along skyBoxGradient.
    float fogColorPercentageOnGradient = 50;
    eng::Color groundHeightFogColor{0, 0, 0, 1};
    // Percent, 0..100, along skyBoxGradient.
    float groundHeightFogColorPercentageOnGradient = 50;
    eng::GradientColorKey zeroKey{eng::Color(1, 1, 1, 1), 0};
    eng::GradientColorKey oneKey{eng::Color(0, 0, 0, 1), 1};
    eng::GradientAlphaKey alphaZero{1, 0};
    eng::GradientAlphaKey alphaOne{1, 1};

    // Moves the staged colours into newGroupColors (a later entry for a group wins) and empties the
    // staging list.
    void AddFromList();
    // Rebuilds the gradient from the two end colours, then the fog, height fog and sky colours.
    void OnGradientColorsChanged();
    // fogColor from the gradient; the map's S_RendererFog colour is only ever staged by hand.
    void OnFogPercentageChanged();
    // groundHeightFogColor from the gradient, also written to the map.
    void OnHeightFogPercentageChanged();
    // The map's SkyBoxLow and SkyBoxHigh from the gradient's two ends.
    void AddGradientVariables();

    static void Describe(eng::FieldList<ThemeScriptable>& f);

    // The asset as written to assets/Themes, every field, in declaration order.
    nlohmann::ordered_json ToJson() const;
};
