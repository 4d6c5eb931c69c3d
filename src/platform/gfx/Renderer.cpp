#include "platform/gfx/Renderer.h"

#include "platform/gfx/Gl.h"
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>


#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/gfx/Shaders.h"
#include "platform/mesh/Mesh.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/storage/DurableFile.h"

namespace eng {

namespace {

constexpr size_t kInstanceFloats = 20;
constexpr size_t kVertexFloats = 8;

// Six planes (a·p + d >= 0 inside) of a clip-space frustum (GL's -w..w depth).
std::array<Vec4, 6> FrustumPlanes(const Mat4& m) {
    const Mat4 t = glm::transpose(m);
    std::array<Vec4, 6> p = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    for (Vec4& plane : p) plane /= glm::length(Vec3(plane));
    return p;
}

bool Intersects(const std::array<Vec4, 6>& planes, const Bounds& b) {
    for (const Vec4& p : planes) {
        const Vec3 n(p);
        const float r = glm::dot(b.extents, glm::abs(n));
        if (glm::dot(n, b.center) + p.w < -r) return false;
    }
    return true;
}

// Changes when the mesh's streams are replaced or resized, or (sampled) when vertices move.
uint64_t Fingerprint(const Mesh& mesh) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(mesh.vertices.size());
    mix(mesh.normals.size());
    mix(mesh.uv.size());
    mix(reinterpret_cast<uintptr_t>(mesh.vertices.data()));
    for (const auto& s : mesh.subMeshes) mix(s.size());
    const size_t n = mesh.vertices.size();
    const size_t step = std::max<size_t>(1, n / 64);
    for (size_t i = 0; i < n; i += step) {
        uint32_t bits[3];
        std::memcpy(bits, &mesh.vertices[i], sizeof bits);
        mix(bits[0] ^ (uint64_t(bits[1]) << 21) ^ (uint64_t(bits[2]) << 42));
    }
    return h;
}

const Material& DefaultMaterial() {
    static const Material m = [] {
        Material d;
        d.name = "Default";
        d.shader = "Lit";
        return d;
    }();
    return m;
}

}  // namespace

bool Renderer::SoftwareGl() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = text ? text : "";
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

Result<std::unique_ptr<Renderer>> Renderer::Create(int width, int height, int samples) {
    if (samples == kAutoSamples) {
        samples = SoftwareGl() ? 1 : 4;
        if (samples == 1) Log::Info("Renderer", "software GL: drawing without multisampling");
    }
    std::unique_ptr<Renderer> r(new Renderer());
    if (!r->Init(width, height, samples))
        return Result<std::unique_ptr<Renderer>>::Fail("the renderer's off-screen targets cannot be made");
    return Result<std::unique_ptr<Renderer>>(std::move(r));
}

Renderer::~Renderer() = default;

const gfx::Program& Renderer::BuildProgram(const std::string& name, const std::string& vs,
                                           const std::string& fs) {
    auto built = gfx::Program::Build(name, vs, fs);
    if (!built.ok()) {
        Log::Error("Renderer", built.error() + "; drawing with a flat colour instead");
        return flat_;
    }
    return custom_[name] = std::move(built.value());
}

bool Renderer::Init(int width, int height, int samples) {
    // As when the window opens: the GL driver's lasting allocations for the programs are not checked.
    gfx::DriverAllocationScope driverAllocations;
    namespace s = gfx::shaders;
    // The flat fallback is built first: every other program falls back to it.
    auto flat = gfx::Program::Build("Flat", s::kLitVertex, s::kFlatFragment);
    if (!flat.ok()) {
        Log::Error("Renderer", flat.error());
        return false;
    }
    flat_ = std::move(flat.value());
    auto build = [&](gfx::Program& out, const char* name, const char* vs, const char* fs) {
        auto p = gfx::Program::Build(name, vs, fs);
        if (p.ok())
            out = std::move(p.value());
        else
            Log::Error("Renderer", p.error() + "; drawing with a flat colour instead");
    };
    build(lit_, "Lit", s::kLitVertex, s::kLitFragment);
    build(unlit_, "Unlit", s::kLitVertex, s::kUnlitFragment);
    build(depth_, "ShadowDepth", s::kDepthVertex, s::kDepthFragment);
    build(sky_, "Sky", s::kSkyVertex, s::kSkyFragment);
    emptyVao_.Create();
    const uint8_t white[4] = {255, 255, 255, 255};
    white_ = gfx::Texture::FromPixels(1, 1, white, false);

    auto shadow = gfx::RenderTarget::Create(kShadowMapSize, kShadowMapSize, 1,
                                            gfx::RenderTarget::Kind::DepthOnly);
    if (shadow.ok() && depth_.valid())
        shadow_ = std::move(shadow.value());
    else
        Log::Warning("Renderer", shadow.ok() ? "no shadow shader: drawing without shadows"
                                             : shadow.error() + ": drawing without shadows");
    requestedSamples_ = samples;
    Resize(width, height);
    return resolved_.valid();
}

void Renderer::Resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (resolved_.valid() && resolved_.width() == width && resolved_.height() == height) return;
    // Without multisampling the scene is drawn straight into the resolved target.
    scene_ = gfx::RenderTarget();
    if (requestedSamples_ > 1 && gfx::MaxSamples() > 1) {
        auto scene = gfx::RenderTarget::Create(width, height, requestedSamples_);
        if (scene.ok())
            scene_ = std::move(scene.value());
        else
            // Multisampling is a nicety: the picture is drawn without it then.
            Log::Warning("Renderer", scene.error() + "; drawing without multisampling");
    }
    auto resolved = gfx::RenderTarget::Create(width, height, 1);
    if (resolved.ok())
        resolved_ = std::move(resolved.value());
    else
        Log::Error("Renderer", resolved.error());
}

int Renderer::AddOverlay(int order, std::function<void(const OverlayFrame&)> draw) {
    const int id = nextOverlay_++;
    overlays_.push_back({id, order, std::move(draw)});
    std::stable_sort(overlays_.begin(), overlays_.end(),
                     [](const Overlay& a, const Overlay& b) { return a.order < b.order; });
    return id;
}

void Renderer::RemoveOverlay(int id) {
    std::erase_if(overlays_, [&](const Overlay& o) { return o.id == id; });
}

Renderer::GpuMesh* Renderer::Upload(const std::shared_ptr<const Mesh>& mesh) {
    auto& slot = meshes_[mesh.get()];
    const bool stale = !slot || slot->owner.expired() || slot->owner.lock() != mesh;
    // Checked once a frame however many renderers share the mesh.
    if (!stale && slot->lastUsedFrame == frame_) return slot.get();
    const uint64_t fingerprint = Fingerprint(*mesh);
    if (!stale && slot->fingerprint == fingerprint) {
        slot->lastUsedFrame = frame_;
        return slot.get();
    }
    if (stale) slot = std::make_unique<GpuMesh>();
    GpuMesh& g = *slot;
    g.owner = mesh;
    g.fingerprint = fingerprint;
    g.lastUsedFrame = frame_;
    const size_t n = mesh->vertices.size();
    std::vector<float> v(n * kVertexFloats, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        float* o = &v[i * kVertexFloats];
        const Vec3& p = mesh->vertices[i];
        const Vec3 nrm = i < mesh->normals.size() ? mesh->normals[i] : Vec3(0, 1, 0);
        const Vec2 uv = i < mesh->uv.size() ? mesh->uv[i] : Vec2(0.0f);
        o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = nrm.x, o[4] = nrm.y, o[5] = nrm.z, o[6] = uv.x, o[7] = uv.y;
    }
    std::vector<uint32_t> indices;
    g.subMeshes.clear();
    for (const auto& sub : mesh->subMeshes) {
        g.subMeshes.emplace_back(indices.size(), sub.size());
        for (uint32_t i : sub) indices.push_back(i < n ? i : 0);
    }
    g.closed = mesh->IsClosedSolid();
    g.vao.Create();
    g.vao.Bind();
    g.vertices.Upload(v.data(), v.size() * sizeof(float));
    const size_t stride = kVertexFloats * sizeof(float);
    gfx::VertexArray::Attribute(g.vertices, 0, 3, stride, 0);
    gfx::VertexArray::Attribute(g.vertices, 1, 3, stride, 3 * sizeof(float));
    gfx::VertexArray::Attribute(g.vertices, 2, 2, stride, 6 * sizeof(float));
    g.indices.Upload(indices.data(), indices.size() * sizeof(uint32_t));
    glBindVertexArray(0);
    return &g;
}

const gfx::Program& Renderer::ProgramFor(const Material& material) {
    const gfx::Program* p = nullptr;
    if (material.shader.empty() || material.shader == "Lit")
        p = &lit_;
    else if (material.shader == "Unlit")
        p = &unlit_;
    else {
        if (warned_.insert("shader:" + material.shader).second)
            Log::Warning("Renderer", "material '" + material.name + "': no shader named '" +
                                         material.shader + "'; drawing it lit");
        p = &lit_;
    }
    return p->valid() ? *p : flat_;
}

const gfx::Texture* Renderer::TextureFor(const World& world, const Material& material) {
    if (material.texture.empty()) return nullptr;
    auto it = textures_.find(material.texture);
    if (it == textures_.end()) {
        gfx::Texture texture;
        auto file = const_cast<World&>(world).content().FilePath(material.texture);
        if (!file.ok()) {
            Log::Warning("Renderer", "texture " + material.texture + ": " + file.error() +
                                         "; drawing a flat colour");
        } else if (auto loaded = gfx::Texture::FromFile(file.value()); !loaded.ok()) {
            Log::Warning("Renderer", "texture " + loaded.error() + "; drawing a flat colour");
        } else {
            texture = std::move(loaded.value());
        }
        // A failed texture is remembered as none, so the warning is given once.
        it = textures_.emplace(material.texture, std::move(texture)).first;
    }
    return it->second.valid() ? &it->second : nullptr;
}

void Renderer::Collect(World& world, const Camera* camera, const Mat4& viewProj, const Mat4& lightViewProj) {
    items_.clear();
    std::set<const MeshRenderer*> hidden, shown;
    if (camera) {
        const float tanHalf = std::tan(glm::radians(camera->fieldOfView) * 0.5f);
        for (LODGroup* group : world.FindObjectsOfType<LODGroup>()) {
            if (!group->enabled() || group->lodCount() == 0) continue;
            const Transform& t = group->transform();
            const Vec3 ref = MultiplyPoint(t.localToWorldMatrix(), group->localReferencePoint);
            const Vec3 s = glm::abs(t.lossyScale());
            const float size = group->size * std::max({s.x, s.y, s.z});
            const float distance = glm::distance(cameraPos_, ref);
            const float height = distance > 1e-4f ? size / (2.0f * distance * tanHalf) : 1.0f;
            const int selected = group->SelectLOD(height);
            const auto& lods = group->GetLODs();
            for (int i = 0; i < static_cast<int>(lods.size()); ++i)
                for (const Ref<MeshRenderer>& r : lods[static_cast<size_t>(i)].renderers)
                    if (MeshRenderer* mr = r.Get()) (i == selected ? shown : hidden).insert(mr);
        }
    }
    const auto viewPlanes = FrustumPlanes(viewProj);
    const auto lightPlanes = FrustumPlanes(lightViewProj);
    const float tanHalf = camera ? std::tan(glm::radians(camera->fieldOfView) * 0.5f) : 1.0f;
    shadowItems_.clear();
    for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
        if (!r->enabled() || (hidden.count(r) && !shown.count(r))) continue;
        const MeshFilter* filter = r->GetComponent<MeshFilter>();
        if (!filter || !filter->sharedMesh || filter->sharedMesh->vertices.empty()) continue;
        const Bounds bounds = r->WorldBounds();
        const bool inView = camera && Intersects(viewPlanes, bounds);
        const bool casts = shadows_ && r->castShadows && Intersects(lightPlanes, bounds);
        if (!inView && !casts) {
            ++stats_.culled;
            continue;
        }
        const Mat4& model = r->transform().localToWorldMatrix();
        if (casts) {
            const std::shared_ptr<const Mesh> coarse = filter->ShadowMesh();
            if (!coarse->vertices.empty()) shadowItems_.push_back({Upload(coarse), model});
        }
        if (!inView) continue;
        std::shared_ptr<const Mesh> drawn = filter->sharedMesh;
        if (!filter->lodMeshes.empty()) {
            // The bounds' largest extent over the height the view spans at their distance.
            const float distance = glm::distance(cameraPos_, bounds.center);
            const float size = 2.0f * std::max({bounds.extents.x, bounds.extents.y, bounds.extents.z});
            drawn = filter->MeshForHeight(distance > 1e-4f ? size / (2.0f * distance * tanHalf) : 1.0f);
            if (drawn->vertices.empty()) drawn = filter->sharedMesh;
        }
        GpuMesh* mesh = Upload(drawn);
        const float reach = glm::distance(cameraPos_, bounds.center) + glm::length(bounds.extents);
        bool ownDraw = false;
        for (const auto& [property, color] : r->colorOverrides)
            if (property != "_Color") ownDraw = true;
        const auto colorOverride = r->colorOverrides.find("_Color");
        for (size_t sub = 0; sub < mesh->subMeshes.size(); ++sub) {
            if (mesh->subMeshes[sub].second == 0) continue;
            const Material* material = r->sharedMaterials.empty()
                                           ? nullptr
                                           : r->sharedMaterials[std::min(sub, r->sharedMaterials.size() - 1)].get();
            if (!material) material = &DefaultMaterial();
            const Color color =
                colorOverride != r->colorOverrides.end() ? colorOverride->second : material->color();
            items_.push_back(
                {&ProgramFor(*material), material, mesh, sub, ownDraw ? r : nullptr, model, color, reach});
        }
    }
    std::sort(items_.begin(), items_.end(), [](const DrawItem& a, const DrawItem& b) {
        return std::tie(a.program, a.material, a.alone, a.mesh, a.subMesh, a.reach) <
               std::tie(b.program, b.material, b.alone, b.mesh, b.subMesh, b.reach);
    });
    std::sort(shadowItems_.begin(), shadowItems_.end(),
              [](const ShadowItem& a, const ShadowItem& b) { return a.mesh < b.mesh; });
    viewBatches_.clear();
    shadowBatches_.clear();
    auto sameKey = [](const DrawItem& a, const DrawItem& b) {
        return a.program == b.program && a.material == b.material && a.alone == b.alone && a.mesh == b.mesh &&
               a.subMesh == b.subMesh;
    };
    for (size_t i = 0; i < items_.size();) {
        size_t j = i + 1;
        while (j < items_.size() && sameKey(items_[i], items_[j])) ++j;
        const auto [offset, count] = items_[i].mesh->subMeshes[items_[i].subMesh];
        // Instances are nearest first within their key, so the first one's reach is the batch's.
        viewBatches_.push_back({i, j - i, &items_[i], items_[i].mesh, offset, count, items_[i].reach});
        i = j;
    }
    // Near to far: the wide ground, whose far side is farthest, comes last.
    std::stable_sort(viewBatches_.begin(), viewBatches_.end(),
                     [](const Batch& a, const Batch& b) { return a.reach < b.reach; });
    // Shadow instances follow the view's in the instance buffer.
    for (size_t i = 0; i < shadowItems_.size();) {
        size_t j = i + 1;
        while (j < shadowItems_.size() && shadowItems_[j].mesh == shadowItems_[i].mesh) ++j;
        GpuMesh* mesh = shadowItems_[i].mesh;
        const size_t indices = mesh->subMeshes.empty()
                                   ? 0
                                   : mesh->subMeshes.back().first + mesh->subMeshes.back().second;
        if (indices > 0) shadowBatches_.push_back({items_.size() + i, j - i, nullptr, mesh, 0, indices, 0.0f});
        i = j;
    }
}

void Renderer::UploadInstances() {
    instanceData_.resize((items_.size() + shadowItems_.size()) * kInstanceFloats);
    for (size_t i = 0; i < items_.size(); ++i) {
        float* o = &instanceData_[i * kInstanceFloats];
        std::memcpy(o, &items_[i].model[0][0], 16 * sizeof(float));
        std::memcpy(o + 16, &items_[i].color[0], 4 * sizeof(float));
    }
    for (size_t i = 0; i < shadowItems_.size(); ++i) {
        float* o = &instanceData_[(items_.size() + i) * kInstanceFloats];
        std::memcpy(o, &shadowItems_[i].model[0][0], 16 * sizeof(float));
        std::fill(o + 16, o + 20, 1.0f);
    }
    if (!instanceData_.empty()) instances_.Upload(instanceData_.data(), instanceData_.size() * sizeof(float), true);
}

void Renderer::SetMaterialUniforms(const gfx::Program& p, const Material& m, const MeshRenderer* alone,
                                   const World& world) {
    auto color = [&](const char* property, const Color& fallback) {
        if (alone) {
            auto it = alone->colorOverrides.find(property);
            if (it != alone->colorOverrides.end()) return it->second;
        }
        return m.HasColor(property) ? m.GetColor(property) : fallback;
    };
    const gfx::Texture* texture = TextureFor(world, m);
    p.Set("uHasTex", texture ? 1 : 0);
    // Every sampler has a texture of its kind on every draw (WebGL refuses the draw otherwise, and
    // unit 0 may still hold a texture made this frame): untextured materials get a white one.
    (texture ? *texture : white_).Bind(0);
    p.Set("uMainTex", 0);
    p.Set("uRimColor", Vec3(color("_RimColor", Color(1.0f))));
    p.Set("uRim", m.GetFloat("_Rim"));
}

void Renderer::DrawBatches(const std::vector<Batch>& batches, bool shadowPass, const RenderEnvironment* env,
                           const World& world) {
    const gfx::Program* current = nullptr;
    const Material* currentMaterial = nullptr;
    const MeshRenderer* currentAlone = nullptr;
    // The shadow pass starts with culling off.
    bool culling = !shadowPass;
    for (const Batch& b : batches) {
        // Thin shells (road tops, planes) cast from both sides. Of a closed solid the backs are never
        // nearest to the sun, and the nearest depth is all the map keeps: skipping them halves the
        // triangles filled (only texels at the very rim of a silhouette may change).
        if (shadowPass && b.mesh->closed != culling) {
            culling = b.mesh->closed;
            culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        }
        const gfx::Program& p = shadowPass ? depth_ : *b.item->program;
        if (&p != current) {
            current = &p;
            currentMaterial = nullptr;
            p.Use();
            p.Set("uViewProj", shadowPass ? lightViewProj_ : viewProj_);
            if (!shadowPass) {
                p.Set("uLightViewProj", lightViewProj_);
                p.Set("uCameraPos", cameraPos_);
                const Vec3 sun = env ? env->SunDirection() : glm::normalize(Vec3(0.3f, -0.8f, 0.5f));
                p.Set("uSunDir", sun);
                p.Set("uSunColor", Vec3(env ? env->GetColor("_SunColor") : Color(1.0f)) *
                                       (env ? env->sunIntensity : 1.0f));
                const RenderEnvironment defaults;
                const RenderEnvironment& e = env ? *env : defaults;
                p.Set("uSkyAmbient", Vec3(e.GetColor("_SkyLow")));
                p.Set("uGroundAmbient", Vec3(e.GetColor("_AmbientGround")));
                p.Set("uAmbient", e.ambientIntensity);
                p.Set("uFogColor", Vec3(e.GetColor("_FogColor")));
                p.Set("uFog", Vec2(e.fogStart, e.fogEnd));
                p.Set("uHeightFogColor", Vec3(e.GetColor("_HeightFogColor")));
                p.Set("uHeightFog", Vec2(e.heightFogTop, e.heightFogBottom));
                p.Set("uShadowBrightness", e.shadowBrightness);
                p.Set("uShadows", shadows_ ? 1 : 0);
                p.Set("uShadowTexel", Vec2(1.0f / kShadowMapSize));
                p.Set("uShadowMap", 1);
            }
        }
        if (!shadowPass && (b.item->material != currentMaterial || b.item->alone != currentAlone)) {
            currentMaterial = b.item->material;
            currentAlone = b.item->alone;
            SetMaterialUniforms(p, *b.item->material, b.item->alone, world);
        }
        b.mesh->vao.Bind();
        const size_t stride = kInstanceFloats * sizeof(float);
        const size_t base = b.first * stride;
        for (int c = 0; c < 4; ++c)
            gfx::VertexArray::Attribute(instances_, 3 + c, 4, stride, base + static_cast<size_t>(c) * 16, 1);
        gfx::VertexArray::Attribute(instances_, 7, 4, stride, base + 64, 1);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(b.indexOffset * sizeof(uint32_t)),
                                static_cast<GLsizei>(b.count));
        const size_t count = b.indexCount;
        if (shadowPass) {
            ++stats_.shadowDrawCalls;
            stats_.shadowTriangles += static_cast<int>(count / 3 * b.count);
        } else {
            ++stats_.drawCalls;
            stats_.instances += static_cast<int>(b.count);
            stats_.triangles += static_cast<int>(count / 3 * b.count);
        }
    }
    glBindVertexArray(0);
}

Mat4 Renderer::FitShadow(const Camera& camera, float aspect, const Vec3& sunDir, float distance) const {
    const Transform& t = camera.transform();
    const Vec3 pos = t.position();
    const Quat rot = t.rotation();
    const float tanY = std::tan(glm::radians(camera.fieldOfView) * 0.5f);
    const float tanX = tanY * aspect;
    const float nearD = std::max(camera.nearClipPlane, 0.01f);
    const float farD = std::min(distance, camera.farClipPlane);
    const Quat lightRot = LookRotation(sunDir, std::abs(sunDir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0));
    const Mat4 lightView = glm::inverse(glm::mat4_cast(lightRot));
    Vec3 lo(1e30f), hi(-1e30f);
    for (float d : {nearD, farD})
        for (int corner = 0; corner < 4; ++corner) {
            const Vec3 local((corner & 1 ? 1.0f : -1.0f) * tanX * d, (corner & 2 ? 1.0f : -1.0f) * tanY * d, d);
            const Vec3 world = pos + rot * local;
            const Vec3 l = Vec3(lightView * Vec4(world, 1.0f));
            lo = glm::min(lo, l);
            hi = glm::max(hi, l);
        }
    // Whole texels, so the shadow edges do not crawl as the camera moves.
    const Vec2 texel = Vec2(hi - lo) / static_cast<float>(kShadowMapSize);
    lo.x = std::floor(lo.x / texel.x) * texel.x;
    lo.y = std::floor(lo.y / texel.y) * texel.y;
    hi.x = lo.x + texel.x * kShadowMapSize;
    hi.y = lo.y + texel.y * kShadowMapSize;
    // Casters up to 40 units towards the sun from what is seen still shade it.
    return glm::orthoLH_NO(lo.x, hi.x, lo.y, hi.y, lo.z - 40.0f, hi.z + 1.0f) * lightView;
}

void RenderPhase::OnRender() {
    if (renderer) renderer->Render(World::Current());
}

void Renderer::Render(World& world) {
    // The driver compiles shader variants at their first draw and keeps them for good.
    gfx::DriverAllocationScope driverAllocations;
    ++frame_;
    stats_ = {};
    Camera* camera = nullptr;
    for (Camera* c : world.FindObjectsOfType<Camera>())
        if (c->enabled()) {
            camera = c;
            break;
        }
    const RenderEnvironment* env = nullptr;
    for (RenderEnvironment* e : world.FindObjectsOfType<RenderEnvironment>())
        if (e->enabled()) {
            env = e;
            break;
        }
    const RenderEnvironment defaults;
    const RenderEnvironment& e = env ? *env : defaults;
    const float aspect = static_cast<float>(resolved_.width()) / static_cast<float>(resolved_.height());
    if (camera) {
        cameraPos_ = camera->transform().position();
        viewProj_ = camera->ProjectionMatrix(aspect) * camera->ViewMatrix();
    }
    shadows_ = camera && shadow_.valid() && e.shadowDistance > 0;
    if (shadows_) lightViewProj_ = FitShadow(*camera, aspect, e.SunDirection(), e.shadowDistance);

    Collect(world, camera, viewProj_, lightViewProj_);
    UploadInstances();

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    // A triangle's front is the side from which it runs clockwise.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    if (shadows_) {
        shadow_.Bind();
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        DrawBatches(shadowBatches_, true, env, world);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_CULL_FACE);
    }

    const gfx::RenderTarget& target = scene_.valid() ? scene_ : resolved_;
    target.Bind();
    const Color clear = camera ? camera->backgroundColor : Color(0, 0, 0, 1);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (camera) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadow_.valid() ? shadow_.texture() : 0);
        // Of two surfaces at one depth (overlapping ground pieces) only the first is shaded.
        glDepthFunc(GL_LESS);
        DrawBatches(viewBatches_, false, env, world);
        glDepthFunc(GL_LEQUAL);
        if (camera->drawSky && sky_.valid()) {
            // Last, where nothing else was drawn.
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            sky_.Use();
            sky_.Set("uInvViewProj", glm::inverse(viewProj_));
            sky_.Set("uCameraPos", cameraPos_);
            sky_.Set("uSkyLow", Vec3(e.GetColor("_SkyLow")));
            sky_.Set("uSkyHigh", Vec3(e.GetColor("_SkyHigh")));
            sky_.Set("uFogColor", Vec3(e.GetColor("_FogColor")));
            emptyVao_.Bind();
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindVertexArray(0);
            glDepthMask(GL_TRUE);
            ++stats_.drawCalls;
        }
    }
    if (scene_.valid()) scene_.BlitTo(resolved_);

    resolved_.Bind();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const OverlayFrame frame{resolved_.width(), resolved_.height()};
    for (const Overlay& o : overlays_) o.draw(frame);
    gfx::RenderTarget::BindDefault();

    // Meshes not drawn for a while (their level is gone) give their buffers back.
    if (frame_ % 120 == 0)
        std::erase_if(meshes_, [&](const auto& m) { return frame_ - m.second->lastUsedFrame > 120; });
}

bool Renderer::WritePng(const std::string& path) const {
    std::vector<uint8_t> pixels = ReadPixels();
    // The picture is opaque whatever alpha the materials wrote.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    // Encoded in memory and written through a checked, all-or-nothing write: stb's own file writer
    // ignores write errors, so a full disk would leave a cut-off picture reported as written.
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    std::string error = "cannot encode the picture";
    if (!stbi_write_png_to_func(append, &png, resolved_.width(), resolved_.height(), 4, pixels.data(),
                                resolved_.width() * 4) ||
        !storage::WriteFileAtomically(path, png, error)) {
        Log::Error("Renderer", "cannot write the screenshot " + path + ": " + error);
        return false;
    }
    return true;
}

void Renderer::Present(int windowWidth, int windowHeight) const {
    resolved_.BlitToFramebuffer(0, windowWidth, windowHeight);
}

}  // namespace eng
