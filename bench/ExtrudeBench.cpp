// The cost of extruding road meshes along splines, as a level build does it.
//   Extrude/LongPiece: one 100-unit piece, a 200-vertex base mesh, three levels of detail and a
//                      collision mesh.
//   Extrude/Road20:    twenty joined 10-unit pieces with the game's own road meshes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/EngineServices.h"
#include "platform/EngineTypes.h"
#include "platform/core/Log.h"
#include "platform/mesh/MeshBuilders.h"
#include "platform/mesh/MeshIO.h"
#include "platform/scene/World.h"
#include "splines/Register.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace {

// Fewer subdivisions give a coarser slice, so one builder can supply each level of detail. The
// mesh is shared and const, so a profile can hand it to many pieces.
std::shared_ptr<const eng::Mesh> RoadSlice(int subdivisions) {
    eng::RoadSliceParams p;
    p.subdivisions = subdivisions;
    return std::make_shared<eng::Mesh>(eng::BuildRoadSlice(p).value());
}

// The curve length goes in before Reset, so the spline is reset with it already in place. The
// world owns the object, so the returned reference is good only while that world lives. The caller
// still has to set a mesh generation profile before calling ExtrudeMesh.
SplineMeshRenderer& Piece(eng::World& world, float length, eng::Transform* parent) {
    eng::GameObject& go = world.CreateObject("Piece", parent);
    Spline& spline = go.AddComponent<Spline>();
    spline._newCurveLength = length;
    spline.Reset();
    return go.AddComponent<SplineMeshRenderer>();
}

void BM_ExtrudeLongPiece(benchmark::State& state) {
    eng::Log::SetStderr(false);
    eng::RegisterEngineComponents();
    RegisterSplineComponents();
    eng::EngineWorld world;
    auto profile = std::make_shared<SMR_MeshGenerationProfile>();
    // 85 subdivisions: (85 + 15) vertices a ring, two rings.
    profile->baseMeshLODS = {RoadSlice(85), RoadSlice(20), RoadSlice(4)};
    eng::CollisionSliceParams collider;
    profile->meshColliders = {std::make_shared<eng::Mesh>(eng::BuildCollisionSlice(collider).value())};
    SplineMeshRenderer& piece = Piece(world, 100, nullptr);
    piece._meshGenerationProfile = profile;
    // One untimed build first, so that work done only on a piece's first extrusion stays out of
    // the figure.
    piece.ExtrudeMesh();
    for (auto _ : state) {
        // The extrusion itself, not a cached build.
        state.PauseTiming();
        SplineMeshRenderer::ClearExtrusionCache();
        state.ResumeTiming();
        piece.ExtrudeMesh();
        benchmark::DoNotOptimize(piece._vertices.data());
    }
    state.counters["base vertices"] = static_cast<double>(profile->baseMeshLODS[0]->vertexCount());
    state.counters["LOD0 vertices"] = static_cast<double>(piece._generatedMeshes[0]->_mesh->vertexCount());
    eng::Log::SetStderr(true);
}
BENCHMARK(BM_ExtrudeLongPiece)->Name("Extrude/LongPiece")->Unit(benchmark::kMillisecond);

void BM_ExtrudeRoad20(benchmark::State& state) {
    eng::Log::SetStderr(false);
    eng::RegisterEngineComponents();
    RegisterSplineComponents();
    auto profile = std::make_shared<SMR_MeshGenerationProfile>();
    const std::string folder = std::string(EGGTRAIN_ASSETS_DIR) + "/Meshes/";
    for (const char* name : {"RoadSlice", "RoadSlice_LOD1", "RoadSlice_LOD2"})
        profile->baseMeshLODS.push_back(eng::LoadMesh(folder + name + ".glb").value());
    // The meshes are read from disk once, before the loop, so file loading is not timed. The
    // profile outlives each iteration's world and serves all the pieces.
    profile->meshColliders = {eng::LoadMesh(folder + "RoadCollider.glb").value()};
    for (auto _ : state) {
        state.PauseTiming();
        SplineMeshRenderer::ClearExtrusionCache();
        auto world = std::make_unique<eng::EngineWorld>();
        eng::GameObject& road = world->CreateObject("Road");
        std::vector<SplineMeshRenderer*> pieces;
        for (int i = 0; i < 20; ++i) {
            pieces.push_back(&Piece(*world, 10, &road.transform()));
            pieces.back()->_meshGenerationProfile = profile;
            // Each new piece is joined to the one before it: piece 0 to piece 1 when i is 1, and
            // so on, 19 joins for 20 pieces.
            if (i > 0) pieces[i - 1]->GetSpline()->ConnectTarget(pieces[i]->gameObject());
        }
        state.ResumeTiming();
        // Extrusion starts only after the whole road is joined. The cache is emptied once per
        // iteration, not between pieces, so what one piece leaves in it is there for the next.
        for (SplineMeshRenderer* p : pieces) p->ExtrudeMesh();
        state.PauseTiming();
        // Tearing down the world is kept out of the time. It also destroys the pieces, so the
        // pointers in the vector must not be used after this.
        world.reset();
        state.ResumeTiming();
    }
    eng::Log::SetStderr(true);
}
BENCHMARK(BM_ExtrudeRoad20)->Name("Extrude/Road20")->Unit(benchmark::kMillisecond);

}  // namespace
