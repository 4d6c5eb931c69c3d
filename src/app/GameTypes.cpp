#include "app/GameTypes.h"

#include "analytics/AnalyticsManager.h"
#include "camera/CameraManager.h"
#include "flow/FrameRateLimiter.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "jiggle/Jiggle.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/Platform.h"
#include "levels/ProceduralPool.h"
#include "levels/ThemeChanger.h"
#include "obstacles/Obstacles.h"
#include "platform/anim/Animator.h"
#include "platform/content/Content.h"
#include "platform/physics/Physics.h"
#include "platform/render/Register.h"
#include "platform/ui/Widgets.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/CrackController.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "train/ObjectPooler.h"
#include "ui/OpenThemeManager.h"
#include "ui/ProgressBarManager.h"
#include "ui/UIManager.h"

void RegisterGameTypes() {
    static bool done = false;
    if (done) return;
    done = true;

    eng::RegisterPlatformComponents();
    RegisterSplineMeshComponents();
    RegisterFollowerComponents();
    eng::RegisterPhysicsComponents();
    eng::RegisterAnimationComponents();
    RegisterCameraComponents();
    RegisterTrainComponents();
    RegisterEggEffectComponents();
    RegisterObstacleComponents();
    RegisterJiggleComponents();
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<eng::TextLabel>("TextLabel");
    r.Add<eng::Image>("Image");
    r.Add<eng::Button>("Button");

    r.Add<GameManager>("GameManager");
    r.Add<GameControl>("GameControl");
    r.Add<FrameRateLimiter>("FrameRateLimiter");
    r.Add<LevelManager>("LevelManager");
    r.Add<LevelScript>("LevelScript");
    r.Add<ProceduralPool>("ProceduralPool");
    r.Add<UIManager>("UIManager");
    r.Add<ProgressBarManager>("ProgressBarManager");
    r.Add<OpenThemeManager>("OpenThemeManager");
    r.Add<CameraManager>("CameraManager");
    r.Add<ObjectPooler>("ObjectPooler");
    r.Add<AnalyticsManager>("AnalyticsManager");
    r.Add<Spline>("Spline");
    r.Add<Platform>("Platform");
    r.Add<ThemeChanger>("ThemeChanger");
    r.Add<ColorPaletteEditor>("ColorPaletteEditor");
    r.Add<FollowedController>("FollowedController");
    r.Add<Eggy>("Eggy");

    // Static state that must not leak from one world into the next. Cached single-instance Refs
    // need no reset: a Ref from another world never resolves.
    eng::World::AddStaticReset([] {
        GameManager::CanPlay = false;
        GameManager::LevelEnded = false;
        LevelManager::LevelCount = 0;
        LevelManager::_currentLevel = nullptr;
        ThemeList::tempLoopIndex = 0;
    });
}
