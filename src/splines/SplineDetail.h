#pragma once
// What the spline's files share: its Bezier maths, its sampling and its editing rules all need the
// tangent of a curve and the checked knot of a control point.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/math/Maths.h"

namespace spline_detail {

// Squared length below which a tangent counts as vanished (a handle sitting on its knot).
inline constexpr float kTinySqr = 1e-12f;

// The curve's tangent in local space. Where the derivative vanishes because a handle sits on its
// knot, the curve still has a direction there (the limit of the tangent), given by the nearest
// control point that differs.
eng::Vec3 LocalTangent(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2, const eng::Vec3& p3,
                       float s);

std::string NoSuchPoint(int i, size_t count);

// The knot that owns control point i, after checking that i is a control point: (i + 1) / 3 alone
// would map -1 and the index one past the end onto real knots.
int KnotOf(const std::vector<eng::Vec3>& points, int i);

// A new world reports each broken spline of its content again.
void ForgetReportedContentErrors();

}  // namespace spline_detail
