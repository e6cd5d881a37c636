#pragma once
// Serving one in-memory byte array as the whole resource, with the standard content-serving rules:
// Content-Length, Last-Modified, Accept-Ranges, single and multiple byte ranges (206, 416), the
// conditional requests on the modification time (304, 412, If-Range) and on an ETag header that the
// caller set, and HEAD without a body.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "util/result.h"
#include "util/time.h"

namespace http {

// The caller sets Content-Type (application/octet-stream when it did not) and any ETag before calling.
// A zero modtime (or the Unix epoch) means "unknown": no Last-Modified and no date conditions.
// A full answer shares content instead of copying it, so the caller may publish other bytes meanwhile.
void serveContent(const Request& request, Response& response, util::Time modtime,
                  std::shared_ptr<const std::string> content);

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The texts are the 416 answers' bodies.
extern const util::Error ErrInvalidRange;
extern const util::Error ErrNoOverlap;

// Reads a Range header value ("bytes=0-99,-100") against the content size. An empty value is no range.
// Ranges that begin at or after the end are dropped; when nothing is left that is ErrNoOverlap.
util::Result<std::vector<ByteRange>> parseRange(std::string_view header, uint64_t size);

}  // namespace http
