#pragma once
// The scene renderer, the GL executor of the draw list: every frame it builds the world's draw list
// (DrawList.h: what is drawn, with which mesh, material, variant and level of detail, in which
// order), uploads the meshes it names, and draws it through the first live Camera into an
// off-screen target (multisampled where the driver allows), with the scene's RenderEnvironment for
// light, shadows, fog and sky; then resolves it and runs the overlay hooks (the interface draws
// there) on the resolved image, which screenshots read and the window shows.
//
// Does not:
//   - decide what is drawn, culled or batched, nor in which order (the draw list does);
//   - keep a CPU copy of a mesh after uploading it (the mesh's owner keeps the mesh);
//   - change the world or its materials;
//   - draw the interface itself (overlay hooks do, on the resolved image).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/DrawList.h"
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
    // Materials' textures are kept at most this many texels on a side: the biggest thing drawn with
    // one (an egg's face, wrapped around it) is at most about a hundred pixels across on a phone's
    // screen, so a larger level would never be sampled and would only take memory.
    static constexpr int kMaxTextureSide = 256;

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

    // The draw list of the last frame (what a floor measurement draws again).
    const DrawList& drawList() const { return list_; }

private:
    struct GpuMesh {
        std::weak_ptr<const void> owner;
        uint64_t fingerprint = 0;
        gfx::Buffer vertices{gfx::Buffer::Kind::Vertex};
        gfx::Buffer indices{gfx::Buffer::Kind::Index};
        gfx::VertexArray vao;
        // First index and index count of every sub-mesh.
        std::vector<std::pair<size_t, size_t>> subMeshes;
        size_t indexCount = 0;
        // Bounds a solid from outside (Mesh::IsClosedSolid): its backs cast no shadow of their own.
        bool closed = false;
        int lastUsedFrame = 0;
    };

    Renderer() = default;
    bool Init(int width, int height, int samples);
    GpuMesh* Upload(const std::shared_ptr<const Mesh>& mesh);
    const gfx::Program& ProgramFor(uint32_t variant);
    const gfx::Texture* TextureFor(const World& world, const Material& material);
    void DrawCommands(const std::vector<DrawCommand>& draws, const std::vector<GpuMesh*>& meshes,
                      bool shadowPass, const World& world);
    void SetFrameUniforms(const gfx::Program& p);
    void SetMaterialUniforms(const gfx::Program& p, const Material& m, const MeshRenderer* alone,
                             const World& world);

    gfx::RenderTarget scene_, resolved_, shadow_;
    gfx::Program depth_, sky_, flat_;
    // The lit and unlit programs by variant, built at their first use.
    std::map<uint32_t, gfx::Program> variants_;
    // Programs whose frame uniforms are set this frame (GL keeps uniforms per program).
    std::set<const gfx::Program*> framed_;
    std::map<std::string, gfx::Program> custom_;
    gfx::VertexArray emptyVao_;
    gfx::Buffer instances_{gfx::Buffer::Kind::Vertex};
    std::map<const void*, std::unique_ptr<GpuMesh>> meshes_;
    std::map<std::string, gfx::Texture> textures_;
    // Bound in place of a material's texture when it has none.
    gfx::Texture white_;
    std::set<std::string> warned_;
    DrawList list_;
    std::vector<GpuMesh*> viewMeshes_, shadowMeshes_;
    struct Overlay {
        int id, order;
        std::function<void(const OverlayFrame&)> draw;
    };
    std::vector<Overlay> overlays_;
    int nextOverlay_ = 1;
    RenderStats stats_;
    int frame_ = 0;
    int requestedSamples_ = 4;
};

// Draws the world with a renderer in the world's render phase; the renderer's owner clears it
// before the renderer goes.
class RenderPhase final : public WorldSystem {
public:
    Renderer* renderer = nullptr;
    void OnRender() override;
};

}  // namespace eng
