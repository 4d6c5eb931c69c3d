// Theme colouring: a colour theme recolours the shared materials of the scene's colour groups; the
// colour themes' authoring operations; the game's own groups and themes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ChildProcess.h"
#include "GameFixture.h"
#include "TestWorld.h"
#include "levels/LevelManager.h"
#include "levels/ThemeChanger.h"
#include "platform/EngineServices.h"
#include "platform/content/Content.h"
#include "platform/core/Errors.h"

namespace {

using eng::Color;
using ::testing::HasSubstr;

// Materials from Mat start grey, which no test theme uses as a group colour, so a property that is
// still grey after ChangeTheme was not written.
const Color kRed(1, 0, 0, 1), kBlue(0, 0, 1, 1), kGreen(0, 1, 0, 1), kGrey(0.5f, 0.5f, 0.5f, 1);

// Shared by the tests with hand-made materials and by those that load the game's own scene. The
// hand-made ones chain the helpers: Mat gives a material, Changer wires it to a colour group, and
// ListOf(Theme(...)) is what ChangeTheme is then given.
class ThemeChangerTest : public GameFixture {
protected:
    std::shared_ptr<eng::Material> Mat(const std::string& property) {
        auto m = std::make_shared<eng::Material>();
        m->SetColor(property, kGrey);
        return m;
    }

    // A changer awake on its own object with the given containers.
    ThemeChanger& Changer(std::vector<ColorGroupContainer> containers) {
        // The object stays inactive while the changer is added and filled, so the changer wakes
        // with its containers in place. typesToGroupContainers, which the tests read straight
        // afterwards, is built from them; waking first would find groupContainers empty.
        eng::GameObject& go = world->CreateObject("ThemeChanger");
        go.SetActive(false);
        ThemeChanger& c = go.AddComponent<ThemeChanger>();
        c.groupContainers = std::move(containers);
        go.SetActive(true);
        return c;
    }

    // ChangeTheme takes a list, not a theme. With a single entry there is no doubt which theme
    // gets applied.
    static std::shared_ptr<ThemeList> ListOf(std::vector<eng::Asset<ThemeScriptable>> themes) {
        auto list = std::make_shared<ThemeList>();
        list->themeList = std::move(themes);
        return list;
    }

    static eng::Asset<ThemeScriptable> Theme(std::map<GroupType, Color> colors) {
        auto t = std::make_shared<ThemeScriptable>();
        t->newGroupColors = std::move(colors);
        return t;
    }
};

// Compares by distance over all four channels, so a wrong alpha fails too. The small tolerance
// absorbs float rounding, for example from gradient mixing or from colours read back from a file.
void ExpectColor(const Color& actual, const Color& expected) {
    EXPECT_LT(glm::length(actual - expected), 1e-5f)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

// Covers the mismatches in both directions: groups with materials but no colour in the theme, and
// a colour whose group has no materials. The decor material also belongs to two groups through
// different properties, so it must end with a blue _Color and a red _Rim.
TEST_F(ThemeChangerTest, AThemeRecoloursOnlyTheGroupsItHasColoursFor) {
    auto ground = Mat("_Color"), decor = Mat("_Color"), obstacle = Mat("_Color"), sky = Mat("_SkyLow"),
         fog = Mat("_FogColor");
    // Two Ground containers share a material, under different properties.
    ThemeChanger& changer = Changer({
        {GroupType::Ground, {{ground, "_Color"}}},
        {GroupType::Decor, {{decor, "_Color"}}},
        {GroupType::Obstacles, {{obstacle, "_Color"}}},
        {GroupType::SkyBoxLow, {{sky, "_SkyLow"}}},
        {GroupType::Ground, {{ground, "_Rim"}, {decor, "_Rim"}}},
        {GroupType::S_RendererFog, {{fog, "_FogColor"}}},
    });
    // An assertion that stops the test, because the next line indexes the second container.
    ASSERT_EQ(changer.typesToGroupContainers[GroupType::Ground].size(), 2u);
    EXPECT_EQ(changer.typesToGroupContainers[GroupType::Ground][1].memberInfos[0].colorPropertyString, "_Rim")
        << "containers of one group keep their scene order";

    // VehicleBody has no container here; its colour must be passed over without an error.
    auto theme =
        Theme({{GroupType::Ground, kRed}, {GroupType::Decor, kBlue}, {GroupType::VehicleBody, kGreen}});
    changer.ChangeTheme(ListOf({theme}));
    EXPECT_EQ(changer.currentTheme, theme);
    ExpectColor(ground->GetColor("_Color"), kRed);
    ExpectColor(ground->GetColor("_Rim"), kRed);
    ExpectColor(decor->GetColor("_Color"), kBlue);
    ExpectColor(decor->GetColor("_Rim"), kRed);
    // The first pair spells out its type and fixes the element type of the list, which lets the
    // others be bare braces.
    for (auto& [mat, property] : {std::pair{obstacle, "_Color"}, {sky, "_SkyLow"}, {fog, "_FogColor"}})
        ExpectColor(mat->GetColor(property), kGrey);
}

TEST_F(ThemeChangerTest, TheThemeAppliedLastIsNotWrittenAgain) {
    auto ground = Mat("_Color");
    ThemeChanger& changer = Changer({{GroupType::Ground, {{ground, "_Color"}}}});
    auto theme = Theme({{GroupType::Ground, kRed}});
    changer.ChangeTheme(ListOf({theme}));
    // Painting by hand leaves a probe: had the second ChangeTheme written the theme again, the
    // ground would be red instead of blue.
    ground->SetColor(kBlue);
    changer.ChangeTheme(ListOf({theme}));
    ExpectColor(ground->color(), kBlue);

    // A different theme must still be written, so the skip depends on which theme is current and
    // does not block later changes.
    changer.ChangeTheme(ListOf({Theme({{GroupType::Ground, kGreen}})}));
    ExpectColor(ground->color(), kGreen);
}

// The null Decor material sits between two good groups. Ground turns red before the throw,
// Obstacles is never reached and stays grey, and currentTheme stays null, so a half-applied theme
// does not count as the current one.
TEST_F(ThemeChangerTest, FailuresLeaveTheRestOfTheThemeUnapplied) {
    auto ground = Mat("_Color"), obstacle = Mat("_Color");
    // Groups are applied in GroupType order: Ground (3), Decor (4), Obstacles (5).
    ThemeChanger& changer = Changer({
        {GroupType::Ground, {{ground, "_Color"}}},
        {GroupType::Decor, {{nullptr, "_Color"}}},
        {GroupType::Obstacles, {{obstacle, "_Color"}}},
    });
    auto theme =
        Theme({{GroupType::Ground, kRed}, {GroupType::Decor, kBlue}, {GroupType::Obstacles, kGreen}});
    EXPECT_THROW(changer.ChangeTheme(ListOf({theme})), eng::NullReferenceError);
    ExpectColor(ground->color(), kRed);
    ExpectColor(obstacle->color(), kGrey);
    EXPECT_EQ(changer.currentTheme, nullptr);

    // An empty list has no theme to pick, and the throw comes before any material is touched: the
    // ground keeps the red of the failed attempt above.
    EXPECT_THROW(changer.ChangeTheme(ListOf({})), eng::IndexOutOfRangeError);
    ExpectColor(ground->color(), kRed);
}

TEST(ThemeScriptableTest, ANewAssetHasTheAuthoringDefaults) {
    ThemeScriptable t;
    EXPECT_TRUE(t.newGroupColors.empty());
    EXPECT_FLOAT_EQ(t.fogColorPercentageOnGradient, 50);
    EXPECT_FLOAT_EQ(t.groundHeightFogColorPercentageOnGradient, 50);
    // The fog starts as opaque black and the gradient's zero colour as fully transparent black.
    // They differ in alpha alone, which ExpectColor does compare.
    ExpectColor(t.fogColor, Color(0, 0, 0, 1));
    ExpectColor(t.gradientZeroColor, Color(0, 0, 0, 0));
    ExpectColor(t.zeroKey.color, Color(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(t.oneKey.time, 1);
    ExpectColor(t.oneKey.color, Color(0, 0, 0, 1));
}

TEST(ThemeScriptableTest, TheGradientGivesTheSkyAndFogColours) {
    ThemeScriptable t;
    // Both fog groups start green, a colour the red to blue gradient cannot give, so the checks
    // can tell which entries the gradient operations overwrite.
    t.newGroupColors[GroupType::S_RendererFog] = kGreen;
    t.newGroupColors[GroupType::GroundHeightFog] = kGreen;
    t.gradientZeroColor = kRed;
    t.gradientOneColor = kBlue;
    t.OnGradientColorsChanged();
    // Both percentages are at their default of 50, so each fog colour is halfway: red (1, 0, 0)
    // and blue (0, 0, 1) give (0.5, 0, 0.5).
    const Color mid(0.5f, 0, 0.5f, 1);
    ExpectColor(t.fogColor, mid);
    ExpectColor(t.groundHeightFogColor, mid);
    ExpectColor(t.newGroupColors.at(GroupType::SkyBoxLow), kRed);
    ExpectColor(t.newGroupColors.at(GroupType::SkyBoxHigh), kBlue);
    ExpectColor(t.newGroupColors.at(GroupType::GroundHeightFog), mid);
    // The fog colour reaches the fogColor field but not the S_RendererFog entry, whereas the
    // ground height fog goes to both its field and its group.
    ExpectColor(t.newGroupColors.at(GroupType::S_RendererFog), kGreen);

    // 0 percent is the gradient's zero end, here red, and 100 percent its one end, here blue.
    t.fogColorPercentageOnGradient = 0;
    t.OnFogPercentageChanged();
    ExpectColor(t.fogColor, kRed);
    ExpectColor(t.newGroupColors.at(GroupType::S_RendererFog), kGreen);
    t.groundHeightFogColorPercentageOnGradient = 100;
    t.OnHeightFogPercentageChanged();
    ExpectColor(t.newGroupColors.at(GroupType::GroundHeightFog), kBlue);
}

// Ground is staged twice, red and then green, and ends green. Decor already has grey in the theme
// and is replaced by the staged blue, so three staged entries leave two groups.
TEST(ThemeScriptableTest, StagedColoursMoveIntoTheThemeLaterOnesWinning) {
    ThemeScriptable t;
    t.newGroupColors[GroupType::Decor] = kGrey;
    t.colorsToAddGroupColors = {
        {GroupType::Ground, kRed}, {GroupType::Decor, kBlue}, {GroupType::Ground, kGreen}};
    t.AddFromList();
    EXPECT_TRUE(t.colorsToAddGroupColors.empty());
    ASSERT_EQ(t.newGroupColors.size(), 2u);
    ExpectColor(t.newGroupColors.at(GroupType::Ground), kGreen);
    ExpectColor(t.newGroupColors.at(GroupType::Decor), kBlue);
}

// The authoring command runs the same operations on a file and writes back what it reads.
TEST(ThemeToolTest, BuildsAThemeFileStepByStepAndNamesBadArguments) {
    eng::test::TempDir dir;
    // Serves twice: as the folder of the file the tool writes, and as the content root under which
    // the same file loads as "Test".
    const std::string& pattern = dir.path();
    const std::string file = pattern + "/Test.json";
    const std::string tool = EGGTRAIN_THEMETOOL;
    // Each step is its own process, so the file alone carries state from one to the next. The
    // order matters: add-from-list needs both staged colours, and height-fog needs the gradient,
    // from which 0 percent takes the red end. A failed step therefore ends the test at once.
    for (const std::string& step :
         {"new " + file, "gradient " + file + " '#FF0000' '#0000FF'", "stage " + file + " Ground '#336699'",
          "stage " + file + " S_RendererFog '#00FF00'", "add-from-list " + file,
          "height-fog " + file + " 0"}) {
        const ProcessResult r = RunProcess(tool + " " + step);
        ASSERT_EQ(r.exitCode, 0) << step << ": " << r.output;
    }
    eng::EngineWorld world;
    world.content().SetRoot(pattern);
    auto loaded = world.content().LoadAsset<ThemeScriptable>("Test");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const ThemeScriptable& t = *loaded.value();
    EXPECT_TRUE(t.colorsToAddGroupColors.empty());
    // The hex channels 33, 66 and 99 are 51, 102 and 153 of 255, hence 0.2, 0.4 and 0.6; with no
    // alpha given it is 1.
    ExpectColor(t.newGroupColors.at(GroupType::Ground), Color(0.2f, 0.4f, 0.6f, 1));
    ExpectColor(t.newGroupColors.at(GroupType::S_RendererFog), kGreen);
    ExpectColor(t.newGroupColors.at(GroupType::SkyBoxHigh), kBlue);
    ExpectColor(t.newGroupColors.at(GroupType::GroundHeightFog), kRed);
    // Still the gradient's midpoint: staging green for S_RendererFog changes the group's entry and
    // not this field.
    ExpectColor(t.fogColor, Color(0.5f, 0, 0.5f, 1));

    struct Case {
        std::string args, message;
    };
    // An unknown group, a colour that is not in hex form, a percentage above 100 and a missing
    // file. Each message must quote the offending argument, so that an author sees what to
    // correct.
    const Case bad[] = {
        {"stage " + file + " Grass '#00FF00'", "'Grass' is not a colour group"},
        {"stage " + file + " Ground green", "colour 'green'"},
        {"fog " + file + " 150", "percent '150'"},
        {"show " + pattern + "/Missing.json", "Missing.json: no such file"},
    };
    for (const Case& c : bad) {
        const ProcessResult r = RunProcess(tool + " " + c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_THAT(r.output, HasSubstr(c.message)) << c.args;
    }
}

// The game's scene: every colour group names materials, and the colour themes are distinct and all
// in use.
TEST_F(ThemeChangerTest, TheSceneRecoloursItsSharedMaterialsByTheme) {
    LoadMain();
    Frames(3);
    eng::Ref<ThemeChanger> changer = ThemeChanger::I();
    ASSERT_TRUE(changer) << log.Dump();
    // Walks the enum's own names, so a group added to GroupType fails here until the scene has a
    // container for it.
    for (const auto& [group, name] : eng::EnumNames<GroupType>::Get()) {
        auto it = changer->typesToGroupContainers.find(group);
        ASSERT_TRUE(it != changer->typesToGroupContainers.end()) << name;
        for (const ColorGroupContainer& c : it->second)
            for (const MaterialAndColorName& m : c.memberInfos) {
                ASSERT_TRUE(m.currentMat) << name;
                // A misspelt property name in the scene would show up here.
                EXPECT_TRUE(m.currentMat->HasColor(m.colorPropertyString))
                    << name << " " << m.colorPropertyString;
            }
    }
    ASSERT_TRUE(changer->currentTheme) << log.Dump();
    // Loading by path must give the very material the scene uses; a separate copy would not carry
    // the theme's colour.
    auto ground = eng::LoadMaterial(world->content(), "Materials/Ground");
    ASSERT_TRUE(ground.ok()) << ground.error();
    ExpectColor(ground.value()->color(), changer->currentTheme->newGroupColors.at(GroupType::Ground));

    // A theme that stands in several lists counts once in used. Ground colours are kept by value,
    // so two themes with the same ground make grounds the smaller set and fail the last check.
    std::set<eng::Asset<ThemeScriptable>> used;
    std::set<std::vector<float>> grounds;
    for (const auto& list : LevelManager::Instance()->levelThemePool)
        for (const auto& theme : list->themeList) {
            used.insert(theme);
            EXPECT_EQ(theme->newGroupColors.size(), 10u) << "every group, the road's two included";
            const Color g = theme->newGroupColors.at(GroupType::Ground);
            grounds.insert({g.x, g.y, g.z});
        }
    EXPECT_GE(used.size(), 8u);
    EXPECT_EQ(grounds.size(), used.size()) << "every theme has its own ground colour";
}

// A bonus level wears the bonus palette, and the level after it its theme's colours again.
TEST_F(ThemeChangerTest, BonusLevelsWearTheirOwnPalette) {
    // Stored before LoadMain so that the scene starts on this level, which is a bonus level.
    prefs().SetInt("Level", 4);
    LoadMain();
    Frames(3);
    auto bonus = world->content().LoadAsset<ThemeScriptable>("Themes/Bonus");
    ASSERT_TRUE(bonus.ok()) << bonus.error();
    eng::Ref<ThemeChanger> changer = ThemeChanger::I();
    ASSERT_TRUE(changer);
    EXPECT_EQ(changer->currentTheme, bonus.value()) << log.Dump();
    auto ground = eng::LoadMaterial(world->content(), "Materials/Ground");
    ASSERT_TRUE(ground.ok()) << ground.error();
    ExpectColor(ground.value()->color(), bonus.value()->newGroupColors.at(GroupType::Ground));

    // The count goes up first, so that the level sent next is the one after the bonus level.
    LevelManager::Instance()->IncLevelCount();
    LevelManager::Instance()->SendNewLevel();
    Frames(2);
    // LevelManager's currentTheme is a list of palettes, while the changer's is the single palette
    // in use. Which one gets picked is left open, so the check is for membership.
    const auto& palettes = LevelManager::Instance()->currentTheme->themeList;
    EXPECT_NE(std::find(palettes.begin(), palettes.end(), changer->currentTheme), palettes.end());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
