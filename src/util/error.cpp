/*
 * Builds errors into chains of causes, which is() walks from the outermost inwards, comparing
 * identities and not texts.
 */
#include "util/error.h"

namespace util {

Error Error::sentinel(std::string text) {
  Error e(std::move(text));
  // The address is the identity, not the 0: two sentinels with equal text stay distinct, while
  // copies share the pointer.
  e.identity_ = std::make_shared<const int>(0);
  return e;
}

Error Error::wrap(std::string_view context) const {
  Error e(std::string(context) + ": " + text_);
  e.cause_ = std::make_shared<const Error>(*this);
  return e;
}

Error Error::because(const Error& cause) const {
  // Copying keeps identity_, which wrap() leaves unset on its new outer error.
  Error e = *this;
  e.text_ += ": " + cause.text_;
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

bool Error::is(const Error& target) const {
  if (!target.identity_) return false;
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->identity_ == target.identity_) return true;
  }
  return false;
}

}  // namespace util
