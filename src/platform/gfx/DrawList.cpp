/*
 * Turns a world and a draw target into the draws of one frame. BuildDrawList picks the camera and
 * environment, fits the shadow projection, selects levels of detail and tests each remaining
 * renderer's bounds against the camera and light frustums. What survives becomes scratch items and
 * casters, which are sorted so that equal neighbours merge into instanced commands. View and
 * shadow commands both refer to ranges of the single list.instances array, so that array's order
 * must not change once the commands are made. The other public functions work out shader variant
 * bits, the light's matrix and the part of the sky that is fog alone.
 */
#include "platform/gfx/DrawList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/mesh/Mesh.h"
#include "platform/scene/World.h"

namespace eng {

namespace {

// Six planes (a·p + d >= 0 inside) of a clip-space frustum (GL's -w..w depth).
std::array<Vec4, 6> FrustumPlanes(const Mat4& m) {
    // GLM stores columns, so after the transpose t[i] is row i of the matrix. The clip test -w <=
    // x then reads (row 3 + row 0)·p >= 0, and the other five sides follow the same pattern.
    const Mat4 t = glm::transpose(m);
    std::array<Vec4, 6> p = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    // Dividing by the normal's length makes a·p + d a distance in world units.
    for (Vec4& plane : p) plane /= glm::length(Vec3(plane));
    return p;
}

// The box is rejected once it lies wholly behind one plane. r is the box's half-width along the
// normal: extents (1, 2, 3) and normal (0, 1, 0) give 2, so the centre may be up to 2 units
// behind. Planes are tested singly, so a box just outside a frustum corner can still pass.
bool Intersects(const std::array<Vec4, 6>& planes, const Bounds& b) {
    for (const Vec4& p : planes) {
        const Vec3 n(p);
        const float r = glm::dot(b.extents, glm::abs(n));
        if (glm::dot(n, b.center) + p.w < -r) return false;
    }
    return true;
}

// Built once and kept, so its address stays valid in draw commands and all renderers without a
// material batch together.
const Material& DefaultMaterial() {
    static const Material m = [] {
        Material d;
        d.name = "Default";
        d.shader = "Lit";
        return d;
    }();
    return m;
}

size_t TriangleCount(const Mesh& mesh, size_t subMesh) {
    if (subMesh != DrawCommand::kWholeMesh) return mesh.subMeshes[subMesh].size() / 3;
    size_t n = 0;
    for (const auto& s : mesh.subMeshes) n += s.size() / 3;
    return n;
}

// One renderer's sub-mesh before batching.
struct Item {
    uint32_t variant;
    const Material* material;
    // Set only for a renderer with overrides beyond "_Color"; being part of the sort key, it keeps
    // that renderer out of other renderers' batches.
    const MeshRenderer* alone;
    std::shared_ptr<const Mesh> mesh;
    size_t subMesh;
    float reach;
    DrawInstance instance;
};

struct Caster {
    std::shared_ptr<const Mesh> mesh;
    DrawInstance instance;
};

}  // namespace

bool KnownShader(const Material& material) {
    return material.shader.empty() || material.shader == "Lit" || material.shader == "Unlit";
}

// Any shader name other than "Unlit" gets the lit path, including names KnownShader rejects. Rim
// and sharp shadows are left off unlit materials, so those settings do not split their variants.
uint32_t ShaderVariantFor(const Material& material) {
    namespace v = shader_variant;
    uint32_t variant = 0;
    if (material.shader == "Unlit") variant |= v::kUnlit;
    if (!material.texture.empty()) variant |= v::kTexture;
    if (!(variant & v::kUnlit) && material.GetFloat("_Rim") > 0.0f) variant |= v::kRim;
    if (!(variant & v::kUnlit) && material.GetFloat("_ShadowTaps") == 1.0f) variant |= v::kSharpShadows;
    return variant;
}

// Counts bands upwards from the bottom of the screen and stops at the first whose lower or upper
// edge is not fog throughout. Edge r sits at clip height 2r / rows - 1: with 4 rows, edge 0 is -1
// and edge 1 is -0.5.
int FogOnlySkyBands(const DrawView& view, int rows, float fogBelow) {
    const Mat4 inverse = glm::inverse(view.viewProj);
    // Whether every corner on the line between bands r - 1 and r is fog-coloured.
    const auto fogLine = [&](int r) {
        // Both ends and the middle are needed: with an unrolled camera, the direction's y along a
        // line is greatest at the middle above the horizon, but at the ends below it.
        for (float x : {-1.0f, 0.0f, 1.0f}) {
            const Vec4 w = inverse * Vec4(x, static_cast<float>(r) * 2.0f / static_cast<float>(rows) - 1.0f, 1.0f, 1.0f);
            if (glm::normalize(Vec3(w) / w.w - view.cameraPos).y > fogBelow) return false;
        }
        return true;
    };
    int bands = 0;
    while (bands < rows && fogLine(bands) && fogLine(bands + 1)) ++bands;
    return bands;
}

Mat4 FitShadow(const Camera& camera, float aspect, const Vec3& sunDir, float distance, int mapSize) {
    const Transform& t = camera.transform();
    const Vec3 pos = t.position();
    const Quat rot = t.rotation();
    const float tanY = std::tan(glm::radians(camera.fieldOfView) * 0.5f);
    const float tanX = tanY * aspect;
    const float nearD = std::max(camera.nearClipPlane, 0.01f);
    const float farD = std::min(distance, camera.farClipPlane);
    // An up vector parallel to the sun's direction would leave the rotation undefined, so a nearly
    // vertical sun uses z as up.
    const Quat lightRot = LookRotation(sunDir, std::abs(sunDir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0));
    const Mat4 lightView = glm::inverse(glm::mat4_cast(lightRot));
    Vec3 lo(1e30f), hi(-1e30f);
    for (float d : {nearD, farD})
        for (int corner = 0; corner < 4; ++corner) {
            // The two low bits of corner choose the signs of x and y, giving the four corners of
            // the view at depth d along local +z.
            const Vec3 local((corner & 1 ? 1.0f : -1.0f) * tanX * d, (corner & 2 ? 1.0f : -1.0f) * tanY * d, d);
            const Vec3 world = pos + rot * local;
            const Vec3 l = Vec3(lightView * Vec4(world, 1.0f));
            lo = glm::min(lo, l);
            hi = glm::max(hi, l);
        }
    const float texels = static_cast<float>(std::max(mapSize, 1));
    // Snapping the box to whole shadow texels stops shadow edges from shimmering as the camera
    // moves, while the box keeps its size. With a width of 20.48 and 2048 texels, a texel is 0.01
    // and a low edge of 3.014 becomes 3.01.
    const Vec2 texel = Vec2(hi - lo) / texels;
    lo.x = std::floor(lo.x / texel.x) * texel.x;
    lo.y = std::floor(lo.y / texel.y) * texel.y;
    hi.x = lo.x + texel.x * texels;
    hi.y = lo.y + texel.y * texels;
    // Casters up to 40 units towards the sun from what is seen still shade it.
    return glm::orthoLH_NO(lo.x, hi.x, lo.y, hi.y, lo.z - 40.0f, hi.z + 1.0f) * lightView;
}

void BuildDrawList(World& world, const DrawTarget& target, DrawList& list) {
    namespace sv = shader_variant;
    list.instances.clear();
    list.viewDraws.clear();
    list.shadowDraws.clear();
    list.culled = 0;
    DrawView& view = list.view;
    view = DrawView{};
    for (Camera* c : world.FindObjectsOfType<Camera>())
        if (c->enabled()) {
            view.camera = c;
            break;
        }
    for (RenderEnvironment* e : world.FindObjectsOfType<RenderEnvironment>())
        if (e->enabled()) {
            view.environment = e;
            break;
        }
    const Camera* camera = view.camera;
    if (camera) {
        view.cameraPos = camera->transform().position();
        view.viewProj = camera->ProjectionMatrix(target.aspect) * camera->ViewMatrix();
        view.tanHalfFov = std::tan(glm::radians(camera->fieldOfView) * 0.5f);
    }
    const RenderEnvironment defaults;
    // view.environment stays null when no environment is enabled; the defaults live only for this
    // call, so no pointer to them may go into the list.
    const RenderEnvironment& env = view.environment ? *view.environment : defaults;
    view.shadows = camera && target.shadowMapSize > 0 && env.shadowDistance > 0;
    if (view.shadows)
        view.lightViewProj =
            FitShadow(*camera, target.aspect, env.SunDirection(), env.shadowDistance, target.shadowMapSize);

    // Screen-relative height of something of this size at this distance.
    const auto screenHeight = [&](float size, float distance) {
        // A size of 2 at distance 10 with tanHalfFov 0.5 gives 2 / 10 = 0.2 of the view's height.
        // At almost no distance it returns 1 instead of dividing by zero.
        return distance > 1e-4f ? size / (2.0f * distance * view.tanHalfFov) : 1.0f;
    };
    // A renderer may appear in several levels, so it is skipped only if it is in hidden and not in
    // shown. If the selected index matches no level, the whole group is hidden.
    std::unordered_set<const MeshRenderer*> hidden, shown;
    if (camera) {
        for (LODGroup* group : world.FindObjectsOfType<LODGroup>()) {
            if (!group->enabled() || group->lodCount() == 0) continue;
            const Transform& t = group->transform();
            const Vec3 ref = MultiplyPoint(t.localToWorldMatrix(), group->localReferencePoint);
            const Vec3 s = glm::abs(t.lossyScale());
            const float size = group->size * std::max({s.x, s.y, s.z});
            const int selected = group->SelectLOD(screenHeight(size, glm::distance(view.cameraPos, ref)));
            const auto& lods = group->GetLODs();
            for (int i = 0; i < static_cast<int>(lods.size()); ++i)
                for (const Ref<MeshRenderer>& r : lods[static_cast<size_t>(i)].renderers)
                    if (MeshRenderer* mr = r.Get()) (i == selected ? shown : hidden).insert(mr);
        }
    }

    // Without a camera or shadows these planes come from default matrices; the checks of camera
    // and view.shadows below come first, so they are not used then.
    const auto viewPlanes = FrustumPlanes(view.viewProj);
    const auto lightPlanes = FrustumPlanes(view.lightViewProj);
    // Kept across frames for their storage only.
    static thread_local std::vector<Item> items;
    static thread_local std::vector<Caster> casters;
    items.clear();
    casters.clear();
    for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
        if (!r->enabled() || (hidden.count(r) && !shown.count(r))) continue;
        const MeshFilter* filter = r->GetComponent<MeshFilter>();
        if (!filter || !filter->sharedMesh || filter->sharedMesh->vertices.empty()) continue;
        const Bounds bounds = r->WorldBounds();
        const bool inView = camera && Intersects(viewPlanes, bounds);
        // Tested apart from the view, since something off screen can still throw a shadow into it.
        // Only renderers failing both tests count as culled.
        const bool casts = view.shadows && r->castShadows && Intersects(lightPlanes, bounds);
        if (!inView && !casts) {
            ++list.culled;
            continue;
        }
        const Mat4& model = r->transform().localToWorldMatrix();
        if (casts) {
            // The coarsest level's outline is all a shadow shows.
            std::shared_ptr<const Mesh> coarse = filter->ShadowMesh();
            if (!coarse->vertices.empty()) casters.push_back({std::move(coarse), {model, Vec4(1.0f)}});
        }
        if (!inView) continue;
        std::shared_ptr<const Mesh> drawn = filter->sharedMesh;
        if (!filter->lodMeshes.empty()) {
            // The bounds' largest extent over the height the view spans at their distance.
            const float size = 2.0f * std::max({bounds.extents.x, bounds.extents.y, bounds.extents.z});
            drawn = filter->MeshForHeight(screenHeight(size, glm::distance(view.cameraPos, bounds.center)));
            if (!drawn || drawn->vertices.empty()) drawn = filter->sharedMesh;
        }
        // Distance to the far side of the bounds' enclosing sphere, an upper limit on how far away
        // any part of the box is.
        const float reach = glm::distance(view.cameraPos, bounds.center) + glm::length(bounds.extents);
        bool ownDraw = false;
        // An instance carries only a matrix and a colour, so any other override needs a draw of
        // its own.
        for (const auto& [property, color] : r->colorOverrides)
            if (property != "_Color") ownDraw = true;
        const auto colorOverride = r->colorOverrides.find("_Color");
        for (size_t sub = 0; sub < drawn->subMeshes.size(); ++sub) {
            if (drawn->subMeshes[sub].empty()) continue;
            // With fewer materials than sub-meshes the last one is reused: with 2 materials,
            // sub-mesh 3 takes index 1.
            const Material* material =
                r->sharedMaterials.empty()
                    ? nullptr
                    : r->sharedMaterials[std::min(sub, r->sharedMaterials.size() - 1)].get();
            if (!material) material = &DefaultMaterial();
            const Color color =
                colorOverride != r->colorOverrides.end() ? colorOverride->second : material->color();
            uint32_t variant = ShaderVariantFor(*material);
            // Without shadows the sharp-shadows bit has no use, and clearing it lets otherwise
            // equal items share a variant.
            if (view.shadows && !(variant & sv::kUnlit))
                variant |= sv::kShadowed;
            else
                variant &= ~sv::kSharpShadows;
            items.push_back({variant, material, ownDraw ? r : nullptr, drawn, sub, reach, {model, color}});
        }
    }

    const auto key = [](const Item& i) {
        return std::make_tuple(i.variant, i.material, i.alone, i.mesh.get(), i.subMesh);
    };
    // Within one key the nearest instance comes first, so the first one's reach is the draw's.
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const auto ka = key(a), kb = key(b);
        return ka != kb ? ka < kb : a.reach < b.reach;
    });
    // Each pass takes the run [i, j) of equal keys: keys A, A, B give a draw of 2 instances, then
    // one of 1.
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        while (j < items.size() && key(items[j]) == key(items[i])) ++j;
        const Item& first = items[i];
        DrawCommand c;
        c.mesh = first.mesh;
        c.subMesh = first.subMesh;
        c.material = first.material;
        c.alone = first.alone;
        c.variant = first.variant;
        // Must be read before the loop below appends this run's instances.
        c.first = list.instances.size();
        c.count = j - i;
        c.reach = first.reach;
        c.triangles = TriangleCount(*first.mesh, first.subMesh);
        list.viewDraws.push_back(std::move(c));
        for (size_t k = i; k < j; ++k) list.instances.push_back(items[k].instance);
        i = j;
    }
    // Nearer draws go first so that the depth test can reject hidden pixels early. Moving commands
    // is harmless because first and count still point at the same instances.
    std::stable_sort(list.viewDraws.begin(), list.viewDraws.end(),
                     [](const DrawCommand& a, const DrawCommand& b) { return a.reach < b.reach; });

    // Casters are grouped by mesh alone, as their commands carry no material.
    std::stable_sort(casters.begin(), casters.end(),
                     [](const Caster& a, const Caster& b) { return a.mesh.get() < b.mesh.get(); });
    for (size_t i = 0; i < casters.size();) {
        size_t j = i + 1;
        while (j < casters.size() && casters[j].mesh == casters[i].mesh) ++j;
        DrawCommand c;
        c.mesh = casters[i].mesh;
        c.first = list.instances.size();
        c.count = j - i;
        c.triangles = TriangleCount(*c.mesh, DrawCommand::kWholeMesh);
        // A mesh without triangles adds neither a command nor instances.
        if (c.triangles > 0) {
            list.shadowDraws.push_back(std::move(c));
            for (size_t k = i; k < j; ++k) list.instances.push_back(casters[k].instance);
        }
        i = j;
    }
    // No shared_ptr outlives the frame in the scratch lists.
    items.clear();
    casters.clear();
}

}  // namespace eng
