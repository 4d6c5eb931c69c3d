#pragma once
// A theme: a stretch of levels sharing colour themes and a sequence of level descriptions, with its
// progress (persisted) and the loop that keeps supplying levels past the last description.
#include <string>
#include <vector>

#include "levels/ProceduralPool.h"
#include "levels/ThemeScriptable.h"
#include "platform/content/FieldsFwd.h"

// Which pool a level's road is built from and how many pool pieces long it is.
struct LevelDataContainer {
    PoolType poolType = PoolType::PoolTypeA;
    int levelLength = 0;
    static constexpr int kMaxLevelLength = 200;

    static void Describe(eng::FieldList<LevelDataContainer>& f);
};

// A decor item of the road pieces (the name of its object in a piece's "Decor" child) and the items
// that stand in its place in a theme, taken in turn along each piece's decor.
struct DecorVariant {
    std::string item;
    std::vector<eng::TemplateRef> variants;

    static void Describe(eng::FieldList<DecorVariant>& f);
};

struct ThemeList {
    std::vector<eng::Asset<ThemeScriptable>> themeList;
    std::vector<LevelDataContainer> levels;
    // Ranges (x, y) of indexes into levels, y exclusive, that supply the levels once levelIndex has
    // passed the end of levels; x == y stands for the single index x.
    std::vector<eng::Vec2Int> loopLevelIntervals;
    float levelOpenPercentage = 0;
    bool isDone = false;
    int levelIndex = 0;
    // Stored indexes are kept below this so that counting on from them cannot overflow.
    static constexpr int kMaxLevelIndex = 1'000'000'000;
    // The index last drawn from a loop interval; shared by every theme and read by nothing.
    static inline int tempLoopIndex = 0;
    // The theme's own decor; items not listed stay as the pieces have them.
    std::vector<DecorVariant> decorItems;

    // The description of the level to play now. In the loop every call draws afresh.
    const LevelDataContainer& GetLevelDataContainer();
    eng::Asset<ThemeScriptable> GetRandomTheme() const;
    // Loads the progress from the stored settings ("levelOpenPercentage", "themeLevelIndex").
    void GetThemeList();
    void SaveThemeList() const;
    void Reset();
    // The variants standing in for a decor item in this theme; none when the item stays.
    const std::vector<eng::TemplateRef>* DecorVariantsOf(const std::string& item) const;

    static void Describe(eng::FieldList<ThemeList>& f);
};
