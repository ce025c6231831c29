#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace kalvoran {

// The place every field goes to unless its list says otherwise.
inline constexpr uint32_t kEveryPlace = ~0u;

// One fact of a struct, by the name it travels under and its member, with the places it goes to:
// a bit mask whose bits the struct's own list defines (every place unless said otherwise). A
// struct's facts listed once this way are written and read by the same list, so that a new fact
// is one more line in it.
template <typename Struct, typename Member>
struct Field {
  using Type = Member;
  const char* name;
  Member Struct::*member;
  uint32_t places = kEveryPlace;

  constexpr bool GoesTo(uint32_t place) const { return (places & place) != 0; }
};
template <typename Struct, typename Member>
Field(const char*, Member Struct::*) -> Field<Struct, Member>;
template <typename Struct, typename Member>
Field(const char*, Member Struct::*, uint32_t) -> Field<Struct, Member>;

// Calls `visit` with each field of a list (a tuple of Fields), in the list's order.
template <typename Fields, typename Visit>
constexpr void ForEachField(const Fields& fields, Visit&& visit) {
  std::apply([&visit](const auto&... field) { (visit(field), ...); }, fields);
}

// How many fields of a list go to `place`.
template <typename Fields>
constexpr std::size_t FieldCount(const Fields& fields, uint32_t place) {
  std::size_t count = 0;
  ForEachField(fields, [&](const auto& field) { count += field.GoesTo(place) ? 1 : 0; });
  return count;
}

}  // namespace kalvoran
