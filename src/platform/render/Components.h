#pragma once
// Rendering components and the assets they use: mesh filters, mesh renderers, level-of-detail
// groups and materials. Nothing here draws; the renderer (platform/gfx) reads them. Meshes and their
// building are platform/mesh, the surfaces colliders use are platform/physics.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/core/Result.h"
#include "platform/math/Maths.h"
#include "platform/mesh/Mesh.h"
#include "platform/scene/Object.h"

namespace eng {

class ContentLibrary;

// A named shading asset. Loaded by path from "<path>.json" into one mutable instance per content
// library, so recolouring a material changes every renderer that uses it:
//   { "name": "Road", "shader": "Lit", "texture": "Textures/Road.png",
//     "colors": { "_Color": "#FFCC00" }, "floats": { "_Glossiness": 0.2 } }
// Every key is optional; "name" defaults to the file's name.
class Material {
public:
    std::string name;
    std::string shader;
    // Content path of the main texture; empty for none.
    std::string texture;
    std::map<std::string, Color> colors;
    std::map<std::string, float> floats;

    bool HasColor(const std::string& property) const { return colors.count(property) != 0; }
    // White for a property the material does not have.
    Color GetColor(const std::string& property) const;
    void SetColor(const std::string& property, const Color& color) { colors[property] = color; }
    // 0 for a property the material does not have.
    float GetFloat(const std::string& property) const;
    void SetFloat(const std::string& property, float value) { floats[property] = value; }
    // The main colour, "_Color".
    Color color() const { return GetColor("_Color"); }
    void SetColor(const Color& c) { SetColor("_Color", c); }

    // Parses a material from its JSON; error names what is wrong (the caller adds the file).
    static Result<std::shared_ptr<Material>> FromJson(const Json& j, const std::string& defaultName);
};

// The shared instance behind a content path ("Materials/Road", ".json" optional), cached in library.
Result<std::shared_ptr<Material>> LoadMaterial(ContentLibrary& library, const std::string& path);

template <>
struct FieldReader<std::shared_ptr<Material>> {
    static bool Read(const Json& j, std::shared_ptr<Material>& out, ReadContext& ctx);
};

// Holds the mesh a renderer on the same object draws.
class MeshFilter : public Component {
public:
    // Shared with whoever generates or loads it: a mesh changed at run time changes what is drawn.
    std::shared_ptr<Mesh> sharedMesh;
    // Coarser stand-ins for sharedMesh, finest first: lodMeshes[i] is drawn while the object's
    // screen-relative height (0..1) is below lodHeights[i]. The shadow pass draws the coarsest, whose
    // outline is all a shadow shows. One renderer keeps its materials and overrides at every level.
    std::vector<std::shared_ptr<const Mesh>> lodMeshes;
    std::vector<float> lodHeights;

    // The mesh to draw at a screen-relative height (sharedMesh when no level applies).
    std::shared_ptr<const Mesh> MeshForHeight(float screenRelativeHeight) const;
    std::shared_ptr<const Mesh> ShadowMesh() const;

    static void Describe(FieldList<MeshFilter>& f);
};

// Draws the mesh of the MeshFilter on the same object, sub-mesh i with material i (the last
// material for any further sub-meshes). The enabled flag of the component turns drawing on and off.
class MeshRenderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    // Colours of this renderer alone, by material property name, drawn over its shared materials'
    // colours without changing them (the other renderers of a material keep its own colours).
    std::map<std::string, Color> colorOverrides;
    // Off for what nothing stands under (the wide ground), whose shadow would only cost fill.
    bool castShadows = true;

    std::shared_ptr<Material> sharedMaterial() const {
        return sharedMaterials.empty() ? nullptr : sharedMaterials.front();
    }
    // The mesh's bounds in world space (an empty box at the object's position without a mesh).
    Bounds WorldBounds() const;

    static void Describe(FieldList<MeshRenderer>& f);
};

// Levels of detail of one object, most detailed first. Level i is drawn while the object's height on
// screen, as a fraction of the screen height, is at least its transition height and below the
// previous level's; below the last level's height nothing is drawn.
class LODGroup : public Component {
public:
    struct LOD {
        // Screen-height fraction, 0..1, decreasing from level to level.
        float screenRelativeTransitionHeight = 0;
        std::vector<Ref<MeshRenderer>> renderers;

        LOD() = default;
        LOD(float height, std::vector<Ref<MeshRenderer>> levelRenderers)
            : screenRelativeTransitionHeight(height), renderers(std::move(levelRenderers)) {}
    };

    // Point the screen height is measured around, in this object's local space.
    Vec3 localReferencePoint{0.0f};
    // Object size (largest edge of the bounds of every level's renderers) in local units.
    float size = 1;

    void SetLODs(std::vector<LOD> lods) { lods_ = std::move(lods); }
    const std::vector<LOD>& GetLODs() const { return lods_; }
    int lodCount() const { return static_cast<int>(lods_.size()); }
    // Fits localReferencePoint and size to the renderers of every level; leaves them as they are when
    // no level has a renderer with a mesh.
    void RecalculateBounds();
    // The level drawn at a screen-height fraction, or -1 when the object is culled.
    int SelectLOD(float screenRelativeHeight) const;

private:
    std::vector<LOD> lods_;
};

}  // namespace eng
