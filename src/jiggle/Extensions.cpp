#include "jiggle/Extensions.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VeskType {

eng::Quat Extensions::Append(const eng::Quat& source, const eng::Quat& q) {
    return q * source;
}

eng::Quat Extensions::FromToRotation(const eng::Quat& source, const eng::Quat& target) {
    return eng::Inverse(source) * target;
}

namespace {

// atan2(y, x) for x, y >= 0, not both 0: the arc tangent of the smaller over the larger, reduced
// to |t| <= tan(pi / 8) and taken from its odd polynomial there (within a few units in the last
// place of float), a fraction of the library's general arc tangent.
float QuarterTurnAtan2(float y, float x) {
    constexpr float kHalfPi = 1.57079632679f;
    constexpr float kQuarterPi = 0.785398163397f;
    const bool steep = y > x;
    float t = steep ? x / y : y / x;
    float base = 0.0f;
    if (t > 0.414213562373f) {
        t = (t - 1.0f) / (t + 1.0f);
        base = kQuarterPi;
    }
    const float z = t * t;
    const float atan =
        base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t);
    return steep ? kHalfPi - atan : atan;
}

// sin and cos of x: within an eighth of a turn from their polynomials there (within a few units in
// the last place of float); farther out, from the library. A bone's turns per step are small.
void SinCos(float x, float& sine, float& cosine) {
    if (std::fabs(x) > 0.785398163397f) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    const float z = x * x;
    sine = x + x * z * ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f);
    cosine = 1.0f - 0.5f * z + z * z * ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f);
}

}  // namespace

eng::Quat Extensions::Scale(const eng::Quat& source, float scale) {
    // The slerp from identity in closed form: a unit rotation on its shorter arc is (cos h, sin h
    // axis) with h half its angle, and the fraction is (cos(scale h), sin(scale h) axis). One arc
    // tangent and one sine-cosine pair, where a general slerp takes an arc tangent and three sines;
    // the bones run this several times a step each.
    // Unit length by one reciprocal square root: the rotations here are unit up to rounding, so
    // the engine's overflow-safe normalisation (eight divisions) buys nothing.
    const float lengthSquared = glm::dot(source, source);
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) return eng::QuatIdentity();
    eng::Quat n = source * (1.0f / std::sqrt(lengthSquared));
    if (n.w < 0.0f) n = -n;
    const eng::Vec3 axis(n.x, n.y, n.z);
    const float sinHalf = glm::length(axis);
    // Next to identity the axis is lost in rounding: a straight blend, as the slerp does there.
    if (sinHalf < 1e-6f) return eng::LerpUnclamped(eng::QuatIdentity(), n, scale);
    const float angle = QuarterTurnAtan2(sinHalf, n.w) * scale;
    float sine = 0, cosine = 1;
    SinCos(angle, sine, cosine);
    const eng::Vec3 v = axis * (sine / sinHalf);
    return eng::Quat(cosine, v.x, v.y, v.z);
}

#if defined(__SSE2__)
namespace {

// Scale on four rotations at once. Every lane takes exactly the operations of Scale, in its order,
// with both sides of each branch worked out and the taken one kept; a lane that would leave the
// common path (not a rotation, next to identity, a fraction past an eighth of a turn) is redone by
// Scale itself. Returns the lanes to redo as a bit mask.
int ScaleFour(const eng::Quat* q, const float* scale, eng::Quat* out) {
    const __m128 x = _mm_setr_ps(q[0].x, q[1].x, q[2].x, q[3].x);
    const __m128 y = _mm_setr_ps(q[0].y, q[1].y, q[2].y, q[3].y);
    const __m128 z = _mm_setr_ps(q[0].z, q[1].z, q[2].z, q[3].z);
    const __m128 w = _mm_setr_ps(q[0].w, q[1].w, q[2].w, q[3].w);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    // glm's dot: (w w + x x) + (y y + z z).
    const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w, w), _mm_mul_ps(x, x)),
                                            _mm_add_ps(_mm_mul_ps(y, y), _mm_mul_ps(z, z)));
    const __m128 usable = _mm_and_ps(_mm_cmpgt_ps(lengthSquared, zero),
                                     _mm_cmplt_ps(lengthSquared, _mm_set1_ps(std::numeric_limits<float>::infinity())));
    const __m128 inverseLength = _mm_div_ps(one, _mm_sqrt_ps(lengthSquared));
    __m128 nx = _mm_mul_ps(x, inverseLength), ny = _mm_mul_ps(y, inverseLength);
    __m128 nz = _mm_mul_ps(z, inverseLength), nw = _mm_mul_ps(w, inverseLength);
    // Onto the shorter arc: negate where w < 0 (the sign bit flipped, as negation does).
    const __m128 flip = _mm_and_ps(_mm_cmplt_ps(nw, zero), _mm_set1_ps(-0.0f));
    nx = _mm_xor_ps(nx, flip);
    ny = _mm_xor_ps(ny, flip);
    nz = _mm_xor_ps(nz, flip);
    nw = _mm_xor_ps(nw, flip);
    // glm's length of a vector of three: sqrt((x x + y y) + z z).
    const __m128 sinHalf =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
    const __m128 awayFromIdentity = _mm_cmpge_ps(sinHalf, _mm_set1_ps(1e-6f));

    // QuarterTurnAtan2(sinHalf, w): the smaller over the larger is the steep side's quotient.
    const __m128 steep = _mm_cmpgt_ps(sinHalf, nw);
    __m128 t = _mm_div_ps(_mm_min_ps(nw, sinHalf), _mm_max_ps(nw, sinHalf));
    const __m128 past = _mm_cmpgt_ps(t, _mm_set1_ps(0.414213562373f));
    const __m128 reduced = _mm_div_ps(_mm_sub_ps(t, one), _mm_add_ps(t, one));
    t = _mm_or_ps(_mm_and_ps(past, reduced), _mm_andnot_ps(past, t));
    const __m128 base = _mm_and_ps(past, _mm_set1_ps(0.785398163397f));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 poly = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(8.05374449538e-2f), t2), _mm_set1_ps(1.38776856032e-1f));
    poly = _mm_add_ps(_mm_mul_ps(poly, t2), _mm_set1_ps(1.99777106478e-1f));
    poly = _mm_sub_ps(_mm_mul_ps(poly, t2), _mm_set1_ps(3.33329491539e-1f));
    const __m128 atan = _mm_add_ps(base, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(poly, t2), t), t));
    const __m128 turned = _mm_sub_ps(_mm_set1_ps(1.57079632679f), atan);
    const __m128 halfAngle = _mm_or_ps(_mm_and_ps(steep, turned), _mm_andnot_ps(steep, atan));
    const __m128 a = _mm_mul_ps(halfAngle, _mm_loadu_ps(scale));

    // SinCos within an eighth of a turn.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
    const __m128 near = _mm_cmple_ps(magnitude, _mm_set1_ps(0.785398163397f));
    const __m128 a2 = _mm_mul_ps(a, a);
    __m128 sp = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.9515295891e-4f), a2), _mm_set1_ps(8.3321608736e-3f));
    sp = _mm_sub_ps(_mm_mul_ps(sp, a2), _mm_set1_ps(1.6666654611e-1f));
    const __m128 sine = _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(a, a2), sp));
    __m128 cp = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.443315711809948e-5f), a2), _mm_set1_ps(1.388731625493765e-3f));
    cp = _mm_add_ps(_mm_mul_ps(cp, a2), _mm_set1_ps(4.166664568298827e-2f));
    const __m128 cosine =
        _mm_add_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.5f), a2)), _mm_mul_ps(_mm_mul_ps(a2, a2), cp));

    const __m128 k = _mm_div_ps(sine, sinHalf);
    alignas(16) float ox[4], oy[4], oz[4], ow[4];
    _mm_store_ps(ox, _mm_mul_ps(nx, k));
    _mm_store_ps(oy, _mm_mul_ps(ny, k));
    _mm_store_ps(oz, _mm_mul_ps(nz, k));
    _mm_store_ps(ow, cosine);
    for (int i = 0; i < 4; ++i) out[i] = eng::Quat(ow[i], ox[i], oy[i], oz[i]);
    return (~_mm_movemask_ps(_mm_and_ps(_mm_and_ps(usable, awayFromIdentity), near))) & 0xf;
}

}  // namespace
#endif

void Extensions::ScaleMany(const eng::Quat* source, const float* scale, eng::Quat* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        // Kept aside first: out may be source, and a lane to redo needs its input.
        eng::Quat in[4] = {source[i], source[i + 1], source[i + 2], source[i + 3]};
        const int redo = ScaleFour(in, scale + i, out + i);
        if (redo)
            for (int lane = 0; lane < 4; ++lane)
                if (redo & (1 << lane)) out[i + lane] = Scale(in[lane], scale[i + lane]);
    }
#endif
    for (; i < n; ++i) out[i] = Scale(source[i], scale[i]);
}

// The shortest rotation taking direction a onto b, in single precision: every bone asks for a few
// a step and only its looks depend on them (the engine's works in double for play).
eng::Quat Extensions::TurnFromTo(const eng::Vec3& a, const eng::Vec3& b) {
    const float aa = glm::dot(a, a), bb = glm::dot(b, b);
    if (!(aa > 1e-20f) || !(bb > 1e-20f) || !std::isfinite(aa) || !std::isfinite(bb)) return eng::QuatIdentity();
    const eng::Vec3 na = a * (1.0f / std::sqrt(aa));
    const eng::Vec3 nb = b * (1.0f / std::sqrt(bb));
    const float d = glm::dot(na, nb);
    const eng::Vec3 c = glm::cross(na, nb);
    // Opposite, or nearly: the engine's half turn about an axis across a.
    if (d < -0.999999f) return eng::FromToRotation(a, b);
    const eng::Quat q(1.0f + d, c.x, c.y, c.z);
    return q * (1.0f / std::sqrt(glm::dot(q, q)));
}

// Each lane takes TurnFromTo's operations in its order; a lane off the common path (too short or
// not finite, or nearly opposite) is redone by TurnFromTo itself.
void Extensions::TurnFromToMany(const eng::Vec3* from, const eng::Vec3* to, eng::Quat* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const eng::Vec3* a = from + i;
        const eng::Vec3* b = to + i;
        const __m128 ax = _mm_setr_ps(a[0].x, a[1].x, a[2].x, a[3].x);
        const __m128 ay = _mm_setr_ps(a[0].y, a[1].y, a[2].y, a[3].y);
        const __m128 az = _mm_setr_ps(a[0].z, a[1].z, a[2].z, a[3].z);
        const __m128 bx = _mm_setr_ps(b[0].x, b[1].x, b[2].x, b[3].x);
        const __m128 by = _mm_setr_ps(b[0].y, b[1].y, b[2].y, b[3].y);
        const __m128 bz = _mm_setr_ps(b[0].z, b[1].z, b[2].z, b[3].z);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 tiny = _mm_set1_ps(1e-20f);
        const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
        // glm's dot of three: (x x + y y) + z z.
        const __m128 aa = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay)), _mm_mul_ps(az, az));
        const __m128 bb = _mm_add_ps(_mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by)), _mm_mul_ps(bz, bz));
        __m128 usable = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(aa, tiny), _mm_cmpgt_ps(bb, tiny)),
                                   _mm_and_ps(_mm_cmplt_ps(aa, infinity), _mm_cmplt_ps(bb, infinity)));
        const __m128 ia = _mm_div_ps(one, _mm_sqrt_ps(aa));
        const __m128 ib = _mm_div_ps(one, _mm_sqrt_ps(bb));
        const __m128 nax = _mm_mul_ps(ax, ia), nay = _mm_mul_ps(ay, ia), naz = _mm_mul_ps(az, ia);
        const __m128 nbx = _mm_mul_ps(bx, ib), nby = _mm_mul_ps(by, ib), nbz = _mm_mul_ps(bz, ib);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nax, nbx), _mm_mul_ps(nay, nby)), _mm_mul_ps(naz, nbz));
        usable = _mm_and_ps(usable, _mm_cmpge_ps(d, _mm_set1_ps(-0.999999f)));
        // glm's cross: (a.y b.z - b.y a.z, a.z b.x - b.z a.x, a.x b.y - b.x a.y).
        const __m128 cx = _mm_sub_ps(_mm_mul_ps(nay, nbz), _mm_mul_ps(nby, naz));
        const __m128 cy = _mm_sub_ps(_mm_mul_ps(naz, nbx), _mm_mul_ps(nbz, nax));
        const __m128 cz = _mm_sub_ps(_mm_mul_ps(nax, nby), _mm_mul_ps(nbx, nay));
        const __m128 w = _mm_add_ps(one, d);
        // glm's dot of a rotation: (w w + x x) + (y y + z z).
        const __m128 qq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w, w), _mm_mul_ps(cx, cx)),
                                     _mm_add_ps(_mm_mul_ps(cy, cy), _mm_mul_ps(cz, cz)));
        const __m128 iq = _mm_div_ps(one, _mm_sqrt_ps(qq));
        alignas(16) float ox[4], oy[4], oz[4], ow[4];
        _mm_store_ps(ox, _mm_mul_ps(cx, iq));
        _mm_store_ps(oy, _mm_mul_ps(cy, iq));
        _mm_store_ps(oz, _mm_mul_ps(cz, iq));
        _mm_store_ps(ow, _mm_mul_ps(w, iq));
        const int redo = ~_mm_movemask_ps(usable) & 0xf;
        for (int lane = 0; lane < 4; ++lane)
            out[i + lane] = (redo & (1 << lane)) ? TurnFromTo(a[lane], b[lane]) : eng::Quat(ow[lane], ox[lane], oy[lane], oz[lane]);
    }
#endif
    for (; i < n; ++i) out[i] = TurnFromTo(from[i], to[i]);
}

eng::Quat Extensions::Inverse(const eng::Quat& source) {
    return eng::Inverse(source);
}

bool Extensions::HasLength(const eng::Vec3& v) {
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

float Extensions::Clamp01(float x) {
    return eng::Clamp01(x);
}

}  // namespace VeskType
