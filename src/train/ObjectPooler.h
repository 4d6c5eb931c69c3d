#pragma once
// The pool of effect objects (the particle burst where an egg is hit). Every copy is made on the
// pooler's first frame; spawning only reactivates, moves and re-queues them, oldest first.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"
#include "platform/tween/Tween.h"

class ObjectPooler : public Singleton<ObjectPooler> {
public:
    enum class ObjectType : int32_t { DeathParticle = 0 };

    struct Pool {
        ObjectType Type = ObjectType::DeathParticle;
        eng::TemplateRef Prefab;
        // Number of copies; at most this many of the type are visible at once. Each copy is a whole
        // object tree made at start, so content may ask for at most kMaxPoolSize.
        int Size = 0;
        static constexpr int kMaxPoolSize = 1000;

        static void Describe(eng::FieldList<Pool>& f);
    };

    std::vector<Pool> Pools;

    // Shared by every pooler and kept across levels (reset with each new world). PoolDictionary is
    // replaced by each set-up; objToScale (local scale at creation, by object key) is only added to.
    static inline std::map<ObjectType, std::deque<eng::Ref<eng::GameObject>>> PoolDictionary;
    static inline std::map<uint64_t, eng::Vec3> objToScale;

    // Seconds of real time after which an object spawned under a parent goes back to where it was.
    static constexpr float kReparentDelay = 1.4f;

    // Recycles the oldest object of the type: placed at position/rotation (world), restarted, and
    // lent to parent for kReparentDelay when one is given. None, with the warning "Type Yanlış",
    // when the type has no pool.
    static eng::Ref<eng::GameObject> SpawnFromPool(ObjectType type, const eng::Vec3& position,
                                                   const eng::Quat& rotation,
                                                   eng::Transform* parent = nullptr);

    // Takes every pooled object back under the pooler, restores its scale and deactivates it.
    void ResetPooler();

    static void Describe(eng::FieldList<ObjectPooler>& f);
    static uint64_t Key(const eng::Ref<eng::GameObject>& obj) {
        return (uint64_t(obj.Id().index) << 32) | obj.Id().serial;
    }
    // Forgets the shared pool state (a new world starts without any).
    static void ClearShared();

protected:
    void Start() override;

private:
    // An object lent to a parent: where it came from and the timer that brings it back.
    struct Loan {
        eng::Ref<eng::Transform> home;
        eng::Tweener timer;
    };
    static inline std::map<uint64_t, Loan> loans_;
    static inline eng::Ref<eng::Transform> poolerTransform_;

    // Ends the loan of obj (its timer fired): back under its home.
    static void ReturnHome(const eng::Ref<eng::GameObject>& obj);
    static void ReturnHome(const eng::Ref<eng::GameObject>& obj, const eng::Ref<eng::Transform>& home);
};

template <>
struct eng::EnumNames<ObjectPooler::ObjectType> {
    static std::span<const std::pair<ObjectPooler::ObjectType, const char*>> Get();
};
const char* ToString(ObjectPooler::ObjectType type);
