// The expression catalogue: the first container of each group answers, with a uniform pick.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "GameFixture.h"
#include "platform/content/Content.h"
#include "platform/core/Errors.h"
#include "train/CrackController.h"
#include "train/EggExpressionManager.h"
#include "train/Register.h"

namespace {

using G = EggyExpressionGroup;
using T = EggyExpressionType;

// Each test parses a JSON catalogue, loads it into a fresh component through Catalogue, then
// queries that component directly.
class EggExpressionManagerTest : public GameFixture {
protected:
    void SetUp() override {
        RegisterTrainComponents();
        GameFixture::SetUp();
    }

    // The catalogue as the scene writes it, awake.
    EggExpressionManager& Catalogue(const eng::Json& fields) {
        eng::GameObject& go = world->CreateObject("Expressions");
        // The object stays inactive while its fields are read, so the component wakes with its
        // containers already filled.
        go.SetActive(false);
        EggExpressionManager& m = go.AddComponent<EggExpressionManager>();
        eng::ReadContext ctx(&world->content(), nullptr, nullptr);
        // A fatal assertion can't be used in a function that returns a value, so a failed read is
        // reported with its field path and the test carries on.
        EXPECT_TRUE(
            eng::ReadFields(eng::FieldsOf<EggExpressionManager>(), &m, fields, ctx, eng::FieldMode::All))
            << ctx.FieldPath() << ": " << ctx.error();
        go.SetActive(true);
        return m;
    }
};

TEST_F(EggExpressionManagerTest, ExpressionsArePickedFromTheFirstContainerOfTheirGroup) {
    // Normal appears twice, and Wacky from the later container must never turn up. The last
    // container gives its names as numbers: 3 has to read as Win and 11 as Excited.
    EggExpressionManager& m = Catalogue(eng::Json::parse(R"({"expressionContainers": [
        {"expressionGroup": "Normal", "expressionTypes": ["Default", "Smile"]},
        {"expressionGroup": "FriendDead", "expressionTypes": ["Sad", "Shocked", "Angry"]},
        {"expressionGroup": "Normal", "expressionTypes": ["Wacky"]},
        {"expressionGroup": 3, "expressionTypes": [11]}
    ]})"));
    struct Case {
        G group;
        std::vector<T> list;
    };
    const Case cases[] = {
        {G::Normal, {T::Default, T::Smile}},
        {G::FriendDead, {T::Sad, T::Shocked, T::Angry}},
        {G::Win, {T::Excited}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToString(c.group));
        EXPECT_EQ(m.GetExpressionTypeList(c.group), c.list);
        std::set<T> seen;
        // With a uniform pick from three expressions, 60 draws miss a given one with probability
        // (2/3)^60, about 3 in 10^11. The set comparison also fails on an expression from outside
        // the list.
        for (int draw = 0; draw < 60; ++draw) seen.insert(m.GetRandomExpression(c.group));
        EXPECT_EQ(seen, std::set<T>(c.list.begin(), c.list.end()));
    }
}

TEST_F(EggExpressionManagerTest, AGroupWithoutExpressionsIsAContractFailure) {
    EggExpressionManager& m = Catalogue(eng::Json::parse(R"({"expressionContainers": [
        {"expressionGroup": "Sleep", "expressionTypes": []}]})"));
    // No container has this group, so both lookups throw.
    EXPECT_THROW(m.GetRandomExpression(G::FriendAdded), eng::KeyNotFoundError);
    EXPECT_THROW(m.GetExpressionTypeList(G::FriendAdded), eng::KeyNotFoundError);
    // Sleep has a container, so its empty list is returned normally and only the pick from it
    // throws.
    EXPECT_THROW(m.GetRandomExpression(G::Sleep), eng::IndexOutOfRangeError);
    EXPECT_TRUE(m.GetExpressionTypeList(G::Sleep).empty());
}

}  // namespace
