/*
 * Checks how a ThemeList hands out level descriptions, draws one of its themes and tracks
 * progress, plus the piece pools the descriptions refer to. levelIndex drives the list: below the
 * size of levels it picks a description directly, and past the end an index is drawn from
 * loopLevelIntervals and kept in the static tempLoopIndex, shared by all lists. Progress lives in
 * the preferences, so SaveThemeList on one list and GetThemeList on another pass it on. The last
 * tests look at pool lookup, PoolType numbers and the main scene's content.
 */
#include <set>

#include "GameFixture.h"
#include "levels/ProceduralPool.h"
#include "levels/ThemeList.h"

namespace {

using ThemeListTest = GameFixture;

// levelLength equals the position in the list, so the length returned tells which description was
// chosen.
ThemeList FiveLevels() {
    ThemeList t;
    for (int i = 0; i < 5; ++i) t.levels.push_back({PoolType::PoolTypeA, i});
    return t;
}

TEST_F(ThemeListTest, DescriptionsComeInOrderThenFromTheLoop) {
    ThemeList t = FiveLevels();
    t.loopLevelIntervals = {{2, 5}};
    t.levelIndex = 4;
    EXPECT_EQ(t.GetLevelDataContainer().levelLength, 4);
    t.levelIndex = 5;
    // Index 5 is one past the last description, so each call draws anew from 2 up to but not
    // including 5. 300 draws make missing one of the three values practically impossible.
    std::set<int> drawn;
    for (int i = 0; i < 300; ++i) drawn.insert(t.GetLevelDataContainer().levelLength);
    EXPECT_EQ(drawn, (std::set<int>{2, 3, 4})) << "the upper bound is exclusive";
    EXPECT_EQ(ThemeList::tempLoopIndex >= 2 && ThemeList::tempLoopIndex <= 4, true);
}

TEST_F(ThemeListTest, LoopEdgeCases) {
    ThemeList t = FiveLevels();
    t.levelIndex = 7;
    // Equal bounds would make an empty range under the exclusive rule, yet the lower bound is
    // still returned.
    t.loopLevelIntervals = {{3, 3}};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.GetLevelDataContainer().levelLength, 3);
    t.loopLevelIntervals.clear();
    EXPECT_THROW(t.GetLevelDataContainer(), eng::IndexOutOfRangeError);
    // With no levels even index 0 is past the end, and no interval is there to fall back on.
    ThemeList empty;
    EXPECT_THROW(empty.GetLevelDataContainer(), eng::IndexOutOfRangeError);
    EXPECT_THROW(empty.GetRandomTheme(), eng::IndexOutOfRangeError);
}

TEST_F(ThemeListTest, ProgressLoadsSavesAndResets) {
    ThemeList t = FiveLevels();
    t.levelIndex = 3;
    t.levelOpenPercentage = 42;
    t.GetThemeList();
    EXPECT_EQ(t.levelIndex, 0) << "no stored keys: defaults";
    EXPECT_FLOAT_EQ(t.levelOpenPercentage, 0);

    t.levelIndex = 3;
    t.levelOpenPercentage = 60;
    t.SaveThemeList();
    ThemeList other = FiveLevels();
    other.GetThemeList();
    EXPECT_EQ(other.levelIndex, 3);
    EXPECT_FLOAT_EQ(other.levelOpenPercentage, 60);

    ThemeList::tempLoopIndex = 4;
    t.isDone = true;
    t.Reset();
    EXPECT_FALSE(t.isDone);
    EXPECT_EQ(ThemeList::tempLoopIndex, 0);
    // The fallback of -1 tells a stored 0 from a missing key: Reset must write the zeros.
    EXPECT_EQ(prefs().GetInt("themeLevelIndex", -1), 0);
    EXPECT_FLOAT_EQ(prefs().GetFloat("levelOpenPercentage", -1), 0);
}

// The share of the descriptions played, exactly 100 once every one is (the exact value moves the game
// on), and no further; a theme without descriptions never completes.
TEST_F(ThemeListTest, AWonLevelRaisesTheShareOfTheThemePlayed) {
    ThemeList theme;
    theme.levels.resize(3);
    const float expected[] = {100.0f / 3, 200.0f / 3, 100, 100};
    for (float share : expected) {
        theme.LevelWon();
        EXPECT_FLOAT_EQ(theme.levelOpenPercentage, share);
    }
    EXPECT_EQ(theme.levelOpenPercentage, 100.0f);
    // The index keeps counting beyond the three descriptions while the share stays at 100.
    EXPECT_EQ(theme.levelIndex, 4);
    ThemeList empty;
    empty.LevelWon();
    EXPECT_EQ(empty.levelOpenPercentage, 0.0f);
}

TEST_F(ThemeListTest, RandomThemeComesFromTheList) {
    auto a = std::make_shared<ThemeScriptable>();
    auto b = std::make_shared<ThemeScriptable>();
    ThemeList t;
    t.themeList = {a, b};
    std::set<const ThemeScriptable*> seen;
    for (int i = 0; i < 100; ++i) seen.insert(t.GetRandomTheme().get());
    EXPECT_EQ(seen, (std::set<const ThemeScriptable*>{a.get(), b.get()}));
}

TEST_F(ThemeListTest, PoolLookupUsesTheFirstMatchingEntry) {
    eng::GameObject& go = world->CreateObject("Pools");
    ProceduralPool& pools = go.AddComponent<ProceduralPool>();
    eng::TemplateRef first = world->content().Load("Pieces/Straight");
    eng::TemplateRef second = world->content().Load("Pieces/SBend");
    ASSERT_TRUE(first && second);
    // Two entries have the same type; merging them would give three pieces and taking the last
    // would give one.
    pools.Pools = {{PoolType::PoolTypeB, {first, second}}, {PoolType::PoolTypeB, {second}}};
    std::vector<eng::TemplateRef> got = pools.GetPool(PoolType::PoolTypeB);
    EXPECT_EQ(got, (std::vector<eng::TemplateRef>{first, second}));
    got.clear();
    EXPECT_EQ(pools.GetPool(PoolType::PoolTypeB).size(), 2u) << "the caller owns the list it gets";
    EXPECT_TRUE(pools.GetPool(PoolType::LoopFirst).empty());
}

TEST_F(ThemeListTest, PoolTypesKeepTheirStoredNumbers) {
    struct Case {
        PoolType type;
        int number;
        const char* name;
    };
    // Numbers are checked as well as names, since inserting an enumerator in the middle would
    // shift the later numbers and change the meaning of stored ones.
    const Case cases[] = {
        {PoolType::PoolTypeA, 0, "PoolTypeA"}, {PoolType::Deneme, 5, "Deneme"},
        {PoolType::Asansor, 8, "Asansor"},     {PoolType::Pool1to5Level, 10, "Pool1to5Level"},
        {PoolType::Mixer1, 30, "Mixer1"},      {PoolType::LoopFirst, 39, "LoopFirst"}};
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.type), c.number);
        EXPECT_STREQ(ToString(c.type), c.name);
    }
}

TEST_F(ThemeListTest, MainSceneContentLoads) {
    eng::TemplateRef main = world->content().Load("scenes/Main");
    ASSERT_TRUE(main) << log.Dump();
    eng::GameObject& scene = eng::Instantiate(*main);
    const ProceduralPool* pools = scene.GetComponentInChildren<ProceduralPool>();
    ASSERT_NE(pools, nullptr);
    EXPECT_TRUE(pools->Start && pools->LevelEnd);
    ASSERT_GE(pools->Pools.size(), 3u);
    // Records read their own "type" fields (only a component entry's "type" names its class).
    EXPECT_EQ(pools->Pools[0].type, PoolType::PoolTypeA);
    EXPECT_EQ(pools->Pools[2].type, PoolType::PoolTypeC);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
