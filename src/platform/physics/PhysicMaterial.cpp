/*
 * Ties a surface's name, its two friction values and its bounciness to the field names they are
 * listed under.
 */
#include "platform/physics/PhysicMaterial.h"

#include "platform/content/Fields.h"

namespace eng {

void PhysicMaterial::Describe(FieldList<PhysicMaterial>& f) {
    f.Add("name", &PhysicMaterial::name);
    f.Add("dynamicFriction", &PhysicMaterial::dynamicFriction);
    f.Add("staticFriction", &PhysicMaterial::staticFriction);
    f.Add("bounciness", &PhysicMaterial::bounciness);
}

}  // namespace eng
