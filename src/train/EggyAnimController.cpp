#include "train/EggyAnimController.h"

#include <cmath>
#include <limits>

#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "platform/anim/Animator.h"
#include "platform/content/Fields.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"

namespace {
// Victory cross-fade, seconds.
constexpr float kWinCrossFade = 0.25f;
}  // namespace

void EggyAnimController::Describe(eng::FieldList<EggyAnimController>& f) {
    f.Add("eggyBodyAnimator", &EggyAnimController::eggyBodyAnimator)
        .Add("thisEggy", &EggyAnimController::thisEggy);
}

void EggyAnimController::Awake() {
    speedMultiplierId = eng::Animator::StringToHash("runSpeed");
    isRunningId = eng::Animator::StringToHash("isRunning");
    addEggId = eng::Animator::StringToHash("addEgg");
}

void EggyAnimController::Update() {
    // Outside play the animator keeps its last parameters, so the victory animation plays on.
    if (!GameManager::CanPlay) return;
    Eggy& egg = *thisEggy;
    eng::Animator& animator = *eggyBodyAnimator;
    if (!egg.GetIsCollected() || egg.GetIsDead()) {
        animator.SetBool(isRunningId, false);
        return;
    }
    // The egg's own train; the scene's train if the egg was never told (it always is on pickup).
    eng::Ref<FollowedController> train =
        egg.followController ? egg.followController : FollowedController::I();
    isRunning = train->GetIsPressing();
    runningMultiplier = isRunning ? GameControl::I()->normalAnimSpeed : 0.0f;
    overallRunSpeed = runningMultiplier + runSpeedEffector;
    // A standing train's eggs still run on the spot while a re-spacing effector is non-zero; a
    // negative sum is written as it is and counts as running.
    if (std::fabs(overallRunSpeed) >= std::numeric_limits<float>::denorm_min()) {
        SetRunSpeed();
        animator.SetBool(isRunningId, true);
    } else {
        // "runSpeed" keeps its last value.
        animator.SetBool(isRunningId, false);
    }
}

void EggyAnimController::SetStartingEgg() {
    eggyBodyAnimator->Play("Idle");
}

void EggyAnimController::AddEgg() {
    eggyBodyAnimator->SetTrigger(addEggId);
}

void EggyAnimController::Die() {
    eggyBodyAnimator->SetEnabled(false);
}

void EggyAnimController::SetRunSpeed() {
    eggyBodyAnimator->SetFloat(speedMultiplierId, overallRunSpeed);
}

void EggyAnimController::OnFinishLevel() {
    isRunning = false;
    runningMultiplier = 0;
    overallRunSpeed = 0;
    eng::Animator& animator = *eggyBodyAnimator;
    animator.SetBool(isRunningId, false);
    SetRunSpeed();
    animator.CrossFade(GameControl::I()->GetRandomWinAnimationName(), kWinCrossFade);
}
