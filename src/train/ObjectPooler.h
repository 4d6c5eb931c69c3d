#pragma once
// The pool of death effects. This issue needs only ResetPooler, which the level cycle calls between
// levels; spawning comes with the egg train.
#include <map>
#include <string>
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/Fields.h"

class ObjectPooler : public Singleton<ObjectPooler> {
public:
    // Idle and lent objects of each pool type, in the order they were created.
    std::map<std::string, std::vector<eng::Ref<eng::GameObject>>> poolDictionary;
    // The local scale each pooled object had when it was created.
    std::map<uint64_t, eng::Vec3> objToScale;

    // Takes every pooled object back under the pooler, restores its scale and deactivates it.
    void ResetPooler();

    static void Describe(eng::FieldList<ObjectPooler>&) {}
    static uint64_t Key(const eng::Ref<eng::GameObject>& obj) {
        return (uint64_t(obj.Id().index) << 32) | obj.Id().serial;
    }
};
