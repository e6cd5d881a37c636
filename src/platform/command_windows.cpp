#include "platform/command.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/utf16.h"

namespace platform {
namespace {

struct CloseHandle_ {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, CloseHandle_>;

std::string describe(DWORD error) { return std::error_code(static_cast<int>(error), std::system_category()).message(); }

// One argument as the C runtime's command-line parser (CommandLineToArgvW) reads it back: in quotes when
// it is empty or holds white space or quotes, with the backslashes before a quote doubled.
void appendArgument(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program's name is read up to the next white space, or between quotes without any escapes, so a
// name holding a quote cannot be passed.
std::optional<std::wstring> commandLine(const std::vector<std::string>& argv) {
  const std::wstring program = toUTF16(argv[0]);
  if (program.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + program + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) {
    line += L' ';
    appendArgument(line, toUTF16(argv[i]));
  }
  return line;
}

// An inheritable copy of one of this process's standard handles, or null when it has none.
Handle inheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return Handle(nullptr);
  }
  return Handle(copy);
}

// The child inherits exactly its three standard handles, so that a command started by one thread never
// holds on to a pipe another thread opened for its own command (whose reader would then wait for both).
class InheritedHandles {
public:
  explicit InheritedHandles(HANDLE in, HANDLE out, HANDLE err) {
    for (HANDLE h : {in, out, err}) {
      if (h != nullptr && std::find(list_.begin(), list_.end(), h) == list_.end()) list_.push_back(h);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return;
    initialized_ = true;
    if (!list_.empty() && !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list_.data(),
                                                     list_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return;
    }
    info_.StartupInfo.cb = sizeof info_;
    info_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info_.StartupInfo.hStdInput = in;
    info_.StartupInfo.hStdOutput = out;
    info_.StartupInfo.hStdError = err;
    info_.lpAttributeList = attributes;
  }
  ~InheritedHandles() {
    if (initialized_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()));
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ready() const { return info_.lpAttributeList != nullptr; }
  bool any() const { return !list_.empty(); }
  STARTUPINFOW* startupInfo() { return &info_.StartupInfo; }

private:
  std::vector<HANDLE> list_;
  std::unique_ptr<unsigned char[]> storage_;
  bool initialized_ = false;
  STARTUPINFOEXW info_{};
};

}  // namespace

CommandOutcome runCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  CommandOutcome outcome;
  if (argv.empty()) {
    outcome.failure = "no program to run";
    return outcome;
  }
  auto line = commandLine(argv);
  if (!line) {
    outcome.failure = "start " + argv[0] + ": a quote in the program's name";
    return outcome;
  }
  Handle input = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
  Handle readEnd, writeEnd, output, error;
  if (options.captureOutput) {
    HANDLE r = nullptr, w = nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&r, &w, &inheritable, 0)) {
      outcome.failure = "pipe: " + describe(GetLastError());
      return outcome;
    }
    readEnd.reset(r);
    writeEnd.reset(w);
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  } else {
    output = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    error = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
  }
  HANDLE out = options.captureOutput ? writeEnd.get() : output.get();
  HANDLE err = options.captureOutput ? writeEnd.get() : error.get();
  InheritedHandles inherited(input.get(), out, err);
  if (!inherited.ready()) {
    outcome.failure = "start " + argv[0] + ": " + describe(GetLastError());
    return outcome;
  }
  const std::wstring folder = options.workingDirectory.wstring();
  // A command whose output is captured needs no console window of its own, which a process without a
  // console (the service, a shortcut's action) would otherwise give it.
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (options.captureOutput ? CREATE_NO_WINDOW : 0);
  PROCESS_INFORMATION started{};
  BOOL created = CreateProcessW(nullptr, line->data(), nullptr, nullptr, inherited.any(), flags, nullptr,
                                folder.empty() ? nullptr : folder.c_str(), inherited.startupInfo(), &started);
  const DWORD startError = GetLastError();
  writeEnd.reset();  // the child holds its own copy; the pipe ends when it exits
  if (!created) {
    outcome.failure = "start " + argv[0] + ": " + describe(startError);
    return outcome;
  }
  Handle process(started.hProcess);
  CloseHandle(started.hThread);
  outcome.started = true;
  if (options.captureOutput) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) outcome.output.append(buffer, n);
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) {
    outcome.failure = "wait for " + argv[0] + ": " + describe(GetLastError());
    return outcome;
  }
  outcome.exitCode = static_cast<int>(code);
  if (code != 0) outcome.failure = "exit status " + std::to_string(code);
  return outcome;
}

bool startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  auto line = commandLine(argv);
  if (!line) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line->data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

std::optional<std::filesystem::path> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);  // cut short: try again with room for it
  }
}

}  // namespace platform
