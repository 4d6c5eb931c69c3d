#pragma once
// The draw list: what one frame of the scene draws, built from the world without any GL, so that
// culling, level-of-detail choice, shader variants, batching and draw order can be tested and
// measured on their own. The renderer (Renderer.h) uploads and draws it.
//
// Does not:
//   - touch GL: no uploads, no programs, no textures (it names meshes, materials and variants);
//   - load anything (textures are named by their material; a missing one is the executor's matter);
//   - change the world (it reads components and transforms only);
//   - keep anything between frames but the storage it reuses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math/Maths.h"

namespace eng {

class World;
class Mesh;
class Material;
class MeshRenderer;
class Camera;
class RenderEnvironment;

// Features of the built-in lit or unlit program a material needs; the executor compiles one program
// per combination in use. What a material does not need costs no per-pixel work.
namespace shader_variant {
inline constexpr uint32_t kUnlit = 1u << 0;
// A material "texture" to sample.
inline constexpr uint32_t kTexture = 1u << 1;
// A rim ("_Rim" above zero).
inline constexpr uint32_t kRim = 1u << 2;
// Shadows from the shadow map (lit only, and only when the frame has shadows).
inline constexpr uint32_t kShadowed = 1u << 3;
// With kShadowed: one bilinear shadow tap (a 2x2 texel filter) in place of four (3x3), for what
// covers much of the screen but shows its shadows' edges little (the ground, decor, eggs): a
// material float "_ShadowTaps" of 1.
inline constexpr uint32_t kSharpShadows = 1u << 4;
}  // namespace shader_variant

// The frame's view: built by BuildDrawList from the first enabled camera and environment.
struct DrawView {
    const Camera* camera = nullptr;
    const RenderEnvironment* environment = nullptr;
    Vec3 cameraPos{0.0f};
    Mat4 viewProj{1.0f};
    // tan of half the vertical field of view: screen heights for level-of-detail choice.
    float tanHalfFov = 1.0f;
    bool shadows = false;
    Mat4 lightViewProj{1.0f};
};

// One object's copy in an instanced draw: exactly the 20 floats of the instance stream.
struct DrawInstance {
    Mat4 model{1.0f};
    Vec4 color{1.0f};
};
static_assert(sizeof(DrawInstance) == 20 * sizeof(float));

// One instanced draw: instances [first, first + count) of DrawList::instances.
struct DrawCommand {
    static constexpr size_t kWholeMesh = static_cast<size_t>(-1);
    std::shared_ptr<const Mesh> mesh;
    // The sub-mesh drawn, or kWholeMesh (shadow casters: depth only, so every sub-mesh at once).
    size_t subMesh = kWholeMesh;
    // Null in the shadow pass.
    const Material* material = nullptr;
    // A renderer whose overrides other than "_Color" apply to this draw alone; null otherwise.
    const MeshRenderer* alone = nullptr;
    uint32_t variant = 0;
    size_t first = 0, count = 0;
    // Distance from the camera to the far side of the nearest instance's bounds, scene units.
    float reach = 0.0f;
    // Triangles of one instance.
    size_t triangles = 0;
};

struct DrawList {
    DrawView view;
    // The view pass's instances first, then the shadow pass's.
    std::vector<DrawInstance> instances;
    // Nearest first, so the depth test spares the shading of what is behind; the wide ground,
    // whose far side is farthest, comes last.
    std::vector<DrawCommand> viewDraws;
    // Grouped by mesh (any order draws the same depth map).
    std::vector<DrawCommand> shadowDraws;
    // Enabled renderers with a mesh that neither the view nor the shadow map sees.
    int culled = 0;
};

// What the frame's view needs that is not in the world: the target's aspect (width / height), and
// whether and at what size a shadow map exists.
struct DrawTarget {
    float aspect = 1.0f;
    int shadowMapSize = 0;
};

// Fills list (reusing its storage) with what the world's first enabled camera sees: level of detail
// chosen per LODGroup and per MeshFilter level from the height on screen, renderers outside both
// the view and the shadow map culled, copies of one mesh, sub-mesh, material and variant batched into
// one instanced draw (a renderer's "_Color" override travels as its instance colour; any other
// override gets a draw of its own), shadow casters drawn with their coarsest mesh.
void BuildDrawList(World& world, const DrawTarget& target, DrawList& list);

// The variant a material is drawn with (shadows apart: see shader_variant::kShadowed).
uint32_t ShaderVariantFor(const Material& material);
// True when the material names a shader the renderer has (empty, "Lit" or "Unlit").
bool KnownShader(const Material& material);

// Of a sky drawn as `rows` bands from the bottom of the screen to the top, each coloured at its
// corners by the view ray's elevation, how many bands from the bottom are wholly at or below the
// elevation where the sky is the fog colour (ray y at most fogBelow): those need not be drawn over a
// target cleared to the fog colour.
int FogOnlySkyBands(const DrawView& view, int rows, float fogBelow);

// A light-space projection covering what the camera sees up to distance, snapped to whole texels
// of a map of mapSize texels so that shadow edges do not crawl as the camera moves.
Mat4 FitShadow(const Camera& camera, float aspect, const Vec3& sunDir, float distance, int mapSize);

}  // namespace eng
