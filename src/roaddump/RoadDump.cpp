/*
 * Bakes the transform of each close-up road mesh into a private copy, then hands all the copies to
 * one of two writers chosen by the file name's ending. DumpRoad owns the copies until it returns,
 * so the level's shared meshes stay unchanged and the raw pointers passed to eng::SaveMeshes
 * remain valid during that call. Failures come back as false, with a message if the caller gave a
 * string for it.
 */
#include "roaddump/RoadDump.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "levels/LevelScript.h"
#include "platform/mesh/MeshIO.h"
#include "platform/render/Components.h"
#include "platform/storage/DurableFile.h"

namespace {

// The meshes that are drawn up close: every mesh filter that is not a coarser level of a LOD group.
std::vector<std::unique_ptr<eng::Mesh>> WorldMeshes(const LevelScript& level) {
    std::vector<std::unique_ptr<eng::Mesh>> out;
    eng::Transform* road = level._levelRoadParent.Get();
    if (!road) return out;
    std::vector<const eng::MeshRenderer*> coarse;
    for (const eng::LODGroup* group : road->gameObject().GetComponentsInChildren<eng::LODGroup>()) {
        const auto& lods = group->GetLODs();
        // Starts at 1 because level 0 is the detailed one. A renderer listed both there and in a
        // later level counts as coarse.
        for (size_t i = 1; i < lods.size(); ++i)
            for (const auto& r : lods[i].renderers)
                if (r) coarse.push_back(r.Get());
    }
    for (const eng::MeshFilter* filter : road->gameObject().GetComponentsInChildren<eng::MeshFilter>()) {
        if (!filter->sharedMesh || filter->sharedMesh->vertices.empty()) continue;
        const auto* renderer = filter->GetComponent<eng::MeshRenderer>();
        // A filter without a renderer cannot belong to a LOD level, so it is kept.
        if (renderer && std::find(coarse.begin(), coarse.end(), renderer) != coarse.end()) continue;
        const eng::Mat4& m = filter->transform().localToWorldMatrix();
        // The inverse transpose keeps normals perpendicular under uneven scale. With scale (2, 1,
        // 1), the edge (1, -1, 0) becomes (2, -1, 0) and its normal (1, 1, 0) becomes (0.5, 1, 0),
        // still at right angles.
        const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(m)));
        auto mesh = std::make_unique<eng::Mesh>(*filter->sharedMesh);
        mesh->name = filter->gameObject().Path();
        for (auto& v : mesh->vertices) v = eng::Vec3(m * eng::Vec4(v, 1.0f));
        for (auto& v : mesh->normals) v = eng::Normalized(n * v);
        // The copied tangents are still in local space and would disagree with the transformed
        // vertices.
        mesh->tangents.clear();
        mesh->RecalculateBounds();
        out.push_back(std::move(mesh));
    }
    return out;
}

bool WriteObj(const std::vector<std::unique_ptr<eng::Mesh>>& meshes, const std::string& file,
              std::string* error) {
    // Built in memory and written all or nothing.
    std::ostringstream out;
    out << "# road meshes in world space\n";
    // OBJ counts vertices from 1 and does not restart for each object. After a first mesh of 4
    // vertices, base is 5, so index 0 of the second mesh is written as 5.
    size_t base = 1;
    for (const auto& mesh : meshes) {
        out << "o " << mesh->name << '\n';
        for (const auto& v : mesh->vertices) out << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
        const bool uv = mesh->uv.size() == mesh->vertices.size();
        const bool normals = mesh->normals.size() == mesh->vertices.size();
        if (uv)
            for (const auto& t : mesh->uv) out << "vt " << t.x << ' ' << t.y << '\n';
        if (normals)
            for (const auto& n : mesh->normals) out << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
        for (const auto& triangles : mesh->subMeshes)
            for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
                out << 'f';
                for (size_t k = 0; k < 3; ++k) {
                    const size_t index = base + triangles[i + k];
                    out << ' ' << index;
                    if (uv || normals) {
                        out << '/';
                        if (uv) out << index;
                        if (normals) out << '/' << index;
                    }
                }
                out << '\n';
            }
        base += mesh->vertices.size();
    }
    std::string why;
    if (!eng::storage::ReplaceFileDurably(file, out.str(), why)) {
        if (error) *error = "cannot write " + why;
        return false;
    }
    return true;
}

}  // namespace

bool DumpRoad(const LevelScript& level, const std::string& file, std::string* error) {
    const auto meshes = WorldMeshes(level);
    if (meshes.empty()) {
        if (error) *error = "the level has no road meshes";
        return false;
    }
    // The length test keeps the subtraction from wrapping on short names. The match is
    // case-sensitive: "road.GLB" is written as OBJ text.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".glb") == 0) {
        std::vector<const eng::Mesh*> list;
        for (const auto& m : meshes) list.push_back(m.get());
        return eng::SaveMeshes(list, file, error);
    }
    return WriteObj(meshes, file, error);
}
