#pragma once
// The JSON conventions of every answer and request body, in one place. Each record declares its members
// once (name, member pointer, omit-when-empty) and both writing and reading use that declaration.
//
// Member and value types: bool, integers, double, std::string, util::Time (RFC 3339 text), std::optional,
// std::vector, std::map<std::string, X>, records (a Record specialisation) and boost::json::value for
// members of no fixed shape.
//
// Writing: members in declared order; maps, and objects inside a boost::json::value, in ascending order of
// name; doubles in the shortest form that reads back the same, with an exponent only below 1e-6 or from
// 1e21 on, and NaN or infinities as null; "<", ">", "&", U+2028 and U+2029 escaped; each byte of invalid
// UTF-8 as U+FFFD. omitEmpty leaves out false, 0, "", empty vectors and maps, absent optionals, null
// dynamic values and the zero time; a record is never left out.
//
// Reading: exactly one value; names matched exactly, then without regard to ASCII case; members missing or
// null keep the prior value, but null empties vectors, maps, optionals and dynamic values; of two members
// with one name the last wins; unknown members refused; integers must be whole numbers written without
// fraction or exponent and in range; a map keeps the entries the body does not name; invalid UTF-8 and
// lone surrogate escapes read as U+FFFD; documents deeper than 64 levels are refused.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/json/value.hpp>

#include "util/error.h"
#include "util/result.h"
#include "util/time.h"

namespace json {

// Per-field declaration; each record declares its fields once and both directions use it.
inline constexpr struct OmitEmpty {} omitEmpty;
template <class C, class M>
struct Field {
  const char* name;
  M C::*member;
  bool omitEmpty;
};
template <class C, class M>
constexpr Field<C, M> field(const char* name, M C::*member) {
  return Field<C, M>{name, member, false};
}
template <class C, class M>
constexpr Field<C, M> field(const char* name, M C::*member, OmitEmpty) {
  return Field<C, M>{name, member, true};
}

// Specialise for each record type, members in the order they are written:
//   template <> struct json::Record<catalog::Product> {
//     static constexpr auto fields = std::make_tuple(json::field("barcode", &catalog::Product::Barcode), ...);
//   };
template <class T>
struct Record;

// One JSON text, no trailing line feed.
template <class T>
std::string encode(const T& value);
template <class T>
void encodeTo(std::string& out, const T& value);

struct DecodeOptions {
  bool refuseUnknownMembers = true;  // false: members the record does not declare are skipped
  bool requireSingleValue = true;    // false: anything after the first value is not looked at
};
// Decodes one JSON value into dest. Fails with an error whose identity is ErrTrailingData when the first
// value decoded fine but something other than white space follows it (and requireSingleValue).
template <class T>
util::Status decode(std::string_view text, T& dest, DecodeOptions options = {});
extern const util::Error ErrTrailingData;

}  // namespace json

#include "json/decode_impl.h"
#include "json/encode_impl.h"
