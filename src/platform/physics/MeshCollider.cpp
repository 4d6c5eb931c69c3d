#include "platform/physics/MeshCollider.h"

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/render/Components.h"
#include "platform/render/MeshAsset.h"

namespace eng {

void MeshCollider::Describe(FieldList<MeshCollider>& f) {
    f.Add("sharedMesh", &MeshCollider::sharedMesh);
    f.Add("convex", &MeshCollider::convex);
    f.Add("sharedMaterial", &MeshCollider::sharedMaterial);
}

}  // namespace eng
