#pragma once
// The scene renderer: every frame it draws the world's live MeshRenderers through the first live
// Camera into an off-screen target (multisampled where the driver allows), with the scene's
// RenderEnvironment for light, shadows, fog and sky; then resolves it and runs the overlay hooks
// (the interface draws there) on the resolved image, which screenshots read and the window shows.
//
// Per frame: level-of-detail choice (LODGroup, from the object's height on screen) and frustum
// culling pick what is drawn; draws are grouped by shader, material, mesh and sub-mesh so that every
// copy of one mesh with one material is one instanced draw; a renderer's colour overrides travel as
// per-instance colour (for "_Color") or split it into a draw of its own (other properties).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/math/Maths.h"
#include "platform/scene/World.h"

namespace eng {

class Mesh;
class Material;
class MeshRenderer;
class Camera;
class RenderEnvironment;

struct RenderStats {
    int drawCalls = 0;
    int shadowDrawCalls = 0;
    int instances = 0;
    int triangles = 0;
    int shadowTriangles = 0;
    int culled = 0;
};

// What an overlay hook draws into: the bound, resolved colour target of this size, in pixels.
struct OverlayFrame {
    int width = 0;
    int height = 0;
};

class Renderer {
public:
    // Shadow map size in texels.
    static constexpr int kShadowMapSize = 1024;

    // Needs the window's GL context to be current. Shader failures are logged and fall back to a
    // flat-colour shader; Create itself fails only when no target can be made.
    // Multisampling where the GL is hardware; none on a software rasteriser, where it costs more
    // than the whole rest of the frame.
    static constexpr int kAutoSamples = -1;
    static Result<std::unique_ptr<Renderer>> Create(int width, int height, int samples = kAutoSamples);
    // True for a GL that rasterises on the CPU (Mesa's llvmpipe, softpipe and the like).
    static bool SoftwareGl();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Resizes the off-screen targets (window resized); no-op for the same size.
    void Resize(int width, int height);
    int width() const { return resolved_.width(); }
    int height() const { return resolved_.height(); }
    int samples() const { return scene_.valid() ? scene_.samples() : 1; }

    // Draws the world (see RenderPhase for drawing in its render phase).
    void Render(World& world);

    // Draw order after the 3D pass: lower order first. Returns an id for RemoveOverlay.
    int AddOverlay(int order, std::function<void(const OverlayFrame&)> draw);
    void RemoveOverlay(int id);

    // The last frame, RGBA8, top row first; and as a PNG file (false with a logged error on failure).
    std::vector<uint8_t> ReadPixels() const { return resolved_.ReadPixels(); }
    bool WritePng(const std::string& path) const;
    // Shows the last frame in the window's framebuffer, scaled to its size.
    void Present(int windowWidth, int windowHeight) const;

    const RenderStats& stats() const { return stats_; }
    // Compiles a program the way the renderer's own are: on failure the log names the shader and
    // line and the flat fallback is returned. Exposed for the content's own shaders and tests.
    const gfx::Program& BuildProgram(const std::string& name, const std::string& vs, const std::string& fs);

private:
    struct GpuMesh {
        std::weak_ptr<const void> owner;
        uint64_t fingerprint = 0;
        gfx::Buffer vertices{gfx::Buffer::Kind::Vertex};
        gfx::Buffer indices{gfx::Buffer::Kind::Index};
        gfx::VertexArray vao;
        // First index and index count of every sub-mesh.
        std::vector<std::pair<size_t, size_t>> subMeshes;
        // Bounds a solid from outside (Mesh::IsClosedSolid): its backs cast no shadow of their own.
        bool closed = false;
        int lastUsedFrame = 0;
    };
    struct DrawItem {
        const gfx::Program* program;
        const Material* material;
        GpuMesh* mesh;
        size_t subMesh;
        // A renderer with overrides other than "_Color" draws alone.
        const MeshRenderer* alone;
        Mat4 model;
        Vec4 color;
        // Distance from the camera to the far side of the object's bounds: drawing the nearest
        // first lets the depth test skip the shading of what is behind.
        float reach;
    };
    // A shadow caster: depth only, so every sub-mesh of its mesh goes in one draw.
    struct ShadowItem {
        GpuMesh* mesh;
        Mat4 model;
    };
    // One instanced draw: instances [first, first + count) of the frame's instance buffer.
    struct Batch {
        size_t first, count;
        const DrawItem* item;
        GpuMesh* mesh;
        size_t indexOffset, indexCount;
        float reach;
    };

    Renderer() = default;
    bool Init(int width, int height, int samples);
    GpuMesh* Upload(const std::shared_ptr<const Mesh>& mesh);
    const gfx::Program& ProgramFor(const Material& material);
    const gfx::Texture* TextureFor(const World& world, const Material& material);
    void Collect(World& world, const Camera* camera, const Mat4& viewProj, const Mat4& lightViewProj);
    void UploadInstances();
    void DrawBatches(const std::vector<Batch>& batches, bool shadowPass, const RenderEnvironment* env,
                     const World& world);
    void SetMaterialUniforms(const gfx::Program& p, const Material& m, const MeshRenderer* alone,
                             const World& world);
    Mat4 FitShadow(const Camera& camera, float aspect, const Vec3& sunDir, float distance) const;

    gfx::RenderTarget scene_, resolved_, shadow_;
    gfx::Program lit_, unlit_, depth_, sky_, flat_;
    std::map<std::string, gfx::Program> custom_;
    gfx::VertexArray emptyVao_;
    gfx::Buffer instances_{gfx::Buffer::Kind::Vertex};
    std::map<const void*, std::unique_ptr<GpuMesh>> meshes_;
    std::map<std::string, gfx::Texture> textures_;
    // Bound in place of a material's texture when it has none.
    gfx::Texture white_;
    std::set<std::string> warned_;
    std::vector<DrawItem> items_;
    std::vector<ShadowItem> shadowItems_;
    std::vector<float> instanceData_;
    std::vector<Batch> viewBatches_, shadowBatches_;
    struct Overlay {
        int id, order;
        std::function<void(const OverlayFrame&)> draw;
    };
    std::vector<Overlay> overlays_;
    int nextOverlay_ = 1;
    RenderStats stats_;
    int frame_ = 0;
    int requestedSamples_ = 4;
    // Frame uniforms.
    Mat4 viewProj_{1.0f}, lightViewProj_{1.0f};
    Vec3 cameraPos_{0.0f};
    bool shadows_ = false;
};

// Draws the world with a renderer in the world's render phase; the renderer's owner clears it
// before the renderer goes.
class RenderPhase final : public WorldSystem {
public:
    Renderer* renderer = nullptr;
    void OnRender() override;
};

}  // namespace eng
