/*
 * Starts programs through posix_spawnp, either waiting for the end and reporting how it went, or
 * leaving them to run in their own session. Both ways share the same signal setup and argument
 * array, and small owner types release the spawn structures on every return. A captured run goes
 * in a fixed order: open the pipe, spawn, close the write end, read to the end, then wait.
 */
#include "platform/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace platform {
namespace {

// The pointers borrow from argv, which must outlive the result and stay unchanged; the closing
// null is how the spawn call finds the end of the list.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string describe(int error) { return std::error_code(error, std::generic_category()).message(); }

// Spawn attributes shared by every start: the child begins with no blocked signals and default handlers
// for the ones a server process blocks or ignores.
struct SpawnAttributes {
  // Copying is deleted below because the destructor destroys attr, and two owners would destroy it
  // twice.
  posix_spawnattr_t attr;
  explicit SpawnAttributes(bool newSession) {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A session of its own separates the child from this process's controlling terminal and
    // process group.
    if (newSession) flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

CommandOutcome runCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  CommandOutcome outcome;
  if (argv.empty()) {
    outcome.failure = "no program to run";
    return outcome;
  }
  int pipeFds[2] = {-1, -1};
  // With O_CLOEXEC neither end leaks into programs started meanwhile by other threads. The copies
  // dup2 makes on descriptors 1 and 2 do not carry the flag, so the child's output stays open.
  if (options.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
    outcome.failure = "pipe: " + describe(errno);
    return outcome;
  }
  FileActions files;
  if (options.captureOutput) {
    posix_spawn_file_actions_adddup2(&files.actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&files.actions, pipeFds[1], 2);
  }
  if (!options.workingDirectory.empty()) {
    // The change of directory happens in the child alone; this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&files.actions, options.workingDirectory.c_str());
  }
  SpawnAttributes attributes(false);
  auto args = argvPointers(argv);
  pid_t pid = -1;
  // The error number is the return value, not errno, so it survives the close and read calls
  // before it is described.
  int spawned = posix_spawnp(&pid, args[0], &files.actions, &attributes.attr, args.data(), environ);
  if (options.captureOutput) {
    // While this process held the write end open, the read below would never see the end of the
    // output.
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t n;
      // Read before waiting: a child that fills the pipe blocks until someone empties it, and
      // would never exit. The loop ends once every holder of the write end has closed it,
      // including any descendants that inherited it.
      while ((n = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        outcome.output.append(buffer, static_cast<size_t>(n));
      }
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) {
    outcome.failure = "start " + argv[0] + ": " + describe(spawned);
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // An interrupted wait is repeated; any other error leaves started true and exitCode at -1.
    if (errno != EINTR) {
      outcome.failure = "wait for " + argv[0] + ": " + describe(errno);
      return outcome;
    }
  }
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
    if (outcome.exitCode != 0) outcome.failure = "exit status " + std::to_string(outcome.exitCode);
  } else if (WIFSIGNALED(status)) {
    outcome.failure = "signal: " + std::string(strsignal(WTERMSIG(status)));
  }
  return outcome;
}

bool startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  FileActions files;
  SpawnAttributes attributes(true);
  auto args = argvPointers(argv);
  pid_t pid = -1;
  // True says only that the program started; its exit status is not collected here.
  return posix_spawnp(&pid, args[0], &files.actions, &attributes.attr, args.data(), environ) == 0;
}

std::optional<std::filesystem::path> executablePath() {
  std::error_code ec;
  // On Linux this link leads to the running binary; if it cannot be read, ec is set and the answer
  // is nothing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace platform
