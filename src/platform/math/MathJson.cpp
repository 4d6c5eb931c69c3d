/*
 * Turns parsed JSON into maths values and back, with each failure returned as a message inside a
 * Result. The small helpers decide whether one number is acceptable and return an empty optional
 * if not; the public readers above them check the shape, add the element or key to the message and
 * stop at the first problem. Readers for curves and gradients collect plain keys first and leave
 * sorting and defaults to Curve and Gradient. The writers produce forms that the matching readers
 * accept, so a change to an accepted shape usually has to be made on both sides.
 */
#include "platform/math/MathJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

using nlohmann::json;

namespace {

// ", got a string" and the like, for the end of a message.
std::string Got(const json& j) {
    // Null is handled apart because it reads better without an article.
    if (j.is_null()) return ", got null";
    std::string_view type = j.type_name();
    // Among the library's type names only "array" and "object" start with a vowel, so two letters
    // are enough to choose the article.
    bool vowel = type.front() == 'a' || type.front() == 'o';
    return std::string(", got ") + (vowel ? "an " : "a ") + std::string(type);
}

// A finite number that fits a float; anything else is empty. (Converting an out-of-range double to
// float is undefined, hence the range check.)
std::optional<float> AsFloat(const json& j) {
    if (!j.is_number()) return std::nullopt;
    // Integers are accepted here as well, and large ones are rounded to the nearest float:
    // 16777217 comes back as 16777216.
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(d);
}

// " is not a number, got a string", or for a number too large for a float, " is outside the float
// range (1e+39)": the end of a message about a value AsFloat refused.
std::string NotAFloat(const json& j) {
    if (j.is_number()) {
        std::string shown = j.dump();
        // Keeps the quoted number to 40 characters: 37 of the original plus three dots.
        if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
        return " is outside the float range (" + shown + ")";
    }
    return " is not a number" + Got(j);
}

// Reads a whole number from whichever of the library's three numeric storage forms holds it. 3 and
// 3.0 both give 3, while 2.5 and 3000000000 give an empty result.
std::optional<int> AsInt(const json& j) {
    // Has to come before the is_number_integer test, which is also true for unsigned values;
    // reading a huge unsigned value as int64_t there could wrap it into a plausible negative one.
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(u);
    }
    if (j.is_number_integer()) {
        int64_t i = j.get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(i);
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        // Both int limits are exact as doubles, so these comparisons lose nothing. They must
        // precede the cast, which is undefined for a value outside the range of int.
        if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(d);
    }
    return std::nullopt;
}

// Empty when every key of object j is one of allowed; else the message naming the first stranger.
std::optional<std::string> UnknownKey(const json& j, std::initializer_list<std::string_view> allowed) {
    for (const auto& item : j.items()) {
        bool known = false;
        for (std::string_view name : allowed) known = known || item.key() == name;
        if (!known) {
            std::string list;
            // Lists the names in the caller's order, so a curve key containing "tme" reports:
            // unexpected key "tme" (expected time, value, in, out).
            for (std::string_view name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
            return "unexpected key \"" + item.key() + "\" (expected " + list + ")";
        }
    }
    return std::nullopt;
}

// N floats from [..] or {"x", "y", ...}; shape describes the accepted forms for messages.
template <int N>
Result<glm::vec<N, float>> ReadFloats(const json& j, const std::string& shape) {
    static constexpr const char* kNames[] = {"x", "y", "z", "w"};
    using V = glm::vec<N, float>;
    // The zero start supplies the components an object leaves out: {"y": 2} read as three floats
    // gives (0, 2, 0), and an empty object gives all zeros. An array gets no such filling, since
    // its length must equal N.
    V out(0.0f);
    if (j.is_array()) {
        if (j.size() != static_cast<size_t>(N))
            return Result<V>::Fail("expected " + shape + ", got an array of " + std::to_string(j.size()));
        for (int i = 0; i < N; ++i) {
            std::optional<float> f = AsFloat(j[static_cast<size_t>(i)]);
            if (!f)
                return Result<V>::Fail("expected " + shape + "; element " + std::to_string(i) +
                                       NotAFloat(j[static_cast<size_t>(i)]));
            out[i] = *f;
        }
        return out;
    }
    if (j.is_object()) {
        for (const auto& item : j.items()) {
            // Only the first N names are searched, so "z" is an unexpected key for a two-component
            // vector. The index also makes the result independent of key order.
            int index = -1;
            for (int i = 0; i < N; ++i)
                if (item.key() == kNames[i]) index = i;
            if (index < 0)
                return Result<V>::Fail("expected " + shape + "; unexpected key \"" + item.key() + "\"");
            std::optional<float> f = AsFloat(item.value());
            if (!f)
                return Result<V>::Fail("expected " + shape + "; \"" + item.key() + "\"" +
                                       NotAFloat(item.value()));
            out[index] = *f;
        }
        return out;
    }
    return Result<V>::Fail("expected " + shape + Got(j));
}

// Returns 0 to 15, or -1 for any other character. Callers must test for the -1 before combining
// digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr const char* kColorShape = "a colour: [r, g, b], [r, g, b, a] (0..1) or \"#RRGGBB\" / \"#RRGGBBAA\"";

Result<Color> ReadHexColor(const std::string& s) {
    // The length is tested before s[0] is read, and it also guarantees that the loop below finds
    // complete pairs of digits.
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        return Result<Color>::Fail(std::string("expected ") + kColorShape + ", got \"" + s + "\"");
    // Alpha starts at 1 and keeps that value in the seven-character form, which has no fourth
    // pair.
    Color c(0.0f, 0.0f, 0.0f, 1.0f);
    // Here i counts digits after the '#', so the pair sits at i + 1 and i + 2 and fills channel i
    // / 2. For "#FF8000" the pairs are 255, 128 and 0, giving about (1, 0.502, 0) with alpha 1.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = HexDigit(s[i + 1]);
        int lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return Result<Color>::Fail("expected hex digits in \"" + s + "\"");
        c[static_cast<int>(i / 2)] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return c;
}

// A number, or "inf" / "+inf" / "-inf".
std::optional<float> AsTangent(const json& j) {
    // JSON has no literal for infinity, so a step can only be written as one of these words. Other
    // strings are refused, even ones that spell a number.
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "inf" || s == "+inf") return std::numeric_limits<float>::infinity();
        if (s == "-inf") return -std::numeric_limits<float>::infinity();
        return std::nullopt;
    }
    return AsFloat(j);
}

constexpr const char* kKeyShape =
    "a key: [time, value], [time, value, in, out] or {\"time\", \"value\", \"in\", \"out\"}";

// Reads one curve key from its array or object form. Tangents not given stay at the 0 that
// Keyframe declares, which makes the curve flat at that key.
Result<Keyframe> ReadKey(const json& j) {
    Keyframe k{0.0f, 0.0f};
    if (j.is_array()) {
        // Three elements are refused because a single tangent would not say which side of the key
        // it belongs to. The check also makes the fixed indices below valid: on a const json
        // array, operator[] does no bounds check of its own.
        if (j.size() != 2 && j.size() != 4)
            return Result<Keyframe>::Fail(std::string("expected ") + kKeyShape + ", got an array of " +
                                          std::to_string(j.size()));
        std::optional<float> time = AsFloat(j[0]);
        std::optional<float> value = AsFloat(j[1]);
        if (!time || !value) return Result<Keyframe>::Fail("expected numbers for time and value");
        k.time = *time;
        k.value = *value;
        if (j.size() == 4) {
            std::optional<float> in = AsTangent(j[2]);
            std::optional<float> out = AsTangent(j[3]);
            if (!in || !out)
                return Result<Keyframe>::Fail("expected tangents as numbers or \"inf\" / \"-inf\"");
            k.inTangent = *in;
            k.outTangent = *out;
        }
        return k;
    }
    if (j.is_object()) {
        // Runs before the lookups, so a misspelt "time" is reported by its own name and not as a
        // missing key.
        if (auto bad = UnknownKey(j, {"time", "value", "in", "out"})) return Result<Keyframe>::Fail(*bad);
        auto time = j.find("time");
        auto value = j.find("value");
        if (time == j.end() || value == j.end())
            return Result<Keyframe>::Fail("expected both \"time\" and \"value\"");
        std::optional<float> t = AsFloat(*time);
        std::optional<float> v = AsFloat(*value);
        if (!t || !v) return Result<Keyframe>::Fail("expected numbers for \"time\" and \"value\"");
        k.time = *t;
        k.value = *v;
        // The two tangents are independent, and an absent one keeps its 0. The first letter of the
        // name selects the field, so adding a name to this list means changing that selection too.
        for (const char* name : {"in", "out"}) {
            auto it = j.find(name);
            if (it == j.end()) continue;
            std::optional<float> tangent = AsTangent(*it);
            if (!tangent)
                return Result<Keyframe>::Fail(std::string("expected \"") + name +
                                              "\" as a number or \"inf\" / \"-inf\"" + Got(*it));
            (name[0] == 'i' ? k.inTangent : k.outTangent) = *tangent;
        }
        return k;
    }
    return Result<Keyframe>::Fail(std::string("expected ") + kKeyShape + Got(j));
}

// A number in [0, 1] (a gradient time or alpha).
std::optional<float> AsUnit(const json& j) {
    std::optional<float> f = AsFloat(j);
    // The empty test must come first, since the comparisons dereference f. Both ends are accepted,
    // and NaN cannot get this far because AsFloat requires a finite number.
    if (!f || *f < 0.0f || *f > 1.0f) return std::nullopt;
    return f;
}

// Each key object of a gradient list: {valueName: <read>, "time": t}.
template <class Key, class ReadValue>
Result<std::vector<Key>> ReadGradientKeys(const json& list, const char* listName, const char* valueName,
                                          ReadValue readValue) {
    using R = Result<std::vector<Key>>;
    std::string where = listName;
    if (!list.is_array()) return R::Fail(where + ": expected an array of keys" + Got(list));
    std::vector<Key> keys;
    for (size_t i = 0; i < list.size(); ++i) {
        // Builds the path shown in messages, such as colorKeys[2].time, from the position in the
        // authored list, before any sorting.
        std::string at = where + "[" + std::to_string(i) + "]";
        const json& item = list[i];
        if (!item.is_object())
            return R::Fail(at + ": expected {\"" + valueName + "\": .., \"time\": ..}" + Got(item));
        if (auto bad = UnknownKey(item, {valueName, "time"})) return R::Fail(at + ": " + *bad);
        auto value = item.find(valueName);
        auto time = item.find("time");
        if (value == item.end() || time == item.end())
            return R::Fail(at + ": expected both \"" + valueName + "\" and \"time\"");
        std::optional<float> t = AsUnit(*time);
        if (!t) return R::Fail(at + ".time: expected a number 0..1, got " + time->dump());
        Key key{};
        key.time = *t;
        // readValue stores the value in key and returns nothing on success, or returns a message
        // that gets the path put in front. The key joins the list only after both of its parts
        // were read.
        if (auto message = readValue(*value, key)) return R::Fail(at + "." + valueName + ": " + *message);
        keys.push_back(key);
    }
    return keys;
}

// The shortest decimal that reads back as f, stored as the double of that decimal, so that 0.1f is
// written "0.1" rather than its exact binary value.
json Num(float f) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
    // Starts from the plain widened value, which stays as the result if the text conversion fails.
    // Widening alone would turn 0.1f into roughly 0.10000000149, whereas going through the text
    // "0.1" gives the double that prints as 0.1.
    double d = f;
    if (ec == std::errc()) std::from_chars(buffer, end, d);
    return d;
}

json Tangent(float f) {
    // nlohmann::json would print a non-finite number as null, which AsTangent refuses. NaN can
    // share the word "inf" because Curve::Evaluate treats every non-finite tangent as a step.
    if (std::isnan(f) || f == std::numeric_limits<float>::infinity()) return "inf";
    if (f == -std::numeric_limits<float>::infinity()) return "-inf";
    return Num(f);
}

}  // namespace

Result<Vec2> ReadVec2(const json& j) {
    return ReadFloats<2>(j, "[x, y] or {\"x\", \"y\"}");
}
Result<Vec3> ReadVec3(const json& j) {
    return ReadFloats<3>(j, "[x, y, z] or {\"x\", \"y\", \"z\"}");
}
Result<Vec4> ReadVec4(const json& j) {
    // Colours share this type, so colour fields come through here: accept the colour forms too, but
    // without the 0..1 check, which would be wrong for a Vec4 that is not a colour.
    if (j.is_string()) return ReadHexColor(j.get_ref<const std::string&>());
    // Must be tested before the four-component read, which would reject the length. [1, 0, 0]
    // becomes (1, 0, 0, 1), whereas {"x": 1} takes the object path and leaves w at 0.
    if (j.is_array() && j.size() == 3) {
        Result<Vec3> rgb = ReadFloats<3>(j, "[x, y, z, w] or [r, g, b]");
        if (!rgb.ok()) return Result<Vec4>::Fail(rgb.error());
        return Vec4(rgb.value(), 1.0f);
    }
    return ReadFloats<4>(j, "[x, y, z, w], {\"x\", \"y\", \"z\", \"w\"}, [r, g, b] or \"#RRGGBB(AA)\"");
}

Result<float> ReadFloat(const json& j) {
    if (std::optional<float> f = AsFloat(j)) return *f;
    // The two cases need different openings because NotAFloat continues the sentence for an
    // oversized number, as in: the number is outside the float range (1e+39).
    return Result<float>::Fail(j.is_number() ? "the number" + NotAFloat(j) : "expected a number" + Got(j));
}

Result<Vec2Int> ReadVec2Int(const json& j) {
    const std::string shape = "expected integers [x, y] or {\"x\", \"y\"}";
    // As with the float vectors, a component missing from an object stays 0, so {"y": 4} gives (0,
    // 4).
    Vec2Int out(0);
    if (j.is_array()) {
        if (j.size() != 2)
            return Result<Vec2Int>::Fail(shape + ", got an array of " + std::to_string(j.size()));
        for (int i = 0; i < 2; ++i) {
            std::optional<int> v = AsInt(j[static_cast<size_t>(i)]);
            if (!v)
                return Result<Vec2Int>::Fail(shape + "; element " + std::to_string(i) + " is not an integer");
            out[i] = *v;
        }
        return out;
    }
    if (j.is_object()) {
        if (auto bad = UnknownKey(j, {"x", "y"})) return Result<Vec2Int>::Fail(shape + "; " + *bad);
        for (const auto& item : j.items()) {
            std::optional<int> v = AsInt(item.value());
            if (!v) return Result<Vec2Int>::Fail(shape + "; \"" + item.key() + "\" is not an integer");
            // UnknownKey has already limited the names to "x" and "y", so anything other than "x"
            // must be "y".
            out[item.key() == "x" ? 0 : 1] = *v;
        }
        return out;
    }
    return Result<Vec2Int>::Fail(shape + Got(j));
}

Result<Color> ReadColor(const json& j) {
    // The hex form needs no range check, because a byte divided by 255 is within 0..1 by
    // construction.
    if (j.is_string()) return ReadHexColor(j.get_ref<const std::string&>());
    if (!j.is_array() || (j.size() != 3 && j.size() != 4))
        return Result<Color>::Fail(std::string("expected ") + kColorShape +
                                   (j.is_array() ? ", got an array of " + std::to_string(j.size()) : Got(j)));
    // A three-element array never writes the fourth channel, so it keeps this alpha of 1.
    Color c(0.0f, 0.0f, 0.0f, 1.0f);
    for (size_t i = 0; i < j.size(); ++i) {
        std::optional<float> f = AsFloat(j[i]);
        if (!f)
            return Result<Color>::Fail(std::string("expected ") + kColorShape + "; element " +
                                       std::to_string(i) + NotAFloat(j[i]));
        // Catches 0..255 authoring, the usual mistake.
        if (*f < 0.0f || *f > 1.0f)
            return Result<Color>::Fail("expected colour components 0..1, got " + j[i].dump());
        c[static_cast<int>(i)] = *f;
    }
    return c;
}

Result<Curve> ReadCurve(const json& j) {
    // Points at whichever array holds the keys, so both accepted forms share the code below
    // without copying the JSON. It refers into j and is used only during this call.
    const json* list = &j;
    if (j.is_object()) {
        if (auto bad = UnknownKey(j, {"keys"})) return Result<Curve>::Fail(*bad);
        auto keys = j.find("keys");
        if (keys == j.end()) return Result<Curve>::Fail("expected a curve object to have \"keys\"");
        list = &*keys;
    }
    if (!list->is_array())
        return Result<Curve>::Fail("expected a curve: an array of keys or {\"keys\": [...]}" + Got(*list));
    std::vector<Keyframe> keys;
    keys.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        Result<Keyframe> key = ReadKey((*list)[i]);
        // The index is the position in the authored array, because sorting by time happens later
        // in the Curve constructor.
        if (!key.ok()) return Result<Curve>::Fail("key " + std::to_string(i) + ": " + key.error());
        keys.push_back(key.value());
    }
    // Keys may arrive in any order. An empty array is accepted and gives a curve that evaluates to
    // 0 everywhere.
    return Curve(std::move(keys));
}

Result<Gradient> ReadGradient(const json& j) {
    if (!j.is_object())
        return Result<Gradient>::Fail("expected a gradient: {\"colorKeys\": [...], \"alphaKeys\": [...]}" +
                                      Got(j));
    if (auto bad = UnknownKey(j, {"colorKeys", "alphaKeys"})) return Result<Gradient>::Fail(*bad);
    // A list that is absent from the JSON stays empty here, and SetKeys replaces an empty list
    // with that channel's defaults. That is why neither list is required.
    std::vector<GradientColorKey> colorKeys;
    std::vector<GradientAlphaKey> alphaKeys;
    if (auto it = j.find("colorKeys"); it != j.end()) {
        // The callback supplies only the part that differs between the two kinds of key. A bad
        // component ends up as a message beginning with a path such as colorKeys[1].color.
        auto read = ReadGradientKeys<GradientColorKey>(
            *it, "colorKeys", "color",
            [](const json& v, GradientColorKey& key) -> std::optional<std::string> {
                Result<Color> c = ReadColor(v);
                if (!c.ok()) return c.error();
                key.color = c.value();
                return std::nullopt;
            });
        if (!read.ok()) return Result<Gradient>::Fail(read.error());
        colorKeys = std::move(read.value());
    }
    if (auto it = j.find("alphaKeys"); it != j.end()) {
        auto read = ReadGradientKeys<GradientAlphaKey>(
            *it, "alphaKeys", "alpha",
            [](const json& v, GradientAlphaKey& key) -> std::optional<std::string> {
                std::optional<float> a = AsUnit(v);
                if (!a) return "expected a number 0..1, got " + v.dump();
                key.alpha = *a;
                return std::nullopt;
            });
        if (!read.ok()) return Result<Gradient>::Fail(read.error());
        alphaKeys = std::move(read.value());
    }
    Gradient g;
    g.SetKeys(std::move(colorKeys), std::move(alphaKeys));
    return g;
}

Result<GradientColorKey> ReadGradientColorKey(const json& j) {
    using R = Result<GradientColorKey>;
    // Wrapping the key in a one-element array reuses all the checks of the list reader, so a
    // single key and a listed key accept the same input. Messages then carry the path key[0].
    auto read = ReadGradientKeys<GradientColorKey>(
        json::array({j}), "key", "color",
        [](const json& v, GradientColorKey& key) -> std::optional<std::string> {
            Result<Color> c = ReadColor(v);
            if (!c.ok()) return c.error();
            key.color = c.value();
            return std::nullopt;
        });
    if (!read.ok()) return R::Fail(read.error());
    // Success means the one element was read, so front() has something to return.
    return read.value().front();
}

Result<GradientAlphaKey> ReadGradientAlphaKey(const json& j) {
    using R = Result<GradientAlphaKey>;
    // The same one-element wrapping as for a colour key, with the alpha checked to be 0..1.
    auto read = ReadGradientKeys<GradientAlphaKey>(
        json::array({j}), "key", "alpha",
        [](const json& v, GradientAlphaKey& key) -> std::optional<std::string> {
            std::optional<float> a = AsUnit(v);
            if (!a) return "expected a number 0..1, got " + v.dump();
            key.alpha = *a;
            return std::nullopt;
        });
    if (!read.ok()) return R::Fail(read.error());
    return read.value().front();
}

Result<Quat> ReadEuler(const json& j) {
    // The object form works here too, so {"y": 90} is a quarter turn about the y axis with x and z
    // at 0.
    Result<Vec3> degrees = ReadVec3(j);
    if (!degrees.ok()) return Result<Quat>::Fail("Euler angles in degrees: " + degrees.error());
    return Euler(degrees.value());
}

json ToJson(const Vec2& v) {
    return json::array({Num(v.x), Num(v.y)});
}
json ToJson(const Vec3& v) {
    return json::array({Num(v.x), Num(v.y), Num(v.z)});
}
json ToJson(const Color& c) {
    return json::array({Num(c.x), Num(c.y), Num(c.z), Num(c.w)});
}
// Integers are written directly; Num is only needed to keep floats short.
json ToJson(const Vec2Int& v) {
    return json::array({v.x, v.y});
}
json ToJsonEuler(const Quat& q) {
    // Rounded to 1e-4 degrees so that authored files read 20, not 19.999998: far below anything visible.
    Vec3 degrees = EulerAngles(q);
    for (int i = 0; i < 3; ++i) {
        degrees[i] = std::round(degrees[i] * 1e4f) / 1e4f;
        // EulerAngles returns angles below 360, but rounding can lift one back up: 359.99997
        // rounds to 360 and is written as 0.
        if (degrees[i] >= 360.0f) degrees[i] = 0.0f;
    }
    return ToJson(degrees);
}

json ToJson(const Curve& curve) {
    json keys = json::array();
    for (const Keyframe& k : curve.Keys()) {
        // Leaving out zero tangents loses nothing, since ReadKey fills them in as 0. A NaN tangent
        // compares unequal to 0 and so takes the four-element form.
        if (k.inTangent == 0.0f && k.outTangent == 0.0f)
            keys.push_back(json::array({Num(k.time), Num(k.value)}));
        else
            keys.push_back(
                json::array({Num(k.time), Num(k.value), Tangent(k.inTangent), Tangent(k.outTangent)}));
    }
    return keys;
}

json ToJson(const Gradient& gradient) {
    json colorKeys = json::array();
    // nlohmann::json turns a braced list into an object when every entry is a pair starting with a
    // string, which is what gives each key its names.
    for (const GradientColorKey& k : gradient.ColorKeys())
        colorKeys.push_back({{"color", ToJson(k.color)}, {"time", Num(k.time)}});
    json alphaKeys = json::array();
    for (const GradientAlphaKey& k : gradient.AlphaKeys())
        alphaKeys.push_back({{"alpha", Num(k.alpha)}, {"time", Num(k.time)}});
    // Both lists are written even when they hold only the defaults, because a Gradient has at
    // least one key in each.
    return {{"colorKeys", colorKeys}, {"alphaKeys", alphaKeys}};
}

// Has the same layout as an entry of colorKeys in the gradient writer, and is the form
// ReadGradientColorKey expects; the two writers need to stay in step.
json ToJson(const GradientColorKey& key) {
    return {{"color", ToJson(key.color)}, {"time", Num(key.time)}};
}

// The alpha counterpart, matching an entry of alphaKeys and read back by ReadGradientAlphaKey.
json ToJson(const GradientAlphaKey& key) {
    return {{"alpha", Num(key.alpha)}, {"time", Num(key.time)}};
}

}  // namespace eng
