#include "levels/LevelManager.h"

#include <algorithm>

#include "levels/LevelScript.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"

namespace {
constexpr const char* kSource = "LevelManager";
// The stored level count is kept below this, so that n = count + 1 and the counts derived from it
// never overflow; no player gets near it.
constexpr int kMaxLevelCount = 1'000'000'000;

// n - floor(n / 5) counts the regular levels among 1..n; integer division truncates toward zero.
int RegularIndex(int n, int count) {
    return (n - n / 5) % count;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Natural order: runs of digits compare as numbers, so "Level_2" sorts before "Level_10". Names equal
// in that order (only leading zeros differ) fall back to plain text order, keeping the order strict.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Without leading zeros the longer run is the larger number; equal lengths compare as text.
            if (ie - is != je - js) return ie - is < je - js;
            if (int c = a.compare(is, ie - is, b, js, je - js); c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // A name that is a prefix of the other comes first.
    if (i < a.size() || j < b.size()) return i == a.size();
    return a < b;
}
}  // namespace

void LevelManager::Describe(eng::FieldList<LevelManager>& f) {
    f.Add("_levelNames", &LevelManager::_levelNames)
        .Add("_setStartLevel", &LevelManager::_setStartLevel)
        .Add("_levelIndex", &LevelManager::_levelIndex)
        .Add("_useSampleLevel", &LevelManager::_useSampleLevel)
        .Add("_sampleLevel", &LevelManager::_sampleLevel)
        // Without bonus templates every fifth level would quietly be an ordinary one.
        .Add("_bonusLevelNames", &LevelManager::_bonusLevelNames)
        .NonEmpty()
        .Add("followedPrefab", &LevelManager::followedPrefab)
        .Add("levelThemePool", &LevelManager::levelThemePool)
        .NonEmpty();
}

void LevelManager::Awake() {
    eng::Settings& prefs = eng::Prefs();
    LevelCount = prefs.GetInt("Level", 0);
    bonusLevelIndex = prefs.GetInt("bonusLevelIndex", 0);
    // Stored values come from disk and may be damaged: a value that cannot be played is named once
    // and replaced by the start of the game, instead of failing every level from here on.
    // The corrected value is stored at once, so that the warning is given once and not at every start.
    if (LevelCount < 0 || LevelCount > kMaxLevelCount) {
        eng::Log::Warning(kSource, "stored \"Level\" " + std::to_string(LevelCount) + " is outside 0.." +
                                       std::to_string(kMaxLevelCount) + "; starting from 0");
        LevelCount = 0;
        prefs.SetInt("Level", LevelCount);
    }
    const int themes = static_cast<int>(levelThemePool.size());
    if (bonusLevelIndex < 0 || (themes > 0 && bonusLevelIndex >= themes)) {
        eng::Log::Warning(kSource, "stored \"bonusLevelIndex\" " + std::to_string(bonusLevelIndex) +
                                       " is not a theme of the pool (0.." + std::to_string(themes - 1) +
                                       "); starting from theme 0");
        bonusLevelIndex = 0;
        prefs.SetInt("bonusLevelIndex", bonusLevelIndex);
    }
    // The stored progress is the current theme's: with it loaded here, a theme completed just before
    // the game was closed moves on at the next level, as it would have without the restart.
    if (bonusLevelIndex < themes && levelThemePool[static_cast<size_t>(bonusLevelIndex)])
        levelThemePool[static_cast<size_t>(bonusLevelIndex)]->GetThemeList();
    if (_setStartLevel) {
        LevelCount = std::clamp(_levelIndex, 0, kMaxLevelCount);
        prefs.SetInt("Level", LevelCount);
    }
}

void LevelManager::Start() {
    SendNewLevel();
}

eng::Ref<LevelScript> LevelManager::SendNewLevel() {
    if (LevelScript* current = _currentLevel.Get()) eng::World::Current().Destroy(current->gameObject());
    _currentLevel = nullptr;
    const int n = LevelCount + 1;
    // The level the count names, then (when that one cannot be built) the names after it: bonus levels
    // fall back to the regular list last.
    std::vector<std::string> candidates;
    auto addFrom = [&](const std::vector<std::string>& names, const char* folder, size_t first) {
        for (size_t k = 0; k < names.size(); ++k)
            candidates.push_back(folder + names[(first + k) % names.size()]);
    };
    if (n % 5 == 0 && !_bonusLevelNames.empty())
        addFrom(_bonusLevelNames, "Bonus/",
                static_cast<size_t>((n / 5 - 1) % static_cast<int>(_bonusLevelNames.size())));
    if (!_levelNames.empty())
        addFrom(_levelNames, "Levels/",
                static_cast<size_t>(RegularIndex(n, static_cast<int>(_levelNames.size()))));
    if (candidates.empty()) throw eng::IndexOutOfRangeError("_levelNames is empty");
    for (const std::string& path : candidates) {
        if (_brokenLevels.count(path)) continue;
        _currentPath = path;
        _currentLevel = InstantiateLevel(path);
        if (_currentLevel) return _currentLevel;
    }
    if (!_reportedNoLevel)
        eng::Log::Error(kSource, "level " + std::to_string(n) + ": no level of the lists can be built; nothing to play");
    _reportedNoLevel = true;
    return _currentLevel;
}

void LevelManager::LevelCannotBeBuilt(LevelScript& level, const std::string& why) {
    if (_currentLevel.Get() != &level) {
        eng::Log::Error(kSource, level.gameObject().name + " cannot be built: " + why);
        return;
    }
    const int n = LevelCount + 1;
    _brokenLevels.insert(_currentPath);
    eng::Log::Error(kSource, "level " + std::to_string(n) + ": " + _currentPath + " cannot be built (" + why +
                                 "); playing the next level name instead");
    SendNewLevel();
}

bool LevelManager::CurrentIsBonus() const {
    return _currentLevel && _currentPath.rfind("Bonus/", 0) == 0;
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
    // A level that cannot be built is named once, with why, and left out for the rest of the run.
    auto cannot = [&](const std::string& why) {
        _brokenLevels.insert(path);
        eng::Log::Error(kSource, "level " + std::to_string(LevelCount + 1) + ": " + path +
                                     " cannot be built (" + why + "); playing the next level name instead");
        return eng::Ref<LevelScript>();
    };
    eng::TemplateRef tmpl = _sampleLevel;
    if (!_useSampleLevel) {
        auto loaded = eng::Content().LoadTemplate(path);
        if (!loaded.ok()) return cannot(loaded.error());
        tmpl = loaded.value();
    }
    if (!tmpl) return cannot("no sample level template");
    eng::GameObject& level = eng::Instantiate(*tmpl);
    LevelScript* script = level.GetComponent<LevelScript>();
    if (!script) {
        eng::World::Current().Destroy(level);
        return cannot("its root has no LevelScript");
    }
    return eng::Ref<LevelScript>(script);
}

eng::Ref<LevelScript> LevelManager::GetLevelData(const std::string& value) {
    return InstantiateLevel("Levels/" + value);
}
eng::Ref<LevelScript> LevelManager::GetBonusData(const std::string& value) {
    return InstantiateLevel("Bonus/" + value);
}

void LevelManager::IncLevelCount() {
    if (!currentTheme) throw eng::NullReferenceError("no current theme: the level never selected one");
    // Nothing else raises a theme's percentage: without this a player would stay in the first theme.
    currentTheme->levelOpenPercentage = ThemeUnlockAfterWin(LevelCount) * 100.0f;
    // Saturating: stored counts are at most their maximum, and stay there.
    currentTheme->levelIndex = std::min(currentTheme->levelIndex, ThemeList::kMaxLevelIndex - 1) + 1;
    currentTheme->SaveThemeList();
    LevelCount = std::min(LevelCount, kMaxLevelCount - 1) + 1;
    eng::Prefs().SetInt("Level", LevelCount);
}

float LevelManager::ThemeUnlockAfterWin(int levelsBefore) {
    // A cycle is five wins; the win that completes one (and the first win of a fresh game, which
    // comes before the first cycle) fills the panel.
    const int step = levelsBefore % 5;
    return step == 0 ? 1.0f : static_cast<float>(step) / 5.0f;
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
    std::sort(names.begin(), names.end(), NaturalLess);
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
