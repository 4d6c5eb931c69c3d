#pragma once
// Reading component fields and plain records from content.
//
// A component or record describes its fields once: its header declares the list (FieldsFwd.h) and
// its .cpp file, which includes this header, adds the fields:
//
//   void GameControl::Describe(eng::FieldList<GameControl>& f) {
//       f.Add("camOffsetMax", &GameControl::camOffsetMax);
//   }
//
// Only files that read fields pay for the JSON library and the readers below. The content library's
// templates that read fields (LoadAsset, asset and reference readers) are defined at the end.
// Each field type has a FieldReader. A reader never throws: on bad input it reports through the
// ReadContext what it expected, and the loader turns that into one message naming the file, the
// object path and the field. Fields that hold references to objects inside the template (Ref<T>) are
// read again after every instantiation, once the objects they name exist; everything else is read
// once, into the template's prototype components. Instantiation makes a fresh component and copies
// exactly the described fields from the prototype (FieldCopier): run-time state that is not described
// starts fresh on every instance, and a newly described field is carried without further code.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/content/Content.h"
#include "platform/content/FieldList.h"
#include "platform/math/Curve.h"
#include "platform/math/Gradient.h"
#include "platform/math/MathJson.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Object.h"

namespace eng {

// ---- readers ----

template <>
struct FieldReader<bool> {
    static bool Read(const Json& j, bool& out, ReadContext& ctx) {
        if (!j.is_boolean()) return ctx.Fail("expected true or false");
        out = j.get<bool>();
        return true;
    }
};

template <>
struct FieldReader<int> {
    static bool Read(const Json& j, int& out, ReadContext& ctx);
};
template <>
struct FieldReader<float> {
    static bool Read(const Json& j, float& out, ReadContext& ctx);
};
template <>
struct FieldReader<double> {
    static bool Read(const Json& j, double& out, ReadContext& ctx);
};
template <>
struct FieldReader<std::string> {
    static bool Read(const Json& j, std::string& out, ReadContext& ctx);
};
template <>
struct FieldReader<LayerMask> {
    static bool Read(const Json& j, LayerMask& out, ReadContext& ctx);
};
template <>
struct FieldReader<TemplateRef> {
    static bool Read(const Json& j, TemplateRef& out, ReadContext& ctx);
};

template <class T, Result<T> (*Fn)(const Json&)>
struct MathReader {
    static bool Read(const Json& j, T& out, ReadContext& ctx) {
        auto r = Fn(j);
        if (!r.ok()) return ctx.Fail(r.error());
        out = std::move(r.value());
        return true;
    }
};
template <>
struct FieldReader<Vec2> : MathReader<Vec2, ReadVec2> {};
template <>
struct FieldReader<Vec3> : MathReader<Vec3, ReadVec3> {};
template <>
struct FieldReader<Vec4> : MathReader<Vec4, ReadVec4> {};
template <>
struct FieldReader<Vec2Int> : MathReader<Vec2Int, ReadVec2Int> {};
template <>
struct FieldReader<Quat> : MathReader<Quat, ReadEuler> {};
template <>
struct FieldReader<Curve> : MathReader<Curve, ReadCurve> {};
template <>
struct FieldReader<Gradient> : MathReader<Gradient, ReadGradient> {};
template <>
struct FieldReader<GradientColorKey> : MathReader<GradientColorKey, ReadGradientColorKey> {};
template <>
struct FieldReader<GradientAlphaKey> : MathReader<GradientAlphaKey, ReadGradientAlphaKey> {};

// Colours share Vec4's type, so a Vec4 field reads as a colour too: "#RRGGBB" and [r, g, b(, a)].
// Plain Vec4 fields accept the same forms.

template <class E>
requires std::is_enum_v<E>
struct FieldReader<E> {
    static bool Read(const Json& j, E& out, ReadContext& ctx) {
        if (j.is_number_integer()) {
            out = static_cast<E>(j.get<long long>());
            return true;
        }
        if (j.is_string()) {
            const std::string name = j.get<std::string>();
            for (const auto& [value, text] : EnumNames<E>::Get())
                if (name == text) {
                    out = value;
                    return true;
                }
            return ctx.Fail("'" + name + "' is not a known value");
        }
        return ctx.Fail("expected a number or a name");
    }
};

// "[label]" for a field path. Built by appending: g++ 12 warns falsely (-Wrestrict) on "[" + s at -O2.
inline std::string IndexPart(const std::string& label) {
    std::string part;
    part.reserve(label.size() + 2);
    part += '[';
    part += label;
    part += ']';
    return part;
}

template <class T>
struct FieldReader<std::vector<T>> {
    static bool Read(const Json& j, std::vector<T>& out, ReadContext& ctx) {
        if (!j.is_array()) return ctx.Fail("expected a list");
        std::vector<T> items(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.Push(IndexPart(std::to_string(i)));
            // Code walks lists of records and templates without checking each entry.
            if (j[i].is_null()) return ctx.Fail("a list entry cannot be null");
            if (!FieldReader<T>::Read(j[i], items[i], ctx)) return false;
            ctx.Pop();
        }
        out = std::move(items);
        return true;
    }
};
template <class T>
struct HasRefs<std::vector<T>> : HasRefs<T> {};

// Maps are written as objects keyed by the key's text, or as a list of [key, value] pairs (needed
// for enumeration keys written as numbers).
template <class K, class V>
struct FieldReader<std::map<K, V>> {
    static bool Read(const Json& j, std::map<K, V>& out, ReadContext& ctx) {
        std::map<K, V> result;
        auto readPair = [&](const Json& key, const Json& value, const std::string& label) {
            ctx.Push(IndexPart(label));
            K k{};
            V v{};
            if (value.is_null()) return ctx.Fail("a map value cannot be null");
            if (!FieldReader<K>::Read(key, k, ctx) || !FieldReader<V>::Read(value, v, ctx)) return false;
            ctx.Pop();
            result[k] = std::move(v);
            return true;
        };
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it)
                if (!readPair(Json(it.key()), it.value(), it.key())) return false;
        } else if (j.is_array()) {
            for (size_t i = 0; i < j.size(); ++i) {
                if (!j[i].is_array() || j[i].size() != 2) return ctx.Fail("expected [key, value] pairs");
                if (!readPair(j[i][0], j[i][1], std::to_string(i))) return false;
            }
        } else {
            return ctx.Fail("expected an object or a list of [key, value] pairs");
        }
        out = std::move(result);
        return true;
    }
};
template <class K, class V>
struct HasRefs<std::map<K, V>> : HasRefs<V> {};

template <class T>
struct FieldCopier<std::vector<T>> {
    static constexpr bool kDeep = FieldCopier<T>::kDeep;
    static void Copy(const std::vector<T>& from, std::vector<T>& to) {
        if constexpr (!kDeep) {
            to = from;
        } else {
            to.clear();
            to.resize(from.size());
            for (size_t i = 0; i < from.size(); ++i) FieldCopier<T>::Copy(from[i], to[i]);
        }
    }
};

template <class K, class V>
struct FieldCopier<std::map<K, V>> {
    static constexpr bool kDeep = FieldCopier<V>::kDeep;
    static void Copy(const std::map<K, V>& from, std::map<K, V>& to) {
        if constexpr (!kDeep) {
            to = from;
        } else {
            to.clear();
            for (const auto& [k, v] : from) FieldCopier<V>::Copy(v, to[k]);
        }
    }
};

// Plain records with a Describe function read as JSON objects.
template <Described T>
requires(!std::is_enum_v<T>) struct FieldReader<T> {
    static bool Read(const Json& j, T& out, ReadContext& ctx) {
        if (!j.is_object()) return ctx.Fail("expected an object");
        return ReadFields(FieldsOf<T>(), &out, j, ctx, FieldMode::All);
    }
};
// A record that holds object references says so with `static constexpr bool kHasRefs = true;`.
template <Described T>
requires requires {
    T::kHasRefs;
}
struct HasRefs<T> : std::bool_constant<T::kHasRefs> {};

// A plain record is copied whole, then its described fields again, so that records it owns in turn
// are copied deep too.
template <Described T>
requires(!std::is_enum_v<T> && !std::is_base_of_v<Component, T>) struct FieldCopier<T> {
    static constexpr bool kDeep = true;
    static void Copy(const T& from, T& to) {
        to = from;
        CopyFields(FieldsOf<T>(), &from, &to);
    }
};

template <Described T>
struct FieldReader<std::shared_ptr<const T>> {
    static bool Read(const Json& j, std::shared_ptr<const T>& out, ReadContext& ctx);
};

// A record the component owns and changes, written inline; shared_ptr so that others can hold it
// safely. Instantiation copies it deep (FieldCopier below).
template <Described T>
struct FieldReader<std::shared_ptr<T>> {
    static bool Read(const Json& j, std::shared_ptr<T>& out, ReadContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return true;
        }
        auto value = std::make_shared<T>();
        if (!FieldReader<T>::Read(j, *value, ctx)) return false;
        out = std::move(value);
        return true;
    }
};

template <Described T>
struct FieldCopier<std::shared_ptr<T>> {
    static constexpr bool kDeep = true;
    static void Copy(const std::shared_ptr<T>& from, std::shared_ptr<T>& to) {
        if (!from) {
            to = nullptr;
            return;
        }
        auto copy = std::make_shared<T>();
        FieldCopier<T>::Copy(*from, *copy);
        to = std::move(copy);
    }
};

// References to objects and components inside the same template.
template <class T>
struct FieldReader<Ref<T>> {
    static bool Read(const Json& j, Ref<T>& out, ReadContext& ctx) {
        if (j.is_null()) {
            out = nullptr;
            return true;
        }
        if (!j.is_string()) return ctx.Fail("expected an object path or \"#id\"");
        const std::string& ref = j.get_ref<const std::string&>();
        GameObject* go = nullptr;
        if (!ctx.ResolveObject(ref, &go)) return false;
        if constexpr (std::is_same_v<T, GameObject>) {
            out = go ? Ref<T>(go) : Ref<T>();
        } else {
            if (!ctx.AtInstance()) return CheckAtLoad(ref, ctx);
            T* c = go->template GetComponent<T>();
            if (!c) return ctx.Fail("'" + ref + "' has no component of the referenced type");
            out = Ref<T>(c);
        }
        return true;
    }
    static bool CheckAtLoad(const std::string& ref, ReadContext& ctx);
};
template <class T>
struct HasRefs<Ref<T>> : std::true_type {};

// ---- content templates that read fields (declared in Content.h) ----

template <Described T>
Result<Asset<T>> ContentLibrary::LoadAsset(const std::string& rawPath) {
    const std::string key = Normalise(rawPath);
    // One path holds one asset type; the type is part of the key so a mismatch cannot alias.
    const std::string cacheKey = key + "|" + typeid(T).name();
    {
        std::lock_guard lock(mutex_);
        if (auto it = assets_.find(cacheKey); it != assets_.end())
            return std::static_pointer_cast<const T>(it->second);
    }
    auto json = ReadJson(key + ".json");
    if (!json.ok()) return Result<Asset<T>>::Fail(json.error());
    if (!json.value().is_object())
        return Result<Asset<T>>::Fail(key + ".json: an asset must be a JSON object");
    auto asset = std::make_shared<T>();
    ReadContext ctx(this, nullptr, nullptr);
    if (!ReadFields(FieldsOf<T>(), asset.get(), json.value(), ctx, FieldMode::All))
        return Result<Asset<T>>::Fail(key + ".json: " + ctx.FieldPath() + ": " + ctx.error());
    std::lock_guard lock(mutex_);
    const auto kept = assets_.emplace(cacheKey, asset).first->second;
    return Asset<T>(std::static_pointer_cast<const T>(kept));
}

template <Described T>
bool FieldReader<std::shared_ptr<const T>>::Read(const Json& j, std::shared_ptr<const T>& out,
                                                 ReadContext& ctx) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected the path of an asset");
    if (!ctx.library()) return ctx.Fail("assets cannot be loaded here");
    auto loaded = ctx.library()->LoadAsset<T>(j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = loaded.value();
    return true;
}

template <class T>
bool FieldReader<Ref<T>>::CheckAtLoad(const std::string& ref, ReadContext& ctx) {
    const TemplateNode* node = ctx.ResolveNode(ref);
    if (!node) return false;
    // Every object has a Transform; it is not listed among the template's components.
    if constexpr (std::is_same_v<T, Transform>) return true;
    for (const auto& c : node->components)
        if (dynamic_cast<const T*>(c.prototype.get())) return true;
    return ctx.Fail("'" + ref + "' has no component of the referenced type");
}

}  // namespace eng
