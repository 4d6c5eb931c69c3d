// The editing rules: what moving, turning or re-moding a control point does to its neighbours,
// appending curves and closing the loop.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/core/Errors.h"
#include "splines/Spline.h"
#include "splines/SplineDetail.h"

using eng::Quat;
using eng::Vec3;
using spline_detail::KnotOf;
using spline_detail::kTinySqr;
using spline_detail::LocalTangent;

namespace {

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

}  // namespace

// ---- settings ----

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
