#include "obstacles/TriggerWinOrLose.h"

#include "flow/GameEvents.h"
#include "flow/GameManager.h"
#include "platform/content/Fields.h"
#include "platform/physics/Physics.h"

void TriggerWinOrLose::OnTriggerEnter(eng::Collider& other) {
    // The layer of the entering collider's object must be one of the character layers.
    if (!characterLayerMask.Contains(other.gameObject().layer()) || isActivated) return;
    // Set before calling out: several colliders of the train entering in one physics step, or a
    // re-entrant contact from what WinGame/Fail set off, must not end the level twice.
    isActivated = true;
    if (isTriggerWin) GameEvents::Raise(events::Finished{events::Finished::At::Zone});
    // The road's end and this zone both end a level; whichever comes second does not end it again.
    // A finish reached a frame after the road's end won the level still cheers that win.
    if (GameManager::LevelEnded) {
        if (isTriggerWin && GameManager::LevelWon) eng::InvokeAll(onFire, this);
        return;
    }
    eng::InvokeAll(onFire, this);
    if (isTriggerWin)
        GameManager::I()->WinGame();
    else
        GameManager::I()->Fail();
}

void TriggerWinOrLose::Describe(eng::FieldList<TriggerWinOrLose>& f) {
    f.Add("characterLayerMask", &TriggerWinOrLose::characterLayerMask)
        .Add("isTriggerWin", &TriggerWinOrLose::isTriggerWin)
        .Add("isActivated", &TriggerWinOrLose::isActivated)
        .Add("onFire", &TriggerWinOrLose::onFire);
}
