#include "train/Eggy.h"

#include "train/FollowedController.h"

void Eggy::SetFirstEgg(FollowedController& controller) {
    isCollected = true;
    followController = eng::Ref<FollowedController>(&controller);
    controller.AddEggy(*this);
}
