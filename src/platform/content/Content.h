#pragma once
// Content: the component registry, templates and the content library.
//
// A template is a JSON tree of objects under assets/:
//   { "name": "Level", "active": true, "layer": 0, "id": "root",
//     "position": [0,0,0], "rotation": [0,0,0] (Euler degrees), "scale": [1,1,1],
//     "components": [ { "type": "LevelScript", "_levelRoadParent": "Road" } ],
//     "children": [ { "name": "Road" }, { "template": "Pieces/Start", "name": "Start", "position": [...] } ]
//     }
// A component entry with a field named "type" names its class under "component" instead.
// A child with "template" copies that stored template in place; its own keys override the nested
// root's name, active flag, layer and pose, and its "components" entries override fields of the
// nested root's component of the same type (one of that type; none is added). References inside a
// nested template, overridden ones included, stay relative to it.
// Templates are parsed once and cached; instantiating does no file I/O.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/content/FieldList.h"
#include "platform/core/Result.h"
#include "platform/scene/World.h"

namespace eng {

// ---- registry ----

struct ComponentType {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    // A fresh component with the prototype's enabled flag and described fields.
    std::function<std::unique_ptr<Component>(const Component&)> clone;
    std::vector<FieldInfo> fields;
    bool hasRefs = false;
};

// Process-wide: each area registers its component types once at start-up. A second registration of
// a name, or of one class under two names, is a wiring bug and throws std::logic_error naming it.
class ComponentRegistry {
public:
    static ComponentRegistry& Get();

    template <class T>
    void Add(const std::string& name) {
        static_assert(std::is_base_of_v<Component, T> && std::is_default_constructible_v<T>,
                      "registered components are made fresh, then given their prototype's fields");
        CheckUnregistered(name, typeid(T));
        ComponentType type;
        type.name = name;
        type.type = typeid(T);
        type.create = [] { return std::make_unique<T>(); };
        type.clone = [](const Component& c) -> std::unique_ptr<Component> {
            const T& from = static_cast<const T&>(c);
            auto to = std::make_unique<T>();
            to->SetEnabled(from.enabled());
            if constexpr (Described<T>) CopyFields(FieldsOf<T>(), &from, to.get());
            return to;
        };
        if constexpr (Described<T>) type.fields = FieldsOf<T>();
        for (const auto& f : type.fields) type.hasRefs |= f.hasRefs;
        RegisterTypeName(typeid(T), name);
        auto owned = std::make_unique<ComponentType>(std::move(type));
        byType_[owned->type] = owned.get();
        byName_[name] = std::move(owned);
    }
    const ComponentType* Find(const std::string& name) const;
    const ComponentType* Find(std::type_index type) const;

private:
    void CheckUnregistered(const std::string& name, std::type_index type) const;

    std::map<std::string, std::unique_ptr<ComponentType>> byName_;
    std::map<std::type_index, const ComponentType*> byType_;
};

// A new, unattached component of a registered type with the enabled flag and described fields of
// `source`, as instantiation makes it from a prototype. The type must be registered.
std::unique_ptr<Component> CloneComponent(const Component& source);

// ---- templates ----

struct TemplateComponent {
    const ComponentType* type = nullptr;
    std::shared_ptr<const Component> prototype;
    // Kept only when the type has reference fields, which are read again for every instance.
    std::shared_ptr<const Json> refFields;
    // The reference fields of refFields, matched to their field once at load, in the entry's key
    // order; the values point into *refFields, which every copy of this component shares.
    struct RefField {
        const FieldInfo* field;
        const std::string* key;
        const Json* value;
    };
    std::vector<RefField> refs;
};

struct TemplateNode {
    std::string name = "Object";
    std::string id;
    bool active = true;
    int layer = 0;
    Vec3 position{0.0f};
    Quat rotation{1, 0, 0, 0};
    Vec3 scale{1.0f};
    // Root of a nested template: references below resolve from here.
    bool scopeRoot = false;
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;

    const TemplateNode* FindPath(const std::string& path) const;
    const TemplateNode* FindId(const std::string& id) const;
};

class Template {
public:
    const std::string& path() const { return path_; }
    const TemplateNode& root() const { return root_; }

private:
    friend class ContentLibrary;
    std::string path_;
    TemplateNode root_;
};

// ---- library ----

// Loading is thread-safe: a background scene load reads and parses templates and assets on its own
// thread while the main thread goes on; the caches are shared under one lock, parsing runs outside it.
class ContentLibrary {
public:
    // The folder that content paths are relative to (assets/).
    void SetRoot(std::string folder);
    const std::string& Root() const { return root_; }

    // "Levels/Level_1" (".json" optional). Cached after the first load; a failed load is not cached.
    Result<TemplateRef> LoadTemplate(const std::string& path);
    // The engine's load-by-path: the template, or none with one error logged.
    TemplateRef Load(const std::string& path);
    // Names (without extension) of the templates directly inside a content folder, sorted.
    std::vector<std::string> ListTemplates(const std::string& folder) const;
    Result<Json> ReadJson(const std::string& path) const;
    // A data asset of a described record type, from "<path>.json". Cached by path. Defined in
    // platform/content/Fields.h.
    template <Described T>
    Result<Asset<T>> LoadAsset(const std::string& path);
    // The file behind a content path, refused (with a message) when the path leaves the content folder.
    Result<std::string> FilePath(const std::string& contentPath) const;
    // A cache for loaders of other asset kinds (meshes, materials): one entry per key, kept for the
    // library's lifetime.
    std::shared_ptr<void> FindAsset(const std::string& key) const {
        std::lock_guard lock(mutex_);
        auto it = assets_.find(key);
        return it == assets_.end() ? nullptr : std::const_pointer_cast<void>(it->second);
    }
    // When two threads loaded the same asset at once, the first one stored stays.
    void StoreAsset(const std::string& key, std::shared_ptr<void> asset) {
        std::lock_guard lock(mutex_);
        assets_.emplace(key, std::move(asset));
    }
    void ClearCache() {
        std::lock_guard lock(mutex_);
        cache_.clear();
        assets_.clear();
    }

private:
    friend struct FieldReader<TemplateRef>;
    Result<TemplateNode> ParseNode(const Json& j, const std::string& file, const std::string& objectPath);
    bool ReadComponents(TemplateNode& node, const Json& list, const std::string& file,
                        const std::string& objectPath);
    // "components" beside "template": each entry sets the listed fields of the placed root's
    // component of that type.
    bool OverrideComponents(TemplateNode& node, const Json& list, const std::string& file,
                            const std::string& objectPath);
    bool CheckRefs(const TemplateNode& scope, const TemplateNode& node, const std::string& file,
                   const std::string& objectPath);
    std::string Normalise(const std::string& path) const;

    std::string root_;
    // Guards cache_ and assets_.
    mutable std::mutex mutex_;
    std::map<std::string, TemplateRef> cache_;
    std::map<std::string, std::shared_ptr<const void>> assets_;
    // The chain of templates being loaded and the last parse error: per thread, since each thread's
    // load is its own chain of nested calls.
    static thread_local std::vector<std::string> loading_;
    static thread_local std::string error_;
};

// Instantiates a template under parent (none: a root object). With a position and rotation the root
// is placed there in world space; otherwise it keeps the pose stored in the template. Every component
// of the new tree wakes (Awake, OnEnable) after the whole tree exists and its references are set.
GameObject& Instantiate(const Template& tmpl, Transform* parent = nullptr);
GameObject& Instantiate(const Template& tmpl, const Vec3& position, const Quat& rotation,
                        Transform* parent = nullptr);

}  // namespace eng
