#pragma once
// A collider shaped by a triangle mesh. Non-convex (the default) for static colliders and kinematic
// bodies: the physics world builds one BVH per mesh and shares it between the colliders using it.
// Convex ones collide as the convex hull of the vertices and may be part of a dynamic body.
#include <memory>

#include "platform/content/FieldsFwd.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Object.h"

namespace eng {

class Mesh;
struct PhysicMaterial;

class MeshCollider : public Collider {
public:
    // Shared with whoever generated it (a collider follows its generator's changes), also between
    // instances of one template.
    std::shared_ptr<Mesh> sharedMesh;
    bool convex = false;
    // A read-only asset.
    std::shared_ptr<const PhysicMaterial> sharedMaterial;

    static void Describe(FieldList<MeshCollider>& f);
};

}  // namespace eng
