#include "platform/math/Maths.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace eng {

namespace {

constexpr double kDeg2RadD = 3.14159265358979323846 / 180.0;
constexpr double kRad2DegD = 180.0 / 3.14159265358979323846;

// Wraps degrees into [0, 360). fmod is exact; the final check catches a tiny negative remainder whose
// sum with 360 rounds up to 360, and "+ 0" turns -0 into +0.
float WrapDegrees(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    float f = static_cast<float>(r);
    if (f >= 360.0f) f = 0.0f;
    return f + 0.0f;
}

}  // namespace

// ---- Scalars ---------------------------------------------------------------------------------------

float Clamp(float value, float lo, float hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}
int Clamp(int value, int lo, int hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}
float Clamp01(float value) {
    return Clamp(value, 0.0f, 1.0f);
}

float Lerp(float a, float b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}

float InverseLerp(float a, float b, float value) {
    if (a == b) return 0.0f;
    return Clamp01((value - a) / (b - a));
}

float MoveTowards(float current, float target, float maxDelta) {
    float delta = target - current;
    if (std::fabs(delta) <= maxDelta) return target;
    return current + Sign(delta) * maxDelta;
}

float Repeat(float t, float length) {
    if (!(length > 0.0f)) return 0.0f;
    float r = std::fmod(t, length);
    if (r < 0.0f) r += length;
    // A tiny negative remainder plus length can round to length itself.
    if (r >= length) r = 0.0f;
    return r + 0.0f;
}

float DeltaAngle(float a, float b) {
    float d = Repeat(b - a, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}

bool Approximately(float a, float b) {
    // Equal infinities would otherwise give inf - inf = NaN.
    if (a == b) return true;
    float tolerance = std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)),
                               8.0f * std::numeric_limits<float>::denorm_min());
    return std::fabs(b - a) < tolerance;
}

int RoundToInt(float value) {
    if (std::isnan(value)) return 0;
    // 2^31 is exactly representable; every float below it converts to int without overflow.
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    float lower = std::floor(value);
    // Exact: the fractional part of a float is itself representable.
    float fraction = value - lower;
    if (fraction > 0.5f || (fraction == 0.5f && std::fmod(lower, 2.0f) != 0.0f)) lower += 1.0f;
    return static_cast<int>(lower);
}

float Sign(float value) {
    return value >= 0.0f ? 1.0f : -1.0f;
}

// ---- Vectors ---------------------------------------------------------------------------------------

Vec2 Lerp(const Vec2& a, const Vec2& b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
Vec4 Lerp(const Vec4& a, const Vec4& b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
Vec2 LerpUnclamped(const Vec2& a, const Vec2& b, float t) {
    return a + (b - a) * t;
}
Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t) {
    return a + (b - a) * t;
}
Vec4 LerpUnclamped(const Vec4& a, const Vec4& b, float t) {
    return a + (b - a) * t;
}

Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDistance) {
    Vec3 delta = target - current;
    float distance = Magnitude(delta);
    if (distance <= maxDistance || distance == 0.0f) return target;
    return current + delta * (maxDistance / distance);
}

float Angle(const Vec3& a, const Vec3& b) {
    // Below this squared length a direction is noise, not a direction.
    constexpr float kMinSqr = 1e-15f;
    if (SqrMagnitude(a) < kMinSqr || SqrMagnitude(b) < kMinSqr) return 0.0f;
    Vec3 na = Normalized(a);
    Vec3 nb = Normalized(b);
    // atan2 of sine and cosine stays accurate near 0 and 180, where acos(dot) does not.
    return std::atan2(Magnitude(glm::cross(na, nb)), glm::dot(na, nb)) * kRad2Deg;
}

float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
    return Angle(from, to) * Sign(glm::dot(axis, glm::cross(from, to)));
}

bool Equal(const Vec2& a, const Vec2& b) {
    return SqrMagnitude(a - b) < 1e-10f;
}
bool Equal(const Vec3& a, const Vec3& b) {
    return SqrMagnitude(a - b) < 1e-10f;
}
float Magnitude(const Vec2& v) {
    return std::sqrt(glm::dot(v, v));
}
float Magnitude(const Vec3& v) {
    return std::sqrt(glm::dot(v, v));
}
float SqrMagnitude(const Vec2& v) {
    return glm::dot(v, v);
}
float SqrMagnitude(const Vec3& v) {
    return glm::dot(v, v);
}

Vec3 ProjectOnPlane(const Vec3& v, const Vec3& planeNormal) {
    Vec3 n = Normalized(planeNormal);
    return v - n * glm::dot(v, n);
}

Vec3 Scale(const Vec3& a, const Vec3& b) {
    return a * b;
}

// ---- Quaternions -----------------------------------------------------------------------------------

Quat AngleAxis(float degrees, const Vec3& axis) {
    Vec3 n = Normalized(axis);
    if (n == kZero3) return kQuatIdentity;
    double half = static_cast<double>(degrees) * kDeg2RadD * 0.5;
    return Quat(static_cast<float>(std::cos(half)), n * static_cast<float>(std::sin(half)));
}

namespace {
// AngleAxis about an axis that is already of unit length: normalising it would give it back bit for
// bit, so it is skipped (Euler makes three of these for every animated rotation, every frame).
Quat UnitAxisTurn(float degrees, const Vec3& unitAxis) {
    double half = static_cast<double>(degrees) * kDeg2RadD * 0.5;
    return Quat(static_cast<float>(std::cos(half)), unitAxis * static_cast<float>(std::sin(half)));
}
}  // namespace

Quat Euler(const Vec3& degrees) {
    return Normalized(UnitAxisTurn(degrees.y, kUp) * UnitAxisTurn(degrees.x, kRight) *
                      UnitAxisTurn(degrees.z, kForward));
}

Quat Euler(float x, float y, float z) {
    return Euler(Vec3(x, y, z));
}

Vec3 EulerAngles(const Quat& q) {
    Quat n = Normalized(q);
    double w = n.w, x = n.x, y = n.y, z = n.z;
    // Writing q = qy * qx * qz with half angles X = x/2, Y = y/2, Z = z/2 and c = cos X, s = sin X:
    //   w + x = (c + s) cos(Y - Z),  y - z = (c + s) sin(Y - Z)
    //   w - x = (c - s) cos(Y + Z),  y + z = (c - s) sin(Y + Z)
    // With x in [-90, 90] degrees, c + s and c - s are both >= 0, so their sizes give X and the
    // directions give Y - Z and Y + Z. Every step is well conditioned, even next to gimbal lock.
    double plus = std::hypot(w + x, y - z);
    double minus = std::hypot(w - x, y + z);
    double halfDiff = std::atan2(y - z, w + x);
    double halfSum = std::atan2(y + z, w - x);
    double ex = 2.0 * std::atan2(plus, minus) - 0.5 * 3.14159265358979323846;
    double ey = halfSum + halfDiff;
    double ez = halfSum - halfDiff;
    // At (or within ~0.01 degrees of) x = +-90 only y - z (or y + z) is determined; snap x and give
    // the whole turn to y, so the answer reads cleanly and z is not rounding noise.
    constexpr double kGimbal = 1e-4;
    if (minus < kGimbal) {
        ex = 0.5 * 3.14159265358979323846;
        ey = 2.0 * halfDiff;
        ez = 0.0;
    } else if (plus < kGimbal) {
        ex = -0.5 * 3.14159265358979323846;
        ey = 2.0 * halfSum;
        ez = 0.0;
    }
    return Vec3(WrapDegrees(ex * kRad2DegD), WrapDegrees(ey * kRad2DegD), WrapDegrees(ez * kRad2DegD));
}

Quat LookRotation(const Vec3& forward, const Vec3& up) {
    Vec3 f = Normalized(forward);
    if (f == kZero3) return kQuatIdentity;
    Vec3 right = glm::cross(Normalized(up), f);
    // Up (nearly) along forward, or zero: no roll is preferred, so take the shortest turn from +Z.
    if (SqrMagnitude(right) < 1e-12f) return FromToRotation(kForward, f);
    right = Normalized(right);
    Vec3 trueUp = glm::cross(f, right);
    // Columns are the images of +X, +Y, +Z; the basis is orthonormal with determinant +1.
    return Normalized(glm::quat_cast(glm::mat3(right, trueUp, f)));
}

Quat FromToRotation(const Vec3& from, const Vec3& to) {
    Vec3 a = Normalized(from);
    Vec3 b = Normalized(to);
    if (a == kZero3 || b == kZero3) return kQuatIdentity;
    glm::dvec3 da(a), db(b);
    double d = glm::dot(da, db);
    glm::dvec3 c = glm::cross(da, db);
    if (d < 0.0 && glm::length(c) < 1e-7) {
        // Opposite: half a turn about any axis perpendicular to from. Cross with the world axis least
        // aligned with from so the axis is never degenerate.
        glm::dvec3 other = std::fabs(da.x) < 0.9 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
        glm::dvec3 axis = glm::normalize(glm::cross(da, other));
        return Quat(0.0f, static_cast<float>(axis.x), static_cast<float>(axis.y), static_cast<float>(axis.z));
    }
    // (1 + cos, sin * axis) is twice cos(half) times (cos(half), sin(half) * axis).
    glm::dquat q(1.0 + d, c.x, c.y, c.z);
    q = glm::normalize(q);
    return Quat(static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
                static_cast<float>(q.z));
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
    return SlerpUnclamped(a, b, Clamp01(t));
}

Quat SlerpUnclamped(const Quat& a, const Quat& b, float t) {
    Quat na = Normalized(a);
    Quat nb = Normalized(b);
    if (glm::dot(na, nb) < 0.0f) nb = -nb;
    // The ends: what the weights below give there (one of them 0, the other s / s = 1), without the
    // arc tangent and the sines (a bone that keeps all of its last rotation asks for t = 1).
    if (t == 1.0f) return Normalized(nb);
    if (t == 0.0f) return Normalized(na);
    // theta is the angle between the two unit 4-vectors (half the rotation angle between them);
    // the atan2 form keeps it accurate when they are nearly equal.
    float theta = 2.0f * std::atan2(glm::length(na - nb), glm::length(na + nb));
    float s = std::sin(theta);
    if (s < 1e-6f) return LerpUnclamped(na, nb, t);
    // Exact for any t: the sine weights trace the whole great circle through a and b.
    float wa = std::sin((1.0f - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return Normalized(na * wa + nb * wb);
}

Quat Lerp(const Quat& a, const Quat& b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}

Quat LerpUnclamped(const Quat& a, const Quat& b, float t) {
    Quat nb = glm::dot(a, b) < 0.0f ? -b : b;
    return Normalized(a * (1.0f - t) + nb * t);
}

float Angle(const Quat& a, const Quat& b) {
    Quat rel = glm::conjugate(Normalized(a)) * Normalized(b);
    float sinHalf = glm::length(Vec3(rel.x, rel.y, rel.z));
    return 2.0f * std::atan2(sinHalf, std::fabs(rel.w)) * kRad2Deg;
}

bool Equal(const Quat& a, const Quat& b) {
    return std::fabs(glm::dot(Normalized(a), Normalized(b))) > 1.0f - 1e-6f;
}

Quat Inverse(const Quat& q) {
    float lengthSqr = glm::dot(q, q);
    if (!(lengthSqr > 0.0f) || !std::isfinite(lengthSqr)) return kQuatIdentity;
    return glm::conjugate(q) / lengthSqr;
}


Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return Normalized(to);
    float t = maxDegrees / angle;
    if (t >= 1.0f) return Normalized(to);
    return SlerpUnclamped(from, to, t);
}

Vec3 Rotate(const Quat& q, const Vec3& v) {
    return q * v;
}

// ---- Matrices --------------------------------------------------------------------------------------

Mat4 TRS(const Vec3& position, const Quat& rotation, const Vec3& scale) {
    Mat4 m = glm::mat4_cast(Normalized(rotation));
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vec4(position, 1.0f);
    return m;
}

Vec3 MultiplyPoint(const Mat4& m, const Vec3& point) {
    return Vec3(m[0]) * point.x + Vec3(m[1]) * point.y + Vec3(m[2]) * point.z + Vec3(m[3]);
}

Vec3 MultiplyVector(const Mat4& m, const Vec3& vector) {
    return Vec3(m[0]) * vector.x + Vec3(m[1]) * vector.y + Vec3(m[2]) * vector.z;
}

// ---- Noise -----------------------------------------------------------------------------------------

namespace {

// The classic improved-noise permutation of 0..255.
constexpr std::array<unsigned char, 256> kPermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

constexpr bool IsPermutation(const std::array<unsigned char, 256>& p) {
    std::array<bool, 256> seen{};
    for (unsigned char v : p) {
        if (seen[v]) return false;
        seen[v] = true;
    }
    return true;
}
static_assert(IsPermutation(kPermutation), "the noise table must hold each of 0..255 once");

int Hash(int i) {
    return kPermutation[static_cast<size_t>(i & 255)];
}

// 6t^5 - 15t^4 + 10t^3: zero first and second derivatives at 0 and 1, so the noise is C2 smooth.
float Fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// Dot with one of eight gradients: the four diagonals (length sqrt 2) and the four axes. With these
// the noise stays within [-1, 1].
float GradientDot(int hash, float x, float y) {
    switch (hash & 7) {
        case 0:
            return x + y;
        case 1:
            return -x + y;
        case 2:
            return x - y;
        case 3:
            return -x - y;
        case 4:
            return x;
        case 5:
            return -x;
        case 6:
            return y;
        default:
            return -y;
    }
}

// floor(v) wrapped into 0..255; fmod is exact for every finite float, however large.
int LatticeCell(float floored) {
    double r = std::fmod(static_cast<double>(floored), 256.0);
    if (r < 0.0) r += 256.0;
    return static_cast<int>(r);
}

}  // namespace

float PerlinNoise(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.5f;
    float fx = std::floor(x);
    float fy = std::floor(y);
    int xi = LatticeCell(fx);
    int yi = LatticeCell(fy);
    // Offsets within the cell, in [0, 1); exact subtraction.
    float dx = x - fx;
    float dy = y - fy;
    float u = Fade(dx);
    float v = Fade(dy);
    int aa = Hash(Hash(xi) + yi);
    int ab = Hash(Hash(xi) + yi + 1);
    int ba = Hash(Hash(xi + 1) + yi);
    int bb = Hash(Hash(xi + 1) + yi + 1);
    float bottom = LerpUnclamped(GradientDot(aa, dx, dy), GradientDot(ba, dx - 1.0f, dy), u);
    float top = LerpUnclamped(GradientDot(ab, dx, dy - 1.0f), GradientDot(bb, dx - 1.0f, dy - 1.0f), u);
    float n = LerpUnclamped(bottom, top, v);
    return Clamp01((n + 1.0f) * 0.5f);
}

}  // namespace eng
