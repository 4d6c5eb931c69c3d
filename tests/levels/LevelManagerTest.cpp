/*
 * Checks how LevelManager picks and advances levels and themes, stores progress and copes with
 * damaged prefs or templates, then runs the levelnames command-line tool as a child process. The
 * manager tests either call methods on a manager that is kept inactive, with lists they fill in
 * themselves, or load the main scene and step frames. LevelCount and _currentLevel are static and
 * shared by all managers, so tests set or read them on the class. Progress moves in a fixed order:
 * GetLevelTheme chooses currentTheme, then IncLevelCount records a win on it and writes the prefs.
 */
#include <climits>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "ChildProcess.h"
#include "GameFixture.h"
#include "TestWorld.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"

namespace {

// Supplies managers and theme lists small enough that the expected index can be worked out by
// hand.
class LevelManagerTest : public GameFixture {
protected:
    // A LevelManager on an inactive object: fields set by the test, no lifecycle runs.
    LevelManager& Bare(std::vector<std::string> names, std::vector<std::string> bonus) {
        eng::GameObject& go = world->CreateObject("Levels");
        // Deactivated before the component is added; on an active object the manager would wake
        // with its lists still empty.
        go.SetActive(false);
        LevelManager& lm = go.AddComponent<LevelManager>();
        lm._levelNames = std::move(names);
        lm._bonusLevelNames = std::move(bonus);
        return lm;
    }
    // Builds a separate ThemeList for each index, so a test can tell themes apart by comparing
    // pointers. Theme i holds a single level of length i, and its progress fields keep their
    // defaults.
    static std::vector<std::shared_ptr<ThemeList>> Themes(int count) {
        std::vector<std::shared_ptr<ThemeList>> pool;
        for (int i = 0; i < count; ++i) {
            auto t = std::make_shared<ThemeList>();
            t->levels = {{PoolType::PoolTypeA, i}};
            pool.push_back(t);
        }
        return pool;
    }
};

// Ordinary levels skip the bonus turns when they walk their list: the index is (n - n / 5) % size.
// LevelCount 5 gives n = 6, 6 - 1 = 5 and 5 % 3 = 2, so "C". Bonus levels use (n / 5 - 1) % size:
// LevelCount 9 gives n = 10, 2 - 1 = 1, so "Y", and LevelCount 14 wraps back to "X".
TEST_F(LevelManagerTest, LevelCountChoosesTheTemplateName) {
    LevelManager& lm = Bare({"A", "B", "C"}, {"X", "Y"});
    struct Case {
        int levelCount;
        const char* name;
    };
    // n = LevelCount + 1; every fifth n is a bonus level.
    const Case cases[] = {
        {0, "B"}, {1, "C"}, {2, "A"},  {3, "B"},  {4, "X"},  {5, "C"},
        {6, "A"}, {9, "Y"}, {10, "A"}, {14, "X"}, {19, "Y"}, {20, "C"},
    };
    for (const Case& c : cases) {
        LevelManager::LevelCount = c.levelCount;
        const int n = c.levelCount + 1;
        // Same choice between the two lists as in play; both getters read the static LevelCount
        // rather than take an argument.
        const std::string name = n % 5 == 0 ? lm.GetBonusName() : lm.GetLevelName();
        EXPECT_EQ(name, c.name) << "LevelCount " << c.levelCount;
    }
}

// An empty list leaves no index to wrap to, so both getters must throw instead of returning an
// empty name. LevelCount 4 makes n = 5, a bonus turn.
TEST_F(LevelManagerTest, EmptyNameListsFailAsIndexErrors) {
    LevelManager& lm = Bare({}, {});
    LevelManager::LevelCount = 0;
    EXPECT_THROW(lm.GetLevelName(), eng::IndexOutOfRangeError);
    LevelManager::LevelCount = 4;
    EXPECT_THROW(lm.GetBonusName(), eng::IndexOutOfRangeError);
}

TEST_F(LevelManagerTest, NextThemeWrapsToThreeBeforeTheLastTheme) {
    struct Case {
        int themes;
        int from;
        std::vector<int> expected;
    };
    // A step that would land on the last theme goes to index 3 instead. With 8 themes, 6 + 1 = 7
    // is the last, so the sequence is 3, 4, 5, 6 and then 3 again. With 5 themes, 3 + 1 = 4 is the
    // last, so the index stays at 3. With 4 themes, 3 is itself the last and is still where the
    // wrap ends.
    const Case cases[] = {
        {8, 6, {3, 4, 5, 6, 3}},
        {4, 0, {1, 2, 3, 3}},
        {5, 2, {3, 3, 3}},
        {6, 0, {1, 2, 3, 4, 3}},
    };
    for (const Case& c : cases) {
        LevelManager& lm = Bare({"A"}, {"X"});
        lm.levelThemePool = Themes(c.themes);
        lm.bonusLevelIndex = c.from;
        for (int expected : c.expected) {
            // A value other than the default, set before the call, so the check for 0 below proves
            // a reset and not just an untouched field.
            lm.levelThemePool[static_cast<size_t>(expected)]->levelIndex = 9;
            std::shared_ptr<ThemeList> theme = lm.GetNextTheme();
            EXPECT_EQ(lm.bonusLevelIndex, expected) << c.themes << " themes from " << c.from;
            EXPECT_EQ(prefs().GetInt("bonusLevelIndex", -1), expected);
            EXPECT_EQ(theme, lm.levelThemePool[static_cast<size_t>(expected)]);
            EXPECT_EQ(theme->levelIndex, 0) << "a theme starts afresh when it becomes current";
        }
    }
}

// GetLevelTheme keeps the stored theme until its percentage reaches 100, and then steps to the
// next one itself. The value 99.999 guards against a rounded comparison that would move on early.
TEST_F(LevelManagerTest, ThemeMovesOnOnlyWhenExactlyComplete) {
    LevelManager& lm = Bare({"A"}, {"X"});
    lm.levelThemePool = Themes(6);
    lm.levelThemePool[1]->levelOpenPercentage = 99.999f;
    lm.bonusLevelIndex = 1;
    EXPECT_EQ(lm.GetLevelTheme(), lm.levelThemePool[1]);
    lm.levelThemePool[1]->levelOpenPercentage = 100;
    EXPECT_EQ(lm.GetLevelTheme(), lm.levelThemePool[2]);
    EXPECT_EQ(lm.currentTheme, lm.levelThemePool[2]);
}

TEST_F(LevelManagerTest, IncLevelCountStoresThemeProgressAndCount) {
    LevelManager& lm = Bare({"A"}, {"X"});
    lm.levelThemePool = Themes(4);
    // Chooses currentTheme, the theme whose level index and percentage IncLevelCount goes on to
    // change.
    lm.GetLevelTheme();
    LevelManager::LevelCount = 3;
    lm.IncLevelCount();
    EXPECT_EQ(LevelManager::LevelCount, 4);
    EXPECT_EQ(prefs().GetInt("Level", -1), 4);
    EXPECT_EQ(prefs().GetInt("themeLevelIndex", -1), 1);
    // The percentage follows from the count before the win: 3 % 5 = 3 steps of 20 give 60. A
    // remainder of 0 gives 100, which is why the very first win completes its theme.
    EXPECT_FLOAT_EQ(prefs().GetFloat("levelOpenPercentage", -1), 60) << "the fourth win of a cycle";
}

TEST_F(LevelManagerTest, WinsUnlockTheNextThemeEveryFiveLevels) {
    LevelManager& lm = Bare({"A"}, {"X"});
    lm.levelThemePool = Themes(6);
    LevelManager::LevelCount = 0;
    struct Win {
        // The theme the level was played in, and its percentage after the win.
        int theme;
        float percent;
    };
    // The first win of a fresh game completes the one-level first theme.
    const Win wins[] = {{0, 100}, {1, 20}, {1, 40}, {1, 60}, {1, 80},  {1, 100},
                        {2, 20},  {2, 40}, {2, 60}, {2, 80}, {2, 100}, {3, 20}};
    // The theme changes at the start of the level after the completing win, not at the win. The
    // sixth win therefore still reports theme 1 at 100, and the GetLevelTheme call of the seventh
    // pass moves to theme 2, whose first win gives 20.
    for (const Win& w : wins) {
        SCOPED_TRACE(LevelManager::LevelCount + 1);
        // What each level does as it is assembled.
        lm.GetLevelTheme();
        EXPECT_EQ(lm.bonusLevelIndex, w.theme);
        // The default of 0 matters on the first pass, when no theme change has stored the key yet.
        EXPECT_EQ(prefs().GetInt("bonusLevelIndex", 0), w.theme);
        lm.IncLevelCount();
        EXPECT_FLOAT_EQ(lm.currentTheme->levelOpenPercentage, w.percent);
        EXPECT_FLOAT_EQ(prefs().GetFloat("levelOpenPercentage", -1), w.percent);
        EXPECT_EQ(prefs().GetInt("themeLevelIndex", -1), lm.currentTheme->levelIndex);
    }
    EXPECT_EQ(LevelManager::LevelCount, 12);
    // Entering theme 3 reset its index to 0, and the twelfth win, its first, raised it to 1.
    EXPECT_EQ(lm.currentTheme->levelIndex, 1) << "a new theme starts from its first level";
}

TEST_F(LevelManagerTest, ShuffleIsAnUnbiasedPermutation) {
    // counts[value][position] over many shuffles of 0..3: every value reaches every position,
    // including its own (a shuffle that never leaves an element in place is biased).
    int counts[4][4] = {};
    for (int round = 0; round < 4000; ++round) {
        std::vector<int> v = {0, 1, 2, 3};
        LevelManager::Shuffle(v);
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        // Sorting a copy must give back the input, which shows that no value was lost or doubled.
        // ASSERT stops at the first bad round, before v's values are used as indices into counts.
        ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));
        for (int pos = 0; pos < 4; ++pos) ++counts[v[static_cast<size_t>(pos)]][pos];
    }
    // 4000 rounds over 4 positions put each value in each position about 1000 times. The standard
    // deviation is sqrt(4000 * 1/4 * 3/4), about 27, so a tolerance of 150 is more than five
    // deviations: wide enough for chance, narrow enough to catch a bias.
    for (auto& row : counts)
        for (int c : row) EXPECT_NEAR(c, 1000, 150);
    // Zero elements is an edge case for a loop that counts down from size() - 1, as the unsigned
    // size would wrap round.
    std::vector<int> empty;
    LevelManager::Shuffle(empty);
    EXPECT_TRUE(empty.empty());
}

TEST_F(LevelManagerTest, FreshInstallPlaysLevelOneThenTheFirstBonus) {
    LoadMain();
    Frames(2);
    EXPECT_EQ(LevelManager::LevelCount, 0);
    ASSERT_TRUE(LevelManager::_currentLevel);
    EXPECT_EQ(LevelManager::_currentLevel->gameObject().name, "Level_2") << "the first level takes index 1";
    LevelManager::LevelCount = 4;
    LevelManager::Instance()->SendNewLevel();
    // LevelCount 4 gives n = 5, the first bonus turn. No frame is stepped in between, so
    // SendNewLevel must have replaced _currentLevel by the time it returns.
    EXPECT_EQ(LevelManager::_currentLevel->gameObject().name, "Bonus_1");
}

TEST_F(LevelManagerTest, SetStartLevelForcesAndStoresTheCount) {
    eng::TemplateRef main = world->content().Load("scenes/Main");
    ASSERT_TRUE(main);
    eng::GameObject& scene = eng::Instantiate(*main);
    // Instantiate woke the scene already; build a second manager the way content would set it.
    LevelManager& original = *scene.GetComponentInChildren<LevelManager>();
    eng::GameObject& holder = world->CreateObject("Forced");
    // Inactive while the clone is added and its fields are set, so that the manager wakes at
    // SetActive(true) with the forced start level already in place.
    holder.SetActive(false);
    LevelManager& forced =
        static_cast<LevelManager&>(holder.AddComponentInstance(eng::CloneComponent(original)));
    forced._setStartLevel = true;
    forced._levelIndex = 12;
    // The clone has been taken by now; the reference `original` dangles after this line and must
    // not be used again. Removing the scene's manager leaves the forced one to start the game.
    world->DestroyImmediate(original.gameObject());
    holder.SetActive(true);
    EXPECT_EQ(LevelManager::LevelCount, 12);
    EXPECT_EQ(prefs().GetInt("Level", -1), 12);
    Frames(2);
    // The log counts levels from one, so LevelCount 12 appears as level 13.
    EXPECT_EQ(log.Count("level 13:"), 1) << log.Dump();
}

// Stored values outside their range are each named in one warning and replaced by 0, after which
// the game starts as on a fresh install.
TEST_F(LevelManagerTest, DamagedStoredProgressIsNamedAndReplaced) {
    struct Case {
        int level, bonus, themeIndex;
        std::vector<const char*> warnings;
    };
    // The second case stores a valid bonusLevelIndex of 0, so two warnings are expected there and
    // three in the first.
    const Case cases[] = {
        {-4, 9, -2, {"\"Level\" -4", "\"bonusLevelIndex\" 9", "\"themeLevelIndex\" -2"}},
        // One win more would overflow these.
        {INT_MAX, 0, INT_MAX, {"\"Level\" 2147483647", "\"themeLevelIndex\" 2147483647"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The test framework has already run SetUp for the body and will run TearDown after it.
        // Calling the pair in this order renews the fixture for each case and keeps those outer
        // calls balanced.
        TearDown();
        SetUp();
        // The prefs must be written before LoadMain, since the manager reads them as the scene
        // starts.
        prefs().SetInt("Level", c.level);
        prefs().SetInt("bonusLevelIndex", c.bonus);
        prefs().SetInt("themeLevelIndex", c.themeIndex);
        log.Clear();
        LoadMain();
        Frames(2);
        for (const char* warning : c.warnings)
            EXPECT_EQ(log.Count(eng::LogLevel::Warning, warning), 1) << log.Dump();
        // The total is checked as well, so that a warning about anything else fails the case.
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), static_cast<int>(c.warnings.size())) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
        EXPECT_EQ(LevelManager::LevelCount, 0);
        EXPECT_TRUE(LevelManager::_currentLevel);
        // The corrections are stored: the next start has nothing to warn about.
        EXPECT_EQ(prefs().GetInt("Level", -1), 0);
        EXPECT_EQ(prefs().GetInt("bonusLevelIndex", -1), 0);
        EXPECT_EQ(prefs().GetInt("themeLevelIndex", -1), 0);
    }
}

// At their upper limits the level count and the theme's level index stay where they are when a win
// is recorded, and the capped count is what gets stored.
TEST_F(LevelManagerTest, CountsSaturateInsteadOfOverflowing) {
    LevelManager& lm = Bare({"A"}, {"X"});
    lm.levelThemePool = Themes(4);
    lm.GetLevelTheme();
    LevelManager::LevelCount = 1'000'000'000;
    lm.currentTheme->levelIndex = ThemeList::kMaxLevelIndex;
    lm.IncLevelCount();
    EXPECT_EQ(LevelManager::LevelCount, 1'000'000'000);
    EXPECT_EQ(lm.currentTheme->levelIndex, ThemeList::kMaxLevelIndex);
    EXPECT_EQ(prefs().GetInt("Level", -1), 1'000'000'000);
}

// A copy of the game's content with extra level templates beside the good ones.
class BrokenLevelTest : public LevelManagerTest {
protected:
    // Call it before LoadMain, so that the scene and its levels come from the copy, and once per
    // SetUp: a recursive copy without an overwrite option throws when a target file already
    // exists. A name that matches an existing level replaces that level in the copy.
    void UseContentWith(const std::vector<std::pair<std::string, std::string>>& levels) {
        const std::string root = dataDir + "/assets";
        std::filesystem::copy(EGGTRAIN_ASSETS_DIR, root, std::filesystem::copy_options::recursive);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before SetRoot makes it reachable.
        for (const auto& [name, text] : levels) std::ofstream(root + "/Levels/" + name + ".json") << text;
        world->content().SetRoot(root);
    }
};

TEST_F(BrokenLevelTest, ALevelThatCannotBeBuiltIsNamedOnceAndTheNextNamePlays) {
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    // Each case fails at a later stage: no file, a field that refers to an object that does not
    // exist, a template without the script, and a script whose road cannot be assembled. An empty
    // text means that no file is written.
    const Case cases[] = {
        {"Missing", "", "not found"},
        {"BadField", R"({"name": "BadField", "components": [{"type": "LevelScript", "_levelRoadParent": "Nope"}]})",
         "'Nope'"},
        {"NoScript", R"({"name": "NoScript"})", "no LevelScript"},
        // Loads, but the road cannot be assembled: the road parent is the level itself.
        {"RoadOnRoot", R"({"name": "RoadOnRoot", "components": [{"type": "LevelScript", "_levelRoadParent": "."}]})",
         "the road parent has no parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.text.empty())
            UseContentWith({});
        else
            UseContentWith({{c.name, c.text}});
        LoadMain();
        // The first level takes index 1 of the list.
        LevelManager::Instance()->_levelNames = {"Level_1", c.name};
        // Levels are built while frames run, so the names set above are in time for the first one.
        // Clearing the log here leaves only what the build itself reports.
        log.Clear();
        Frames(120);
        // Still one error after 120 frames: a failed level must not be tried again on each frame.
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
        EXPECT_EQ(log.Count(eng::LogLevel::Error, std::string("Levels/") + c.name + " cannot be built"), 1);
        EXPECT_EQ(log.Count(eng::LogLevel::Error, c.why), 1) << log.Dump();
        ASSERT_TRUE(LevelManager::_currentLevel);
        EXPECT_EQ(LevelManager::_currentLevel->gameObject().name, "Level_1");
        EXPECT_EQ(log.Count("level 1: theme"), 1) << "the next level's road is built";
        // Skipped for the rest of the run: the next time its turn comes, it is passed over silently.
        LevelManager::LevelCount = 2;
        // LevelCount 2 gives n = 3, and 3 % 2 = 1 points at the broken name again. The error count
        // below stays at 1, so it was skipped without a second report.
        LevelManager::Instance()->SendNewLevel();
        Frames(2);
        EXPECT_EQ(LevelManager::_currentLevel->gameObject().name, "Level_1");
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
    }
}

TEST_F(BrokenLevelTest, WhenNoLevelCanBeBuiltThatIsSaidOnceAndNothingFailsPerFrame) {
    UseContentWith({{"NoScript", R"({"name": "NoScript"})"}});
    LoadMain();
    eng::Ref<LevelManager> lm = LevelManager::Instance();
    lm->_levelNames = {"NoScript", "Missing"};
    // Emptied so that no bonus template can stand in for the broken levels.
    lm->_bonusLevelNames = {};
    log.Clear();
    Frames(300);
    // One error for NoScript, one for Missing and one saying that the lists are exhausted; 300
    // frames add no more.
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 3) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "no level of the lists can be built"), 1) << log.Dump();
    EXPECT_FALSE(LevelManager::_currentLevel);
}

TEST_F(LevelManagerTest, AuthoringListsAndChecksNames) {
    LevelManager& lm = Bare({"Level_1", "Missing"}, {"Bonus_2", "Gone"});
    // Fills _tempLevelNames from the content and leaves _levelNames alone, so "Missing" is still
    // there for CheckLevelNames to find.
    lm.GetLevelNames();
    EXPECT_EQ(lm._tempLevelNames, (std::vector<std::string>{"Level_1", "Level_2", "Level_3"}));
    EXPECT_EQ(log.Count("3 adet level temp array içine konuldu."), 1);
    lm.CheckLevelNames();
    lm.CheckBonusNames();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "Error name level :  Missing"), 1);
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "Error name bonus :  Gone"), 1);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 2);
    // Has to come after the checks, because it overwrites the list that holds the bad name.
    lm.SetLevelNames();
    EXPECT_EQ(lm._levelNames, lm._tempLevelNames);
    EXPECT_EQ(log.Count("Level isimleri asıl array içine aktarıldı."), 1);
    // Unlike the level names, bonus names go straight into the list in use, with no temporary list
    // between.
    lm.GetBonuseNames();
    EXPECT_EQ(lm._bonusLevelNames, (std::vector<std::string>{"Bonus_1", "Bonus_2"}));
}

// The levelnames tool on a content folder of its own. `set` writes the whole scene part, replacing
// what was there; a run that fails leaves the old part as it was.
TEST(LevelNamesTool, SetWritesTheWholePartAndFailsCleanly) {
    // An existing part with names that no case has files for, so leftovers show up after a
    // successful run and lost contents after a failed one.
    const std::string stale = "{\"name\": \"LevelManager\", \"components\": [{\"type\": \"LevelManager\", "
                              "\"_levelNames\": [\"Old\"], \"_bonusLevelNames\": [\"Gone\"]}]}\n";
    struct Case {
        const char* what;
        std::vector<std::string> levels;  // files in Levels/; "-" for no folder
        std::vector<std::string> bonus;   // files in Bonus/; "-" for no folder
        int exitCode;
        const char* message;              // in the output, when the run fails
        bool blockWrite = false;
    };
    // In the first case digit runs compare as numbers: 2 comes before 10, and "02b" follows "2"
    // because the numbers are equal and the suffix decides. An empty list and "-" are different
    // failures: the folder exists without templates, or does not exist.
    const Case cases[] = {
        {"natural order", {"Level_10", "Level_2", "Level_1", "Level_02b"}, {"Bonus_1"}, 0, nullptr},
        {"no bonus templates", {"Level_1"}, {}, 1, "no bonus templates"},
        {"missing Levels folder", {"-"}, {"Bonus_1"}, 1, "Levels: no such folder"},
        {"missing Bonus folder", {"Level_1"}, {"-"}, 1, "Bonus: no such folder"},
        {"failed write", {"Level_1"}, {"Bonus_1"}, 1, "cannot write", true},
    };
    const std::string part = "/scenes/parts/LevelNames.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::test::TempDir dir;
        const auto folder = [&](const char* name, const std::vector<std::string>& files) {
            if (files.size() == 1 && files[0] == "-") return;
            std::filesystem::create_directories(std::filesystem::path(dir.path()) / name);
            for (const auto& f : files) dir.Write(std::string(name) + "/" + f + ".json", "{\"name\": \"L\"}");
        };
        folder("Levels", c.levels);
        folder("Bonus", c.bonus);
        // dir.Write takes a path relative to the folder, hence the leading slash is cut off.
        dir.Write(part.substr(1), stale);
        // A folder where the temporary file goes makes the write fail, even for root.
        if (c.blockWrite) std::filesystem::create_directories(dir.path() + part + ".tmp");

        const ProcessResult r = RunProcess(std::string(EGGTRAIN_LEVELNAMES) + " set --assets " + dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        // Opened in binary so that the comparison sees the exact bytes, line endings included.
        std::ifstream in(dir.path() + part, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.exitCode == 0) {
            // The whole text is compared, which fixes the order of the keys, the indentation and
            // the final newline along with the names.
            EXPECT_EQ(after,
                      "{\n"
                      "  \"name\": \"LevelManager\",\n"
                      "  \"components\": [\n"
                      "    {\n"
                      "      \"type\": \"LevelManager\",\n"
                      "      \"_bonusLevelNames\": [\n"
                      "        \"Bonus_1\"\n"
                      "      ],\n"
                      "      \"_levelNames\": [\n"
                      "        \"Level_1\",\n"
                      "        \"Level_2\",\n"
                      "        \"Level_02b\",\n"
                      "        \"Level_10\"\n"
                      "      ]\n"
                      "    }\n"
                      "  ]\n"
                      "}\n");
        } else {
            EXPECT_EQ(after, stale) << "a failed run leaves the part as it was";
            // The message is null in the successful case, so it may be read in this branch only.
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
        // Tests for a regular file, not mere existence: in the blocked case a folder of that name
        // is still there, and what must not remain is a half-finished temporary file.
        EXPECT_FALSE(std::filesystem::is_regular_file(dir.path() + part + ".tmp"));
    }
}

// --out writes the part elsewhere (the rebuild check's temporary folder); options of the other
// commands are refused rather than ignored.
TEST(LevelNamesTool, SetWritesWhereOutSaysAndRefusesOtherCommandsOptions) {
    eng::test::TempDir dir;
    for (const char* f : {"Levels/Level_1", "Bonus/Bonus_1"}) dir.Write(std::string(f) + ".json", "{\"name\": \"L\"}");
    const std::string tool = std::string(EGGTRAIN_LEVELNAMES) + " ";
    const ProcessResult r = RunProcess(tool + "set --assets " + dir.path() + " --out " + dir.path() + "/Names.json");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/Names.json"));
    // With --out the default location must stay untouched; even its parent folder is not created.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/scenes"));
    // Exit code 2 marks a command line that is refused, as opposed to 1 for a run that started and
    // failed.
    EXPECT_EQ(RunProcess(tool + "set --assets " + dir.path() + " --scene scenes/Main").exitCode, 2);
    EXPECT_EQ(RunProcess(tool + "check --assets " + dir.path() + " --out x.json").exitCode, 2);
}

TEST(LevelNamesTool, ListsInNaturalOrder) {
    eng::test::TempDir dir;
    for (const char* f : {"Levels/Level_10", "Levels/Level_2", "Levels/Level_1", "Bonus/Bonus_12", "Bonus/Bonus_3"})
        dir.Write(std::string(f) + ".json", "{\"name\": \"L\"}");
    const ProcessResult r = RunProcess(std::string(EGGTRAIN_LEVELNAMES) + " list --assets " + dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Cuts out the listing from the first "Levels/" to the end of the line holding the last
    // "Bonus/", so other output before or after it does not affect the comparison.
    const size_t at = r.output.find("Levels/");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at, r.output.find('\n', r.output.rfind("Bonus/")) + 1 - at),
              "Levels/Level_1\nLevels/Level_2\nLevels/Level_10\nBonus/Bonus_3\nBonus/Bonus_12\n");
}

}  // namespace
