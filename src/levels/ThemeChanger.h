#pragma once
// Applies a level's colour theme. This part: the pick of the theme; recolouring the
// materials comes with the theme colouring issue.
#include <memory>

#include "flow/Singleton.h"
#include "levels/ThemeList.h"

class ThemeChanger : public Singleton<ThemeChanger> {
public:
    // The colour theme applied last; none at first.
    eng::Asset<ThemeScriptable> currentTheme;

    void ChangeTheme(const std::shared_ptr<ThemeList>& newTheme) {
        currentTheme = newTheme->GetRandomTheme();
    }

    static void Describe(eng::FieldList<ThemeChanger>&) {}
};
