#include "splines/Spline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Raycast.h"
#include "splines/SplineMeshRenderer.h"

using eng::Quat;
using eng::Vec3;

namespace {

// Squared length below which a tangent counts as vanished (a handle sitting on its knot).
constexpr float kTinySqr = 1e-12f;
// Cap on Bezier evaluations per curve while sampling, so that absurd coordinates or resolutions end.
constexpr float kMaxStepsPerCurve = 1e7f;
// Cap on the points of one sampling.
constexpr float kMaxPoints = 1e7f;

// The local-to-world mapping of the spline's transform, read once per query: the sampling evaluates
// thousands of points and must not walk the parent chain for each.
struct Space {
    explicit Space(const eng::Transform& t) : matrix(t.localToWorldMatrix()), rotation(t.rotation()) {}
    Vec3 Point(const Vec3& p) const { return Vec3(matrix * eng::Vec4(p, 1.0f)); }
    // Rotation and scale, no translation.
    Vec3 Vector(const Vec3& v) const { return Vec3(matrix * eng::Vec4(v, 0.0f)); }
    // Rotation only.
    Vec3 Direction(const Vec3& d) const { return rotation * d; }

    eng::Mat4 matrix;
    Quat rotation;
};

std::string NoSuchPoint(int i, size_t count) {
    return "control point " + std::to_string(i) + " is outside a spline of " + std::to_string(count) +
           " points";
}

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

// The curve's tangent in local space. Where the derivative vanishes because a handle sits on its
// knot, the curve still has a direction there (the limit of the tangent), given by the nearest
// control point that differs.
Vec3 LocalTangent(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float s) {
    const Vec3 d = Bezier::GetFirstDerivative(p0, p1, p2, p3, s);
    if (eng::SqrMagnitude(d) > kTinySqr) return d;
    const Vec3 nearStart[] = {p1 - p0, p2 - p0, p3 - p0};
    const Vec3 nearEnd[] = {p3 - p2, p3 - p1, p3 - p0};
    for (const Vec3& v : s <= 0.5f ? nearStart : nearEnd)
        if (eng::SqrMagnitude(v) > kTinySqr) return v;
    return d;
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

// Content errors are reported once per world: the same broken piece is instantiated again and again.
void ReportContentError(const Spline& spline, const std::string& message) {
    static std::set<std::string> reported;
    static const bool registered = [] {
        eng::World::AddStaticReset([] { reported.clear(); });
        return true;
    }();
    (void)registered;
    const std::string source = spline.LogSource();
    if (reported.insert(source + '\n' + message).second) eng::Log::Error(source, message);
}

// Makes content-authored arrays agree with each other, so that evaluation never meets a missing
// entry. Empty arrays are defaults and are filled silently; arrays of the wrong length are errors.
void RepairContent(Spline& s) {
    auto& points = s._controlPointsPositions;
    if (points.empty()) {
        s.Reset();
        return;
    }
    const size_t count = points.size();
    if (count < 4) {
        ReportContentError(s, "_controlPointsPositions has " + std::to_string(count) +
                                  " points, fewer than one curve needs (4); using the default spline");
        s.Reset();
        return;
    }
    if ((count - 1) % 3 != 0) {
        const size_t kept = 3 * ((count - 1) / 3) + 1;
        ReportContentError(s, "_controlPointsPositions has " + std::to_string(count) +
                                  " points, not 3 per curve + 1; the last " + std::to_string(count - kept) +
                                  " are ignored");
        points.resize(kept);
    }
    const size_t pointCount = points.size();
    const size_t knots = (pointCount - 1) / 3 + 1;

    // Rotations written one per authored point lose their tail with the points, without a second error.
    auto& rotations = s._controlPointsRotations;
    if (!rotations.empty() && rotations.size() != pointCount && rotations.size() != count)
        ReportContentError(s, "_controlPointsRotations has " + std::to_string(rotations.size()) +
                                  " entries for " + std::to_string(pointCount) +
                                  " control points; missing ones are identity");
    rotations.resize(pointCount, eng::kQuatIdentity);

    auto& modes = s._modes;
    if (!modes.empty() && modes.size() != knots)
        ReportContentError(s, "_modes has " + std::to_string(modes.size()) + " entries for " +
                                  std::to_string(knots) + " knots; missing ones are Aligned");
    modes.resize(knots, BezierHandlesAlignment::Aligned);

    for (Vec3& n : s._controlPointsNormals) {
        const Vec3 unit = eng::Normalized(n);
        if (unit == eng::kZero3) {
            ReportContentError(s, "_controlPointsNormals has a zero normal; using (0, 1, 0)");
            n = eng::kUp;
        } else {
            n = unit;
        }
    }
    s.SetNewCurveLength(s._newCurveLength);
}

// abs(value) rounded to hundredths, halves away from zero, on the decimal the value was written as
// (12.345 stores 12.35 although the float nearest 12.345 lies just below it).
float RoundToHundredths(float value) {
    char text[64];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc()) return std::fabs(value);
    std::string digits(text, end);
    const size_t dot = digits.find('.');
    if (dot == std::string::npos || digits.size() - dot - 1 <= 2) return std::fabs(value);
    const bool up = digits[dot + 3] >= '5';
    double rounded = std::strtod(digits.substr(0, dot + 3).c_str(), nullptr);
    if (up) rounded += 0.01;
    return static_cast<float>(rounded);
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

// ---- Bezier ----

Vec3 Bezier::GetPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    return o * o * p0 + 2.0f * o * t * p1 + t * t * p2;
}

Vec3 Bezier::GetFirstDerivative(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    return 2.0f * (1.0f - t) * (p1 - p0) + 2.0f * t * (p2 - p1);
}

Vec3 Bezier::GetPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    return o * o * o * p0 + 3.0f * o * o * t * p1 + 3.0f * o * t * t * p2 + t * t * t * p3;
}

Vec3 Bezier::GetFirstDerivative(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    return 3.0f * o * o * (p1 - p0) + 6.0f * o * t * (p2 - p1) + 3.0f * t * t * (p3 - p2);
}

Quat Bezier::GetPointRotation(const Quat& r0, const Quat& r1, const Quat& r2, const Quat& r3, float t) {
    t = eng::Clamp01(t);
    const float o = 1.0f - t;
    const float w0 = o * o * o, w1 = 3.0f * o * o * t, w2 = 3.0f * o * t * t, w3 = t * t * t;
    const eng::Vec4 v = w0 * Convert::QuaternionToVector4(r0) + w1 * Convert::QuaternionToVector4(r1) +
                        w2 * Convert::QuaternionToVector4(r2) + w3 * Convert::QuaternionToVector4(r3);
    return Convert::Vector4ToQuaternion(v);
}

// ---- properties ----

int Spline::ControlPointCount() const {
    return static_cast<int>(_controlPointsPositions.size());
}

int Spline::CurveCount() const {
    return _controlPointsPositions.empty() ? 0 : static_cast<int>((_controlPointsPositions.size() - 1) / 3);
}

float Spline::Length() {
    return GetTotalDistance(false);
}

void Spline::SetLoop(bool loop) {
    if (loop == _loop) return;
    _loop = loop;
    EnforceLoop();
}

// Non-finite input is ignored by the setters: it would poison every point derived from it.
void Spline::SetNewCurveLength(float value) {
    if (!std::isfinite(value)) return;
    _newCurveLength = std::max(std::fabs(value), 1.0f);
}

void Spline::SetNewCurveAngle(float value) {
    if (!std::isfinite(value)) return;
    _newCurveAngle = RoundToHundredths(value);
}

void Spline::SetAutoHandleSpacing(float value) {
    if (!std::isfinite(value) || value == _autoHandleSpacing) return;
    _autoHandleSpacing = value;
    UpdateAllHandlesAligment();
}

const std::vector<Vec3>& Spline::ControlPointsNormals() {
    ValidateNormals();
    return _controlPointsNormals;
}

// ---- queries ----

namespace {
// The knot that owns control point i, after checking that i is a control point: (i + 1) / 3 alone
// would map -1 and the index one past the end onto real knots.
int KnotOf(const std::vector<Vec3>& points, int i) {
    if (i < 0 || static_cast<size_t>(i) >= points.size())
        throw eng::IndexOutOfRangeError(NoSuchPoint(i, points.size()));
    return (i + 1) / 3;
}
}  // namespace

Vec3 Spline::GetControlPointPosition(int i) {
    if (_controlPointsPositions.empty()) Reset();
    return eng::At(_controlPointsPositions, i);
}

Quat Spline::GetControlPointRotation(int i) const {
    return eng::At(_controlPointsRotations, i);
}

BezierHandlesAlignment Spline::GetHandlesAlignment(int i) const {
    return eng::At(_modes, KnotOf(_controlPointsPositions, i));
}

Vec3 Spline::GetControlPointNormal(int i) {
    ValidateNormals();
    return eng::At(_controlPointsNormals, KnotOf(_controlPointsPositions, i));
}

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

std::vector<OrientedPoint> Spline::CalculateOrientedPoints(float spacing, bool overrideSplineOrientedPoints,
                                                           float resolution) {
    // Infinite spacing is allowed (just the two ends); anything else out of range would never end.
    if (!(spacing > 0.0f) || !(resolution > 0.0f) || !std::isfinite(resolution)) {
        eng::Log::Error(LogSource(), "cannot sample with spacing " + std::to_string(spacing) +
                                         " and resolution " + std::to_string(resolution) +
                                         ": both must be positive");
        return {};
    }
    ValidateNormals();
    const std::vector<Vec3>& P = _controlPointsPositions;
    const int count = static_cast<int>(P.size());
    // Raises the index error for a spline without curves.
    Select(P, 0.0f);
    const Space space(transform());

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
        return {};
    }
    std::vector<OrientedPoint> points;
    // The estimate lies between the chord and the control net, close to the arc: a little headroom
    // keeps the list from growing.
    points.reserve(static_cast<size_t>(total / spacing * 1.05f) + 4);

    Quat r[4];
    CurveRotations(_controlPointsRotations, 0, r);
    points.push_back(Sample(space, &P[0], r, KnotNormal(_controlPointsNormals, 0),
                            KnotNormal(_controlPointsNormals, 1), 0));
    Vec3 previous = points.back()._position;
    float carried = 0.0f;

    for (int i = 0; i + 3 < count; i += 3) {
        const Vec3* p = &P[i];
        CurveRotations(_controlPointsRotations, i, r);
        const Vec3& n0 = KnotNormal(_controlPointsNormals, i / 3);
        const Vec3& n1 = KnotNormal(_controlPointsNormals, i / 3 + 1);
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
                // Only samples that emit points need their frame.
                const OrientedPoint sample = Sample(space, p, r, n0, n1, u);
                // Emitted points lie on the step, back from the sample by what overshoots the spacing.
                // The step is not empty here: carried was below the spacing before it.
                const Vec3 back = (previous - position) / stepLength;
                while (carried >= spacing) {
                    const float overshoot = carried - spacing;
                    points.emplace_back(position + back * overshoot, sample._rotation, sample._forward,
                                        sample._up);
                    carried = overshoot;
                }
            }
            previous = position;
            if (s > 1.0f) break;
        }
    }

    // The end: a last point close enough to it is replaced; otherwise the end is appended and the
    // last gaps are evened out. A single point is never replaced: a sampling has both ends.
    const float gap = glm::distance(points.back()._position, P[count - 1]);
    CurveRotations(_controlPointsRotations, count - 4, r);
    const OrientedPoint end =
        Sample(space, &P[count - 4], r, KnotNormal(_controlPointsNormals, (count - 4) / 3),
               KnotNormal(_controlPointsNormals, (count - 1) / 3), 1);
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
            const Vec3& before = points[j - 1]._position;
            points[j]._position =
                before + eng::Normalized(points[j]._position - before) *
                             ((gap + static_cast<float>(k) * spacing) / static_cast<float>(k + 1));
        }
    } else {
        points.back() = end;
    }

    // To world space, dropping points onto the ground when asked.
    {
        std::optional<ProbeClearance> clearance;
        if (_followTerrain) clearance.emplace(*this);
        const eng::Transform& t = transform();
        const Vec3 transformForward = t.forward();
        Vec3 previousWorld = t.position() - transformForward;
        for (size_t j = 0; j < points.size(); ++j) {
            OrientedPoint& point = points[j];
            Vec3 world = space.Point(point._position);
            eng::RaycastHit hit;
            if (_followTerrain && eng::Raycast(world + eng::kUp * _terrainCheckDistance, -eng::kUp,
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
    }

    if (!overrideSplineOrientedPoints) return points;
    _orientedPoints = std::move(points);
    return _orientedPoints;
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

// ---- joining ----

void Spline::ConnectTarget(eng::GameObject& target) {
    const Vec3 end = GetPoint(1);
    const Vec3 dir = GetDirection(1);
    eng::Transform& t = target.transform();
    t.SetPosition(end);
    t.LookAt(end + dir, eng::kUp);
    ValidateMeshRendererCaps(GetComponent<SplineMeshRenderer>(), target.GetComponent<SplineMeshRenderer>());
}

void Spline::ValidateMeshRendererCaps(SplineMeshRenderer* previous, SplineMeshRenderer* next) {
    if (!previous || !next) return;
    next->_startCap = false;
    previous->_endCap = false;
    next->SpawnCaps();
    previous->SpawnCaps();
}

bool Spline::CheckChanges() {
    const eng::Transform& t = transform();
    const Vec3 position = t.position();
    const Quat rotation = t.rotation();
    const bool changed = position != _lastTransformPosition || rotation != _lastTransformRotation;
    _lastTransformPosition = position;
    _lastTransformRotation = rotation;
    return changed;
}

// ---- editing rules ----

void Spline::SetControlPointPosition(int i, const Vec3& point) {
    KnotOf(_controlPointsPositions, i);
    auto& P = _controlPointsPositions;
    const int L = static_cast<int>(P.size());
    if (i % 3 != 0) {
        P[i] = point;
        EnforceHandleAlignment(i);
        return;
    }
    const Vec3 delta = point - P[i];
    const bool loopEnd = _loop && L >= 4 && (i == 0 || i == L - 1);
    if (loopEnd && i == 0) {
        P[1] += delta;
        P[L - 2] += delta;
        P[L - 1] = point;
    } else if (loopEnd) {
        P[0] = point;
        P[1] += delta;
        P[i - 1] += delta;
    } else {
        if (i >= 1) P[i - 1] += delta;
        if (i + 1 < L) P[i + 1] += delta;
    }
    P[i] = point;
    // On a loop the neighbours of the first (= last) knot are knot 1 and the knot before the last.
    const int before = loopEnd ? L - 4 : i - 3;
    const int after = loopEnd ? 3 : i + 3;
    auto enforceNeighbour = [&](int j) {
        if (j < 0 || j >= L || j == i || (loopEnd && (j == 0 || j == L - 1))) return;
        if (GetHandlesAlignment(j) == BezierHandlesAlignment::Automatic) EnforceHandleAlignment(j);
    };
    enforceNeighbour(before);
    EnforceHandleAlignment(i);
    enforceNeighbour(after);
}

void Spline::SetControlPointRotation(int i, const Quat& rotation) {
    KnotOf(_controlPointsPositions, i);
    auto& R = _controlPointsRotations;
    const int L = static_cast<int>(_controlPointsPositions.size());
    if (R.size() != static_cast<size_t>(L))
        throw eng::IndexOutOfRangeError("a spline of " + std::to_string(L) + " points has " +
                                        std::to_string(R.size()) + " rotations");
    const Quat q = eng::Normalized(rotation);
    if (i % 3 != 0) {
        R[i] = q;
        return;
    }
    const Quat delta = q * eng::Inverse(R[i]);
    // The handles turn with the knot by the same turn, applied after their own rotation, so a handle
    // that matched its knot still matches it.
    auto turn = [&](int h) { R[h] = eng::Normalized(delta * R[h]); };
    const bool loopEnd = _loop && L >= 4 && (i == 0 || i == L - 1);
    if (loopEnd && i == 0) {
        turn(1);
        turn(L - 2);
        R[L - 1] = q;
    } else if (loopEnd) {
        turn(1);
        turn(i - 1);
        R[0] = q;
    } else {
        if (i >= 1) turn(i - 1);
        if (i + 1 < L) turn(i + 1);
    }
    R[i] = q;
}

void Spline::SetHandlesAlignment(int i, BezierHandlesAlignment mode, bool enforceMode) {
    const int knot = KnotOf(_controlPointsPositions, i);
    eng::At(_modes, knot) = mode;
    if (_loop) {
        const int last = static_cast<int>(_modes.size()) - 1;
        if (knot == 0) _modes[last] = mode;
        if (knot == last) _modes[0] = mode;
    }
    if (enforceMode) EnforceHandleAlignment(i);
}

void Spline::SetControlPointNormal(int i, const Vec3& normal) {
    ValidateNormals();
    const int knot = KnotOf(_controlPointsPositions, i);
    const Vec3 unit = eng::Normalized(normal);
    // Normals are unit length; a zero normal has no direction to store.
    if (unit == eng::kZero3) return;
    eng::At(_controlPointsNormals, knot) = unit;
    if (_loop) {
        const int last = static_cast<int>(_controlPointsNormals.size()) - 1;
        if (knot == 0) _controlPointsNormals[last] = unit;
        if (knot == last) _controlPointsNormals[0] = unit;
    }
}

void Spline::EnforceHandleAlignment(int i) {
    const int knot = KnotOf(_controlPointsPositions, i);
    const BezierHandlesAlignment mode = eng::At(_modes, knot);
    if (mode == BezierHandlesAlignment::Free) return;
    auto& P = _controlPointsPositions;
    const int L = static_cast<int>(P.size());
    const int mid = 3 * knot;
    if (L < 4 || mid >= L) return;
    const bool first = knot == 0;
    const bool last = mid == L - 1;

    if (mode == BezierHandlesAlignment::Aligned || mode == BezierHandlesAlignment::Mirrored) {
        if (!_loop && (first || last)) return;
        int fixed, enforced;
        if (i <= mid) {
            fixed = mid - 1 < 0 ? L - 2 : mid - 1;
            enforced = mid + 1 >= L ? 1 : mid + 1;
        } else {
            fixed = mid + 1 >= L ? 1 : mid + 1;
            enforced = mid - 1 < 0 ? L - 2 : mid - 1;
        }
        Vec3 tangent = P[mid] - P[fixed];
        if (mode == BezierHandlesAlignment::Aligned) {
            // A fixed handle on its knot gives no direction: the other handle stays where it is.
            if (eng::SqrMagnitude(tangent) <= kTinySqr) return;
            tangent = eng::Normalized(tangent) * glm::distance(P[mid], P[enforced]);
        }
        P[enforced] = P[mid] + tangent;
        return;
    }

    // Automatic: the handles follow the neighbour knots.
    const float s = _autoHandleSpacing;
    if (!_loop && first) {
        P[1] = P[0] + eng::Normalized(P[2] - P[0]) * glm::distance(P[3], P[0]) * s;
        return;
    }
    if (!_loop && last) {
        P[L - 2] = P[L - 1] - eng::Normalized(P[L - 1] - P[L - 3]) * glm::distance(P[L - 1], P[L - 4]) * s;
        return;
    }
    int a = mid - 3, h1 = mid - 1, b = mid + 3, h2 = mid + 1;
    // The last point of a loop is its first, so the knot before the first is L - 4 (L - 3 is a handle).
    if (first || last) {
        a = L - 4;
        h1 = L - 2;
        b = 3;
        h2 = 1;
    }
    const Vec3 d1 = eng::Normalized(P[a] - P[mid]);
    const float l1 = glm::distance(P[mid], P[a]);
    const Vec3 d2 = eng::Normalized(P[b] - P[mid]);
    const float l2 = glm::distance(P[mid], P[b]);
    const Vec3 dir = eng::Normalized(d2 - d1);
    P[h1] = P[mid] - dir * l1 * s;
    P[h2] = P[mid] + dir * l2 * s;
}

void Spline::UpdateAllHandlesAligment() {
    const int knots = CurveCount() + (_controlPointsPositions.empty() ? 0 : 1);
    for (int k = 0; k < knots; ++k) EnforceHandleAlignment(3 * k);
}

void Spline::AddCurve() {
    ValidateNormals();
    // A spline without points gets its first curve.
    if (_controlPointsPositions.size() < 4) {
        Reset();
        return;
    }
    // A loop opens: its end now leads on to the new curve and stays open.
    _loop = false;
    auto& P = _controlPointsPositions;
    const int L = static_cast<int>(P.size());
    const Vec3 base = P[L - 1];
    const Vec3 dir = eng::Normalized(LocalTangent(P[L - 4], P[L - 3], P[L - 2], P[L - 1], 1.0f));
    const Quat r = GetRotation(1);
    const BezierHandlesAlignment mode = eng::At(_modes, static_cast<long long>(_modes.size()) - 1);
    const Vec3 normal =
        eng::At(_controlPointsNormals, static_cast<long long>(_controlPointsNormals.size()) - 1);
    const float length = _newCurveLength;
    P.reserve(P.size() + 3);
    for (int k = 1; k <= 3; ++k) P.push_back(base + dir * (length * static_cast<float>(k) / 3.0f));
    _controlPointsRotations.resize(P.size(), r);
    _modes.push_back(mode);
    _controlPointsNormals.push_back(normal);
    EnforceHandleAlignment(L - 1);
}

void Spline::EnforceLoop() {
    auto& P = _controlPointsPositions;
    const int L = static_cast<int>(P.size());
    if (L < 4) return;
    auto& R = _controlPointsRotations;
    if (_loop) {
        eng::At(_modes, static_cast<long long>(_modes.size()) - 1) = eng::At(_modes, 0);
        const float h = glm::distance(P[L - 1], P[L - 2]);
        const Vec3 back = -eng::Normalized(LocalTangent(P[0], P[1], P[2], P[3], 0.0f));
        P[L - 1] = P[0];
        P[L - 2] = P[0] + back * h;
        // The closing knot is the first knot: same roll and normal, or the loop shows a seam.
        if (R.size() == static_cast<size_t>(L)) R[L - 1] = R[0];
        if (!_controlPointsNormals.empty()) _controlPointsNormals.back() = _controlPointsNormals.front();
        return;
    }
    const Vec3 base = P[L - 4];
    const Vec3 dir = eng::Normalized(LocalTangent(P[L - 4], P[L - 3], P[L - 2], P[L - 1], 0.0f));
    const float length = _newCurveLength;
    for (int k = 1; k <= 3; ++k) P[L - 4 + k] = base + dir * (length * static_cast<float>(k) / 3.0f);
    if (R.size() == static_cast<size_t>(L))
        for (int k = 1; k <= 3; ++k) R[L - 4 + k] = R[L - 4];
}

// ---- defaults and repair ----

void Spline::Reset() {
    _loop = false;
    const float L = _newCurveLength;
    _controlPointsPositions = {Vec3(0, 0, 0), Vec3(0, 0, L / 3.0f), Vec3(0, 0, 2.0f * L / 3.0f),
                               Vec3(0, 0, L)};
    _controlPointsRotations.assign(4, eng::kQuatIdentity);
    _modes.assign(2, BezierHandlesAlignment::Aligned);
    _controlPointsNormals.assign(2, eng::kUp);
}

void Spline::ResetNormals() {
    _controlPointsNormals.assign(_modes.size(), eng::kUp);
    ResetRotations();
}

void Spline::ResetNormals(const Vec3& normal) {
    const Vec3 unit = eng::Normalized(normal);
    if (unit == eng::kZero3) return;
    _controlPointsNormals.assign(_modes.size(), unit);
}

void Spline::ResetRotations() {
    ResetRotations(eng::kQuatIdentity);
}

void Spline::ResetRotations(const Quat& rotation) {
    _controlPointsRotations.assign(_controlPointsPositions.size(), eng::Normalized(rotation));
}

// Brings the normals in step with the knots. Unlike ResetNormals it leaves the rotations alone: an
// authored set of rotations must not vanish because the normals were left out.
void Spline::ValidateNormals() {
    if (_controlPointsNormals.size() != _modes.size()) _controlPointsNormals.resize(_modes.size(), eng::kUp);
}

void Spline::Describe(eng::FieldList<Spline>& f) {
    f.Add("_newCurveLength", &Spline::_newCurveLength);
    f.Add("_newCurveAngle", &Spline::_newCurveAngle);
    f.Add("_controlPointsPositions", &Spline::_controlPointsPositions);
    f.Add("_controlPointsRotations", &Spline::_controlPointsRotations);
    f.Add("_modes", &Spline::_modes);
    f.Add("_controlPointsNormals", &Spline::_controlPointsNormals);
    f.Add("_loop", &Spline::_loop);
    f.Add("_staticSpline", &Spline::_staticSpline);
    f.Add("_followTerrain", &Spline::_followTerrain);
    f.Add("_terrainCheckDistance", &Spline::_terrainCheckDistance);
    f.Add("_autoHandleSpacing", &Spline::_autoHandleSpacing);
}

void Spline::OnEnable() {
    eng::Transform& t = transform();
    _transform = eng::Ref<eng::Transform>(&t);
    _lastTransformPosition = t.position();
    _lastTransformRotation = t.rotation();
    RepairContent(*this);
    ValidateNormals();
}
