#include "levels/ThemeChanger.h"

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
    for (const ColorGroupContainer& container : groupContainers)
        typesToGroupContainers[container.colorGroupType].push_back(container);
}

void ThemeChanger::ChangeTheme(const std::shared_ptr<ThemeList>& newTheme) {
    eng::Asset<ThemeScriptable> theme = newTheme->GetRandomTheme();
    if (theme == currentTheme) return;
    for (const auto& [group, color] : theme->newGroupColors) {
        auto containers = typesToGroupContainers.find(group);
        if (containers == typesToGroupContainers.end()) continue;
        for (ColorGroupContainer& container : containers->second) container.SetMaterialsColors(color);
    }
    currentTheme = theme;
}
