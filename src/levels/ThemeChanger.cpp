/*
 * Carries a theme's colours into the materials of the scene. Awake sorts the scene's containers by
 * colour group, and ApplyTheme looks only in that index, so Awake has to run first. ChangeTheme
 * draws a colour theme and hands it to ApplyTheme, which passes each group's colour through the
 * matching containers to their members' materials.
 */
#include "levels/ThemeChanger.h"

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"

void MaterialAndColorName::SetMaterialColor(const eng::Color& newColor) {
    if (!currentMat)
        throw eng::NullReferenceError("colour group member '" + colorPropertyString + "' has no material");
    currentMat->SetColor(colorPropertyString, newColor);
}

void ColorGroupContainer::SetMaterialsColors(const eng::Color& newColor) {
    for (MaterialAndColorName& member : memberInfos) member.SetMaterialColor(newColor);
}

void ThemeChanger::Awake() {
    // The index holds copies: later changes to groupContainers do not reach it, while the
    // materials stay shared through their pointers.
    for (const ColorGroupContainer& container : groupContainers)
        typesToGroupContainers[container.colorGroupType].push_back(container);
}

void ThemeChanger::ChangeTheme(const std::shared_ptr<ThemeList>& newTheme) {
    ApplyTheme(newTheme->GetRandomTheme());
}

void ThemeChanger::ApplyTheme(const eng::Asset<ThemeScriptable>& theme) {
    if (!theme) throw eng::NullReferenceError("the colour theme to apply is empty");
    if (theme == currentTheme) return;
    for (const auto& [group, color] : theme->newGroupColors) {
        auto containers = typesToGroupContainers.find(group);
        // A theme may colour groups the scene lacks. Scene groups the theme leaves out keep the
        // colours they had.
        if (containers == typesToGroupContainers.end()) continue;
        for (ColorGroupContainer& container : containers->second) container.SetMaterialsColors(color);
    }
    // Set last, so a theme cut short by a member without a material is not taken for applied and
    // can be tried again.
    currentTheme = theme;
}

void MaterialAndColorName::Describe(eng::FieldList<MaterialAndColorName>& f) {
    f.Add("currentMat", &MaterialAndColorName::currentMat)
        .Add("colorPropertyString", &MaterialAndColorName::colorPropertyString);
}

void ColorGroupContainer::Describe(eng::FieldList<ColorGroupContainer>& f) {
    f.Add("colorGroupType", &ColorGroupContainer::colorGroupType)
        .Add("memberInfos", &ColorGroupContainer::memberInfos);
}

void ThemeChanger::Describe(eng::FieldList<ThemeChanger>& f) {
    f.Add("groupContainers", &ThemeChanger::groupContainers);
}

void ColorPaletteEditor::Describe(eng::FieldList<ColorPaletteEditor>& f) {
    f.Add("createdPaletteName", &ColorPaletteEditor::createdPaletteName)
        .Add("paletteTestColor", &ColorPaletteEditor::paletteTestColor);
}
