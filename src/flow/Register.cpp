#include "flow/Register.h"

#include "flow/FrameRateLimiter.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "flow/Preloader.h"
#include "platform/content/Content.h"
#include "platform/content/Operations.h"

void RegisterFlowComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<GameManager>("GameManager");
    r.Add<GameControl>("GameControl");
    r.Add<FrameRateLimiter>("FrameRateLimiter");
    r.Add<Preloader>("Preloader");
    // The level cycle's buttons: start on the before-game screen, continue and retry on the end
    // screens (a failed level is played again by the same call).
    auto& ops = eng::OperationRegistry::Get();
    ops.Add("GameManager.BeforeGameStartButton", [](const std::string&) { GameManager::I()->BeforeGameStartButton(); });
    ops.Add("GameManager.WinToBeforeFunction", [](const std::string&) { GameManager::I()->WinToBeforeFunction(); });
    // Static state that must not leak from one world into the next. Cached single-instance Refs
    // need no reset: a Ref from another world never resolves.
    eng::World::AddStaticReset([] {
        GameManager::CanPlay = false;
        GameManager::LevelEnded = false;
        GameManager::LevelWon = false;
    });
}
