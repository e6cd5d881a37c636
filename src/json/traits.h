/*
 * Sorts C++ types into kinds at compile time: constants that are false by default and turned true
 * by partial specialisation, plus a concept for described records.
 */
#pragma once
// The kinds of C++ value the codec knows, shared by both directions.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace json {
template <class T>
struct Record;
}

namespace json::detail {

// The primary Record is only declared, so this holds just for types whose specialisation has an
// accessible fields member.
template <class T>
concept Recorded = requires { Record<T>::fields; };

template <class T>
inline constexpr bool isOptional = false;
template <class X>
inline constexpr bool isOptional<std::optional<X>> = true;

template <class T>
inline constexpr bool isVector = false;
template <class X, class A>
inline constexpr bool isVector<std::vector<X, A>> = true;

template <class T>
inline constexpr bool isStringMap = false;
template <class X, class C, class A>
inline constexpr bool isStringMap<std::map<std::string, X, C, A>> = true;

// Depends on T, so a static_assert on it fails only when the enclosing template is instantiated.
template <class T>
inline constexpr bool unsupported = false;

}  // namespace json::detail
