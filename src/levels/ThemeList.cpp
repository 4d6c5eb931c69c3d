/*
 * Supplies the level description and colour theme to play, and keeps a theme's progress in the
 * stored settings. GetThemeList loads the progress that GetLevelDataContainer then depends on:
 * levelIndex picks a description directly until the list runs out, after which one is drawn from
 * the loop intervals. SaveThemeList and Reset write the same two settings back.
 */
#include "levels/ThemeList.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/EngineServices.h"

const LevelDataContainer& ThemeList::GetLevelDataContainer() {
    // The size is cast before subtracting, so an empty list gives -1 and goes to the loop. With 10
    // levels, index 9 is the last direct one and index 10 the first to draw.
    if (levelIndex <= static_cast<int>(levels.size()) - 1) return eng::At(levels, levelIndex);
    const eng::Vec2Int interval =
        eng::At(loopLevelIntervals, eng::Random::Range(0, static_cast<int>(loopLevelIntervals.size())));
    // The upper bound is exclusive: (3, 6) draws 3, 4 or 5. An interval such as (4, 4) would be an
    // empty range, so it is taken as index 4 without drawing.
    tempLoopIndex = interval.x == interval.y ? interval.x : eng::Random::Range(interval.x, interval.y);
    return eng::At(levels, tempLoopIndex);
}

eng::Asset<ThemeScriptable> ThemeList::GetRandomTheme() const {
    return eng::At(themeList, eng::Random::Range(0, static_cast<int>(themeList.size())));
}

void ThemeList::GetThemeList() {
    eng::Settings& prefs = eng::Prefs();
    // Settings not stored yet read as 0, which is the start of the theme. isDone is not part of
    // the stored progress.
    levelOpenPercentage = prefs.GetFloat("levelOpenPercentage", 0);
    levelIndex = prefs.GetInt("themeLevelIndex", 0);
    // Such an index can only come from a damaged store; play the theme from its start, and store that
    // so the warning is given once.
    if (levelIndex < 0 || levelIndex > kMaxLevelIndex) {
        eng::Log::Warning("ThemeList", "stored \"themeLevelIndex\" " + std::to_string(levelIndex) +
                                           " is outside 0.." + std::to_string(kMaxLevelIndex) +
                                           "; the theme starts from its first level");
        levelIndex = 0;
        prefs.SetInt("themeLevelIndex", levelIndex);
    }
}

void ThemeList::SaveThemeList() const {
    eng::Settings& prefs = eng::Prefs();
    prefs.SetFloat("levelOpenPercentage", levelOpenPercentage);
    prefs.SetInt("themeLevelIndex", levelIndex);
}

// Clears the progress in memory and in the settings together, so no SaveThemeList is needed after
// it. tempLoopIndex is static and is cleared for all themes.
void ThemeList::Reset() {
    isDone = false;
    levelIndex = 0;
    tempLoopIndex = 0;
    levelOpenPercentage = 0;
    eng::Settings& prefs = eng::Prefs();
    prefs.SetFloat("levelOpenPercentage", 0);
    prefs.SetInt("themeLevelIndex", levelIndex);
}

const std::vector<eng::TemplateRef>* ThemeList::DecorVariantsOf(const std::string& item) const {
    // An entry with no variants is passed over, so a later entry for the same item can still
    // match. The pointer returned leads into decorItems and holds only while that list is
    // unchanged.
    for (const DecorVariant& entry : decorItems)
        if (entry.item == item && !entry.variants.empty()) return &entry.variants;
    return nullptr;
}

void LevelDataContainer::Describe(eng::FieldList<LevelDataContainer>& f) {
    // A road of more pieces than this would take longer to build than a frame may.
    f.Add("poolType", &LevelDataContainer::poolType)
        .Add("levelLength", &LevelDataContainer::levelLength)
        .Limit(0, kMaxLevelLength);
}

void DecorVariant::Describe(eng::FieldList<DecorVariant>& f) {
    f.Add("item", &DecorVariant::item).Add("variants", &DecorVariant::variants);
}

void ThemeList::Describe(eng::FieldList<ThemeList>& f) {
    f.Add("themeList", &ThemeList::themeList)
        .Add("levels", &ThemeList::levels)
        .Add("loopLevelIntervals", &ThemeList::loopLevelIntervals)
        .Add("levelOpenPercentage", &ThemeList::levelOpenPercentage)
        .Add("isDone", &ThemeList::isDone)
        .Add("levelIndex", &ThemeList::levelIndex)
        .Add("decorItems", &ThemeList::decorItems);
}
