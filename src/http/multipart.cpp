/*
 * Turns a multipart/form-data body into named form parts without copying what stays in memory.
 * parseMultipartForm takes the boundary from the Content-Type, bounds the body and hands both to a
 * MultipartParser, which lives for that one call. The parser moves pos_ forward from delimiter to
 * delimiter: skipPreamble finds the first one and settles the line end, then for each part
 * readHeaders fills in the names, a search finds the next delimiter and store keeps the content
 * between. Two shrinking byte budgets, shared by the parts, decide whether content is viewed in
 * the body, spooled or refused.
 */
#include "http/multipart.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "http/message.h"
#include "util/files.h"
#include "util/random.h"
#include "util/text.h"

namespace http {
namespace {

constexpr size_t maxBoundaryLength = 70;
constexpr size_t maxPartHeaderBytes = 16u << 10;
// Plain fields get room of their own beyond the file budget, so a form whose file fills the budget
// can still carry its small fields.
constexpr size_t extraValueBytes = 10u << 20;

std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isTokenChar(char c) {
  // Bytes above 0x7f fail on either kind of char: they are negative where char is signed and too
  // large where it is not. "*" passes, so "filename*" reads as one name.
  return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

struct MediaType {
  std::string type;  // lower case
  std::vector<std::pair<std::string, std::string>> params;  // names lower case

  // An extended value (RFC 2231, "name*"), when it could be read, stands before the plain one.
  std::optional<std::string> param(std::string_view name) const {
    // An empty extended value is the mark parseMediaType leaves for one it could not decode, so it
    // is passed over and the plain spelling is tried.
    for (const auto& [k, v] : params) {
      if (k.size() == name.size() + 1 && k.back() == '*' && std::string_view(k).substr(0, name.size()) == name && !v.empty()) return v;
    }
    for (const auto& [k, v] : params) {
      if (k == name) return v;
    }
    return std::nullopt;
  }
};

// "type; name=value; name=\"quoted \\\" value\"". An extended "name*=UTF-8''percent%20encoded" value
// (RFC 2231) is decoded and stands for name.
util::Result<MediaType> parseMediaType(std::string_view text) {
  MediaType media;
  size_t semicolon = text.find(';');
  media.type = util::asciiLower(trimOWS(text.substr(0, semicolon)));
  if (media.type.empty()) return util::Error("mime: no media type");
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  for (;;) {
    rest = trimOWS(rest);
    if (rest.empty()) break;
    size_t i = 0;
    while (i < rest.size() && isTokenChar(rest[i])) ++i;
    std::string name = util::asciiLower(rest.substr(0, i));
    rest = trimOWS(rest.substr(i));
    if (name.empty() || rest.empty() || rest.front() != '=') return util::Error("mime: invalid media parameter");
    rest = trimOWS(rest.substr(1));
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      size_t k = 1;
      for (; k < rest.size() && rest[k] != '"'; ++k) {
        if (rest[k] == '\\' && k + 1 < rest.size() && (rest[k + 1] == '"' || rest[k + 1] == '\\')) ++k;
        value.push_back(rest[k]);
      }
      if (k >= rest.size()) return util::Error("mime: unterminated quoted string");
      rest.remove_prefix(k + 1);
    } else {
      size_t k = 0;
      while (k < rest.size() && isTokenChar(rest[k])) ++k;
      if (k == 0) return util::Error("mime: invalid media parameter");
      value = rest.substr(0, k);
      rest.remove_prefix(k);
    }
    rest = trimOWS(rest);
    if (!rest.empty()) {
      if (rest.front() != ';') return util::Error("mime: invalid media parameter");
      rest.remove_prefix(1);
    }
    // "name" and "name*" count as different names here, so a sender may give both.
    for (const auto& [k, v] : media.params) {
      if (k == name) return util::Error("mime: duplicate parameter name");
    }
    media.params.emplace_back(std::move(name), std::move(value));
  }
  // Extended values: charset'language'percent-encoded; only UTF-8 (and ASCII) are read.
  for (auto& [name, value] : media.params) {
    if (name.empty() || name.back() != '*') continue;
    size_t first = value.find('\'');
    // Without a first quote the second search is skipped, since npos + 1 would wrap to 0. For
    // UTF-8'en'a%20b the quotes stand at 5 and 8 and the value becomes "a b".
    size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
    std::string charset = util::asciiLower(value.substr(0, first));
    std::optional<std::string> decoded;
    if (second != std::string::npos && (charset == "utf-8" || charset == "us-ascii")) {
      decoded = percentDecode(std::string_view(value).substr(second + 1));
    }
    value = decoded ? std::move(*decoded) : std::string();
  }
  return media;
}

}  // namespace

struct FormPart::Spool {
  std::filesystem::path path;
  ~Spool() {
    // The error_code overload of remove is used because a destructor must not throw, and a file
    // that was never created is no error there.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

util::Result<PartContent> FormPart::read(size_t maxBytes) const {
  if (!spool_) return PartContent(data_.substr(0, maxBytes));
  std::ifstream in(spool_->path, std::ios::binary);
  std::string out(std::min(size_, maxBytes), '\0');
  if (!in.read(out.data(), static_cast<std::streamsize>(out.size()))) {
    return util::Error("read spooled part " + spool_->path.string());
  }
  return PartContent(std::move(out));
}

const FormPart* MultipartForm::file(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.isFile() && p.name == name) return &p;
  }
  return nullptr;
}

std::optional<std::string> MultipartForm::value(std::string_view name) const {
  for (const auto& p : parts) {
    // Dereferencing without a check relies on store() never spooling a plain field: read() then
    // takes its in-memory path, which always gives a value. The copy lets the text outlive the
    // body.
    if (!p.isFile() && p.name == name) return std::string(p.read()->bytes());
  }
  return std::nullopt;
}

util::Result<std::string> multipartBoundary(std::string_view contentType) {
  auto media = parseMediaType(contentType);
  if (!media || media->type != "multipart/form-data") return util::Error("request Content-Type isn't multipart/form-data");
  auto boundary = media->param("boundary");
  if (!boundary || boundary->empty() || boundary->size() > maxBoundaryLength) {
    return util::Error("no multipart boundary param in Content-Type");
  }
  return *boundary;
}

class MultipartParser {
public:
  MultipartParser(std::string_view body, std::string boundary, const MultipartLimits& limits)
      : body_(body), dash_("--" + boundary), limits_(limits), fileBudget_(limits.memoryBudget),
        valueBudget_(limits.memoryBudget + extraValueBytes) {}

  util::Result<MultipartForm> parse() {
    MultipartForm form;
    switch (skipPreamble()) {
      case Start::Missing: return util::Error("multipart: missing closing boundary");
      case Start::Closed: return form;
      case Start::Part: break;
    }

    for (;;) {
      // Tested only when another part has been announced, so exactly maxParts named parts still
      // pass if the close delimiter follows the last.
      if (form.parts.size() >= limits_.maxParts) return util::Error("multipart: too many parts");
      FormPart part;
      if (util::Status s = readHeaders(part); !s) return s.error();
      const size_t contentStart = pos_;
      for (size_t search = pos_;;) {
        // The line end before the boundary belongs to the delimiter, not the content: from
        // "abc\r\n--b" the part gets "abc".
        size_t at = body_.find(newline_ + dash_, search);
        if (at == std::string_view::npos) return util::Error("multipart: missing closing boundary");
        size_t after = at + newline_.size() + dash_.size();
        // "--" alone does not close the form; the line must end after it. With boundary b,
        // "--b--x" fails here and in delimiterLineEnd, so it stays content.
        bool closing = body_.substr(after, 2) == "--" && isCloseLineEnd(after + 2);
        size_t next = closing ? after + 2 : delimiterLineEnd(after, false);
        if (next == std::string_view::npos) {
          search = at + 1;  // the boundary's text inside the content, not a delimiter
          continue;
        }
        if (!part.name.empty()) {
          if (util::Status s = store(part, body_.substr(contentStart, at - contentStart)); !s) return s.error();
          form.parts.push_back(std::move(part));
        }
        if (closing) return form;
        pos_ = next;
        break;
      }
    }
  }

private:
  enum class Start { Part, Closed, Missing };

  // The first delimiter stands at the start of the body or of a line; what comes before is preamble.
  Start skipPreamble() {
    // The test at offset 0 is needed because findLineStart accepts a match only after a line feed.
    size_t at = body_.substr(0, dash_.size()) == dash_ ? 0 : findLineStart(0);
    for (; at != std::string_view::npos; at = findLineStart(at + dash_.size())) {
      size_t after = at + dash_.size();
      if (body_.substr(after, 2) == "--" && isCloseLineEnd(after + 2)) return Start::Closed;
      if (size_t next = delimiterLineEnd(after, true); next != std::string_view::npos) {
        pos_ = next;
        return Start::Part;
      }
    }
    return Start::Missing;
  }

  // The close delimiter ends its line (or the body); the epilogue after it is ignored.
  bool isCloseLineEnd(size_t pos) const {
    while (pos < body_.size() && (body_[pos] == ' ' || body_[pos] == '\t')) ++pos;
    return pos == body_.size() || body_[pos] == '\n' || body_.substr(pos, 2) == "\r\n";
  }

  size_t findLineStart(size_t from) const {
    for (size_t at = body_.find(dash_, from); at != std::string_view::npos; at = body_.find(dash_, at + 1)) {
      if (at > 0 && body_[at - 1] == '\n') return at;
    }
    return std::string_view::npos;
  }

  // After a boundary: optional spaces and the line end. Gives the position after it, or npos. The first
  // delimiter line sets the line end the body uses (CR LF, or a bare LF from lenient senders).
  size_t delimiterLineEnd(size_t pos, bool first) {
    while (pos < body_.size() && (body_[pos] == ' ' || body_[pos] == '\t')) ++pos;
    // Later delimiters must end with this same line end, and parse() also looks for it in front of
    // them, so in a CR LF body a boundary after a bare LF is content.
    if (first) {
      if (body_.substr(pos, 2) == "\r\n") newline_ = "\r\n";
      else if (body_.substr(pos, 1) == "\n") newline_ = "\n";
      else return std::string_view::npos;
    }
    if (body_.substr(pos, newline_.size()) != newline_) return std::string_view::npos;
    return pos + newline_.size();
  }

  // Reads lines up to the blank one and leaves pos_ on the first content byte. Lines may end in LF
  // or CR LF whatever newline_ says. maxPartHeaderBytes counts from the start of the block, so it
  // bounds all its lines together.
  util::Status readHeaders(FormPart& part) {
    const size_t start = pos_;
    std::string disposition;
    for (;;) {
      size_t end = body_.find('\n', pos_);
      if (end == std::string_view::npos || end - start > maxPartHeaderBytes) {
        return util::Error("multipart: malformed part header");
      }
      std::string_view line = body_.substr(pos_, end - pos_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos_ = end + 1;
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return util::Error("multipart: malformed part header");
      std::string_view name = trimOWS(line.substr(0, colon));
      std::string_view value = trimOWS(line.substr(colon + 1));
      // A repeated field overwrites the earlier one, so the last counts.
      if (util::equalFoldASCII(name, "Content-Disposition")) disposition = value;
      if (util::equalFoldASCII(name, "Content-Type")) part.contentType = value;
    }
    // Success with an empty name tells parse() to skip the part.
    if (disposition.empty()) return {};
    auto media = parseMediaType(disposition);
    if (!media) return media.error();
    if (media->type != "form-data") return {};  // not a form field: skipped, as it has no name
    part.name = media->param("name").value_or("");
    part.filename = media->param("filename").value_or("");
    return {};
  }

  // Charges the content to a budget and keeps it as a view or a spool file. With the default
  // limits the budgets start at 10 and 20 MiB: a 7 MiB file leaves 3 and 13, a 3.5 MiB file after
  // it is spooled and charges neither, and a small one later can still stay in memory.
  util::Status store(FormPart& part, std::string_view content) {
    part.size_ = content.size();
    if (!part.isFile()) {
      if (content.size() > valueBudget_) return util::Error("multipart: message too large");
      valueBudget_ -= content.size();
      part.data_ = content;
      return {};
    }
    if (content.size() <= fileBudget_) {
      fileBudget_ -= content.size();
      // A kept file also uses up room for plain fields; the min stops the unsigned budget from
      // wrapping below zero.
      valueBudget_ -= std::min(valueBudget_, content.size());
      part.data_ = content;
      return {};
    }
    return spool(part, content);
  }

  util::Status spool(FormPart& part, std::string_view content) {
    std::error_code ec;
    std::filesystem::path folder = limits_.spoolDirectory;
    if (folder.empty()) folder = std::filesystem::temp_directory_path(ec);
    if (ec) return util::Error("multipart: temporary folder: " + ec.message());
    auto name = util::randomHex(16);
    if (!name) return name.error().wrap("multipart: spool name");
    // Created before the file is written, so what a failed write leaves behind is removed as well
    // when the pointer goes.
    auto spool = std::make_shared<FormPart::Spool>();
    spool->path = folder / ("multipart-" + *name);
    if (auto written = util::writePrivateFile(spool->path, content); !written) {
      return written.error().wrap("multipart: spool file");
    }
    part.spool_ = std::move(spool);
    return {};
  }

  std::string_view body_;
  std::string dash_;
  const MultipartLimits& limits_;
  // Replaced by the first delimiter line, before any search for the next one uses it.
  std::string newline_ = "\r\n";
  size_t pos_ = 0;
  size_t fileBudget_;
  size_t valueBudget_;
};

util::Result<MultipartForm> parseMultipartForm(std::string_view contentType, std::string_view body,
                                               const MultipartLimits& limits) {
  auto boundary = multipartBoundary(contentType);
  if (!boundary) return boundary.error();
  if (body.size() > limits.maxTotalBytes) return util::Error("multipart: message too large");
  // Allocation and filesystem calls can throw; here that becomes an error result like the other
  // failures.
  try {
    return MultipartParser(body, std::move(*boundary), limits).parse();
  } catch (const std::exception& e) {
    return util::Error(std::string("multipart: ") + e.what());
  }
}

}  // namespace http
