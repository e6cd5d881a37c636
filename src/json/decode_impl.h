/*
 * Decodes JSON text into a C++ value, picking the way to read each type at compile time. decode()
 * parses the text into an arena, then read() walks the tree: scalars go to the helper readers,
 * containers recurse for each element, and records pass through readRecord() and readField() back
 * to read(). Path frames on the stack follow the descent so that an error can name its member.
 * Values are stored as they are read, so a failure midway can leave dest partly changed.
 */
#pragma once
// The reading half of json.h (included by it): one parsed document walked into records, containers and
// scalars, with the declared members of each record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "json/reader.h"
#include "json/traits.h"
#include "util/result.h"
#include "util/time.h"

namespace json::detail {

template <class T>
util::Status read(const boost::json::value& v, T& dest, const DecodeOptions& options, const Path* path);

template <class T>
inline constexpr size_t fieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T, size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> fieldNames(std::index_sequence<I...>) {
  return {std::string_view(std::get<I>(Record<T>::fields).name)...};
}

template <class T, size_t... I>
util::Status readField(size_t index, const boost::json::value& v, T& dest, const DecodeOptions& options,
                       const Path* path, std::index_sequence<I...>) {
  util::Status status;
  (void)((index == I ? (status = read(v, dest.*(std::get<I>(Record<T>::fields).member), options, path), true)
                     : false) ||
         ...);
  return status;
}

template <class T>
util::Status readRecord(const boost::json::value& v, T& dest, const DecodeOptions& options, const Path* path) {
  // A null leaves the whole record as it was, also at the top level.
  if (v.is_null()) return {};
  const auto* object = v.if_object();
  if (object == nullptr) return typeMismatch(v, "object", path);
  static constexpr auto names = fieldNames<T>(std::make_index_sequence<fieldCount<T>>{});
  for (const auto& member : *object) {  // in document order, so of two equal names the last wins
    std::string_view key(member.key().data(), member.key().size());
    int index = matchMember(names, key);
    if (index < 0) {
      if (options.refuseUnknownMembers) return unknownMember(key, path);
      continue;
    }
    // Carries the declared name, not the document's spelling, so an error under "BARCODE" speaks
    // of "barcode". It links to the caller's frame and is valid only during this nested read.
    Path here{path, names[static_cast<size_t>(index)], 0, false};
    auto status = readField(static_cast<size_t>(index), member.value(), dest, options, &here,
                            std::make_index_sequence<fieldCount<T>>{});
    if (!status) return status;
  }
  return {};
}

template <class T>
util::Status read(const boost::json::value& v, T& dest, const DecodeOptions& options, const Path* path) {
  if constexpr (std::is_same_v<T, bool>) {
    return readBool(v, dest, path);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    // Starts from the present value because the reader leaves n alone on null or error, so dest is
    // then written back unchanged. The limits passed are those of T: an int8_t refuses 200 instead
    // of having the cast narrow it.
    int64_t n = dest;
    auto status = readSigned(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), n, path);
    dest = static_cast<T>(n);
    return status;
  } else if constexpr (std::is_integral_v<T>) {
    uint64_t n = dest;
    auto status = readUnsigned(v, std::numeric_limits<T>::max(), n, path);
    dest = static_cast<T>(n);
    return status;
  } else if constexpr (std::is_same_v<T, double>) {
    return readDouble(v, dest, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return readString(v, dest, path);
  } else if constexpr (std::is_same_v<T, util::Time>) {
    return readTime(v, dest, path);
  } else if constexpr (std::is_same_v<T, boost::json::value>) {
    dest = v;  // copied out of the parse arena into dest's own storage
    return {};
  } else if constexpr (isOptional<T>) {
    if (v.is_null()) {
      dest.reset();
      return {};
    }
    // A value already present is read into, not replaced, so a record held here keeps the members
    // the document leaves out.
    if (!dest.has_value()) dest.emplace();
    return read(v, *dest, options, path);
  } else if constexpr (isVector<T>) {
    if (v.is_null()) {
      dest.clear();
      return {};
    }
    const auto* array = v.if_array();
    if (array == nullptr) return typeMismatch(v, "array", path);
    dest.clear();
    dest.reserve(array->size());
    for (size_t i = 0; i < array->size(); ++i) {
      // Elements start fresh and inherit nothing from the old vector: [1,null] read into a vector
      // of int gives 1 and 0.
      typename T::value_type element{};
      Path here{path, {}, i, true};
      if (auto status = read((*array)[i], element, options, &here); !status) return status;
      dest.push_back(std::move(element));
    }
    return {};
  } else if constexpr (isStringMap<T>) {
    if (v.is_null()) {
      dest.clear();
      return {};
    }
    const auto* object = v.if_object();
    if (object == nullptr) return typeMismatch(v, "object", path);
    for (const auto& member : *object) {  // entries already present stay, as Go keeps them
      std::string_view key(member.key().data(), member.key().size());
      // An entry the document names is replaced whole, not merged: {"a":null} sets an int under
      // "a" to 0, even if it held 5.
      typename T::mapped_type element{};
      Path here{path, key, 0, false};
      if (auto status = read(member.value(), element, options, &here); !status) return status;
      dest.insert_or_assign(std::string(key), std::move(element));
    }
    return {};
  } else if constexpr (Recorded<T>) {
    return readRecord(v, dest, options, path);
  } else {
    static_assert(unsupported<T>, "json: no JSON form for this type (declare json::Record<T>?)");
  }
}

}  // namespace json::detail

namespace json {

template <class T>
util::Status decode(std::string_view text, T& dest, DecodeOptions options) {
  // Declared before parsed so that it is destroyed after it; the parsed value uses this memory.
  boost::json::monotonic_resource arena;  // the document lives only while it is walked
  auto parsed = detail::parseText(text, &arena);
  if (!parsed) return parsed.error();
  if (auto status = detail::read(parsed->value, dest, options, nullptr); !status) return status;
  // Checked last, so dest is already filled when this error is returned, and an error in the value
  // itself takes precedence.
  if (parsed->trailing && options.requireSingleValue) return ErrTrailingData;
  return {};
}

}  // namespace json
