/*
 * Plain structs, each with a json::Record specialization that pairs JSON names with pointers to
 * members; the order in the tuple is the order of the encoded output. A specialization must be
 * visible before the codec is first used with its type, which is why they sit in this header
 * beside the structs. A member added to a struct takes part only once it is listed in the tuple
 * too.
 */
#pragma once
// Records with one member of every kind the codec supports, shared by the encode and decode tests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace jsontest {

// Stays an aggregate, so that tests can write {"a", 1}.
struct Item {
  std::string Name;
  double Price = 0;
};

struct Everything {
  // The initializers matter: a default-constructed record is encoded as it is, and without them
  // the plain numbers would be indeterminate.
  bool Flag = false;
  int32_t Count = 0;
  uint64_t Big = 0;
  double Price = 0;
  std::string Name;
  util::Time When;
  std::optional<int> Maybe;
  std::vector<Item> Items;
  std::map<std::string, int> Tags;
  Item Main;
  // Default-constructed, this holds JSON null.
  boost::json::value Extra;
};

// The same members, each omitted when empty.
struct Sparse {
  bool Flag = false;
  int32_t Count = 0;
  double Price = 0;
  std::string Name;
  util::Time When;
  std::optional<int> Maybe;
  std::vector<Item> Items;
  std::map<std::string, int> Tags;
  boost::json::value Extra;
};

}  // namespace jsontest

template <>
struct json::Record<jsontest::Item> {
  static constexpr auto fields =
      std::make_tuple(json::field("name", &jsontest::Item::Name), json::field("price", &jsontest::Item::Price));
};

template <>
struct json::Record<jsontest::Everything> {
  using E = jsontest::Everything;
  static constexpr auto fields = std::make_tuple(
      json::field("flag", &E::Flag), json::field("count", &E::Count), json::field("big", &E::Big),
      json::field("price", &E::Price), json::field("name", &E::Name), json::field("when", &E::When),
      json::field("maybe", &E::Maybe), json::field("items", &E::Items), json::field("tags", &E::Tags),
      json::field("main", &E::Main), json::field("extra", &E::Extra));
};

template <>
struct json::Record<jsontest::Sparse> {
  using S = jsontest::Sparse;
  // omitEmpty is set field by field. A default Sparse encodes as {}, so false, 0, an empty string,
  // the zero time, no value, empty containers and null all count as empty.
  static constexpr auto fields = std::make_tuple(
      json::field("flag", &S::Flag, json::omitEmpty), json::field("count", &S::Count, json::omitEmpty),
      json::field("price", &S::Price, json::omitEmpty), json::field("name", &S::Name, json::omitEmpty),
      json::field("when", &S::When, json::omitEmpty), json::field("maybe", &S::Maybe, json::omitEmpty),
      json::field("items", &S::Items, json::omitEmpty), json::field("tags", &S::Tags, json::omitEmpty),
      json::field("extra", &S::Extra, json::omitEmpty));
};
