#pragma once
// A collider shaped by a triangle mesh. Plain data for now: ray queries read it directly (Raycast.h);
// the physics engine will build its shape from it later.
#include <memory>

#include "platform/content/Fields.h"
#include "platform/scene/Object.h"

namespace eng {

class Mesh;
struct PhysicMaterial;

class MeshCollider : public Component {
public:
    MeshCollider() = default;
    // The mesh is shared with whoever generated it (a collider follows its generator's changes); the
    // physic material is a read-only asset.
    MeshCollider(const MeshCollider& other) = default;

    std::shared_ptr<Mesh> sharedMesh;
    bool convex = false;
    std::shared_ptr<const PhysicMaterial> sharedMaterial;

    static void Describe(FieldList<MeshCollider>& f);
};

}  // namespace eng
