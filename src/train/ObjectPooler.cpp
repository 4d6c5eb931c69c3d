#include "train/ObjectPooler.h"

#include <set>
#include <string>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"

namespace {
constexpr const char* kSource = "ObjectPooler";
using OT = ObjectPooler::ObjectType;
constexpr std::pair<OT, const char*> kTypeNames[] = {{OT::DeathParticle, "DeathParticle"}};
}  // namespace

std::span<const std::pair<ObjectPooler::ObjectType, const char*>>
eng::EnumNames<ObjectPooler::ObjectType>::Get() {
    return kTypeNames;
}

const char* ToString(ObjectPooler::ObjectType type) {
    for (const auto& [value, name] : kTypeNames)
        if (value == type) return name;
    return "?";
}

void ObjectPooler::Pool::Describe(eng::FieldList<Pool>& f) {
    f.Add("Type", &Pool::Type).Add("Prefab", &Pool::Prefab).Add("Size", &Pool::Size).Limit(0, kMaxPoolSize);
}

void ObjectPooler::Describe(eng::FieldList<ObjectPooler>& f) {
    f.Add("Pools", &ObjectPooler::Pools);
}

void ObjectPooler::ClearShared() {
    PoolDictionary.clear();
    objToScale.clear();
    loans_.clear();
    poolerTransform_ = nullptr;
}

void ObjectPooler::Start() {
    for (auto& [key, loan] : loans_) loan.timer.Kill();
    loans_.clear();
    PoolDictionary.clear();
    poolerTransform_ = eng::Ref<eng::Transform>(transform());
    std::set<ObjectType> seen;
    for (size_t i = 0; i < Pools.size(); ++i) {
        const Pool& pool = Pools[i];
        const std::string label = "Pools[" + std::to_string(i) + "] (" + ToString(pool.Type) + ")";
        // A second pool of a type would orphan the first one's copies: they could never be spawned
        // or taken back.
        if (!seen.insert(pool.Type).second) {
            eng::Log::Error(LogSource(), label + " repeats a type that already has a pool; it is ignored");
            continue;
        }
        if (!pool.Prefab) {
            eng::Log::Error(LogSource(), label + " has no Prefab; the type gets no pool");
            continue;
        }
        std::deque<eng::Ref<eng::GameObject>> queue;
        for (int n = 0; n < pool.Size; ++n) {
            eng::GameObject& obj = eng::Instantiate(*pool.Prefab, &transform());
            eng::Ref<eng::GameObject> ref(obj);
            objToScale[Key(ref)] = obj.transform().localScale();
            obj.SetActive(false);
            queue.push_back(ref);
        }
        PoolDictionary[pool.Type] = std::move(queue);
    }
}

eng::Ref<eng::GameObject> ObjectPooler::SpawnFromPool(ObjectType type, const eng::Vec3& position,
                                                      const eng::Quat& rotation, eng::Transform* parent) {
    auto it = PoolDictionary.find(type);
    if (it == PoolDictionary.end()) {
        eng::Log::Warning(kSource, "Type Yanlış");
        return {};
    }
    auto& queue = it->second;
    // A pooled object destroyed by someone else (with a parent it was lent to) cannot come back.
    while (!queue.empty() && !queue.front()) {
        queue.pop_front();
        eng::Log::Warning(
            kSource, std::string("a pooled ") + ToString(type) + " was destroyed; the pool is one smaller");
    }
    if (queue.empty()) {
        eng::Log::Warning(kSource, std::string("the ") + ToString(type) + " pool has no objects");
        return {};
    }
    eng::Ref<eng::GameObject> ref = queue.front();
    queue.pop_front();
    eng::GameObject& obj = *ref;
    eng::Transform& t = obj.transform();
    const uint64_t key = Key(ref);

    // An object still lent from an earlier spawn keeps the home it had then: its current parent is
    // only the borrower, which may be gone by the time the new loan ends.
    eng::Ref<eng::Transform> home = t.parentRef();
    if (auto loan = loans_.find(key); loan != loans_.end()) {
        home = loan->second.home;
        loan->second.timer.Kill();
        loans_.erase(loan);
        if (!parent) ReturnHome(ref, home);
    }

    // Placed while inactive, so that the effect restarts (its components' OnEnable) where it is shown.
    obj.SetActive(false);
    t.SetPositionAndRotation(position, rotation);
    if (parent) {
        t.SetParent(parent);
        // Real time: the effect goes home even while the game is paused (time scale 0).
        eng::Tweener timer = eng::Tweens().DelayedCall(
            kReparentDelay, [ref] { ReturnHome(ref); }, /*ignoreTimeScale=*/true);
        timer.SetTarget(ref);
        loans_[key] = Loan{home, timer};
    }
    obj.SetActive(true);
    queue.push_back(ref);
    return ref;
}

void ObjectPooler::ReturnHome(const eng::Ref<eng::GameObject>& obj) {
    auto loan = loans_.find(Key(obj));
    if (loan == loans_.end()) return;
    eng::Ref<eng::Transform> home = loan->second.home;
    loans_.erase(loan);
    ReturnHome(obj, home);
}

void ObjectPooler::ReturnHome(const eng::Ref<eng::GameObject>& obj, const eng::Ref<eng::Transform>& home) {
    eng::GameObject* go = obj.Get();
    if (!go) return;
    // A home destroyed meanwhile: the pooler takes the object (or the scene root, without a pooler).
    eng::Transform* to = home ? home.Get() : poolerTransform_.Get();
    go->transform().SetParent(to);
}

void ObjectPooler::ResetPooler() {
    // Pending returns would move idle objects out from under the pooler again.
    for (auto& [key, loan] : loans_) loan.timer.Kill();
    loans_.clear();
    for (auto& [type, queue] : PoolDictionary)
        for (auto& ref : queue) {
            eng::GameObject* go = ref.Get();
            if (!go) continue;
            go->transform().SetParent(&transform());
            if (auto it = objToScale.find(Key(ref)); it != objToScale.end())
                go->transform().SetLocalScale(it->second);
            go->SetActive(false);
        }
}
