#pragma once
// Hands the contacts of the object that carries an egg's collider on to the egg: solid collisions to
// Eggy::CollisionListener, colliders entering its trigger to Eggy::TriggerListener.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

class Eggy;

class EggCollisionSender : public eng::Component {
public:
    eng::Ref<Eggy> parentEggy;

    static void Describe(eng::FieldList<EggCollisionSender>& f);

protected:
    void OnTriggerEnter(eng::Collider& other) override;
    void OnCollisionEnter(const eng::Collision& collision) override;
};
