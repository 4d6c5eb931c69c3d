// Rendering the in-game scene off-screen at 540×960 on whatever GL the machine has (in CI: Mesa's
// software rasteriser): the main scene's first level a few seconds into the run, with 300 eggs in
// the train, its obstacles, shadows, fog and the interface over them. Reports frames per second at
// the median and at the 99th percentile of frame times, and draw calls per frame (the interface's
// among them, also apart as ui_draws); the first frame, which compiles the shaders, is timed apart.
// BM_RenderFloor draws the same frame's draw list with the least GL work (see there): the ratio of
// the two is what the renderer itself costs over what the frame must cost on this GL.
#include <benchmark/benchmark.h>
#include "platform/EngineServices.h"
#include "platform/gfx/Gl.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/GameTypes.h"
#include "flow/GameManager.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/gfx/Renderer.h"
#include "platform/gfx/Shaders.h"
#include "platform/render/Camera.h"
#include "platform/input/Touch.h"
#include "platform/render/Components.h"
#include "platform/ui/UiPainter.h"
#include "platform/window/Window.h"
#include "train/FollowedController.h"

namespace {

constexpr int kEggs = 300;
constexpr double kFrame = 1.0 / 60.0;

// The in-game scene of both benchmarks: the main scene's first level three seconds into the run,
// 300 eggs in the train, the interface over them.
struct InGameScene {
    std::unique_ptr<eng::Window> window;
    std::unique_ptr<eng::EngineWorld> world;
    std::unique_ptr<eng::UiPainter> ui;
    std::string error;

    InGameScene() {
        eng::Log::SetStderr(false);
        eng::WindowOptions options;
        options.offscreen = true;
        auto opened = eng::Window::Open(options);
        if (!opened.ok()) {
            error = opened.error();
            return;
        }
        window = std::move(opened.value());
        RegisterGameTypes();
        world = std::make_unique<eng::EngineWorld>();
        world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
        world->random().Seed(1);
        eng::TemplateRef main = world->content().Load("scenes/Main");
        if (!main) {
            error = "the main scene does not load";
            return;
        }
        eng::Instantiate(*main);
        world->Step(kFrame);
        GameManager::I()->BeforeGameStartButton();
        eng::Touch().Press(0);
        for (int i = 0; i < 180; ++i) world->Step(kFrame);

        // The train's render load: 300 eggs in rows of six on the road ahead of its head (where the
        // camera sees them), each drawn with the egg's own mesh and materials.
        eng::TemplateRef eggTemplate = world->content().Load("Eggs/Egg");
        eng::MeshRenderer* eggRenderer =
            eggTemplate ? eng::Instantiate(*eggTemplate).GetComponentInChildren<eng::MeshRenderer>() : nullptr;
        auto* train = world->FindObjectOfType<FollowedController>();
        if (!eggRenderer || !train) {
            error = "no egg or no train in the scene";
            return;
        }
        const eng::Transform& head = train->transform();
        for (int i = 0; i < kEggs; ++i) {
            eng::GameObject& egg = world->CreateObject("BenchEgg");
            const eng::Vec3 local((i % 6 - 2.5f) * 0.6f, 0.5f, 1.0f + (i / 6) * 0.6f);
            egg.transform().SetPosition(head.position() + head.rotation() * local);
            egg.transform().SetRotation(head.rotation());
            egg.transform().SetLocalScale(eng::Vec3(0.8f, 1.0f, 0.8f));
            const auto* eggFilter = eggRenderer->GetComponent<eng::MeshFilter>();
            auto& filter = egg.AddComponent<eng::MeshFilter>();
            filter.sharedMesh = eggFilter->sharedMesh;
            filter.lodMeshes = eggFilter->lodMeshes;
            filter.lodHeights = eggFilter->lodHeights;
            auto& r = egg.AddComponent<eng::MeshRenderer>();
            r.sharedMaterials = eggRenderer->sharedMaterials;
            r.colorOverrides["_Color"] = eng::Color(1.0f, 0.85f, 0.3f, 1.0f);
        }
        world->Step(kFrame);
        ui = std::make_unique<eng::UiPainter>();
    }
    ~InGameScene() {
        ui.reset();
        world.reset();
        window.reset();
        eng::Log::SetStderr(true);
    }
};

// Frame times of a benchmark's loop; fps at the median and the 99th percentile.
struct FrameTimes {
    std::vector<double> seconds;
    template <typename Draw>
    void Run(benchmark::State& state, Draw&& draw) {
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            draw();
            // What a frame costs is only known once the rasteriser is done with it.
            glFinish();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(s);
            seconds.push_back(s);
        }
        std::sort(seconds.begin(), seconds.end());
        const auto at = [&](double q) {
            return seconds[std::min(seconds.size() - 1, static_cast<size_t>(q * seconds.size()))];
        };
        if (seconds.empty()) return;
        state.counters["fps_p50"] = 1.0 / at(0.5);
        state.counters["fps_p99"] = 1.0 / at(0.99);
    }
};

void BM_RenderInGame(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    InGameScene scene;
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    auto renderer = eng::Renderer::Create(540, 960, samples);
    if (!renderer.ok()) {
        state.SkipWithError(renderer.error().c_str());
        return;
    }
    eng::World* drawn = scene.world.get();
    eng::UiPainter* ui = scene.ui.get();
    renderer.value()->AddOverlay(0, [&](const eng::OverlayFrame& f) { ui->Draw(*drawn, f.width, f.height); });
    // The first frame of a fresh context compiles every shader variant it draws with (some hundred
    // milliseconds on a software GL); it is reported apart, as first_frame_ms, so that the frame-time
    // percentiles describe play rather than start-up. The game's own start-up figure is logged by the
    // program ("first frame shown ...").
    const auto warmStart = std::chrono::steady_clock::now();
    renderer.value()->Render(*scene.world);
    glFinish();
    const double firstFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - warmStart).count();
    FrameTimes frames;
    frames.Run(state, [&] { renderer.value()->Render(*scene.world); });
    state.counters["draw_calls"] = renderer.value()->stats().drawCalls + ui->drawCalls();
    state.counters["ui_draws"] = ui->drawCalls();
    state.counters["shadow_draws"] = renderer.value()->stats().shadowDrawCalls;
    state.counters["instances"] = renderer.value()->stats().instances;
    state.counters["triangles"] = renderer.value()->stats().triangles;
    state.counters["shadow_triangles"] = renderer.value()->stats().shadowTriangles;
    state.counters["first_frame_ms"] = firstFrame * 1000.0;
    state.counters["msaa"] = renderer.value()->samples();
    const eng::gfx::DataBytes& data = eng::gfx::GlDataBytes();
    state.counters["gl_textures_mb"] = static_cast<double>(data.textures) / (1 << 20);
    state.counters["gl_buffers_mb"] = static_cast<double>(data.buffers) / (1 << 20);
    state.counters["gl_targets_mb"] = static_cast<double>(data.targets) / (1 << 20);
    renderer.value().reset();
}
BENCHMARK(BM_RenderInGame)->Arg(4)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor of the renderer on this GL: the same frame's draw list (meshes, levels of detail,
// variants, instances, order) drawn by the least a GL program can do. Every mesh in one vertex and
// one index buffer under one vertex array, the programs' frame uniforms set once, one instance
// upload a frame, no per-frame mesh checks, shadow casters grouped so culling switches once; the
// same shadow map size, shaders and interface. BM_RenderInGame over this is the renderer's overhead.
void BM_RenderFloor(benchmark::State& state) {
    InGameScene scene;
    if (!scene.error.empty()) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    auto renderer = eng::Renderer::Create(540, 960, 1);
    if (!renderer.ok()) {
        state.SkipWithError(renderer.error().c_str());
        return;
    }
    renderer.value()->Render(*scene.world);
    const eng::DrawList list = renderer.value()->drawList();
    const int w = renderer.value()->width(), h = renderer.value()->height();
    renderer.value().reset();

    namespace sv = eng::shader_variant;
    namespace sh = eng::gfx::shaders;
    // Meshes into one vertex and one index buffer (indices rebased, so no base-vertex draws).
    struct Placed {
        std::vector<std::pair<size_t, size_t>> subMeshes;
        size_t first = 0, count = 0;
        bool closed = false;
    };
    std::map<const eng::Mesh*, Placed> placed;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    for (const auto* draws : {&list.viewDraws, &list.shadowDraws})
        for (const eng::DrawCommand& d : *draws) {
            const eng::Mesh& m = *d.mesh;
            if (placed.count(&m)) continue;
            Placed& p = placed[&m];
            const auto base = static_cast<uint32_t>(vertices.size() / 8);
            for (size_t i = 0; i < m.vertices.size(); ++i) {
                const eng::Vec3 n = i < m.normals.size() ? m.normals[i] : eng::Vec3(0, 1, 0);
                const eng::Vec2 uv = i < m.uv.size() ? m.uv[i] : eng::Vec2(0.0f);
                vertices.insert(vertices.end(), {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z, n.x, n.y, n.z,
                                                 uv.x, uv.y});
            }
            p.first = indices.size();
            for (const auto& sub : m.subMeshes) {
                p.subMeshes.emplace_back(indices.size(), sub.size());
                for (uint32_t i : sub) indices.push_back(base + i);
            }
            p.count = indices.size() - p.first;
            p.closed = m.IsClosedSolid();
        }
    eng::gfx::Buffer vbo(eng::gfx::Buffer::Kind::Vertex), ibo(eng::gfx::Buffer::Kind::Index),
        instances(eng::gfx::Buffer::Kind::Vertex);
    eng::gfx::VertexArray vao, empty;
    vao.Create();
    vao.Bind();
    vbo.Upload(vertices.data(), vertices.size() * sizeof(float));
    eng::gfx::VertexArray::Attribute(vbo, 0, 3, 32, 0);
    eng::gfx::VertexArray::Attribute(vbo, 1, 3, 32, 12);
    eng::gfx::VertexArray::Attribute(vbo, 2, 2, 32, 24);
    ibo.Upload(indices.data(), indices.size() * sizeof(uint32_t));
    instances.Upload(list.instances.data(), list.instances.size() * sizeof(eng::DrawInstance), true);
    for (int c = 0; c < 4; ++c) eng::gfx::VertexArray::Attribute(instances, 3 + c, 4, 80, c * 16, 1);
    eng::gfx::VertexArray::Attribute(instances, 7, 4, 80, 64, 1);
    glBindVertexArray(0);
    empty.Create();

    const eng::DrawView& view = list.view;
    const eng::RenderEnvironment defaults;
    const eng::RenderEnvironment& e = view.environment ? *view.environment : defaults;
    std::map<uint32_t, eng::gfx::Program> programs;
    for (const eng::DrawCommand& d : list.viewDraws) {
        if (programs.count(d.variant)) continue;
        const char* fs = d.variant & sv::kUnlit ? sh::kUnlitFragment : sh::kLitFragment;
        auto built = eng::gfx::Program::Build(sh::VariantName(d.variant), sh::ForVariant(sh::kLitVertex, d.variant),
                                              sh::ForVariant(fs, d.variant));
        if (!built.ok()) {
            state.SkipWithError(built.error().c_str());
            return;
        }
        eng::gfx::Program& p = programs[d.variant] = std::move(built.value());
        p.Use();
        p.Set("uViewProj", view.viewProj);
        p.Set("uLightViewProj", view.lightViewProj);
        p.Set("uCameraPos", view.cameraPos);
        p.Set("uSunDir", e.SunDirection());
        p.Set("uSunColor", eng::Vec3(e.GetColor("_SunColor")) * e.sunIntensity);
        p.Set("uSkyAmbient", eng::Vec3(e.GetColor("_SkyLow")));
        p.Set("uGroundAmbient", eng::Vec3(e.GetColor("_AmbientGround")));
        p.Set("uAmbient", e.ambientIntensity);
        p.Set("uFogColor", eng::Vec3(e.GetColor("_FogColor")));
        p.Set("uFog", eng::Vec2(e.fogStart, e.fogEnd));
        p.Set("uHeightFogColor", eng::Vec3(e.GetColor("_HeightFogColor")));
        p.Set("uHeightFog", eng::Vec2(e.heightFogTop, e.heightFogBottom));
        p.Set("uShadowBrightness", e.shadowBrightness);
        p.Set("uShadowTexel", eng::Vec2(1.0f / eng::Renderer::kShadowMapSize));
        p.Set("uShadowMap", 1);
        p.Set("uMainTex", 0);
    }
    auto depthBuilt = eng::gfx::Program::Build("Depth", sh::kDepthVertex, sh::kDepthFragment);
    auto skyBuilt = eng::gfx::Program::Build("Sky", sh::kSkyVertex, sh::kSkyFragment);
    auto shadow = eng::gfx::RenderTarget::Create(eng::Renderer::kShadowMapSize, eng::Renderer::kShadowMapSize, 1,
                                                 eng::gfx::RenderTarget::Kind::DepthOnly);
    auto target = eng::gfx::RenderTarget::Create(w, h, 1);
    if (!depthBuilt.ok() || !skyBuilt.ok() || !shadow.ok() || !target.ok()) {
        state.SkipWithError("the floor's programs or targets cannot be made");
        return;
    }
    const eng::gfx::Program& depth = depthBuilt.value();
    const eng::gfx::Program& sky = skyBuilt.value();
    depth.Use();
    depth.Set("uViewProj", view.lightViewProj);
    sky.Use();
    sky.Set("uInvViewProj", glm::inverse(view.viewProj));
    sky.Set("uCameraPos", view.cameraPos);
    sky.Set("uSkyLow", eng::Vec3(e.GetColor("_SkyLow")));
    sky.Set("uSkyHigh", eng::Vec3(e.GetColor("_SkyHigh")));
    sky.Set("uFogColor", eng::Vec3(e.GetColor("_FogColor")));
    sky.Set("uFogBelow", sh::kSkyFogBelow);
    const int fogBands = eng::FogOnlySkyBands(view, sh::kSkyRows, sh::kSkyFogBelow);
    std::map<std::string, eng::gfx::Texture> textures;
    const uint8_t white[4] = {255, 255, 255, 255};
    eng::gfx::Texture whiteTexture = eng::gfx::Texture::FromPixels(1, 1, white, false);
    for (const eng::DrawCommand& d : list.viewDraws)
        if (!d.material->texture.empty() && !textures.count(d.material->texture)) {
            auto file = scene.world->content().FilePath(d.material->texture);
            auto loaded = file.ok() ? eng::gfx::Texture::FromFile(file.value()) : eng::gfx::Texture::FromFile("");
            if (loaded.ok()) textures[d.material->texture] = std::move(loaded.value());
        }
    // Casters that cull their backs first, then the thin shells: one switch.
    std::vector<const eng::DrawCommand*> casters;
    for (const eng::DrawCommand& d : list.shadowDraws) casters.push_back(&d);
    std::stable_sort(casters.begin(), casters.end(), [&](const auto* a, const auto* b) {
        return placed[a->mesh.get()].closed > placed[b->mesh.get()].closed;
    });
    const eng::Camera* camera = view.camera;
    const eng::Color clear = camera ? camera->backgroundColor : eng::Color(0, 0, 0, 1);
    eng::World* drawn = scene.world.get();
    eng::UiPainter* ui = scene.ui.get();

    const auto frame = [&] {
        instances.Upload(list.instances.data(), list.instances.size() * sizeof(eng::DrawInstance), true);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        vao.Bind();
        if (view.shadows) {
            shadow.value().Bind();
            glClear(GL_DEPTH_BUFFER_BIT);
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1.5f, 2.0f);
            glEnable(GL_CULL_FACE);
            depth.Use();
            bool culling = true;
            for (const eng::DrawCommand* d : casters) {
                const Placed& p = placed[d->mesh.get()];
                if (p.closed != culling) {
                    culling = p.closed;
                    culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
                }
                glDrawElementsInstancedBaseInstance(GL_TRIANGLES, static_cast<GLsizei>(p.count), GL_UNSIGNED_INT,
                                                    reinterpret_cast<const void*>(p.first * 4),
                                                    static_cast<GLsizei>(d->count), static_cast<GLuint>(d->first));
            }
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        target.value().Bind();
        const bool drawSky = camera && camera->drawSky;
        const eng::Vec3 fog(e.GetColor("_FogColor"));
        if (drawSky)
            glClearColor(fog.x, fog.y, fog.z, 1.0f);
        else
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LESS);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadow.value().texture());
        const eng::gfx::Program* current = nullptr;
        const eng::Material* material = nullptr;
        for (const eng::DrawCommand& d : list.viewDraws) {
            const eng::gfx::Program& p = programs[d.variant];
            if (&p != current) {
                current = &p;
                material = nullptr;
                p.Use();
            }
            if (d.material != material) {
                material = d.material;
                if (d.variant & sv::kTexture) {
                    auto t = textures.find(material->texture);
                    (t != textures.end() ? t->second : whiteTexture).Bind(0);
                }
                if (d.variant & sv::kRim) {
                    p.Set("uRimColor", eng::Vec3(material->HasColor("_RimColor") ? material->GetColor("_RimColor")
                                                                                 : eng::Color(1.0f)));
                    p.Set("uRim", material->GetFloat("_Rim"));
                }
            }
            const auto [offset, count] = placed[d.mesh.get()].subMeshes[d.subMesh];
            glDrawElementsInstancedBaseInstance(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                                                reinterpret_cast<const void*>(offset * 4),
                                                static_cast<GLsizei>(d.count), static_cast<GLuint>(d.first));
        }
        if (camera && camera->drawSky) {
            glDepthFunc(GL_LEQUAL);
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            sky.Use();
            empty.Bind();
            const int first = fogBands * sh::kSkyVerticesPerRow;
            glDrawArrays(GL_TRIANGLES, first, sh::kSkyVertices - first);
            glDepthMask(GL_TRUE);
        }
        glBindVertexArray(0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        ui->Draw(*drawn, w, h);
        eng::gfx::RenderTarget::BindDefault();
    };
    frame();
    glFinish();
    FrameTimes frames;
    frames.Run(state, frame);
    state.counters["draw_calls"] = static_cast<double>(list.viewDraws.size() + 1);
    state.counters["shadow_draws"] = static_cast<double>(list.shadowDraws.size());
}
BENCHMARK(BM_RenderFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
