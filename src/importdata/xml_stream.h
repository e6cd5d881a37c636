#pragma once
// A streaming XML reader on Expat for the parts of a workbook: elements and text arrive as they are parsed,
// nothing is kept as a tree. Document type declarations are refused outright, so no entity can be declared
// and expanded (on top of Expat's own amplification limit), and nothing external is ever loaded.
#include <memory>
#include <string_view>

#include "util/result.h"

namespace importdata {

// Attributes of an element, by local name (namespace prefixes dropped). Prefixes are not resolved to
// namespaces: the parts we read never give one local name two meanings that a prefix would tell apart.
class XMLAttributes {
public:
  explicit XMLAttributes(const char** pairs) : pairs_(pairs) {}
  // The value of the attribute with that local name, unprefixed or (namespaced true) with some prefix.
  std::string_view get(std::string_view localName, bool namespaced = false) const;
  bool has(std::string_view localName) const;

private:
  const char** pairs_;
};

class XMLHandler {
public:
  virtual ~XMLHandler() = default;
  // Element names are local names. A handler fails the parse by returning an error.
  virtual util::Status startElement(std::string_view name, const XMLAttributes& attributes) = 0;
  virtual util::Status endElement(std::string_view name) = 0;
  virtual util::Status text(std::string_view chunk) = 0;
};

class XMLStream {
public:
  explicit XMLStream(XMLHandler& handler);
  ~XMLStream();
  XMLStream(const XMLStream&) = delete;
  XMLStream& operator=(const XMLStream&) = delete;

  util::Status feed(std::string_view chunk);
  util::Status finish();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace importdata
