/*
 * Turns values into compact JSON text by appending to a string the caller owns; what is already
 * there is left alone, and no state is kept between calls. Dynamic values are walked with an
 * explicit stack, and their scalars and member names go through the same functions that write
 * single values. Strings and doubles carry most of the rules, since both have several spellings
 * and one must be chosen.
 */
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "util/text.h"

namespace json::detail {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

bool needsEscape(unsigned char b) {
  return b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&';
}

void appendEscape(std::string& out, unsigned char b) {
  switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out.push_back(hexDigits[b >> 4]);
      out.push_back(hexDigits[b & 0xF]);
  }
}

}  // namespace

void appendSigned(std::string& out, int64_t n) {
  // The longest 64-bit values take 20 characters, so to_chars cannot run out of room; it writes no
  // terminator, and the returned ptr marks the end.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void appendUnsigned(std::string& out, uint64_t n) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void appendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t clean = 0;  // s[clean, i) still to be copied as it stands
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (needsEscape(b)) {
        out.append(s, clean, i - clean);
        appendEscape(out, b);
        clean = i + 1;
      }
      ++i;
      continue;
    }
    size_t width;
    char32_t cp = util::decodeRune(s, i, width);
    // Valid non-ASCII characters take at least two bytes, so they stay in the pending stretch and
    // are copied as they are.
    if (width == 1 || cp == 0x2028 || cp == 0x2029) {  // width 1 above ASCII: an invalid byte
      out.append(s, clean, i - clean);
      out += width == 1 ? "\\ufffd" : (cp == 0x2028 ? "\\u2028" : "\\u2029");
      clean = i + width;
    }
    i += width;
  }
  out.append(s, clean, s.size() - clean);
  out.push_back('"');
}

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Zero is settled here because d < 0 is false for negative zero, whose sign would otherwise be
  // lost below.
  if (d == 0) {
    out += std::signbit(d) ? "-0" : "0";
    return;
  }
  // The shortest digits that read back the same, as "-d.ddde+XX"; to_chars in fixed form would print
  // all the exact digits of a large number (123456789012345683968) where Go pads the shortest with zeros.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  double magnitude = std::fabs(d);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    // Go's form: "1e-7" without the padding zero of the exponent, "1e+21" with its sign.
    size_t n = text.size();
    // Only a one-digit negative exponent is padded here: 1e-07 becomes 1e-7, while in 1e-100 the
    // fourth character from the end is '-' and the text stays whole.
    if (text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      out.append(text.substr(0, n - 2));
      out.push_back(text[n - 1]);
    } else {
      out.append(text);
    }
    return;
  }
  if (d < 0) {
    out.push_back('-');
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over first.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  char digits[20];  // at most 17 significant digits
  size_t count = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  std::string_view all(digits, count);
  // The digits now stand without a point, and the exponent says where it goes. For 1.5e-05 they
  // are 15 with exponent -5: four zeros after "0." give 0.000015.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += all;
  } else if (count <= static_cast<size_t>(exponent) + 1) {
    // A whole number: 1.2e+03 has digits 12 and exponent 3, so two zeros are added to make 1200.
    out += all;
    out.append(static_cast<size_t>(exponent) + 1 - count, '0');
  } else {
    // The point falls inside the digits: 1.25e+01 keeps exponent + 1 = 2 digits before it, giving
    // 12.5.
    out += all.substr(0, static_cast<size_t>(exponent) + 1);
    out.push_back('.');
    out += all.substr(static_cast<size_t>(exponent) + 1);
  }
}

void appendTime(std::string& out, const util::Time& t) {
  out.push_back('"');
  out += util::formatRFC3339(t);
  out.push_back('"');
}

void appendValue(std::string& out, const boost::json::value& root) {
  // Iterative, so that the depth of a value never bounds the stack.
  struct Open {
    // Null marks an object, whose members are then in use instead. Both point into root, which
    // must stay unchanged during the walk.
    const boost::json::array* array;
    std::vector<const boost::json::key_value_pair*> members;  // objects: sorted by name
    size_t next;
  };
  std::vector<Open> open;
  const boost::json::value* v = &root;
  // Each round writes v if there is one, then takes the next step in the innermost open container.
  // A scalar root leaves open empty and returns after one round.
  for (;;) {
    if (v != nullptr) {
      switch (v->kind()) {
        case boost::json::kind::null: out += "null"; break;
        case boost::json::kind::bool_: out += v->get_bool() ? "true" : "false"; break;
        case boost::json::kind::int64: appendSigned(out, v->get_int64()); break;
        case boost::json::kind::uint64: appendUnsigned(out, v->get_uint64()); break;
        case boost::json::kind::double_: appendDouble(out, v->get_double()); break;
        case boost::json::kind::string: appendString(out, v->get_string()); break;
        case boost::json::kind::array:
          out.push_back('[');
          open.push_back(Open{&v->get_array(), {}, 0});
          break;
        case boost::json::kind::object: {
          out.push_back('{');
          Open o{nullptr, {}, 0};
          o.members.reserve(v->get_object().size());
          for (const auto& member : v->get_object()) o.members.push_back(&member);
          std::sort(o.members.begin(), o.members.end(),
                    [](const auto* a, const auto* b) { return a->key() < b->key(); });
          open.push_back(std::move(o));
          break;
        }
      }
      // Cleared so that a round which closes a container does not write the same value again.
      v = nullptr;
    }
    if (open.empty()) return;
    Open& top = open.back();
    size_t size = top.array != nullptr ? top.array->size() : top.members.size();
    if (top.next == size) {
      out.push_back(top.array != nullptr ? ']' : '}');
      open.pop_back();
      continue;
    }
    if (top.next > 0) out.push_back(',');
    if (top.array != nullptr) {
      v = &(*top.array)[top.next];
    } else {
      const auto* member = top.members[top.next];
      appendString(out, member->key());
      out.push_back(':');
      v = &member->value();
    }
    // Advanced before the child is written, so that the parent resumes at the following element
    // once the child closes; top must not be used after the next push_back, which may move the
    // frames.
    ++top.next;
  }
}

}  // namespace json::detail
