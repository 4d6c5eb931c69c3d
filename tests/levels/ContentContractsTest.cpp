// What level assembly relies on is checked where the content comes in: each broken contract is one
// error naming the file and the field, and a piece whose road has no spline stops the build of that
// level (reported once), never the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GameFixture.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "splines/Spline.h"

namespace {

using ::testing::HasSubstr;

class ContentContractsTest : public GameFixture {};

TEST_F(ContentContractsTest, EmptyListsAndNegativeLengthsAreContentErrors) {
    struct Case {
        const char* name;
        const char* component;
        const char* mentions;
    };
    const Case cases[] = {
        {"an empty pool", R"({ "type": "ProceduralPool", "Pools": [ { "type": "PoolTypeA", "typeFreeObjects": [] } ] })",
         "ProceduralPool.Pools[0].typeFreeObjects: an empty list"},
        {"no pools", R"({ "type": "ProceduralPool", "Pools": [] })", "Pools: an empty list"},
        {"no bonus levels", R"({ "type": "LevelManager", "_bonusLevelNames": [] })", "_bonusLevelNames: an empty list"},
        {"a negative length",
         R"({ "type": "LevelManager", "levelThemePool": [ { "levels": [ { "poolType": "PoolTypeA", "levelLength": -3 } ] } ] })",
         "levelLength: -3 is outside the allowed range"},
    };
    eng::test::TempDir content;
    world->content().SetRoot(content.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        content.Write("Broken.json", std::string(R"({ "name": "Scene", "components": [ )") + c.component + " ] }");
        EXPECT_EQ(world->content().Load("Broken"), nullptr);
        ASSERT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
        EXPECT_THAT(log.Lines().back().message, HasSubstr("Broken.json"));
        EXPECT_THAT(log.Lines().back().message, HasSubstr(c.mentions));
    }
}

// The start piece's road without its Spline: the level is reported as not built, and the frames go
// on.
TEST_F(ContentContractsTest, ARoadPieceWithoutItsSplineIsReportedNotCrashed) {
    // The game's content with one more piece beside it.
    eng::test::TempDir content;
    for (const auto& entry : std::filesystem::directory_iterator(EGGTRAIN_ASSETS_DIR))
        std::filesystem::create_symlink(entry.path(), content.path() + "/" + entry.path().filename().string());
    content.Write("NoSpline.json", R"({ "name": "NoSpline", "children": [ { "name": "Exit" }, { "name": "Entry" },
        { "name": "Road", "components": [ { "type": "SplineMeshRenderer" } ] } ] })");
    world->content().SetRoot(content.path());
    LoadMain();
    eng::TemplateRef broken = world->content().Load("NoSpline");
    ASSERT_TRUE(broken) << log.Dump();
    ProceduralPool::Instance()->Start = broken;
    Frames(30);
    // Every level needs the start piece: each is reported as not built, and the frames go on.
    EXPECT_GE(log.Count(eng::LogLevel::Error, "(piece 'NoSpline': the SplineMeshRenderer on 'Road' has no Spline beside it)"), 1)
        << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "no level of the lists can be built"), 1) << log.Dump();
}

}  // namespace
