#include "platform/process.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace platform {

namespace {
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A peer closing its socket must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
}

void tuneAllocator() {
  mallopt(M_ARENA_MAX, 1);
  // A fixed threshold: glibc's sliding one moves large blocks into the heap after the first import
  // frees its own, where the next import's memory then adds to what is still resident.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Fixing that threshold also fixes the trim threshold at its 128 KiB default, where a small block
  // allocated and freed at the top of the heap on every request grew and shrank the heap each time.
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

void waitForStopSignal() {
  sigset_t set = stopSignals();
  int received = 0;
  sigwait(&set, &received);
}

void lowerThreadPriority() {
  // On Linux a nice value set for a thread id applies to that thread alone.
  auto thread = static_cast<id_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, thread, 19);
  // The idle I/O class: the copy's reads and writes go when the disk has nothing else to do.
  constexpr int ioprioWhoProcess = 1;
  constexpr int ioprioClassIdle = 3;
  constexpr int ioprioClassShift = 13;
  syscall(SYS_ioprio_set, ioprioWhoProcess, static_cast<int>(thread), ioprioClassIdle << ioprioClassShift);
}

}  // namespace platform
