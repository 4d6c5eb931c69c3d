/*
 * Turns vectors and quaternions into text and compares them in predicate functions, which the
 * macros at the end hand to GoogleTest. A predicate receives the source text of its arguments as
 * well as their values, so a failure shows both the expression and the numbers. The macros qualify
 * the functions fully, so they work from any namespace.
 */
#pragma once
// Assertions for the maths types that print the values on failure (GLM types have no printer).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "platform/math/Maths.h"

namespace eng::mathtest {

inline std::string Str(const Vec3& v) {
    std::ostringstream s;
    s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return s.str();
}

inline std::string Str(const Vec4& v) {
    std::ostringstream s;
    s << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
    return s.str();
}

inline std::string Str(const Quat& q) {
    std::ostringstream s;
    s << "(w " << q.w << ", x " << q.x << ", y " << q.y << ", z " << q.z << ")";
    return s.str();
}

inline bool Finite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Same rotation (q and -q equal).
inline ::testing::AssertionResult SameRotation(const char* ea, const char* eb, const Quat& a, const Quat& b) {
    // Equal decides with its own tolerance; the angle is worked out only for the message.
    if (Equal(a, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ea << " = " << Str(a) << " is not the rotation " << eb << " = "
                                         << Str(b) << " (off by " << Angle(a, b) << " degrees)";
}

// Within an absolute tolerance per component.
inline ::testing::AssertionResult Near3(const char* ea, const char* eb, const char*, const Vec3& a,
                                        const Vec3& b, float tolerance) {
    // The negated <= makes NaN fail, because a comparison with NaN is false; a plain > would let
    // it pass. With a tolerance of 0 the components must be equal, and two equal infinities fail
    // as well, since their difference is NaN.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << ea << " = " << Str(a) << " is not near " << eb << " = " << Str(b);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near4(const char* ea, const char* eb, const char*, const Vec4& a,
                                        const Vec4& b, float tolerance) {
    // Handles NaN as Near3 does and holds w to the same tolerance.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << ea << " = " << Str(a) << " is not near " << eb << " = " << Str(b);
    return ::testing::AssertionSuccess();
}

}  // namespace eng::mathtest

#define EXPECT_SAME_ROTATION(a, b) EXPECT_PRED_FORMAT2(::eng::mathtest::SameRotation, a, b)
#define EXPECT_VEC3_NEAR(a, b, tol) EXPECT_PRED_FORMAT3(::eng::mathtest::Near3, a, b, tol)
#define EXPECT_VEC4_NEAR(a, b, tol) EXPECT_PRED_FORMAT3(::eng::mathtest::Near4, a, b, tol)
