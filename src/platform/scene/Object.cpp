/*
 * Implements components, game objects and the transform tree. Components and objects change their
 * own flags, then tell their World, which does the activation, registration and coroutine work.
 * Transforms store local values and derive world ones on demand: setters mark a subtree stale, and
 * getters recompute and keep the results. Those const getters therefore write to the node and its
 * ancestors, so concurrent reads count as writes.
 */
#include "platform/scene/Object.h"

#include <cxxabi.h>

#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/scene/Routine.h"
#include "platform/scene/World.h"

namespace eng {
namespace {

// Built on first use, so a registration made during static initialisation finds the map ready
// whatever the order of source files.
std::unordered_map<std::type_index, std::string>& TypeNames() {
    static std::unordered_map<std::type_index, std::string> names;
    return names;
}

std::string Demangle(const char* mangled) {
    int status = 0;
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && out ? out : mangled;
    // The demangler allocates its result with malloc, so it is released with free, after the text
    // has been copied; on failure the pointer is null, which free accepts.
    std::free(out);
    return name;
}

}  // namespace

void RegisterTypeName(const std::type_info& type, std::string name) {
    TypeNames()[type] = std::move(name);
}

// ---- Component ----

const std::string& Component::name() const {
    return object_->name;
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Set before the world is told, so code run from BringLive or TakeOffline sees the new state.
    // A component not yet attached, or already destroyed, only has its flag changed.
    enabled_ = enabled;
    if (!object_ || destroyed_) return;
    if (enabled)
        object_->world_->BringLive(*this);
    else
        object_->world_->TakeOffline(*this);
}

// Needs an attached component, as do the two stop methods: the world is reached through object_
// without a check.
RoutineHandle Component::StartCoroutine(Routine routine) {
    return object_->world_->StartRoutine(*this, std::move(routine));
}
void Component::StopCoroutine(RoutineHandle handle) {
    object_->world_->StopRoutine(handle);
}
void Component::StopAllCoroutines() {
    object_->world_->StopAllRoutines(*this);
}

// A registered name wins over the C++ one, which carries its namespace: "MeshFilter" rather than
// "eng::MeshFilter".
std::string Component::TypeName() const {
    auto& names = TypeNames();
    if (auto it = names.find(typeid(*this)); it != names.end()) return it->second;
    return Demangle(typeid(*this).name());
}

// Reads like "Road/Kerb [MeshFilter]", with "?" as the path while the component has no object.
std::string Component::LogSource() const {
    return (object_ ? object_->Path() : std::string("?")) + " [" + TypeName() + "]";
}

// ---- GameObject ----

GameObject::GameObject(World& world, std::string objectName) : name(std::move(objectName)), world_(&world) {}
GameObject::~GameObject() = default;

Component& GameObject::Attach(std::unique_ptr<Component> component) {
    // A dying object's component list is being walked by its removal.
    if (destroyed_)
        throw NullReferenceError("cannot add a component to '" + name + "': it is being destroyed");
    // The reference stays good when the pointer moves into the list, as the component itself does
    // not move. Owner and list entry are set before registration, so the world can already reach
    // the object from the component.
    Component& c = *component;
    c.object_ = this;
    components_.push_back(std::move(component));
    world_->RegisterComponent(*this, c);
    return c;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || destroyed_) return;
    activeSelf_ = active;
    Transform* parent = transform_->parent();
    std::vector<GameObject*> changed;
    // An object without a parent is treated as if under an active one. The changed objects are
    // collected before the first Activate or Deactivate call, so the hierarchy is not being walked
    // while those run.
    world_->RefreshActiveInHierarchy(*this, parent ? parent->gameObject().activeInHierarchy_ : true, changed);
    for (GameObject* go : changed) {
        if (go->activeInHierarchy_)
            world_->Activate(*go);
        else
            world_->Deactivate(*go);
    }
}

void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31)
        throw ArgumentOutOfRangeError("layer " + std::to_string(layer) + " is outside 0..31");
    layer_ = layer;
}

std::string GameObject::Path() const {
    std::string path = name;
    // Walks upwards and prepends, so the root comes first: "Level/Road/Kerb".
    for (Transform* t = transform_->parent(); t; t = t->parent()) path = t->gameObject().name + "/" + path;
    return path;
}

// ---- Transform ----

void Transform::MarkDirty() {
    // A clean node implies a clean parent chain, so a dirty node already has a dirty subtree.
    if (worldDirty_) return;
    worldDirty_ = true;
    inverseKept_ = false;
    // Counts changes from clean to stale, not setter calls: two moves with no matrix read between
    // them add 1.
    ++worldVersion_;
    for (Transform* child : children_) child->MarkDirty();
}

void Transform::DropRotation() {
    // A node keeps nothing when its parent keeps nothing, so the walk ends where nothing is kept.
    if (!rotationKept_) return;
    // The inverse is derived from the kept rotation, so the two become stale together.
    rotationKept_ = inverseRotationKept_ = false;
    for (Transform* child : children_) child->DropRotation();
}

void Transform::SetLocalPosition(const Vec3& p) {
    // Position affects neither the world rotation nor the kept turn-and-scale columns, so both
    // survive a move.
    localPosition_ = p;
    MarkDirty();
}
void Transform::SetLocalRotation(const Quat& q) {
    // Normalising here stops rounding errors from building up through repeated Rotate calls.
    localRotation_ = glm::normalize(q);
    localTurnScaleKept_ = false;
    DropRotation();
    MarkDirty();
}
void Transform::SetLocalScale(const Vec3& s) {
    // World rotation is a product of rotations alone, so a change of scale leaves it kept.
    localScale_ = s;
    localTurnScaleKept_ = false;
    MarkDirty();
}

const Mat4& Transform::localToWorldMatrix() const {
    if (worldDirty_) {
        // TRS with the position in the last column and nothing else of it depending on the position:
        // the other columns are kept, and the position is put in as TRS puts it.
        if (!localTurnScaleKept_) {
            localTurnScale_ = TRS(Vec3(0.0f), localRotation_, localScale_);
            localTurnScaleKept_ = true;
        }
        Mat4 local = localTurnScale_;
        local[3] = Vec4(localPosition_, 1.0f);
        // The recursion cleans the ancestors first, which upholds the rule MarkDirty depends on: a
        // clean node has clean parents.
        world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
        worldDirty_ = false;
    }
    return world_;
}

Mat4 Transform::worldToLocalMatrix() const {
    // Fetched first because the inverse is taken from it; MarkDirty clears inverseKept_ whenever
    // this matrix becomes stale.
    const Mat4& world = localToWorldMatrix();
    if (!inverseKept_) {
        worldInverse_ = glm::inverse(world);
        inverseKept_ = true;
    }
    return worldInverse_;
}

Vec3 Transform::position() const {
    // A root's local position is its world position, so no matrix needs building.
    if (!parent_) return localPosition_;
    return Vec3(localToWorldMatrix()[3]);
}

Quat Transform::rotation() const {
    if (rotationKept_) return worldRotation_;
    Quat q = localRotation_;
    // Each ancestor multiplies from the left, so the nearest is applied first and the root last.
    for (const Transform* t = parent_; t; t = t->parent_) q = t->localRotation_ * q;
    // The parent is made to keep its own first (each node's value is its own walk, as above), so
    // that a change above this node reaches it.
    if (parent_ && !parent_->rotationKept_) parent_->rotation();
    worldRotation_ = q;
    rotationKept_ = true;
    return q;
}

Quat Transform::InverseRotation() const {
    if (rotationKept_ && inverseRotationKept_) return inverseRotation_;
    const Quat inverse = glm::inverse(rotation());
    // rotation() has kept the rotation this is the inverse of.
    inverseRotation_ = inverse;
    inverseRotationKept_ = true;
    return inverse;
}

// Multiplies scales componentwise and ignores rotation: 3 under a parent of 2 gives 6. Skew from a
// turned child under an uneven scale is not represented.
Vec3 Transform::lossyScale() const {
    Vec3 s = localScale_;
    for (const Transform* t = parent_; t; t = t->parent_) s *= t->localScale_;
    return s;
}

void Transform::SetPosition(const Vec3& p) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(const Quat& q) {
    SetLocalRotation(parent_ ? parent_->InverseRotation() * q : q);
}

void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
    // The position goes through the parent alone and does not depend on this node's rotation, so
    // neither call disturbs the other's result.
    SetPosition(p);
    SetRotation(q);
}

Vec3 Transform::TransformPoint(const Vec3& p) const {
    return Vec3(localToWorldMatrix() * Vec4(p, 1.0f));
}
Vec3 Transform::TransformVector(const Vec3& v) const {
    // A w of 0 leaves out the translation; rotation and scale still apply.
    return Vec3(localToWorldMatrix() * Vec4(v, 0.0f));
}
Vec3 Transform::InverseTransformPoint(const Vec3& p) const {
    return Vec3(worldToLocalMatrix() * Vec4(p, 1.0f));
}

void Transform::Rotate(const Vec3& eulerDegrees) {
    // Multiplying on the right turns the object about its own axes, not its parent's.
    SetLocalRotation(localRotation_ * Euler(eulerDegrees));
}

void Transform::LookAt(const Vec3& worldPoint, const Vec3& worldUp) {
    SetRotation(LookRotation(worldPoint - position(), worldUp));
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    // A cycle would make every walk up the parents endless.
    if (newParent && (newParent == this || newParent->IsChildOf(*this))) {
        Log::Error(LogSource(), "cannot parent an object under itself or one of its children");
        return;
    }
    // The world pose must be read while the old parent is still linked; afterwards the same calls
    // would give the pose under the new one.
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    const Vec3 worldScale = lossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = newParent;
    ++hierarchyEpoch_;
    if (parent_) parent_->children_.push_back(this);
    DropRotation();
    // MarkDirty returns at once on a stale node. Clearing the flag makes it run in full, so
    // worldVersion_ advances even if the node was already stale.
    worldDirty_ = false;
    MarkDirty();
    if (worldPositionStays) {
        // These convert through parent_, which is already the new parent. Without
        // worldPositionStays the local values are kept and the object moves with its new parent.
        SetPosition(worldPos);
        SetRotation(worldRot);
        const Vec3 parentScale = parent_ ? parent_->lossyScale() : Vec3(1.0f);
        Vec3 s = worldScale;
        // A world scale of 6 under a parent scale of 2 becomes 3 locally. A parent axis of 0
        // cannot be divided by, so that axis takes the world value.
        for (int i = 0; i < 3; ++i)
            s[i] = parentScale[i] != 0.0f ? worldScale[i] / parentScale[i] : worldScale[i];
        SetLocalScale(s);
    }
    GameObject& go = gameObject();
    std::vector<GameObject*> changed;
    // The new parent may differ in active state from the old. This comes last, so objects are
    // activated with their final parent and pose.
    go.world_->RefreshActiveInHierarchy(go, parent_ ? parent_->gameObject().activeInHierarchy() : true,
                                        changed);
    for (GameObject* g : changed) {
        if (g->activeInHierarchy())
            go.world_->Activate(*g);
        else
            go.world_->Deactivate(*g);
    }
}

Transform& Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount())
        throw IndexOutOfRangeError("child " + std::to_string(index) + " of '" + gameObject().Path() +
                                   "', which has " + std::to_string(childCount()) + " children");
    return *children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
    if (!parent_) return 0;
    const auto& siblings = parent_->children_;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    // Removed before clamping, so the limit is the count of the others: with 4 siblings, index 10
    // becomes 3, the end.
    std::erase(siblings, this);
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, this);
}

// A transform counts as a child of itself, since the walk starts at this node.
bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &ancestor) return true;
    return false;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

Transform* Transform::Find(const std::string& path) const {
    const Transform* current = this;
    size_t start = 0;
    // Takes one name per pass, so "A/B" looks for A among the children, then B among A's. The "<="
    // lets a trailing slash ask for one more child, with an empty name, instead of being ignored.
    while (current && start <= path.size()) {
        const size_t slash = path.find('/', start);
        // A view into path: looking up a child allocates nothing.
        const std::string_view part = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        // Among children with the same name the first in sibling order wins, so SetSiblingIndex
        // can change the result.
        for (Transform* child : current->children_)
            if (child->gameObject().name == part) {
                next = child;
                break;
            }
        // A missing name leaves null here, which ends the search and is what the caller gets.
        current = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(current);
}

}  // namespace eng
