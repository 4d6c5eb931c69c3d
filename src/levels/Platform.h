#pragma once
// Carries a level's camera-angle presets; the level assembly registers them by type. Final: the
// assembly finds them by their exact type.
#include <vector>

#include "camera/CamType.h"

class Platform final : public eng::Component {
public:
    std::vector<PlayerAngle> playerAngles;
    static void Describe(eng::FieldList<Platform>& f);
};
