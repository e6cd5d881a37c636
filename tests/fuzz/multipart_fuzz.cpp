// multipart/form-data bodies from outside. The first line of the input is the Content-Type, the rest the
// body; a small memory budget makes file parts spool to disk too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view contentType = newline == std::string_view::npos ? input : input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  http::MultipartLimits limits;
  limits.memoryBudget = 64;
  auto form = http::parseMultipartForm(contentType, body, limits);
  if (!form) return 0;
  size_t total = 0;
  for (const auto& part : form->parts) {
    auto content = part.read();
    if (!content || content->bytes().size() != part.size()) std::abort();
    total += part.size();
  }
  if (total > body.size()) std::abort();
  return 0;
}
