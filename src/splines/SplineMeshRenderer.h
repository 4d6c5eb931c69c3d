#pragma once
// Road surface extrusion: a short base mesh modelled along its local z axis (one slice of road) is
// repeated end to end along the spline of the same object, each copy bent so that its front face
// follows one sample frame of the spline and its back face the next. The same is done for every
// level of detail and every collision mesh of a generation profile; optional cap objects close the
// two ends of a chain of joined pieces.
//
// Output meshes are in this object's local space. Each build replaces the holders' mesh contents;
// holder objects ("Mesh_LOD0".., "Collider_1"..) persist under this object and are reused.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/math/Maths.h"
#include "platform/scene/Object.h"
#include "splines/Spline.h"

namespace eng {
class Mesh;
class MeshFilter;
class MeshRenderer;
class MeshCollider;
class LODGroup;
class Material;
struct PhysicMaterial;
}  // namespace eng

enum class MeshGenerationMethod : int32_t { Manual = 0, Realtime = 1 };

template <>
struct eng::EnumNames<MeshGenerationMethod> {
    static std::span<const std::pair<MeshGenerationMethod, const char*>> Get() {
        static constexpr std::pair<MeshGenerationMethod, const char*> names[] = {
            {MeshGenerationMethod::Manual, "Manual"},
            {MeshGenerationMethod::Realtime, "Realtime"},
        };
        return names;
    }
};

// What a renderer builds: a shared, read-only asset ("<path>.json").
struct SMR_MeshGenerationProfile {
    // Screen-height fraction below which the last level of detail is culled.
    float cullingRatio = 0.01f;
    // One base mesh per level of detail, most detailed first.
    std::vector<std::shared_ptr<const eng::Mesh>> baseMeshLODS;
    // One material per sub-mesh, the same for every level of detail.
    std::vector<std::shared_ptr<eng::Material>> materials;
    // Base meshes of the collision meshes (may be empty).
    std::vector<std::shared_ptr<const eng::Mesh>> meshColliders;
    // By collision mesh index; a missing entry means none.
    std::vector<std::shared_ptr<const eng::PhysicMaterial>> physicMaterials;
    eng::TemplateRef startCap, endCap;

    static void Describe(eng::FieldList<SMR_MeshGenerationProfile>& f);
};

// A holder of one generated mesh.
class IGeneratedMesh {
public:
    virtual ~IGeneratedMesh() = default;
    // The holder's own mesh, named "Mesh [<object serial>]". A holder whose object was copied (or whose
    // mesh was swapped for another) gets a fresh empty mesh, so copies never write into each other.
    virtual std::shared_ptr<eng::Mesh> Mesh() = 0;
    // Shows a mesh built elsewhere (a cached extrusion shared by other pieces). The holder never
    // writes into it: its next Mesh() is a fresh one of its own.
    virtual void Use(std::shared_ptr<eng::Mesh> mesh) = 0;
    virtual eng::GameObject& GetGameObject() = 0;
};

// One level of detail; its object also carries a MeshFilter and a MeshRenderer. Final: renderers
// find their holders by exact type.
class SMR_GeneratedMesh final : public eng::Component, public IGeneratedMesh {
public:
    int ownerID = 0;
    std::shared_ptr<eng::Mesh> _mesh;
    eng::Ref<eng::MeshFilter> _meshFilter;
    eng::Ref<eng::MeshRenderer> _meshRenderer;

    std::shared_ptr<eng::Mesh> Mesh() override;
    void Use(std::shared_ptr<eng::Mesh> mesh) override;
    eng::GameObject& GetGameObject() override { return gameObject(); }
    // The filter and renderer on this object, added when missing.
    eng::MeshFilter& Filter();
    eng::MeshRenderer& Renderer();
    void SetMaterials(const std::vector<std::shared_ptr<eng::Material>>& materials);
};

// One collision mesh; its object also carries a MeshCollider and an SMR_IgnoredObject tag. Final, as
// the mesh holder.
class SMR_GeneratedCollider final : public eng::Component, public IGeneratedMesh {
public:
    int ownerID = 0;
    std::shared_ptr<eng::Mesh> _mesh;
    eng::Ref<eng::MeshCollider> _meshCollider;

    std::shared_ptr<eng::Mesh> Mesh() override;
    void Use(std::shared_ptr<eng::Mesh> mesh) override;
    eng::GameObject& GetGameObject() override { return gameObject(); }
    // The collider on this object, added when missing.
    eng::MeshCollider& Collider();
    void SetPhysicMaterial(std::shared_ptr<const eng::PhysicMaterial> material);
};

// Marks a spawned cap object.
class SMR_MeshCapTag : public eng::Component {};
// Marks an object the spline's ground probe must not hit.
class SMR_IgnoredObject : public eng::Component {};

class SplineMeshRenderer : public eng::Component {
public:
    static constexpr int kMaxVertices = 65000;
    // What a build reads of a base mesh, prepared once per base mesh and kept with the cached
    // extrusions.
    struct BaseMesh;

    eng::Ref<Spline> _spline;
    MeshGenerationMethod _meshGenerationMethod = MeshGenerationMethod::Manual;
    std::shared_ptr<const SMR_MeshGenerationProfile> _meshGenerationProfile;
    // World-space offset added to every sample frame position.
    eng::Vec3 _meshOffset{0.0f};
    bool _autoSplit = true;
    // Per generated mesh, when _autoSplit is set; 0..65000.
    int _verticesLimit = kMaxVertices;
    bool _startCap = true, _endCap = true;
    std::vector<eng::Ref<SMR_GeneratedMesh>> _generatedMeshes;
    std::vector<eng::Ref<SMR_GeneratedCollider>> _generatedColliders;
    // Ten-chord estimate at the last build, scene units.
    float _splineLength = 0;
    // "Aux1" and "Aux2": start and end frame of the segment being built.
    eng::Ref<eng::Transform> _auxTransform1, _auxTransform2;
    eng::Ref<eng::LODGroup> _LODGroup;

    // The base mesh being extruded. Its z extent always includes its origin.
    float _baseMeshLength = 0, _baseMeshMinZ = 0, _baseMeshMaxZ = 0;
    int _baseMesh_VertexCount = 0, _baseMesh_SubMeshCount = 0;

    // Output being built; reused from build to build (cleared, not reallocated).
    std::vector<eng::Vec3> _vertices, _normals;
    std::vector<eng::Vec2> _uvs;
    std::vector<eng::Vec4> _tangents;
    std::vector<std::vector<uint32_t>> _subMeshTriangles;

    // Builds every level of detail, the collision meshes and the caps. The level assembly calls it
    // once every piece is joined.
    //
    // A piece whose spline lies on this object, with no mesh offset, no terrain following and no
    // rotations on its control points, is built in its own space from its spline, scale and profile
    // alone: such builds are cached (per world, across levels) and every piece with the same spline,
    // scale and profile shows the same meshes, sharing their collision BVHs too.
    void ExtrudeMesh();
    // Forgets the cached builds (a new world does so itself).
    static void ClearExtrusionCache();
    void RealtimeMeshGeneration() { ExtrudeMesh(); }
    // Replaces the caps: the old ones under this object's parent go, new ones come from the profile's
    // templates at the spline's ends, as the cap flags say. None on a looped spline.
    void SpawnCaps();
    // Turns the caps at the given ends off. A renderer built already loses those caps now and keeps
    // the other one where it is; one not built yet gets only the remaining ones with its mesh, so a
    // join never makes a cap that a later join or build would take back.
    void DropCaps(bool atStart, bool atEnd);

    const std::shared_ptr<const SMR_MeshGenerationProfile>& MeshGenerationProfile() const {
        return _meshGenerationProfile;
    }
    // Stores the profile, then builds.
    void SetMeshGenerationProfile(std::shared_ptr<const SMR_MeshGenerationProfile> profile);
    int VerticesLimit() const { return _verticesLimit; }
    void SetVerticesLimit(int limit);
    bool StartCap() const { return _startCap; }
    void SetStartCap(bool v) { _startCap = v; }
    bool EndCap() const { return _endCap; }
    void SetEndCap(bool v) { _endCap = v; }
    const eng::Vec3& MeshOffset() const { return _meshOffset; }
    void SetMeshOffset(const eng::Vec3& v) { _meshOffset = v; }
    MeshGenerationMethod GetMeshGenerationMethod() const { return _meshGenerationMethod; }
    void SetMeshGenerationMethod(MeshGenerationMethod m) { _meshGenerationMethod = m; }
    Spline* GetSpline() const;
    void SetSpline(Spline* spline);
    const std::vector<eng::Ref<SMR_GeneratedMesh>>& GeneratedMeshes() const { return _generatedMeshes; }
    const std::vector<eng::Ref<SMR_GeneratedCollider>>& GeneratedColliders() const {
        return _generatedColliders;
    }

    // (value - oldMin) / (oldMax - oldMin) * (newMax - newMin) + newMin.
    static float GetLerpValue(float value, float oldMin, float oldMax, float newMin, float newMax);

    static void Describe(eng::FieldList<SplineMeshRenderer>& f);

protected:
    void OnEnable() override;

private:
    void ScanGenerationProfile();
    void ConfigureLODGroup();
    void ResetAuxTransforms();
    // Builds one holder set from its base meshes. False when the vertex limit stopped it.
    bool ProceduralMeshGeneration(const std::vector<IGeneratedMesh*>& holders,
                                  const std::vector<std::shared_ptr<const eng::Mesh>>& baseMeshes,
                                  std::vector<std::shared_ptr<eng::Mesh>>& built);
    bool ScanBaseMesh(const std::shared_ptr<const eng::Mesh>& mesh);
    // The base mesh read for building, or none (with a warning) when it cannot be extruded.
    std::shared_ptr<const BaseMesh> PrepareBaseMesh(const std::shared_ptr<const eng::Mesh>& mesh) const;
    // False when the vertex limit stopped it.
    bool CreateMesh();
    bool CanCacheExtrusion(const Spline& spline) const;
    // Bends one copy of the base mesh between two frames; false when the vertex limit stopped it.
    bool AddMeshSegment(const eng::Mat4& frame1, const eng::Mat4& frame2);
    bool VertexLimitReached();
    void AddTriangle(const uint32_t corners[3], std::vector<uint32_t>& triangles);
    void WriteOutput(eng::Mesh& mesh) const;
    eng::Ref<eng::GameObject> InstantiateCap(const eng::TemplateRef& cap, float t, const std::string& name);

    std::shared_ptr<const BaseMesh> base_;
    // Per base-mesh vertex, the current segment's bent position, normal and tangent (local space).
    std::vector<eng::Vec3> bentVertices_, bentNormals_;
    std::vector<eng::Vec4> bentTangents_;
    bool hasNormals_ = false, hasTangents_ = false;
    // Weld search: emitted_[j] lists the output vertices made from base vertex j in index order,
    // those before emittedHead_[j] being behind the weld window. resolved_[j] is the output vertex
    // the current segment's search gave base vertex j (kUnresolved before its first search).
    // (Scratch shared by all renderers, set by each build.)
    std::vector<std::vector<uint32_t>>* emitted_ = nullptr;
    std::vector<uint32_t> emittedHead_;
    std::vector<uint32_t> resolved_;
    // Output index where the current segment began, and where its weld search begins (the start of
    // the previous segment).
    size_t segmentStart_ = 0, weldFrom_ = 0;
    // Triangle lists of _subMeshTriangles in use by the current build.
    size_t usedSubMeshes_ = 0;
    // The build in progress is the cached kind (in the spline's own space, into fresh meshes); clean
    // while nothing was missing or refused, so that it may be cached.
    bool unplaced_ = false, cleanBuild_ = true;
    // The spacing of the build's last sampling (negative: none), which the spline keeps as its
    // oriented points.
    float lastSpacing_ = -1;
    // The plan of that sampling (builds in the spline's own space).
    Spline::SamplePlan plan_;
    // Its frames (sample frames with the spline's scale taken out), and the spacing they were sampled
    // at (negative: none in this build).
    std::vector<eng::Mat4> frames_;
    float framesSpacing_ = -1;
    // The caps this renderer spawned (none at an end whose flag is off); they live under this
    // object's parent beside other pieces' caps.
    eng::Ref<eng::GameObject> startCapObject_, endCapObject_;
};
