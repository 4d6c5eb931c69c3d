// The theme content of the main scene: every theme, palette, pool and level template it names loads,
// the themes follow one another along the progression, and every fifth level is a bonus road.
#include <filesystem>
#include <set>

#include "GameFixture.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"

namespace {

class ThemeContentTest : public GameFixture {
protected:
    LevelManager& Levels() {
        LoadMain();
        LevelManager* lm = LevelManager::Instance().Get();
        EXPECT_NE(lm, nullptr);
        return *lm;
    }
    LevelScript* LevelScriptOf(const std::string& path) {
        auto tmpl = world->content().LoadTemplate(path);
        EXPECT_TRUE(tmpl.ok()) << path << ": " << (tmpl.ok() ? "" : tmpl.error());
        if (!tmpl.ok()) return nullptr;
        eng::GameObject& go = eng::Instantiate(*tmpl.value());
        go.SetActive(false);
        return go.GetComponent<LevelScript>();
    }
};

TEST_F(ThemeContentTest, EverythingTheSceneNamesLoadsAndFits) {
    LevelManager& lm = Levels();
    const ProceduralPool& pools = *ProceduralPool::Instance();
    std::set<const ThemeScriptable*> used;

    for (const std::string& name : lm._levelNames) {
        LevelScript* script = LevelScriptOf("Levels/" + name);
        ASSERT_NE(script, nullptr) << name;
        EXPECT_FALSE(script->levelColorTheme) << name << ": regular levels take their theme's colours";
    }
    for (const std::string& name : lm._bonusLevelNames) {
        LevelScript* script = LevelScriptOf("Bonus/" + name);
        ASSERT_NE(script, nullptr) << name;
        ASSERT_TRUE(script->levelColorTheme) << name << " has no bonus palette";
        used.insert(script->levelColorTheme.get());
    }
    const std::set<const ThemeScriptable*> bonusPalettes = used;

    // Eight themes along the progression and the last entry, which only a stored index reaches.
    ASSERT_GE(lm.levelThemePool.size(), 9u);
    for (size_t t = 0; t < lm.levelThemePool.size(); ++t) {
        SCOPED_TRACE("theme " + std::to_string(t));
        const ThemeList& theme = *lm.levelThemePool[t];
        EXPECT_GE(theme.themeList.size(), 3u);
        for (const auto& palette : theme.themeList) {
            ASSERT_TRUE(palette);
            EXPECT_FALSE(bonusPalettes.count(palette.get())) << "the bonus palette is the bonus levels' own";
            used.insert(palette.get());
        }
        // A theme lasts five wins and (after the first theme's one level) starts two levels past a
        // multiple of five, so its fourth level is the game's bonus level.
        ASSERT_EQ(theme.levels.size(), 5u);
        for (size_t k = 0; k < theme.levels.size(); ++k) {
            const LevelDataContainer& d = theme.levels[k];
            EXPECT_EQ(d.poolType == PoolType::Bonus, k == 3) << "level " << k;
            // A pool still without pieces is covered by the fallback; one with pieces must be long enough.
            const size_t pieces = pools.GetPool(d.poolType).size();
            if (pieces > 0) {
                EXPECT_LE(d.levelLength, static_cast<int>(pieces))
                    << "level " << k << ", pool " << ToString(d.poolType);
            }
            EXPECT_GE(d.levelLength, 1) << "level " << k;
        }
        EXPECT_LT(theme.levels.front().levelLength, theme.levels.back().levelLength)
            << "lengths grow through the theme";
        ASSERT_FALSE(theme.loopLevelIntervals.empty());
        for (const eng::Vec2Int& loop : theme.loopLevelIntervals) {
            EXPECT_LE(loop.x, loop.y);
            EXPECT_LT(loop.x, static_cast<int>(theme.levels.size()));
            EXPECT_LE(loop.y, static_cast<int>(theme.levels.size()));
        }
        for (const DecorVariant& decor : theme.decorItems) {
            EXPECT_FALSE(decor.variants.empty()) << decor.item;
            for (const auto& v : decor.variants) EXPECT_TRUE(v) << decor.item;
        }
    }
    // Every palette of the themes folder is played somewhere.
    for (const auto& file :
         std::filesystem::directory_iterator(std::string(EGGTRAIN_ASSETS_DIR) + "/Themes")) {
        const std::string name = file.path().stem().string();
        auto asset = world->content().LoadAsset<ThemeScriptable>("Themes/" + name);
        ASSERT_TRUE(asset.ok()) << name;
        EXPECT_TRUE(used.count(asset.value().get())) << "Themes/" << name << " is in no theme list";
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// Two hundred won levels from a fresh game: the first theme lasts one level and every later one five,
// the themes come in pool order and then cycle from the fourth, and the bonus levels get the bonus
// roads.
TEST_F(ThemeContentTest, ThemesFollowOneAnotherAndEveryFifthLevelIsABonusRoad) {
    LevelManager& lm = Levels();
    const int last = static_cast<int>(lm.levelThemePool.size()) - 1;
    std::vector<int> order;
    for (int n = 1; n <= 200; ++n) {
        std::shared_ptr<ThemeList> theme = lm.GetLevelTheme();
        theme->GetThemeList();
        const LevelDataContainer& d = theme->GetLevelDataContainer();
        EXPECT_EQ(d.poolType == PoolType::Bonus, n % 5 == 0) << "level " << n;
        if (order.empty() || order.back() != lm.bonusLevelIndex) order.push_back(lm.bonusLevelIndex);
        lm.IncLevelCount();
    }
    // Level 1, then five levels a theme: 1 + 199 / 5 rounded up.
    const size_t runs = 1 + (199 + 4) / 5;
    std::vector<int> expected;
    for (int t = 0; t < last; ++t) expected.push_back(t);
    while (expected.size() < runs)
        for (int t = 3; t < last && expected.size() < runs; ++t) expected.push_back(t);
    EXPECT_EQ(order, expected);
}

// A theme won to its end just before the game closed moves on at the next start.
TEST_F(ThemeContentTest, AThemeCompletedBeforeARestartMovesOnAtTheNextLevel) {
    prefs().SetInt("Level", 10);
    prefs().SetInt("bonusLevelIndex", 0);
    prefs().SetInt("themeLevelIndex", 10);
    prefs().SetFloat("levelOpenPercentage", 100);
    LevelManager& lm = Levels();
    EXPECT_EQ(lm.GetLevelTheme(), lm.levelThemePool[1]);
    EXPECT_EQ(lm.currentTheme->levelIndex, 0);
}

}  // namespace
