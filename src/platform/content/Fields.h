#pragma once
// Reading component fields and plain records from content.
//
// A component or record describes its fields once, beside its class:
//
//   static void Describe(eng::FieldList<GameControl>& f) {
//       f.Add("camOffsetMax", &GameControl::camOffsetMax);
//   }
//
// Each field type has a FieldReader. A reader never throws: on bad input it reports through the
// ReadContext what it expected, and the loader turns that into one message naming the file, the
// object path and the field. Fields that hold references to objects inside the template (Ref<T>) are
// read again after every instantiation, once the objects they name exist; everything else is read
// once, into the template's prototype components. Instantiation makes a fresh component and copies
// exactly the described fields from the prototype (FieldCopier): run-time state that is not described
// starts fresh on every instance, and a newly described field is carried without further code.
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/EnumNames.h"
#include "platform/math/Curve.h"
#include "platform/math/Gradient.h"
#include "platform/math/MathJson.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Object.h"

namespace eng {

using Json = nlohmann::json;
class ContentLibrary;
class Template;
struct TemplateNode;
class GameObject;

// A reference to another stored template, loaded (and cached) with the template that names it.
using TemplateRef = std::shared_ptr<const Template>;

class ReadContext {
public:
    // Load time: objects named by references are looked up in the template's node tree to check that
    // they exist. Instance time: they are looked up among the instantiated objects.
    ReadContext(ContentLibrary* library, const TemplateNode* scopeNode, GameObject* scopeObject)
        : library_(library), scopeNode_(scopeNode), scopeObject_(scopeObject) {}

    bool Fail(std::string what) {
        if (error_.empty()) error_ = std::move(what);
        return false;
    }
    const std::string& error() const { return error_; }
    // Field path inside the component, "levels[2].poolType", built while readers descend.
    std::string FieldPath() const;
    void Push(std::string part) { path_.push_back(std::move(part)); }
    void Pop() { path_.pop_back(); }

    ContentLibrary* library() const { return library_; }
    bool AtInstance() const { return scopeObject_ != nullptr; }
    // Ids of the objects of the instance scope ("#id" references).
    void SetIds(const std::map<std::string, GameObject*>* ids) { ids_ = ids; }
    // Resolves an object reference ("." is the template root, "a/b" a path of child names from the
    // root, "#id" the object whose "id" is id). Returns false (with the error set) when it does not
    // resolve; at load time *out stays null.
    bool ResolveObject(const std::string& ref, GameObject** out);
    // At load time: the prototypes' type check for a component reference.
    const TemplateNode* ResolveNode(const std::string& ref);

private:
    ContentLibrary* library_;
    const TemplateNode* scopeNode_;
    GameObject* scopeObject_;
    const std::map<std::string, GameObject*>* ids_ = nullptr;
    std::vector<std::string> path_;
    std::string error_;
};

// ---- the field list ----

struct FieldInfo {
    std::string name;
    bool hasRefs = false;
    // Reads the field of the object at `owner` from j.
    bool (*read)(void* owner, const void* member, const Json& j, ReadContext& ctx) = nullptr;
    // Copies the field from the object at `from` to the one at `to` (both of the described type).
    void (*copy)(const void* from, void* to, const void* member) = nullptr;
    // The member pointer, type-erased (points at a `F C::*`).
    std::shared_ptr<void> member;
    // Numbers outside [min, max] are refused at load (sizes and counts that allocate or loop).
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    // A list given with fewer entries is refused at load (lists the game cannot do without).
    std::size_t minItems = 0;
};

template <class T>
struct FieldReader;

template <class T>
struct HasRefs : std::false_type {};

// How a described field is copied from a prototype to an instance: by assignment, except records the
// component owns and changes (std::shared_ptr<T> of a described, non-const T), which are copied deep so
// that an instance never shares them with its template. Loaded assets (shared_ptr<const T>), meshes
// and materials are shared on purpose. kDeep says a copy may have to allocate owned records.
template <class F>
struct FieldCopier {
    static constexpr bool kDeep = false;
    static void Copy(const F& from, F& to) { to = from; }
};

template <class C>
class FieldList {
public:
    template <class F>
    FieldList& Add(const char* name, F C::*member) {
        FieldInfo info;
        info.name = name;
        info.hasRefs = HasRefs<F>::value;
        info.member = std::make_shared<F C::*>(member);
        info.read = [](void* owner, const void* memberPtr, const Json& j, ReadContext& ctx) -> bool {
            auto m = *static_cast<F C::*const*>(memberPtr);
            return FieldReader<F>::Read(j, static_cast<C*>(owner)->*m, ctx);
        };
        info.copy = [](const void* from, void* to, const void* memberPtr) {
            auto m = *static_cast<F C::*const*>(memberPtr);
            FieldCopier<F>::Copy(static_cast<const C*>(from)->*m, static_cast<C*>(to)->*m);
        };
        fields_.push_back(std::move(info));
        return *this;
    }
    // Bounds the number the last added field reads: f.Add("Size", &Pool::Size).Limit(0, 1000).
    FieldList& Limit(double min, double max) {
        fields_.back().min = min;
        fields_.back().max = max;
        return *this;
    }
    // The list the last added field reads may not be given empty: f.Add("pieces", &Pool::pieces).NonEmpty().
    FieldList& NonEmpty() {
        fields_.back().minItems = 1;
        return *this;
    }
    std::vector<FieldInfo>& fields() { return fields_; }

private:
    std::vector<FieldInfo> fields_;
};

template <class T>
concept Described = requires(FieldList<T>& f) {
    T::Describe(f);
};

// Reads every key of a JSON object into the described fields of `owner`. Unknown keys are errors
// (they are almost always typos). SkipRefs and RefsOnly leave out, or read only, the fields that hold
// object references. A component entry names its type under "type": pass that key as ignoredKey.
enum class FieldMode { All, SkipRefs, RefsOnly };
bool ReadFields(const std::vector<FieldInfo>& fields, void* owner, const Json& j, ReadContext& ctx,
                FieldMode mode, const char* ignoredKey = nullptr);

// Copies every described field from `from` to `to`, objects of the type the fields describe.
inline void CopyFields(const std::vector<FieldInfo>& fields, const void* from, void* to) {
    for (const auto& f : fields) f.copy(from, to, f.member.get());
}

template <class T>
const std::vector<FieldInfo>& FieldsOf() {
    static const std::vector<FieldInfo> fields = [] {
        FieldList<T> list;
        T::Describe(list);
        return std::move(list.fields());
    }();
    return fields;
}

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

// Stored data assets (colour themes, later materials) by content path: shared, read-only, loaded
// and cached with the template that names them.
template <class T>
using Asset = std::shared_ptr<const T>;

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
        const std::string ref = j.get<std::string>();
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

}  // namespace eng
