/*
 * Does the authoring work on a colour theme: merges staged colours into the group map, derives sky
 * and fog colours from a two-colour gradient, and writes the result as JSON. A change of the end
 * colours goes through OnGradientColorsChanged, which rebuilds the gradient before the other
 * operations sample it. ToJson only reads the fields, so derived colours have to be brought up to
 * date before it is called.
 */
#include "levels/ThemeScriptable.h"

#include <cmath>
#include <cstdio>

#include "platform/content/Fields.h"

namespace {

// "#RRGGBB" (or "#RRGGBBAA" when not opaque) when every channel is exactly a byte value, as the
// hand-picked palettes are; otherwise the [r, g, b, a] form, so a gradient sample round-trips exactly.
eng::Json ColorJson(const eng::Color& c) {
    int bytes[4];
    for (int i = 0; i < 4; ++i) {
        const float scaled = c[i] * 255.0f;
        bytes[i] = static_cast<int>(std::lround(scaled));
        // Tests whether the byte gives back exactly the same float. 1.0 becomes 255 and passes;
        // 0.5 gives 127.5, rounds to 128, and 128 / 255 is not 0.5, so it fails. One failing
        // channel puts the whole colour in the array form, as do values outside 0 to 1.
        if (bytes[i] < 0 || bytes[i] > 255 || static_cast<float>(bytes[i]) / 255.0f != c[i])
            return eng::ToJson(c);
    }
    // Room for the longest form: the hash sign, eight hex digits and the terminating zero.
    char text[10];
    if (bytes[3] == 255)
        std::snprintf(text, sizeof text, "#%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
    else
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace

void ThemeScriptable::AddFromList() {
    // Groups that are not staged keep the colours they already have in the map.
    for (const ColorWithPalette& entry : colorsToAddGroupColors)
        newGroupColors[entry.groupType] = entry.color;
    colorsToAddGroupColors.clear();
}

void ThemeScriptable::OnGradientColorsChanged() {
    // Only the colours of the two keys are replaced; their positions stay as stored, as do the
    // alpha keys.
    zeroKey.color = gradientZeroColor;
    oneKey.color = gradientOneColor;
    // Has to come before the three calls below, which all sample this gradient and would otherwise
    // store colours of the old one.
    skyBoxGradient.SetKeys({zeroKey, oneKey}, {alphaZero, alphaOne});
    OnFogPercentageChanged();
    OnHeightFogPercentageChanged();
    AddGradientVariables();
}

void ThemeScriptable::OnFogPercentageChanged() {
    // The percentage becomes a gradient position from 0 to 1: the default 50 samples at 0.5.
    fogColor = skyBoxGradient.Evaluate(fogColorPercentageOnGradient / 100.0f);
}

void ThemeScriptable::OnHeightFogPercentageChanged() {
    groundHeightFogColor = skyBoxGradient.Evaluate(groundHeightFogColorPercentageOnGradient / 100.0f);
    // The field alone would not show in the game, which reads the map.
    newGroupColors[GroupType::GroundHeightFog] = groundHeightFogColor;
}

void ThemeScriptable::AddGradientVariables() {
    newGroupColors[GroupType::SkyBoxLow] = skyBoxGradient.Evaluate(0);
    newGroupColors[GroupType::SkyBoxHigh] = skyBoxGradient.Evaluate(1);
}

nlohmann::ordered_json ThemeScriptable::ToJson() const {
    auto groupName = [](GroupType g) -> std::string {
        for (const auto& [value, text] : eng::EnumNames<GroupType>::Get())
            if (value == g) return text;
        // A value without a name is written as its number, so its colour is still kept in the
        // file.
        return std::to_string(static_cast<int>(g));
    };
    eng::Json colors = eng::Json::object();
    for (const auto& [group, color] : newGroupColors) colors[groupName(group)] = ColorJson(color);
    // An array rather than an object, because a group may be staged more than once and the order
    // decides which colour wins in AddFromList.
    eng::Json staged = eng::Json::array();
    for (const ColorWithPalette& entry : colorsToAddGroupColors)
        staged.push_back({{"groupType", groupName(entry.groupType)}, {"color", ColorJson(entry.color)}});
    eng::Json gradient = eng::ToJson(skyBoxGradient);
    for (eng::Json& key : gradient["colorKeys"]) {
        eng::Json& c = key["color"];
        // The four numbers are read into a colour before the assignment replaces the array that c
        // refers to.
        key["color"] =
            ColorJson(eng::Color(c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c[3].get<float>()));
    }
    // The end keys hold a colour inside them, so it is rewritten in the same form as the
    // gradient's keys. The alpha keys further down have none and are written as they are.
    eng::Json zero = eng::ToJson(zeroKey), one = eng::ToJson(oneKey);
    zero["color"] = ColorJson(zeroKey.color);
    one["color"] = ColorJson(oneKey.color);
    // In declaration order, for whoever reads the file.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["newGroupColors"] = colors;
    out["colorsToAddGroupColors"] = staged;
    out["skyBoxGradient"] = gradient;
    out["gradientZeroColor"] = ColorJson(gradientZeroColor);
    out["gradientOneColor"] = ColorJson(gradientOneColor);
    out["fogColor"] = ColorJson(fogColor);
    out["fogColorPercentageOnGradient"] = fogColorPercentageOnGradient;
    out["groundHeightFogColor"] = ColorJson(groundHeightFogColor);
    out["groundHeightFogColorPercentageOnGradient"] = groundHeightFogColorPercentageOnGradient;
    out["zeroKey"] = zero;
    out["oneKey"] = one;
    out["alphaZero"] = eng::ToJson(alphaZero);
    out["alphaOne"] = eng::ToJson(alphaOne);
    return out;
}

void ColorWithPalette::Describe(eng::FieldList<ColorWithPalette>& f) {
    f.Add("groupType", &ColorWithPalette::groupType).Add("color", &ColorWithPalette::color);
}

// These names are the same as the keys ToJson writes. A new or renamed field has to be changed in
// both places for a written theme to read back whole.
void ThemeScriptable::Describe(eng::FieldList<ThemeScriptable>& f) {
    f.Add("newGroupColors", &ThemeScriptable::newGroupColors)
        .Add("colorsToAddGroupColors", &ThemeScriptable::colorsToAddGroupColors)
        .Add("skyBoxGradient", &ThemeScriptable::skyBoxGradient)
        .Add("gradientZeroColor", &ThemeScriptable::gradientZeroColor)
        .Add("gradientOneColor", &ThemeScriptable::gradientOneColor)
        .Add("fogColor", &ThemeScriptable::fogColor)
        .Add("fogColorPercentageOnGradient", &ThemeScriptable::fogColorPercentageOnGradient)
        .Add("groundHeightFogColor", &ThemeScriptable::groundHeightFogColor)
        .Add("groundHeightFogColorPercentageOnGradient",
             &ThemeScriptable::groundHeightFogColorPercentageOnGradient)
        .Add("zeroKey", &ThemeScriptable::zeroKey)
        .Add("oneKey", &ThemeScriptable::oneKey)
        .Add("alphaZero", &ThemeScriptable::alphaZero)
        .Add("alphaOne", &ThemeScriptable::alphaOne);
}
