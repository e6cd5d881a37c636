#pragma once
// multipart/form-data bodies (RFC 7578 over the framing of RFC 2046): the boundary from the Content-Type,
// each part with the name and filename of its Content-Disposition. File parts are kept in memory while
// they fit the memory budget and spooled to a temporary file beyond it; the file goes away with the form.
// A part kept in memory is a view into the body, never a copy, so the body must outlive the form.
// A body over the hard total, too many parts or a missing closing boundary is an error.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace http {

struct MultipartLimits {
  size_t memoryBudget = 10u << 20;      // file bytes kept in memory, all file parts together
  size_t maxTotalBytes = 11u << 20;     // the whole body
  size_t maxParts = 1000;
  std::filesystem::path spoolDirectory;  // empty: the system's temporary folder
};

// The bytes of a part: a view into the body for a part kept in memory, else the bytes read back from
// its spool file.
class PartContent {
public:
  explicit PartContent(std::string_view inBody) : inBody_(inBody) {}
  explicit PartContent(std::string readBack) : readBack_(std::move(readBack)), spooled_(true) {}

  std::string_view bytes() const { return spooled_ ? std::string_view(readBack_) : inBody_; }

private:
  std::string_view inBody_;
  std::string readBack_;
  bool spooled_ = false;
};

class FormPart {
public:
  std::string name;
  std::string filename;  // as sent; empty for a plain field
  std::string contentType;

  bool isFile() const { return !filename.empty(); }
  size_t size() const { return size_; }
  bool spooled() const { return spool_ != nullptr; }
  // The content, at most maxBytes of it (pass one more than a limit to tell a part over it).
  util::Result<PartContent> read(size_t maxBytes = SIZE_MAX) const;

private:
  friend class MultipartParser;
  struct Spool;
  std::string_view data_;  // in the body
  std::shared_ptr<const Spool> spool_;  // removes its file when the last copy goes
  size_t size_ = 0;
};

struct MultipartForm {
  std::vector<FormPart> parts;

  // The first file part of that name.
  const FormPart* file(std::string_view name) const;
  // The text of the first plain field of that name.
  std::optional<std::string> value(std::string_view name) const;
};

// The boundary of a "multipart/form-data" Content-Type; an error for any other type.
util::Result<std::string> multipartBoundary(std::string_view contentType);

// The form views body: keep body alive as long as the form.
util::Result<MultipartForm> parseMultipartForm(std::string_view contentType, std::string_view body,
                                               const MultipartLimits& limits = {});

}  // namespace http
