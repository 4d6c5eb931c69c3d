#include "levels/LevelManager.h"

#include <algorithm>

#include "levels/LevelScript.h"
#include "platform/core/Log.h"
#include "platform/scene/Services.h"

namespace {
constexpr const char* kSource = "LevelManager";

// n - floor(n / 5) counts the regular levels among 1..n; integer division truncates toward zero.
int RegularIndex(int n, int count) {
    return (n - n / 5) % count;
}
}  // namespace

void LevelManager::Describe(eng::FieldList<LevelManager>& f) {
    f.Add("_levelNames", &LevelManager::_levelNames)
        .Add("_setStartLevel", &LevelManager::_setStartLevel)
        .Add("_levelIndex", &LevelManager::_levelIndex)
        .Add("_useSampleLevel", &LevelManager::_useSampleLevel)
        .Add("_sampleLevel", &LevelManager::_sampleLevel)
        .Add("_bonusLevelNames", &LevelManager::_bonusLevelNames)
        .Add("followedPrefab", &LevelManager::followedPrefab)
        .Add("levelThemePool", &LevelManager::levelThemePool);
}

void LevelManager::Awake() {
    eng::Settings& prefs = eng::Prefs();
    LevelCount = prefs.GetInt("Level", 0);
    bonusLevelIndex = prefs.GetInt("bonusLevelIndex", 0);
    // Stored values come from disk and may be damaged: a value that cannot be played is named once
    // and replaced by the start of the game, instead of failing every level from here on.
    if (LevelCount < 0) {
        eng::Log::Warning(kSource,
                          "stored \"Level\" " + std::to_string(LevelCount) + " is negative; starting from 0");
        LevelCount = 0;
    }
    const int themes = static_cast<int>(levelThemePool.size());
    if (bonusLevelIndex < 0 || (themes > 0 && bonusLevelIndex >= themes)) {
        eng::Log::Warning(kSource, "stored \"bonusLevelIndex\" " + std::to_string(bonusLevelIndex) +
                                       " is not a theme of the pool (0.." + std::to_string(themes - 1) +
                                       "); starting from theme 0");
        bonusLevelIndex = 0;
    }
    if (_setStartLevel) {
        LevelCount = _levelIndex;
        prefs.SetInt("Level", LevelCount);
    }
}

void LevelManager::Start() {
    SendNewLevel();
}

eng::Ref<LevelScript> LevelManager::SendNewLevel() {
    if (LevelScript* current = _currentLevel.Get()) eng::World::Current().Destroy(current->gameObject());
    const int n = LevelCount + 1;
    _currentLevel = n % 5 == 0 ? GetBonusData(GetBonusName()) : GetLevelData(GetLevelName());
    return _currentLevel;
}

std::string LevelManager::GetLevelName() const {
    if (_levelNames.empty()) throw eng::IndexOutOfRangeError("_levelNames is empty");
    return eng::At(_levelNames, RegularIndex(LevelCount + 1, static_cast<int>(_levelNames.size())));
}

std::string LevelManager::GetBonusName() const {
    if (_bonusLevelNames.empty()) throw eng::IndexOutOfRangeError("_bonusLevelNames is empty");
    const int n = LevelCount + 1;
    return eng::At(_bonusLevelNames, (n / 5 - 1) % static_cast<int>(_bonusLevelNames.size()));
}

eng::Ref<LevelScript> LevelManager::InstantiateLevel(const std::string& path) {
    eng::TemplateRef tmpl = _useSampleLevel ? _sampleLevel : eng::Content().Load(path);
    if (!tmpl) throw eng::NullReferenceError("no level template at \"" + path + "\"");
    eng::GameObject& level = eng::Instantiate(*tmpl);
    return eng::Ref<LevelScript>(level.GetComponent<LevelScript>());
}

eng::Ref<LevelScript> LevelManager::GetLevelData(const std::string& value) {
    return InstantiateLevel("Levels/" + value);
}
eng::Ref<LevelScript> LevelManager::GetBonusData(const std::string& value) {
    return InstantiateLevel("Bonus/" + value);
}

void LevelManager::IncLevelCount() {
    if (!currentTheme) throw eng::NullReferenceError("no current theme: the level never selected one");
    currentTheme->levelIndex += 1;
    currentTheme->SaveThemeList();
    LevelCount += 1;
    eng::Prefs().SetInt("Level", LevelCount);
}

std::shared_ptr<ThemeList> LevelManager::GetLevelTheme() {
    currentTheme = eng::At(levelThemePool, bonusLevelIndex);
    if (std::fabs(currentTheme->levelOpenPercentage - 100.0f) < std::numeric_limits<float>::denorm_min())
        currentTheme = GetNextTheme();
    return currentTheme;
}

std::shared_ptr<ThemeList> LevelManager::GetNextTheme() {
    bonusLevelIndex += 1;
    // The first themes are an introduction played once; past the end the pool cycles from theme 3.
    if (bonusLevelIndex >= static_cast<int>(levelThemePool.size()) - 1) bonusLevelIndex = 3;
    eng::Prefs().SetInt("bonusLevelIndex", bonusLevelIndex);
    currentTheme = eng::At(levelThemePool, bonusLevelIndex);
    currentTheme->Reset();
    return currentTheme;
}

const LevelDataContainer& LevelManager::GetLevelContainer() {
    if (!currentTheme) throw eng::NullReferenceError("no current theme");
    return currentTheme->GetLevelDataContainer();
}

// ---- authoring ----

std::vector<std::string> LevelManager::GetLevelNamesFromResources(const std::string& name) {
    std::vector<std::string> names = eng::Content().ListTemplates(name);
    eng::Log::Info(kSource, std::to_string(names.size()) + " adet level temp array içine konuldu.");
    return names;
}

void LevelManager::GetLevelNames() {
    _tempLevelNames = GetLevelNamesFromResources("Levels");
}

void LevelManager::SetNamesToMainArray() {
    _levelNames = _tempLevelNames;
    eng::Log::Info(kSource, "Level isimleri asıl array içine aktarıldı.");
}
void LevelManager::SetLevelNames() {
    SetNamesToMainArray();
}

void LevelManager::GetBonuseNames() {
    _bonusLevelNames = GetLevelNamesFromResources("Bonus");
}

void LevelManager::CheckLevelNamesInArray() {
    const auto names = GetLevelNamesFromResources("Levels");
    for (const auto& entry : _levelNames)
        if (std::find(names.begin(), names.end(), entry) == names.end())
            eng::Log::Error(kSource, "Error name level :  " + entry);
}
void LevelManager::CheckLevelNames() {
    CheckLevelNamesInArray();
}

void LevelManager::CheckBonusNamesInArray() {
    const auto names = GetLevelNamesFromResources("Bonus");
    for (const auto& entry : _bonusLevelNames)
        if (std::find(names.begin(), names.end(), entry) == names.end())
            eng::Log::Error(kSource, "Error name bonus :  " + entry);
}
void LevelManager::CheckBonusNames() {
    CheckBonusNamesInArray();
}
