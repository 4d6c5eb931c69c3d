#include "train/EggCollisionSender.h"

#include "platform/content/Fields.h"
#include "train/Eggy.h"

void EggCollisionSender::Describe(eng::FieldList<EggCollisionSender>& f) {
    f.Add("parentEggy", &EggCollisionSender::parentEggy);
}

// A sender without its egg is a broken template: the dereference raises and the frame guard names it.
void EggCollisionSender::OnTriggerEnter(eng::Collider& other) {
    parentEggy->TriggerListener(other);
}

void EggCollisionSender::OnCollisionEnter(const eng::Collision& collision) {
    parentEggy->CollisionListener(collision);
}
