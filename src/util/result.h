/*
 * Carries either an outcome or an Error, and callers test which before reading. The general form
 * keeps both in a variant whose index is the state; the void form keeps an optional Error, where
 * empty means success. Reading the wrong side stops at an assert. With NDEBUG the variant form
 * throws std::bad_variant_access instead, while the void form's error() has no check left.
 */
#pragma once
// Result<T>: a T or an Error, shaped like std::expected so it can be swapped for it later.
#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "util/error.h"

namespace util {

template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  // Moving the value out leaves the variant at index 0, so has_value() stays true afterwards.
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!has_value()); return std::get<1>(v_); }

private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { assert(error_); return *error_; }

private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace util
