#pragma once
// Recolours the scene by theme: the scene's colour groups name shared materials and the colour
// property of each that carries the group's colour; a colour theme writes its group colours into
// them. Materials are shared, so every renderer using one changes with it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flow/Singleton.h"
#include "levels/ThemeList.h"
#include "platform/render/Components.h"

// One material of a colour group and the colour property the group's colour goes into.
struct MaterialAndColorName {
    std::shared_ptr<eng::Material> currentMat;
    std::string colorPropertyString;

    // A member without a material breaks the scene's contract: raises the null-reference error.
    void SetMaterialColor(const eng::Color& newColor);

    static void Describe(eng::FieldList<MaterialAndColorName>& f);
};

struct ColorGroupContainer {
    GroupType colorGroupType = GroupType::S_RendererFog;
    std::vector<MaterialAndColorName> memberInfos;

    // Writes the colour into every member, in list order.
    void SetMaterialsColors(const eng::Color& newColor);

    static void Describe(eng::FieldList<ColorGroupContainer>& f);
};

class ThemeChanger : public Singleton<ThemeChanger> {
public:
    std::vector<ColorGroupContainer> groupContainers;
    // groupContainers by group, each list in scene order; built in Awake.
    std::map<GroupType, std::vector<ColorGroupContainer>> typesToGroupContainers;
    // The colour theme applied last; none at first.
    eng::Asset<ThemeScriptable> currentTheme;

    // Applies a colour theme drawn from newTheme's list; drawing the one applied last writes nothing.
    // An empty list raises the index error and leaves the colours as they are.
    void ChangeTheme(const std::shared_ptr<ThemeList>& newTheme);
    // Writes one colour theme's group colours; the one applied last writes nothing.
    void ApplyTheme(const eng::Asset<ThemeScriptable>& theme);

    static void Describe(eng::FieldList<ThemeChanger>& f);

protected:
    void Awake() override;
};

// Carries the name and test colour of a palette being authored; the game never reads it.
class ColorPaletteEditor : public eng::Component {
public:
    std::string createdPaletteName = "Clovers";
    eng::Color paletteTestColor{0, 0, 0, 0};

    static void Describe(eng::FieldList<ColorPaletteEditor>& f);
};
