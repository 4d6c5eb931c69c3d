#pragma once
// Reading and writing meshes as glTF 2.0.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/mesh/Mesh.h"

namespace eng {

// A .glb or .gltf file: the first mesh, each primitive (triangles) one sub-mesh. Reads POSITION,
// NORMAL, TANGENT, TEXCOORD_0, TEXCOORD_1 and the indices (a primitive without indices uses its
// vertices in order). Primitives are appended to one vertex list. Streams that not every primitive
// has are left empty. The error names the file. Every file it reads (the glTF itself and its
// external buffers) is a regular file of at most kMaxMeshFileBytes inside `root` (empty: the glTF's
// own folder), opened without blocking: a buffer named "../../x", a pipe or a folder is an error.
constexpr std::size_t kMaxMeshFileBytes = 64u << 20;
Result<std::shared_ptr<Mesh>> LoadMesh(const std::string& file, const std::string& root = "");

// Writes a binary glTF (.glb) with one mesh, one primitive per sub-mesh sharing the vertex streams.
// Output is deterministic: the same mesh always gives the same bytes.
bool SaveMesh(const Mesh& mesh, const std::string& file, std::string* error);
// Several meshes in one file, one glTF mesh (and node) each.
bool SaveMeshes(const std::vector<const Mesh*>& meshes, const std::string& file, std::string* error);

}  // namespace eng
