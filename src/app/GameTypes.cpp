/*
 * Start-up fan-out that runs the engine's registration first and then each game area's in a fixed
 * order, holding no state itself.
 */
#include "app/GameTypes.h"

#include "analytics/Register.h"
#include "audio/Register.h"
#include "camera/Register.h"
#include "flow/Register.h"
#include "jiggle/Register.h"
#include "levels/Register.h"
#include "notifications/Register.h"
#include "obstacles/Register.h"
#include "platform/EngineTypes.h"
#include "splines/Register.h"
#include "train/Register.h"
#include "ui/Register.h"

// No flag here stops a second run, so repeat calls are harmless only while each function below
// tolerates them. A new area needs its include and its call here.
void RegisterGameTypes() {
    eng::RegisterEngineComponents();
    RegisterFlowComponents();
    RegisterLevelComponents();
    RegisterSplineComponents();
    RegisterTrainComponents();
    RegisterObstacleComponents();
    RegisterCameraComponents();
    RegisterUiComponents();
    RegisterAnalyticsComponents();
    RegisterJiggleComponents();
    RegisterNotificationComponents();
    RegisterAudioGameComponents();
}
