#pragma once
// Reading the maths types from content JSON, and writing them back for authoring tools.
//
// Readers never throw. On failure the message says what was expected (and where inside the value, for
// nested types); the caller prefixes the file and field. Objects with keys a reader does not know are
// rejected, so a misspelt key is reported instead of silently read as a default.
#include <nlohmann/json.hpp>

#include "platform/core/Result.h"
#include "platform/math/Curve.h"
#include "platform/math/Gradient.h"
#include "platform/math/Maths.h"

namespace eng {

// [x, y] / [x, y, z] / [x, y, z, w] numbers, or {"x": .., "y": .., ...} with missing components 0.
// A single number that fits a float; a message otherwise (a number too large for a float says so).
Result<float> ReadFloat(const nlohmann::json& j);
Result<Vec2> ReadVec2(const nlohmann::json& j);
Result<Vec3> ReadVec3(const nlohmann::json& j);
// As above, and since Color is the same type, also the colour forms: [r, g, b] (w = 1) and
// "#RRGGBB" / "#RRGGBBAA". Components are not range-checked here (a Vec4 need not be a colour).
Result<Vec4> ReadVec4(const nlohmann::json& j);
// [x, y] or {"x": .., "y": ..} of integers (whole-valued numbers such as 3.0 are accepted).
Result<Vec2Int> ReadVec2Int(const nlohmann::json& j);
// [r, g, b] (alpha 1) or [r, g, b, a], each checked to be 0..1; or "#RRGGBB" / "#RRGGBBAA" (hex,
// either case).
Result<Color> ReadColor(const nlohmann::json& j);
// An array of keys, or {"keys": [...]}. A key is [time, value], [time, value, in, out] or
// {"time": .., "value": .., "in": .., "out": ..} with in and out optional (0). A tangent may be the
// string "inf", "+inf" or "-inf" for a step.
Result<Curve> ReadCurve(const nlohmann::json& j);
// {"colorKeys": [{"color": <colour>, "time": t}, ...], "alphaKeys": [{"alpha": a, "time": t}, ...]};
// times and alphas 0..1; an absent or empty list keeps that channel's default.
Result<Gradient> ReadGradient(const nlohmann::json& j);
// One key of a gradient on its own, as in the lists above: {"color": <colour>, "time": t} and
// {"alpha": a, "time": t}.
Result<GradientColorKey> ReadGradientColorKey(const nlohmann::json& j);
Result<GradientAlphaKey> ReadGradientAlphaKey(const nlohmann::json& j);
// A Vec3 of Euler angles in degrees, as a rotation (see Euler).
Result<Quat> ReadEuler(const nlohmann::json& j);

// Arrays of numbers; each float is written with the fewest digits that read back to the same float.
nlohmann::json ToJson(const Vec2& v);
nlohmann::json ToJson(const Vec3& v);
// [r, g, b, a]; also serves Vec4.
nlohmann::json ToJson(const Color& c);
nlohmann::json ToJson(const Vec2Int& v);
// Euler angles in degrees, the form ReadEuler reads, rounded to 1e-4 degrees.
nlohmann::json ToJsonEuler(const Quat& q);
// An array of keys: [time, value] when both tangents are 0, else [time, value, in, out]; non-finite
// tangents are written as "inf" / "-inf" (NaN as "inf": both mean a step).
nlohmann::json ToJson(const Curve& curve);
// {"colorKeys": [...], "alphaKeys": [...]} with colours as [r, g, b, a].
nlohmann::json ToJson(const Gradient& gradient);
nlohmann::json ToJson(const GradientColorKey& key);
nlohmann::json ToJson(const GradientAlphaKey& key);

}  // namespace eng
