#pragma once
// A trigger zone that ends the level, as a win (the finish) or a loss, the first time a collider on
// one of the character layers passes into it. It fires once for the life of the level.
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/content/Operations.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Object.h"

class TriggerWinOrLose : public eng::Component {
public:
    // Which physics layers count as a character.
    eng::LayerMask characterLayerMask;
    // true: entering wins the level; false: entering fails it.
    bool isTriggerWin = true;
    // Set once the zone has fired; never cleared.
    bool isActivated = false;
    // Called when the zone ends the level (the finish's cheer).
    std::vector<eng::OperationCall> onFire;

    static void Describe(eng::FieldList<TriggerWinOrLose>& f);

protected:
    void OnTriggerEnter(eng::Collider& other) override;
};
