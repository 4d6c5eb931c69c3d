/*
 * Turns world points into normalised picture coordinates and picks out the points of the train and
 * road worth testing there. LensOf supplies the lens, ProjectToScreen divides by depth with it,
 * and OnScreen judges the result. The train and road functions read the follower's current state
 * afresh on each call and keep nothing.
 */
#include "camera/Framing.h"

#include <algorithm>
#include <cmath>

#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/LinkedSplineFollower.h"

namespace {
// Heights of the middle of the engine and of an egg above their objects' origins, scene units.
constexpr float kEngineMiddle = 0.8f;
constexpr float kEggMiddle = 0.6f;
}  // namespace

// The clamp keeps the tangent positive and finite, because ProjectToScreen divides by it: a field
// of view of 0 would give a zero divisor.
float Lens::TanHalfY() const {
    return std::tan(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)) * 0.5f);
}

Lens LensOf(const eng::Camera& camera) {
    Lens lens;
    lens.fieldOfView = camera.fieldOfView;
    const eng::Vec2Int screen = eng::InterfaceScreenSize(eng::World::Current());
    // The casts avoid integer division: 1080 by 1920 gives 0.5625, not 0. Without a usable size
    // the default aspect stays.
    if (screen.x > 0 && screen.y > 0) lens.aspect = static_cast<float>(screen.x) / static_cast<float>(screen.y);
    return lens;
}

eng::Vec3 ProjectToScreen(const eng::Vec3& position, const eng::Quat& rotation, const Lens& lens,
                          const eng::Vec3& world) {
    const eng::Vec3 local = eng::Inverse(rotation) * (world - position);
    // Points at or behind the camera are pushed far out on their own side.
    const float depth = std::max(local.z, 1e-4f);
    // With local (-2, 0, -5) the depth becomes 0.0001 and x lands hugely negative, still on the
    // left. A point straight behind keeps x and y at 0, so callers must also look at z, which is
    // returned unclamped.
    const float far = local.z > 0 ? 1.0f : 1e4f;
    return {local.x / (depth * lens.TanHalfX()) * far, local.y / (depth * lens.TanHalfY()) * far, local.z};
}

bool OnScreen(const eng::Vec3& screen, float margin) {
    // A margin of 0.12 leaves -0.88 to 0.88 on both axes.
    const float edge = 1 - margin;
    return screen.z > 0 && std::fabs(screen.x) <= edge && std::fabs(screen.y) <= edge;
}

std::vector<eng::Vec3> TrainHeadPoints(SplineFollower& master) {
    const eng::Transform& head = master.transform();
    std::vector<eng::Vec3> points{head.position() + head.up() * kEngineMiddle};
    for (const eng::Ref<LinkedSplineFollower>& ref : master.linkedFollowers) {
        const LinkedSplineFollower* row = ref.Get();
        if (!row) continue;
        for (const eng::Ref<Eggy>& egg : row->eggies)
            if (const Eggy* e = egg.Get()) points.push_back(e->transform().position() + e->transform().up() * kEggMiddle);
        // Only the first row that still exists.
        break;
    }
    return points;
}

std::vector<eng::Vec3> TrainEggPoints(SplineFollower& master) {
    std::vector<eng::Vec3> points;
    for (const eng::Ref<LinkedSplineFollower>& ref : master.linkedFollowers)
        if (const LinkedSplineFollower* row = ref.Get())
            for (const eng::Ref<Eggy>& egg : row->eggies)
                if (const Eggy* e = egg.Get())
                    points.push_back(e->transform().position() + e->transform().up() * kEggMiddle);
    return points;
}

eng::Vec3 RoadPointAhead(SplineFollower& master, float distance) {
    eng::Vec3 at = master.transform().position();
    if (master.splines.empty()) return at;
    const auto& samples = master.NormalizedOrientedPoints();
    if (samples.empty()) return at;
    int spline = std::clamp(master.CurrentSplineIndex(), 0, static_cast<int>(samples.size()) - 1);
    // The next sample ahead of the master: the end of its current segment.
    int next = std::max(master.CurrentPointIndex(), 0) + 1;
    float left = distance;
    // Later splines start at sample 1, so the step across a join runs straight from the previous
    // spline's last point.
    for (; spline < static_cast<int>(samples.size()); ++spline, next = 1) {
        const auto& points = samples[static_cast<size_t>(spline)];
        for (; next < static_cast<int>(points.size()); ++next) {
            const eng::Vec3 p = points[static_cast<size_t>(next)].Position();
            const float step = glm::distance(at, p);
            // With 10 units to go and samples 4 apart, two steps leave 2, and the result lies
            // halfway along the third.
            if (step >= left) return at + (p - at) * (left / step);
            left -= step;
            at = p;
        }
    }
    return at;
}
