// The main scene's layer collision matrix against what the game's colliders listen for: every pair
// of layers whose contacts some component hears must touch, and every pair that nobody hears and
// that holds no dynamic body must be ignored (Bullet would test those pairs every step for
// nothing: obstacle boxes and train eggs against the road mesh).
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "flow/GameControl.h"
#include "obstacles/CameraChanger.h"
#include "obstacles/TriggerWinOrLose.h"
#include "platform/physics/Physics.h"
#include "train/EggCollisionSender.h"
#include "train/Eggy.h"

namespace {

class ContactLayersTest : public GameFixture {};

// What one collider can take part in.
struct Side {
    int layer = 0;
    bool trigger = false;
    bool body = false;
    bool dynamic = false;
    // Layers whose trigger contacts, and whose collisions, a component on its object acts on.
    eng::LayerMask hearsTriggers, hearsCollisions;
};

// The masks the listeners of the game filter their contacts with.
Side SideOf(eng::Collider& c) {
    Side s;
    s.layer = c.gameObject().layer();
    s.trigger = c.isTrigger;
    eng::Rigidbody* rb = nullptr;
    for (eng::Transform* t = &c.transform(); t && !rb; t = t->parent()) rb = t->gameObject().GetComponent<eng::Rigidbody>();
    s.body = rb != nullptr;
    s.dynamic = rb && !rb->isKinematic && !c.isTrigger;
    const GameControl& control = *GameControl::I();
    eng::GameObject& go = c.gameObject();
    // An egg collects on trigger contacts with the train's layers and cracks on collisions with
    // the obstacles' layers.
    if (go.GetComponent<EggCollisionSender>()) {
        s.hearsTriggers.value |= control.followedObjLayerMask.value;
        s.hearsCollisions.value |= control.staticObjLayerMask.value;
    }
    if (go.GetComponent<CameraChanger>()) s.hearsTriggers.value |= control.followedObjLayerMask.value;
    if (auto* zone = go.GetComponent<TriggerWinOrLose>()) s.hearsTriggers.value |= zone->characterLayerMask.value;
    return s;
}

bool Hears(const Side& listener, const Side& other) {
    const bool trigger = listener.trigger || other.trigger;
    return (trigger ? listener.hearsTriggers : listener.hearsCollisions).Contains(other.layer);
}

TEST_F(ContactLayersTest, MainSceneIgnoresExactlyThePairsNobodyHears) {
    LoadMain();
    // The first level's road (its generated colliders) and train.
    Frames(3);
    // Every obstacle, zone and egg the pieces can hold: a road egg, and a cracked one whose shells
    // fall (the train's eggs are there already).
    for (const char* folder : {"Obstacles", "Zones", "Eggs"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(EGGTRAIN_ASSETS_DIR) + "/" + folder)) {
            if (entry.path().extension() != ".json") continue;
            eng::TemplateRef t = world->content().Load(std::string(folder) + "/" + entry.path().stem().string());
            ASSERT_TRUE(t) << log.Dump();
            eng::Instantiate(*t, eng::Vec3(0, -100, 0), eng::Quat(1, 0, 0, 0));
            if (Eggy* egg = eng::Instantiate(*t, eng::Vec3(0, -100, 0), eng::Quat(1, 0, 0, 0)).GetComponent<Eggy>())
                egg->Crack(CrackType::RotatingObj1);
        }
    std::vector<Side> sides;
    std::set<int> layers;
    for (eng::Collider* c : world->FindObjectsOfType<eng::Collider>()) {
        if (!c->enabled()) continue;
        sides.push_back(SideOf(*c));
        layers.insert(sides.back().layer);
    }
    // At least the road, train eggs, obstacles, pickups and zones, and shells (a layer added later
    // is checked like these).
    for (int layer : {0, 8, 9, 10, 11}) EXPECT_TRUE(layers.count(layer)) << "no collider on layer " << layer;

    eng::PhysicsWorld& physics = eng::Physics();
    for (int a : layers)
        for (int b : layers) {
            if (b < a) continue;
            bool heard = false, moved = false, tested = false;
            std::string why;
            for (const Side& x : sides)
                for (const Side& y : sides) {
                    if (x.layer != a || y.layer != b || !(x.body || y.body)) continue;
                    tested = true;
                    if (Hears(x, y) || Hears(y, x)) heard = true;
                    if ((x.dynamic && !y.trigger) || (y.dynamic && !x.trigger)) moved = true;
                }
            const bool touch = !physics.GetIgnoreLayerCollision(a, b);
            const std::string pair = "layers " + std::to_string(a) + " and " + std::to_string(b);
            if (heard) { EXPECT_TRUE(touch) << pair << ": a listener acts on their contacts"; }
            // Whether a dynamic body (a shell) bounces off something is the scene's choice.
            if (tested && !heard && !moved) { EXPECT_FALSE(touch) << pair << ": nothing hears their contacts"; }
        }
}

}  // namespace
