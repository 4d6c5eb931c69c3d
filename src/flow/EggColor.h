#pragma once
// One recoloured material property of an egg: its colours on the road, in the train and dead.
#include <string>

#include "platform/content/FieldsFwd.h"

struct EggColor {
    std::string propName = "_Color";
    eng::Color nonCollectedColor{1, 1, 1, 1};
    eng::Color collectedColor{1, 1, 1, 1};
    eng::Color deadColor{1, 1, 1, 1};

    static void Describe(eng::FieldList<EggColor>& f);
};
