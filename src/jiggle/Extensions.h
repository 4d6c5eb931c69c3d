#pragma once
// Quaternion and vector helpers of the jiggle-bone simulation. Rotations compose as in the engine:
// `a * b` applies b first, then a.
#include <cstddef>

#include "platform/math/Maths.h"

namespace VeskType {

struct Extensions {
    // q applied after source (q · source).
    static eng::Quat Append(const eng::Quat& source, const eng::Quat& q);
    // The rotation that, applied after source on its right (source · result), gives target:
    // source⁻¹ · target, i.e. the turn from source to target in source's local frame.
    static eng::Quat FromToRotation(const eng::Quat& source, const eng::Quat& target);
    // A fraction of the rotation source along its shorter arc from identity; scale > 1 carries on
    // turning past source (several whole turns if need be), scale < 0 turns the other way.
    static eng::Quat Scale(const eng::Quat& source, float scale);
    // out[i] = Scale(source[i], scale[i]) for i < n, bit for bit, four at a time where the
    // processor has the vector instructions. out may be source.
    static void ScaleMany(const eng::Quat* source, const float* scale, eng::Quat* out, size_t n);
    // The shortest rotation taking direction a onto b, in single precision; identity when either is
    // too short or not finite.
    static eng::Quat TurnFromTo(const eng::Vec3& a, const eng::Vec3& b);
    // out[i] = TurnFromTo(from[i], to[i]) for i < n, bit for bit, four at a time where the
    // processor has the vector instructions.
    static void TurnFromToMany(const eng::Vec3* from, const eng::Vec3* to, eng::Quat* out, size_t n);
    static eng::Quat Inverse(const eng::Quat& source);
    // Any component non-zero.
    static bool HasLength(const eng::Vec3& v);
    static float Clamp01(float x);
};

}  // namespace VeskType
