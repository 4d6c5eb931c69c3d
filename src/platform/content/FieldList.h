#pragma once
// The field list of a described type and the context its readers report through. Light: only the
// JSON library's forward declarations; the readers themselves are in platform/content/Fields.h.
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/content/FieldsFwd.h"

namespace eng {

class ContentLibrary;
struct TemplateNode;
class GameObject;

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
    // Keyed by id without the '#'; the transparent comparison looks an id up without copying it.
    void SetIds(const std::map<std::string, GameObject*, std::less<>>* ids) { ids_ = ids; }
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
    const std::map<std::string, GameObject*, std::less<>>* ids_ = nullptr;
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

}  // namespace eng
