// The draw list without GL: what is culled, which level of detail is chosen, how copies batch,
// which shader variant a material gets, and the order the view pass draws in.
#include <gtest/gtest.h>

#include <memory>

#include "TestWorld.h"
#include "platform/gfx/DrawList.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/mesh/MeshBuilders.h"

namespace eng::test {
namespace {

namespace sv = shader_variant;

class DrawListTest : public ::testing::Test {
protected:
    TestWorld world;
    DrawList list;
    std::shared_ptr<Mesh> box = std::make_shared<Mesh>(BuildBox(BoxParams{}).value());

    static std::shared_ptr<Material> MakeMaterial(const std::string& shader = "Lit") {
        auto m = std::make_shared<Material>();
        m->name = "Test" + shader;
        m->shader = shader;
        return m;
    }
    MeshRenderer& Object(const Vec3& at, std::shared_ptr<Material> material,
                         std::shared_ptr<Mesh> mesh = nullptr) {
        GameObject& go = world.Create("Object");
        go.transform().SetPosition(at);
        go.AddComponent<MeshFilter>().sharedMesh = mesh ? mesh : box;
        auto& r = go.AddComponent<MeshRenderer>();
        r.sharedMaterials = {std::move(material)};
        return r;
    }
    // A camera at the origin looking along +Z; shadows as the environment says.
    Camera& MakeCamera(float shadowDistance = 0) {
        GameObject& go = world.Create("Camera");
        Camera& c = go.AddComponent<Camera>();
        world.Create("Environment").AddComponent<RenderEnvironment>().shadowDistance = shadowDistance;
        return c;
    }
    void Build(int shadowMap = 1024) { BuildDrawList(world.world(), {1.0f, shadowMap}, list); }
    size_t ViewInstances() const {
        size_t n = 0;
        for (const DrawCommand& d : list.viewDraws) n += d.count;
        return n;
    }
};

// Copies of one mesh and material are one draw whatever their "_Color" override (it becomes the
// instance colour); another override, another material or another mesh is a draw of its own.
TEST_F(DrawListTest, CopiesBatchAndOverridesOtherThanColourDrawAlone) {
    MakeCamera();
    auto shared = MakeMaterial();
    shared->SetColor(Color(1, 0, 0, 1));
    for (int i = 0; i < 10; ++i) {
        MeshRenderer& r = Object(Vec3(0, 0, 10.0f + i), shared);
        if (i % 2) r.colorOverrides["_Color"] = Color(0, 1, 0, 1);
    }
    Object(Vec3(0, 0, 30), shared).colorOverrides["_RimColor"] = Color(1.0f);
    Object(Vec3(0, 0, 31), MakeMaterial());
    Object(Vec3(0, 0, 32), shared, std::make_shared<Mesh>(*box));
    Build();
    ASSERT_EQ(list.viewDraws.size(), 4u);
    const DrawCommand& copies = list.viewDraws.front();
    EXPECT_EQ(copies.count, 10u);
    EXPECT_EQ(copies.alone, nullptr);
    int green = 0;
    for (size_t i = copies.first; i < copies.first + copies.count; ++i)
        green += list.instances[i].color == Vec4(0, 1, 0, 1) ? 1 : 0;
    EXPECT_EQ(green, 5);
    EXPECT_NE(list.viewDraws[1].alone, nullptr);
    EXPECT_EQ(list.instances.size(), 13u);
}

// Nearest first between draws and within one, the wide ground (far side farthest) last.
TEST_F(DrawListTest, ViewDrawsRunNearToFarWithTheWideGroundLast) {
    MakeCamera();
    auto a = MakeMaterial(), b = MakeMaterial();
    Object(Vec3(0, 0, 40), a);
    Object(Vec3(0, 0, 5), b);
    Object(Vec3(1, 0, 20), a);
    BoxParams wide;
    wide.size = Vec3(400, 1, 400);
    auto ground = std::make_shared<Mesh>(BuildBox(wide).value());
    Object(Vec3(0, -3, 0), MakeMaterial(), ground);
    Build();
    ASSERT_EQ(list.viewDraws.size(), 3u);
    EXPECT_EQ(list.viewDraws[0].material, b.get());
    EXPECT_EQ(list.viewDraws[1].material, a.get());
    EXPECT_EQ(list.viewDraws[2].mesh, ground);
    const DrawCommand& twoOfA = list.viewDraws[1];
    EXPECT_LT(list.instances[twoOfA.first].model[3].z, list.instances[twoOfA.first + 1].model[3].z);
    for (size_t i = 1; i < list.viewDraws.size(); ++i)
        EXPECT_LE(list.viewDraws[i - 1].reach, list.viewDraws[i].reach);
}

// Behind the camera and out of the shadow map's reach: culled. In the map's reach only: a shadow
// caster not drawn in view. A non-caster there: culled.
TEST_F(DrawListTest, WhatNeitherViewNorShadowMapSeesIsCulled) {
    MakeCamera(70);
    Object(Vec3(0, 0, 10), MakeMaterial());
    Object(Vec3(0, 0, -300), MakeMaterial());
    // High above the view, towards the sun (which shines down and along +Z): its shadow falls in view.
    Object(Vec3(0, 30, 10), MakeMaterial());
    MeshRenderer& nonCaster = Object(Vec3(0.5f, 30, 10), MakeMaterial());
    nonCaster.castShadows = false;
    Build();
    EXPECT_EQ(ViewInstances(), 1u);
    EXPECT_EQ(list.culled, 2);
    ASSERT_EQ(list.shadowDraws.size(), 1u);
    EXPECT_EQ(list.shadowDraws[0].count, 2u);
    EXPECT_EQ(list.shadowDraws[0].material, nullptr);
    // Shadow instances follow the view's.
    EXPECT_EQ(list.shadowDraws[0].first, 1u);

    // No shadow map: nothing casts and nothing is shadowed.
    Build(0);
    EXPECT_FALSE(list.view.shadows);
    EXPECT_TRUE(list.shadowDraws.empty());
    EXPECT_EQ(list.culled, 3);
}

// A filter's levels by its height on screen; the shadow pass always takes the coarsest. A LODGroup
// draws only its selected level's renderers, and nothing below its last level.
TEST_F(DrawListTest, LevelsOfDetailFollowTheHeightOnScreen) {
    MakeCamera(200);
    auto lod1 = std::make_shared<const Mesh>(*box), lod2 = std::make_shared<const Mesh>(*box);
    auto eggMaterial = MakeMaterial();
    MeshRenderer& egg = Object(Vec3(0, 0, 2), eggMaterial);
    auto& filter = *egg.GetComponent<MeshFilter>();
    filter.lodMeshes = {lod1, lod2};
    filter.lodHeights = {0.3f, 0.1f};

    GameObject& tree = world.Create("Tree");
    MeshRenderer& detailed = Object(Vec3(0), MakeMaterial());
    MeshRenderer& coarse = Object(Vec3(0), MakeMaterial());
    detailed.transform().SetParent(&tree.transform());
    coarse.transform().SetParent(&tree.transform());
    auto& group = tree.AddComponent<LODGroup>();
    group.SetLODs({LODGroup::LOD(0.3f, {Ref<MeshRenderer>(&detailed)}), LODGroup::LOD(0.05f, {Ref<MeshRenderer>(&coarse)})});
    group.RecalculateBounds();

    struct Case {
        float z;
        std::shared_ptr<const Mesh> eggMesh;
        const MeshRenderer* treeDrawn;
    };
    // A 1-unit box spans 1 / (2 z tan 27.5°) of the screen height: 0.48 at 2, 0.19 at 5, 0.01 at 80.
    for (const Case& c : {Case{2, box, &detailed}, Case{5, lod1, &coarse}, Case{80, lod2, nullptr}}) {
        egg.transform().SetPosition(Vec3(0, 0, c.z));
        tree.transform().SetPosition(Vec3(0.2f, 0, c.z));
        Build();
        bool eggSeen = false, detailedSeen = false, coarseSeen = false;
        for (const DrawCommand& d : list.viewDraws)
            for (size_t i = 0; i < d.count; ++i) {
                if (d.material == eggMaterial.get()) {
                    eggSeen = true;
                    EXPECT_EQ(d.mesh, c.eggMesh) << "at " << c.z;
                } else {
                    (d.material == detailed.sharedMaterial().get() ? detailedSeen : coarseSeen) = true;
                }
            }
        EXPECT_TRUE(eggSeen) << "at " << c.z;
        EXPECT_EQ(detailedSeen, c.treeDrawn == &detailed) << "at " << c.z;
        EXPECT_EQ(coarseSeen, c.treeDrawn == &coarse) << "at " << c.z;
        bool coarsestCasts = false;
        for (const DrawCommand& d : list.shadowDraws) coarsestCasts |= d.mesh == lod2;
        EXPECT_TRUE(coarsestCasts) << "at " << c.z;
    }
}

// A material pays per pixel only for what it uses: texture, rim, shadows (lit only).
TEST_F(DrawListTest, EachMaterialGetsTheShaderVariantItNeeds) {
    MakeCamera(70);
    auto plain = MakeMaterial(), unlit = MakeMaterial("Unlit"), egg = MakeMaterial();
    egg->texture = "Textures/Face.png";
    egg->SetFloat("_Rim", 0.3f);
    unlit->texture = "Textures/Glow.png";
    unlit->SetFloat("_Rim", 0.3f);
    Object(Vec3(0, 0, 5), plain);
    Object(Vec3(0, 0, 6), unlit);
    Object(Vec3(0, 0, 7), egg);
    Build();
    ASSERT_EQ(list.viewDraws.size(), 3u);
    EXPECT_EQ(list.viewDraws[0].variant, sv::kShadowed);
    EXPECT_EQ(list.viewDraws[1].variant, sv::kUnlit | sv::kTexture);
    EXPECT_EQ(list.viewDraws[2].variant, sv::kTexture | sv::kRim | sv::kShadowed);
    Build(0);
    EXPECT_EQ(list.viewDraws[0].variant, 0u);
}

// The sky's bands wholly below the horizon are fog alone: as many as the camera's pitch puts there.
TEST_F(DrawListTest, SkyBandsBelowTheHorizonAreFogAlone) {
    Camera& camera = MakeCamera();
    struct Case {
        float pitch;  // degrees, down positive
        int lowest, highest;
    };
    // 48 bands over 55 degrees: looking level, the lower half less the band that holds the horizon.
    for (const Case& c : {Case{0, 22, 24}, Case{-60, 0, 0}, Case{80, 48, 48}, Case{20, 38, 42}}) {
        camera.transform().SetRotation(glm::quat(glm::radians(Vec3(c.pitch, 0, 0))));
        Build(0);
        const int bands = FogOnlySkyBands(list.view, 48, -0.02f);
        EXPECT_GE(bands, c.lowest) << "pitch " << c.pitch;
        EXPECT_LE(bands, c.highest) << "pitch " << c.pitch;
    }
}

}  // namespace
}  // namespace eng::test
