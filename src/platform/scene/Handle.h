#pragma once
// Generation-checked references to scene objects and components.
//
// A Ref is an index into the world's slot table plus the serial number the target was given when it
// was created. Serials come from one counter for the whole process and are never reused, so a Ref
// whose target was destroyed, or that comes from another world, reads as none: there is no way to
// reach freed memory through it. Game code keeps Refs across frames, never raw pointers.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/core/Errors.h"

namespace eng {

class GameObject;
class Component;

// One slot of a SlotPool: its occupant and the serial it was given (0 while free).
template <class T>
struct PoolSlot {
    T value{};
    uint32_t serial = 0;
};

namespace detail {
GameObject* ResolveObject(uint32_t index, uint32_t serial);
Component* ResolveComponent(uint32_t index, uint32_t serial);
// The current world's component slots, kept up to date by the world whenever the table moves or
// another world becomes current (none: no slots), so that reading a component Ref, which game code
// does many times a frame, is a look at its slot without a call.
struct ComponentSlots {
    const PoolSlot<Component*>* slots = nullptr;
    size_t count = 0;
};
inline ComponentSlots g_componentSlots;
inline Component* FindComponent(uint32_t index, uint32_t serial) {
    const ComponentSlots view = g_componentSlots;
    return index < view.count && view.slots[index].serial == serial ? view.slots[index].value : nullptr;
}
}  // namespace detail

// A slot index plus the serial its occupant was given (see SlotPool.h), typed by what the slot holds
// so that a routine handle cannot stand for a tween.
template <class Tag>
struct SlotHandle {
    uint32_t index = 0;
    // 0 means none; live targets have serials from 1 up.
    uint32_t serial = 0;
    explicit operator bool() const { return serial != 0; }
    friend bool operator==(const SlotHandle&, const SlotHandle&) = default;
};

struct SceneSlotTag;
struct RoutineSlotTag;
struct TweenSlotTag;
// Scene objects and components.
using SlotId = SlotHandle<SceneSlotTag>;
using RoutineHandle = SlotHandle<RoutineSlotTag>;
using TweenHandle = SlotHandle<TweenSlotTag>;

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // From a live target (or nullptr). Defined in Object.h, where the types are complete.
    Ref(T* target);
    Ref(T& target) : Ref(&target) {}
    template <class U>
    requires(std::is_base_of_v<T, U> && !std::is_same_v<T, U>) Ref(const Ref<U>& other) : id_(other.Id()) {}

    static Ref FromId(SlotId id) {
        Ref r;
        r.id_ = id;
        return r;
    }

    // The target, or nullptr once it is destroyed (or was never set).
    T* Get() const {
        if (id_.serial == 0) return nullptr;
        // T may be incomplete where a Ref is declared; it is complete wherever one is read.
        if constexpr (std::is_same_v<T, GameObject>)
            return detail::ResolveObject(id_.index, id_.serial);
        else
            return static_cast<T*>(detail::FindComponent(id_.index, id_.serial));
    }
    // Dereferencing none is a null-reference error: the frame guard logs it and the callback ends.
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    // Demands a live target: the target, or a null-reference error (for code that only needs the
    // target to exist, so that a missing one fails there, by name).
    T& Require() const { return *Checked(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    // Two refs are equal when they reach the same live target, or both read as none.
    template <class U>
    bool operator==(const Ref<U>& other) const {
        const bool a = Get() != nullptr, b = other.Get() != nullptr;
        if (!a || !b) return a == b;
        return id_ == other.Id();
    }
    bool operator==(const T* other) const { return Get() == other; }

    SlotId Id() const { return id_; }

private:
    T* Checked() const {
        T* p = Get();
        if (!p) throw NullReferenceError("the referenced object has been destroyed or was never set");
        return p;
    }
    SlotId id_;
};

}  // namespace eng
