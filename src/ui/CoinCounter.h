#pragma once
// Coins: the eggs a level is won with are banked as coins, kept in the stored setting "Coins". The
// counter at the top of every screen shows the bank; on the win screen it counts up from the old
// total to the new one and bumps, with the coins gained written under the unlock picture. While a
// level is played, the in-game screen shows how many eggs the train carries.
#include <string>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

class CoinCounter : public eng::Component {
    ET_INSTANCE_ACCESSOR(CoinCounter)

public:
    static constexpr const char* kCoinsKey = "Coins";

    // The in-game count of the train's eggs.
    eng::Ref<eng::TextLabel> _eggText;
    // Seconds the win screen's count-up takes.
    float countUpSeconds = 0.6f;

    // Banks a won level's eggs (saturating at the largest int) and remembers the step for the win
    // screen. Returns the new total.
    int Bank(int eggs);
    // The win screen's count-up from the total before the last Bank to the total after it.
    void CountUp();
    // The stored total; a negative stored value reads as 0, with a warning.
    static int Stored();

    static void Describe(eng::FieldList<CoinCounter>& f);

protected:
    void Start() override;
    void Update() override;

private:
    eng::Routine CountUpRoutine(int from, int to);
    int from_ = 0;
    int to_ = 0;
    int shownEggs_ = -1;
};
