#pragma once
// Form encoding as the Bling endpoints read it: keys in alphabetical order, each key and value escaped
// as a query component ("+" for a space, letters, digits and "-._~" kept, the rest as %XX).
#include <map>
#include <string>
#include <string_view>

namespace bling {

using Form = std::map<std::string, std::string>;  // ordered: the encoding lists keys alphabetically

std::string queryEscape(std::string_view s);
std::string encodeForm(const Form& form);

}  // namespace bling
