/*
 * Answers which shell pieces break off together for a kind of crack. A lookup by type stops at the
 * first matching group, which draws one of its variants and returns a copy of that variant's piece
 * lists, or an empty optional when no grouping applies. The variants are filled beforehand by an
 * editing step that reads piece numbers from object names. One name table serves both ToString and
 * the enum's registered names.
 */
#include "train/CrackController.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "train/EggExpressionManager.h"
#include "train/EggyAnimController.h"
#include "train/ObjectPooler.h"

namespace {
constexpr const char* kSource = "CrackController";

using C = CrackType;
// A new enumerator needs a row here too, or ToString gives "?" for it.
constexpr std::pair<C, const char*> kCrackNames[] = {{C::RotatingObj1, "RotatingObj1"},
                                                     {C::RotatingObj2, "RotatingObj2"},
                                                     {C::Test1, "Test1"},
                                                     {C::Test2, "Test2"}};

// A piece name as a piece number: surrounding white space is ignored, a leading sign allowed, and
// anything else makes it no number.
bool ParsePieceNumber(std::string_view text, int& out) {
    const auto space = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(space);
    // Empty or blank text stops here; substr would throw on a start of npos.
    if (first == std::string_view::npos) return false;
    // For " +7 " first is 1 and the last non-space is 2, so the length is 2 - 1 + 1 = 2 and "+7"
    // remains.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    // from_chars takes a minus sign but rejects a plus, so the plus is dropped first. A lone "+"
    // stays and fails below.
    if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // The end check rejects "12a", where parsing stops after 12; ec catches text without digits
    // and values too big for int. In the "12a" case out already holds 12, so it counts only when
    // the result is true.
    return ec == std::errc() && ptr == end;
}
}  // namespace

std::span<const std::pair<CrackType, const char*>> eng::EnumNames<CrackType>::Get() {
    return kCrackNames;
}

const char* ToString(CrackType type) {
    for (const auto& [value, name] : kCrackNames)
        if (value == type) return name;
    return "?";
}

void Cracker::Describe(eng::FieldList<Cracker>& f) {
    f.Add("crackType", &Cracker::crackType);
}

void CrackIndexHolder::Describe(eng::FieldList<CrackIndexHolder>& f) {
    f.Add("crackIndices", &CrackIndexHolder::crackIndices);
}

void CrackFromEgg::Describe(eng::FieldList<CrackFromEgg>& f) {
    f.Add("eggCracks", &CrackFromEgg::eggCracks);
}

void CrackVariant::Describe(eng::FieldList<CrackVariant>& f) {
    f.Add("variantIndexList", &CrackVariant::variantIndexList)
        .Add("tempIndexList", &CrackVariant::tempIndexList);
}

void CrackGroup::Describe(eng::FieldList<CrackGroup>& f) {
    f.Add("crackType", &CrackGroup::crackType)
        .Add("shouldSeparateEveryPart", &CrackGroup::shouldSeparateEveryPart)
        .Add("crackVariants", &CrackGroup::crackVariants);
}

void CrackController::Describe(eng::FieldList<CrackController>& f) {
    f.Add("crackGroups", &CrackController::crackGroups);
}

void CrackVariant::ApplyList() {
    // A successful run clears the input, so this return also keeps a second run from replacing the
    // finished list with an empty one.
    if (tempIndexList.empty()) {
        eng::Log::Warning(kSource, "Temp index list is empty");
        return;
    }
    // Built aside and swapped in only when every piece reads as a number, so a bad piece leaves both
    // lists as they were and the editing input is not lost.
    std::vector<CrackIndexHolder> built;
    built.reserve(tempIndexList.size());
    for (size_t g = 0; g < tempIndexList.size(); ++g) {
        // An entry without pieces still gets its holder, so positions in both lists match.
        CrackIndexHolder& holder = built.emplace_back();
        const auto& pieces = tempIndexList[g].eggCracks;
        for (size_t p = 0; p < pieces.size(); ++p) {
            const std::string where =
                "tempIndexList[" + std::to_string(g) + "].eggCracks[" + std::to_string(p) + "]";
            eng::GameObject* piece = pieces[p].Get();
            if (!piece) {
                eng::Log::Error(kSource, where + " is missing; the crack lists are left unchanged");
                return;
            }
            int number = 0;
            if (!ParsePieceNumber(piece->name, number)) {
                eng::Log::Error(kSource, where + ": piece name '" + piece->name +
                                             "' is not a number; the crack lists are left unchanged");
                return;
            }
            // Order and duplicates are kept: pieces named "3", "4" and "3" give {3, 4, 3}.
            holder.crackIndices.push_back(number);
        }
    }
    variantIndexList = std::move(built);
    tempIndexList.clear();
}

std::optional<std::vector<CrackIndexHolder>> CrackGroup::GetRandomCrackList() const {
    if (crackVariants.empty()) {
        eng::Log::Error(kSource, "Crack variants list is empty");
        return std::nullopt;
    }
    if (shouldSeparateEveryPart) return std::nullopt;
    // The pick is used directly as an index, so the upper bound must be exclusive: three variants
    // need 0 to 2. The empty check above guarantees at least one choice.
    const int pick = eng::Random::Range(0, static_cast<int>(crackVariants.size()));
    return crackVariants[static_cast<size_t>(pick)].variantIndexList;
}

std::optional<std::vector<CrackIndexHolder>> CrackController::GetRandomCrackList(CrackType crackType) const {
    // The first match decides even when its answer is none; later groups of the same type are not
    // tried.
    for (const CrackGroup& group : crackGroups)
        if (group.crackType == crackType) return group.GetRandomCrackList();
    return std::nullopt;
}

