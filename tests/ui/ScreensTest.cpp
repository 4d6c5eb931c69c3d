#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "GameFixture.h"
#include "platform/input/Touch.h"
#include "platform/ui/Widgets.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "ui/OpenThemeManager.h"
#include "ui/ProgressBarManager.h"
#include "ui/UIManager.h"
#include "ui/CoinCounter.h"
#include "train/FollowedController.h"
#include "splines/SplineFollower.h"

namespace {

class ScreensTest : public GameFixture {
protected:
    // The scene is loaded and stepped before the singleton is read. A fatal assertion here makes
    // gtest skip the test body, so the tests can use ui without a null check.
    void SetUp() override {
        GameFixture::SetUp();
        LoadMain();
        Frames(3);
        ui = UIManager::Instance().Get();
        ASSERT_NE(ui, nullptr);
        // With no delay, the win and fail panels are up one frame after the request, which is why
        // the tests below step a single frame. The in-game delay is left to the test that measures
        // it.
        ui->_winDelay = ui->_failDelay = 0;
    }
    // Reads the panel's own active flag, not whether its parents are active too.
    bool Shown(const eng::Ref<eng::GameObject>& panel) const { return panel->activeSelf(); }
    UIManager* ui = nullptr;
};

TEST_F(ScreensTest, BeforeGameShowsOneFrameLaterWithTheLevelNumbers) {
    // Before a game the title is the count plus one: a count of 0 gives level 1, with 2 as the
    // next.
    LevelManager::LevelCount = 0;
    ui->SetUI(UIManager::UIState::Ingame, false);
    // Two requests land in the same frame; the later one decides which screen is up after it.
    ui->SetUI(UIManager::UIState::BeforeGame, false);
    EXPECT_TRUE(Shown(ui->_beforeGame)) << "nothing changes within the calling frame";
    Frames(1);
    EXPECT_TRUE(Shown(ui->_beforeGame));
    EXPECT_EQ(ui->_levelText->text, "LEVEL 1");
    EXPECT_EQ(ui->_inGameLevelText->text, "1");
    EXPECT_EQ(ui->_inGameNextLevelText->text, "2");
}

TEST_F(ScreensTest, WinTextsReadTheRaisedCountAndBlinkRestarts) {
    LevelManager::LevelCount = 4;
    GameManager::I()->WinGame();
    EXPECT_EQ(LevelManager::LevelCount, 5);
    Frames(1);
    EXPECT_TRUE(Shown(ui->_winUI));
    EXPECT_EQ(ui->_levelText->text, "LEVEL 5");
    EXPECT_EQ(ui->_inGameNextLevelText->text, "6");
    // Continue brings the next level's screen with the blink restarted.
    ui->_blinkObject->SetActive(false);
    GameManager::I()->WinToBeforeFunction();
    Frames(1);
    EXPECT_TRUE(ui->_blinkObject->activeSelf());
    EXPECT_EQ(ui->_levelText->text, "LEVEL 6");
    EXPECT_EQ(ui->_inGameLevelText->text, "6");
    EXPECT_EQ(ui->_inGameNextLevelText->text, "7");
}

TEST_F(ScreensTest, FailAndNoneAndBadStates) {
    ui->SetUI(UIManager::UIState::BeforeGame, false);
    Frames(1);
    const std::string title = ui->_levelText->text;
    ui->SetUI(UIManager::UIState::Fail, false);
    Frames(1);
    EXPECT_TRUE(Shown(ui->_failUI));
    EXPECT_EQ(ui->_levelText->text, title) << "the fail screen changes no text";

    ui->SetUI(UIManager::UIState::None, false);
    Frames(1);
    for (auto* panel : {&ui->_beforeGame, &ui->_inGameUI, &ui->_winUI, &ui->_failUI})
        EXPECT_FALSE(Shown(*panel));

    // A panel is put up first; otherwise the check that the bad state hides everything would pass
    // with nothing to hide.
    ui->SetUI(UIManager::UIState::Ingame, false);
    Frames(1);
    ui->SetUI(UIManager::UIState::falan, false);
    Frames(1);
    // The state is rejected only after the hide has run: one error is logged, and the previous
    // panel does not come back.
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "argument out of range: state: 6"), 1) << log.Dump();
    EXPECT_FALSE(Shown(ui->_inGameUI)) << "all panels hidden";
}

TEST_F(ScreensTest, DelaysShowOnALaterStep) {
    // 0.1 s is six frames of 1/60 s. Counting the frame that hides the old panels, the new one
    // appears on the seventh: still down after 1 + 5, up after one more.
    ui->_inGameDelay = 0.1f;
    ui->SetUI(UIManager::UIState::Ingame, false);
    Frames(1);
    EXPECT_FALSE(Shown(ui->_inGameUI));
    // The hide ran in that frame; the delay then runs out six frames of 1/60 s later.
    Frames(5);
    EXPECT_FALSE(Shown(ui->_inGameUI));
    Frames(1);
    EXPECT_TRUE(Shown(ui->_inGameUI));
}

TEST_F(ScreensTest, CoinTextsAndOverlappingBumps) {
    ui->SetCoin("12");
    ui->SetWinCoin("+3");
    EXPECT_EQ(ui->_coinText->text, "12");
    EXPECT_EQ(ui->_coinGainedThisLevelText->text, "+3");
    // The bump scales the parent of the text, so the scale is read there and not on the text
    // itself.
    eng::Transform& counter = *ui->_coinText->transform().parent();
    ui->BumpCoin();
    Frames(18);
    EXPECT_NEAR(counter.localScale().x, 1.1f, 1e-3f) << "up to 1.1 over 0.3 s";
    // A second bump while the first comes back runs alongside it; both end at 1.
    Frames(6);
    ui->BumpCoin();
    Frames(60);
    EXPECT_NEAR(counter.localScale().x, 1.0f, 1e-3f);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(ScreensTest, CycleMarkersFollowTheLevelCount) {
    ProgressBarManager& bar = *ProgressBarManager::Instance();
    struct Case {
        int levelCount;
        int checks;
        int current;  // -1: none
        float fill;
    };
    // Markers repeat every five levels: the number of checks is the count modulo 5, so 7 gives 2
    // and 9 gives 4. The current marker sits just after the checks and is absent when all four are
    // set. The bar gains a quarter per check after the first, so 3 checks fill 0.5.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {7, 2, 2, 0.25f}, {3, 3, 3, 0.5f}, {9, 4, -1, 0.75f}};
    for (const Case& c : cases) {
        LevelManager::LevelCount = c.levelCount;
        bar.SetBeforeGameProgressBar();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bar._checks[static_cast<size_t>(i)]->activeSelf(), i < c.checks)
                << c.levelCount << " check " << i;
            // No index equals -1, so that case demands that all four current markers are off.
            EXPECT_EQ(bar._currents[static_cast<size_t>(i)]->activeSelf(), i == c.current) << c.levelCount;
        }
        EXPECT_FLOAT_EQ(bar.levelFill->fillAmount, c.fill);
    }
}

// Wins one after the other in one session: the glow and its label come only with the win that fills
// the panel, never again on the partial wins after it.
TEST_F(ScreensTest, ThemeUnlockFillsAFifthPerWin) {
    OpenThemeManager& panel = *OpenThemeManager::Instance();
    ui->_winUI->SetActive(true);
    struct Case {
        int levelCount;
        const char* text;
        bool particle;
    };
    const Case cases[] = {{1, "%20", false}, {4, "%80", false}, {5, "%100", true}, {6, "%20", false}, {7, "%40", false}};
    for (const Case& c : cases) {
        LevelManager::LevelCount = c.levelCount;
        panel.StartEndUI();
        Frames(70);
        EXPECT_EQ(panel._text->text, c.text) << "P = " << c.levelCount;
        EXPECT_EQ(panel._particle->activeInHierarchy(), c.particle) << "P = " << c.levelCount;
    }
    EXPECT_EQ(panel._frontImg->sprite, panel._imgs.at(1)) << "P = 6 starts the second picture";
}

// The count-up waits for the panel: with the authored delay the player sees it from its start.
TEST_F(ScreensTest, TheCountUpStartsWhenTheWinPanelShows) {
    ui->_winDelay = 0.5f;
    OpenThemeManager& panel = *OpenThemeManager::Instance();
    LevelManager::LevelCount = 2;
    GameManager::I()->WinGame();
    std::vector<std::string> seen;
    for (int frame = 0; frame < 120; ++frame) {
        Frames(1);
        if (ui->_winUI->activeSelf() && (seen.empty() || seen.back() != panel._text->text))
            seen.push_back(panel._text->text);
    }
    ASSERT_GE(seen.size(), 10u) << "it counts up on screen";
    EXPECT_EQ(seen.front(), "%20");
    EXPECT_EQ(seen.back(), "%40");
}

// Every full panel of the first pass through the themes shows the picture of the theme it unlocks:
// the one the next level is played in (its leading palette names the picture).
TEST_F(ScreensTest, AFullPanelShowsTheThemeItUnlocks) {
    OpenThemeManager& panel = *OpenThemeManager::Instance();
    LevelManager& levels = *LevelManager::Instance();
    const int themes = static_cast<int>(levels.levelThemePool.size()) - 1;
    int unlocked = 0;
    for (int p = 0; levels.bonusLevelIndex + 1 < themes; ++p) {
        levels.GetLevelTheme();
        LevelManager::LevelCount = p;
        const bool full = LevelManager::ThemeUnlockAfterWin(p) == 1.0f;
        // Order matters: the panel reads the count as it was before the win, so it has to start
        // before IncLevelCount. The theme is fetched again after that, when it is the next
        // level's.
        if (full) panel.StartEndUI();
        levels.IncLevelCount();
        if (!full) continue;
        const std::string prefix = "Sprites/Theme";
        const std::string& sprite = panel._frontImg->sprite;
        // Must stop the test on a mismatch, since the substr below cuts off the prefix by length
        // alone.
        ASSERT_EQ(sprite.rfind(prefix, 0), 0u) << sprite;
        auto pictured = world->content().LoadAsset<ThemeScriptable>("Themes/" + sprite.substr(prefix.size()));
        ASSERT_TRUE(pictured.ok()) << pictured.error();
        EXPECT_EQ(levels.GetLevelTheme()->themeList.front(), pictured.value()) << "win " << p + 1 << ": " << sprite;
        ++unlocked;
    }
    // Guards against a loop that never met a full panel and so compared nothing.
    EXPECT_EQ(unlocked, themes - 1);
}

TEST_F(ScreensTest, AWinsUnlockStepCountsFromTheLevelsBeforeTheWin) {
    OpenThemeManager& panel = *OpenThemeManager::Instance();
    struct Case {
        int levelCount;
        // Lowest number and last text shown while the panel counts up.
        int from;
        const char* last;
        bool particle;
    };
    // The first win of a fresh game comes before the first cycle: it counts up from 0.
    const Case cases[] = {{0, 0, "%100", true}, {2, 20, "%40", false}, {5, 80, "%100", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelCount);
        LevelManager::LevelCount = c.levelCount;
        GameManager::LevelEnded = false;
        GameManager::I()->WinGame();
        EXPECT_EQ(LevelManager::LevelCount, c.levelCount + 1);
        int lowest = 1000;
        for (int frame = 0; frame < 70; ++frame) {
            ASSERT_EQ(panel._text->text.rfind('%', 0), 0u) << panel._text->text;
            lowest = std::min(lowest, std::stoi(panel._text->text.substr(1)));
            EXPECT_GE(panel._frontImg->fillAmount, 0.0f);
            Frames(1);
        }
        EXPECT_GE(lowest, c.from);
        EXPECT_LT(lowest, c.from + 5);
        EXPECT_EQ(panel._text->text, c.last);
        EXPECT_EQ(panel._particle->activeSelf(), c.particle);
    }
}

// The eggs a level is won with are banked as coins; the counter counts up to the new total on the win
// screen and bumps. The bank saturates, and a broken stored value counts as none.
TEST_F(ScreensTest, WonEggsAreBankedAsCoinsAndCountedUpOnTheWinScreen) {
    ui->_winDelay = 0.5f;
    const int eggs = static_cast<int>(LevelManager::_currentLevel->currentFollowController->eggiesList.size());
    ASSERT_GT(eggs, 0);
    struct Case {
        int stored;
        int from, to;
    };
    const Case cases[] = {{10, 10, 10 + eggs}, {INT_MAX - 1, INT_MAX - 1, INT_MAX}, {-5, 0, eggs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        prefs().SetInt("Coins", c.stored);
        GameManager::LevelEnded = false;
        GameManager::I()->WinGame();
        EXPECT_EQ(prefs().GetInt("Coins"), c.to);
        eng::Transform& counter = *ui->_coinText->transform().parent();
        std::vector<long long> shown;
        float biggest = 0;
        for (int frame = 0; frame < 120; ++frame) {
            Frames(1);
            if (!ui->_winUI->activeSelf()) continue;
            const long long n = std::stoll(ui->_coinText->text);
            if (shown.empty() || shown.back() != n) shown.push_back(n);
            biggest = std::max(biggest, counter.localScale().x);
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), c.from) << "the count starts when the panel shows";
        EXPECT_EQ(shown.back(), c.to);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(ui->_coinGainedThisLevelText->text, "+" + std::to_string(c.to - c.from));
        EXPECT_GT(biggest, 1.05f) << "the bump";
        Frames(60);
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "stored \"Coins\" is -5, below 0; counted as 0"), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// In game, the train's eggs are counted; a bonus level shows its banner before it starts.
TEST_F(ScreensTest, InGameEggCountAndTheBonusBanner) {
    CoinCounter& coins = *CoinCounter::Instance();
    GameManager::I()->BeforeGameStartButton();
    Frames(2);
    FollowedController& train = *LevelManager::_currentLevel->currentFollowController;
    EXPECT_EQ(coins._eggText->text, std::to_string(train.eggiesList.size()));
    eng::Touch().Press(0);
    for (int i = 0; i < 60 * 30 && train.eggiesList.size() < 2; ++i) Frames(1);
    eng::Touch().Release(0);
    ASSERT_GE(train.eggiesList.size(), 2u);
    Frames(1);
    EXPECT_EQ(coins._eggText->text, std::to_string(train.eggiesList.size()));

    for (int levelCount : {3, 4}) {
        LevelManager::LevelCount = levelCount;
        GameManager::I()->WinToBeforeFunction();
        Frames(2);
        EXPECT_EQ(ui->_bonusUI->activeSelf(), levelCount + 1 == 5) << "level " << levelCount + 1;
        GameManager::I()->BeforeGameStartButton();
        Frames(2);
        EXPECT_FALSE(ui->_bonusUI->activeSelf()) << "the banner goes with the before-game screen";
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// Focus lost while a finger holds the train: nothing moves (the train, a screen's delay, a tween)
// until the window comes back, and the finger then counts as lifted.
TEST_F(ScreensTest, GoingToTheBackgroundHoldsPlay) {
    GameManager::I()->BeforeGameStartButton();
    Frames(1);
    FollowedController& train = *LevelManager::_currentLevel->currentFollowController;
    const eng::Transform& head = train.splineFollower->transform();
    const eng::Vec3 from = head.position();
    eng::Touch().Press(0);
    Frames(20);
    ASSERT_NE(head.position(), from) << "the held train runs";
    ui->_failDelay = 0.2f;
    ui->SetUI(UIManager::UIState::Fail, false);
    ui->BumpCoin();
    Frames(2);
    const eng::Transform& counter = *ui->_coinText->transform().parent();
    const eng::Vec3 at = head.position();
    const float scale = counter.localScale().x;
    const float time = eng::Time::time();

    world->SetApplicationPause(true);
    Frames(120);
    EXPECT_EQ(head.position(), at) << "the train stops";
    EXPECT_FALSE(ui->_failUI->activeSelf()) << "the delay waits";
    EXPECT_EQ(counter.localScale().x, scale) << "the tween waits";
    EXPECT_EQ(eng::Time::time(), time);

    world->SetApplicationPause(false);
    eng::Touch().Release(0);
    Frames(20);
    EXPECT_TRUE(ui->_failUI->activeSelf());
    EXPECT_NE(counter.localScale().x, scale);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// The main scene as a player meets it: every screen change comes from a tap on the screen, at
// the place the button is drawn on the 1080 x 1920 canvas, through the touch input.
class ScreenTapsTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        LoadMain();
        Frames(3);
        ui = UIManager::Instance().Get();
        ASSERT_NE(ui, nullptr);
    }
    // A finger down at (x, y) of the canvas (y up), lifted on the next frame.
    void Tap(float x, float y) {
        eng::Touch().Press(1, eng::CanvasToTouch(eng::World::Current(), eng::Vec2(x, y)));
        Frames(1);
        eng::Touch().Release(1);
        Frames(2);
    }
    // Screens whose panel is up.
    std::string Shown() const {
        std::string shown;
        for (auto [panel, name] : {std::pair{ui->_beforeGame, "before"}, {ui->_inGameUI, "ingame"},
                                   {ui->_winUI, "win"}, {ui->_failUI, "fail"}})
            if (panel->activeSelf()) shown += std::string(shown.empty() ? "" : "+") + name;
        return shown;
    }
    UIManager* ui = nullptr;
};

TEST_F(ScreenTapsTest, StartWinContinueFailRetryByTaps) {
    constexpr float kStart[] = {540, 300}, kContinue[] = {540, 330}, kRetry[] = {540, 580};
    ASSERT_EQ(Shown(), "before");
    // The continue button's place does nothing while its screen is hidden.
    Tap(kContinue[0], 1000);
    EXPECT_EQ(Shown(), "before");
    EXPECT_FALSE(GameManager::CanPlay);

    Tap(kStart[0], kStart[1]);
    EXPECT_EQ(Shown(), "ingame");
    EXPECT_TRUE(GameManager::CanPlay);
    // Hold until the train reaches the end of the first road.
    eng::Touch().Press(0);
    // Gives up after 3600 frames, a minute of game time, so a train that never arrives fails the
    // assertion below instead of hanging.
    for (int i = 0; i < 60 * 60 && log.Count("Win : 1") == 0; ++i) Frames(1);
    eng::Touch().Release(0);
    ASSERT_EQ(log.Count("Win : 1"), 1) << log.Dump();
    // This fixture keeps the scene's win and fail delays, so the panel needs more than the usual
    // frame or two.
    Frames(40);
    EXPECT_EQ(Shown(), "win");
    EXPECT_EQ(LevelManager::LevelCount, 1);

    // Held across the tap because _currentLevel is about to be replaced; the reference turns false
    // once the level it points to is destroyed.
    const eng::Ref<LevelScript> first = LevelManager::_currentLevel;
    Tap(kContinue[0], kContinue[1]);
    EXPECT_EQ(Shown(), "before");
    EXPECT_EQ(ui->_levelText->text, "LEVEL 2");
    EXPECT_FALSE(first) << "the won level is gone";
    ASSERT_TRUE(LevelManager::_currentLevel);

    Tap(kStart[0], kStart[1]);
    EXPECT_EQ(log.Count("Start : 2"), 1) << log.Dump();
    GameManager::I()->Fail();
    Frames(40);
    EXPECT_EQ(Shown(), "fail");
    const eng::Ref<LevelScript> failed = LevelManager::_currentLevel;
    Tap(kRetry[0], kRetry[1]);
    EXPECT_EQ(Shown(), "before");
    EXPECT_EQ(ui->_levelText->text, "LEVEL 2") << "a failed level is played again";
    EXPECT_FALSE(failed);
    Tap(kStart[0], kStart[1]);
    // The second start logs the same number as the first, so failing did not raise the count.
    EXPECT_EQ(log.Count("Start : 2"), 2);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
    // The road's end and the finish zone both end a level: neither is a fault.
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0) << log.Dump();
}

// The main scene with one piece of its content broken: the load names the file and the field, or
// the fault is named when it is met, and nothing else goes wrong.
TEST_F(GameFixture, BrokenScreenContentIsNamedInOneMessage) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* file;  // under scenes/
        const char* from;
        const char* to;
        std::vector<const char*> mentions;
    };
    // A fault in a part the main scene places names the scene, the part and the object in it.
    const Case cases[] = {
        {"a missing clip", "Main.json", "\"Audio/Pop.wav\"", "\"Audio/Plop.wav\"",
         {"Main.json", "sounds[1].Clip", "Audio/Plop.wav"}},
        {"a button bound to no operation", "parts/UI.json", "GameManager.BeforeGameStartButton()",
         "GameManager.BeforeGameStart()",
         {"Main.json", "parts/UI.json", "StartButton", "onClick", "GameManager.BeforeGameStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = fs::path(dataDir) / "content";
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& entry : fs::directory_iterator(EGGTRAIN_ASSETS_DIR))
            if (entry.path().filename() != "scenes") fs::create_directory_symlink(entry.path(), root / entry.path().filename());
        fs::copy(fs::path(EGGTRAIN_ASSETS_DIR) / "scenes", root / "scenes", fs::copy_options::recursive);
        std::stringstream original;
        original << std::ifstream(root / "scenes" / c.file).rdbuf();
        std::string text = original.str();
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        std::ofstream(root / "scenes" / c.file) << text;
        world->content().SetRoot(root.string());
        auto scene = world->content().LoadTemplate("scenes/Main");
        ASSERT_FALSE(scene.ok());
        for (const char* part : c.mentions) EXPECT_NE(scene.error().find(part), std::string::npos) << scene.error();
    }

    // A sound name that is not in the list, met when the button is pressed.
    world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
    LoadMain();
    Frames(3);
    eng::Button& music = *UIManager::Instance()->musicButton;
    music.onClick.front().argument = "Clik";
    music.Click();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "Ses adı yanlış  :  Clik"), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
}

}  // namespace
