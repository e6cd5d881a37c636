/*
 * Builds multipart/form-data uploads in memory. multipartBody writes the text fields first and the
 * files after them, separating the parts with one shared boundary, and multipartType names that
 * boundary in the request's header, so a body has to be sent together with it.
 */
#pragma once
// Uploads for the import endpoints: multipart bodies with a file part and text fields.
#include <string>
#include <utility>
#include <vector>

#include "api/api_fixture.h"

namespace api_test {

inline const std::string formBoundary = "----VanteloraFormBoundary7MA4YWxk";

struct FormFile {
  std::string filename;
  std::string content;
};

inline std::string multipartBody(const std::vector<std::pair<std::string, std::string>>& fields,
                                 const std::vector<std::pair<std::string, FormFile>>& files) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + formBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  for (const auto& [name, file] : files) {
    body += "--" + formBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
            file.filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file.content + "\r\n";
  }
  // The two hyphens after the last boundary mark the end of the form.
  return body + "--" + formBoundary + "--\r\n";
}

inline HeaderList multipartType() { return {{"Content-Type", "multipart/form-data; boundary=" + formBoundary}}; }

}  // namespace api_test
