/*
 * Names the mesh, the convexity flag and the surface material for a field list, tying each name to
 * the collider's own member.
 */
#include "platform/physics/MeshCollider.h"

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/mesh/MeshAsset.h"
#include "platform/physics/PhysicMaterial.h"

namespace eng {

void MeshCollider::Describe(FieldList<MeshCollider>& f) {
    f.Add("sharedMesh", &MeshCollider::sharedMesh);
    f.Add("convex", &MeshCollider::convex);
    f.Add("sharedMaterial", &MeshCollider::sharedMaterial);
}

}  // namespace eng
