// Off-screen pixel tests of the scene renderer: light, shadow, fog, sky, shared materials and
// per-renderer overrides, and its fallbacks for broken shaders and textures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GlFixture.h"
#include "platform/content/Content.h"

namespace eng::test {
namespace {

// Alpha is left out. Dividing two of these for points on the same material cancels its colour and
// leaves the ratio of the light.
float Brightness(const Color& c) {
    return (c.x + c.y + c.z) / 3.0f;
}

// Each of red, green and blue has to be within the tolerance on its own; converting to Vec3 drops
// alpha, so opacity is not compared.
MATCHER_P2(ColorNear, expected, tolerance, "") {
    return glm::all(glm::lessThanEqual(glm::abs(Vec3(arg) - Vec3(expected)), Vec3(tolerance)));
}

class RendererTest : public GlTest {};

// A red cube on a wide green plane, lit from the left and above, with fog and a sky.
TEST_F(RendererTest, LitCubeOnPlaneShowsCubeShadowFogAndSky) {
    GameObject& envObject = world.Create("Environment");
    auto& env = envObject.AddComponent<RenderEnvironment>();
    env.material = MakeMaterial(Color(1.0f));
    const Color skyLow(0.8f, 0.9f, 1.0f, 1), skyHigh(0.1f, 0.3f, 0.9f, 1), fog(0.9f, 0.9f, 0.5f, 1);
    env.material->SetColor("_SkyLow", skyLow);
    env.material->SetColor("_SkyHigh", skyHigh);
    env.material->SetColor("_FogColor", fog);
    // Light travelling down and towards +x: the shadow falls to the cube's right.
    env.sunRotation = Vec3(45, 90, 0);
    // The ratio of shaded to lit ground is checked against this value further down, so the two
    // numbers must change together.
    env.shadowBrightness = 0.6f;
    env.fogStart = 40;
    env.fogEnd = 100;
    // Centred half a unit down and 1 thick, the plane has its top at y = 0. It runs from z = -140
    // to 260, so the fog point at z = 200 still lies on it.
    Box("Plane", Vec3(0, -0.5f, 60), Vec3(400, 1, 400), {MakeMaterial(Color(0.2f, 0.8f, 0.2f, 1))});
    // Stands on the plane: x and z from -1 to 1, top at y = 2.
    Box("Cube", Vec3(0, 1, 0), Vec3(2), {MakeMaterial(Color(0.9f, 0.15f, 0.15f, 1))});
    Camera& camera = MakeCamera(Vec3(0, 4, -9), Vec3(0, 2.2f, 0), 60);
    // Magenta has no green, while both sky colours have at least 0.3. If the sky were not drawn,
    // the green channel would fail its lower bound.
    camera.backgroundColor = Color(1, 0, 1, 1);
    Draw();

    const Color top = PixelAt(camera, Vec3(0, 2, -0.3f));
    EXPECT_GT(top.x, 2 * top.y) << "cube top";
    EXPECT_GT(top.x, 2 * top.z) << "cube top";
    // Two ground points at the same z, differing in light. At 45 degrees the 2-high cube throws a
    // shadow 2 long, from its side at x = 1 to x = 3, so x = 2.2 is inside it and x = -2.5 is on
    // the lit side.
    const Color lit = PixelAt(camera, Vec3(-2.5f, 0, -0.5f));
    const Color shade = PixelAt(camera, Vec3(2.2f, 0, -0.5f));
    EXPECT_GT(lit.y, 2 * lit.x) << "lit ground";
    EXPECT_GT(shade.y, 2 * shade.x) << "shadowed ground keeps its colour";
    EXPECT_NEAR(Brightness(shade) / Brightness(lit), 0.6f, 0.07f);
    // Far past the fog's end only the fog colour is left.
    EXPECT_THAT(PixelAt(camera, Vec3(0, 0, 200)), ColorNear(fog, 0.03f));
    // The top rows show sky: between its two colours, and never the clear colour.
    const Color sky = Pixel(kWidth / 2, 1);
    // The bounds are taken per channel because the low colour is the brighter one in each of them
    // here; min and max keep the test valid if the colours are swapped.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(sky[c], std::min(skyLow[c], skyHigh[c]) - 0.02f) << "channel " << c;
        EXPECT_LE(sky[c], std::max(skyLow[c], skyHigh[c]) + 0.02f) << "channel " << c;
    }
    EXPECT_GT(renderer->stats().drawCalls, 0);
}

TEST_F(RendererTest, OverrideChangesOneRendererAndMaterialRecolourChangesTheRest) {
    // The three boxes hold the same material pointer, which is what lets one SetColor reach more
    // than one of them later.
    auto shared = MakeMaterial(Color(1, 0, 0, 1), "Unlit");
    GameObject& a = Box("A", Vec3(-2.5f, 0, 0), Vec3(1.5f), {shared});
    GameObject& b = Box("B", Vec3(0, 0, 0), Vec3(1.5f), {shared});
    GameObject& c = Box("C", Vec3(2.5f, 0, 0), Vec3(1.5f), {shared});
    b.GetComponent<MeshRenderer>()->colorOverrides["_Color"] = Color(0, 0, 1, 1);
    Camera& camera = MakeCamera(Vec3(0, 0, -8), Vec3(0, 0, 0));
    // Without a sky, pixels that no box covers keep the background colour, which the last check
    // relies on.
    camera.drawSky = false;
    // The boxes are 1.5 deep and the camera looks along +z, so the centre of the visible face is
    // 0.75 nearer than the box's position.
    auto at = [&](GameObject& go) { return PixelAt(camera, go.transform().position() - Vec3(0, 0, 0.75f)); };

    Draw();
    EXPECT_THAT(at(a), ColorNear(Color(1, 0, 0, 1), 0.02f));
    EXPECT_THAT(at(b), ColorNear(Color(0, 0, 1, 1), 0.02f));
    EXPECT_THAT(at(c), ColorNear(Color(1, 0, 0, 1), 0.02f));

    // Only the material is touched, not the renderers. A and C turn green at the next draw, while
    // B's override still wins over the material.
    shared->SetColor(Color(0, 1, 0, 1));
    Draw();
    EXPECT_THAT(at(a), ColorNear(Color(0, 1, 0, 1), 0.02f));
    EXPECT_THAT(at(b), ColorNear(Color(0, 0, 1, 1), 0.02f));
    EXPECT_THAT(at(c), ColorNear(Color(0, 1, 0, 1), 0.02f));
    // One mesh each, so three draws; a disabled renderer is not drawn.
    c.GetComponent<MeshRenderer>()->SetEnabled(false);
    Draw();
    EXPECT_THAT(at(c), ColorNear(camera.backgroundColor, 0.02f));
}

TEST_F(RendererTest, CopiesOfOneMeshAndMaterialAreOneInstancedDrawAndOffScreenOnesAreCulled) {
    auto material = MakeMaterial(Color(1, 1, 0, 1), "Unlit");
    BoxParams params;
    // One mesh pointer for the whole grid: together with the single material it lets the renderer
    // merge the objects into one draw.
    auto mesh = std::make_shared<Mesh>(BuildBox(params).value());
    for (int i = 0; i < 50; ++i) {
        GameObject& go = world.Create("Egg");
        // Ten columns from x = -4.5 to 4.5 and five rows from y = -2 to 2; i / 10 is meant to be
        // integer division. Egg 37 lands at (2.5, 1).
        go.transform().SetPosition(Vec3((i % 10) - 4.5f, (i / 10) - 2.0f, 0));
        go.AddComponent<MeshFilter>().sharedMesh = mesh;
        auto& r = go.AddComponent<MeshRenderer>();
        r.sharedMaterials = {material};
        // Overridden colours still share the draw.
        if (i % 2) r.colorOverrides["_Color"] = Color(0, 1, 1, 1);
    }
    // The camera stands at z = -14 and looks along +z, so this object is behind it. Its separate
    // material would cost a second draw if it were not culled.
    GameObject& behind = world.Create("Behind");
    behind.transform().SetPosition(Vec3(0, 0, -40));
    behind.AddComponent<MeshFilter>().sharedMesh = mesh;
    behind.AddComponent<MeshRenderer>().sharedMaterials = {MakeMaterial(Color(1.0f), "Unlit")};
    Camera& camera = MakeCamera(Vec3(0, 0, -14), Vec3(0, 0, 0));
    camera.drawSky = false;
    // A shadow distance of 0 leaves no range for shadows, so the counts below concern the camera's
    // view alone.
    world.Create("Env").AddComponent<RenderEnvironment>().shadowDistance = 0;
    Draw();
    EXPECT_EQ(renderer->stats().drawCalls, 1);
    EXPECT_EQ(renderer->stats().instances, 50);
    EXPECT_EQ(renderer->stats().culled, 1);
}

TEST_F(RendererTest, LodGroupDrawsTheLevelForTheObjectsHeightOnScreen) {
    auto near = MakeMaterial(Color(1, 0, 0, 1), "Unlit");
    auto far = MakeMaterial(Color(0, 0, 1, 1), "Unlit");
    GameObject& root = world.Create("Tree");
    GameObject& detailed = Box("Detailed", Vec3(0), Vec3(1), {near});
    GameObject& coarse = Box("Coarse", Vec3(0), Vec3(1), {far});
    // The root sits at the origin, so both boxes stay in the same place and only the chosen level
    // decides the colour in the middle of the screen.
    detailed.transform().SetParent(&root.transform());
    coarse.transform().SetParent(&root.transform());
    auto& lod = root.AddComponent<LODGroup>();
    // Heights are fractions of the screen's height, largest first: the detailed box is drawn down
    // to 0.3, the coarse one from there to 0.05, and nothing below that.
    lod.SetLODs({LODGroup::LOD(0.3f, {Ref<MeshRenderer>(detailed.GetComponent<MeshRenderer>())}),
                 LODGroup::LOD(0.05f, {Ref<MeshRenderer>(coarse.GetComponent<MeshRenderer>())})});
    // Comes after SetLODs, once the group has the renderers whose bounds it measures.
    lod.RecalculateBounds();
    Camera& camera = MakeCamera(Vec3(0, 0, -2), Vec3(0));
    camera.drawSky = false;
    struct Case {
        float distance;
        Color expected;
    };
    // A 1-unit box at 2 units fills most of the screen, at 6 about a sixth, at 40 almost nothing.
    for (const Case& c : {Case{2, near->color()}, Case{6, far->color()}, Case{40, camera.backgroundColor}}) {
        // The camera only slides back along its own line of sight, so the box stays centred. With
        // a 55 degree view the height is 1 / (2 * distance * tan 27.5): about 0.48, 0.16 and 0.024
        // for the three cases.
        camera.transform().SetPosition(Vec3(0, 0, -c.distance));
        Draw();
        EXPECT_THAT(Pixel(kWidth / 2, kHeight / 2), ColorNear(c.expected, 0.02f)) << "at " << c.distance;
    }
}

// One renderer keeps its materials at every level: the coarser mesh here draws its only triangles
// with the second material, so the colour tells which mesh was drawn.
TEST_F(RendererTest, MeshLevelsFollowTheObjectsHeightOnScreen) {
    BoxParams params;
    Mesh second = BuildBox(params).value();
    // Sub-meshes pair with materials by index. An empty one at the front moves the box's triangles
    // from index 0 to 1, and so from the near material to the far one.
    second.subMeshes.insert(second.subMeshes.begin(), std::vector<uint32_t>{});
    auto near = MakeMaterial(Color(1, 0, 0, 1), "Unlit");
    auto far = MakeMaterial(Color(0, 0, 1, 1), "Unlit");
    GameObject& box = Box("Egg", Vec3(0), Vec3(1), {near, far});
    auto& filter = *box.GetComponent<MeshFilter>();
    // These are the levels after sharedMesh, and each height is where the switch to that level
    // happens. At distance 2 the box fills about 0.48 of the height and keeps sharedMesh; at 8 it
    // fills about 0.12, under 0.3, and takes this mesh.
    filter.lodMeshes = {std::make_shared<const Mesh>(second)};
    filter.lodHeights = {0.3f};
    Camera& camera = MakeCamera(Vec3(0, 0, -2), Vec3(0));
    camera.drawSky = false;
    for (const auto& [distance, expected] : {std::pair{2.0f, near->color()}, std::pair{8.0f, far->color()}}) {
        camera.transform().SetPosition(Vec3(0, 0, -distance));
        Draw();
        EXPECT_THAT(Pixel(kWidth / 2, kHeight / 2), ColorNear(expected, 0.02f)) << "at " << distance;
    }
}

// The shadow pass draws each caster's coarsest mesh, and nothing of a renderer that casts none.
TEST_F(RendererTest, ShadowComesFromTheCoarsestMeshAndNotFromNonCasters) {
    GameObject& envObject = world.Create("Environment");
    auto& env = envObject.AddComponent<RenderEnvironment>();
    env.sunRotation = Vec3(45, 90, 0);
    env.shadowBrightness = 0.6f;
    Box("Plane", Vec3(0, -0.5f, 60), Vec3(400, 1, 400), {MakeMaterial(Color(0.2f, 0.8f, 0.2f, 1))});
    GameObject& cube = Box("Cube", Vec3(0, 1, 0), Vec3(2), {MakeMaterial(Color(0.9f, 0.15f, 0.15f, 1))});
    Camera& camera = MakeCamera(Vec3(0, 4, -9), Vec3(0, 2.2f, 0), 60);
    camera.drawSky = false;
    BoxParams tiny;
    tiny.size = Vec3(0.05f);
    auto& cubeRenderer = *cube.GetComponent<MeshRenderer>();
    auto& filter = *cube.GetComponent<MeshFilter>();
    struct Case {
        const char* what;
        bool casts;
        bool tinyCoarsest;
        bool shadowed;
    };
    for (const Case& c : {Case{"a plain caster", true, false, true}, Case{"a non-caster", false, false, false},
                          Case{"a tiny coarsest level", true, true, false}}) {
        cubeRenderer.castShadows = c.casts;
        // The same cube serves each case, so levels left by an earlier one are removed first and
        // the order of the cases does not matter.
        filter.lodMeshes.clear();
        filter.lodHeights.clear();
        if (c.tinyCoarsest) {
            filter.lodMeshes = {std::make_shared<const Mesh>(BuildBox(tiny).value())};
            // A switch height of 0 keeps the full cube in the camera's view at any distance, while
            // the shadow pass still takes the tiny mesh. Its shadow falls from y = 1 to around x =
            // 1, well away from the point measured at x = 2.2.
            filter.lodHeights = {0.0f};
        }
        Draw();
        // Both points are on the same green plane, so the ratio is 1 without a shadow and
        // shadowBrightness inside one.
        const float ratio = Brightness(PixelAt(camera, Vec3(2.2f, 0, -0.5f))) /
                            Brightness(PixelAt(camera, Vec3(-2.5f, 0, -0.5f)));
        if (c.shadowed)
            EXPECT_NEAR(ratio, 0.6f, 0.07f) << c.what;
        else
            EXPECT_NEAR(ratio, 1.0f, 0.05f) << c.what;
    }
}

// An egg's face (512 x 256) is kept at the largest size ever sampled; the aspect stays.
TEST_F(RendererTest, TexturesAreHalvedToTheirLargestSampledSize) {
    const std::string face = std::string(EGGTRAIN_ASSETS_DIR) + "/Textures/Faces/Default.png";
    struct Case {
        int maxSide, width, height;
    };
    // Zero means no limit. Otherwise both sides are halved until the longer one fits: for 100, 512
    // goes to 256, 128 and then 64, not to exactly 100, and the height follows to 32.
    for (const Case& c : {Case{0, 512, 256}, Case{Renderer::kMaxTextureSide, 256, 128}, Case{100, 64, 32}}) {
        auto texture = gfx::Texture::FromFile(face, c.maxSide);
        ASSERT_TRUE(texture.ok()) << texture.error();
        EXPECT_EQ(texture.value().width(), c.width) << "at most " << c.maxSide;
        EXPECT_EQ(texture.value().height(), c.height) << "at most " << c.maxSide;
    }
}

TEST_F(RendererTest, ShaderThatDoesNotCompileIsNamedWithItsLineAndFallsBack) {
    const char* vs = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    // The unknown name is on the fourth line, counting #version as the first. The vertex shader is
    // valid, so the error has to name the fragment stage.
    const char* fs = "#version 330 core\nout vec4 c;\nvoid main() {\n  c = vec4(undefinedThing);\n}\n";
    const gfx::Program& p = renderer->BuildProgram("Broken", vs, fs);
    // The caller gets a usable program even after a failure; its name shows that it is the
    // fallback and not the one asked for.
    EXPECT_TRUE(p.valid());
    EXPECT_EQ(p.name(), "Flat");
    EXPECT_EQ(world.log().Count(LogLevel::Error, "shader 'Broken' (fragment), line 4"), 1) << world.log().Dump();
}

TEST_F(RendererTest, MissingOrBrokenTextureDrawsFlatColourWithOneWarning) {
    TempDir dir;
    // One file exists but cannot be decoded and the other is not there at all, so both ways of
    // failing are covered.
    dir.Write("Textures/Broken.png", "this is not a picture");
    world.world().content().SetRoot(dir.path());
    for (const char* file : {"Textures/Missing.png", "Textures/Broken.png"}) {
        // Cleared for each file, so the count below belongs to this one.
        world.log().Clear();
        auto material = MakeMaterial(Color(0, 1, 0, 1), "Unlit");
        material->texture = file;
        GameObject& box = Box(file, Vec3(0), Vec3(2), {material});
        Camera& camera = MakeCamera(Vec3(0, 0, -4), Vec3(0));
        // Drawn twice on purpose: a failed load has to be remembered, or the second frame would
        // warn again and the count would be 2.
        Draw();
        Draw();
        EXPECT_THAT(Pixel(kWidth / 2, kHeight / 2), ColorNear(material->color(), 0.02f)) << file;
        EXPECT_EQ(world.log().Count(LogLevel::Warning, file), 1) << world.log().Dump();
        // The box and camera go before the next file, which puts its own in the same places;
        // leftovers would be drawn over them or give the world a second camera.
        world.world().DestroyImmediate(box);
        world.world().DestroyImmediate(camera.gameObject());
    }
}

}  // namespace
}  // namespace eng::test
