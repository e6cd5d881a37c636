/*
 * Pushes XML text through Expat and hands each element and run of text to an XMLHandler as it is
 * met. feed() and finish() go to Impl::parse(), Expat calls the static callbacks from inside
 * XML_Parse, and these find their Impl through the user data pointer. The handler calls run in
 * guarded(), which turns an error status or an exception into a stopped parse and records it for
 * parse() to return. finish() belongs after the last chunk, since only then can Expat tell that
 * the document is cut short.
 */
#include "importdata/xml_stream.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include <fmt/format.h>

namespace importdata {
namespace {

// Cuts at the first colon, so "r:id" gives "id". The view points into the caller's text; for names
// from Expat that holds only during the callback.
std::string_view localName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon != nullptr ? std::string_view(colon + 1) : std::string_view(name);
}

}  // namespace

std::string_view XMLAttributes::get(std::string_view name, bool namespaced) const {
  for (const char** p = pairs_; *p != nullptr; p += 2) {
    // With both id="1" and r:id="x" on an element, get("id") gives "1" and get("id", true) gives
    // "x". An absent attribute reads as empty, just like one whose value is empty.
    bool hasNamespace = std::strchr(p[0], ':') != nullptr;
    if (hasNamespace == namespaced && localName(p[0]) == name) return p[1];
  }
  return {};
}

bool XMLAttributes::has(std::string_view name) const {
  // Unlike get(), this ignores whether there is a prefix: with only r:id present, has("id") is
  // true while get("id") is empty.
  for (const char** p = pairs_; *p != nullptr; p += 2) {
    if (localName(p[0]) == name) return true;
  }
  return false;
}

struct XMLStream::Impl {
  XML_Parser parser = nullptr;
  XMLHandler& handler;
  std::optional<util::Error> failure;
  bool outOfMemory = false;

  explicit Impl(XMLHandler& h) : handler(h) {}
  ~Impl() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  static Impl& of(void* data) { return *static_cast<Impl*>(data); }

  void fail(util::Error error) {
    // Expat may still deliver a callback after a stop, such as the end of an empty element, so the
    // first error is the one kept.
    if (!failure) failure = std::move(error);
    XML_StopParser(parser, XML_FALSE);
  }

  // Callbacks run inside C code: no exception may unwind through Expat's frames. Whatever a handler
  // throws stops the parse and becomes its error; the stop itself allocates nothing.
  template <class F>
  void guarded(F&& f) noexcept {
    if (failure) return;
    try {
      if (util::Status s = f(); !s) fail(s.error());
    } catch (const std::bad_alloc&) {
      failWithoutMemory();
    } catch (const std::exception& e) {
      // Building the message allocates and can throw in turn; an exception leaving this noexcept
      // function would end the process.
      try {
        fail(util::Error(std::string("xml handler: ") + e.what()));
      } catch (...) {
        failWithoutMemory();
      }
    } catch (...) {
      try {
        fail(util::Error("xml handler failed"));
      } catch (...) {
        failWithoutMemory();
      }
    }
  }

  // The parse stops; parse() reports it as out of memory.
  void failWithoutMemory() noexcept {
    outOfMemory = true;
    XML_StopParser(parser, XML_FALSE);
  }

  static void onStart(void* data, const char* name, const char** attributes) {
    Impl& self = of(data);
    self.guarded([&] { return self.handler.startElement(localName(name), XMLAttributes(attributes)); });
  }
  static void onEnd(void* data, const char* name) {
    Impl& self = of(data);
    self.guarded([&] { return self.handler.endElement(localName(name)); });
  }
  static void onText(void* data, const char* text, int length) {
    // Expat may split one run of text over several calls, even within a chunk, so a handler has to
    // join the pieces itself.
    Impl& self = of(data);
    self.guarded([&] { return self.handler.text(std::string_view(text, static_cast<size_t>(length))); });
  }
  static void onDoctype(void* data, const char*, const char*, const char*, int) {
    Impl& self = of(data);
    self.guarded([] { return util::Status(util::Error("document type declarations are not allowed")); });
  }
  static void onEntity(void* data, const char*, int, const char*, int, const char*, const char*, const char*,
                       const char*) {
    Impl& self = of(data);
    self.guarded([] { return util::Status(util::Error("entity declarations are not allowed")); });
  }

  util::Status parse(const char* data, size_t size, bool last) {
    if (outOfMemory) return util::Error("out of memory");
    if (failure) return *failure;
    if (size > static_cast<size_t>(INT_MAX)) return util::Error("xml chunk too large");
    if (XML_Parse(parser, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // A stop requested by a callback reaches Expat's error code merely as an abort, so the
      // recorded cause is looked at first.
      if (outOfMemory) return util::Error("out of memory");
      if (failure) return *failure;
      return util::Error(fmt::format("xml line {}: {}", XML_GetCurrentLineNumber(parser),
                                     XML_ErrorString(XML_GetErrorCode(parser))));
    }
    return {};
  }
};

XMLStream::XMLStream(XMLHandler& handler) : impl_(std::make_unique<Impl>(handler)) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (p == nullptr) throw std::bad_alloc();
  // Stored before any further setup, so that ~Impl frees the parser; if creation failed, it finds
  // null and frees nothing.
  impl_->parser = p;
  XML_SetUserData(p, impl_.get());
  XML_SetElementHandler(p, &Impl::onStart, &Impl::onEnd);
  XML_SetCharacterDataHandler(p, &Impl::onText);
  XML_SetStartDoctypeDeclHandler(p, &Impl::onDoctype);
  XML_SetEntityDeclHandler(p, &Impl::onEntity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

XMLStream::~XMLStream() = default;

util::Status XMLStream::feed(std::string_view chunk) { return impl_->parse(chunk.data(), chunk.size(), false); }

util::Status XMLStream::finish() { return impl_->parse(nullptr, 0, true); }

}  // namespace importdata
