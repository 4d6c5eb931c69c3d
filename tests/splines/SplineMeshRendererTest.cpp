// Road extrusion along a spline: copies and welding, holders, levels of detail, caps and the
// warnings for unusable base meshes and oversized builds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "TestWorld.h"
#include "platform/EngineTypes.h"
#include "platform/content/Content.h"
#include "platform/mesh/MeshIO.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/PhysicMaterial.h"
#include "platform/render/Components.h"
#include "splines/Register.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds small roads from hand-made base meshes in a test world and checks the vertices, holder
// objects, caps and log warnings that come out. Strip and Confetti supply geometry whose welding
// can be predicted, Profile wraps it, and Piece makes a straight spline with a renderer that has
// no profile yet. SetMeshGenerationProfile starts a build at once, so whatever should influence
// that build (transform, offset, limits, loop, spline shape) has to be set before it. Tests that
// need to delay the build write _meshGenerationProfile directly and call ExtrudeMesh later. The
// extrusion cache is cleared through a static call and serves several pieces, so two renderers can
// show the same mesh object.
constexpr float kTol = 1e-3f;

// A flat strip across x (-1..1) spanning z0..z1. With seamUV the two ends share their UVs, so copies
// laid end to end weld where their normals agree; otherwise v runs 0..1 along z and they do not.
std::shared_ptr<const Mesh> Strip(float z0, float z1, bool seamUV, const char* name = "Strip",
                                  Vec3 endNormal = Vec3(0, 1, 0)) {
    // Corners 0 and 1 form the near row, 2 and 3 the far row. The two triangles share the diagonal
    // 0-3, so one copy taken alone welds down to four vertices; the expected counts rest on that.
    auto m = std::make_shared<Mesh>(name);
    m->vertices = {{-1, 0, z0}, {1, 0, z0}, {-1, 0, z1}, {1, 0, z1}};
    // The far row alone takes endNormal. Any value other than straight up makes it disagree with
    // the near row of the next copy, which keeps that seam from welding even when the UVs match.
    m->normals = {Vec3(0, 1, 0), Vec3(0, 1, 0), endNormal, endNormal};
    m->tangents.assign(4, Vec4(1, 0, 0, -1));
    const float vEnd = seamUV ? 0.0f : 1.0f;
    m->uv = {{0, 0}, {1, 0}, {0, vEnd}, {1, vEnd}};
    m->subMeshes = {{0, 2, 3, 0, 3, 1}};
    m->RecalculateBounds();
    return m;
}

// Lone triangles that never weld: every corner has its own UV.
std::shared_ptr<const Mesh> Confetti(float depth) {
    // Corner 1 of one copy lands where corner 2 of the next one starts, at x = 1 with the same
    // normal, so it is the UVs (0.5, 0.5) and (1, 0) that keep them apart. The vertex count is
    // therefore three times the number of triangles built.
    auto m = std::make_shared<Mesh>("Confetti");
    m->vertices = {{0, 0, 0}, {1, 0, depth}, {1, 0, 0}};
    m->normals.assign(3, Vec3(0, 1, 0));
    m->uv = {{0, 0}, {0.5f, 0.5f}, {1, 0}};
    m->subMeshes = {{0, 1, 2}};
    return m;
}

// The position in lods is the level number, and colliders are numbered separately. Materials,
// physic materials and caps stay unset, so a test that needs them fills them in before handing the
// profile to a renderer. The 0.05 culling ratio comes back as the last level's transition height.
std::shared_ptr<SMR_MeshGenerationProfile> Profile(std::vector<std::shared_ptr<const Mesh>> lods,
                                                   std::vector<std::shared_ptr<const Mesh>> colliders = {}) {
    auto p = std::make_shared<SMR_MeshGenerationProfile>();
    p->baseMeshLODS = std::move(lods);
    p->meshColliders = std::move(colliders);
    p->cullingRatio = 0.05f;
    return p;
}

// Fixture with a world and a content folder of its own for each test. Pieces are made inside that
// world, and caps or profiles are written into the folder and loaded back through the world's
// content.
class SplineMeshRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::RegisterEngineComponents();
        RegisterSplineComponents();
        // Relative paths such as "Caps/Start" resolve against the temporary folder, so this must
        // come before the first load.
        tw.world().content().SetRoot(dir.path());
    }

    // A straight spline along the object's +z, `length` units long, with its renderer.
    SplineMeshRenderer& Piece(const char* name, float length, GameObject* parent = nullptr) {
        // Reset lays the curve out from _newCurveLength, so the length has to be stored first. No
        // profile is assigned here, which leaves the caller free to change the piece before its
        // first build.
        GameObject& go = tw.Create(name, parent);
        Spline& spline = go.AddComponent<Spline>();
        spline._newCurveLength = length;
        spline.Reset();
        return go.AddComponent<SplineMeshRenderer>();
    }
    // Throws through at() when the level has no holder, but returns null when the holder exists
    // and its filter has no mesh. The result shares ownership, so a test can keep a build alive
    // after its renderer has moved on to another.
    static std::shared_ptr<Mesh> MeshOf(SplineMeshRenderer& r, size_t lod = 0) {
        return r.GeneratedMeshes().at(lod)->GetComponent<MeshFilter>()->sharedMesh;
    }
    // Gives names in child order, which the cap tests depend on. Destroyed objects can remain in
    // the hierarchy for a while, so marked ones are left out to show the children that will stay.
    std::vector<std::string> ChildNames(GameObject& go) {
        std::vector<std::string> names;
        for (Transform* c : go.transform().children())
            if (!c->gameObject().IsMarkedForDestroy()) names.push_back(c->gameObject().name);
        return names;
    }
    // The file gets a .json ending while the load uses the bare path. The template calls itself
    // "Cap", yet spawned caps are looked up as "Start" and "End".
    TemplateRef CapTemplate(const std::string& path) {
        dir.Write(path + ".json", R"({ "name": "Cap" })");
        return tw.world().content().Load(path);
    }

    // Declared before the world because members are destroyed in reverse order: the world goes
    // first, while the folder its content root points to still exists.
    TempDir dir;
    TestWorld tw;
};

// The three cases use the same positions and differ in one vertex attribute at a time, so a wrong
// count shows which attribute the welding ignored.
TEST_F(SplineMeshRendererTest, CopiesRepeatAlongTheSplineAndWeldOnlyMatchingSeams) {
    struct Case {
        const char* name;
        bool seamUV;
        // Normal of the far row. The tilted value is still unit length (0.64 + 0.36 = 1), so
        // normalising it during the build cannot make it match the upright one.
        Vec3 endNormal;
        size_t vertices;
    };
    // Five copies of a two-unit strip on ten units: 2 + 5 * 2 vertices when seams weld, 5 * 4 when not.
    const Case cases[] = {
        {"seams weld", true, {0, 1, 0}, 12},
        {"UVs differ at the seam", false, {0, 1, 0}, 20},
        {"normals differ at the seam", true, {0, 0.8f, 0.6f}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplineMeshRenderer& r = Piece(c.name, 10);
        r.SetMeshGenerationProfile(Profile({Strip(0, 2, c.seamUV, "Strip", c.endNormal)}));
        const auto mesh = MeshOf(r);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertexCount(), c.vertices);
        ASSERT_EQ(mesh->subMeshCount(), 1u);
        // Welding merges vertices but drops no triangles, so the index count is 30 in all three
        // cases, whether there are 12 vertices or 20.
        EXPECT_EQ(mesh->GetTriangles(0).size(), 5u * 6u);
        // Every copy's four corners lie on the ten-unit road, two units apart.
        std::set<int> rows;
        for (const Vec3& v : mesh->vertices) {
            EXPECT_NEAR(std::fabs(v.x), 1, kTol);
            EXPECT_NEAR(v.y, 0, kTol);
            // Half of z must be close to a whole number, which places the vertex on a row. That
            // also makes the rounding into the set below dependable.
            EXPECT_NEAR(v.z / 2, std::round(v.z / 2), kTol);
            rows.insert(static_cast<int>(std::lround(v.z)));
        }
        EXPECT_EQ(rows, (std::set<int>{0, 2, 4, 6, 8, 10}));
        EXPECT_EQ(mesh->uv2, mesh->uv);
        EXPECT_EQ(mesh->tangents.size(), mesh->vertexCount());
        // The bitangent sign survives bending.
        for (const Vec4& t : mesh->tangents) EXPECT_EQ(t.w, -1);
        EXPECT_EQ(mesh->name, "Extrusion of Strip");
        EXPECT_NEAR(mesh->bounds.Max().z, 10, kTol);
        EXPECT_NEAR(r._splineLength, 10, kTol);
    }
}

// A corner welds to the lowest matching vertex behind its triangle, never to one its own triangle
// made: with twin base vertices 0 and 1 (same position, normal and UV), the triangle 0 1 2 makes
// three vertices, and a later triangle's corner 1 welds to the vertex made for corner 0.
TEST_F(SplineMeshRendererTest, ATwinCornerWeldsToTheFirstVertexMadeBeforeItsTriangle) {
    auto m = std::make_shared<Mesh>("Twins");
    m->vertices = {{-1, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}};
    m->normals.assign(4, Vec3(0, 1, 0));
    m->uv = {{0, 0}, {0, 0}, {1, 0}, {0, 1}};
    m->subMeshes = {{0, 1, 2, 1, 2, 3, 1, 3, 2}};
    m->RecalculateBounds();
    // The road is as long as the base mesh is deep, so there is one copy and the indices show the
    // welding inside it with no seams mixed in.
    SplineMeshRenderer& r = Piece("Road", 2);
    r.SetMeshGenerationProfile(Profile({m}));
    const auto mesh = MeshOf(r);
    ASSERT_TRUE(mesh);
    // The second base triangle 1 2 3 becomes 0 2 3: corner 1 finds vertex 0 first, corner 2 finds
    // vertex 2, and corner 3 has no match and makes vertex 3. The third triangle finds all its
    // corners already there, so the total stays at four.
    EXPECT_THAT(mesh->GetTriangles(0), ElementsAre(0, 1, 2, 0, 2, 3, 0, 3, 2));
    EXPECT_EQ(mesh->vertexCount(), 4u);
}

TEST_F(SplineMeshRendererTest, ExtentAlwaysIncludesTheBaseMeshOrigin) {
    // z 1..3 counts as 0..3: copies are three units apart and a vertex at z = 1 lands a third of the
    // way into its copy.
    SplineMeshRenderer& r = Piece("Road", 9);
    r.SetMeshGenerationProfile(Profile({Strip(1, 3, false)}));
    const auto mesh = MeshOf(r);
    std::vector<float> zs;
    for (const Vec3& v : mesh->vertices) zs.push_back(v.z);
    std::sort(zs.begin(), zs.end());
    // The two corners of a row share a z, so the twelve vertices collapse to six values. unique
    // compares neighbours only, hence the sort before it.
    zs.erase(std::unique(zs.begin(), zs.end(), [](float a, float b) { return std::fabs(a - b) < kTol; }),
             zs.end());
    ASSERT_EQ(zs.size(), 6u);
    // Copies start at 0, 3 and 6 and have rows 1 and 3 units in. A depth taken from z 1..3 alone
    // would be 2 and would give a different spacing.
    const float expected[] = {1, 3, 4, 6, 7, 9};
    for (size_t i = 0; i < zs.size(); ++i) EXPECT_NEAR(zs[i], expected[i], kTol);
}

// Goes from five levels without colliders to three levels with two colliders, so one profile
// change has to remove holders and add others.
TEST_F(SplineMeshRendererTest, HoldersFollowTheProfile) {
    SplineMeshRenderer& r = Piece("Road", 10);
    auto strip = Strip(0, 2, true);
    r.SetMeshGenerationProfile(Profile({strip, strip, strip, strip, strip}));
    EXPECT_THAT(ChildNames(r.gameObject()),
                ElementsAre("Aux1", "Aux2", "Mesh_LOD0", "Mesh_LOD1", "Mesh_LOD2", "Mesh_LOD3", "Mesh_LOD4"));

    auto profile = Profile({strip, strip, strip}, {strip, strip});
    profile->materials = {std::make_shared<Material>(), std::make_shared<Material>()};
    auto ice = std::make_shared<PhysicMaterial>();
    // One physic material for two colliders: the second holder has no entry of its own and must
    // end up with null instead of reusing the first.
    profile->physicMaterials = {ice};
    r.SetMeshGenerationProfile(profile);

    // Surplus levels go at once; collider holders are made, tagged and given their physic material.
    EXPECT_THAT(ChildNames(r.gameObject()), ElementsAre("Aux1", "Aux2", "Mesh_LOD0", "Mesh_LOD1", "Mesh_LOD2",
                                                        "Collider_1", "Collider_2"));
    ASSERT_EQ(r.GeneratedColliders().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        GameObject& holder = r.GeneratedColliders()[i]->gameObject();
        EXPECT_TRUE(holder.GetComponent<SMR_IgnoredObject>());
        auto* collider = holder.GetComponent<MeshCollider>();
        ASSERT_TRUE(collider);
        EXPECT_FALSE(collider->convex);
        // Collision meshes weld like render meshes: five copies of the strip give 2 + 5 * 2 = 12
        // vertices.
        EXPECT_EQ(collider->sharedMesh->vertexCount(), 12u);
        EXPECT_EQ(collider->sharedMaterial, i == 0 ? ice : nullptr);
    }
    for (auto& holder : r.GeneratedMeshes())
        EXPECT_EQ(holder->GetComponent<MeshRenderer>()->sharedMaterials, profile->materials);

    // A rebuild reuses the holders and their meshes.
    const auto before = MeshOf(r, 1);
    r.ExtrudeMesh();
    EXPECT_EQ(MeshOf(r, 1), before);
    // Two Aux children, three levels and two colliders. A rebuild that made new holders beside the
    // old ones would raise this count.
    EXPECT_EQ(r.gameObject().transform().childCount(), 7);
}

TEST_F(SplineMeshRendererTest, CopiedHolderGetsAMeshOfItsOwn) {
    SplineMeshRenderer& r = Piece("Road", 10);
    r.SetMeshGenerationProfile(Profile({Strip(0, 2, true)}));
    SMR_GeneratedMesh& original = *r.GeneratedMeshes()[0];
    // As template instantiation copies components: the filter still shares the original's mesh.
    GameObject& copy = tw.Create("Copy");
    // The cloned filter is added before the cloned holder, so by the time Mesh() is asked the copy
    // already points at the original's mesh, the state in which it must not write.
    copy.AddComponentInstance(eng::CloneComponent(*original.GetComponent<MeshFilter>()));
    auto& holder = static_cast<SMR_GeneratedMesh&>(copy.AddComponentInstance(eng::CloneComponent(original)));
    const auto mesh = holder.Mesh();
    EXPECT_NE(mesh, original._mesh);
    EXPECT_EQ(mesh->name, "Mesh [" + std::to_string(copy.Id().serial) + "]");
    // The new mesh starts empty instead of taking over the original's geometry. The second call to
    // Mesh() below must return the same object, so the replacement happens once and not on each
    // call.
    EXPECT_EQ(mesh->vertexCount(), 0u);
    EXPECT_EQ(holder.Mesh(), mesh);
}

TEST_F(SplineMeshRendererTest, PiecesAlikeShareOneExactBuildWhereverTheyStand) {
    auto profile = Profile({Strip(0, 2, true)}, {Strip(0, 2, true, "Ground")});
    // The transform is set before the profile because setting the profile builds. The other way
    // round, the build would see the piece at its default placement.
    auto place = [&](const char* name, Vec3 position, Vec3 euler,
                     Vec3 scale = Vec3(1)) -> SplineMeshRenderer& {
        SplineMeshRenderer& r = Piece(name, 10);
        r.transform().SetPosition(position);
        r.transform().SetRotation(Euler(euler));
        r.transform().SetLocalScale(scale);
        r.SetMeshGenerationProfile(profile);
        return r;
    };
    auto collider = [](SplineMeshRenderer& r) {
        return r.GeneratedColliders().at(0)->GetComponent<MeshCollider>()->sharedMesh;
    };
    SplineMeshRenderer& first = place("First", Vec3(123.4f, -5.6f, 789.1f), Vec3(3, 41, -7));
    // Holding the mesh keeps its address in use, so the later check that a fresh build is a
    // different object cannot be fooled by a reused address. The vertices are copied as well, to
    // compare values after the cache is cleared.
    const std::shared_ptr<Mesh> built = MeshOf(first);
    const std::vector<Vec3> vertices = built->vertices;
    // Another placement of the same piece: the same meshes, render and collision alike.
    SplineMeshRenderer& second = place("Second", Vec3(-1000, 30, 2.5f), Vec3(0, -120, 0));
    EXPECT_EQ(MeshOf(second), built);
    EXPECT_EQ(collider(second), collider(first));
    // The spline of a piece shown from the cache keeps the samples a sampling where it stands gives,
    // to the last bit.
    for (SplineMeshRenderer* r : {&first, &second}) {
        const std::vector<OrientedPoint> kept = r->GetSpline()->OrientedPoints();
        // The 2 is the spacing of the samples, equal to the depth of the strip.
        const std::vector<OrientedPoint> sampled = r->GetSpline()->CalculateOrientedPoints(2, false, 10);
        ASSERT_EQ(kept.size(), sampled.size());
        // Rules out a match between empty or trivial lists, which would compare equal without
        // proving anything.
        ASSERT_GT(kept.size(), 2u);
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal with == but
        // fail here.
        EXPECT_EQ(0, std::memcmp(kept.data(), sampled.data(), kept.size() * sizeof(OrientedPoint)));
    }
    // Built afresh at yet another placement, the vertices are the same to the last bit.
    SplineMeshRenderer::ClearExtrusionCache();
    // With the cache emptied this piece has to be extruded for real; otherwise it would be handed
    // the mesh already built for the first one.
    SplineMeshRenderer& fresh = place("Fresh", Vec3(0.1f, 0.2f, 0.3f), Vec3(0, 90, 0));
    EXPECT_NE(MeshOf(fresh), built);
    // Sizes are asserted first because the byte comparison below uses the length of the saved copy
    // and would otherwise read past a shorter build.
    ASSERT_EQ(MeshOf(fresh)->vertices.size(), vertices.size());
    EXPECT_EQ(0,
              std::memcmp(MeshOf(fresh)->vertices.data(), vertices.data(), vertices.size() * sizeof(Vec3)));
    // In world space the build lies on its placement's spline.
    const Vec3 end = first.transform().TransformPoint(built->bounds.Max());
    EXPECT_NEAR(glm::distance(end, first.GetSpline()->GetPoint(1)), 1, kTol)
        << "a corner one unit off the end";

    // What differs gets a build of its own: the scale, the spline, the profile.
    EXPECT_NE(MeshOf(place("Scaled", Vec3(0), Vec3(0), Vec3(2))), MeshOf(fresh));
    SplineMeshRenderer& bent = Piece("Bent", 10);
    // Moved before the profile is set, so the first build already follows the bend.
    bent.GetSpline()->SetControlPointPosition(3, Vec3(2, 0, 10));
    bent.SetMeshGenerationProfile(profile);
    EXPECT_NE(MeshOf(bent), MeshOf(fresh));
    SplineMeshRenderer& other = Piece("Other", 10);
    // The contents equal those of the shared profile, but the profile and its meshes are new
    // objects. Equal contents alone do not earn a shared build.
    other.SetMeshGenerationProfile(Profile({Strip(0, 2, true)}, {Strip(0, 2, true, "Ground")}));
    EXPECT_NE(MeshOf(other), MeshOf(fresh));
    // An offset piece is built where it stands, into a mesh of its own.
    SplineMeshRenderer& offset = Piece("Offset", 10);
    offset._meshOffset = Vec3(0, 1, 0);
    offset.SetMeshGenerationProfile(profile);
    EXPECT_EQ(MeshOf(offset)->name,
              "Mesh [" + std::to_string(offset.GeneratedMeshes()[0]->gameObject().Id().serial) + "]");
    // The strip is flat at y = 0, so the lowest point equals the offset of 1.
    EXPECT_NEAR(MeshOf(offset)->bounds.Min().y, 1, kTol);
    // Rebuilding a piece that shows a shared build never writes into it.
    first.ExtrudeMesh();
    // The second piece still shows the first build, so any write by the first piece's rebuild
    // would change the vertices read here.
    EXPECT_EQ(MeshOf(second)->vertices, vertices);
}

TEST_F(SplineMeshRendererTest, LevelsOfDetailUseFixedHeightsThenTheCullingRatio) {
    SplineMeshRenderer& r = Piece("Road", 10);
    auto strip = Strip(0, 2, true);
    r.SetMeshGenerationProfile(Profile({strip, strip, strip}));
    auto* group = r.GetComponent<LODGroup>();
    ASSERT_TRUE(group);
    const auto& lods = group->GetLODs();
    ASSERT_EQ(lods.size(), 3u);
    // Levels before the last use 1 / (level + 1.5), giving about 0.667 and 0.4. The last one takes
    // the profile's culling ratio of 0.05, below which nothing is shown.
    const float heights[] = {1 / 1.5f, 1 / 2.5f, 0.05f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(lods[i].screenRelativeTransitionHeight, heights[i]);
        ASSERT_EQ(lods[i].renderers.size(), 1u);
        EXPECT_EQ(lods[i].renderers[0], r.GeneratedMeshes()[i]->GetComponent<MeshRenderer>());
    }
    // Fitted to the road just built, not to the empty meshes before it.
    EXPECT_NEAR(group->localReferencePoint.z, 5, kTol);
    EXPECT_NEAR(group->size, 10, kTol);
}

TEST_F(SplineMeshRendererTest, BaseMeshWithoutUVsIsSkippedWithAWarning) {
    SplineMeshRenderer& r = Piece("Road", 10);
    // Fills both levels with 12-vertex builds first, so a level left alone can be told from one
    // rebuilt with the second profile, whose strips give 20.
    r.SetMeshGenerationProfile(Profile({Strip(0, 2, true), Strip(0, 2, true)}));
    // Strip hands out a const mesh, so a copy is needed before its UVs can be cleared.
    auto bare = std::make_shared<Mesh>(*Strip(0, 2, false));
    bare->name = "Bare";
    bare->uv.clear();
    r.SetMeshGenerationProfile(Profile({bare, Strip(0, 2, false)}));
    EXPECT_EQ(
        tw.log().Count(LogLevel::Warning,
                       "Bare is not UV mapped. Mesh segment must be UV mapped for mesh generation to work."),
        1);
    // That level keeps what it had; the next one is rebuilt.
    EXPECT_EQ(MeshOf(r, 0)->vertexCount(), 12u);
    EXPECT_EQ(MeshOf(r, 1)->vertexCount(), 20u);
}

// Runs through a missing profile, a missing spline, a base mesh of zero depth and a null base
// mesh. Each has a warning of its own, and a bad level does not keep the next one from being
// checked.
TEST_F(SplineMeshRendererTest, UnusableInputWarnsAndBuildsNothing) {
    SplineMeshRenderer& r = Piece("Road", 10);
    r.ExtrudeMesh();
    EXPECT_EQ(tw.log().Count(
                  LogLevel::Warning,
                  "Road: Mesh Generation Profile Cannot be null. Please Select a profile and try again."),
              1);
    EXPECT_TRUE(r.GeneratedMeshes().empty());

    GameObject& lone = tw.Create("Lone");
    lone.AddComponent<SplineMeshRenderer>().SetMeshGenerationProfile(Profile({Strip(0, 2, true)}));
    EXPECT_EQ(tw.log().Count(LogLevel::Warning, "Lone: no Spline to follow"), 1);
    EXPECT_EQ(lone.transform().Find("Mesh_LOD0"), nullptr);

    // A base mesh without depth would sample the spline at spacing 0.
    r.SetMeshGenerationProfile(Profile({Strip(0, 0, true, "Flat"), nullptr}));
    EXPECT_EQ(tw.log().Count(LogLevel::Warning, "Flat has no depth along z"), 1);
    EXPECT_EQ(tw.log().Count(LogLevel::Warning, "base mesh 1 is missing"), 1);
    // The holder for level 0 exists, or MeshOf would throw, but its filter was never given a mesh.
    EXPECT_EQ(MeshOf(r), nullptr);
}

// Confetti adds three unwelded vertices per triangle, so a build must stop at a multiple of three.
// A limit of 10 leaves 9, since a fourth triangle would need 12; 65000 leaves 64998, since the
// next would need 65001.
TEST_F(SplineMeshRendererTest, VertexLimitStopsAtTheLastWholeTriangle) {
    struct Case {
        const char* name;
        bool autoSplit;
        // Counts only while autoSplit is on: the engine limit case also sets 10, yet builds up to
        // the 65000 limit.
        int limit;
        MeshGenerationMethod method;
        // At 0.01 units per copy, 10 units ask for about 3000 vertices and 250 units for about
        // 75000, so both lengths exceed the limit they are meant to hit.
        float length;
        size_t vertices;
        // Null stands for the long engine limit text, which the loop completes with the line about
        // realtime generation being disabled.
        const char* warning;
    };
    const std::string tooMany =
        "Meshes cannot have more than 65000 vertices. \nIf you need to go even further, please use the Split "
        "Spline "
        "operation to reduce the size of your spline and keep building using the newly created spline OR "
        "enable the "
        "Auto Split Property";
    const Case cases[] = {
        {"own limit", true, 10, MeshGenerationMethod::Manual, 10, 9,
         "Vertices limit reached. Auto split triggered."},
        {"own limit while realtime", true, 10, MeshGenerationMethod::Realtime, 10, 9,
         "Vertices limit reached. Auto split triggered.\nRealtime mesh generation disabled."},
        {"engine limit", false, 10, MeshGenerationMethod::Realtime, 250, 64998, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, so it is emptied for the count of 1 to refer to this case
        // alone.
        tw.log().Clear();
        SplineMeshRenderer& r = Piece(c.name, c.length);
        r._autoSplit = c.autoSplit;
        r.SetVerticesLimit(c.limit);
        r._meshGenerationMethod = c.method;
        r.SetMeshGenerationProfile(Profile({Confetti(0.01f)}, {Confetti(0.01f)}));
        EXPECT_EQ(MeshOf(r)->vertexCount(), c.vertices);
        const std::string warning = c.warning ? c.warning : tooMany + "\nRealtime mesh generation disabled.";
        EXPECT_EQ(tw.log().Count(LogLevel::Warning, warning), 1) << tw.log().Dump();
        // Two cases start as Realtime and must be switched to Manual when the limit is hit; the
        // one that starts as Manual must stay so.
        EXPECT_EQ(r._meshGenerationMethod, MeshGenerationMethod::Manual);
        // Collision meshes are not built after an oversized level.
        const auto& colliderMesh = r.GeneratedColliders()[0]->GetComponent<MeshCollider>()->sharedMesh;
        // Accepts a collider with no mesh as well as one with an empty mesh, since either means no
        // collision geometry was built.
        EXPECT_TRUE(!colliderMesh || colliderMesh->vertexCount() == 0);
    }
    SplineMeshRenderer probe;
    // The setter clamps to 0..65000: 70000 comes back as 65000 and -5 as 0.
    probe.SetVerticesLimit(70000);
    EXPECT_EQ(probe.VerticesLimit(), 65000);
    probe.SetVerticesLimit(-5);
    EXPECT_EQ(probe.VerticesLimit(), 0);
}

// ---- caps ----

TEST_F(SplineMeshRendererTest, CapsCloseBothEndsUnderTheParent) {
    GameObject& road = tw.Create("Road");
    tw.Create("Other", &road);
    SplineMeshRenderer& r = Piece("Piece", 10, &road);
    r.gameObject().transform().SetPosition(Vec3(5, 0, 0));
    // No base meshes at all: caps are spawned even when there is no level to extrude.
    auto profile = Profile({});
    profile->startCap = CapTemplate("Caps/Start");
    profile->endCap = CapTemplate("Caps/End");
    r.SetMeshGenerationProfile(profile);

    // Both caps are placed ahead of the children already there, with End before Start. They are
    // siblings of the piece and not its children.
    EXPECT_THAT(ChildNames(road), ElementsAre("End", "Start", "Other", "Piece"));
    Transform* start = road.transform().Find("Start");
    Transform* end = road.transform().Find("End");
    ASSERT_TRUE(start && end);
    EXPECT_TRUE(start->GetComponent<SMR_MeshCapTag>() && end->GetComponent<SMR_MeshCapTag>());
    EXPECT_LT(glm::length(start->position() - Vec3(5, 0, 0)), kTol);
    EXPECT_LT(glm::length(end->position() - Vec3(5, 0, 10)), kTol);
    EXPECT_LT(glm::length(end->forward() - Vec3(0, 0, 1)), kTol);

    // Spawning again replaces them.
    r.SpawnCaps();
    // Lets the first pair finish being destroyed, so the list shows just the replacements.
    tw.Step();
    EXPECT_THAT(ChildNames(road), ElementsAre("End", "Start", "Other", "Piece"));
}

TEST_F(SplineMeshRendererTest, LoopedSplineHasNoCaps) {
    SplineMeshRenderer& r = Piece("Ring", 10);
    r.GetSpline()->SetLoop(true);
    auto profile = Profile({});
    profile->startCap = CapTemplate("Caps/Start");
    profile->endCap = CapTemplate("Caps/End");
    r.SetMeshGenerationProfile(profile);
    // The switches stay on, so it is the loop that holds the caps back. Opening the spline again
    // would not need them restored.
    EXPECT_TRUE(r._startCap && r._endCap);
    EXPECT_EQ(tw.world().FindObjectOfType<SMR_MeshCapTag>(), nullptr);
}

TEST_F(SplineMeshRendererTest, JoinedPiecesKeepCapsOnlyAtTheOuterEnds) {
    // Both pieces sit under one road parent, where every cap ends up.
    GameObject& road = tw.Create("Road");
    SplineMeshRenderer& first = Piece("First", 10, &road);
    SplineMeshRenderer& second = Piece("Second", 10, &road);
    auto profile = Profile({Strip(0, 2, true)});
    profile->startCap = CapTemplate("Caps/Start");
    profile->endCap = CapTemplate("Caps/End");
    // Written straight to the field, because the setter would build and spawn caps before the
    // pieces are joined.
    first._meshGenerationProfile = profile;
    second._meshGenerationProfile = profile;

    // Joining moves the second piece to the end of the first and turns off the two cap switches
    // that meet at the joint.
    first.GetSpline()->ConnectTarget(second.gameObject());
    first.ExtrudeMesh();
    second.ExtrudeMesh();
    tw.Step();

    EXPECT_FALSE(first._endCap);
    EXPECT_FALSE(second._startCap);
    const auto caps = tw.world().FindObjectsOfType<SMR_MeshCapTag>();
    // Counted across the whole world, so a cap left at the joint or placed under another parent
    // would be noticed.
    ASSERT_EQ(caps.size(), 2u);
    Transform* start = road.transform().Find("Start");
    Transform* end = road.transform().Find("End");
    ASSERT_TRUE(start && end);
    EXPECT_LT(glm::length(start->position() - Vec3(0, 0, 0)), kTol);
    // Both pieces were created at the origin, so an end at z = 20 also proves that the join moved
    // the second one by 10.
    EXPECT_LT(glm::length(end->position() - Vec3(0, 0, 20)), kTol);
}

TEST_F(SplineMeshRendererTest, AJoinMakesNoCapsAndABuiltPieceKeepsItsOuterCap) {
    GameObject& road = tw.Create("Road");
    SplineMeshRenderer& first = Piece("First", 10, &road);
    SplineMeshRenderer& second = Piece("Second", 10, &road);
    SplineMeshRenderer& third = Piece("Third", 10, &road);
    auto profile = Profile({Strip(0, 2, true)});
    profile->startCap = CapTemplate("Caps/Start");
    profile->endCap = CapTemplate("Caps/End");
    for (SplineMeshRenderer* r : {&first, &second, &third}) r->_meshGenerationProfile = profile;

    // Unbuilt pieces: the join decides the caps, the builds make them.
    first.GetSpline()->ConnectTarget(second.gameObject());
    EXPECT_EQ(tw.world().FindObjectOfType<SMR_MeshCapTag>(), nullptr);
    first.ExtrudeMesh();
    second.ExtrudeMesh();
    tw.Step();
    Transform* start = road.transform().Find("Start");
    ASSERT_TRUE(start);
    // A Ref stops resolving once its object is destroyed. Looking up "Start" again could not tell
    // the kept cap from a new one with the same name.
    const eng::Ref<GameObject> kept(&start->gameObject());

    // A built piece joined onward loses the cap at the joint only; its start cap is the same object.
    second.GetSpline()->ConnectTarget(third.gameObject());
    // Only the third piece is built after this join. The second is not rebuilt, so its old end cap
    // at z = 20 has to be removed by the join itself for the count to stay at two.
    third.ExtrudeMesh();
    tw.Step();
    EXPECT_EQ(tw.world().FindObjectsOfType<SMR_MeshCapTag>().size(), 2u);
    EXPECT_TRUE(kept.Get());
    Transform* end = road.transform().Find("End");
    ASSERT_TRUE(end);
    EXPECT_LT(glm::length(end->position() - Vec3(0, 0, 30)), kTol);
}

// ---- content ----

TEST_F(SplineMeshRendererTest, ProfileLoadsFromContentAndBrokenMeshesAreNamed) {
    std::filesystem::create_directories(dir.path() + "/Meshes");
    std::string error;
    ASSERT_TRUE(SaveMesh(*Strip(0, 2, true, "Slice"), dir.path() + "/Meshes/Slice.glb", &error)) << error;
    dir.Write("Meshes/Broken.glb", "not a mesh");
    dir.Write("Materials/Road.json", R"({ "colors": { "_Color": "#808080" } })");
    dir.Write("Surfaces/Road.json", R"({ "dynamicFriction": 0.4 })");
    dir.Write("Caps/Start.json", R"({ "name": "Cap" })");
    // JSON assets are referenced without their ending, while mesh files keep .glb. The same slice
    // is named twice on purpose, for the identity check further down.
    dir.Write("Profiles/Road.json", R"({ "cullingRatio": 0.02,
        "baseMeshLODS": ["Meshes/Slice.glb", "Meshes/Slice.glb"], "materials": ["Materials/Road"],
        "meshColliders": ["Meshes/Slice.glb"], "physicMaterials": ["Surfaces/Road"],
        "startCap": "Caps/Start", "endCap": null })");
    dir.Write("Profiles/Broken.json", R"({ "baseMeshLODS": ["Meshes/Broken.glb"] })");
    dir.Write("Pieces/Straight.json", R"({ "name": "Straight", "components": [
        { "type": "SplineMeshRenderer", "_meshGenerationProfile": "Profiles/Road", "_endCap": false } ] })");

    auto piece = tw.world().content().LoadTemplate("Pieces/Straight");
    ASSERT_TRUE(piece.ok()) << piece.error();
    GameObject& go = Instantiate(*piece.value());
    auto* r = go.GetComponent<SplineMeshRenderer>();
    ASSERT_TRUE(r && r->MeshGenerationProfile());
    const auto& profile = *r->MeshGenerationProfile();
    EXPECT_FLOAT_EQ(profile.cullingRatio, 0.02f);
    ASSERT_EQ(profile.baseMeshLODS.size(), 2u);
    // One path listed twice gives one mesh object, not two loaded copies.
    EXPECT_EQ(profile.baseMeshLODS[0], profile.baseMeshLODS[1]);
    EXPECT_EQ(profile.baseMeshLODS[0]->name, "Slice");
    // Hex 80 is 128, and the colour string has no alpha digits, so alpha comes out as 1.
    EXPECT_EQ(profile.materials[0]->color(), Color(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
    EXPECT_FLOAT_EQ(profile.physicMaterials[0]->dynamicFriction, 0.4f);
    EXPECT_TRUE(profile.startCap);
    EXPECT_FALSE(profile.endCap);
    EXPECT_FALSE(r->_endCap);

    // The load fails as a whole instead of returning a profile with a gap. The message must name
    // the profile file, the field with its index and the mesh file, which together lead to the bad
    // entry.
    auto broken = tw.world().content().LoadAsset<SMR_MeshGenerationProfile>("Profiles/Broken");
    ASSERT_FALSE(broken.ok());
    EXPECT_THAT(broken.error(), HasSubstr("Profiles/Broken.json"));
    EXPECT_THAT(broken.error(), HasSubstr("baseMeshLODS[0]"));
    EXPECT_THAT(broken.error(), HasSubstr("Meshes/Broken.glb"));
}

}  // namespace
}  // namespace eng::test
