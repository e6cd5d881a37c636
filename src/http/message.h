#pragma once
// Our own small request and response types. Handlers and everything above src/http/ see only these,
// never Beast or Asio, so a change to an endpoint rebuilds one small file.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Header fields in arrival order; names compare without regard to ASCII letter case.
class Headers {
public:
  struct Field {
    std::string name;
    std::string value;
  };

  // The first value of name, or empty.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::vector<std::string_view> values(std::string_view name) const;
  // Replaces every field of that name.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }

private:
  std::vector<Field> fields_;
};

struct Request {
  std::string method;      // "GET", as sent
  std::string target;      // the request-target as sent
  std::string path;        // percent-decoded path of the target
  std::string rawPath;     // the path as sent, still percent-encoded
  std::string rawQuery;    // query text after "?", still encoded
  Headers headers;
  std::string body;        // whole body; the server bounds it (see ServerOptions::maxBodyBytes)
  std::string remoteAddr;  // "ip:port", IPv6 in brackets: "[::1]:5000"
  // Set only by the server, when the admission check of the head already found the caller authorised
  // for this route: a guard need not verify the same credentials again.
  bool guardPassed = false;

  std::string_view header(std::string_view name) const { return headers.get(name); }
  // First value of a query parameter, decoded as a form ("+" is a space); nullopt when absent.
  std::optional<std::string> queryValue(std::string_view key) const;
  // Value of the first cookie of that name.
  std::optional<std::string> cookie(std::string_view name) const;
  // HTTP Basic credentials, when the Authorization header carries them.
  bool basicAuth(std::string& user, std::string& password) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // A body shared with its owner instead of copied (firmware images); used when set, instead of body.
  std::shared_ptr<const std::string> sharedBody;
  // Overrides the server's write time-out for this one response.
  std::optional<std::chrono::seconds> writeTimeout;
  // The server holds the answer back this long before writing it, on a timer: no thread waits for it.
  std::chrono::milliseconds delay{0};

  void setHeader(std::string_view name, std::string_view value) { headers.set(name, value); }
  // A plain-text answer, as Go's http.Error writes it: the text and a line feed.
  void plainText(int code, std::string_view text);
};

// Percent escapes decoded ("+" stays a plus); nullopt for a malformed escape.
std::optional<std::string> percentDecode(std::string_view raw);

using Handler = std::function<void(const Request&, Response&)>;

// The standard reason phrase of a status code ("Not Found"); empty for codes without one.
std::string_view statusText(int code);

// Answers with a redirect to location (already escaped for a URL). GET and HEAD get an HTML link as body
// unless the handler chose a content type, as browsers expect.
void redirect(const Request& request, Response& response, std::string_view location, int code);

}  // namespace http
