#pragma once
// Single-instance access for the scene-wide components.
//
// I() finds the first active component of type T in the scene on first use and caches it. The cache
// is a Ref, so once that component is destroyed (or a new world is made) the next access finds the
// current one. It never creates an instance: a missing one reads as none, and using it raises the
// null-reference error that the frame guard reports.
#include "platform/scene/World.h"

template <class T>
class Singleton : public eng::Component {
public:
    static eng::Ref<T> I() {
        if (!i) i = eng::Ref<T>(eng::FindObjectOfType<T>());
        return i;
    }

protected:
    static inline eng::Ref<T> i;
};

// The same rule for the components that keep their own `_instance`.
#define ET_INSTANCE_ACCESSOR(Type)                                                 \
public:                                                                            \
    static eng::Ref<Type> Instance() {                                             \
        if (!_instance) _instance = eng::Ref<Type>(eng::FindObjectOfType<Type>()); \
        return _instance;                                                          \
    }                                                                              \
                                                                                   \
private:                                                                           \
    static inline eng::Ref<Type> _instance;
