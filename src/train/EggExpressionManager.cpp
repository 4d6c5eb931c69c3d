/*
 * Draws a random face expression for a situation. Awake copies the containers into a map keyed by
 * group, and both queries read that map through ContainerOf, so they throw until Awake has run.
 * Later edits to expressionContainers go unnoticed until Awake runs again.
 */
#include "train/EggExpressionManager.h"

#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Random.h"

namespace {
using G = EggyExpressionGroup;
using T = EggyExpressionType;
constexpr std::pair<G, const char*> kGroupNames[] = {
    {G::Normal, "Normal"}, {G::FriendDead, "FriendDead"}, {G::FriendAdded, "FriendAdded"},
    {G::Win, "Win"},       {G::Sleep, "Sleep"},
};
constexpr std::pair<T, const char*> kTypeNames[] = {
    {T::Default, "Default"}, {T::Cheerful, "Cheerful"}, {T::Confused, "Confused"}, {T::Smug, "Smug"},
    {T::Wacky, "Wacky"},     {T::Happy, "Happy"},       {T::Sad, "Sad"},           {T::Laugh, "Laugh"},
    {T::Angry, "Angry"},     {T::Smile, "Smile"},       {T::Shocked, "Shocked"},   {T::Excited, "Excited"},
};

// N is deduced from the array, so tables of different enums and lengths share this one search.
template <class E, size_t N>
const char* NameOf(const std::pair<E, const char*> (&names)[N], E value) {
    for (const auto& [v, name] : names)
        if (v == value) return name;
    return "?";
}
}  // namespace

std::span<const std::pair<EggyExpressionGroup, const char*>> eng::EnumNames<EggyExpressionGroup>::Get() {
    return kGroupNames;
}
std::span<const std::pair<EggyExpressionType, const char*>> eng::EnumNames<EggyExpressionType>::Get() {
    return kTypeNames;
}
const char* ToString(EggyExpressionGroup group) {
    return NameOf(kGroupNames, group);
}
const char* ToString(EggyExpressionType type) {
    return NameOf(kTypeNames, type);
}

void EggyExpressionContainer::Describe(eng::FieldList<EggyExpressionContainer>& f) {
    f.Add("expressionGroup", &EggyExpressionContainer::expressionGroup)
        .Add("expressionTypes", &EggyExpressionContainer::expressionTypes);
}

// Each list entry is equally likely, so repeats add weight: {Happy, Happy, Sad} gives Happy two
// times in three.
EggyExpressionType EggyExpressionContainer::GetRandomExpression() const {
    return eng::At(expressionTypes, eng::Random::Range(0, static_cast<int>(expressionTypes.size())));
}

void EggExpressionManager::Describe(eng::FieldList<EggExpressionManager>& f) {
    f.Add("expressionContainers", &EggExpressionManager::expressionContainers);
}

void EggExpressionManager::Awake() {
    // Without this, a repeated Awake would keep the old entries, since try_emplace never
    // overwrites.
    GroupToContainers.clear();
    // try_emplace keeps the first container of a group.
    for (const EggyExpressionContainer& container : expressionContainers)
        GroupToContainers.try_emplace(container.expressionGroup, container);
}

const EggyExpressionContainer& EggExpressionManager::ContainerOf(EggyExpressionGroup group) const {
    // find leaves the map unchanged on a miss, where operator[] would insert an empty container
    // and could not be used in a const method.
    auto it = GroupToContainers.find(group);
    if (it == GroupToContainers.end())
        throw eng::KeyNotFoundError(std::string("no expression container for the group ") + ToString(group));
    // The reference points into the map and dies when Awake clears it; the public queries return
    // values instead.
    return it->second;
}

EggyExpressionType EggExpressionManager::GetRandomExpression(EggyExpressionGroup group) const {
    return ContainerOf(group).GetRandomExpression();
}

// The caller gets its own copy. An empty list is returned as it is, while GetRandomExpression
// throws on one.
std::vector<EggyExpressionType> EggExpressionManager::GetExpressionTypeList(EggyExpressionGroup group) const {
    return ContainerOf(group).expressionTypes;
}
