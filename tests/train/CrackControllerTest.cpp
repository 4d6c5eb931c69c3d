// The crack catalogue: groups answer by crack type with one of their variants, and the editing
// action turns lists of numbered shell pieces into piece-number groups.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "train/CrackController.h"
#include "train/Register.h"

namespace {

using Pieces = std::vector<std::vector<int>>;

// Each inner list becomes one holder, in order. tempIndexList stays empty here, so a test of
// ApplyList has to fill it itself.
CrackVariant Variant(const Pieces& pieces) {
    CrackVariant v;
    for (const auto& group : pieces) v.variantIndexList.push_back({group});
    return v;
}

CrackGroup Group(CrackType type, std::vector<Pieces> variants, bool separate = false) {
    CrackGroup g;
    g.crackType = type;
    g.shouldSeparateEveryPart = separate;
    for (const auto& v : variants) g.crackVariants.push_back(Variant(v));
    return g;
}

// Keeps "no answer" apart from "an answer with no pieces": nullopt stays nullopt, while a list
// without holders becomes an empty Pieces. A plain variantIndexList can be passed too, as it
// converts to the optional.
std::optional<Pieces> AsPieces(const std::optional<std::vector<CrackIndexHolder>>& list) {
    if (!list) return std::nullopt;
    Pieces out;
    for (const auto& holder : *list) out.push_back(holder.crackIndices);
    return out;
}

class CrackControllerTest : public GameFixture {
protected:
    void SetUp() override {
        RegisterTrainComponents();
        GameFixture::SetUp();
        catalogue = &world->CreateObject("Cracks").AddComponent<CrackController>();
        // The first group has two variants so that a random pick can be seen to reach both. Test1
        // is listed without variants and Test2 is not listed at all: two different ways to get no
        // answer, of which just the first is an error.
        catalogue->crackGroups = {
            Group(CrackType::RotatingObj1, {{{1, 2}, {3}}, {{4}, {5, 6}}}),
            // Every part separates: the variants are never used.
            Group(CrackType::RotatingObj2, {{{7}}}, true),
            Group(CrackType::Test1, {}),
            // A second group of a type already listed is never asked.
            Group(CrackType::RotatingObj1, {{{9, 9}}}),
        };
    }

    CrackController* catalogue = nullptr;
};

TEST_F(CrackControllerTest, TheFirstGroupOfACrackTypeAnswers) {
    struct Case {
        CrackType type;
        std::set<Pieces> answers;  // empty: none
        int errors;
    };
    const Case cases[] = {
        {CrackType::RotatingObj1, {{{1, 2}, {3}}, {{4}, {5, 6}}}, 0},
        {CrackType::RotatingObj2, {}, 0},
        {CrackType::Test1, {}, 1},
        {CrackType::Test2, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToString(c.type));
        log.Clear();
        std::set<Pieces> seen;
        // If both variants are equally likely, 40 draws miss one of them with a chance of 2 in
        // 2^40, so the comparison with the full set is stable.
        for (int draw = 0; draw < 40; ++draw) {
            auto answer = AsPieces(catalogue->GetRandomCrackList(c.type));
            ASSERT_EQ(answer.has_value(), !c.answers.empty());
            if (answer) seen.insert(*answer);
            // Read after the first draw, so the count is the errors of one call and not the sum
            // over 40.
            if (draw == 0) {
                EXPECT_EQ(log.Count(eng::LogLevel::Error), c.errors) << log.Dump();
                // Both counts must equal the same number, so an error with another text fails the
                // case.
                EXPECT_EQ(log.Count(eng::LogLevel::Error, "Crack variants list is empty"), c.errors);
            }
        }
        // Every variant of the group comes up, and nothing else.
        EXPECT_EQ(seen, c.answers);
    }
}

TEST_F(CrackControllerTest, ApplyListNumbersThePiecesByTheirTrimmedNames) {
    auto piece = [&](const std::string& name) {
        return eng::Ref<eng::GameObject>(world->CreateObject(name));
    };
    CrackVariant v = Variant({{42}});
    // Three groups go in and three come out: " 3 " and "12" give {3, 12}, "\t7\n" gives {7}, and
    // the group without pieces stays as an empty one. The earlier {42} is replaced, not extended.
    v.tempIndexList = {{{piece(" 3 "), piece("12")}}, {{piece("\t7\n")}}, {}};
    v.ApplyList();
    EXPECT_EQ(AsPieces(v.variantIndexList), (Pieces{{3, 12}, {7}, {}}));
    EXPECT_TRUE(v.tempIndexList.empty());
}

TEST_F(CrackControllerTest, ApplyListWithoutUsableInputChangesNothing) {
    struct Case {
        const char* label;
        std::vector<std::vector<std::string>> names;
        bool destroyOne;
        eng::LogLevel level;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, false, eng::LogLevel::Warning, "Temp index list is empty"},
        {"not a number", {{"1", "lid"}}, false, eng::LogLevel::Error, "'lid' is not a number"},
        {"a piece gone", {{"1", "2"}}, true, eng::LogLevel::Error, "eggCracks[1] is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.Clear();
        CrackVariant v = Variant({{42}});
        for (const auto& group : c.names) {
            CrackFromEgg& from = v.tempIndexList.emplace_back();
            for (const auto& name : group) from.eggCracks.push_back(world->CreateObject(name));
        }
        // Destroyed after the list has taken its reference, so the list still has two entries and
        // the message can name index 1.
        if (c.destroyOne) world->DestroyImmediate(*v.tempIndexList[0].eggCracks[1]);
        v.ApplyList();
        EXPECT_EQ(AsPieces(v.variantIndexList), (Pieces{{42}}));
        // A failed call keeps the input list, where a successful one empties it. With "1" before
        // "lid", the piece that did parse must not reach variantIndexList either.
        EXPECT_EQ(v.tempIndexList.size(), c.names.size());
        EXPECT_EQ(log.Count(c.level, c.message), 1) << log.Dump();
    }
}

}  // namespace
