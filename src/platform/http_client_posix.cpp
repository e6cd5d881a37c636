/*
 * Sends one HTTP request at a time through libcurl, which is loaded at run time, so a machine
 * without it gets a failure text. HttpClient::send sets up the client's easy handle, drives it
 * with the client's multi handle until it finishes, is stopped or runs out of time, then turns the
 * result into an outcome. The body arrives through write into a Sink on send's stack. Both handles
 * outlive the request, which lets connections be reused.
 */
#include "platform/http_client.h"

// The calls go through the table below, which the header's type-checking macros would rewrite.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>

#include "platform/shared_library.h"

namespace platform {
namespace {

// A libcurl function has to be named here before it can be called through curl().
#define LIBCURL_FUNCTIONS(X)                                                                             \
  X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_reset) X(curl_easy_setopt)     \
  X(curl_easy_strerror) X(curl_global_init) X(curl_multi_add_handle) X(curl_multi_cleanup)               \
  X(curl_multi_info_read) X(curl_multi_init) X(curl_multi_perform) X(curl_multi_poll)                    \
  X(curl_multi_remove_handle) X(curl_multi_strerror) X(curl_multi_wakeup) X(curl_slist_append)           \
  X(curl_slist_free_all)
PLATFORM_FUNCTION_TABLE(LibCurl, LIBCURL_FUNCTIONS);

// Opened, and set up once, by the first request; the error says why not.
const LoadedFunctions<LibCurl>& libcurl() {
  static const LoadedFunctions<LibCurl> library = [] {
    auto loaded = loadFunctions<LibCurl>({"libcurl.so.4", nullptr});
    if (loaded.functions && loaded.functions->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      // Dropping the table makes a failed set-up look like a missing library, so send has one test
      // for both.
      loaded.functions.reset();
      loaded.error = "curl_global_init failed";
    }
    return loaded;
  }();
  return library;
}
// Every call but the first request's follows one.
const LibCurl& curl() { return *libcurl().functions; }

struct Sink {
  std::string* body;
  size_t limit;
  bool full = false;
};

size_t write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Cannot wrap below zero, since the body never grows past limit. With limit 10 and 8 bytes held,
  // a chunk of 5 leaves room for 2: those are kept and the transfer ends.
  const size_t room = sink->limit - sink->body->size();
  if (n > room) {  // keep what fits and stop reading: the ceiling ends the transfer, not the answer
    sink->body->append(data, room);
    sink->full = true;
    // n is at least 1 here, so 0 differs from it and libcurl ends the transfer with
    // CURLE_WRITE_ERROR.
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl().curl_slist_free_all(list); }
};

// Runs on whichever thread requests the stop; curl_multi_wakeup may be called from another thread.
// A wake-up that comes before the poll makes the next poll return at once, so a stop just after
// the loop's check is not lost.
struct Wake {
  CURLM* multi;
  void operator()() const { curl().curl_multi_wakeup(multi); }
};

}  // namespace

// The handles are created by the first send and stay null until then. With one easy handle per
// client, two sends on the same client must not overlap.
struct HttpClient::Impl {
  std::string userAgent;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

HttpClient::HttpClient(std::string userAgent) : impl_(std::make_unique<Impl>()) {
  impl_->userAgent = std::move(userAgent);
}

HttpClient::~HttpClient() {
  // A non-null handle also proves that the library loaded, which curl() relies on.
  if (impl_->easy != nullptr) curl().curl_easy_cleanup(impl_->easy);
  if (impl_->multi != nullptr) curl().curl_multi_cleanup(impl_->multi);
}

HttpOutcome HttpClient::send(const HttpRequest& request, std::chrono::steady_clock::time_point deadline,
                             std::stop_token stop) {
  using std::chrono::steady_clock;
  HttpOutcome outcome;
  if (!libcurl().functions) {
    outcome.failure = "client library not available: " + libcurl().error;
    return outcome;
  }
  if (impl_->multi == nullptr) impl_->multi = curl().curl_multi_init();
  if (impl_->easy == nullptr) impl_->easy = curl().curl_easy_init();
  CURL* easy = impl_->easy;
  CURLM* multi = impl_->multi;
  if (easy == nullptr || multi == nullptr) {
    outcome.failure = "out of memory";
    return outcome;
  }
  // The reset also clears the last request's options, so a POST does not carry over into a
  // following GET.
  curl().curl_easy_reset(easy);  // keeps the open connection for the next request

  // At least 1, because libcurl takes a time-out of 0 as none: 0.4 ms left would be cut to 0.
  const auto budget = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count());

  HttpAnswer answer;
  Sink sink{&answer.body, request.maxBodyBytes};
  HeaderList headers;
  for (const auto& h : request.headers) headers.list = curl().curl_slist_append(headers.list, h.c_str());
  // An empty Expect header keeps libcurl from asking for "100 Continue" and waiting before it
  // sends a larger body.
  headers.list = curl().curl_slist_append(headers.list, "Expect:");
  char errorText[CURL_ERROR_SIZE] = {};

  curl().curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A redirect is handed to the caller as an answer with its 3xx status.
  curl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl().curl_easy_setopt(easy, CURLOPT_USERAGENT, impl_->userAgent.c_str());
  curl().curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl().curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(budget));
  curl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
  curl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl().curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  if (request.method == "POST") {
    curl().curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The explicit size lets a body contain zero bytes. libcurl does not copy the body, so request
    // must stay unchanged until the transfer is over.
    curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl().curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  if (curl().curl_multi_add_handle(multi, easy) != CURLM_OK) {
    outcome.failure = "cannot start the request";
    return outcome;
  }
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // A stop wakes the poll below at once; the callback is gone before the handle is.
    std::stop_callback<Wake> wake(stop, Wake{multi});
    while (!finished) {
      // Checked before the deadline, so when both apply the outcome is "stopped" and not a
      // time-out.
      if (stop.stop_requested()) {
        outcome.failure = "stopped";
        break;
      }
      if (steady_clock::now() >= deadline) {
        outcome.failure = "deadline passed";
        outcome.timedOut = true;
        break;
      }
      int running = 0;
      if (CURLMcode mc = curl().curl_multi_perform(multi, &running); mc != CURLM_OK) {
        outcome.failure = curl().curl_multi_strerror(mc);
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl().curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          result = message->data.result;
          finished = true;
        }
      }
      // One second is only the longest wait: socket activity, libcurl's own timers or Wake end it
      // sooner.
      if (!finished) curl().curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  // Must come before the locals go, as the handle points to the sink, the headers and the error
  // text. It also frees the handle for the next send.
  curl().curl_multi_remove_handle(multi, easy);
  if (!finished) return outcome;

  // A write error with a full sink is the ceiling at work, so the shortened body still counts as
  // an answer.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.full)) {
    outcome.failure = errorText[0] != '\0' ? errorText : curl().curl_easy_strerror(result);
    outcome.timedOut = result == CURLE_OPERATION_TIMEDOUT;
    return outcome;
  }
  // Error statuses such as 404 are answers too; failure is for requests that got none.
  long status = 0;
  curl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  outcome.answer = std::move(answer);
  return outcome;
}

}  // namespace platform
