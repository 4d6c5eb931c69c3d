// Materials, physic materials, bounds and level-of-detail groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestWorld.h"
#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/physics/PhysicMaterial.h"
#include "platform/render/Components.h"

namespace eng::test {
namespace {

using ::testing::HasSubstr;

// Holds materials in a list and a surface as a single pointer, so loading a template exercises
// both kinds of shared asset field.
struct MaterialUser : Component {
    std::vector<std::shared_ptr<Material>> materials;
    std::shared_ptr<const PhysicMaterial> surface;
    // Ties the JSON keys of a component entry to the members they fill. The keys must match those
    // written in User.json below.
    static void Describe(FieldList<MaterialUser>& f) {
        f.Add("materials", &MaterialUser::materials);
        f.Add("surface", &MaterialUser::surface);
    }
};

class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Once per process: a second registration is an error.
        if (!ComponentRegistry::Get().Find("TestMaterialUser"))
            ComponentRegistry::Get().Add<MaterialUser>("TestMaterialUser");
        // Asset paths such as "Materials/Road" are resolved against this root, so they find the
        // files that a test writes through dir.
        world.world().content().SetRoot(dir.path());
    }
    ContentLibrary& content() { return world.world().content(); }
    // Declared before world, so it is destroyed after it: the content root outlives the library
    // that points at it.
    TempDir dir;
    TestWorld world;
};

TEST_F(MaterialTest, MaterialIsOneSharedInstancePerPath) {
    // The two colours use the two accepted forms, a hex string and an array of components.
    dir.Write("Materials/Road.json", R"({ "shader": "Lit", "texture": "Textures/Road.png",
        "colors": { "_Color": "#FF8000", "_Emission": [0, 0, 1, 0.5] }, "floats": { "_Glossiness": 0.25 } })");
    dir.Write("Surfaces/Ice.json",
              R"({ "dynamicFriction": 0.05, "staticFriction": 0.1, "bounciness": 0.3 })");
    // The same material is named once without and once with its extension. Both must lead to one
    // instance.
    dir.Write("User.json", R"({ "name": "U", "components": [ { "type": "TestMaterialUser",
        "materials": ["Materials/Road", "Materials/Road.json"], "surface": "Surfaces/Ice" } ] })");
    auto tmpl = content().LoadTemplate("User");
    ASSERT_TRUE(tmpl.ok()) << tmpl.error();
    // Two copies of one template, to show that instances share their assets instead of each
    // getting its own.
    auto* a = Instantiate(*tmpl.value()).GetComponent<MaterialUser>();
    auto* b = Instantiate(*tmpl.value()).GetComponent<MaterialUser>();

    ASSERT_EQ(a->materials.size(), 2u);
    const std::shared_ptr<Material> road = a->materials[0];
    // The file has no name entry; the name comes from the file's own name without folder or
    // extension.
    EXPECT_EQ(road->name, "Road");
    EXPECT_EQ(road->shader, "Lit");
    EXPECT_EQ(road->texture, "Textures/Road.png");
    // color() reads the "_Color" entry. Hex FF8000 gives 255/255, 128/255 and 0, and alpha is 1
    // when the text leaves it out.
    EXPECT_EQ(road->color(), Color(1, 128 / 255.0f, 0, 1));
    EXPECT_EQ(road->GetColor("_Emission"), Color(0, 0, 1, 0.5f));
    EXPECT_FLOAT_EQ(road->GetFloat("_Glossiness"), 0.25f);
    // Recolouring reaches every user of the material, whatever form of its path they named.
    road->SetColor(Color(0, 1, 0, 1));
    EXPECT_EQ(a->materials[1]->color(), Color(0, 1, 0, 1));
    EXPECT_EQ(b->materials[0]->color(), Color(0, 1, 0, 1));
    // Compares pointers, not contents: a direct load by path returns the instance that the
    // template's components already hold.
    EXPECT_EQ(LoadMaterial(content(), "Materials/Road").value(), road);

    ASSERT_TRUE(a->surface);
    EXPECT_FLOAT_EQ(a->surface->dynamicFriction, 0.05f);
    EXPECT_FLOAT_EQ(a->surface->bounciness, 0.3f);
    EXPECT_EQ(a->surface, b->surface);
}

TEST_F(MaterialTest, BadMaterialGivesOneMessageNamingFileAndFault) {
    // Each pair is a file's text and the words its error must mention: the dotted path of a bad
    // value, an unknown key, or the kind of fault when the whole document is wrong. A colour
    // component of 2 is rejected as out of range, not clamped.
    const std::pair<const char*, const char*> cases[] = {
        {R"({ "colors": { "_Color": "#GG0000" } })", "colors._Color"},
        {R"({ "colors": { "_Color": [2, 0, 0] } })", "colors._Color"},
        {R"({ "floats": { "_Glossiness": "shiny" } })", "floats._Glossiness"},
        {R"({ "shadr": "Lit" })", "shadr"},
        {R"([1])", "object"},
        {R"({ "colors": )", "malformed"},
    };
    for (const auto& [text, mention] : cases) {
        SCOPED_TRACE(text);
        // Every case reuses one path, so the cache is emptied to have the newly written text read.
        content().ClearCache();
        dir.Write("Materials/Bad.json", text);
        auto loaded = LoadMaterial(content(), "Materials/Bad");
        ASSERT_FALSE(loaded.ok());
        EXPECT_THAT(loaded.error(), HasSubstr("Materials/Bad.json"));
        EXPECT_THAT(loaded.error(), HasSubstr(mention));
    }
    // The message names the file with its extension although the request left it out.
    EXPECT_THAT(LoadMaterial(content(), "Materials/Missing").error(), HasSubstr("Materials/Missing.json"));
}

TEST(BoundsTest, EncapsulateGrowsToIncludePointsAndBoxes) {
    // The arguments are centre and full size, so this box runs from 0 to 2 on each axis.
    Bounds b(Vec3(1, 1, 1), Vec3(2, 2, 2));
    b.Encapsulate(Vec3(-3, 1, 1));
    EXPECT_EQ(b.Min(), Vec3(-3, 0, 0));
    EXPECT_EQ(b.Max(), Vec3(2, 2, 2));
    // This box spans y from 4.5 to 5.5 and lies within the existing x and z ranges, so the upper y
    // is the one limit that moves.
    b.Encapsulate(Bounds(Vec3(0, 5, 0), Vec3(1, 1, 1)));
    EXPECT_EQ(b.Max(), Vec3(2, 5.5f, 2));
    // The point is in the gap between the two original boxes, y 2 to 4.5. It counts as inside
    // because the result is one enclosing box, not a union of shapes.
    EXPECT_TRUE(b.Contains(Vec3(0, 4, 1)));
    EXPECT_FALSE(b.Contains(Vec3(0, 6, 1)));
}

TEST(LODGroupTest, BoundsCoverEveryLevelInGroupSpaceAndLevelsPickByHeight) {
    TestWorld tw;
    GameObject& root = tw.Create("Road");
    // Away from the origin, so bounds computed in world space would show up as an x near 100 in
    // the reference point.
    root.transform().SetPosition(Vec3(100, 0, 0));
    auto& group = root.AddComponent<LODGroup>();
    auto addLevel = [&](const char* name, Vec3 position, Vec3 lo, Vec3 hi) -> MeshRenderer& {
        GameObject& child = tw.Create(name, &root);
        child.transform().SetLocalPosition(position);
        auto mesh = std::make_shared<Mesh>();
        // Two opposite corners are enough: the bounds come from the vertices, and no triangles are
        // needed.
        mesh->vertices = {lo, hi};
        mesh->RecalculateBounds();
        child.AddComponent<MeshFilter>().sharedMesh = mesh;
        return child.AddComponent<MeshRenderer>();
    };
    MeshRenderer& near = addLevel("LOD0", Vec3(0, 0, 0), Vec3(-1, 0, 0), Vec3(1, 1, 10));
    // Same mesh box as the first level but shifted by 5, so it covers z 5 to 15 while the first
    // covers 0 to 10.
    MeshRenderer& far = addLevel("LOD1", Vec3(0, 0, 5), Vec3(-1, 0, 0), Vec3(1, 1, 10));
    group.SetLODs({{0.5f, {&near}}, {0.1f, {&far}}});
    group.RecalculateBounds();
    // Together the levels span x -1 to 1, y 0 to 1 and z 0 to 15. The centre is (0, 0.5, 7.5), and
    // size is the longest side, 15.
    EXPECT_EQ(group.localReferencePoint, Vec3(0, 0.5f, 7.5f));
    EXPECT_FLOAT_EQ(group.size, 15);

    EXPECT_EQ(group.SelectLOD(0.9f), 0);
    // A level's threshold belongs to that level: exactly 0.5 still picks level 0. Between 0.1 and
    // 0.5 level 1 is picked, and below the last threshold the result is -1, meaning no level.
    EXPECT_EQ(group.SelectLOD(0.5f), 0);
    EXPECT_EQ(group.SelectLOD(0.2f), 1);
    EXPECT_EQ(group.SelectLOD(0.05f), -1);
}

}  // namespace
}  // namespace eng::test
