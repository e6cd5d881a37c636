#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "json/json.h"
#include "json/writer.h"
#include "util/text.h"

namespace json {

const util::Error ErrTrailingData = util::Error::sentinel("json: data after the first JSON value");

namespace detail {
namespace {

constexpr size_t maxDepth = 64;

// Text with each invalid UTF-8 byte replaced by U+FFFD; scratch holds the copy when one is needed.
std::string_view validUTF8(std::string_view s, std::string& scratch) {
  if (util::isValidUTF8(s)) return s;
  scratch.clear();
  for (size_t i = 0; i < s.size();) {
    size_t width;
    util::appendUTF8(scratch, util::decodeRune(s, i, width));
    i += width;
  }
  return scratch;
}

// Builds the document like Boost's own parser, except that numbers with a fraction or exponent are read
// with std::from_chars (correctly rounded) and strings are made valid UTF-8.
class Builder {
public:
  static constexpr size_t max_object_size = boost::json::object::max_size();
  static constexpr size_t max_array_size = boost::json::array::max_size();
  static constexpr size_t max_key_size = boost::json::string::max_size();
  static constexpr size_t max_string_size = boost::json::string::max_size();

  explicit Builder(const boost::json::storage_ptr& storage) { stack_.reset(storage); }
  boost::json::value release() { return stack_.release(); }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(size_t n, boost::system::error_code&) {
    stack_.push_object(n);
    return true;
  }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(size_t n, boost::system::error_code&) {
    stack_.push_array(n);
    return true;
  }
  bool on_key_part(boost::json::string_view s, size_t, boost::system::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, size_t, boost::system::error_code&) {
    stack_.push_key(complete(s));
    part_.clear();
    return true;
  }
  bool on_string_part(boost::json::string_view s, size_t, boost::system::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, size_t, boost::system::error_code&) {
    stack_.push_string(complete(s));
    part_.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t i, boost::json::string_view s, boost::system::error_code&) {
    // "-0" is a number of its own for a double (negative zero), and an integer field reads it as 0.
    const bool negativeZero = i == 0 && (part_.empty() ? s.starts_with('-') : part_.front() == '-');
    part_.clear();
    if (negativeZero) {
      stack_.push_double(-0.0);
    } else {
      stack_.push_int64(i);
    }
    return true;
  }
  bool on_uint64(uint64_t u, boost::json::string_view, boost::system::error_code&) {
    part_.clear();
    stack_.push_uint64(u);
    return true;
  }
  bool on_double(double approximate, boost::json::string_view s, boost::system::error_code& ec) {
    part_.append(s.data(), s.size());
    double d;
    auto r = std::from_chars(part_.data(), part_.data() + part_.size(), d);
    part_.clear();
    if (r.ec == std::errc::result_out_of_range) d = approximate;  // underflow reads as the nearest, 0
    if (!std::isfinite(d)) {
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    stack_.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    stack_.push_bool(b);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    stack_.push_null();
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

private:
  // The whole text of a string or name; it may point into part_, so part_ is cleared only after use.
  std::string_view complete(boost::json::string_view last) {
    std::string_view whole(last.data(), last.size());
    if (!part_.empty()) {
      part_.append(last.data(), last.size());
      whole = part_;
    }
    return validUTF8(whole, scratch_);
  }

  boost::json::value_stack stack_;
  std::string part_;     // the pieces of a string, name or number split by escapes
  std::string scratch_;  // a text made valid UTF-8
};

bool hex4(std::string_view s, size_t pos, unsigned& value) {
  if (pos + 4 > s.size()) return false;
  auto r = std::from_chars(s.data() + pos, s.data() + pos + 4, value, 16);
  return r.ec == std::errc() && r.ptr == s.data() + pos + 4;
}

// Boost refuses a \u escape of a lone surrogate; such text reads as U+FFFD instead. The replacement has
// the same length, so offsets in error texts still point into the original. Returns false when text has
// none (and out is untouched).
bool replaceLoneSurrogates(std::string_view text, std::string& out) {
  bool inString = false;
  bool changed = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (!inString || c != '\\') continue;
    unsigned unit;
    if (i + 1 >= text.size() || text[i + 1] != 'u' || !hex4(text, i + 2, unit)) {
      ++i;  // any other escape: skip the escaped character
      continue;
    }
    unsigned low;
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 8 <= text.size() && text.compare(i + 6, 2, "\\u") == 0 && hex4(text, i + 8, low) &&
        low >= 0xDC00 && low <= 0xDFFF) {
      i += 11;  // a proper pair
      continue;
    }
    if (high || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      if (!changed) out.assign(text);
      changed = true;
      out.replace(i + 2, 4, "fffd");
    }
    i += 5;
  }
  return changed;
}

std::string pathText(const Path* path) {
  std::vector<const Path*> frames;
  for (const Path* p = path; p != nullptr; p = p->parent) frames.push_back(p);
  std::string text;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if ((*it)->isIndex) {
      text += "[" + std::to_string((*it)->index) + "]";
    } else {
      if (!text.empty()) text += '.';
      text += (*it)->member;
    }
  }
  return text;
}

// Names come from outside, so they are quoted and escaped like any JSON string.
std::string quoted(std::string_view text) {
  std::string out;
  appendString(out, text);
  return out;
}

std::string where(const Path* path) {
  if (path == nullptr) return "";
  return " (member " + quoted(pathText(path)) + ")";
}

std::string kindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

// "-0" reads as a double, to keep its sign; for an integer it is 0. A fraction or an exponent of zero
// ("-0.0", "-0e1") reads the same way: the sign of zero is all the reader keeps of its text.
bool isNegativeZero(const boost::json::value& v) { return v.is_double() && v.get_double() == 0 && std::signbit(v.get_double()); }

std::string numberText(const boost::json::value& v) {
  std::string text;
  if (v.is_int64()) return std::to_string(v.get_int64());
  if (v.is_uint64()) return std::to_string(v.get_uint64());
  appendDouble(text, v.get_double());
  return text;
}

util::Error outOfRange(const boost::json::value& v, const Path* path) {
  return util::Error("json: number " + numberText(v) + " does not fit an integer" + where(path));
}

}  // namespace

util::Result<Parsed> parseText(std::string_view text, const boost::json::storage_ptr& storage) {
  std::string fixed;
  if (text.find("\\u") != std::string_view::npos && replaceLoneSurrogates(text, fixed)) text = fixed;

  boost::json::parse_options options;
  options.max_depth = maxDepth;
  options.allow_invalid_utf8 = true;  // the builder replaces bad bytes, as Go does
  boost::json::basic_parser<Builder> parser(options, storage);
  boost::system::error_code ec;
  try {
    size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec == boost::json::error::incomplete) return util::Error("json: unexpected end of JSON input");
    if (ec) return util::Error("json: " + ec.message() + " at offset " + std::to_string(used));
    return Parsed{parser.handler().release(), used < text.size()};
  } catch (const std::exception& e) {  // out of memory while building the document
    return util::Error(std::string("json: ") + e.what());
  }
}

util::Error typeMismatch(const boost::json::value& got, std::string_view want, const Path* path) {
  return util::Error("json: cannot read " + kindName(got) + " as " + std::string(want) + where(path));
}

util::Error unknownMember(std::string_view name, const Path* path) {
  std::string text = "json: unknown field " + quoted(name);
  if (path != nullptr) text += " in " + quoted(pathText(path));
  return util::Error(std::move(text));
}

int matchMember(std::span<const std::string_view> names, std::string_view key) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (util::equalFoldASCII(names[i], key)) return static_cast<int>(i);
  }
  return -1;
}

util::Status readBool(const boost::json::value& v, bool& dest, const Path* path) {
  if (v.is_null()) return {};
  if (!v.is_bool()) return typeMismatch(v, "bool", path);
  dest = v.get_bool();
  return {};
}

util::Status readSigned(const boost::json::value& v, int64_t min, int64_t max, int64_t& dest, const Path* path) {
  if (v.is_null()) return {};
  if (!v.is_number()) return typeMismatch(v, "integer", path);
  // A fraction or exponent in the text makes a double, and Go refuses those for integers too.
  if (isNegativeZero(v)) {
    dest = 0;
    return {};
  }
  if (v.is_double()) return util::Error("json: number " + numberText(v) + " is not an integer" + where(path));
  if (v.is_uint64() ? v.get_uint64() > static_cast<uint64_t>(max)
                    : v.get_int64() < min || v.get_int64() > max) {
    return outOfRange(v, path);
  }
  dest = v.is_uint64() ? static_cast<int64_t>(v.get_uint64()) : v.get_int64();
  return {};
}

util::Status readUnsigned(const boost::json::value& v, uint64_t max, uint64_t& dest, const Path* path) {
  if (v.is_null()) return {};
  if (!v.is_number()) return typeMismatch(v, "integer", path);
  if (isNegativeZero(v)) {
    dest = 0;
    return {};
  }
  if (v.is_double()) return util::Error("json: number " + numberText(v) + " is not an integer" + where(path));
  if (v.is_int64() ? v.get_int64() < 0 || static_cast<uint64_t>(v.get_int64()) > max : v.get_uint64() > max) {
    return outOfRange(v, path);
  }
  dest = v.is_int64() ? static_cast<uint64_t>(v.get_int64()) : v.get_uint64();
  return {};
}

util::Status readDouble(const boost::json::value& v, double& dest, const Path* path) {
  if (v.is_null()) return {};
  if (!v.is_number()) return typeMismatch(v, "number", path);
  dest = v.to_number<double>();
  return {};
}

util::Status readString(const boost::json::value& v, std::string& dest, const Path* path) {
  if (v.is_null()) return {};
  if (!v.is_string()) return typeMismatch(v, "string", path);
  dest.assign(v.get_string().data(), v.get_string().size());
  return {};
}

util::Status readTime(const boost::json::value& v, util::Time& dest, const Path* path) {
  if (v.is_null()) return {};
  if (!v.is_string()) return typeMismatch(v, "RFC 3339 time", path);
  std::string_view text(v.get_string().data(), v.get_string().size());
  if (!util::parseRFC3339(text, dest)) {
    return util::Error("json: cannot read " + quoted(text) + " as an RFC 3339 time" + where(path));
  }
  return {};
}

}  // namespace detail
}  // namespace json
