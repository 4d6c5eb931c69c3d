#pragma once
// The crack catalogue: per kind of obstacle, the ways an egg shell may break into numbered pieces.
// Obstacles carry their kind in a Cracker.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"

enum class CrackType : int32_t { RotatingObj1 = 0, RotatingObj2 = 1, Test1 = 2, Test2 = 3 };

template <>
struct eng::EnumNames<CrackType> {
    static std::span<const std::pair<CrackType, const char*>> Get();
};
const char* ToString(CrackType type);

// On an obstacle or one of its children: the kind of crack it gives an egg.
class Cracker : public eng::Component {
public:
    CrackType crackType = CrackType::RotatingObj1;

    static void Describe(eng::FieldList<Cracker>& f);
};

// Piece numbers that break off together.
struct CrackIndexHolder {
    std::vector<int> crackIndices;

    static void Describe(eng::FieldList<CrackIndexHolder>& f);
    friend bool operator==(const CrackIndexHolder&, const CrackIndexHolder&) = default;
};

// Editing input: shell pieces whose object names are their piece numbers.
struct CrackFromEgg {
    static constexpr bool kHasRefs = true;
    std::vector<eng::Ref<eng::GameObject>> eggCracks;

    static void Describe(eng::FieldList<CrackFromEgg>& f);
};

// One way of breaking.
struct CrackVariant {
    static constexpr bool kHasRefs = true;
    std::vector<CrackIndexHolder> variantIndexList;
    std::vector<CrackFromEgg> tempIndexList;

    // Rebuilds variantIndexList from tempIndexList and clears tempIndexList (an editing action).
    void ApplyList();

    static void Describe(eng::FieldList<CrackVariant>& f);
};

struct CrackGroup {
    static constexpr bool kHasRefs = true;
    CrackType crackType = CrackType::RotatingObj1;
    // Every piece breaks off on its own: no grouping applies.
    bool shouldSeparateEveryPart = false;
    std::vector<CrackVariant> crackVariants;

    // A random variant's piece groups; none when every part separates or there is no variant.
    std::optional<std::vector<CrackIndexHolder>> GetRandomCrackList() const;

    static void Describe(eng::FieldList<CrackGroup>& f);
};

class CrackController : public Singleton<CrackController> {
public:
    std::vector<CrackGroup> crackGroups;

    // The first group of that type answers; none when no group has it.
    std::optional<std::vector<CrackIndexHolder>> GetRandomCrackList(CrackType crackType) const;

    static void Describe(eng::FieldList<CrackController>& f);
};
