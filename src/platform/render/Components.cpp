/*
 * Loads materials from JSON through the content library's asset store, and answers geometry
 * questions for mesh components: which detail mesh to use, what box a renderer fills, which level
 * suits a screen height. A material field goes from its FieldReader to LoadMaterial, and on to
 * Material::FromJson when the store has no entry; errors gain the key or path on their way back
 * up. TransformBounds serves both the world box of a renderer and the local box of an LOD group.
 */
#include "platform/render/Components.h"

#include <algorithm>
#include <filesystem>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/mesh/MeshAsset.h"

namespace eng {

// ---- Material ----

Color Material::GetColor(const std::string& property) const {
    // A missing colour reads as white and a missing float as 0, with no error, so a caller that
    // needs another default has to test for the property first.
    auto it = colors.find(property);
    return it == colors.end() ? Color(1.0f) : it->second;
}

float Material::GetFloat(const std::string& property) const {
    auto it = floats.find(property);
    return it == floats.end() ? 0.0f : it->second;
}

// The first bad entry ends the parse with an error, so a half-filled material never reaches the
// caller. defaultName stands unless the JSON has its own "name".
Result<std::shared_ptr<Material>> Material::FromJson(const Json& j, const std::string& defaultName) {
    using R = Result<std::shared_ptr<Material>>;
    if (!j.is_object()) return R::Fail("a material must be a JSON object");
    auto m = std::make_shared<Material>();
    m->name = defaultName;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (key == "name" || key == "shader" || key == "texture") {
            std::string& field = key == "name" ? m->name : key == "shader" ? m->shader : m->texture;
            if (!value.is_string()) return R::Fail(key + ": expected a string");
            field = value.get<std::string>();
        } else if (key == "colors") {
            if (!value.is_object()) return R::Fail("colors: expected an object of colour properties");
            for (auto c = value.begin(); c != value.end(); ++c) {
                auto color = ReadColor(c.value());
                if (!color.ok()) return R::Fail("colors." + c.key() + ": " + color.error());
                m->colors[c.key()] = color.value();
            }
        } else if (key == "floats") {
            if (!value.is_object()) return R::Fail("floats: expected an object of number properties");
            for (auto f = value.begin(); f != value.end(); ++f) {
                auto number = ReadFloat(f.value());
                if (!number.ok()) return R::Fail("floats." + f.key() + ": " + number.error());
                m->floats[f.key()] = number.value();
            }
        } else {
            // Unknown keys are almost always typos.
            return R::Fail("unknown key '" + key + "'");
        }
    }
    return m;
}

Result<std::shared_ptr<Material>> LoadMaterial(ContentLibrary& library, const std::string& rawPath) {
    using R = Result<std::shared_ptr<Material>>;
    std::string path = rawPath;
    // Without the suffix, "a/b" and "a/b.json" share the key "material:a/b" and so one stored
    // Material. A path that is just ".json" stays as it is.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) path.resize(path.size() - 5);
    const std::string key = "material:" + path;
    // The cast is unchecked: whatever is stored under a "material:" key has to be a Material.
    // Callers that get the stored object share it, so changing its colours shows for all of them.
    if (auto cached = library.FindAsset(key)) return std::static_pointer_cast<Material>(cached);
    auto json = library.ReadJson(path + ".json");
    if (!json.ok()) return R::Fail(json.error());
    auto material = Material::FromJson(json.value(), std::filesystem::path(path).filename().string());
    if (!material.ok()) return R::Fail(path + ".json: " + material.error());
    // Stored only after a successful parse, so a path that failed is tried again at the next call.
    library.StoreAsset(key, material.value());
    return material;
}

bool FieldReader<std::shared_ptr<Material>>::Read(const Json& j, std::shared_ptr<Material>& out,
                                                  ReadContext& ctx) {
    // Null is a valid value that clears the field, while every failure below leaves out as it was.
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected the content path of a material");
    if (!ctx.library()) return ctx.Fail("materials cannot be loaded here");
    auto loaded = LoadMaterial(*ctx.library(), j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = std::move(loaded.value());
    return true;
}

// ---- components ----

void MeshFilter::Describe(FieldList<MeshFilter>& f) {
    f.Add("sharedMesh", &MeshFilter::sharedMesh);
    f.Add("lodMeshes", &MeshFilter::lodMeshes);
    f.Add("lodHeights", &MeshFilter::lodHeights);
}

std::shared_ptr<const Mesh> MeshFilter::MeshForHeight(float screenRelativeHeight) const {
    std::shared_ptr<const Mesh> chosen = sharedMesh;
    // The lists may differ in length; entries without a partner are ignored.
    const size_t levels = std::min(lodMeshes.size(), lodHeights.size());
    // The last match wins, so heights should fall from level to level. With heights 0.5 and 0.25,
    // a height of 0.3 picks the first LOD mesh, 0.1 the second, and exactly 0.5 keeps sharedMesh.
    // A null mesh leaves the choice made so far.
    for (size_t i = 0; i < levels; ++i)
        if (lodMeshes[i] && screenRelativeHeight < lodHeights[i]) chosen = lodMeshes[i];
    return chosen;
}

std::shared_ptr<const Mesh> MeshFilter::ShadowMesh() const {
    // Walks back from the last level to the first one that has a mesh. The test comes before the
    // decrement, so the unsigned index never wraps inside the loop.
    for (size_t i = lodMeshes.size(); i-- > 0;)
        if (lodMeshes[i]) return lodMeshes[i];
    return sharedMesh;
}

void MeshRenderer::Describe(FieldList<MeshRenderer>& f) {
    f.Add("sharedMaterials", &MeshRenderer::sharedMaterials);
    f.Add("castShadows", &MeshRenderer::castShadows);
}

namespace {

// The box around `box` (in the space of `m`'s input) after transforming it by m.
Bounds TransformBounds(const Bounds& box, const Mat4& m) {
    Bounds out;
    bool first = true;
    // Each bit of corner picks the sign of one axis: 5 (binary 101) gives (1, -1, 1). All eight
    // are needed, since after a rotation any corner may be the outermost.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 sign((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                        (corner & 4) ? 1.0f : -1.0f);
        const Vec3 p = MultiplyPoint(m, box.center + box.extents * sign);
        // The first point replaces the box, so the default value of out has no part in the result.
        if (first) {
            out.SetMinMax(p, p);
            first = false;
        } else {
            out.Encapsulate(p);
        }
    }
    return out;
}

}  // namespace

Bounds MeshRenderer::WorldBounds() const {
    const MeshFilter* filter = GetComponent<MeshFilter>();
    // Without a mesh the result is an empty box at the object's position.
    if (!filter || !filter->sharedMesh) return Bounds(transform().position(), Vec3(0.0f));
    return TransformBounds(filter->sharedMesh->bounds, transform().localToWorldMatrix());
}

void LODGroup::RecalculateBounds() {
    // Each mesh box goes to the group's space through one combined matrix. Boxing it in world
    // space first and then again here would give a looser fit under rotation.
    const Mat4 toLocal = transform().worldToLocalMatrix();
    Bounds total;
    bool any = false;
    for (const LOD& lod : lods_)
        for (const Ref<MeshRenderer>& ref : lod.renderers) {
            MeshRenderer* r = ref.Get();
            if (!r) continue;
            const MeshFilter* filter = r->GetComponent<MeshFilter>();
            if (!filter || !filter->sharedMesh) continue;
            const Bounds local =
                TransformBounds(filter->sharedMesh->bounds, toLocal * r->transform().localToWorldMatrix());
            if (any) {
                total.Encapsulate(local);
            } else {
                total = local;
                any = true;
            }
        }
    // With no usable renderer, the previous reference point and size stay.
    if (!any) return;
    localReferencePoint = total.center;
    const Vec3 s = total.size();
    // The longest side counts: a box of 2 by 5 by 3 gives 5.
    size = std::max({s.x, s.y, s.z});
}

// The first threshold reached wins, so levels must run from the highest to the lowest. With 0.6,
// 0.3 and 0.1, a height of 0.4 gives 1 and 0.05 gives -1, as does an empty list.
int LODGroup::SelectLOD(float screenRelativeHeight) const {
    for (size_t i = 0; i < lods_.size(); ++i)
        if (screenRelativeHeight >= lods_[i].screenRelativeTransitionHeight) return static_cast<int>(i);
    return -1;
}

}  // namespace eng
