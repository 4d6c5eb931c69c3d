#pragma once
// Single-instance access for the scene-wide components.
//
// I() finds the first active component of type T in the scene on first use and caches it. The cache
// is a Ref, so once that component is destroyed (or a new world is made) the next access finds the
// current one. It never creates an instance: a missing one reads as none, and using it raises the
// null-reference error that the frame guard reports.
#include "platform/scene/World.h"

// The one cached lookup behind both accessor styles below.
template <class T>
class InstanceCache {
public:
    static eng::Ref<T> Get() {
        if (!cached_) cached_ = eng::Ref<T>(eng::FindObjectOfType<T>());
        return cached_;
    }
    static void Reset() { cached_ = nullptr; }

private:
    static inline eng::Ref<T> cached_;
};

template <class T>
class Singleton : public eng::Component {
public:
    static eng::Ref<T> I() { return InstanceCache<T>::Get(); }
};

// The same accessor under the name `Instance`, for components that do not derive from Singleton.
#define ET_INSTANCE_ACCESSOR(Type)         \
public:                                    \
    static eng::Ref<Type> Instance() {     \
        return InstanceCache<Type>::Get(); \
    }
