#pragma once
// The reading primitives behind json::decode: the parser and the conversions of one JSON value into one
// C++ value, with errors that name where in the document they happened.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include "util/result.h"
#include "util/time.h"

namespace json::detail {

// Where a value sits in the document, for error texts; frames live on the decoder's stack.
struct Path {
  const Path* parent;
  std::string_view member;  // when not isIndex
  size_t index;
  bool isIndex;
};

struct Parsed {
  boost::json::value value;
  bool trailing;  // something other than white space follows the value
};
// Parses the first JSON value of text into storage: at most 64 levels deep, numbers read exactly, each
// invalid UTF-8 byte and each lone surrogate escape in strings and names read as U+FFFD.
util::Result<Parsed> parseText(std::string_view text, const boost::json::storage_ptr& storage);

util::Error typeMismatch(const boost::json::value& got, std::string_view want, const Path* path);
util::Error unknownMember(std::string_view name, const Path* path);

// The index of the declared name that key matches exactly or, failing that, without regard to ASCII case;
// -1 for none.
int matchMember(std::span<const std::string_view> names, std::string_view key);

// Each leaves dest as it was when v is null.
util::Status readBool(const boost::json::value& v, bool& dest, const Path* path);
util::Status readSigned(const boost::json::value& v, int64_t min, int64_t max, int64_t& dest, const Path* path);
util::Status readUnsigned(const boost::json::value& v, uint64_t max, uint64_t& dest, const Path* path);
util::Status readDouble(const boost::json::value& v, double& dest, const Path* path);
util::Status readString(const boost::json::value& v, std::string& dest, const Path* path);
util::Status readTime(const boost::json::value& v, util::Time& dest, const Path* path);

}  // namespace json::detail
