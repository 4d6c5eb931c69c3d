#pragma once
// The content names of an enumeration. Content reads an enumeration from its number, or from its name
// where the enumeration lists its names by specialising EnumNames. The specialisation is declared
// right after the enumeration, in the same header, so that every reader of the type sees the same
// names (a reader that saw only this primary template would accept numbers alone).
#include <span>
#include <utility>

namespace eng {

template <class E>
struct EnumNames {
    static std::span<const std::pair<E, const char*>> Get() { return {}; }
};

}  // namespace eng
