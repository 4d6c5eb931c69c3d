#pragma once
// The surface of a collider: friction and bounce, a read-only asset by content path ("<path>.json").
#include "platform/content/FieldsFwd.h"

namespace eng {

struct PhysicMaterial {
    std::string name;
    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    // 0 (no bounce) .. 1.
    float bounciness = 0;

    static void Describe(FieldList<PhysicMaterial>& f);
};

}  // namespace eng
