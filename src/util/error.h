#pragma once
// Errors are values. An Error carries its text and, when it wraps another error, that cause, so that
// identities such as catalog::ErrNotFound stay testable through any number of wrappings.
#include <memory>
#include <string>
#include <string_view>

namespace util {

class Error {
public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  // A new identity: errors made from it (by copy or by wrapping) answer is() for it.
  static Error sentinel(std::string text);

  // "context: cause", keeping *this as the testable cause.
  Error wrap(std::string_view context) const;
  // "this: cause" with this error's identity, keeping cause testable too: a sentinel that classifies
  // failures (a failed write) over whatever caused them.
  Error because(const Error& cause) const;

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has target's identity.
  bool is(const Error& target) const;

private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const int> identity_;
};

}  // namespace util
