// The same seed builds the same levels whether the pieces' extrusions were built before (and are
// shown from the cache) or are built afresh for every level.
#include "GameFixture.h"
#include "LevelPrint.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "splines/SplineMeshRenderer.h"

namespace {

class LevelBuildIdentityTest : public GameFixture {
protected:
    // The prints of the first `count` levels as the program plays them one after the other.
    std::vector<std::string> BuildLevels(int count, bool fresh) {
        LoadMain();
        Frames(1);
        std::vector<std::string> prints;
        LevelManager& levels = *LevelManager::Instance();
        for (int n = 0; n < count; ++n) {
            if (fresh) SplineMeshRenderer::ClearExtrusionCache();
            LevelManager::LevelCount = n;
            levels.SendNewLevel();
            Frames(1);
            LevelScript* level = LevelManager::_currentLevel.Get();
            EXPECT_NE(level, nullptr) << log.Dump();
            if (!level) break;
            prints.push_back(level_print::Of(*level));
        }
        return prints;
    }
};

TEST_F(LevelBuildIdentityTest, CachedAndFreshBuildsOfTheSameSeedAreTheSameLevels) {
    // Twelve levels run through the first themes, a bonus level and most pools.
    constexpr int kLevels = 12;
    const std::vector<std::string> fresh = BuildLevels(kLevels, true);
    TearDown();
    SetUp();
    const std::vector<std::string> cached = BuildLevels(kLevels, false);
    ASSERT_EQ(fresh.size(), static_cast<size_t>(kLevels));
    ASSERT_EQ(cached.size(), fresh.size());
    for (size_t n = 0; n < fresh.size(); ++n) {
        EXPECT_GT(fresh[n].size(), 100000u) << "level " << n + 1 << " has a road";
        EXPECT_TRUE(cached[n] == fresh[n]) << "level " << n + 1;
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
