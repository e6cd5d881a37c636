/*
 * Checks json::decode, which fills a C++ value from JSON text and returns a status. Everything and
 * Item from records.h, the local Cased and plain types take it through name matching, merging into
 * existing values, type errors, number ranges, malformed text, nesting depth and repair of bad
 * strings. The target's earlier content matters, because decoding merges into it, so several tests
 * start from filled() and compare whole records by encoding them.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/json.h"
#include "records.h"

namespace {

using jsontest::Everything;
using jsontest::Item;

// Two members whose JSON names differ in case alone, which tells an exact match from one that
// ignores case.
struct Cased {
  std::string Lower;
  std::string Upper;
};

}  // namespace

// The specialization cannot stand inside the unnamed namespace, so that is closed before it and
// opened again after. It must come before the first decode of a Cased.
template <>
struct json::Record<Cased> {
  // The order counts: "name" is declared first and wins when a member matches both names without
  // case.
  static constexpr auto fields = std::make_tuple(json::field("name", &Cased::Lower), json::field("NAME", &Cased::Upper));
};

namespace {

// A record with non-default values, so a member that decoding resets or changes shows up in the
// encoding. Each call returns a new one, which also serves as the untouched copy to compare with.
Everything filled() {
  Everything e;
  e.Flag = true;
  e.Count = 5;
  e.Big = 6;
  e.Price = 7.5;
  e.Name = "before";
  e.When = util::Time{1000, 0, 0};
  e.Maybe = 8;
  e.Items = {{"i", 1}};
  e.Tags = {{"t", 1}};
  e.Main = {"m", 2};
  e.Extra = 9;
  return e;
}

TEST(Decode, EveryMemberKind) {
  Everything e;
  // The value of "big" is the largest uint64 and has no exact double, so it comes out right only
  // if integers are not read through floating point.
  auto status = json::decode(R"({"flag":true,"count":-12,"big":18446744073709551615,"price":19.99,"name":"Pão",
      "when":"2024-03-09T14:05:06.25-03:00","maybe":4,"items":[{"name":"a","price":1},{"name":"b"}],
      "tags":{"x":1,"y":2},"main":{"price":3},"extra":{"any":[1,"two",null]}})",
                             e);
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(e.Flag);
  EXPECT_EQ(e.Count, -12);
  EXPECT_EQ(e.Big, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(e.Price, 19.99);
  EXPECT_EQ(e.Name, "Pão");
  // The offset and the fraction survive; the time is not converted to UTC.
  EXPECT_EQ(util::formatRFC3339(e.When), "2024-03-09T14:05:06.25-03:00");
  EXPECT_EQ(e.Maybe, 4);
  ASSERT_EQ(e.Items.size(), 2u);
  EXPECT_EQ(e.Items[1].Name, "b");
  EXPECT_EQ(e.Items[1].Price, 0);
  EXPECT_EQ((e.Tags), (std::map<std::string, int>{{"x", 1}, {"y", 2}}));
  EXPECT_EQ(e.Main.Price, 3);
  EXPECT_EQ(json::encode(e.Extra), R"({"any":[1,"two",null]})");
}

TEST(Decode, NamesMatchExactlyFirstThenWithoutCase) {
  Cased c;
  // If names were compared without case from the start, "NAME" would land in Lower and Upper would
  // stay empty.
  ASSERT_TRUE(json::decode(R"({"NAME":"upper","name":"lower"})", c));
  EXPECT_EQ(c.Lower, "lower");
  EXPECT_EQ(c.Upper, "upper");

  Cased folded;
  ASSERT_TRUE(json::decode(R"({"Name":"first declared wins"})", folded));
  EXPECT_EQ(folded.Lower, "first declared wins");

  Item item;
  // "NAME" and "name" both reach the same member here, so the later one in the text overwrites the
  // earlier.
  ASSERT_TRUE(json::decode(R"({"NAME":"x","Price":2,"name":"last one wins"})", item));
  EXPECT_EQ(item.Name, "last one wins");
  EXPECT_EQ(item.Price, 2);
}

TEST(Decode, UnknownMembersRefusedOrSkipped) {
  Everything e;
  auto refused = json::decode(R"({"name":"x","colour":"red"})", e);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), R"(json: unknown field "colour")");

  auto nested = json::decode(R"({"items":[{"name":"x","sku":1}]})", e);
  ASSERT_FALSE(nested);
  // The path names the object that holds the unknown member, and is left out when that object is
  // the top one.
  EXPECT_EQ(nested.error().text(), R"(json: unknown field "sku" in "items[0]")");

  Item item;
  json::DecodeOptions lenient;
  lenient.refuseUnknownMembers = false;
  // Skipping has to step over the whole nested value, or "price" after it would not be read.
  ASSERT_TRUE(json::decode(R"({"name":"x","colour":{"deep":[1,2]},"price":3})", item, lenient));
  EXPECT_EQ(item.Name, "x");
  EXPECT_EQ(item.Price, 3);
}

TEST(Decode, MissingAndNullMembersKeepPriorValueButNullEmptiesContainers) {
  Everything e = filled();
  ASSERT_TRUE(json::decode("{}", e));
  EXPECT_EQ(json::encode(e), json::encode(filled()));

  // A null leaves plain values and nested records as they were.
  ASSERT_TRUE(json::decode(R"({"flag":null,"count":null,"big":null,"price":null,"name":null,"when":null,
      "main":null})",
                           e));
  EXPECT_EQ(json::encode(e), json::encode(filled()));

  // Types with an empty state of their own take it on null: the optional, the list, the map and
  // the free JSON value.
  ASSERT_TRUE(json::decode(R"({"maybe":null,"items":null,"tags":null,"extra":null})", e));
  EXPECT_FALSE(e.Maybe.has_value());
  EXPECT_TRUE(e.Items.empty());
  EXPECT_TRUE(e.Tags.empty());
  EXPECT_TRUE(e.Extra.is_null());

  Everything top = filled();
  ASSERT_TRUE(json::decode("null", top));
  EXPECT_EQ(json::encode(top), json::encode(filled()));
}

TEST(Decode, NestedRecordsAndContainersMergeLikeGo) {
  Everything e = filled();
  ASSERT_TRUE(json::decode(R"({"main":{"name":"n"},"tags":{"u":2},"items":[{"price":4}]})", e));
  EXPECT_EQ(e.Main.Name, "n");
  EXPECT_EQ(e.Main.Price, 2);  // kept
  EXPECT_EQ((e.Tags), (std::map<std::string, int>{{"t", 1}, {"u", 2}}));
  // The old list held {"i", 1}. The empty name below shows that the new element starts from
  // defaults and does not reuse the old one.
  ASSERT_EQ(e.Items.size(), 1u);  // a list is replaced whole
  EXPECT_EQ(e.Items[0].Name, "");
}

TEST(Decode, WrongTypesAreErrors) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Each message gives the type found, the type wanted and the path to the member, built from dots
  // and list positions as in items[1].price. Map keys appear in the path with their special
  // characters escaped. A wrong top-level value has no path.
  const Case cases[] = {
      {R"({"flag":"true"})", R"(json: cannot read string as bool (member "flag"))"},
      {R"({"count":"1"})", R"(json: cannot read string as integer (member "count"))"},
      {R"({"price":"1.5"})", R"(json: cannot read string as number (member "price"))"},
      {R"({"name":12})", R"(json: cannot read number as string (member "name"))"},
      {R"({"name":["a"]})", R"(json: cannot read array as string (member "name"))"},
      {R"({"when":5})", R"(json: cannot read number as RFC 3339 time (member "when"))"},
      {R"({"when":"2024-13-01"})", R"(json: cannot read "2024-13-01" as an RFC 3339 time (member "when"))"},
      {R"({"maybe":true})", R"(json: cannot read bool as integer (member "maybe"))"},
      {R"({"items":{}})", R"(json: cannot read object as array (member "items"))"},
      {R"({"items":[{"name":"a"},{"price":"x"}]})", R"(json: cannot read string as number (member "items[1].price"))"},
      {R"({"tags":[]})", R"(json: cannot read array as object (member "tags"))"},
      {R"({"tags":{"a":"b"}})", R"(json: cannot read string as integer (member "tags.a"))"},
      {R"({"tags":{"a\n\"":"b"}})", R"(json: cannot read string as integer (member "tags.a\n\""))"},
      {R"({"main":"x"})", R"(json: cannot read string as object (member "main"))"},
      {R"([])", "json: cannot read array as object"},
      {R"("text")", "json: cannot read string as object"},
  };
  for (const auto& c : cases) {
    // A new target for each case, so nothing a failed decode left behind reaches the next.
    Everything e;
    auto status = json::decode(c.body, e);
    ASSERT_FALSE(status) << c.body;
    EXPECT_EQ(status.error().text(), c.error) << c.body;
  }
}

// True only if decoding succeeds and gives the expected value; the comparison is skipped on
// failure.
template <class T>
bool decodes(const std::string& text, T expected) {
  T value{};
  return json::decode(text, value) && value == expected;
}

// Tells that decoding failed, not why.
template <class T>
bool refuses(const std::string& text) {
  T value{};
  return !json::decode(text, value);
}

TEST(Decode, IntegersAreRangeCheckedAndWhole) {
  // Each limit is tried together with its neighbour: int8_t takes -128 but neither -129 nor 128,
  // and an unsigned type takes no negative number.
  EXPECT_TRUE(decodes<int8_t>("-128", -128));
  EXPECT_TRUE(refuses<int8_t>("128"));
  EXPECT_TRUE(refuses<int8_t>("-129"));
  EXPECT_TRUE(decodes<uint16_t>("65535", 65535));
  EXPECT_TRUE(refuses<uint16_t>("65536"));
  EXPECT_TRUE(refuses<uint32_t>("-1"));
  EXPECT_TRUE(decodes<int64_t>("-9223372036854775808", std::numeric_limits<int64_t>::min()));
  EXPECT_TRUE(refuses<int64_t>("9223372036854775808"));
  EXPECT_TRUE(decodes<uint64_t>("18446744073709551615", std::numeric_limits<uint64_t>::max()));
  EXPECT_TRUE(refuses<uint64_t>("18446744073709551616"));
  EXPECT_TRUE(decodes<int>("-0", 0));
  // Negative zero keeps only its sign of its text, so "-0.0" is 0 as "-0" is.
  EXPECT_TRUE(decodes<int>("-0.0", 0));
  // As Go: any other fraction or exponent in the text makes the number unfit for an integer.
  for (const char* text : {"1.5", "1.0", "1e2", "1E400"}) EXPECT_TRUE(refuses<int>(text)) << text;

  // A double written as "-0" reads back with its sign.
  for (const char* text : {"-0", "-0.0"}) {
    double d = 1;
    ASSERT_TRUE(json::decode(text, d)) << text;
    // -0.0 == 0 holds, so the sign needs its own check. Starting from 1 shows that the value was
    // really written.
    EXPECT_TRUE(d == 0 && std::signbit(d)) << text;
  }

  // 300 does not fit an int8_t, and the target must keep 42 rather than a wrapped 44.
  int8_t kept = 42;
  auto status = json::decode("300", kept);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "json: number 300 does not fit an integer");
  EXPECT_EQ(kept, 42);
}

TEST(Decode, DoublesReadExactly) {
  EXPECT_TRUE(decodes<double>("10", 10.0));
  EXPECT_TRUE(decodes<double>("18446744073709551615", 18446744073709551615.0));
  EXPECT_TRUE(decodes<double>("0.30000000000000004", 0.1 + 0.2));
  EXPECT_TRUE(decodes<double>("2.2250738585072011e-308", 2.2250738585072011e-308));
  // 2^53 + 1 lies halfway between two doubles, and the tie goes to 2^53.
  EXPECT_TRUE(decodes<double>("9007199254740993", 9007199254740992.0));  // ties to even
  // Too small becomes 0, but too large is an error instead of infinity.
  EXPECT_TRUE(decodes<double>("1e-400", 0.0));
  EXPECT_TRUE(refuses<double>("1e400"));
  EXPECT_TRUE(refuses<double>("-1e400"));
}

TEST(Decode, OnlyOneValue) {
  Item item;
  EXPECT_TRUE(json::decode("{}  \n\t\r ", item));
  EXPECT_TRUE(json::decode("  {}", item));

  for (const char* text : {R"({} {})", R"({"name":"a"}x)", "{}\n[", "{},"}) {
    auto status = json::decode(text, item);
    ASSERT_FALSE(status) << text;
    EXPECT_TRUE(status.error().is(json::ErrTrailingData)) << text;
  }
  int n = 0;
  EXPECT_TRUE(json::decode("1 2", n).error().is(json::ErrTrailingData));
  // The 3 is a complete value by itself, so the letters count as trailing data and not as a
  // malformed number.
  EXPECT_TRUE(json::decode("3abc", n).error().is(json::ErrTrailingData));

  json::DecodeOptions first;
  // Decoding stops after the first value, and what follows is not judged, not even text that is no
  // JSON.
  first.requireSingleValue = false;
  ASSERT_TRUE(json::decode(R"({"name":"one"} {"name":"two"} garbage)", item, first));
  EXPECT_EQ(item.Name, "one");

  // A first value that does not fit is reported as such, not as trailing data.
  auto wrong = json::decode(R"({"price":"x"} {})", item);
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().is(json::ErrTrailingData));
}

TEST(Decode, MalformedTextFailsCleanly) {
  // None of these holds a complete first value, so the error must not be the one for trailing
  // data. For "01" this means that the 0 is not accepted with a 1 left over.
  for (const char* text : {"", "   ", "{", R"({"name":)", R"({"name" "x"})", "[1,]", "{,}", "tru", "'x'",
                           R"({"a":1,})", "01", "+1", ".5", "NaN", "\"\x01\"", R"("\x")", "/* */{}"}) {
    Everything e;
    auto status = json::decode(text, e);
    ASSERT_FALSE(status) << text;
    EXPECT_FALSE(status.error().is(json::ErrTrailingData)) << text;
  }
  Item item;
  EXPECT_EQ(json::decode("", item).error().text(), "json: unexpected end of JSON input");
}

TEST(Decode, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  boost::json::value v;
  // 64 levels are the most allowed, and one more is refused.
  EXPECT_TRUE(json::decode(nested(64), v));
  EXPECT_FALSE(json::decode(nested(65), v));
  // Text this deep must come back as an error; recursion that followed each bracket could exhaust
  // the stack.
  EXPECT_FALSE(json::decode(std::string(1000000, '['), v));
  EXPECT_FALSE(json::decode(std::string(500000, '{').insert(1, "\"a\":"), v));

  Everything e;
  // The object around "extra" counts as a level too, so 64 inside it make 65.
  EXPECT_FALSE(json::decode(R"({"extra":)" + nested(64) + "}", e));
}

TEST(Decode, InvalidTextInStringsBecomesReplacementCharacter) {
  struct Case {
    std::string body;
    std::string want;
  };
  // The first literal is split because "\xffb" would be read as one hex escape. Each stray byte
  // gives one replacement character, so a three-byte sequence cut after two gives two. A lone
  // surrogate escape gives one, while a proper pair joins into a single character.
  const Case cases[] = {
      {"\"a\xff" "b\"", "a\ufffd" "b"},
      {"\"\xe2\x82\"", "\ufffd\ufffd"},
      {R"("\ud800x")", "\ufffdx"},
      {R"("\udc00")", "\ufffd"},
      {R"("\ud800\ud800")", "\ufffd\ufffd"},
      {R"("\uD83D\uDE00")", "😀"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, then plain text
      {R"("a\"\ud800")", "a\"\ufffd"},
      {R"("\u003c\u2028")", "<\u2028"},
  };
  for (const auto& c : cases) {
    std::string s;
    auto status = json::decode(c.body, s);
    ASSERT_TRUE(status) << c.body << ": " << status.error().text();
    EXPECT_EQ(s, c.want) << c.body;
  }

  std::map<std::string, boost::json::value> names;
  // Keys are repaired like values, so the entry is found under the replaced name. Its presence is
  // checked first because operator[] would add a missing key.
  ASSERT_TRUE(json::decode("{\"k\xff\":\"\xc3\"}", names));
  ASSERT_EQ(names.count("k\ufffd"), 1u);
  EXPECT_EQ(names["k\ufffd"].as_string(), "\ufffd");
}

TEST(Decode, TopLevelListOfRecords) {
  // The old element must be gone afterwards: a list at the top level is replaced whole, as it is
  // inside a record.
  std::vector<Item> items{{"old", 1}};
  ASSERT_TRUE(json::decode(R"([{"name":"a","price":1.5},{"name":"b","price":0}])", items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Name, "a");
  EXPECT_EQ(items[0].Price, 1.5);
  EXPECT_EQ(json::encode(items), R"([{"name":"a","price":1.5},{"name":"b","price":0}])");
}

}  // namespace
