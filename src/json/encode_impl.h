/*
 * Appends a C++ value to a string as JSON, picking the form for each type at compile time. write()
 * hands scalars to the append helpers and calls itself for what optionals, vectors and maps hold;
 * a record's members go through writeMember(), which calls write() again. Everything lands in the
 * same string, so nested values need no temporary text.
 */
#pragma once
// The writing half of json.h (included by it): records, containers and scalars appended to one string.
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include <boost/json/value.hpp>

#include "json/traits.h"
#include "json/writer.h"
#include "util/time.h"

namespace json::detail {

template <class T>
void write(std::string& out, const T& value);

// What omitEmpty leaves out. A record is never empty; a time only when it is the zero time.
template <class T>
bool isEmpty(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (std::is_same_v<T, std::string> || isVector<T> || isStringMap<T>) {
    return value.empty();
  } else if constexpr (isOptional<T>) {
    // Only absence counts: an optional holding 0 is still written as 0.
    return !value.has_value();
  } else if constexpr (std::is_same_v<T, util::Time>) {
    return value.isZero();
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    return value.is_null();
  } else {
    return false;
  }
}

template <class T, class C, class M>
void writeMember(std::string& out, const T& record, const Field<C, M>& field, bool& first) {
  const M& member = record.*(field.member);
  // Returns before the comma and before first changes, so an omitted member leaves no trace: if
  // the first of three is empty, the output is {"b":1,"c":2}.
  if (field.omitEmpty && isEmpty(member)) return;
  if (!first) out.push_back(',');
  first = false;
  appendString(out, field.name);
  out.push_back(':');
  write(out, member);
}

template <class T>
void write(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    appendSigned(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    appendUnsigned(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    appendDouble(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendString(out, value);
  } else if constexpr (std::is_same_v<T, util::Time>) {
    appendTime(out, value);
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    appendValue(out, value);
  } else if constexpr (isOptional<T>) {
    if (value.has_value()) {
      write(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (isVector<T>) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      // Iterating a std::vector<bool> may yield a proxy object; the cast makes it a real bool, so
      // that write() is chosen for the element type.
      write(out, static_cast<const typename T::value_type&>(element));
    }
    out.push_back(']');
  } else if constexpr (isStringMap<T>) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, element] : value) {  // std::map: ascending order of name
      if (!first) out.push_back(',');
      first = false;
      appendString(out, name);
      out.push_back(':');
      write(out, element);
    }
    out.push_back('}');
  } else if constexpr (Recorded<T>) {
    out.push_back('{');
    bool first = true;
    // The comma fold runs left to right, which gives the declared order, and all calls share first
    // by reference. If every member is omitted, the result is {}.
    std::apply([&](const auto&... field) { (writeMember(out, value, field, first), ...); }, Record<T>::fields);
    out.push_back('}');
  } else {
    static_assert(unsupported<T>, "json: no JSON form for this type (declare json::Record<T>?)");
  }
}

}  // namespace json::detail

namespace json {

// Text already in out is kept, so a caller can build a larger answer around the value.
template <class T>
void encodeTo(std::string& out, const T& value) {
  detail::write(out, value);
}

template <class T>
std::string encode(const T& value) {
  std::string out;
  detail::write(out, value);
  return out;
}

}  // namespace json
