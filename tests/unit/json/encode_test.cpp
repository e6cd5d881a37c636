/*
 * Pins the exact text json::encode writes for strings, doubles, records, maps, dynamic values and
 * nested containers. Nearly all checks compare the whole output, so a stray space, another member
 * order or another number format fails here. The records come from records.h, whose Record
 * specializations supply the member names and their order. One test also sends random doubles
 * through encode and then json::decode and compares the bits.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "json/json.h"
#include "records.h"

namespace {

using jsontest::Everything;
using jsontest::Item;
using jsontest::Sparse;

TEST(Encode, StringEscaping) {
  struct Case {
    // A std::string rather than a char pointer, because one input holds a zero byte that would end
    // a C string.
    std::string in;
    std::string want;
  };
  // In the raw literals a backslash sequence is the literal text expected in the output, while in
  // the plain literals it is the character itself. The input starting with a zero byte needs its
  // length of 6 spelled out. "a\xff" and "b" are separate literals because b is a hex digit and
  // would be taken into the escape.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f\x7f", 6), R"("\u0000\u0001\u0008\u000c\u001f)" "\x7f\""},
      {"<script>&amp;", R"("\u003cscript\u003e\u0026amp;")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"pão € 😀 \ufffd", "\"pão € 😀 \ufffd\""},
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},            // a sequence cut short: one replacement per byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // an overlong form neither
  };
  for (const auto& c : cases) EXPECT_EQ(json::encode(c.in), c.want) << c.in;
}

TEST(Encode, DoubleFormatting) {
  struct Case {
    double in;
    const char* want;
  };
  // Values print with the fewest digits that read back the same, padded with zeros:
  // 123456789012345678901 becomes 123456789012345680000. 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so the literal is already 9007199254740992. The exponent form starts below
  // 1e-6 and at 1e21. JSON has no NaN or infinity, hence null.
  const Case cases[] = {
      {12.5, "12.5"},
      {10, "10"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0, "0"},
      {-0.0, "-0"},
      {-3.25, "-3.25"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-1.5e-10, "-1.5e-10"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {123.456e5, "12345600"},
      {0.000123, "0.000123"},
      {123456789012345678901.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::encode(c.in), c.want) << c.in;
}

TEST(Encode, DoublesReadBackBitForBit) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 40000; ++i) {
    uint64_t bits = random();
    // Of the 2048 exponent fields only 90 are wanted here, so purely random bits would seldom hit
    // them. The mask keeps the sign and the 52 fraction bits; field 1003 minus the bias 1023 is
    // -20, and 1092 gives 69. The ends of that range reach just past both limits, 1e-6 and 1e21.
    if (i % 2 == 0) {
      // Binary exponents 2^-20 .. 2^69: the magnitudes written without an exponent.
      bits = (bits & 0x800FFFFFFFFFFFFFu) | (uint64_t{1003 + random() % 90} << 52);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // These are written as null, which has no number to read back.
    if (!std::isfinite(d)) continue;
    std::string text = json::encode(d);
    // Starts at a value other than zero, so a decode that leaves it untouched cannot pass for a
    // decoded zero.
    double back = 1;
    ASSERT_TRUE(json::decode(text, back)) << text;
    // Comparing bytes tells -0 from 0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&d, &back, sizeof d), 0) << text;
    EXPECT_EQ(text.find_first_of("eE") != std::string::npos, std::fabs(d) < 1e-6 || std::fabs(d) >= 1e21) << text;
  }
}

TEST(Encode, RecordMembersInDeclaredOrder) {
  // Without omitEmpty an empty member is still written: no value as null, empty containers as []
  // and {}, and the zero time as the first day of year 1.
  Everything zero;
  EXPECT_EQ(json::encode(zero),
            R"({"flag":false,"count":0,"big":0,"price":0,"name":"","when":"0001-01-01T00:00:00Z","maybe":null,)"
            R"("items":[],"tags":{},"main":{"name":"","price":0},"extra":null})");

  Everything full;
  full.Flag = true;
  full.Count = -7;
  // 2^64 - 1 fits neither a signed 64-bit integer nor a double exactly, so it must be written as
  // an unsigned integer.
  full.Big = 18446744073709551615u;
  full.Price = 1234.5;
  full.Name = "Café";
  // The offset and the fraction of a second must both survive: the output shows -03:00 and .5, not
  // a time converted to UTC.
  ASSERT_TRUE(util::parseRFC3339("2024-03-09T14:05:06.5-03:00", full.When));
  full.Maybe = 0;
  full.Items = {{"a", 1}, {"b", 2.25}};
  // Given with z first but written with a first, since std::map iterates in key order.
  full.Tags = {{"z", 1}, {"a", 2}};
  full.Main = {"m", 0.5};
  full.Extra = boost::json::parse(R"({"k":[1,"x"]})");
  EXPECT_EQ(json::encode(full),
            R"({"flag":true,"count":-7,"big":18446744073709551615,"price":1234.5,"name":"Café",)"
            R"("when":"2024-03-09T14:05:06.5-03:00","maybe":0,"items":[{"name":"a","price":1},)"
            R"({"name":"b","price":2.25}],"tags":{"a":2,"z":1},"main":{"name":"m","price":0.5},)"
            R"("extra":{"k":[1,"x"]}})");
}

TEST(Encode, OmitEmptyLeavesOutEmptyMembersOnly) {
  EXPECT_EQ(json::encode(Sparse{}), "{}");

  Sparse some;
  some.Maybe = 0;  // present, though zero
  some.Tags = {{"x", 0}};
  EXPECT_EQ(json::encode(some), R"({"maybe":0,"tags":{"x":0}})");

  Sparse all;
  all.Flag = true;
  all.Count = 1;
  all.Price = -0.5;
  all.Name = " ";
  // Zero seconds here means 1970, which is not the zero time of year 1, so the member counts as
  // present.
  all.When = util::Time{0, 0, 0};
  all.Maybe = 3;
  // The list has one element and is therefore not empty. Item's own fields carry no omitEmpty, so
  // its empty name and zero price are written.
  all.Items = {Item{}};
  all.Tags = {{"t", 1}};
  // For a dynamic value only null is shown as empty; false is kept, unlike in the bool member
  // Flag.
  all.Extra = false;
  EXPECT_EQ(json::encode(all),
            R"({"flag":true,"count":1,"price":-0.5,"name":" ","when":"1970-01-01T00:00:00Z","maybe":3,)"
            R"("items":[{"name":"","price":0}],"tags":{"t":1},"extra":false})");
}

TEST(Encode, MapsAndDynamicObjectsInAscendingOrderOfName) {
  std::map<std::string, std::string> error{{"error", "produto nao encontrado"}, {"code", "<1>"}};
  EXPECT_EQ(json::encode(error), R"({"code":"\u003c1\u003e","error":"produto nao encontrado"})");

  boost::json::value dynamic = boost::json::parse(
      R"({"b":{"y":1,"x":[true,null,{"d":1,"c":2}]},"a":-5,"B":18446744073709551615,"&":1.5e300})");
  EXPECT_EQ(json::encode(dynamic),
            R"({"\u0026":1.5e+300,"B":18446744073709551615,"a":-5,"b":{"x":[true,null,{"c":2,"d":1}],"y":1}})");
}

TEST(Encode, TopLevelValuesOfEveryKind) {
  EXPECT_EQ(json::encode(std::vector<Item>{{"x", 1}}), R"([{"name":"x","price":1}])");
  EXPECT_EQ(json::encode(std::vector<Item>{}), "[]");
  EXPECT_EQ(json::encode(std::optional<Item>{}), "null");
  EXPECT_EQ(json::encode(true), "true");
  // int8_t is a character type in C++, so this guards against writing it as a character.
  EXPECT_EQ(json::encode(int8_t{-128}), "-128");
  EXPECT_EQ(json::encode(std::vector<std::vector<int>>{{1, 2}, {}}), "[[1,2],[]]");

  std::string out = "prefix:";
  // encodeTo appends and must leave the text already in the string alone.
  json::encodeTo(out, Item{"y", 2});
  EXPECT_EQ(out, R"(prefix:{"name":"y","price":2})");
}

}  // namespace
