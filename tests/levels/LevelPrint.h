#pragma once
// What a player and the physics get of an assembled level, as bytes: every object below the level
// in hierarchy order (name, active flag, world matrix), every mesh drawn or collided with (all its
// streams), and every spline's samples. Two builds are the same level exactly when their prints are
// equal, to the last bit of every float.
#include <cstring>
#include <string>

#include "levels/LevelScript.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/Components.h"
#include "platform/mesh/Mesh.h"
#include "splines/Spline.h"

namespace level_print {

template <class T>
void Put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
void PutAll(std::string& out, const std::vector<T>& values) {
    Put(out, values.size());
    if (!values.empty()) out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

inline void PutMesh(std::string& out, const eng::Mesh* mesh) {
    Put(out, mesh != nullptr);
    if (!mesh) return;
    PutAll(out, mesh->vertices);
    PutAll(out, mesh->normals);
    PutAll(out, mesh->tangents);
    PutAll(out, mesh->uv);
    PutAll(out, mesh->uv2);
    Put(out, mesh->subMeshes.size());
    for (const auto& sub : mesh->subMeshes) PutAll(out, sub);
}

inline void PutObject(std::string& out, const eng::GameObject& go) {
    out += go.name;
    // A road renderer's two scratch frames hold nothing drawn: where they were left says only
    // whether the renderer built its meshes or showed cached ones.
    if (go.name == "Aux1" || go.name == "Aux2") return;
    Put(out, go.activeSelf());
    Put(out, go.transform().localToWorldMatrix());
    if (const auto* filter = go.GetComponent<eng::MeshFilter>()) {
        PutMesh(out, filter->sharedMesh.get());
        for (const auto& lod : filter->lodMeshes) PutMesh(out, lod.get());
    }
    if (const auto* collider = go.GetComponent<eng::MeshCollider>()) PutMesh(out, collider->sharedMesh.get());
    if (const auto* spline = go.GetComponent<Spline>()) {
        for (const OrientedPoint& p : spline->OrientedPoints()) {
            Put(out, p.Position());
            Put(out, p.Rotation());
            Put(out, p.Forward());
            Put(out, p.Up());
        }
    }
    for (const eng::Transform* child : go.transform().children()) PutObject(out, child->gameObject());
}

inline std::string Of(const LevelScript& level) {
    std::string out;
    PutObject(out, level.gameObject());
    return out;
}

}  // namespace level_print
