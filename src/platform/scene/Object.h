#pragma once
// Scene objects, their transforms and components.
//
// Ownership: the World owns every GameObject; a GameObject owns its components (the Transform is
// always its first one). Hierarchy links between transforms are non-owning and maintained by the
// world, which unlinks them before anything is freed. Everything else holds Refs.
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/math/Maths.h"
#include "platform/scene/BlockCache.h"
#include "platform/scene/Handle.h"

namespace eng {

class World;
class Transform;
class Collider;
struct Collision;
class Routine;

// Names a component type for log lines and content (the component registry calls it).
void RegisterTypeName(const std::type_info& type, std::string name);

class Component {
public:
    Component() = default;
    // Components are never copied: instantiation makes a fresh one and copies the described fields
    // of its template's prototype (see Fields.h), so identity, lifecycle and run-time state stay behind.
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;
    // Components of every type come from the scene's block cache (BlockCache.h).
    static void* operator new(std::size_t size) { return blocks::Allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { blocks::Release(p, size); }

    GameObject& gameObject() const { return *object_; }
    // Defined below GameObject (both are asked for many times a frame).
    Transform& transform() const;
    const std::string& name() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool IsStarted() const { return started_; }
    bool IsDestroyed() const { return destroyed_; }

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;

    // Timed routines of this component: see Routine.h. They end when the component's object is
    // destroyed or deactivated.
    RoutineHandle StartCoroutine(Routine routine);
    void StopCoroutine(RoutineHandle handle);
    void StopAllCoroutines();

    // The registered type name ("GameManager"), or the C++ type name for unregistered types.
    std::string TypeName() const;
    // "object/Component": the source of this component's log lines.
    std::string LogSource() const;

    SlotId Id() const { return id_; }

protected:
    // Lifecycle hooks, called by the world under the frame guard. See World.h for when.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    // The three per-frame hooks: the base versions only note that this component's type has none, so
    // the frame loop leaves it out of that phase from then on.
    virtual void Update() { hookless_ |= kNoUpdate; }
    virtual void LateUpdate() { hookless_ |= kNoLateUpdate; }
    virtual void FixedUpdate() { hookless_ |= kNoFixedUpdate; }
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnDestroy() {}

private:
    friend class World;
    friend class GameObject;

    static constexpr uint8_t kNoFixedUpdate = 1, kNoUpdate = 2, kNoLateUpdate = 4;

    GameObject* object_ = nullptr;
    SlotId id_;
    // Position in the world's creation-ordered update list.
    size_t orderIndex_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    // OnEnable was delivered and OnDisable not yet: the component is live in the frame loop.
    bool live_ = false;
    bool pendingStart_ = false;
    bool destroyed_ = false;
    bool markedForDestroy_ = false;
    // Per-frame hooks found not overridden (kNo* bits).
    uint8_t hookless_ = 0;
    std::vector<uint32_t> routines_;
};

class Transform final : public Component {
public:
    // Local pose, relative to the parent.
    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    void SetLocalPosition(const Vec3& p);
    void SetLocalRotation(const Quat& q);
    void SetLocalScale(const Vec3& s);
    Vec3 localEulerAngles() const { return EulerAngles(localRotation_); }
    void SetLocalEulerAngles(const Vec3& degrees) { SetLocalRotation(Euler(degrees)); }

    // World pose.
    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void SetPosition(const Vec3& p);
    void SetRotation(const Quat& q);
    Vec3 eulerAngles() const { return EulerAngles(rotation()); }
    void SetEulerAngles(const Vec3& degrees) { SetRotation(Euler(degrees)); }
    void SetPositionAndRotation(const Vec3& p, const Quat& q);

    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }
    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }

    const Mat4& localToWorldMatrix() const;
    // Changes whenever the world matrix may have changed since it was last read (a local pose, scale
    // or parent of this transform or of an ancestor was set); equal values mean the same world matrix,
    // lossy scale and parent chain as at that read.
    uint64_t worldVersion() const { return worldVersion_; }
    Mat4 worldToLocalMatrix() const;
    Vec3 TransformPoint(const Vec3& p) const;
    Vec3 TransformDirection(const Vec3& d) const { return rotation() * d; }
    Vec3 TransformVector(const Vec3& v) const;
    Vec3 InverseTransformPoint(const Vec3& p) const;
    Vec3 InverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }

    void Translate(const Vec3& delta) { SetPosition(position() + delta); }
    void Rotate(const Vec3& eulerDegrees);
    void LookAt(const Vec3& worldPoint, const Vec3& worldUp = Vec3(0, 1, 0));

    // Hierarchy.
    Transform* parent() const { return parent_; }
    Ref<Transform> parentRef() const { return Ref<Transform>(parent_); }
    // Keeps the world pose unless worldPositionStays is false (then the local pose is kept).
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    // Throws IndexOutOfRangeError for a missing child (a broken template contract).
    Transform& GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    bool IsChildOf(const Transform& ancestor) const;
    Transform* root();
    // The descendant at a '/'-separated path of child names, or nullptr.
    Transform* Find(const std::string& path) const;
    // Changes whenever any transform of the process gets another parent (or loses its own when its
    // object goes); while it holds, every chain of ancestors is what it was at the last read.
    static uint64_t HierarchyEpoch() { return hierarchyEpoch_; }

private:
    friend class World;
    void MarkDirty();
    // Forgets the kept world rotation of this node and of every node below it that keeps one.
    void DropRotation();
    // The inverse of rotation(), kept beside it.
    Quat InverseRotation() const;

    static inline uint64_t hierarchyEpoch_ = 1;

    Vec3 localPosition_{0.0f};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1.0f};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    // The turn and scale columns of the local matrix, kept until the local rotation or scale changes:
    // most nodes whose world matrix is built again only moved, or sit below one that did.
    mutable Mat4 localTurnScale_{1.0f};
    mutable bool localTurnScaleKept_ = false;
    // World matrix cache; invalidated for the whole subtree whenever a local pose or parent changes.
    mutable Mat4 world_{1.0f};
    mutable bool worldDirty_ = true;
    // The inverse world matrix, kept only while the world matrix is clean (a clean node has a clean
    // chain, so any change above or here reaches it through MarkDirty, which drops it).
    mutable Mat4 worldInverse_{1.0f};
    mutable bool inverseKept_ = false;
    // The world rotation (and its inverse), which only local rotations and parents decide: kept
    // through moves and scaling, and only on a node whose parent keeps its own (or that has none), so
    // that a rotation or re-parenting anywhere above reaches every keeping node below through
    // DropRotation, which stops where nothing is kept. Each is exactly what its computation gives,
    // read again or not.
    mutable Quat worldRotation_{1, 0, 0, 0};
    mutable Quat inverseRotation_{1, 0, 0, 0};
    mutable bool rotationKept_ = false;
    mutable bool inverseRotationKept_ = false;
    // Bumped by MarkDirty when a clean cache goes dirty: a clean node implies a clean chain, so every
    // change reaching this node after a read bumps it at least once.
    uint64_t worldVersion_ = 0;
};

class GameObject {
public:
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject();
    static void* operator new(std::size_t size) { return blocks::Allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { blocks::Release(p, size); }

    std::string name;

    Transform& transform() const { return *transform_; }
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);
    int layer() const { return layer_; }
    void SetLayer(int layer);
    // Marked by Destroy; it stays reachable until the end of the frame.
    bool IsMarkedForDestroy() const { return markedForDestroy_; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args);
    // Attaches a component made elsewhere (template instantiation); wakes it like AddComponent.
    Component& AddComponentInstance(std::unique_ptr<Component> component) {
        return Attach(std::move(component));
    }
    template <class T>
    T* GetComponent() const;
    // The component of type T on this object, added when there is none. With a cache: the cached
    // component when it is still alive, and the cache is set to the result.
    template <class T>
    T& GetOrAddComponent();
    template <class T>
    T& GetOrAddComponent(Ref<T>& cache);
    template <class T>
    std::vector<T*> GetComponents() const;
    // Depth-first, this object first, children in sibling order; inactive objects are skipped unless
    // asked for.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    // This object, then its ancestors.
    template <class T>
    T* GetComponentInParent() const;

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    World& world() const { return *world_; }
    SlotId Id() const { return id_; }
    // "root/child/grandchild".
    std::string Path() const;

private:
    friend class World;
    friend class Transform;
    friend class Component;
    GameObject(World& world, std::string name);
    Component& Attach(std::unique_ptr<Component> component);

    World* world_;
    SlotId id_;
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool markedForDestroy_ = false;
    bool destroyed_ = false;
};

// ---- inline definitions ----

template <class T>
Ref<T>::Ref(T* target) {
    if (target) id_ = target->Id();
}

template <class T>
T* GameObject::GetComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) return t;
    return nullptr;
}

template <class T>
T& GameObject::GetOrAddComponent() {
    if (T* t = GetComponent<T>()) return *t;
    return AddComponent<T>();
}

template <class T>
T& GameObject::GetOrAddComponent(Ref<T>& cache) {
    T* t = cache.Get();
    if (!t) t = &GetOrAddComponent<T>();
    cache = t;
    return *t;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    // Every object has exactly one transform, kept at hand (no class derives from Transform).
    if constexpr (std::is_same_v<T, Transform>) {
        if (transform_ && !transform_->IsDestroyed()) out.push_back(transform_);
        return out;
    }
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
        if (T* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    auto visit = [&](auto& self, const GameObject& go) -> void {
        if (!includeInactive && !go.activeInHierarchy_) return;
        for (T* t : go.GetComponents<T>()) out.push_back(t);
        for (Transform* child : go.transform_->children()) self(self, child->gameObject());
    };
    visit(visit, *this);
    return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (Transform* t = transform_; t; t = t->parent())
        if (T* found = t->gameObject().GetComponent<T>()) return found;
    return nullptr;
}

inline Transform& Component::transform() const {
    return *object_->transform_;
}

inline bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyed_ && object_ && object_->activeInHierarchy();
}

template <class T>
T* Component::GetComponent() const {
    return object_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return object_->GetComponentInChildren<T>(includeInactive);
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return object_->GetComponentsInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const {
    return object_->GetComponentInParent<T>();
}

template <class T, class... Args>
T& GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T&>(Attach(std::make_unique<T>(std::forward<Args>(args)...)));
}

}  // namespace eng
