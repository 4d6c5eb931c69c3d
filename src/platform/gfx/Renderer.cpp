/*
 * Executes the draw list on the GL and keeps the GPU copies it needs. Create runs Init, which
 * builds the fallback, depth and sky programs and the targets; after that Render is the per-frame
 * path. Render has BuildDrawList fill list_, turns the meshes it names into GpuMesh pointers
 * through Upload, and sends the instances to one buffer. DrawCommands then runs for the shadow map
 * and again for the view, followed by the sky, the resolve and the overlays. Meshes, textures and
 * shader variants are cached on first use, and the frame counter tells which meshes have fallen
 * out of use.
 */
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

// Must match DrawInstance: 16 floats of matrix and 4 of colour, so 80 bytes an instance.
constexpr size_t kInstanceFloats = 20;
// Position (3), normal (3) and texture coordinate (2), interleaved in the order Upload writes
// them.
constexpr size_t kVertexFloats = 8;

// Changes when the mesh's streams are replaced or resized, or (sampled) when vertices move.
uint64_t Fingerprint(const Mesh& mesh) {
    // FNV-style mixing, a xor and then a multiply, over whole 64-bit words; the multiply makes the
    // result depend on the order of the mix calls.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(mesh.vertices.size());
    mix(mesh.normals.size());
    mix(mesh.uv.size());
    // The address catches a stream swapped for another of the same length.
    mix(reinterpret_cast<uintptr_t>(mesh.vertices.data()));
    for (const auto& s : mesh.subMeshes) mix(s.size());
    const size_t n = mesh.vertices.size();
    // Bounds the cost for big meshes: 1000 vertices give a step of 15 and 67 samples, while below
    // 128 vertices the step is 1 and none is skipped. The max keeps the step from being zero,
    // which would never end the loop.
    const size_t step = std::max<size_t>(1, n / 64);
    for (size_t i = 0; i < n; i += step) {
        uint32_t bits[3];
        std::memcpy(bits, &mesh.vertices[i], sizeof bits);
        mix(bits[0] ^ (uint64_t(bits[1]) << 21) ^ (uint64_t(bits[2]) << 42));
    }
    return h;
}

}  // namespace

bool Renderer::SoftwareGl() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString gives null when no context is current; the empty name then matches nothing and
    // the GL counts as hardware.
    const std::string name = text ? text : "";
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (name.find(software) != std::string::npos) return true;
    return false;
}

Result<std::unique_ptr<Renderer>> Renderer::Create(int width, int height, int samples) {
    // Only kAutoSamples is replaced here; an explicit count goes to Init unchanged, even on a
    // software GL.
    if (samples == kAutoSamples) {
        samples = SoftwareGl() ? 1 : 4;
        if (samples == 1) Log::Info("Renderer", "software GL: drawing without multisampling");
    }
    // The constructor is private, so std::make_unique cannot call it. If Init fails, the pointer
    // destroys the half-built renderer on return.
    std::unique_ptr<Renderer> r(new Renderer());
    if (!r->Init(width, height, samples))
        return Result<std::unique_ptr<Renderer>>::Fail("the renderer's off-screen targets cannot be made");
    return Result<std::unique_ptr<Renderer>>(std::move(r));
}

Renderer::~Renderer() {
    // What of the process's memory the GL holds for the game (on a software GL): the figure to hold
    // against the whole, the rest of which is the GL's own.
    const gfx::DataBytes& d = gfx::GlDataBytes();
    // Rounds to tenths in integers (1 << 19 is half a mebibyte), then cuts the text to five
    // characters. 13000000 bytes become 130524288 / 1048576 = 124, then 12.4, printed as "12.40".
    const auto mb = [](size_t bytes) { return std::to_string((bytes * 10 + (1 << 19)) / (1 << 20) / 10.0).substr(0, 5); };
    // Members are destroyed after this body, so the figures are read while the renderer still
    // holds its own GL objects.
    Log::Info("Renderer", "GL data: peak " + mb(d.peak) + " MB; now textures " + mb(d.textures) + " MB, buffers " +
                              mb(d.buffers) + " MB, targets " + mb(d.targets) + " MB");
}

const gfx::Program& Renderer::BuildProgram(const std::string& name, const std::string& vs,
                                           const std::string& fs) {
    auto built = gfx::Program::Build(name, vs, fs);
    // On failure custom_ is left alone, so a program built earlier under this name stays usable.
    if (!built.ok()) {
        Log::Error("Renderer", built.error() + "; drawing with a flat colour instead");
        return flat_;
    }
    // Map entries do not move, so the returned reference survives later builds of other names.
    // Building the same name again replaces the program behind references already handed out.
    return custom_[name] = std::move(built.value());
}

bool Renderer::Init(int width, int height, int samples) {
    // As when the window opens: the GL driver's lasting allocations for the programs are not checked.
    gfx::DriverAllocationScope driverAllocations;
    namespace s = gfx::shaders;
    // The flat fallback is built first: every other program falls back to it.
    auto flat = gfx::Program::Build("Flat", s::kLitVertex, s::kFlatFragment);
    // The one shader failure that stops Init, since nothing is left to fall back to.
    if (!flat.ok()) {
        Log::Error("Renderer", flat.error());
        return false;
    }
    flat_ = std::move(flat.value());
    // A failed build leaves its program invalid, and the users test for that: without depth_ no
    // shadow map is kept, without sky_ Render clears to the camera's background colour.
    auto build = [&](gfx::Program& out, const char* name, const char* vs, const char* fs) {
        auto p = gfx::Program::Build(name, vs, fs);
        if (p.ok())
            out = std::move(p.value());
        else
            Log::Error("Renderer", p.error() + "; drawing with a flat colour instead");
    };
    build(depth_, "ShadowDepth", s::kDepthVertex, s::kDepthFragment);
    build(sky_, "Sky", s::kSkyVertex, s::kSkyFragment);
    // Core GL refuses to draw without a bound vertex array, even when the draw reads no vertex
    // streams, as the sky's does.
    emptyVao_.Create();
    const uint8_t white[4] = {255, 255, 255, 255};
    white_ = gfx::Texture::FromPixels(1, 1, white, false);

    auto shadow = gfx::RenderTarget::Create(kShadowMapSize, kShadowMapSize, 1,
                                            gfx::RenderTarget::Kind::DepthOnly);
    // Both the map and its program are needed. Render looks at shadow_.valid() alone, so shadow_
    // must stay empty when depth_ failed.
    if (shadow.ok() && depth_.valid())
        shadow_ = std::move(shadow.value());
    else
        Log::Warning("Renderer", shadow.ok() ? "no shadow shader: drawing without shadows"
                                             : shadow.error() + ": drawing without shadows");
    // Stored before Resize, which reads it to decide on the multisampled target.
    requestedSamples_ = samples;
    Resize(width, height);
    return resolved_.valid();
}

void Renderer::Resize(int width, int height) {
    // A minimised window can report a zero size; at least one pixel keeps the targets creatable
    // and Render's aspect division finite.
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
    // A stable sort keeps overlays of equal order in the sequence they were added: orders 0, 10, 0
    // draw as first, third, second.
    std::stable_sort(overlays_.begin(), overlays_.end(),
                     [](const Overlay& a, const Overlay& b) { return a.order < b.order; });
    return id;
}

void Renderer::RemoveOverlay(int id) {
    std::erase_if(overlays_, [&](const Overlay& o) { return o.id == id; });
}

// Finds or makes the GPU copy of a mesh, keyed by the mesh's address. The pointer returned stays
// good for the whole frame: entries are held by unique_ptr, so map growth does not move them, and
// list_ shares ownership of its meshes, so no address is reused while they are drawn.
Renderer::GpuMesh* Renderer::Upload(const std::shared_ptr<const Mesh>& mesh) {
    auto& slot = meshes_[mesh.get()];
    // A new mesh may be allocated where a destroyed one lay, so the address alone proves nothing;
    // the weak owner shows whether the entry belongs to this very mesh.
    const bool stale = !slot || slot->owner.expired() || slot->owner.lock() != mesh;
    // Checked once a frame however many renderers share the mesh.
    if (!stale && slot->lastUsedFrame == frame_) return slot.get();
    const uint64_t fingerprint = Fingerprint(*mesh);
    if (!stale && slot->fingerprint == fingerprint) {
        slot->lastUsedFrame = frame_;
        return slot.get();
    }
    // A different mesh starts from a fresh GpuMesh, which releases the old buffers. The same mesh
    // with changed contents keeps its GpuMesh and is uploaded over it.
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
        // Short or absent streams are filled in: the normal points up and the texture coordinate
        // is zero.
        const Vec3 nrm = i < mesh->normals.size() ? mesh->normals[i] : Vec3(0, 1, 0);
        const Vec2 uv = i < mesh->uv.size() ? mesh->uv[i] : Vec2(0.0f);
        o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = nrm.x, o[4] = nrm.y, o[5] = nrm.z, o[6] = uv.x, o[7] = uv.y;
    }
    std::vector<uint32_t> indices;
    g.subMeshes.clear();
    for (const auto& sub : mesh->subMeshes) {
        // Sub-meshes lie end to end in one index buffer: lists of 6 and 12 indices give the pairs
        // (0, 6) and (6, 12), and indexCount becomes 18.
        g.subMeshes.emplace_back(indices.size(), sub.size());
        // An index past the last vertex is turned into 0, so the GPU does not read outside the
        // vertex buffer.
        for (uint32_t i : sub) indices.push_back(i < n ? i : 0);
    }
    g.indexCount = indices.size();
    g.closed = mesh->IsClosedSolid();
    g.vao.Create();
    // The vertex array must be bound before the attributes and the index buffer are set up,
    // because GL records both in the array that is bound at that moment.
    g.vao.Bind();
    g.vertices.Upload(v.data(), v.size() * sizeof(float));
    const size_t stride = kVertexFloats * sizeof(float);
    // Locations 0 to 2 are per vertex, with a stride of 32 bytes and offsets 0, 12 and 24.
    // DrawCommands uses 3 to 7 for the instance stream.
    gfx::VertexArray::Attribute(g.vertices, 0, 3, stride, 0);
    gfx::VertexArray::Attribute(g.vertices, 1, 3, stride, 3 * sizeof(float));
    gfx::VertexArray::Attribute(g.vertices, 2, 2, stride, 6 * sizeof(float));
    g.indices.Upload(indices.data(), indices.size() * sizeof(uint32_t));
    // Unbound so that later index buffer bindings do not alter this mesh's array.
    glBindVertexArray(0);
    return &g;
}

const gfx::Program& Renderer::ProgramFor(uint32_t variant) {
    namespace sv = shader_variant;
    auto it = variants_.find(variant);
    if (it == variants_.end()) {
        const std::string name = gfx::shaders::VariantName(variant);
        // Lit and unlit variants share the vertex source; the kUnlit bit picks the fragment
        // source, and ForVariant then specialises both for the remaining bits.
        const char* fragment = variant & sv::kUnlit ? gfx::shaders::kUnlitFragment : gfx::shaders::kLitFragment;
        gfx::DriverAllocationScope driverAllocations;
        auto built = gfx::Program::Build(name, gfx::shaders::ForVariant(gfx::shaders::kLitVertex, variant),
                                         gfx::shaders::ForVariant(fragment, variant));
        if (!built.ok()) Log::Error("Renderer", built.error() + "; drawing with a flat colour instead");
        // A failed variant is remembered as invalid, so it is reported once.
        it = variants_.emplace(variant, built.ok() ? std::move(built.value()) : gfx::Program()).first;
    }
    // All failed variants return the same flat_, so framed_ holds it once. The address is a usable
    // key there because map entries do not move.
    return it->second.valid() ? it->second : flat_;
}

const gfx::Texture* Renderer::TextureFor(const World& world, const Material& material) {
    if (material.texture.empty()) return nullptr;
    // Keyed by the material's texture name, so materials that share a name share one load. Entries
    // stay for the renderer's lifetime, and a file changed later is not read again.
    auto it = textures_.find(material.texture);
    if (it == textures_.end()) {
        gfx::Texture texture;
        auto file = const_cast<World&>(world).content().FilePath(material.texture);
        if (!file.ok()) {
            Log::Warning("Renderer", "texture " + material.texture + ": " + file.error() +
                                         "; drawing a flat colour");
        } else if (auto loaded = gfx::Texture::FromFile(file.value(), kMaxTextureSide); !loaded.ok()) {
            Log::Warning("Renderer", "texture " + loaded.error() + "; drawing a flat colour");
        } else {
            texture = std::move(loaded.value());
        }
        // A failed texture is remembered as none, so the warning is given once.
        it = textures_.emplace(material.texture, std::move(texture)).first;
    }
    return it->second.valid() ? &it->second : nullptr;
}

void Renderer::SetMaterialUniforms(const gfx::Program& p, const Material& m, const MeshRenderer* alone,
                                   const World& world) {
    // Order of precedence: the lone renderer's override, the material's own colour, then the
    // fallback. "_Color" is not looked up here because it travels in the instance stream.
    auto color = [&](const char* property, const Color& fallback) {
        if (alone) {
            auto it = alone->colorOverrides.find(property);
            if (it != alone->colorOverrides.end()) return it->second;
        }
        return m.HasColor(property) ? m.GetColor(property) : fallback;
    };
    const gfx::Texture* texture = TextureFor(world, m);
    // Every sampler has a texture of its kind on every draw (WebGL refuses the draw otherwise, and
    // unit 0 may still hold a texture made this frame): untextured materials get a white one.
    (texture ? *texture : white_).Bind(0);
    p.Set("uMainTex", 0);
    p.Set("uRimColor", Vec3(color("_RimColor", Color(1.0f))));
    p.Set("uRim", m.GetFloat("_Rim"));
}

void Renderer::SetFrameUniforms(const gfx::Program& p) {
    // Does the work once per program and frame: insert reports false for a program already in the
    // set, and Render empties the set at the start of a frame. The program must be in use, as
    // DrawCommands sees to.
    if (!framed_.insert(&p).second) return;
    const DrawView& view = list_.view;
    p.Set("uViewProj", view.viewProj);
    p.Set("uLightViewProj", view.lightViewProj);
    p.Set("uCameraPos", view.cameraPos);
    // Without an environment in the world, a default-constructed one supplies the fog, ambient and
    // shadow values, while the sun gets a fixed direction and plain white below.
    const RenderEnvironment defaults;
    const RenderEnvironment& e = view.environment ? *view.environment : defaults;
    p.Set("uSunDir", view.environment ? e.SunDirection() : glm::normalize(Vec3(0.3f, -0.8f, 0.5f)));
    p.Set("uSunColor", view.environment ? Vec3(e.GetColor("_SunColor")) * e.sunIntensity : Vec3(1.0f));
    p.Set("uSkyAmbient", Vec3(e.GetColor("_SkyLow")));
    p.Set("uGroundAmbient", Vec3(e.GetColor("_AmbientGround")));
    p.Set("uAmbient", e.ambientIntensity);
    p.Set("uFogColor", Vec3(e.GetColor("_FogColor")));
    p.Set("uFog", Vec2(e.fogStart, e.fogEnd));
    p.Set("uHeightFogColor", Vec3(e.GetColor("_HeightFogColor")));
    p.Set("uHeightFog", Vec2(e.heightFogTop, e.heightFogBottom));
    p.Set("uShadowBrightness", e.shadowBrightness);
    // The size of one shadow texel in texture coordinates, 1/1024 on both axes.
    p.Set("uShadowTexel", Vec2(1.0f / kShadowMapSize));
    // Sampler uniforms hold texture unit numbers: Render binds the shadow map to unit 1,
    // SetMaterialUniforms binds the material's texture to unit 0.
    p.Set("uShadowMap", 1);
    p.Set("uMainTex", 0);
}

// Issues one instanced draw per command; meshes[i] must be the uploaded mesh of draws[i]. It
// remembers the last program, material and lone renderer so that runs of like commands skip the
// uniform calls.
void Renderer::DrawCommands(const std::vector<DrawCommand>& draws, const std::vector<GpuMesh*>& meshes,
                            bool shadowPass, const World& world) {
    const gfx::Program* current = nullptr;
    const Material* currentMaterial = nullptr;
    const MeshRenderer* currentAlone = nullptr;
    // The shadow pass starts with culling off.
    bool culling = !shadowPass;
    for (size_t i = 0; i < draws.size(); ++i) {
        const DrawCommand& d = draws[i];
        GpuMesh* mesh = meshes[i];
        // Thin shells (road tops, planes) cast from both sides. Of a closed solid the backs are never
        // nearest to the sun, and the nearest depth is all the map keeps: skipping them halves the
        // triangles filled (only texels at the very rim of a silhouette may change).
        if (shadowPass && mesh->closed != culling) {
            culling = mesh->closed;
            culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        }
        const gfx::Program& p = shadowPass ? depth_ : ProgramFor(d.variant);
        if (&p != current) {
            current = &p;
            // Uniforms belong to a program, so after a switch the material must be set again even
            // if it is the same one.
            currentMaterial = nullptr;
            p.Use();
            if (shadowPass)
                p.Set("uViewProj", list_.view.lightViewProj);
            else
                SetFrameUniforms(p);
        }
        // The lone renderer is compared as well: two draws can share a material and differ only in
        // their overrides.
        if (!shadowPass && (d.material != currentMaterial || d.alone != currentAlone)) {
            currentMaterial = d.material;
            currentAlone = d.alone;
            SetMaterialUniforms(p, *d.material, d.alone, world);
        }
        mesh->vao.Bind();
        const size_t stride = kInstanceFloats * sizeof(float);
        // GL 3.3 and ES 3.0 have no base-instance draw, so the attributes are pointed at the
        // command's first instance instead. With first = 3 the base is 240: matrix columns at 240,
        // 256, 272 and 288, colour at 304. This is redone for every draw, since a mesh's vertex
        // array is shared by its commands.
        const size_t base = d.first * stride;
        for (int c = 0; c < 4; ++c)
            gfx::VertexArray::Attribute(instances_, 3 + c, 4, stride, base + static_cast<size_t>(c) * 16, 1);
        gfx::VertexArray::Attribute(instances_, 7, 4, stride, base + 64, 1);
        const auto [offset, count] = d.subMesh == DrawCommand::kWholeMesh
                                         ? std::pair<size_t, size_t>(0, mesh->indexCount)
                                         : mesh->subMeshes[d.subMesh];
        // The offset is passed in bytes: a sub-mesh starting at index 6 begins at byte 24.
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(offset * sizeof(uint32_t)),
                                static_cast<GLsizei>(d.count));
        if (shadowPass) {
            ++stats_.shadowDrawCalls;
            // Three indices make a triangle: 36 indices drawn for 5 instances count as 60.
            stats_.shadowTriangles += static_cast<int>(count / 3 * d.count);
        } else {
            ++stats_.drawCalls;
            stats_.instances += static_cast<int>(d.count);
            stats_.triangles += static_cast<int>(count / 3 * d.count);
        }
    }
    glBindVertexArray(0);
}

void RenderPhase::OnRender() {
    // With no renderer set, the render phase does nothing.
    if (renderer) renderer->Render(World::Current());
}

void Renderer::Render(World& world) {
    // The driver compiles shader variants at their first draw and keeps them for good.
    gfx::DriverAllocationScope driverAllocations;
    // Advanced before any Upload, which takes a mesh stamped with the current number as already
    // checked.
    ++frame_;
    stats_ = {};
    framed_.clear();
    const float aspect = static_cast<float>(resolved_.width()) / static_cast<float>(resolved_.height());
    // A shadow map size of 0 tells the list builder that there is no map.
    BuildDrawList(world, {aspect, shadow_.valid() ? kShadowMapSize : 0}, list_);
    const DrawView& view = list_.view;
    const Camera* camera = view.camera;
    const RenderEnvironment defaults;
    const RenderEnvironment& e = view.environment ? *view.environment : defaults;
    stats_.culled = list_.culled;
    viewMeshes_.clear();
    shadowMeshes_.clear();
    // Uploads are finished before drawing starts. The pointers are stored in command order, as
    // DrawCommands pairs the two vectors by position.
    for (const DrawCommand& d : list_.viewDraws) {
        viewMeshes_.push_back(Upload(d.mesh));
        // The name goes into warned_ only when the shader is unknown, so a bad name is reported
        // once however many materials use it.
        if (!KnownShader(*d.material) && warned_.insert("shader:" + d.material->shader).second)
            Log::Warning("Renderer", "material '" + d.material->name + "': no shader named '" +
                                         d.material->shader + "'; drawing it lit");
    }
    for (const DrawCommand& d : list_.shadowDraws) shadowMeshes_.push_back(Upload(d.mesh));
    // One upload serves both passes, as the commands of either index into the same array.
    if (!list_.instances.empty())
        instances_.Upload(list_.instances.data(), list_.instances.size() * sizeof(DrawInstance), true);

    // The state is set afresh every frame, because the end of the previous frame and its overlay
    // hooks leave it changed. Depth writes must be on before the clears, since glClear obeys the
    // depth mask.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    // A triangle's front is the side from which it runs clockwise.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    if (view.shadows) {
        shadow_.Bind();
        glClear(GL_DEPTH_BUFFER_BIT);
        // DrawCommands assumes culling is off when a shadow pass begins and switches it only when
        // a mesh differs from that.
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depths slightly away from the light, more on steep slopes, so that lit
        // surfaces do not shadow themselves.
        glPolygonOffset(1.5f, 2.0f);
        DrawCommands(list_.shadowDraws, shadowMeshes_, true, world);
        glDisable(GL_POLYGON_OFFSET_FILL);
        // The last caster may have left culling on or off; the view pass counts on it being on.
        glEnable(GL_CULL_FACE);
    }

    // DrawCommands and the sky draw into whichever target is bound here.
    const gfx::RenderTarget& target = scene_.valid() ? scene_ : resolved_;
    target.Bind();
    const Color clear = camera ? camera->backgroundColor : Color(0, 0, 0, 1);
    const bool sky = camera && camera->drawSky && sky_.valid();
    // Under the sky the clear is its fog colour, so its bands below the horizon, fog alone, need
    // not be drawn: on a software GL every pixel a band covers costs a depth test.
    const Vec3 fog(e.GetColor("_FogColor"));
    // Counted from the bottom of the screen; the clear to the fog colour already shows what these
    // bands would.
    const int fogBands = sky ? FogOnlySkyBands(view, gfx::shaders::kSkyRows, gfx::shaders::kSkyFogBelow) : 0;
    if (sky)
        glClearColor(fog.x, fog.y, fog.z, 1.0f);
    else
        glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a camera the frame is just the black clear, and the overlays still run on top of it.
    if (camera) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadow_.valid() ? shadow_.texture() : 0);
        // Of two surfaces at one depth (overlapping ground pieces) only the first is shaded.
        glDepthFunc(GL_LESS);
        DrawCommands(list_.viewDraws, viewMeshes_, false, world);
        // GL_LESS would reject a fragment lying exactly at the depth the clear left behind.
        glDepthFunc(GL_LEQUAL);
        if (sky) {
            // Last, where nothing else was drawn.
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            sky_.Use();
            // The inverse turns screen positions back into world space, from which view rays can
            // be found.
            sky_.Set("uInvViewProj", glm::inverse(view.viewProj));
            sky_.Set("uCameraPos", view.cameraPos);
            sky_.Set("uSkyLow", Vec3(e.GetColor("_SkyLow")));
            sky_.Set("uSkyHigh", Vec3(e.GetColor("_SkyHigh")));
            sky_.Set("uFogColor", fog);
            sky_.Set("uFogBelow", gfx::shaders::kSkyFogBelow);
            emptyVao_.Bind();
            // Bands are ordered bottom to top, so skipping the fog ones means starting at a later
            // vertex; when all of them are fog nothing is drawn.
            const int first = fogBands * gfx::shaders::kSkyVerticesPerRow;
            if (first < gfx::shaders::kSkyVertices)
                glDrawArrays(GL_TRIANGLES, first, gfx::shaders::kSkyVertices - first);
            glBindVertexArray(0);
            glDepthMask(GL_TRUE);
            ++stats_.drawCalls;
        }
    }
    // Resolves the samples into the single-sampled image that the overlays, ReadPixels and Present
    // use.
    if (scene_.valid()) scene_.BlitTo(resolved_);

    resolved_.Bind();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const OverlayFrame frame{resolved_.width(), resolved_.height()};
    // A hook must not add or remove overlays while it runs: that would change the vector this loop
    // is walking.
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
    // Captures nothing, so it converts to the plain function pointer stb takes; the string arrives
    // through the context pointer. It appends because the encoder may deliver its output in
    // several pieces.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    // Set beforehand for a failed encode: the || then skips ReplaceFileDurably, which is handed
    // the same string for its own message.
    std::string error = "cannot encode the picture";
    if (!stbi_write_png_to_func(append, &png, resolved_.width(), resolved_.height(), 4, pixels.data(),
                                resolved_.width() * 4) ||
        !storage::ReplaceFileDurably(path, png, error)) {
        Log::Error("Renderer", "cannot write the screenshot " + path + ": " + error);
        return false;
    }
    return true;
}

void Renderer::Present(int windowWidth, int windowHeight) const {
    // Framebuffer 0 is the window's own.
    resolved_.BlitToFramebuffer(0, windowWidth, windowHeight);
}

}  // namespace eng
