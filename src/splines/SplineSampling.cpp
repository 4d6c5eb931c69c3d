// The spline read as a curve: evaluation at t, evenly spaced samples (optionally dropped onto the
// ground) and its length.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Raycast.h"
#include "splines/Spline.h"
#include "splines/SplineDetail.h"
#include "splines/SplineMeshRenderer.h"

using eng::Quat;
using eng::Vec3;
using spline_detail::LocalTangent;

namespace {

// Cap on Bezier evaluations per curve while sampling, so that absurd coordinates or resolutions end.
constexpr float kMaxStepsPerCurve = 1e7f;
// Cap on the points of one sampling.
constexpr float kMaxPoints = 1e7f;

// m * (v, w) as glm computes it (the same operations in the same order, so the same bits), inlined:
// the sampling loops call it for every point.
inline Vec3 Mul(const eng::Mat4& m, const Vec3& v, float w) {
    return Vec3((m[0][0] * v.x + m[1][0] * v.y) + (m[2][0] * v.z + m[3][0] * w),
                (m[0][1] * v.x + m[1][1] * v.y) + (m[2][1] * v.z + m[3][1] * w),
                (m[0][2] * v.x + m[1][2] * v.y) + (m[2][2] * v.z + m[3][2] * w));
}

// The local-to-world mapping of the spline's transform, read once per query: the sampling evaluates
// thousands of points and must not walk the parent chain for each.
struct Space {
    explicit Space(const eng::Transform& t) : matrix(t.localToWorldMatrix()), rotation(t.rotation()) {}
    Space(const eng::Mat4& m, const Quat& r) : matrix(m), rotation(r) {}
    Vec3 Point(const Vec3& p) const { return Mul(matrix, p, 1.0f); }
    // Rotation and scale, no translation.
    Vec3 Vector(const Vec3& v) const { return Mul(matrix, v, 0.0f); }
    // Rotation only.
    Vec3 Direction(const Vec3& d) const { return rotation * d; }

    eng::Mat4 matrix;
    Quat rotation;
};

// The curve that holds t: its first control point and the local parameter on it.
struct Selection {
    int start;
    float s;
};

Selection Select(const std::vector<Vec3>& points, float t) {
    const int count = static_cast<int>(points.size());
    if (count < 4)
        throw eng::IndexOutOfRangeError("a spline of " + std::to_string(count) + " points has no curve");
    if (t >= 1.0f) return {count - 4, 1.0f};
    const int n = (count - 1) / 3;
    // NaN and negative t both select the start.
    const float u = (t > 0.0f ? t : 0.0f) * static_cast<float>(n);
    // t just below 1 can round u up to n; that is still the last curve.
    const int c = std::min(static_cast<int>(u), n - 1);
    return {3 * c, u - static_cast<float>(c)};
}

// A curve's four rotations, each turned into the hemisphere of the one before: q and -q are the
// same rotation, but blended as 4-vectors they cancel out.
void AlignRotations(const Quat* in, Quat out[4]) {
    out[0] = in[0];
    for (int k = 1; k < 4; ++k) out[k] = glm::dot(in[k], out[k - 1]) < 0.0f ? -in[k] : in[k];
}

// The aligned rotations of the curve starting at control point start.
void CurveRotations(const std::vector<Quat>& rotations, int start, Quat out[4]) {
    if (start < 0 || static_cast<size_t>(start) + 4 > rotations.size())
        throw eng::IndexOutOfRangeError("control point rotations " + std::to_string(start) + ".." +
                                        std::to_string(start + 3) + " are outside a list of " +
                                        std::to_string(rotations.size()));
    AlignRotations(&rotations[start], out);
}

// One sample of one curve; the position stays in local space, everything else is in world space.
// r holds the curve's rotations already in one hemisphere.
OrientedPoint Sample(const Space& space, const Vec3* p, const Quat* r, const Vec3& n0, const Vec3& n1,
                     float s) {
    const Vec3 position = Bezier::GetPoint(p[0], p[1], p[2], p[3], s);
    // The blend of unit quaternions is shorter than one between the knots.
    const Quat blend = eng::Normalized(Bezier::GetPointRotation(r[0], r[1], r[2], r[3], s));
    const Vec3 forward = eng::Normalized(space.Vector(LocalTangent(p[0], p[1], p[2], p[3], s)));
    const Vec3 normal = space.Direction(eng::Normalized(eng::Lerp(n0, n1, s)));
    const Quat rotation = blend * eng::LookRotation(forward, normal);
    return OrientedPoint(position, rotation, forward, rotation * eng::kUp);
}

const Vec3& KnotNormal(const std::vector<Vec3>& normals, int knot) {
    return eng::At(normals, knot);
}

// Switches off what the ground probe must not hit, and back on when it goes out of scope.
class ProbeClearance {
public:
    explicit ProbeClearance(Spline& spline) {
        for (eng::MeshCollider* c : spline.GetComponentsInChildren<eng::MeshCollider>())
            if (c->enabled()) {
                c->SetEnabled(false);
                colliders_.emplace_back(c);
            }
        for (SMR_IgnoredObject* tag : spline.gameObject().world().FindObjectsOfType<SMR_IgnoredObject>()) {
            eng::GameObject& go = tag->gameObject();
            if (!go.activeInHierarchy() || !go.activeSelf()) continue;
            go.SetActive(false);
            objects_.emplace_back(&go);
        }
    }
    ~ProbeClearance() {
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it)
            if (eng::GameObject* go = it->Get()) go->SetActive(true);
        for (auto& c : colliders_)
            if (eng::MeshCollider* collider = c.Get()) collider->SetEnabled(true);
    }
    ProbeClearance(const ProbeClearance&) = delete;
    ProbeClearance& operator=(const ProbeClearance&) = delete;

private:
    std::vector<eng::Ref<eng::MeshCollider>> colliders_;
    std::vector<eng::Ref<eng::GameObject>> objects_;
};

}  // namespace

// ---- samples and curves ----

int Spline::GetCurveStartingPointIndex(float t) const {
    return Select(_controlPointsPositions, t).start;
}

int Spline::GetCurveStartingPointIndex(int orientedPointIndex) const {
    const size_t count = _orientedPoints.size();
    // With fewer than two samples every index stands for the start.
    const float t = count > 1 ? static_cast<float>(orientedPointIndex) / static_cast<float>(count - 1) : 0.0f;
    return GetCurveStartingPointIndex(t);
}

int Spline::GetClosestOrientedPointIndex(float t, bool alwaysRoundToLowerIndex) {
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    if (_orientedPoints.empty()) CalculateOrientedPoints(1, true, 10);
    if (_orientedPoints.empty()) return 0;
    const float v = t * static_cast<float>(_orientedPoints.size() - 1);
    return alwaysRoundToLowerIndex ? static_cast<int>(v) : eng::RoundToInt(v);
}

// ---- evaluation ----

Vec3 Spline::GetPoint(float t) const {
    const Selection sel = Select(_controlPointsPositions, t);
    const Vec3* p = &_controlPointsPositions[sel.start];
    return transform().TransformPoint(Bezier::GetPoint(p[0], p[1], p[2], p[3], sel.s));
}

Quat Spline::GetRotation(float t) const {
    const Selection sel = Select(_controlPointsPositions, t);
    Quat r[4];
    CurveRotations(_controlPointsRotations, sel.start, r);
    return eng::Normalized(Bezier::GetPointRotation(r[0], r[1], r[2], r[3], sel.s));
}

Vec3 Spline::GetNormal(float t) const {
    const Selection sel = Select(_controlPointsPositions, t);
    const int knot = sel.start / 3;
    return GetNormal(KnotNormal(_controlPointsNormals, knot), KnotNormal(_controlPointsNormals, knot + 1),
                     sel.s);
}

Vec3 Spline::GetNormal(const Vec3& n0, const Vec3& n1, float s) const {
    return transform().TransformDirection(eng::Normalized(eng::Lerp(n0, n1, s)));
}

Vec3 Spline::GetVelocity(float t) const {
    const Selection sel = Select(_controlPointsPositions, t);
    const Vec3* p = &_controlPointsPositions[sel.start];
    return GetVelocity(p[0], p[1], p[2], p[3], sel.s);
}

Vec3 Spline::GetVelocity(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float s) const {
    return transform().TransformVector(Bezier::GetFirstDerivative(p0, p1, p2, p3, s));
}

Vec3 Spline::GetDirection(float t) const {
    const Selection sel = Select(_controlPointsPositions, t);
    const Vec3* p = &_controlPointsPositions[sel.start];
    return GetDirection(p[0], p[1], p[2], p[3], sel.s);
}

Vec3 Spline::GetDirection(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float s) const {
    return eng::Normalized(transform().TransformVector(LocalTangent(p0, p1, p2, p3, s)));
}

OrientedPoint Spline::GetOrientedPoint(float t) const {
    const Selection sel = Select(_controlPointsPositions, t);
    Quat r[4];
    CurveRotations(_controlPointsRotations, sel.start, r);
    const int knot = sel.start / 3;
    const Space space(transform());
    OrientedPoint point =
        Sample(space, &_controlPointsPositions[sel.start], r, KnotNormal(_controlPointsNormals, knot),
               KnotNormal(_controlPointsNormals, knot + 1), sel.s);
    point._position = space.Point(point._position);
    return point;
}

OrientedPoint Spline::GetOrientedPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                                       const Quat& r0, const Quat& r1, const Quat& r2, const Quat& r3,
                                       const Vec3& n0, const Vec3& n1, float s) const {
    const Vec3 p[4] = {p0, p1, p2, p3};
    const Quat given[4] = {r0, r1, r2, r3};
    Quat r[4];
    AlignRotations(given, r);
    return Sample(Space(transform()), p, r, n0, n1, s);
}

std::vector<OrientedPoint> Spline::GetOrientedPoints(int steps) const {
    std::vector<OrientedPoint> points;
    if (steps < 1) return points;
    points.reserve(static_cast<size_t>(steps));
    // t = k / steps rather than a running sum, which can land just below 1 and add a sample.
    for (int k = 0; k < steps; ++k)
        points.push_back(GetOrientedPoint(static_cast<float>(k) / static_cast<float>(steps)));
    return points;
}

namespace {

// A spline's points, tangents and unit normals at t = k / steps in its own space: the same for every
// placement of a piece, so kept by control points, knot normals and steps.
struct LocalFrames {
    int steps = 0;
    std::vector<Vec3> controlPoints, knotNormals;
    uint64_t hash = 0;
    std::vector<Vec3> points, tangents, normals;
};

// A level has a few dozen distinct splines; an editing session would otherwise keep every version.
constexpr size_t kMaxLocalFrames = 256;

std::vector<LocalFrames>& KeptLocalFrames() {
    static std::vector<LocalFrames> kept;
    return kept;
}

uint64_t HashOf(int steps, const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    uint64_t h = 0xCBF29CE484222325ull ^ static_cast<uint64_t>(steps);
    for (const auto* list : {&a, &b}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(list->data());
        for (size_t i = 0; i < list->size() * sizeof(Vec3); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
        h = (h ^ list->size()) * 0x100000001B3ull;
    }
    return h;
}

bool SameBits(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0);
}

// An even sampling's plan depends on the control points, the spacing and the resolution alone (it
// is in the spline's own space): kept by them, bit for bit. The followers sample every piece of a
// level again when it starts, mostly at spacings an earlier level of the same pieces had.
struct KeptPlan {
    std::vector<Vec3> controlPoints;
    float spacing = 0, resolution = 0;
    uint64_t hash = 0;
    Spline::SamplePlan plan;
};

constexpr size_t kMaxKeptPlans = 512;

std::vector<KeptPlan>& KeptPlans() {
    static std::vector<KeptPlan> kept;
    return kept;
}

uint64_t PlanHashOf(const std::vector<Vec3>& points, float spacing, float resolution) {
    uint64_t h = HashOf(0, points, {});
    for (const float* v : {&spacing, &resolution}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(v);
        for (size_t i = 0; i < sizeof(float); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    }
    return h;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void Spline::ForgetKeptShapes() {
    KeptLocalFrames().clear();
    KeptPlans().clear();
}

void Spline::GetPointsDirectionsNormals(int steps, std::vector<Vec3>& points, std::vector<Vec3>& directions,
                                        std::vector<Vec3>& normals) const {
    if (steps < 1) return;
    const std::vector<Vec3>& P = _controlPointsPositions;
    const uint64_t hash = HashOf(steps, P, _controlPointsNormals);
    std::vector<LocalFrames>& kept = KeptLocalFrames();
    const LocalFrames* local = nullptr;
    for (const LocalFrames& entry : kept)
        if (entry.hash == hash && entry.steps == steps && SameBits(entry.controlPoints, P) &&
            SameBits(entry.knotNormals, _controlPointsNormals)) {
            local = &entry;
            break;
        }
    if (!local) {
        LocalFrames entry;
        entry.steps = steps;
        entry.controlPoints = P;
        entry.knotNormals = _controlPointsNormals;
        entry.hash = hash;
        for (int k = 0; k <= steps; ++k) {
            const Selection sel = Select(P, static_cast<float>(k) / static_cast<float>(steps));
            const Vec3* p = &P[sel.start];
            const int knot = sel.start / 3;
            entry.points.push_back(Bezier::GetPoint(p[0], p[1], p[2], p[3], sel.s));
            entry.tangents.push_back(LocalTangent(p[0], p[1], p[2], p[3], sel.s));
            entry.normals.push_back(eng::Normalized(eng::Lerp(KnotNormal(_controlPointsNormals, knot),
                                                              KnotNormal(_controlPointsNormals, knot + 1), sel.s)));
        }
        if (kept.size() >= kMaxLocalFrames) kept.clear();
        kept.push_back(std::move(entry));
        local = &kept.back();
    }
    // As GetPoint, GetDirection and GetNormal place them.
    const eng::Transform& t = transform();
    const eng::Mat4 matrix = t.localToWorldMatrix();
    const Quat rotation = t.rotation();
    for (size_t k = 0; k < local->points.size(); ++k) {
        points.push_back(Mul(matrix, local->points[k], 1.0f));
        directions.push_back(eng::Normalized(Mul(matrix, local->tangents[k], 0.0f)));
        normals.push_back(rotation * local->normals[k]);
    }
}

std::vector<OrientedPoint> Spline::CalculateOrientedPoints(float spacing, bool overrideSplineOrientedPoints,
                                                           float resolution) {
    std::vector<OrientedPoint> points = PlaceSamples(PlanEvenSamples(spacing, resolution));
    // A refused sampling (none, and an error logged) leaves the stored samples alone.
    if (!overrideSplineOrientedPoints || points.empty()) return points;
    _orientedPoints = std::move(points);
    return _orientedPoints;
}

std::vector<OrientedPoint> Spline::CalculateUnplacedOrientedPoints(float spacing, float resolution) {
    return PlaceUnplacedSamples(PlanEvenSamples(spacing, resolution));
}

std::vector<OrientedPoint> Spline::PlaceSamples(const SamplePlan& plan) {
    const eng::Transform& t = transform();
    return PlaceSamples(plan, t.localToWorldMatrix(), t.rotation(), true);
}

std::vector<OrientedPoint> Spline::PlaceUnplacedSamples(const SamplePlan& plan) {
    return PlaceSamples(plan, glm::scale(eng::Mat4(1.0f), transform().lossyScale()), eng::kQuatIdentity, false);
}

Spline::SamplePlan Spline::PlanEvenSamples(float spacing, float resolution) {
    SamplePlan plan;
    // Infinite spacing is allowed (just the two ends); anything else out of range would never end.
    if (!(spacing > 0.0f) || !(resolution > 0.0f) || !std::isfinite(resolution)) {
        eng::Log::Error(LogSource(), "cannot sample with spacing " + std::to_string(spacing) +
                                         " and resolution " + std::to_string(resolution) +
                                         ": both must be positive");
        return plan;
    }
    ValidateNormals();
    const std::vector<Vec3>& P = _controlPointsPositions;
    const int count = static_cast<int>(P.size());
    // Raises the index error for a spline without curves.
    Select(P, 0.0f);

    auto estimateOf = [&](int i) {
        const float chord = glm::distance(P[i], P[i + 3]);
        const float net = glm::distance(P[i], P[i + 1]) + glm::distance(P[i + 1], P[i + 2]) +
                          glm::distance(P[i + 2], P[i + 3]);
        return chord + net / 2.0f;
    };
    float total = 0.0f;
    for (int i = 0; i + 3 < count; i += 3) total += estimateOf(i);
    // Also keeps spacing far above float resolution of the distances summed below.
    if (total / spacing > kMaxPoints) {
        eng::Log::Error(LogSource(), "cannot sample a spline of about " + std::to_string(total) +
                                         " units with spacing " + std::to_string(spacing) +
                                         ": too many points");
        return plan;
    }
    const uint64_t hash = PlanHashOf(P, spacing, resolution);
    std::vector<KeptPlan>& kept = KeptPlans();
    for (const KeptPlan& entry : kept)
        if (entry.hash == hash && SameBits(entry.spacing, spacing) && SameBits(entry.resolution, resolution) &&
            SameBits(entry.controlPoints, P))
            return entry.plan;
    std::vector<SamplePlan::Point>& points = plan.points;
    // The estimate lies between the chord and the control net, close to the arc: a little headroom
    // keeps the list from growing.
    points.reserve(static_cast<size_t>(total / spacing * 1.05f) + 4);

    points.push_back({Bezier::GetPoint(P[0], P[1], P[2], P[3], 0), 0, 0});
    Vec3 previous = points.back().position;
    float carried = 0.0f;

    for (int i = 0; i + 3 < count; i += 3) {
        const Vec3* p = &P[i];
        const float step = 1.0f / std::min(estimateOf(i) * resolution, kMaxStepsPerCurve);
        // The cubic in power form, ((a s + b) s + c) s + d: the same curve in a third of the work.
        const Vec3 a = -p[0] + 3.0f * p[1] - 3.0f * p[2] + p[3];
        const Vec3 b = 3.0f * p[0] - 6.0f * p[1] + 3.0f * p[2];
        const Vec3 c = 3.0f * (p[1] - p[0]);
        const Vec3& d = p[0];
        // s = k * step rather than a running sum: the same samples without drift.
        for (int k = 1;; ++k) {
            const float s = static_cast<float>(k) * step;
            const float u = std::min(s, 1.0f);
            const Vec3 position = ((a * u + b) * u + c) * u + d;
            const float stepLength = glm::distance(previous, position);
            carried += stepLength;
            if (carried >= spacing) {
                // Emitted points lie on the step, back from its end by what overshoots the spacing,
                // and take the frame at the step's end. The step is not empty here: carried was
                // below the spacing before it.
                const Vec3 back = (previous - position) / stepLength;
                while (carried >= spacing) {
                    const float overshoot = carried - spacing;
                    points.push_back({position + back * overshoot, i, u});
                    carried = overshoot;
                }
            }
            previous = position;
            if (s > 1.0f) break;
        }
    }

    // The end: a last point close enough to it is replaced; otherwise the end is appended and the
    // last gaps are evened out. A single point is never replaced: a sampling has both ends.
    const float gap = glm::distance(points.back().position, P[count - 1]);
    const SamplePlan::Point end{Bezier::GetPoint(P[count - 4], P[count - 3], P[count - 2], P[count - 1], 1),
                                count - 4, 1};
    if (gap > spacing * 0.1f || points.size() == 1) {
        points.push_back(end);
        const int n = static_cast<int>(points.size());
        // k counts the whole gaps that share the remainder with the short one; points before the
        // first stay where they are.
        int k = 5;
        for (int j = n - 6; j <= n - 2; ++j) {
            if (j <= 0) {
                --k;
                continue;
            }
            const Vec3& before = points[j - 1].position;
            points[j].position =
                before + eng::Normalized(points[j].position - before) *
                             ((gap + static_cast<float>(k) * spacing) / static_cast<float>(k + 1));
        }
    } else {
        points.back() = end;
    }
    if (kept.size() >= kMaxKeptPlans) kept.clear();
    kept.push_back({P, spacing, resolution, hash, plan});
    return plan;
}

std::vector<OrientedPoint> Spline::PlaceSamples(const SamplePlan& plan, const eng::Mat4& matrix, const Quat& rotation,
                                                bool placed) {
    std::vector<OrientedPoint> points;
    if (plan.points.empty()) return points;
    const std::vector<Vec3>& P = _controlPointsPositions;
    const Space space(matrix, rotation);
    points.reserve(plan.points.size());
    // Consecutive points of one step share its frame.
    int curve = -1;
    float param = -1.0f;
    OrientedPoint frame;
    Quat r[4];
    for (const SamplePlan::Point& point : plan.points) {
        if (point.curve != curve || point.param != param) {
            if (point.curve != curve) CurveRotations(_controlPointsRotations, point.curve, r);
            curve = point.curve;
            param = point.param;
            frame = Sample(space, &P[curve], r, KnotNormal(_controlPointsNormals, curve / 3),
                           KnotNormal(_controlPointsNormals, curve / 3 + 1), param);
        }
        points.emplace_back(point.position, frame._rotation, frame._forward, frame._up);
    }

    // To world space, dropping points onto the ground when asked.
    const bool followTerrain = placed && _followTerrain;
    std::optional<ProbeClearance> clearance;
    if (followTerrain) clearance.emplace(*this);
    const eng::Transform& t = transform();
    const Vec3 transformForward = t.forward();
    Vec3 previousWorld = t.position() - transformForward;
    for (size_t j = 0; j < points.size(); ++j) {
        OrientedPoint& point = points[j];
        Vec3 world = space.Point(point._position);
        eng::RaycastHit hit;
        if (followTerrain && eng::Raycast(world + eng::kUp * _terrainCheckDistance, -eng::kUp,
                                          2.0f * _terrainCheckDistance, hit)) {
            world = hit.point;
            if (j == 0) previousWorld = hit.point - transformForward;
            point._forward = eng::Normalized(world - previousWorld);
            point._rotation = eng::LookRotation(point._forward, eng::kUp);
            point._up = point._rotation * eng::kUp;
        }
        point._position = world;
        previousWorld = world;
    }
    return points;
}

float Spline::GetTotalDistance(bool realDistance) {
    if (realDistance) {
        if (_orientedPoints.empty()) CalculateOrientedPoints(1, true, 10);
        float sum = 0.0f;
        for (size_t i = 1; i < _orientedPoints.size(); ++i)
            sum += glm::distance(_orientedPoints[i - 1]._position, _orientedPoints[i]._position);
        return sum;
    }
    // Ten chords; the count is fixed rather than left to a float running sum reaching 1.
    float sum = 0.0f;
    float t = 0.0f;
    Vec3 from = GetPoint(t);
    for (int i = 0; i < 10; ++i) {
        t += 0.1f;
        const Vec3 to = GetPoint(t);
        sum += glm::distance(from, to);
        from = to;
    }
    return sum;
}
