#pragma once
// One egg character. This part: the train's own first egg; pickups, deaths and colours come
// with the egg train.
#include "platform/content/Fields.h"
#include "platform/scene/World.h"

class FollowedController;

class Eggy : public eng::Component {
public:
    bool isCollected = false;
    eng::Ref<FollowedController> followController;

    // Makes this egg the train's first egg.
    void SetFirstEgg(FollowedController& controller);

    static void Describe(eng::FieldList<Eggy>&) {}
};
