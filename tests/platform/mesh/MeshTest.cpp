// Which meshes read as closed solids: the renderer skips their backs in the shadow pass, so a
// mesh wrongly read as closed would lose shadow, and one wrongly read as open costs twice the work.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/mesh/Mesh.h"
#include "platform/mesh/MeshBuilders.h"
#include "platform/mesh/MeshIO.h"

namespace eng::test {
namespace {

Mesh Box() {
    BoxParams p;
    p.size = Vec3(1.0f, 2.0f, 0.5f);
    return BuildBox(p).value();
}

Mesh Egg(int segments, int rings) {
    EggParams p;
    p.segments = segments;
    p.rings = rings;
    return BuildEgg(p).value();
}

// Every triangle turned over: the fronts face in.
void TurnInsideOut(Mesh& m) {
    for (auto& sub : m.subMeshes)
        for (size_t t = 0; t < sub.size(); t += 3) std::swap(sub[t + 1], sub[t + 2]);
}

TEST(MeshTest, ClosedSolids) {
    struct Case {
        const char* what;
        std::function<Mesh()> make;
        bool closed;
    };
    const Case cases[] = {
        // The box has split normals: its corners are separate vertices at one position.
        {"a box", [] { return Box(); }, true},
        {"a box split over two sub-meshes",
         [] {
             Mesh m = Box();
             std::vector<uint32_t> all;
             for (const auto& s : m.subMeshes) all.insert(all.end(), s.begin(), s.end());
             m.subMeshes = {std::vector<uint32_t>(all.begin(), all.begin() + 18),
                            std::vector<uint32_t>(all.begin() + 18, all.end())};
             return m;
         },
         true},
        {"a box without one face",
         [] {
             Mesh m = Box();
             auto& last = m.subMeshes.back();
             last.resize(last.size() - 6);
             return m;
         },
         false},
        {"a box inside out",
         [] {
             Mesh m = Box();
             TurnInsideOut(m);
             return m;
         },
         false},
        {"a box with one triangle turned over",
         [] {
             Mesh m = Box();
             std::swap(m.subMeshes[0][1], m.subMeshes[0][2]);
             return m;
         },
         false},
        {"a box with one face drawn twice",
         [] {
             Mesh m = Box();
             auto& s = m.subMeshes[0];
             std::vector<uint32_t> face(s.begin(), s.begin() + 6);
             s.insert(s.end(), face.begin(), face.end());
             return m;
         },
         false},
        {"a coarse egg (seam and poles)", [] { return Egg(10, 6); }, true},
        {"a fine egg", [] { return Egg(32, 20); }, true},
        {"a single quad",
         [] {
             Mesh m;
             m.vertices = {Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 0, 0)};
             m.subMeshes = {{0, 1, 2, 0, 2, 3}};
             return m;
         },
         false},
        {"no triangles", [] { return Mesh(); }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.make().IsClosedSolid(), c.closed) << c.what;
}

// The eggs are most of what casts shadows in play: their shadow mesh must stay closed.
TEST(MeshTest, EggMeshesAreClosedSolids) {
    for (const char* file : {"Meshes/Egg.glb", "Meshes/Egg_LOD1.glb", "Meshes/Egg_LOD2.glb", "Meshes/Egg_LOD3.glb"}) {
        auto mesh = LoadMesh(std::string(EGGTRAIN_ASSETS_DIR) + "/" + file);
        ASSERT_TRUE(mesh.ok()) << file;
        EXPECT_TRUE(mesh.value()->IsClosedSolid()) << file;
    }
}

}  // namespace
}  // namespace eng::test
