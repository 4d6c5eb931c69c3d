/*
 * Adds the level components to the content registry under their names and hooks the level code's
 * static state to the world's resets.
 */
#include "levels/Register.h"

#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/Platform.h"
#include "levels/ProceduralPool.h"
#include "levels/RoadLayout.h"
#include "levels/ThemeChanger.h"
#include "levels/ThemeList.h"
#include "platform/content/Content.h"

void RegisterLevelComponents() {
    static bool done = false;
    // Without this guard a second call would add the reset hooks again.
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<LevelManager>("LevelManager");
    r.Add<LevelScript>("LevelScript");
    r.Add<ProceduralPool>("ProceduralPool");
    r.Add<Platform>("Platform");
    r.Add<ThemeChanger>("ThemeChanger");
    r.Add<ColorPaletteEditor>("ColorPaletteEditor");
    // Static members outlive a world, so its end alone would not clear them.
    eng::World::AddStaticReset([] {
        LevelManager::LevelCount = 0;
        LevelManager::_currentLevel = nullptr;
        ThemeList::tempLoopIndex = 0;
    });
    eng::World::AddStaticReset(&PieceFootprint::ForgetCached);
}
