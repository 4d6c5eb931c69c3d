#include "splines/SplineMeshRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <typeinfo>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/mesh/MeshAsset.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/PhysicMaterial.h"
#include "platform/render/Components.h"
#include "platform/render/Register.h"
#include "splines/Spline.h"

using eng::Mat4;
using eng::Quat;
using eng::Vec2;
using eng::Vec3;
using eng::Vec4;

namespace {

// The engine's vector equality (squared distance below 1e-10), inlined for the weld search.
inline bool Same(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z < 1e-10f;
}
inline bool Same(const Vec2& a, const Vec2& b) {
    const Vec2 d = a - b;
    return d.x * d.x + d.y * d.y < 1e-10f;
}

// typeid(object) == type, for a walk over thousands of components that are mostly of other types:
// mangled names that differ in their first character name different types, which spares the
// string comparison the standard equality falls back on.
inline bool IsExactly(const std::type_info& type, const std::type_info& wanted) {
    if (type.name() == wanted.name()) return true;
    if (type.name()[0] != wanted.name()[0]) return false;
    return type == wanted;
}

std::string MeshNameFor(const eng::GameObject& object) {
    return "Mesh [" + std::to_string(object.Id().serial) + "]";
}

// ---- the extrusion cache ----

// Everything a build in the spline's own space depends on.
struct ExtrusionKey {
    const SMR_MeshGenerationProfile* profile = nullptr;
    Vec3 scale{1.0f};
    int verticesLimit = 0;
    bool autoSplit = true;
    bool loop = false;
    std::vector<Vec3> positions, normals;
    uint64_t hash = 0;
};

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool operator==(const ExtrusionKey& a, const ExtrusionKey& b) {
    return a.hash == b.hash && a.profile == b.profile &&
           std::memcmp(&a.scale, &b.scale, sizeof a.scale) == 0 && a.verticesLimit == b.verticesLimit &&
           a.autoSplit == b.autoSplit && a.loop == b.loop && SameBits(a.positions, b.positions) &&
           SameBits(a.normals, b.normals);
}

uint64_t HashBytes(uint64_t h, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

struct ExtrusionEntry {
    ExtrusionKey key;
    // Keeps the profile the key points at alive.
    std::shared_ptr<const SMR_MeshGenerationProfile> profile;
    std::vector<std::shared_ptr<eng::Mesh>> meshes, colliders;
    float lastSpacing = -1;
    // The last sampling's plan, which every piece showing this build places for its spline's samples.
    Spline::SamplePlan plan;
};

// A level has a few dozen distinct pieces; an editing session that rebuilds at every change would
// otherwise keep every version.
constexpr size_t kMaxCachedExtrusions = 256;

std::vector<ExtrusionEntry>& ExtrusionCache() {
    static std::vector<ExtrusionEntry> cache;
    return cache;
}

constexpr uint32_t kUnresolved = ~0u;

// Per base vertex, the output vertices made from it (see emitted_ in the header). Shared by every
// renderer: one build never runs inside another (nothing a build calls starts one), and the fresh
// renderers of every level's pieces would otherwise grow a list per base vertex again.
std::vector<std::vector<uint32_t>>& EmittedScratch() {
    static std::vector<std::vector<uint32_t>> emitted;
    return emitted;
}

// frame * (p, 1) and the rotation part of frame times d, as glm computes them (the same operations
// in the same order, so the same bits), inlined for the bending loop.
inline Vec3 MulPoint(const Mat4& m, const Vec3& p) {
    return Vec3((m[0][0] * p.x + m[1][0] * p.y) + (m[2][0] * p.z + m[3][0] * 1.0f),
                (m[0][1] * p.x + m[1][1] * p.y) + (m[2][1] * p.z + m[3][1] * 1.0f),
                (m[0][2] * p.x + m[1][2] * p.y) + (m[2][2] * p.z + m[3][2] * 1.0f));
}
inline Vec3 MulDirection(const Mat4& m, const Vec3& d) {
    return Vec3(m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z, m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z,
                m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z);
}

}  // namespace

// What a build reads of a base mesh beyond its own streams; the same for every piece that extrudes
// it, so prepared once.
struct SplineMeshRenderer::BaseMesh {
    std::shared_ptr<const eng::Mesh> mesh;
    float minZ = 0, maxZ = 0;
    // Per vertex: its position flattened onto z = 0 and where it lies along the extent (0..1).
    std::vector<Vec3> flatVertices;
    std::vector<float> extentT;
    // The base vertices whose UV matches base vertex j (itself included) are
    // uvMatches[uvMatchStart[j] .. uvMatchStart[j + 1]).
    std::vector<uint32_t> uvMatchStart, uvMatches;
};

namespace {

struct KeptBaseMesh {
    std::weak_ptr<const eng::Mesh> mesh;
    std::shared_ptr<const SplineMeshRenderer::BaseMesh> prepared;
};

// Base meshes are shared content and never change once loaded.
std::map<const eng::Mesh*, KeptBaseMesh>& PreparedBaseMeshes() {
    static std::map<const eng::Mesh*, KeptBaseMesh> kept;
    return kept;
}

}  // namespace

// ---- profile ----

void SMR_MeshGenerationProfile::Describe(eng::FieldList<SMR_MeshGenerationProfile>& f) {
    f.Add("cullingRatio", &SMR_MeshGenerationProfile::cullingRatio);
    f.Add("baseMeshLODS", &SMR_MeshGenerationProfile::baseMeshLODS);
    f.Add("materials", &SMR_MeshGenerationProfile::materials);
    f.Add("meshColliders", &SMR_MeshGenerationProfile::meshColliders);
    f.Add("physicMaterials", &SMR_MeshGenerationProfile::physicMaterials);
    f.Add("startCap", &SMR_MeshGenerationProfile::startCap);
    f.Add("endCap", &SMR_MeshGenerationProfile::endCap);
}

// ---- holders ----

eng::MeshFilter& SMR_GeneratedMesh::Filter() {
    return gameObject().GetOrAddComponent(_meshFilter);
}

eng::MeshRenderer& SMR_GeneratedMesh::Renderer() {
    return gameObject().GetOrAddComponent(_meshRenderer);
}

std::shared_ptr<eng::Mesh> SMR_GeneratedMesh::Mesh() {
    eng::MeshFilter& filter = Filter();
    const int id = static_cast<int>(gameObject().Id().serial);
    const std::string name = MeshNameFor(gameObject());
    // A copied object has another identity: it must not keep writing into the original's mesh.
    if (!filter.sharedMesh || ownerID != id || filter.sharedMesh->name != name) {
        _mesh = std::make_shared<eng::Mesh>(name);
        filter.sharedMesh = _mesh;
    } else {
        _mesh = filter.sharedMesh;
    }
    ownerID = id;
    return _mesh;
}

void SMR_GeneratedMesh::Use(std::shared_ptr<eng::Mesh> mesh) {
    _mesh = std::move(mesh);
    Filter().sharedMesh = _mesh;
    ownerID = static_cast<int>(gameObject().Id().serial);
}

void SMR_GeneratedMesh::SetMaterials(const std::vector<std::shared_ptr<eng::Material>>& materials) {
    Renderer().sharedMaterials = materials;
}

eng::MeshCollider& SMR_GeneratedCollider::Collider() {
    return gameObject().GetOrAddComponent(_meshCollider);
}

std::shared_ptr<eng::Mesh> SMR_GeneratedCollider::Mesh() {
    eng::MeshCollider& collider = Collider();
    const int id = static_cast<int>(gameObject().Id().serial);
    const std::string name = MeshNameFor(gameObject());
    if (!collider.sharedMesh || ownerID != id || collider.sharedMesh->name != name) {
        _mesh = std::make_shared<eng::Mesh>(name);
        collider.sharedMesh = _mesh;
        collider.convex = false;
    } else {
        _mesh = collider.sharedMesh;
    }
    ownerID = id;
    return _mesh;
}

void SMR_GeneratedCollider::Use(std::shared_ptr<eng::Mesh> mesh) {
    _mesh = std::move(mesh);
    eng::MeshCollider& collider = Collider();
    collider.sharedMesh = _mesh;
    collider.convex = false;
    ownerID = static_cast<int>(gameObject().Id().serial);
}

void SMR_GeneratedCollider::SetPhysicMaterial(std::shared_ptr<const eng::PhysicMaterial> material) {
    Collider().sharedMaterial = std::move(material);
}

// ---- renderer: configuration ----

void SplineMeshRenderer::Describe(eng::FieldList<SplineMeshRenderer>& f) {
    f.Add("_spline", &SplineMeshRenderer::_spline);
    f.Add("_meshGenerationMethod", &SplineMeshRenderer::_meshGenerationMethod);
    f.Add("_meshGenerationProfile", &SplineMeshRenderer::_meshGenerationProfile);
    f.Add("_meshOffset", &SplineMeshRenderer::_meshOffset);
    f.Add("_autoSplit", &SplineMeshRenderer::_autoSplit);
    f.Add("_verticesLimit", &SplineMeshRenderer::_verticesLimit);
    f.Add("_startCap", &SplineMeshRenderer::_startCap);
    f.Add("_endCap", &SplineMeshRenderer::_endCap);
}

void SplineMeshRenderer::SetMeshGenerationProfile(std::shared_ptr<const SMR_MeshGenerationProfile> profile) {
    _meshGenerationProfile = std::move(profile);
    ExtrudeMesh();
}

void SplineMeshRenderer::SetVerticesLimit(int limit) {
    _verticesLimit = std::clamp(limit, 0, kMaxVertices);
}

Spline* SplineMeshRenderer::GetSpline() const {
    if (Spline* s = _spline.Get()) return s;
    return GetComponent<Spline>();
}

void SplineMeshRenderer::SetSpline(Spline* spline) {
    _spline = spline;
}

float SplineMeshRenderer::GetLerpValue(float value, float oldMin, float oldMax, float newMin, float newMax) {
    return (value - oldMin) / (oldMax - oldMin) * (newMax - newMin) + newMin;
}

void SplineMeshRenderer::OnEnable() {
    if (!_spline) _spline = GetComponent<Spline>();
    if (!_LODGroup) _LODGroup = GetComponent<eng::LODGroup>();
    ResetAuxTransforms();
}

void SplineMeshRenderer::ResetAuxTransforms() {
    auto findOrCreate = [&](const char* name) {
        eng::Transform* t = transform().Find(name);
        if (!t) {
            eng::GameObject& aux = gameObject().world().CreateObject(name, &transform());
            aux.transform().SetLocalPosition(Vec3(0.0f));
            aux.transform().SetLocalRotation(eng::kQuatIdentity);
            t = &aux.transform();
        }
        return eng::Ref<eng::Transform>(t);
    };
    _auxTransform1 = findOrCreate("Aux1");
    _auxTransform2 = findOrCreate("Aux2");
    _auxTransform1->SetPosition(Vec3(0.0f));
    _auxTransform2->SetPosition(Vec3(0.0f));
}

// ---- building ----

void SplineMeshRenderer::ExtrudeMesh() {
    if (!_meshGenerationProfile) {
        eng::Log::Warning(LogSource(),
                          gameObject().name +
                              ": Mesh Generation Profile Cannot be null. Please Select a profile and try "
                              "again.");
        return;
    }
    if (!GetSpline()) {
        eng::Log::Warning(LogSource(), gameObject().name + ": no Spline to follow on this object.");
        return;
    }
    const SMR_MeshGenerationProfile& profile = *_meshGenerationProfile;
    ScanGenerationProfile();
    ConfigureLODGroup();

    std::vector<IGeneratedMesh*> meshes, colliders;
    for (auto& h : _generatedMeshes)
        if (auto* p = h.Get()) meshes.push_back(p);
    for (auto& h : _generatedColliders)
        if (auto* p = h.Get()) colliders.push_back(p);

    Spline& spline = *GetSpline();
    unplaced_ = CanCacheExtrusion(spline);
    cleanBuild_ = true;
    lastSpacing_ = -1;
    framesSpacing_ = -1;
    ExtrusionKey key;
    std::vector<ExtrusionEntry>& cache = ExtrusionCache();
    const ExtrusionEntry* hit = nullptr;
    if (unplaced_) {
        // The key reads the normals the sampling will use.
        spline.ValidateNormals();
        key.profile = _meshGenerationProfile.get();
        key.scale = spline.transform().lossyScale();
        key.verticesLimit = _verticesLimit;
        key.autoSplit = _autoSplit;
        key.loop = spline.Loop();
        key.positions = spline._controlPointsPositions;
        key.normals = spline._controlPointsNormals;
        uint64_t h = HashBytes(0xCBF29CE484222325ull, &key.profile, sizeof key.profile);
        h = HashBytes(h, &key.scale, sizeof key.scale);
        h = HashBytes(h, key.positions.data(), key.positions.size() * sizeof(Vec3));
        key.hash = HashBytes(h, key.normals.data(), key.normals.size() * sizeof(Vec3));
        for (const ExtrusionEntry& e : cache)
            if (e.key == key) {
                hit = &e;
                break;
            }
    }
    if (hit) {
        for (size_t i = 0; i < meshes.size() && i < hit->meshes.size(); ++i) meshes[i]->Use(hit->meshes[i]);
        for (size_t i = 0; i < colliders.size() && i < hit->colliders.size(); ++i)
            colliders[i]->Use(hit->colliders[i]);
        _splineLength = spline.Length();
        lastSpacing_ = hit->lastSpacing;
        plan_ = hit->plan;
    } else {
        std::vector<std::shared_ptr<eng::Mesh>> builtMeshes, builtColliders;
        // After an oversized level the collision meshes are not built. Splitting the spline there is
        // an authoring tool that does not exist at run time: the build just stops after the warning.
        bool complete = ProceduralMeshGeneration(meshes, profile.baseMeshLODS, builtMeshes);
        if (complete) complete = ProceduralMeshGeneration(colliders, profile.meshColliders, builtColliders);
        if (unplaced_ && complete && cleanBuild_) {
            if (cache.size() >= kMaxCachedExtrusions) cache.clear();
            cache.push_back({std::move(key), _meshGenerationProfile, std::move(builtMeshes),
                             std::move(builtColliders), lastSpacing_, plan_});
        }
    }
    // The spline keeps the samples of the last mesh built, in world space, as a placed build leaves
    // them: the build's plan placed where the spline stands, without sampling the curves again. A
    // sampling that failed (and said so) leaves none.
    if (unplaced_ && lastSpacing_ >= 0)
        spline.SetOrientedPoints(spline.PlaceSamples(plan_));
    else if (unplaced_ && lastSpacing_ < -1)
        spline.SetOrientedPoints({});
    plan_.points.clear();
    unplaced_ = false;
    // The group's bounds were fitted before this build; fit them to what was just built.
    if (eng::LODGroup* group = _LODGroup.Get()) group->RecalculateBounds();
    SpawnCaps();
}

void SplineMeshRenderer::ClearExtrusionCache() {
    ExtrusionCache().clear();
    PreparedBaseMeshes().clear();
}

bool SplineMeshRenderer::CanCacheExtrusion(const Spline& spline) const {
    if (&spline.gameObject() != &gameObject() || _meshOffset != Vec3(0.0f) || spline.FollowTerrain())
        return false;
    // A control point's rotation turns the frames about world axes: the result depends on the
    // placement.
    for (const Quat& q : spline._controlPointsRotations)
        if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f) return false;
    const Vec3 s = spline.transform().lossyScale();
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(s[i]) || std::fabs(s[i]) < 1e-6f) return false;
    return true;
}

void SplineMeshRenderer::ScanGenerationProfile() {
    const SMR_MeshGenerationProfile& profile = *_meshGenerationProfile;
    eng::World& world = gameObject().world();

    // Both kinds in one walk of everything below (inactive too), each list in hierarchy order: a
    // piece carries its decor, eggs and obstacles below it. The holder classes are final, so exact
    // types find them: a cast failing on every component of the piece would cost more than the walk.
    _generatedMeshes.clear();
    _generatedColliders.clear();
    auto scan = [&](auto& self, const eng::GameObject& go) -> void {
        for (const auto& c : go.components()) {
            if (c->IsDestroyed()) continue;
            const std::type_info& type = typeid(*c);
            if (IsExactly(type, typeid(SMR_GeneratedMesh)))
                _generatedMeshes.emplace_back(static_cast<SMR_GeneratedMesh*>(c.get()));
            else if (IsExactly(type, typeid(SMR_GeneratedCollider)))
                _generatedColliders.emplace_back(static_cast<SMR_GeneratedCollider*>(c.get()));
        }
        for (const eng::Transform* child : go.transform().children()) self(self, child->gameObject());
    };
    scan(scan, gameObject());

    auto newChild = [&](const std::string& name) -> eng::GameObject& {
        eng::GameObject& child = world.CreateObject(name, &transform());
        child.transform().SetLocalPosition(Vec3(0.0f));
        child.transform().SetLocalRotation(eng::kQuatIdentity);
        return child;
    };
    const size_t lods = profile.baseMeshLODS.size();
    for (size_t i = _generatedMeshes.size(); i < lods; ++i) {
        eng::GameObject& child = newChild("Mesh_LOD" + std::to_string(i));
        child.AddComponent<eng::MeshFilter>();
        child.AddComponent<eng::MeshRenderer>();
        _generatedMeshes.emplace_back(&child.AddComponent<SMR_GeneratedMesh>());
    }
    while (_generatedMeshes.size() > lods) {
        if (SMR_GeneratedMesh* h = _generatedMeshes.back().Get()) world.DestroyImmediate(h->gameObject());
        _generatedMeshes.pop_back();
    }

    const size_t colliders = profile.meshColliders.size();
    for (size_t i = _generatedColliders.size(); i < colliders; ++i) {
        eng::GameObject& child = newChild("Collider_" + std::to_string(i + 1));
        child.AddComponent<eng::MeshCollider>();
        _generatedColliders.emplace_back(&child.AddComponent<SMR_GeneratedCollider>());
        child.AddComponent<SMR_IgnoredObject>();
    }
    while (_generatedColliders.size() > colliders) {
        if (SMR_GeneratedCollider* h = _generatedColliders.back().Get())
            world.DestroyImmediate(h->gameObject());
        _generatedColliders.pop_back();
    }

    for (auto& h : _generatedMeshes) h->SetMaterials(profile.materials);
    for (size_t i = 0; i < _generatedColliders.size(); ++i)
        _generatedColliders[i]->SetPhysicMaterial(
            i < profile.physicMaterials.size() ? profile.physicMaterials[i] : nullptr);
}

void SplineMeshRenderer::ConfigureLODGroup() {
    eng::LODGroup* group = &gameObject().GetOrAddComponent(_LODGroup);

    std::vector<eng::LODGroup::LOD> lods;
    const size_t n = _generatedMeshes.size();
    for (size_t i = 0; i < n; ++i) {
        // Screen-height fractions 1/1.5, 1/2.5, 1/3.5, ...; the last level culls at the profile's ratio.
        const float height =
            i + 1 == n ? _meshGenerationProfile->cullingRatio : 1.0f / (static_cast<float>(i) + 1.5f);
        lods.emplace_back(height, std::vector<eng::Ref<eng::MeshRenderer>>{&_generatedMeshes[i]->Renderer()});
    }
    group->SetLODs(std::move(lods));
    group->RecalculateBounds();
}

bool SplineMeshRenderer::ProceduralMeshGeneration(
    const std::vector<IGeneratedMesh*>& holders,
    const std::vector<std::shared_ptr<const eng::Mesh>>& baseMeshes,
    std::vector<std::shared_ptr<eng::Mesh>>& built) {
    if (holders.size() != baseMeshes.size()) cleanBuild_ = false;
    for (size_t i = 0; i < holders.size() && i < baseMeshes.size(); ++i) {
        ResetAuxTransforms();
        if (!_auxTransform1) {
            cleanBuild_ = false;
            continue;
        }

        _vertices.clear();
        _normals.clear();
        _uvs.clear();
        _tangents.clear();
        for (auto& list : _subMeshTriangles) list.clear();
        usedSubMeshes_ = 0;

        if (!baseMeshes[i]) {
            eng::Log::Warning(LogSource(),
                              gameObject().name + ": base mesh " + std::to_string(i) + " is missing.");
            cleanBuild_ = false;
            continue;
        }
        if (!ScanBaseMesh(baseMeshes[i])) {
            cleanBuild_ = false;
            continue;
        }

        const bool complete = CreateMesh();
        // An oversized mesh keeps what was built up to the last whole triangle. A build in the
        // spline's own space goes into a fresh mesh, which the cache may share with other pieces.
        if (unplaced_) {
            auto mesh = std::make_shared<eng::Mesh>("Extrusion of " + baseMeshes[i]->name);
            WriteOutput(*mesh);
            holders[i]->Use(mesh);
            built.push_back(std::move(mesh));
        } else {
            WriteOutput(*holders[i]->Mesh());
        }
        if (!complete) return false;
    }
    return true;
}

bool SplineMeshRenderer::ScanBaseMesh(const std::shared_ptr<const eng::Mesh>& source) {
    const eng::Mesh& mesh = *source;
    auto& kept = PreparedBaseMeshes();
    auto it = kept.find(&mesh);
    // Another mesh may since have been loaded where a released one was.
    if (it != kept.end() && it->second.mesh.lock() != source) {
        kept.erase(it);
        it = kept.end();
    }
    if (it == kept.end()) {
        // Meshes that fail say so at every build; only good ones are kept.
        std::shared_ptr<const BaseMesh> prepared = PrepareBaseMesh(source);
        if (!prepared) return false;
        std::erase_if(kept, [](const auto& entry) { return entry.second.mesh.expired(); });
        it = kept.emplace(&mesh, KeptBaseMesh{source, std::move(prepared)}).first;
    }
    base_ = it->second.prepared;
    _baseMesh_VertexCount = static_cast<int>(mesh.vertexCount());
    _baseMesh_SubMeshCount = static_cast<int>(mesh.subMeshCount());
    hasNormals_ = !mesh.normals.empty();
    hasTangents_ = !mesh.tangents.empty();
    _baseMeshMinZ = base_->minZ;
    _baseMeshMaxZ = base_->maxZ;
    _baseMeshLength = _baseMeshMaxZ - _baseMeshMinZ;
    const size_t n = mesh.vertexCount();
    bentVertices_.resize(n);
    bentNormals_.resize(n);
    bentTangents_.resize(n);
    return true;
}

std::shared_ptr<const SplineMeshRenderer::BaseMesh> SplineMeshRenderer::PrepareBaseMesh(
    const std::shared_ptr<const eng::Mesh>& source) const {
    const eng::Mesh& mesh = *source;
    if (mesh.uv.empty()) {
        eng::Log::Warning(LogSource(),
                          mesh.name +
                              " is not UV mapped. Mesh segment must be UV mapped for mesh generation to "
                              "work.");
        return nullptr;
    }
    std::string why;
    if (!mesh.Validate(&why)) {
        eng::Log::Warning(LogSource(), mesh.name + ": " + why + ".");
        return nullptr;
    }
    auto base = std::make_shared<BaseMesh>();
    base->mesh = source;
    // The extent always includes the origin.
    for (const Vec3& v : mesh.vertices) {
        base->minZ = std::min(base->minZ, v.z);
        base->maxZ = std::max(base->maxZ, v.z);
    }
    const float length = base->maxZ - base->minZ;
    // Copies are laid one base-mesh length apart: a flat mesh would sample the spline at spacing 0.
    if (!(length > 0)) {
        eng::Log::Warning(LogSource(), mesh.name +
                                           " has no depth along z. Mesh segment must have depth for mesh "
                                           "generation to work.");
        return nullptr;
    }

    const size_t n = mesh.vertexCount();
    base->flatVertices.resize(n);
    base->extentT.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3& v = mesh.vertices[i];
        base->extentT[i] = std::clamp((v.z - base->minZ) / length, 0.0f, 1.0f);
        base->flatVertices[i] = Vec3(v.x, v.y, 0.0f);
    }
    // For every base vertex, the base vertices whose UV matches its own (itself included). The sweep
    // over x-sorted UVs uses a bound a little wider than the match distance; Same decides.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    const std::vector<Vec2>& uv = mesh.uv;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return uv[a].x < uv[b].x || (uv[a].x == uv[b].x && a < b); });
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a; b < n && uv[order[b]].x - uv[order[a]].x < 2e-5f; ++b)
            if (Same(uv[order[a]], uv[order[b]])) {
                pairs.emplace_back(order[a], order[b]);
                if (b != a) pairs.emplace_back(order[b], order[a]);
            }
    std::sort(pairs.begin(), pairs.end());
    base->uvMatchStart.assign(n + 1, 0);
    base->uvMatches.resize(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
        ++base->uvMatchStart[pairs[k].first + 1];
        base->uvMatches[k] = pairs[k].second;
    }
    for (size_t i = 0; i < n; ++i) base->uvMatchStart[i + 1] += base->uvMatchStart[i];
    return base;
}

bool SplineMeshRenderer::CreateMesh() {
    Spline* spline = GetSpline();
    _splineLength = spline->Length();
    std::vector<OrientedPoint> samples;
    if (unplaced_) {
        // The levels of detail and the collision mesh are mostly as long as each other: one sampling,
        // and one frame per sample, serve them all. A sampling that failed is tried (and reported)
        // again.
        if (framesSpacing_ != _baseMeshLength) {
            plan_ = spline->PlanEvenSamples(_baseMeshLength, 10);
            samples = spline->PlaceUnplacedSamples(plan_);
            // The samples lie in the spline's scaled space: only the scale is taken out.
            const Mat4 unscale = glm::scale(Mat4(1.0f), Vec3(1.0f) / spline->transform().lossyScale());
            frames_.clear();
            for (const OrientedPoint& sample : samples)
                frames_.push_back(unscale * eng::TRS(sample.Position(),
                                                     eng::LookRotation(sample.Forward(), sample.Up()), Vec3(1.0f)));
            framesSpacing_ = samples.empty() ? -1.0f : _baseMeshLength;
        }
        // A failed sampling has said why: the spline is told to keep no samples, without a second try.
        lastSpacing_ = frames_.empty() ? -2.0f : _baseMeshLength;
        if (frames_.empty()) cleanBuild_ = false;
    } else {
        samples = spline->CalculateOrientedPoints(_baseMeshLength, true, 10);
    }
    const size_t sampleCount = unplaced_ ? frames_.size() : samples.size();
    if (sampleCount < 2) return true;

    // Every segment adds at most one copy of the base mesh's vertices, and no mesh more than the limit.
    const size_t segments = sampleCount - 1;
    const std::vector<std::vector<uint32_t>>& baseTriangles = base_->mesh->subMeshes;
    const size_t expected =
        std::min(segments * static_cast<size_t>(_baseMesh_VertexCount), static_cast<size_t>(kMaxVertices));
    _vertices.reserve(expected);
    _normals.reserve(expected);
    _uvs.reserve(expected);
    if (hasTangents_) _tangents.reserve(expected);
    if (_subMeshTriangles.size() < baseTriangles.size()) _subMeshTriangles.resize(baseTriangles.size());
    for (size_t s = 0; s < baseTriangles.size(); ++s)
        _subMeshTriangles[s].reserve(
            std::min(segments * baseTriangles[s].size(), 6 * static_cast<size_t>(kMaxVertices)));

    segmentStart_ = 0;
    const size_t n = static_cast<size_t>(_baseMesh_VertexCount);
    std::vector<std::vector<uint32_t>>& emitted = EmittedScratch();
    emitted.resize(std::max(emitted.size(), n));
    for (size_t i = 0; i < n; ++i) emitted[i].clear();
    emitted_ = &emitted;
    emittedHead_.assign(n, 0);
    if (unplaced_) {
        for (size_t k = 0; k + 1 < frames_.size(); ++k) {
            if (!AddMeshSegment(frames_[k], frames_[k + 1])) {
                _meshGenerationMethod = MeshGenerationMethod::Manual;
                return false;
            }
        }
        return true;
    }
    const Mat4 worldToLocal = transform().worldToLocalMatrix();
    eng::Transform& aux1 = *_auxTransform1;
    eng::Transform& aux2 = *_auxTransform2;
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
        const OrientedPoint& s1 = samples[k];
        const OrientedPoint& s2 = samples[k + 1];
        aux1.SetPositionAndRotation(s1.Position() + _meshOffset, eng::LookRotation(s1.Forward(), s1.Up()));
        aux2.SetPositionAndRotation(s2.Position() + _meshOffset, eng::LookRotation(s2.Forward(), s2.Up()));
        // worldToLocal is affine, so applying it to each frame before the blend is the same as
        // applying it to the blended point.
        if (!AddMeshSegment(worldToLocal * aux1.localToWorldMatrix(),
                            worldToLocal * aux2.localToWorldMatrix())) {
            // A split would go at spline->GetCurveStartingPointIndex(k): there is no split at run time.
            _meshGenerationMethod = MeshGenerationMethod::Manual;
            return false;
        }
    }
    return true;
}

bool SplineMeshRenderer::AddMeshSegment(const Mat4& frame1, const Mat4& frame2) {
    // Bend every base vertex once; triangles then only index the results.
    const BaseMesh& base = *base_;
    const eng::Mesh& mesh = *base.mesh;
    const size_t n = static_cast<size_t>(_baseMesh_VertexCount);
    for (size_t i = 0; i < n; ++i) {
        const float t = base.extentT[i];
        const Vec3 a = MulPoint(frame1, base.flatVertices[i]), b = MulPoint(frame2, base.flatVertices[i]);
        bentVertices_[i] = a + (b - a) * t;
        if (hasNormals_) {
            const Vec3 na = MulDirection(frame1, mesh.normals[i]), nb = MulDirection(frame2, mesh.normals[i]);
            bentNormals_[i] = na + (nb - na) * t;
        } else {
            bentNormals_[i] = Vec3(0.0f);
        }
        if (hasTangents_) {
            const Vec4& tangent = mesh.tangents[i];
            const Vec3 ta = MulDirection(frame1, Vec3(tangent)), tb = MulDirection(frame2, Vec3(tangent));
            // The bitangent sign is kept: without it normal maps lose their orientation.
            bentTangents_[i] = Vec4(ta + (tb - ta) * t, tangent.w);
        }
    }
    resolved_.assign(n, kUnresolved);

    weldFrom_ = segmentStart_;
    segmentStart_ = _vertices.size();

    if (_subMeshTriangles.size() < static_cast<size_t>(_baseMesh_SubMeshCount))
        _subMeshTriangles.resize(_baseMesh_SubMeshCount);
    usedSubMeshes_ = std::max(usedSubMeshes_, static_cast<size_t>(_baseMesh_SubMeshCount));
    // A triangle adds three vertices at most: when the whole copy fits below the limit, no triangle
    // of it can reach the limit, and the check per triangle is left out.
    const int limit = _autoSplit ? std::clamp(_verticesLimit, 0, kMaxVertices) : kMaxVertices;
    size_t corners = 0;
    for (int s = 0; s < _baseMesh_SubMeshCount; ++s) corners += mesh.subMeshes[s].size() / 3 * 3;
    const bool fits = static_cast<long long>(_vertices.size() + corners) + 3 <= limit;
    for (int s = 0; s < _baseMesh_SubMeshCount; ++s) {
        const std::vector<uint32_t>& source = mesh.subMeshes[s];
        std::vector<uint32_t>& out = _subMeshTriangles[s];
        for (size_t t = 0; t + 2 < source.size(); t += 3) {
            if (!fits && VertexLimitReached()) return false;
            AddTriangle(&source[t], out);
        }
    }
    return true;
}

bool SplineMeshRenderer::VertexLimitReached() {
    const int limit = _autoSplit ? std::clamp(_verticesLimit, 0, kMaxVertices) : kMaxVertices;
    if (static_cast<long long>(_vertices.size()) + 3 <= limit) return false;
    std::string message =
        _autoSplit
            ? std::string("Vertices limit reached. Auto split triggered.")
            : std::string(
                  "Meshes cannot have more than 65000 vertices. \nIf you need to go even further, please "
                  "use the Split Spline operation to reduce the size of your spline and keep building "
                  "using the newly created spline OR enable the Auto Split Property");
    if (_meshGenerationMethod == MeshGenerationMethod::Realtime)
        message += "\nRealtime mesh generation disabled.";
    eng::Log::Warning(LogSource(), message);
    return true;
}

void SplineMeshRenderer::AddTriangle(const uint32_t corners[3], std::vector<uint32_t>& triangles) {
    // Welding looks back over the previous segment and this one, never further: enough to close the
    // seam between copies, and it keeps the build linear in its output. (A window of the last
    // base-mesh-vertex-count vertices counted from each triangle would lose the start of the previous
    // segment's seam as soon as this segment has added vertices of its own.)
    //
    // The result is that of scanning the window in index order for the first vertex with the same
    // position, normal and UV. Output UVs are base-mesh UVs, so only vertices made from a base vertex
    // with a matching UV can match: the scan visits just those, through the per-base-vertex lists of
    // output indices, and keeps the lowest index that matches.
    //
    // Within a segment a base vertex always bends to the same corner and the window's start stays put,
    // while the window only grows by vertices above every index it held: the first search of a base
    // vertex gives the answer of all later ones (resolved_). Not when that answer was made by an
    // earlier corner of its own triangle, which the scan may not see, nor when such a corner made a
    // twin that would be the lower match later: those cases search again.
    const size_t base = _vertices.size();
    const size_t windowStart = weldFrom_;
    const std::vector<Vec2>& baseUVs = base_->mesh->uv;
    const std::vector<uint32_t>& uvMatchStart = base_->uvMatchStart;
    const std::vector<uint32_t>& uvMatches = base_->uvMatches;
    uint32_t madeHere[3];
    int madeCount = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t j = corners[c];
        if (const uint32_t known = resolved_[j]; known < base) {
            triangles.push_back(known);
            continue;
        }
        const Vec3& p = bentVertices_[j];
        const Vec3& n = bentNormals_[j];
        size_t found = base;
        for (uint32_t k = uvMatchStart[j]; k < uvMatchStart[j + 1]; ++k) {
            const uint32_t source = uvMatches[k];
            const std::vector<uint32_t>& made = (*emitted_)[source];
            uint32_t& head = emittedHead_[source];
            while (head < made.size() && made[head] < windowStart) ++head;
            for (size_t e = head; e < made.size(); ++e) {
                const uint32_t i = made[e];
                // Vertices added by this triangle are not searched; nor is anything past a match found.
                if (i >= found) break;
                if (Same(_vertices[i], p) && Same(_normals[i], n)) {
                    found = i;
                    break;
                }
            }
        }
        bool settled = true;
        if (found == base) {
            found = _vertices.size();
            for (int m = 0; m < madeCount; ++m)
                if (Same(_vertices[madeHere[m]], p) && Same(_normals[madeHere[m]], n) &&
                    Same(_uvs[madeHere[m]], baseUVs[j]))
                    settled = false;
            madeHere[madeCount++] = static_cast<uint32_t>(found);
            _vertices.push_back(p);
            _normals.push_back(n);
            _uvs.push_back(baseUVs[j]);
            if (hasTangents_) _tangents.push_back(bentTangents_[j]);
            (*emitted_)[j].push_back(static_cast<uint32_t>(found));
        }
        if (settled && resolved_[j] == kUnresolved) resolved_[j] = static_cast<uint32_t>(found);
        triangles.push_back(static_cast<uint32_t>(found));
    }
}

void SplineMeshRenderer::WriteOutput(eng::Mesh& mesh) const {
    mesh.Clear();
    mesh.vertices.assign(_vertices.begin(), _vertices.end());
    if (hasNormals_) mesh.normals.assign(_normals.begin(), _normals.end());
    mesh.uv.assign(_uvs.begin(), _uvs.end());
    mesh.uv2.assign(_uvs.begin(), _uvs.end());
    if (_tangents.size() >= 2) mesh.tangents.assign(_tangents.begin(), _tangents.end());
    mesh.subMeshes.assign(_subMeshTriangles.begin(), _subMeshTriangles.begin() + usedSubMeshes_);
    mesh.RecalculateBounds();
}

// ---- caps ----

void SplineMeshRenderer::SpawnCaps() {
    Spline* spline = GetSpline();
    if (!_meshGenerationProfile || !spline) return;
    // Only this renderer's own caps go, the end one first: pieces joined under one parent keep each
    // other's caps there.
    for (eng::Ref<eng::GameObject>* cap : {&endCapObject_, &startCapObject_}) {
        if (eng::GameObject* object = cap->Get()) gameObject().world().Destroy(*object);
        *cap = {};
    }
    if (spline->Loop()) return;
    if (_startCap) startCapObject_ = InstantiateCap(_meshGenerationProfile->startCap, 0, "Start");
    if (_endCap) endCapObject_ = InstantiateCap(_meshGenerationProfile->endCap, 1, "End");
}

void SplineMeshRenderer::DropCaps(bool atStart, bool atEnd) {
    if (atStart) _startCap = false;
    if (atEnd) _endCap = false;
    for (eng::Ref<eng::GameObject>* cap : {atEnd ? &endCapObject_ : nullptr, atStart ? &startCapObject_ : nullptr}) {
        if (!cap) continue;
        if (eng::GameObject* object = cap->Get()) gameObject().world().Destroy(*object);
        *cap = {};
    }
}

eng::Ref<eng::GameObject> SplineMeshRenderer::InstantiateCap(const eng::TemplateRef& cap, float t,
                                                             const std::string& name) {
    if (!cap) return {};
    Spline& spline = *GetSpline();
    const Vec3 point = spline.GetPoint(t);
    const Vec3 direction = spline.GetDirection(t);
    eng::GameObject& object = eng::Instantiate(*cap, &transform());
    object.name = name;
    object.transform().SetLocalPosition(transform().InverseTransformPoint(point));
    object.transform().LookAt(point + direction);
    eng::Transform* parent = transform().parent();
    object.transform().SetParent(parent, true);
    object.transform().SetSiblingIndex(0);
    object.AddComponent<SMR_MeshCapTag>();
    return eng::Ref<eng::GameObject>(&object);
}
