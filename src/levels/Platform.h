#pragma once
// Carries a level's camera-angle presets; the level assembly registers them by type. Every awoken
// Platform is listed, so that the assembly finds a level's presets without walking its thousands of
// components.
#include <vector>

#include "camera/CamType.h"

class Platform final : public eng::Component {
public:
    std::vector<PlayerAngle> playerAngles;
    static void Describe(eng::FieldList<Platform>& f);

    // The Platforms on root and the active objects below it, as GetComponentsInChildren finds them
    // (depth-first, children in sibling order, an object's components in their order), without
    // walking the thousands of components of a level: from the awoken ones (any Platform whose
    // object is active in its hierarchy has been awoken).
    static std::vector<const Platform*> InHierarchyBelow(const eng::GameObject& root);

protected:
    void Awake() override;
};
