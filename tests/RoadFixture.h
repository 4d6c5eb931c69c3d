#pragma once
// The main scene with its first level built from chosen road pieces (drawn in a shuffled order, as
// every level is), and the train driven by a finger held on the screen.
#include <functional>
#include <vector>

#include "GameFixture.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "platform/input/Touch.h"
#include "splines/SplineFollower.h"

class RoadFixture : public GameFixture {
protected:
    // The first level from `pieces`, on its before-game screen with the train's camera set up.
    void StartRoad(const std::vector<const char*>& pieces) {
        LoadMain();
        std::vector<eng::TemplateRef> templates;
        for (const char* name : pieces) templates.push_back(world->content().Load(name));
        for (Pool& p : ProceduralPool::Instance()->Pools) p.typeFreeObjects = templates;
        LevelManager::Instance()->levelThemePool[0]->levels[0] = {PoolType::Asansor, static_cast<int>(pieces.size())};
        Frames(1);
        level = LevelManager::_currentLevel.Get();
        ASSERT_NE(level, nullptr) << log.Dump();
        master = level->currentSplineFollower.Get();
        Frames(20);
    }
    // Starts the level and holds a finger down until the level ends, then `after` more frames;
    // `frame` is called after every frame.
    void RunHeld(const std::function<void()>& frame, int after = 0) {
        GameManager::I()->BeforeGameStartButton();
        eng::Touch().Press(0);
        for (int i = 0; i < 60 * 120 && !GameManager::LevelEnded; ++i) {
            Frames(1);
            frame();
        }
        for (int i = 0; i < after; ++i) {
            Frames(1);
            frame();
        }
        eng::Touch().Release(0);
    }

    // A new world for the next case of a table.
    void Fresh() {
        TearDown();
        SetUp();
        level = nullptr;
        master = nullptr;
    }

    LevelScript* level = nullptr;
    SplineFollower* master = nullptr;
};
