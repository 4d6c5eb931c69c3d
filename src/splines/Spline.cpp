/*
 * Brings a spline's authored arrays into agreement when the component is enabled, and holds the
 * accessors, defaults and joining that rely on it. RepairContent settles the points first and
 * sizes rotations and modes from them; ValidateNormals then sizes the normals from the modes, so
 * that order matters. The result for n curves is 3n + 1 points and rotations, and n + 1 modes and
 * normals. Setters that replace a whole array do not repeat the repair, which is why lookups here
 * check their indices and the normal accessors validate first.
 */
#include "splines/Spline.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "splines/SplineDetail.h"
#include "splines/SplineMeshRenderer.h"

using eng::Quat;
using eng::Vec3;
using spline_detail::KnotOf;

namespace {
// Content errors are reported once per world: the same broken piece is instantiated again and again.
std::set<std::string> reportedContentErrors;
}  // namespace

namespace spline_detail {

std::string NoSuchPoint(int i, size_t count) {
    return "control point " + std::to_string(i) + " is outside a spline of " + std::to_string(count) +
           " points";
}

int KnotOf(const std::vector<Vec3>& points, int i) {
    if (i < 0 || static_cast<size_t>(i) >= points.size())
        throw eng::IndexOutOfRangeError(NoSuchPoint(i, points.size()));
    // Integer division groups a knot with its two handles: 2, 3 and 4 all give knot 1, while 0 and
    // 1 give knot 0.
    return (i + 1) / 3;
}

void ForgetReportedContentErrors() {
    reportedContentErrors.clear();
}

}  // namespace spline_detail

namespace {

void ReportContentError(const Spline& spline, const std::string& message) {
    const std::string source = spline.LogSource();
    // insert reports whether the pair is new, so a repeat is dropped. Messages contain counts, so
    // the same source with different counts is logged again.
    if (reportedContentErrors.insert(source + '\n' + message).second) eng::Log::Error(source, message);
}

// Makes content-authored arrays agree with each other, so that evaluation never meets a missing
// entry. Empty arrays are defaults and are filled silently; arrays of the wrong length are errors.
void RepairContent(Spline& s) {
    auto& points = s._controlPointsPositions;
    if (points.empty()) {
        // Reset also overwrites rotations, modes, normals and the loop flag, so anything authored
        // for those is discarded along with the unusable points.
        s.Reset();
        return;
    }
    // The authored count, still needed for the rotation check after points has been shortened.
    const size_t count = points.size();
    if (count < 4) {
        ReportContentError(s, "_controlPointsPositions has " + std::to_string(count) +
                                  " points, fewer than one curve needs (4); using the default spline");
        s.Reset();
        return;
    }
    if ((count - 1) % 3 != 0) {
        // With 9 points, 8 / 3 gives 2 whole curves, so 7 points are kept and the last 2 dropped.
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
    // Works in both directions: surplus entries are cut from the end, and existing ones keep their
    // values when the array grows.
    rotations.resize(pointCount, eng::kQuatIdentity);

    auto& modes = s._modes;
    if (!modes.empty() && modes.size() != knots)
        ReportContentError(s, "_modes has " + std::to_string(modes.size()) + " entries for " +
                                  std::to_string(knots) + " knots; missing ones are Aligned");
    modes.resize(knots, BezierHandlesAlignment::Aligned);

    // Only the length of each normal is repaired here, (0, 2, 0) becoming (0, 1, 0); the number of
    // normals is left to ValidateNormals.
    for (Vec3& n : s._controlPointsNormals) {
        const Vec3 unit = eng::Normalized(n);
        if (unit == eng::kZero3) {
            ReportContentError(s, "_controlPointsNormals has a zero normal; using (0, 1, 0)");
            n = eng::kUp;
        } else {
            n = unit;
        }
    }
    // Passing the authored value through its own setter applies the setter's range: -20 becomes 20
    // and 0.5 becomes 1.
    s.SetNewCurveLength(s._newCurveLength);
}

}  // namespace

// ---- properties ----

int Spline::ControlPointCount() const {
    return static_cast<int>(_controlPointsPositions.size());
}

int Spline::CurveCount() const {
    // The empty case is separate because size() is unsigned and subtracting 1 from zero would
    // wrap. 7 points give 2 curves.
    return _controlPointsPositions.empty() ? 0 : static_cast<int>((_controlPointsPositions.size() - 1) / 3);
}

float Spline::Length() {
    return GetTotalDistance(false);
}

const std::vector<Vec3>& Spline::ControlPointsNormals() {
    ValidateNormals();
    return _controlPointsNormals;
}

// ---- queries ----

Vec3 Spline::GetControlPointPosition(int i) {
    if (_controlPointsPositions.empty()) Reset();
    return eng::At(_controlPointsPositions, i);
}

Quat Spline::GetControlPointRotation(int i) const {
    return eng::At(_controlPointsRotations, i);
}

BezierHandlesAlignment Spline::GetHandlesAlignment(int i) const {
    // KnotOf rejects an index that is no control point; At then rejects a knot the mode array does
    // not reach.
    return eng::At(_modes, KnotOf(_controlPointsPositions, i));
}

Vec3 Spline::GetControlPointNormal(int i) {
    ValidateNormals();
    return eng::At(_controlPointsNormals, KnotOf(_controlPointsPositions, i));
}

// ---- joining ----

void Spline::ConnectTarget(eng::GameObject& target) {
    const Vec3 end = GetPoint(1);
    const Vec3 dir = GetDirection(1);
    eng::Transform& t = target.transform();
    // The position comes first: end + dir lies in the direction dir only as seen from end. Roll
    // comes from the world up vector, not from the spline's normal at its end.
    t.SetPosition(end);
    t.LookAt(end + dir, eng::kUp);
    ValidateMeshRendererCaps(GetComponent<SplineMeshRenderer>(), target.GetComponent<SplineMeshRenderer>());
}

void Spline::ValidateMeshRendererCaps(SplineMeshRenderer* previous, SplineMeshRenderer* next) {
    // Both pieces need a renderer; if either has none, the other keeps its caps as they are.
    if (!previous || !next) return;
    next->DropCaps(true, false);
    previous->DropCaps(false, true);
}

// Each call consumes the change: a second call without movement in between returns false, so two
// callers polling the same spline would hide changes from each other. The comparison is exact,
// with no tolerance.
bool Spline::CheckChanges() {
    const eng::Transform& t = transform();
    const Vec3 position = t.position();
    const Quat rotation = t.rotation();
    const bool changed = position != _lastTransformPosition || rotation != _lastTransformRotation;
    _lastTransformPosition = position;
    _lastTransformRotation = rotation;
    return changed;
}

// ---- defaults and repair ----

void Spline::Reset() {
    _loop = false;
    const float L = _newCurveLength;
    // One straight curve along local z with evenly spaced points: a length of 15 puts them at 0,
    // 5, 10 and 15.
    _controlPointsPositions = {Vec3(0, 0, 0), Vec3(0, 0, L / 3.0f), Vec3(0, 0, 2.0f * L / 3.0f),
                               Vec3(0, 0, L)};
    _controlPointsRotations.assign(4, eng::kQuatIdentity);
    _modes.assign(2, BezierHandlesAlignment::Aligned);
    _controlPointsNormals.assign(2, eng::kUp);
}

void Spline::ResetNormals() {
    // The mode count stands for the knot count, so the modes must already match the points. This
    // overload also clears the rotations; the one taking a normal does not.
    _controlPointsNormals.assign(_modes.size(), eng::kUp);
    ResetRotations();
}

void Spline::ResetNormals(const Vec3& normal) {
    const Vec3 unit = eng::Normalized(normal);
    // A zero vector has no direction, so the present normals stay.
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
    // Normals already there keep their values; only missing ones become up, and surplus ones are
    // cut.
    if (_controlPointsNormals.size() != _modes.size()) _controlPointsNormals.resize(_modes.size(), eng::kUp);
}

// The pose fields, _transform and _orientedPoints are not listed; OnEnable sets all of these but
// the last.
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
    // Recording the pose here makes the first CheckChanges report movement since enabling, not the
    // distance from the default pose.
    _lastTransformPosition = t.position();
    _lastTransformRotation = t.rotation();
    RepairContent(*this);
    ValidateNormals();
}
