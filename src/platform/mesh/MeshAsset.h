#pragma once
// Mesh fields in content: a content path to a .glb or .gltf file ("Meshes/RoadSlice.glb"), loaded
// once per content library and shared read-only.
#include <memory>

#include "platform/content/FieldsFwd.h"
#include "platform/core/Result.h"
#include "platform/mesh/Mesh.h"

namespace eng {

class ContentLibrary;

// The cached mesh behind a content path; a failed load is not cached.
Result<std::shared_ptr<const Mesh>> LoadMeshAsset(ContentLibrary& library, const std::string& path);

template <>
struct FieldReader<std::shared_ptr<const Mesh>> {
    static bool Read(const Json& j, std::shared_ptr<const Mesh>& out, ReadContext& ctx);
};

// A mesh a component may change (a MeshFilter's, a MeshCollider's): a copy of the asset made when the
// template is read, so changing it never reaches the shared asset or other templates. Instances of
// one template share that copy, as they share every sharedMesh.
template <>
struct FieldReader<std::shared_ptr<Mesh>> {
    static bool Read(const Json& j, std::shared_ptr<Mesh>& out, ReadContext& ctx);
};

}  // namespace eng
