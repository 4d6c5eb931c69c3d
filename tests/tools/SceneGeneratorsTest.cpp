// The generated parts of the main scene: each is exactly what its generator writes today, and the
// scene that places them gets every field they set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "ChildProcess.h"
#include "GameFixture.h"
#include "TempDir.h"
#include "levels/LevelManager.h"
#include "ui/UIManager.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every committed part rebuilds byte for byte, so that nobody hand-edits one and loses the edit at
// the next run of its generator.
TEST(SceneGenerators, EachPartRebuildsByteForByte) {
    const fs::path source = EGGTRAIN_SOURCE_DIR;
    const fs::path parts = fs::path(EGGTRAIN_ASSETS_DIR) / "scenes" / "parts";
    eng::test::TempDir out;
    struct Case {
        const char* part;
        std::string command;  // writes the part into the temporary folder
    };
    const Case cases[] = {
        {"UI.json", "python3 " + (source / "tools/author-ui.py").string() + " --out " + out.path()},
        {"ThemeLists.json", "python3 " + (source / "tools/author-theme-lists.py").string() + " --out " + out.path()},
        {"LevelNames.json", std::string(EGGTRAIN_LEVELNAMES) + " set --out " + out.path() + "/LevelNames.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const ProcessResult r = RunProcess(c.command);
        ASSERT_EQ(r.exitCode, 0) << c.command << "\n" << r.output;
        const std::string committed = ReadText(parts / c.part);
        ASSERT_FALSE(committed.empty()) << parts / c.part;
        EXPECT_TRUE(ReadText(fs::path(out.path()) / c.part) == committed)
            << "rebuild with: " << c.command.substr(0, c.command.find(" --out"));
    }
    // Only the parts: nothing half-written is left beside them.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out.path())) ++files;
    EXPECT_EQ(files, 3);
}

// The level manager's fields come from three files (the level names, the theme pool laid over
// them, the main scene's own setting), the interface's references from a part of its own: all of
// it arrives on the one object each, with references landing inside the interface.
TEST_F(GameFixture, TheMainSceneGetsEveryFieldItsPartsSet) {
    eng::GameObject& scene = LoadMain();
    LevelManager& levels = *scene.GetComponentInChildren<LevelManager>();
    EXPECT_EQ(levels.gameObject().Path(), "Main/LevelManager");
    EXPECT_EQ(levels._levelNames.size(), world->content().ListTemplates("Levels").size());
    EXPECT_EQ(levels._bonusLevelNames.size(), world->content().ListTemplates("Bonus").size());
    ASSERT_TRUE(levels.followedPrefab);
    EXPECT_EQ(levels.followedPrefab->path(), "Train/Train");
    auto part = world->content().ReadJson("scenes/parts/ThemeLists.json");
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(levels.levelThemePool.size(), part.value()["components"][0]["levelThemePool"].size());

    UIManager& ui = *scene.GetComponentInChildren<UIManager>();
    EXPECT_EQ(ui.gameObject().Path(), "Main/UI");
    ASSERT_TRUE(ui._winUI && ui._levelText && ui.musicButton);
    EXPECT_EQ(ui._winUI->Path(), "Main/UI/Win");
    EXPECT_EQ(ui._levelText->gameObject().Path(), "Main/UI/BeforeGame/Header/LevelText");
    EXPECT_EQ(ui.musicButton->gameObject().Path(), "Main/UI/MusicButton");
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
