#include "train/ObjectPooler.h"

void ObjectPooler::ResetPooler() {
    for (auto& [type, objects] : poolDictionary)
        for (auto& ref : objects) {
            eng::GameObject* go = ref.Get();
            if (!go) continue;
            go->transform().SetParent(&transform());
            if (auto it = objToScale.find(Key(ref)); it != objToScale.end()) go->transform().SetLocalScale(it->second);
            go->SetActive(false);
        }
}
