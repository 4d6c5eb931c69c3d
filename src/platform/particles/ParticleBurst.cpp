/*
 * Throws a burst of particles out in a cone around the object's local +Y axis and moves them frame
 * by frame until their lifetime ends. Enabling the component empties the shared particle list and
 * fills it through Emit; Update then ages, moves and restyles the entries and drops the expired
 * ones, and disabling empties the list again. Position and rotation are read once per burst, so
 * particles already out do not follow the object when it moves.
 */
#include "platform/particles/ParticleBurst.h"

#include <algorithm>
#include <cmath>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"

namespace eng {

void ParticleBurst::Describe(FieldList<ParticleBurst>& f) {
    f.Add("count", &ParticleBurst::count);
    f.Add("speedMin", &ParticleBurst::speedMin);
    f.Add("speedMax", &ParticleBurst::speedMax);
    f.Add("coneAngle", &ParticleBurst::coneAngle);
    f.Add("gravity", &ParticleBurst::gravity);
    f.Add("lifetime", &ParticleBurst::lifetime);
    f.Add("sizeOverLife", &ParticleBurst::sizeOverLife);
    f.Add("colorOverLife", &ParticleBurst::colorOverLife);
    f.Add("mesh", &ParticleBurst::mesh);
    f.Add("material", &ParticleBurst::material);
    f.Add("seed", &ParticleBurst::seed);
}

// Adds to the particles already alive; only OnEnable clears first. The negated test also turns
// away a NaN lifetime, which Update divides by.
void ParticleBurst::Emit() {
    // Content is checked here rather than at load: the fields are public and code may set them too.
    if (!(lifetime > 0) || !std::isfinite(lifetime)) return;
    int n = std::max(count, 0);
    if (n > kMaxCount) {
        Log::Warning(LogSource(), "count " + std::to_string(count) + " is more than " +
                                      std::to_string(kMaxCount) + "; the burst is capped");
        n = kMaxCount;
    }
    // The generator is kept after the first seeded burst, so later bursts continue its sequence
    // rather than repeat it. Going through uint32_t avoids sign extension: seed -1 becomes
    // 4294967295.
    if (seed != 0 && !ownRandom_) ownRandom_.emplace(static_cast<uint64_t>(static_cast<uint32_t>(seed)));
    RandomSource& random = seed != 0 ? *ownRandom_ : gameObject().world().random();
    const Transform& t = transform();
    const Vec3 origin = t.position();
    const Quat rotation = t.rotation();
    // Measured from the axis to the edge: 0 shoots straight along +Y, 90 fills a half sphere and
    // 180 (cosine -1) the whole one.
    const float cone = Clamp(std::isfinite(coneAngle) ? coneAngle : 0.0f, 0.0f, 180.0f);
    const float cosCone = std::cos(cone * kDeg2Rad);
    particles_.reserve(particles_.size() + static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Uniform over the spherical cap: cos(theta) uniform in [cos(cone), 1].
        const float cosTheta = random.Range(cosCone, 1.0f);
        // Rounding could push the difference just below zero, and its root would be NaN.
        const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
        const float phi = random.Range(0.0f, 360.0f) * kDeg2Rad;
        const Vec3 local(sinTheta * std::cos(phi), cosTheta, sinTheta * std::sin(phi));
        const float speed = random.Range(speedMin, speedMax);
        Particle p;
        p.position = origin;
        p.velocity = rotation * local * speed;
        p.age = 0;
        p.size = sizeOverLife.Evaluate(0);
        p.color = colorOverLife.Evaluate(0);
        particles_.push_back(p);
    }
}

void ParticleBurst::OnEnable() {
    // Each activation is a fresh burst: a pooled effect restarts rather than piling up.
    particles_.clear();
    Emit();
}

void ParticleBurst::OnDisable() {
    particles_.clear();
}

void ParticleBurst::Update() {
    if (particles_.empty()) return;
    const float dt = gameObject().world().time().deltaTime;
    const float g = std::isfinite(gravity) ? gravity : 0.0f;
    for (Particle& p : particles_) {
        p.age += dt;
        // Semi-implicit Euler: velocity first, then position with the new velocity.
        p.velocity.y -= g * dt;
        p.position += p.velocity * dt;
        // At age 0.5 of lifetime 2 the curves are read at 0.25.
        const float life = Clamp01(p.age / lifetime);
        p.size = sizeOverLife.Evaluate(life);
        p.color = colorOverLife.Evaluate(life);
    }
    std::erase_if(particles_, [&](const Particle& p) { return p.age >= lifetime; });
}

void RegisterParticleComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry::Get().Add<ParticleBurst>("ParticleBurst");
}

}  // namespace eng
