// The cost of one physics step of a level in play: 60 eggs (one sphere collider and a kinematic body
// each) riding a train along a road of 20 mesh pieces (1,000 triangles each), past 10 kinematic
// obstacles that turn by MoveRotation every step. The train moves by its transform, as the rows do.
// Eggs touch the road all the time, and those sphere-against-mesh tests are most of the cost; the
// second figure has the egg and road layers ignoring each other (the layer matrix in content can do
// that when nothing listens to those contacts). Also: one downward ray cast onto the road, as the
// ground probe makes them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/EngineServices.h"
#include "platform/core/Log.h"
#include "platform/mesh/Mesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Raycast.h"
#include "platform/scene/World.h"

namespace {

constexpr int kPieces = 20;
constexpr float kPieceLength = 10;
constexpr float kRoadWidth = 6;
constexpr int kEggs = 60;
constexpr int kEggsPerRow = 3;
constexpr int kObstacles = 10;
constexpr float kStep = 0.02f;
// Units per second.
constexpr float kTrainSpeed = 8;

// A gently rolling strip: 10 x 50 quads, 1,000 triangles.
std::shared_ptr<eng::Mesh> RoadPiece() {
    auto m = std::make_shared<eng::Mesh>("Piece");
    const int across = 10, along = 50;
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i <= across; ++i) {
            const float x = kRoadWidth * (static_cast<float>(i) / across - 0.5f);
            const float z = kPieceLength * static_cast<float>(j) / along;
            m->vertices.emplace_back(x, 0.05f * std::sin(z * 1.3f) * std::cos(x), z);
        }
    std::vector<uint32_t> tris;
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < across; ++i) {
            const uint32_t a = static_cast<uint32_t>(j * (across + 1) + i), b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(across + 1), d = c + 1;
            tris.insert(tris.end(), {a, c, b, b, c, d});
        }
    m->subMeshes = {tris};
    m->RecalculateBounds();
    return m;
}

// Counts what an egg hears, so delivery is part of the cost.
class EggProbe : public eng::Component {
public:
    long long contacts = 0;

protected:
    void OnCollisionEnter(const eng::Collision&) override { ++contacts; }
    void OnTriggerEnter(eng::Collider&) override { ++contacts; }
};

struct Level {
    std::unique_ptr<eng::World> world;
    eng::Transform* train = nullptr;
    std::vector<eng::Rigidbody*> obstacles;
    float z = 0;
    float angle = 0;

    explicit Level(bool eggsTouchRoad) {
        eng::Log::SetStderr(false);
        world = std::make_unique<eng::EngineWorld>();
        world->time().fixedDeltaTime = kStep;
        if (!eggsTouchRoad) eng::Physics().IgnoreLayerCollision(9, 10);
        eng::GameObject& road = world->CreateObject("Road");
        for (int p = 0; p < kPieces; ++p) {
            eng::GameObject& piece = world->CreateObject("Piece", &road.transform());
            piece.SetLayer(10);
            piece.transform().SetPosition(eng::Vec3(0, 0, kPieceLength * static_cast<float>(p)));
            piece.AddComponent<eng::MeshCollider>().sharedMesh = RoadPiece();
        }
        eng::GameObject& trainObject = world->CreateObject("Train");
        train = &trainObject.transform();
        for (int e = 0; e < kEggs; ++e) {
            eng::GameObject& egg = world->CreateObject("Egg", train);
            egg.SetLayer(9);
            egg.transform().SetLocalPosition(eng::Vec3(static_cast<float>(e % kEggsPerRow) - 1.0f, 0.35f,
                                                       -static_cast<float>(e / kEggsPerRow)));
            egg.AddComponent<eng::Rigidbody>().isKinematic = true;
            egg.AddComponent<eng::SphereCollider>().radius = 0.35f;
            egg.AddComponent<EggProbe>();
        }
        for (int o = 0; o < kObstacles; ++o) {
            eng::GameObject& bar = world->CreateObject("Obstacle");
            bar.SetLayer(11);
            bar.transform().SetPosition(eng::Vec3(0, 0.5f, 15.0f + 18.0f * static_cast<float>(o)));
            auto& body = bar.AddComponent<eng::Rigidbody>();
            body.isKinematic = true;
            bar.AddComponent<eng::BoxCollider>().size = eng::Vec3(4, 0.5f, 0.5f);
            obstacles.push_back(&body);
        }
        // Builds the shapes and the BVHs before timing.
        eng::Physics().SyncTransforms();
    }

    void Step() {
        z += kTrainSpeed * kStep;
        // Back to the start before the train's tail leaves the road.
        if (z > kPieceLength * kPieces - 5) z = static_cast<float>(kEggs / kEggsPerRow);
        train->SetPosition(eng::Vec3(0, 0, z));
        angle += 180 * kStep;
        for (eng::Rigidbody* body : obstacles) body->MoveRotation(eng::Euler(0, angle, 0));
        eng::Physics().OnFixedStep();
    }
};

void BM_PhysicsFixedStep(benchmark::State& state) {
    Level level(state.range(0) != 0);
    // Past the first contacts, so the figure is the steady state.
    for (int i = 0; i < 50; ++i) level.Step();
    for (auto _ : state) level.Step();
    state.counters["pairs"] = eng::Physics().TouchingPairCount();
    state.counters["objects"] = eng::Physics().CollisionObjectCount();
}
BENCHMARK(BM_PhysicsFixedStep)->ArgName("eggsTouchRoad")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GroundProbe(benchmark::State& state) {
    Level level(true);
    float x = -2.5f;
    eng::RaycastHit hit{};
    for (auto _ : state) {
        x = x > 2.5f ? -2.5f : x + 0.01f;
        benchmark::DoNotOptimize(eng::Raycast(eng::Vec3(x, 20, 95), eng::Vec3(0, -1, 0), 40, hit));
    }
}
BENCHMARK(BM_GroundProbe)->Unit(benchmark::kMicrosecond);

}  // namespace
