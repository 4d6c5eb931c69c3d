#pragma once
// Where the player stands: completed levels (persisted), the current theme of the theme pool
// (persisted), which level template comes next, and the level object now in the scene. Levels are
// swapped inside the main scene; every fifth level is a bonus level.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flow/Singleton.h"
#include "levels/ThemeList.h"
#include "platform/content/Content.h"

class LevelScript;

class LevelManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(LevelManager)

public:
    std::vector<std::string> _levelNames;
    bool _setStartLevel = false;
    int _levelIndex = 0;
    bool _useSampleLevel = false;
    eng::TemplateRef _sampleLevel;
    std::vector<std::string> _tempLevelNames;
    std::vector<std::string> _bonusLevelNames;
    eng::TemplateRef followedPrefab;
    static inline int LevelCount = 0;
    static inline eng::Ref<LevelScript> _currentLevel;
    // Themes hold progress that play changes: each instance gets its own copies, never the template's.
    std::vector<std::shared_ptr<ThemeList>> levelThemePool;
    int bonusLevelIndex = 0;
    std::shared_ptr<ThemeList> currentTheme;

    // Replaces the current level with the one the count names. A level that cannot be built is named
    // in one error and skipped for the rest of the run: the next name of the list is played instead.
    eng::Ref<LevelScript> SendNewLevel();
    // Called by a level whose road could not be assembled: it is skipped like a level that cannot load.
    void LevelCannotBeBuilt(LevelScript& level, const std::string& why);
    // Records a win. The win also moves the current theme's unlock on to the step the win panel
    // shows (20, 40, 60, 80, then 100 per cent); at 100 the next level comes from the next theme.
    void IncLevelCount();
    // The unlock panel's fill (0.2 to 1) after a win with levelsBefore levels completed before it.
    static float ThemeUnlockAfterWin(int levelsBefore);
    std::shared_ptr<ThemeList> GetLevelTheme();
    std::shared_ptr<ThemeList> GetNextTheme();
    std::string GetLevelName() const;
    std::string GetBonusName() const;
    eng::Ref<LevelScript> GetLevelData(const std::string& value);
    eng::Ref<LevelScript> GetBonusData(const std::string& value);
    eng::Ref<LevelScript> GetLevel() const { return _currentLevel; }
    // Whether the level now in the scene was made from a bonus template.
    bool CurrentIsBonus() const;
    int GetLevelCount() const { return LevelCount; }
    const LevelDataContainer& GetLevelContainer();
    // True the first time this run that a level asks for a pool without pieces, so that it is warned
    // about once and not at every level.
    bool FirstTimeEmpty(PoolType type) { return _emptyPools.insert(type).second; }

    // Fisher-Yates with the engine's random source.
    template <class T>
    static void Shuffle(std::vector<T>& ts);

    // Authoring operations over the content folder (run by tools/levelnames).
    void GetLevelNames();
    void SetLevelNames();
    void CheckLevelNames();
    void GetBonuseNames();
    void CheckBonusNames();

    static void Describe(eng::FieldList<LevelManager>& f);

protected:
    void Awake() override;
    void Start() override;

private:
    std::vector<std::string> GetLevelNamesFromResources(const std::string& name);
    void SetNamesToMainArray();
    void CheckLevelNamesInArray();
    void CheckBonusNamesInArray();
    eng::Ref<LevelScript> InstantiateLevel(const std::string& path);

    // Content paths of the levels that failed this run, and the path of the current one.
    std::set<std::string> _brokenLevels;
    std::string _currentPath;
    bool _reportedNoLevel = false;
    std::set<PoolType> _emptyPools;
};

template <class T>
void LevelManager::Shuffle(std::vector<T>& ts) {
    const int count = static_cast<int>(ts.size());
    for (int i = 0; i < count - 1; ++i) {
        const int j = eng::Random::Range(i, count);
        std::swap(ts[static_cast<size_t>(i)], ts[static_cast<size_t>(j)]);
    }
}
