#pragma once
// A burst of simple particles, emitted each time its object becomes active.
//
// Particles live in world space: they start at the object's position, fly off inside a cone about the
// object's up axis, fall under gravity and die when their age reaches lifetime. Size and colour follow
// curves over the normalised age (0 at birth, 1 at death). Directions and speeds are drawn from the
// world's random source, so a seeded run repeats exactly, or from a source of the burst's own (seed),
// for effects that must not change the draws of everything else. Simulation runs in Update with
// deltaTime. Each particle is drawn as mesh with material, scaled by its size and tinted by its colour.
#include <memory>
#include <optional>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/core/Random.h"
#include "platform/math/Curve.h"
#include "platform/math/Gradient.h"
#include "platform/math/Maths.h"
#include "platform/mesh/MeshAsset.h"
#include "platform/render/Components.h"
#include "platform/scene/Object.h"

namespace eng {

struct Particle {
    // World space, scene units and units per second.
    Vec3 position{0.0f};
    Vec3 velocity{0.0f};
    // Seconds since birth.
    float age = 0;
    float size = 1;
    Color color{1.0f};
};

class ParticleBurst : public Component {
public:
    // Particles per burst (negative counts as 0, capped at kMaxCount).
    int count = 20;
    // Initial speed, units per second, uniform in [speedMin, speedMax].
    float speedMin = 1;
    float speedMax = 3;
    // Half-angle of the emission cone about the object's up axis, degrees (0 = straight up, 180 = any way).
    float coneAngle = 30;
    // Downward acceleration along world -Y, units per second squared.
    float gravity = 9.81f;
    // Seconds.
    float lifetime = 1;
    // Size in scene units over normalised age.
    Curve sizeOverLife = Curve::Constant(0.1f);
    Gradient colorOverLife;
    // What each particle looks like; none draws nothing.
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    // 0: draws from the world's source. Otherwise the burst's own source, seeded with this on its
    // first burst, so a cosmetic effect leaves a seeded run's other draws as they were.
    int seed = 0;

    static constexpr int kMaxCount = 10000;

    static void Describe(FieldList<ParticleBurst>& f);

    const std::vector<Particle>& Particles() const { return particles_; }
    // Emits one burst now, adding to any live particles.
    void Emit();
    void Clear() { particles_.clear(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    std::vector<Particle> particles_;
    std::optional<RandomSource> ownRandom_;
};

// Registers "ParticleBurst" with the content registry. Safe to call more than once.
void RegisterParticleComponents();

}  // namespace eng
