#pragma once
// Face expressions grouped by situation, with a random pick per group.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"

enum class EggyExpressionGroup : int32_t { Normal = 0, FriendDead = 1, FriendAdded = 2, Win = 3, Sleep = 4 };

enum class EggyExpressionType : int32_t {
    Default = 0,
    Cheerful = 1,
    Confused = 2,
    Smug = 3,
    Wacky = 4,
    Happy = 5,
    Sad = 6,
    Laugh = 7,
    Angry = 8,
    Smile = 9,
    Shocked = 10,
    Excited = 11,
};

template <>
struct eng::EnumNames<EggyExpressionGroup> {
    static std::span<const std::pair<EggyExpressionGroup, const char*>> Get();
};
template <>
struct eng::EnumNames<EggyExpressionType> {
    static std::span<const std::pair<EggyExpressionType, const char*>> Get();
};

struct EggyExpressionContainer {
    EggyExpressionGroup expressionGroup = EggyExpressionGroup::Normal;
    std::vector<EggyExpressionType> expressionTypes;

    // Uniform pick from expressionTypes; an empty list raises IndexOutOfRangeError.
    EggyExpressionType GetRandomExpression() const;

    static void Describe(eng::FieldList<EggyExpressionContainer>& f);
};

class EggExpressionManager : public Singleton<EggExpressionManager> {
public:
    std::vector<EggyExpressionContainer> expressionContainers;
    // Built in Awake: the first container of each group in expressionContainers.
    std::map<EggyExpressionGroup, EggyExpressionContainer> GroupToContainers;

    // A group without a container raises KeyNotFoundError (the frame guard reports it).
    EggyExpressionType GetRandomExpression(EggyExpressionGroup group) const;
    std::vector<EggyExpressionType> GetExpressionTypeList(EggyExpressionGroup group) const;

    static void Describe(eng::FieldList<EggExpressionManager>& f);

protected:
    void Awake() override;

private:
    const EggyExpressionContainer& ContainerOf(EggyExpressionGroup group) const;
};

// A hook that face-animation states may carry; entering such a state changes nothing.
class RandomExpression {
public:
    void OnStateEnter(const std::string& /*state*/) {}
};

// Marks the face-animation set-up of an egg; it has no fields or behaviour.
class FaceExpressionChanger : public eng::Component {
public:
    static void Describe(eng::FieldList<FaceExpressionChanger>&) {}
};

const char* ToString(EggyExpressionGroup group);
const char* ToString(EggyExpressionType type);
