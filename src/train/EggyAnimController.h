#pragma once
// Drives an egg's body animator from the game state: running while the train is driven (plus the
// re-spacing offset), a reaction when collected, frozen at death, a victory animation at the finish.
//
// Body animator contract: float "runSpeed", bool "isRunning", trigger "addEgg", state "Idle" and one
// state per name in GameControl::winAnimationNames.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

namespace eng {
class Animator;
}
class Eggy;

class EggyAnimController : public eng::Component {
public:
    eng::Ref<eng::Animator> eggyBodyAnimator;
    eng::Ref<Eggy> thisEggy;
    // Copied from the train controller each frame while the egg rides the train.
    bool isRunning = false;
    // GameControl::normalAnimSpeed while running, else 0.
    float runningMultiplier = 0;
    // Run-speed offset from the re-spacing routine; may be negative.
    float runSpeedEffector = 0;
    // runningMultiplier + runSpeedEffector.
    float overallRunSpeed = 0;
    // Animator parameter hashes, computed in Awake; -1 until then.
    int speedMultiplierId = -1;
    int addEggId = -1;
    int isRunningId = -1;

    // The train's first egg stands in "Idle" straight away.
    void SetStartingEgg();
    // Reaction when the egg is collected.
    void AddEgg();
    // Freezes the body where it is (for good) so the shell pieces can fall under physics.
    void Die();
    // Stops running and cross-fades to a random victory state.
    void OnFinishLevel();
    void SetRunSpeedEffector(float value) { runSpeedEffector = value; }
    // Writes overallRunSpeed to "runSpeed".
    void SetRunSpeed();

    static void Describe(eng::FieldList<EggyAnimController>& f);

protected:
    void Awake() override;
    void Update() override;
};
