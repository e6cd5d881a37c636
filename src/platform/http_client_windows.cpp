#include "platform/http_client.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>

#include "platform/utf16.h"

namespace platform {
namespace {

using std::chrono::steady_clock;

std::string describe(DWORD error) {
  // WinHTTP's own errors (12001 and up) have their texts in winhttp.dll.
  if (error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), error, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n > 0) return std::string(text, n);
    return "WinHTTP error " + std::to_string(error);
  }
  return std::error_code(static_cast<int>(error), std::system_category()).message();
}

struct CloseInternet {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, CloseInternet>;

// What one request shares with WinHTTP's callback, which runs on WinHTTP's threads (or inside the call
// that starts a step). It holds every buffer WinHTTP may still use after a request is given up, and goes
// when WinHTTP says the request's handle is closing, its last word about it.
struct Transfer {
  std::mutex mu;
  std::condition_variable changed;
  bool completed = false;  // the step under way has ended
  DWORD error = 0;         // its error; 0 when it succeeded
  DWORD count = 0;         // bytes available or read
  std::wstring headers;
  std::string body;
  std::string chunk = std::string(64 * 1024, '\0');

  void complete(DWORD stepError, DWORD stepCount) {
    {
      std::lock_guard lock(mu);
      completed = true;
      error = stepError;
      count = stepCount;
    }
    changed.notify_all();
  }
};
using TransferHolder = std::shared_ptr<Transfer>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* holder = reinterpret_cast<TransferHolder*>(context);
  if (holder == nullptr) return;
  Transfer& transfer = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      transfer.complete(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      transfer.complete(0, *static_cast<DWORD*>(info));
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      transfer.complete(0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      transfer.complete(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;
      break;
    default:
      break;
  }
}

constexpr DWORD notifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;

// One request on its way: each step is started, then waited for until it completes, the deadline passes
// or a stop is asked for; the last two give the request up by closing its handle. Failures go to outcome.
class Exchange {
public:
  Exchange(HINTERNET request, TransferHolder transfer, steady_clock::time_point deadline, std::stop_token stop,
           HttpOutcome& outcome)
      : request_(request), transfer_(std::move(transfer)), deadline_(deadline), stop_(std::move(stop)),
        outcome_(outcome) {}
  ~Exchange() { WinHttpCloseHandle(request_); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Runs start, which begins a step and answers FALSE when it failed at once; true when the step
  // completed.
  bool step(const std::function<BOOL()>& start) {
    Transfer& t = *transfer_;
    {
      std::lock_guard lock(t.mu);
      t.completed = false;
    }
    // Not under the lock: the callback may run inside the call.
    if (!start()) return fail(GetLastError());
    std::stop_callback wake(stop_, [&t] {
      std::lock_guard lock(t.mu);
      t.changed.notify_all();
    });
    std::unique_lock lock(t.mu);
    if (!t.changed.wait_until(lock, deadline_, [&] { return t.completed || stop_.stop_requested(); })) {
      outcome_.failure = "deadline passed";
      outcome_.timedOut = true;
      return false;
    }
    if (!t.completed) {
      outcome_.failure = "stopped";
      return false;
    }
    return t.error == 0 || fail(t.error);
  }

  // WinHTTP's own time-outs are set to the deadline too.
  bool fail(DWORD error) {
    outcome_.failure = describe(error);
    outcome_.timedOut = error == ERROR_WINHTTP_TIMEOUT;
    return false;
  }

  DWORD count() const {
    std::lock_guard lock(transfer_->mu);
    return transfer_->count;
  }

private:
  HINTERNET request_;
  TransferHolder transfer_;
  steady_clock::time_point deadline_;
  std::stop_token stop_;
  HttpOutcome& outcome_;
};

int milliseconds(steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<long long>(ms, 1, 0x7fffffff));
}

}  // namespace

struct HttpClient::Impl {
  Internet session;
};

HttpClient::HttpClient(std::string userAgent) : impl_(std::make_unique<Impl>()) {
  const std::wstring agent = toUTF16(userAgent);
  // The system's proxy settings, automatic configuration included (Windows 8.1 and later); the
  // configured proxy where that form is unknown.
  HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session == nullptr) {
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (session == nullptr) return;
  if (WinHttpSetStatusCallback(session, onStatus, notifications, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    WinHttpCloseHandle(session);
    return;
  }
  impl_->session.reset(session);
}

HttpClient::~HttpClient() = default;

HttpOutcome HttpClient::send(const HttpRequest& request, steady_clock::time_point deadline, std::stop_token stop) {
  HttpOutcome outcome;
  if (!impl_->session) {
    outcome.failure = "WinHTTP session could not be opened";
    return outcome;
  }
  if (stop.stop_requested()) {
    outcome.failure = "stopped";
    return outcome;
  }

  const std::wstring url = toUTF16(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  // WinHTTP knows only the http and https schemes and refuses any other.
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    outcome.failure = describe(GetLastError());
    return outcome;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  Internet connection(WinHttpConnect(impl_->session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) {
    outcome.failure = describe(GetLastError());
    return outcome;
  }
  HINTERNET handle = WinHttpOpenRequest(connection.get(), toUTF16(request.method).c_str(), target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (handle == nullptr) {
    outcome.failure = describe(GetLastError());
    return outcome;
  }
  // From here on the callback owns the holder, and deletes it when the handle closes.
  auto transfer = std::make_shared<Transfer>();
  auto* holder = new TransferHolder(transfer);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    outcome.failure = describe(GetLastError());
    delete holder;
    WinHttpCloseHandle(handle);
    return outcome;
  }
  Exchange exchange(handle, transfer, deadline, stop, outcome);

  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  const int budget = milliseconds(deadline - steady_clock::now());
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
      !WinHttpSetTimeouts(handle, budget, budget, budget, budget)) {
    exchange.fail(GetLastError());
    return outcome;
  }
  for (const auto& header : request.headers) transfer->headers += toUTF16(header) + L"\r\n";
  transfer->body = request.body;

  const bool sent = exchange.step([&] {
    const auto size = static_cast<DWORD>(transfer->body.size());
    return WinHttpSendRequest(handle, transfer->headers.c_str(), static_cast<DWORD>(transfer->headers.size()),
                              size > 0 ? transfer->body.data() : WINHTTP_NO_REQUEST_DATA, size, size, context);
  });
  if (!sent || !exchange.step([&] { return WinHttpReceiveResponse(handle, nullptr); })) return outcome;
  HttpAnswer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    exchange.fail(GetLastError());
    return outcome;
  }
  answer.status = static_cast<int>(status);
  // Reads until the answer ends or the ceiling is reached; the rest is left unread.
  while (answer.body.size() < request.maxBodyBytes) {
    if (!exchange.step([&] { return WinHttpQueryDataAvailable(handle, nullptr); })) return outcome;
    const DWORD available = exchange.count();
    if (available == 0) break;
    const size_t room = request.maxBodyBytes - answer.body.size();
    const auto want = static_cast<DWORD>(std::min<size_t>({available, room, transfer->chunk.size()}));
    if (!exchange.step([&] { return WinHttpReadData(handle, transfer->chunk.data(), want, nullptr); })) return outcome;
    const DWORD read = exchange.count();
    if (read == 0) break;
    answer.body.append(transfer->chunk.data(), read);
  }
  outcome.answer = std::move(answer);
  return outcome;
}

}  // namespace platform
