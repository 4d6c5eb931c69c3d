// Authoring command for the Spline component of a piece template (assets/Pieces/*.json).
//
//   splinetool FILE [--object PATH] COMMAND
//     create [--length L]                       the default spline: one straight curve of L
//     add-curve [--length L]                    appends a curve of L along the end tangent
//     mode I Aligned|Mirrored|Free|Automatic    sets the handle mode of point I's knot and applies it
//     move I X Y Z                              moves control point I (a knot carries its handles)
//     rotate I X Y Z                            turns control point I to these Euler angles (degrees)
//     normal I X Y Z                            sets the normal of point I's knot
//     loop on|off                               closes the spline onto its first knot, or opens it
//     straight --length L                       replaces the spline with one straight curve
//     arc --angle DEG --radius R [--curves N]   replaces it with a circular arc (positive turns to +X)
//     show                                      prints the control points and the length
//
// The spline edited is the first Spline component of the object at PATH ("." the root, "a/b" child
// names), or without --object the first one in the file; create, straight and arc add one where there
// is none. The editing rules are the component's own, run in a scratch world on the piece's local
// space. The file is replaced atomically. Road pieces start at the origin heading +Z, which is how
// joined pieces meet; an edit that breaks this is saved with a warning.
//
// Exit codes: 0 done, 1 the file cannot be read, parsed or written, 2 bad arguments.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/EngineServices.h"
#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/math/MathJson.h"
#include "platform/scene/World.h"
#include "platform/storage/DurableFile.h"
#include "splines/Spline.h"

namespace {

using eng::Vec3;
using OrderedJson = nlohmann::ordered_json;

// Bad arguments: the message is printed as it is and the exit code is 2.
struct UsageError {
    std::string message;
};
// The file cannot be used: exit code 1.
struct FileError {
    std::string message;
};

constexpr const char* kUsage =
    "usage: splinetool FILE [--object PATH] create [--length L] | add-curve [--length L] |\n"
    "       mode I Aligned|Mirrored|Free|Automatic | move I X Y Z | rotate I X Y Z | normal I X Y Z |\n"
    "       loop on|off | straight --length L | arc --angle DEG --radius R [--curves N] | show\n";

float ParseFloat(const std::string& text, const std::string& what) {
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || !std::isfinite(value))
        throw UsageError{what + " must be a number, not '" + text + "'"};
    return value;
}

int ParseInt(const std::string& text, const std::string& what) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end) throw UsageError{what + " must be a whole number, not '" + text + "'"};
    return value;
}

Vec3 ParseVec3(const std::vector<std::string>& args, size_t from, const std::string& what) {
    return {ParseFloat(args[from], what + " x"), ParseFloat(args[from + 1], what + " y"),
            ParseFloat(args[from + 2], what + " z")};
}

BezierHandlesAlignment ParseMode(const std::string& text) {
    for (const auto& [mode, name] : eng::EnumNames<BezierHandlesAlignment>::Get())
        if (text == name) return mode;
    throw UsageError{"'" + text + "' is not a handle mode (Aligned, Mirrored, Free or Automatic)"};
}

const char* ModeName(BezierHandlesAlignment mode) {
    for (const auto& [m, name] : eng::EnumNames<BezierHandlesAlignment>::Get())
        if (m == mode) return name;
    return "?";
}

struct Arguments {
    std::string file;
    std::string command;
    std::vector<std::string> positional;
    std::optional<std::string> object;
    std::map<std::string, std::string> options;
};

Arguments Parse(int argc, char** argv) {
    if (argc < 3) throw UsageError{""};
    Arguments a;
    a.file = argv[1];
    static const char* const kValued[] = {"--object", "--length", "--angle", "--radius", "--curves"};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        bool valued = false;
        for (const char* name : kValued) valued |= arg == name;
        if (valued) {
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            if (arg == "--object")
                a.object = argv[++i];
            else
                a.options[arg] = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            throw UsageError{"unknown option " + arg};
        } else if (a.command.empty()) {
            a.command = arg;
        } else {
            a.positional.push_back(arg);
        }
    }
    if (a.command.empty()) throw UsageError{"no command given"};
    return a;
}

// Checks the command's positional argument count and the options it accepts.
void Expect(const Arguments& a, size_t positional, std::initializer_list<const char*> options,
            const char* form) {
    if (a.positional.size() != positional) throw UsageError{a.command + " takes " + form};
    for (const auto& [name, value] : a.options) {
        bool accepted = false;
        for (const char* o : options) accepted |= name == o;
        if (!accepted) throw UsageError{a.command + " does not take " + name};
    }
}

std::optional<float> Option(const Arguments& a, const char* name) {
    auto it = a.options.find(name);
    if (it == a.options.end()) return std::nullopt;
    return ParseFloat(it->second, name);
}

// ---- the template file ----

OrderedJson* FindChild(OrderedJson& node, const std::string& name) {
    auto it = node.find("children");
    if (it == node.end() || !it->is_array()) return nullptr;
    for (auto& child : *it)
        if (child.is_object() && child.value("name", "") == name) return &child;
    return nullptr;
}

// The object at a '/'-separated path of child names ("." or "" the root).
OrderedJson* FindObject(OrderedJson& root, const std::string& path) {
    OrderedJson* node = &root;
    if (path.empty() || path == ".") return node;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        node = FindChild(*node, part);
        if (!node) return nullptr;
    }
    return node;
}

OrderedJson* FindSplineEntry(OrderedJson& node) {
    auto it = node.find("components");
    if (it == node.end() || !it->is_array()) return nullptr;
    for (auto& c : *it)
        if (c.is_object() && c.value("type", "") == "Spline") return &c;
    return nullptr;
}

// Depth first, the object before its children. Sets path to the object's path.
OrderedJson* FindFirstSpline(OrderedJson& node, const std::string& path, OrderedJson** object,
                             std::string& found) {
    if (!node.is_object()) return nullptr;
    if (OrderedJson* entry = FindSplineEntry(node)) {
        *object = &node;
        found = path;
        return entry;
    }
    auto it = node.find("children");
    if (it == node.end() || !it->is_array()) return nullptr;
    for (auto& child : *it) {
        const std::string childPath = (path == "." ? "" : path + "/") + child.value("name", "Object");
        if (OrderedJson* entry = FindFirstSpline(child, childPath, object, found)) return entry;
    }
    return nullptr;
}

OrderedJson ToOrdered(const eng::Json& j) {
    return OrderedJson::parse(j.dump());
}

// With the fewest digits that read back to the same float, as the engine writes vectors.
OrderedJson Number(float value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return OrderedJson::parse(std::string(text, ec == std::errc() ? end : text));
}

void Save(const std::filesystem::path& file, const OrderedJson& doc) {
    std::string error;
    if (!eng::storage::ReplaceFileDurably(file.string(), doc.dump(2) + "\n", error))
        throw FileError{"cannot write " + file.string() + ": " + error};
}

// ---- spline shapes ----

void Replace(Spline& s, std::vector<Vec3> points) {
    const size_t knots = (points.size() - 1) / 3 + 1;
    s._loop = false;
    s._controlPointsRotations.assign(points.size(), eng::kQuatIdentity);
    s._controlPointsPositions = std::move(points);
    s._modes.assign(knots, BezierHandlesAlignment::Aligned);
    s._controlPointsNormals.assign(knots, eng::kUp);
}

void BuildStraight(Spline& s, float length) {
    Replace(s, {Vec3(0, 0, 0), Vec3(0, 0, length / 3), Vec3(0, 0, 2 * length / 3), Vec3(0, 0, length)});
}

// A circle of the given radius through the origin, tangent to +Z there; each curve covers an equal
// part of the sweep with the standard handle length 4/3 tan(sweep / 4) r, which keeps the curve
// within 0.03 % of the radius for a quarter turn.
void BuildArc(Spline& s, double degrees, double radius, int curves) {
    const double side = degrees > 0 ? 1.0 : -1.0;
    const double part = std::fabs(degrees) * std::numbers::pi / 180.0 / curves;
    const double handle = 4.0 / 3.0 * std::tan(part / 4.0) * radius;
    auto knot = [&](int k) {
        const double phi = part * k;
        return Vec3(static_cast<float>(side * radius * (1 - std::cos(phi))), 0,
                    static_cast<float>(radius * std::sin(phi)));
    };
    auto tangent = [&](int k) {
        const double phi = part * k;
        return Vec3(static_cast<float>(side * std::sin(phi)), 0, static_cast<float>(std::cos(phi)));
    };
    std::vector<Vec3> points;
    points.reserve(3 * static_cast<size_t>(curves) + 1);
    points.push_back(knot(0));
    const float h = static_cast<float>(handle);
    for (int k = 0; k < curves; ++k) {
        points.push_back(knot(k) + tangent(k) * h);
        points.push_back(knot(k + 1) - tangent(k + 1) * h);
        points.push_back(knot(k + 1));
    }
    Replace(s, std::move(points));
}

std::string Format(const Vec3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

void Show(Spline& s, const std::string& object) {
    std::printf("Spline on %s: %d curves, loop %s\n", object.c_str(), s.CurveCount(),
                s.Loop() ? "on" : "off");
    const auto& normals = s.ControlPointsNormals();
    for (int i = 0; i < s.ControlPointCount(); ++i) {
        const Vec3 euler = eng::EulerAngles(s.GetControlPointRotation(i));
        if (i % 3 == 0)
            std::printf("  %3d knot   %-9s position %s rotation %s normal %s\n", i,
                        ModeName(s.GetHandlesAlignment(i)), Format(s._controlPointsPositions[i]).c_str(),
                        Format(euler).c_str(), Format(normals[i / 3]).c_str());
        else
            std::printf("  %3d handle           position %s rotation %s\n", i,
                        Format(s._controlPointsPositions[i]).c_str(), Format(euler).c_str());
    }
    std::printf("length %.4f\n", s.GetTotalDistance(true));
    std::printf("ten-chord length %.4f\n", s.Length());
}

// Joined pieces meet seamlessly only when each spline starts at its object's origin heading +Z.
void WarnAboutStart(Spline& s) {
    const Vec3 start = s.GetPoint(0);
    const Vec3 heading = s.GetDirection(0);
    if (eng::Magnitude(start) > 1e-3f || glm::dot(heading, eng::kForward) < 0.9999f)
        std::fprintf(stderr,
                     "splinetool: warning: the spline starts at %s heading %s, not at the origin heading +Z; "
                     "the next piece will not join it seamlessly\n",
                     Format(start).c_str(), Format(heading).c_str());
}

int Run(const Arguments& a) {
    // Commands and their arguments are checked before the file is touched.
    const std::string& c = a.command;
    if (c == "create" || c == "add-curve") {
        Expect(a, 0, {"--length"}, "no arguments but --length L");
        if (auto l = Option(a, "--length"); l && *l < 1)
            throw UsageError{"--length must be at least 1 (the shortest new curve), not " +
                             a.options.at("--length")};
    } else if (c == "mode") {
        Expect(a, 2, {}, "a control point index and Aligned|Mirrored|Free|Automatic");
    } else if (c == "move" || c == "rotate" || c == "normal") {
        Expect(a, 4, {}, "a control point index and X Y Z");
    } else if (c == "loop") {
        Expect(a, 1, {}, "on or off");
        if (a.positional[0] != "on" && a.positional[0] != "off")
            throw UsageError{"loop takes on or off, not '" + a.positional[0] + "'"};
    } else if (c == "straight") {
        Expect(a, 0, {"--length"}, "--length L");
        auto l = Option(a, "--length");
        if (!l || *l <= 0) throw UsageError{"straight needs --length L greater than 0"};
    } else if (c == "arc") {
        Expect(a, 0, {"--angle", "--radius", "--curves"}, "--angle DEG --radius R [--curves N]");
        auto angle = Option(a, "--angle");
        auto radius = Option(a, "--radius");
        if (!angle || !radius) throw UsageError{"arc needs --angle DEG and --radius R"};
        if (*angle == 0 || std::fabs(*angle) > 360)
            throw UsageError{"--angle must be between -360 and 360 and not 0, not " +
                             a.options.at("--angle")};
        if (*radius <= 0)
            throw UsageError{"--radius must be greater than 0, not " + a.options.at("--radius")};
        if (auto it = a.options.find("--curves"); it != a.options.end()) {
            const int n = ParseInt(it->second, "--curves");
            if (n < 1 || n > 100) throw UsageError{"--curves must be from 1 to 100, not " + it->second};
        }
    } else if (c == "show") {
        Expect(a, 0, {}, "no arguments");
    } else {
        throw UsageError{"unknown command '" + c + "'"};
    }

    std::ifstream in(a.file);
    if (!in) throw FileError{"cannot read " + a.file};
    OrderedJson doc = OrderedJson::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw FileError{a.file + " is not a JSON object"};
    in.close();

    OrderedJson* object = nullptr;
    OrderedJson* entry = nullptr;
    std::string objectPath = a.object.value_or(".");
    if (a.object) {
        object = FindObject(doc, *a.object);
        if (!object) throw UsageError{a.file + " has no object '" + *a.object + "'"};
        entry = FindSplineEntry(*object);
    } else {
        entry = FindFirstSpline(doc, ".", &object, objectPath);
        if (!entry) object = &doc;
    }
    // The commands that build a whole spline add the component where there is none.
    const bool builds = c == "create" || c == "straight" || c == "arc";
    if (!entry && !builds)
        throw FileError{"no Spline component on '" + objectPath + "' in " + a.file +
                        " (use create, straight or arc)"};

    // The component lives on an inactive object while the file's fields are read, then wakes like an
    // instance in the game (which repairs arrays that disagree) before the edit.
    eng::EngineWorld world;
    eng::GameObject& holder = world.CreateObject(object->value("name", "Object"));
    holder.SetActive(false);
    Spline& spline = holder.AddComponent<Spline>();
    if (entry) {
        eng::Json fields = eng::Json::parse(entry->dump());
        eng::ReadContext ctx(nullptr, nullptr, nullptr);
        if (!eng::ReadFields(eng::FieldsOf<Spline>(), &spline, fields, ctx, eng::FieldMode::All, "type"))
            throw FileError{a.file + ": " + objectPath + ": Spline." + ctx.FieldPath() + ": " + ctx.error()};
    }
    holder.SetActive(true);

    bool lengthChanged = false;
    if (c == "show") {
        Show(spline, objectPath);
        return 0;
    } else if (c == "create" || c == "add-curve") {
        if (auto l = Option(a, "--length")) {
            spline.SetNewCurveLength(*l);
            lengthChanged = true;
        }
        if (c == "create") {
            lengthChanged = true;
            spline.Reset();
        } else {
            spline.AddCurve();
        }
    } else if (c == "mode") {
        spline.SetHandlesAlignment(ParseInt(a.positional[0], "the control point index"),
                                   ParseMode(a.positional[1]), true);
    } else if (c == "move") {
        spline.SetControlPointPosition(ParseInt(a.positional[0], "the control point index"),
                                       ParseVec3(a.positional, 1, "the position"));
    } else if (c == "rotate") {
        spline.SetControlPointRotation(ParseInt(a.positional[0], "the control point index"),
                                       eng::Euler(ParseVec3(a.positional, 1, "the rotation")));
    } else if (c == "normal") {
        const int i = ParseInt(a.positional[0], "the control point index");
        const Vec3 n = ParseVec3(a.positional, 1, "the normal");
        if (eng::SqrMagnitude(n) == 0) throw UsageError{"the normal must not be zero"};
        spline.SetControlPointNormal(i, n);
    } else if (c == "loop") {
        spline.SetLoop(a.positional[0] == "on");
    } else if (c == "straight") {
        BuildStraight(spline, *Option(a, "--length"));
    } else if (c == "arc") {
        const float angle = *Option(a, "--angle");
        auto it = a.options.find("--curves");
        const int curves = it != a.options.end()
                               ? ParseInt(it->second, "--curves")
                               : std::max(1, static_cast<int>(std::ceil(std::fabs(angle) / 90.0f)));
        BuildArc(spline, angle, *Option(a, "--radius"), curves);
    }

    if (!entry) {
        auto& components = (*object)["components"];
        if (!components.is_array()) components = OrderedJson::array();
        components.push_back(OrderedJson{{"type", "Spline"}});
        entry = &components.back();
    }
    OrderedJson positions = OrderedJson::array(), rotations = OrderedJson::array(),
                modes = OrderedJson::array(), normals = OrderedJson::array();
    // + 0 turns -0 (from mirrored shapes) into 0 in the file.
    for (const Vec3& p : spline._controlPointsPositions)
        positions.push_back(ToOrdered(eng::ToJson(p + Vec3(0.0f))));
    for (const eng::Quat& q : spline._controlPointsRotations)
        rotations.push_back(ToOrdered(eng::ToJsonEuler(q)));
    for (BezierHandlesAlignment m : spline._modes) modes.push_back(ModeName(m));
    for (const Vec3& n : spline.ControlPointsNormals()) normals.push_back(ToOrdered(eng::ToJson(n)));
    if (lengthChanged || entry->contains("_newCurveLength"))
        (*entry)["_newCurveLength"] = Number(spline._newCurveLength);
    (*entry)["_controlPointsPositions"] = positions;
    (*entry)["_controlPointsRotations"] = rotations;
    (*entry)["_modes"] = modes;
    (*entry)["_controlPointsNormals"] = normals;
    (*entry)["_loop"] = spline._loop;
    Save(a.file, doc);

    WarnAboutStart(spline);
    std::printf("%s: Spline on %s: %d curves, length %.4f\n", a.file.c_str(), objectPath.c_str(),
                spline.CurveCount(), spline.GetTotalDistance(true));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(Parse(argc, argv));
    } catch (const UsageError& e) {
        if (e.message.empty())
            std::fputs(kUsage, stderr);
        else
            std::fprintf(stderr, "splinetool: %s\n", e.message.c_str());
        return 2;
    } catch (const eng::IndexOutOfRangeError& e) {
        // An index outside the spline is a bad argument.
        std::fprintf(stderr, "splinetool: %s\n", e.what());
        return 2;
    } catch (const FileError& e) {
        std::fprintf(stderr, "splinetool: %s\n", e.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "splinetool: %s: %s\n", argv[1], e.what());
        return 1;
    }
}
