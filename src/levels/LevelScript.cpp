#include "levels/LevelScript.h"

#include <string>

#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "platform/core/Log.h"

void LevelScript::Start() {
    currentTheme = LevelManager::Instance()->GetLevelTheme();
    currentTheme->GetThemeList();
    GenerateLevel();
}

void LevelScript::GenerateLevel() {
    eng::Ref<LevelManager> levels = LevelManager::Instance();
    currentTheme = levels->GetLevelTheme();
    currentTheme->GetThemeList();
    levelData = levels->currentTheme->GetLevelDataContainer();
    if (!_levelIsDone) _levelLenght = levelData.levelLength;
    GameManager::I();
    GameManager::CanPlay = false;
    _levelIsDone = true;
    eng::Log::Info("LevelScript", "level " + std::to_string(LevelManager::LevelCount + 1) + ": theme " +
                                      std::to_string(levels->bonusLevelIndex) + ", pool " +
                                      ToString(levelData.poolType) + ", length " + std::to_string(_levelLenght));
}
