/*
 * Pairs each obstacle class with the name it is registered under in the shared content registry.
 * The static flag is set before the first Add, so a repeated call adds nothing twice.
 */
#include "obstacles/Register.h"

#include "obstacles/CameraChanger.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/RandomActivator.h"
#include "obstacles/RotatingObject.h"
#include "obstacles/TriggerWinOrLose.h"
#include "platform/content/Content.h"

void RegisterObstacleComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<RotatingObject>("RotatingObject");
    r.Add<LinearObstacle>("LinearObstacle");
    r.Add<TriggerWinOrLose>("TriggerWinOrLose");
    r.Add<CameraChanger>("CameraChanger");
    r.Add<RandomActivator>("RandomActivator");
}
