// Decodes arbitrary bytes into a record with a member of every supported kind, then checks that what
// is written back is valid JSON that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/json/parse.hpp>

#include "json/json.h"

namespace {

struct Leaf {
  std::string Text;
  double Number = 0;
};

struct Everything {
  bool Flag = false;
  int8_t Small = 0;
  uint16_t Port = 0;
  int64_t Signed = 0;
  uint64_t Unsigned = 0;
  double Price = 0;
  std::string Name;
  util::Time When;
  std::optional<util::Time> Maybe;
  std::vector<Leaf> Leaves;
  std::map<std::string, std::vector<int>> Groups;
  Leaf Main;
  std::optional<Leaf> Spare;
  boost::json::value Extra;
};

}  // namespace

template <>
struct json::Record<Leaf> {
  static constexpr auto fields = std::make_tuple(json::field("text", &Leaf::Text, json::omitEmpty),
                                                 json::field("number", &Leaf::Number));
};

template <>
struct json::Record<Everything> {
  using E = Everything;
  static constexpr auto fields = std::make_tuple(
      json::field("flag", &E::Flag), json::field("small", &E::Small, json::omitEmpty), json::field("port", &E::Port),
      json::field("signed", &E::Signed), json::field("unsigned", &E::Unsigned), json::field("price", &E::Price),
      json::field("name", &E::Name), json::field("when", &E::When, json::omitEmpty), json::field("maybe", &E::Maybe),
      json::field("leaves", &E::Leaves), json::field("groups", &E::Groups, json::omitEmpty),
      json::field("main", &E::Main), json::field("spare", &E::Spare), json::field("extra", &E::Extra));
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::DecodeOptions lenient;
  lenient.refuseUnknownMembers = false;
  lenient.requireSingleValue = false;
  for (auto options : {json::DecodeOptions{}, lenient}) {
    Everything value;
    if (!json::decode(text, value, options)) continue;
    std::string written = json::encode(value);
    boost::system::error_code ec;
    boost::json::parse(written, ec);
    if (ec) std::abort();  // what we write must be JSON
    Everything again;
    if (!json::decode(written, again) || json::encode(again) != written) std::abort();
  }
  // A dynamic value reads back what it wrote: integers stay exact and "-0" stays a negative zero.
  std::vector<boost::json::value> dynamic;
  if (json::decode(text, dynamic)) {
    std::string written = json::encode(dynamic);
    std::vector<boost::json::value> again;
    if (!json::decode(written, again) || json::encode(again) != written) std::abort();
  }
  return 0;
}
