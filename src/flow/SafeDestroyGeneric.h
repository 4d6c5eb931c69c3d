#pragma once
// Destroy helpers that hand back none, so a caller can clear its reference in the same statement:
//   effect = SafeDestroyGeneric::SafeDestroy(effect);
#include "platform/scene/World.h"

struct SafeDestroyGeneric {
    // Destroys the object at the end of the frame.
    static eng::Ref<eng::GameObject> SafeDestroy(eng::Ref<eng::GameObject> obj) {
        if (eng::GameObject* go = obj.Get()) eng::World::Current().Destroy(*go);
        return nullptr;
    }
    // Destroys the object that carries the component, if the component still exists.
    template <class T>
    static eng::Ref<T> SafeDestroyGameObject(eng::Ref<T> component) {
        if (T* c = component.Get()) SafeDestroy(eng::Ref<eng::GameObject>(&c->gameObject()));
        return nullptr;
    }
};
