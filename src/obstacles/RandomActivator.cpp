#include "obstacles/RandomActivator.h"

#include <string>

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Random.h"

void RandomActivator::Start() {
    const int n = static_cast<int>(randomizedChildObjects.size());
    if (n == 0) return;
    const int chosen = eng::Random::Range(0, n);
    // Every entry is set, the chosen one active and the others inactive, whatever the template had.
    int missing = -1;
    for (int i = 0; i < n; ++i) {
        eng::GameObject* go = randomizedChildObjects[static_cast<size_t>(i)].Get();
        if (!go) {
            if (missing < 0) missing = i;
            continue;
        }
        go->SetActive(i == chosen);
    }
    // Reported after the walk, so the entries that exist are still consistent.
    if (missing >= 0)
        throw eng::NullReferenceError("randomizedChildObjects[" + std::to_string(missing) +
                                      "] has been destroyed or was never set");
}

void RandomActivator::Describe(eng::FieldList<RandomActivator>& f) {
    f.Add("randomizedChildObjects", &RandomActivator::randomizedChildObjects);
}
