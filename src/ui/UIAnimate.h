#pragma once
// Small looks of the interface that run by themselves: a fade of the object's UIGroup each time the
// object becomes active (a flash that restarts when the object is switched off and on), and a
// steady pulse of its scale (a hand that shows where to press). Times in seconds.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

class UIAnimate : public eng::Component {
public:
    // The UIGroup's opacity holds fadeFrom for fadeDelay after each enabling, then goes to fadeTo
    // over fadeSeconds; fadeSeconds 0 leaves the opacity alone.
    float fadeFrom = 1;
    float fadeTo = 0;
    float fadeDelay = 0;
    float fadeSeconds = 0;
    // The uniform scale swings between 1 and pulseScale once per pulsePeriod; 0 leaves it alone.
    float pulseScale = 1;
    float pulsePeriod = 0;

    static void Describe(eng::FieldList<UIAnimate>& f);

protected:
    void OnEnable() override;
    void Update() override;

private:
    // Seconds since the object last became active.
    float age_ = 0;
};
