// The project's generated meshes: their shape rules, and the committed .glb files staying in step
// with their parameter files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestWorld.h"
#include "platform/mesh/MeshBuilders.h"
#include "platform/mesh/MeshIO.h"

namespace eng::test {
namespace {

using ::testing::HasSubstr;

// Compares the distance between the points, not each axis, and prints the actual position when it
// is too large.
void ExpectNear(const Vec3& actual, const Vec3& expected) {
    EXPECT_LT(glm::length(actual - expected), 1e-5f) << actual.x << ", " << actual.y << ", " << actual.z;
}

// Every triangle faces the way its vertices' normals say: cross(b - a, c - a) points along them.
void ExpectFrontFacesOutward(const Mesh& m) {
    for (size_t s = 0; s < m.subMeshCount(); ++s) {
        const auto& tri = m.GetTriangles(s);
        for (size_t i = 0; i < tri.size(); i += 3) {
            const Vec3 &a = m.vertices[tri[i]], &b = m.vertices[tri[i + 1]], &c = m.vertices[tri[i + 2]];
            // Only the first corner's normal is used. The comparison is strict, so a triangle with
            // no area, whose cross product is zero, fails as well as one wound the wrong way.
            EXPECT_GT(glm::dot(glm::cross(b - a, c - a), m.normals[tri[i]]), 0)
                << "sub-mesh " << s << " triangle " << i / 3;
        }
    }
}

TEST(MeshBuildersTest, RoadSliceShape) {
    RoadSliceParams p;
    p.width = 4;
    p.depth = 2;
    p.subdivisions = 6;
    p.lengthSegments = 3;
    auto built = BuildRoadSlice(p);
    ASSERT_TRUE(built.ok()) << built.error();
    const Mesh& m = built.value();
    // Three length segments make four rows along z. Each row has 21 vertices: 7 across the surface
    // for 6 subdivisions and 14 for the rest of the profile, 84 in total.
    EXPECT_EQ(m.vertexCount(), (6u + 15u) * 4u);
    ASSERT_EQ(m.subMeshCount(), 2u);
    std::string why;
    EXPECT_TRUE(m.Validate(&why)) << why;
    // The slice is centred on x but starts at z = 0 and runs to its depth. The driving surface is
    // at y = 0, with the thickness below it and the kerbs above.
    ExpectNear(m.bounds.Min(), Vec3(-2, -p.thickness, 0));
    ExpectNear(m.bounds.Max(), Vec3(2, p.kerbHeight, 2));
    ExpectFrontFacesOutward(m);
    // u across the width, v along z, both 0..1.
    for (size_t i = 0; i < m.vertexCount(); ++i) {
        // Divided by the depth of 2, so z = 1 gives v = 0.5. This holds for the sides and
        // underside too.
        EXPECT_FLOAT_EQ(m.uv[i].y, m.vertices[i].z / 2);
        // Only faces that look up are checked for u: x from -2 to 2 maps to 0 to 1, so the road's
        // middle has u = 0.5.
        if (m.normals[i].y > 0.5f) {
            EXPECT_FLOAT_EQ(m.uv[i].x, (m.vertices[i].x + 2) / 4);
        }
    }
    // The bitangent, cross(normal, tangent) * w, runs along +z with v.
    for (size_t i = 0; i < m.vertexCount(); ++i)
        EXPECT_GT(glm::cross(m.normals[i], Vec3(m.tangents[i])).z * m.tangents[i].w, 0.9f);

    // The other parameters are kept. Without kerbs a row loses 8 vertices, 21 down to 13, which
    // makes 52.
    p.kerbHeight = 0;
    EXPECT_EQ(BuildRoadSlice(p).value().vertexCount(), (6u + 7u) * 4u);
}

TEST(MeshBuildersTest, BoxAndCollisionSliceShapes) {
    BoxParams box;
    box.size = {2, 4, 6};
    box.center = {0, 1, 0};
    const Mesh b = BuildBox(box).value();
    // Corners are not shared between faces, since each face needs its own normals: 6 faces of 4
    // vertices, and 2 triangles or 6 indices per face.
    EXPECT_EQ(b.vertexCount(), 24u);
    EXPECT_EQ(b.GetTriangles(0).size(), 36u);
    // The centre moves the whole box: 4 high around y = 1 gives -1 to 3.
    ExpectNear(b.bounds.Min(), Vec3(-1, -1, -3));
    ExpectNear(b.bounds.Max(), Vec3(1, 3, 3));
    ExpectFrontFacesOutward(b);

    CollisionSliceParams slab;
    slab.subdivisions = 3;
    const Mesh c = BuildCollisionSlice(slab).value();
    EXPECT_EQ(c.subMeshCount(), 1u);
    // Three subdivisions give 4 points across the top, 6 more close the profile, and there are two
    // rows: 20 vertices.
    EXPECT_EQ(c.vertexCount(), (4u + 6u) * 2u);
    EXPECT_EQ(c.uv.size(), c.vertexCount());
    ExpectFrontFacesOutward(c);
}

TEST(MeshBuildersTest, RoadSliceKerbsAndGroundInTheirOwnSubMeshes) {
    RoadSliceParams p;
    p.kerbSubMesh = true;
    p.groundWidth = 40;
    p.groundDrop = 0.3f;
    const Mesh m = BuildRoadSlice(p).value();
    ASSERT_EQ(m.subMeshCount(), 4u);
    ExpectFrontFacesOutward(m);
    ExpectNear(m.bounds.Min(), Vec3(-20, -0.3f, 0));
    // Going through the indices tests just the vertices this sub-mesh uses. The road reaches x = 2
    // on each side and the kerb takes the outer 0.25, so a kerb vertex has to be at least 1.75
    // from the middle.
    for (uint32_t i : m.GetTriangles(2))
        EXPECT_GE(std::abs(m.vertices[i].x), 2 - 0.25f - 1e-5f) << "kerbs only";
    for (uint32_t i : m.GetTriangles(3)) EXPECT_FLOAT_EQ(m.vertices[i].y, -0.3f);
    for (uint32_t i : m.GetTriangles(0)) EXPECT_FLOAT_EQ(m.vertices[i].y, 0) << "the driving surface alone";
}

TEST(MeshBuildersTest, EggShapeAndFaceMapping) {
    EggParams p;
    p.width = 1;
    p.height = 1.3f;
    p.bias = 0.12f;
    const Mesh m = BuildEgg(p).value();
    ExpectFrontFacesOutward(m);
    // The actual x and z are passed back as expected values, so this checks y alone: the egg
    // stands on y = 0.
    ExpectNear(m.bounds.Min(), Vec3(m.bounds.Min().x, 0, m.bounds.Min().z));
    EXPECT_NEAR(m.bounds.Max().y, 1.3f, 1e-5f);
    // Fuller below the middle: the widest ring is in the lower half.
    size_t widest = 0;
    // Finds the vertex farthest from the vertical axis; on a tie the first one found stays.
    for (size_t i = 0; i < m.vertexCount(); ++i)
        if (glm::length(Vec2(m.vertices[i].x, m.vertices[i].z)) >
            glm::length(Vec2(m.vertices[widest].x, m.vertices[widest].z)))
            widest = i;
    // 0.65 is half of the 1.3 height.
    EXPECT_LT(m.vertices[widest].y, 0.65f);
    // The middle of the texture (u 0.5) looks along +z; v runs from the top (0) down.
    for (size_t i = 0; i < m.vertexCount(); ++i) {
        // The ends are left out because the egg narrows to a point there and z gets close to 0
        // even at u = 0.5.
        if (std::abs(m.uv[i].x - 0.5f) < 1e-4f && m.vertices[i].y > 0.1f && m.vertices[i].y < 1.2f) {
            EXPECT_GT(m.vertices[i].z, 0.1f);
        }
        // At the top y = 1.3 gives v = 0, at the bottom y = 0 gives v = 1.
        EXPECT_NEAR(m.uv[i].y, 1 - m.vertices[i].y / 1.3f, 1e-4f);
    }

    // A piece of shell: closed faces all outward, centred on its own middle.
    p.uMin = 0.25f;
    // With uMin at 0.25 this covers a quarter of the way round.
    p.uMax = 0.5f;
    p.tMin = 0.5f;
    p.tMax = 0.8f;
    // The thickness gives the piece an inner side and edges, so it is a closed solid whose faces
    // can be tested like the whole egg's.
    p.thickness = 0.05f;
    const Mesh piece = BuildEgg(p).value();
    ExpectFrontFacesOutward(piece);
    // Unlike the whole egg, which stands on y = 0, a piece has its bounds centred on the origin.
    ExpectNear(piece.bounds.center, Vec3(0.0f));
}

TEST(MeshBuildersTest, CompoundPartsArePlacedIntoTheirSubMeshes) {
    auto build = [](const char* text) { return BuildMeshFromParameters(Json::parse(text)); };
    // The box and the rock name no sub-mesh and go to 0; the prism and the ball ask for 1. That is
    // why exactly two are expected.
    const Mesh m = build(R"({"kind": "compound", "parts": [
        {"shape": "box", "size": [2, 2, 2], "position": [0, 1, 0]},
        {"shape": "prism", "sides": 6, "radius": 1, "radiusTop": 0, "height": 2, "position": [0, 2, 0], "subMesh": 1},
        {"shape": "ball", "radius": 0.5, "position": [3, 0, 0], "scale": [1, 2, 1], "subMesh": 1},
        {"shape": "rock", "radius": 1, "jitter": 0.2, "seed": 3, "position": [-3, 0.5, 0], "rotation": [0, 45, 0]}]})")
                       .value();
    ASSERT_EQ(m.subMeshCount(), 2u);
    ExpectFrontFacesOutward(m);
    EXPECT_EQ(m.uv.size(), m.vertexCount());
    // A prism's position is the middle of its base: it starts at y = 2, is 2 high, and a top
    // radius of 0 closes it at y = 4.
    EXPECT_NEAR(m.bounds.Max().y, 4, 1e-5f) << "the cone's tip";
    EXPECT_NEAR(m.bounds.Max().x, 3.5f, 1e-5f);
    // The part is scaled about its own centre before it is placed: radius 0.5 times 2 reaches 1
    // below y = 0.
    EXPECT_NEAR(m.bounds.Min().y, -1, 1e-5f) << "the ball, stretched to 2 high";
    // A limit and not an exact value, because the jitter depends on the seed: radius 1 plus 20
    // percent around x = -3 reaches -4.2 at most.
    EXPECT_GE(m.bounds.Min().x, -4.2f - 1e-5f);

    // Rocks: the same seed gives the same rock, another seed another one.
    auto rock = [&](int seed) {
        return build(
                   ("{\"kind\": \"compound\", \"parts\": [{\"shape\": \"rock\", \"jitter\": 0.3, \"seed\": " +
                    std::to_string(seed) + "}]}")
                       .c_str())
            .value()
            .vertices;
    };
    // The vertices are compared exactly, with no tolerance, so a seed has to repeat its rock to
    // the last bit. Committed meshes that contain rocks could not be matched byte for byte
    // otherwise.
    EXPECT_EQ(rock(5), rock(5));
    EXPECT_NE(rock(5), rock(6));
}

TEST(MeshBuildersTest, BadParametersAreRefusedWithTheReason) {
    // Each entry pairs parameters with a piece of text the error has to contain. A misspelt key is
    // refused by name and not silently replaced by a default, and parts are counted from 0.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"kind": "road-slice", "width": 0})", "width"},
        {R"({"kind": "road-slice", "kerbWidth": 3})", "kerb"},
        {R"({"kind": "road-slice", "subdivisions": 0})", "subdivisions"},
        {R"({"kind": "road-slice", "widht": 4})", "widht"},
        {R"({"kind": "box", "size": [1, 0, 1]})", "size"},
        {R"({"kind": "collision-slice", "depth": "long"})", "depth"},
        {R"({"kind": "sphere"})", "sphere"},
        {R"({"kind": "road-slice", "kerbHeight": 0, "kerbSubMesh": true})", "kerbSubMesh"},
        {R"({"kind": "road-slice", "groundWidth": 3})", "groundWidth"},
        {R"({"kind": "egg", "uMin": 0.5, "uMax": 0.5})", "uMin < uMax"},
        {R"({"kind": "egg", "segments": 2})", "segments"},
        {R"({"kind": "compound", "parts": []})", "at least one part"},
        {R"({"kind": "compound", "parts": [{"shape": "box"}, {"shape": "torus"}]})",
         "parts[1]: shape: 'torus'"},
        {R"({"kind": "compound", "parts": [{"shape": "prism", "sides": 2}]})", "parts[0]: a prism"},
        {R"({"kind": "compound", "parts": [{"shape": "box", "scale": [1, 0, 1]}]})", "scale"},
        {R"({"width": 4})", "kind"},
        {R"([1, 2])", "object"},
    };
    for (const auto& [text, mention] : cases) {
        SCOPED_TRACE(text);
        // The texts are well-formed JSON, so the refusal comes from the builder and not from the
        // parser.
        auto built = BuildMeshFromParameters(Json::parse(text));
        ASSERT_FALSE(built.ok());
        EXPECT_THAT(built.error(), HasSubstr(mention));
    }
}

// assets/Meshes/*.glb are committed; each one with a parameter file in assets/Meshes/src must be
// exactly what meshtool builds from it (the same builder and writer).
TEST(MeshBuildersTest, CommittedMeshesMatchTheirParameterFiles) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(EGGTRAIN_ASSETS_DIR) / "Meshes";
    // Rebuilt files go here, so running the test does not change the committed ones.
    TempDir dir;
    int checked = 0;
    // Read in binary mode, because newline translation on some platforms would alter the bytes
    // being compared.
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    for (const auto& entry : fs::directory_iterator(folder / "src")) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().string());
        auto built = BuildMeshFromParameters(Json::parse(read(entry.path())));
        ASSERT_TRUE(built.ok()) << built.error();
        // The pair is found by name: a parameter file egg.json stands for egg.glb in the folder
        // above.
        const std::string out = dir.path() + "/" + entry.path().stem().string() + ".glb";
        std::string error;
        ASSERT_TRUE(SaveMesh(built.value(), out, &error)) << error;
        const fs::path committed = folder / (entry.path().stem().string() + ".glb");
        // Stops here when the committed file is missing; reading it would give an empty string and
        // a less helpful mismatch. A stale file, below, does not stop the loop, so one run can
        // report several.
        ASSERT_TRUE(fs::exists(committed)) << "run: meshtool build " << entry.path() << " " << committed;
        EXPECT_EQ(read(out), read(committed))
            << "rebuild with: meshtool build " << entry.path() << " " << committed;
        ++checked;
    }
    // Without this the test would pass without comparing anything if the folder held no parameter
    // files.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace eng::test
