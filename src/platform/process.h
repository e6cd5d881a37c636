#pragma once
// How the operating system starts and stops the server process.

namespace platform {

// The stop signal: Ctrl+C or Ctrl+Break at the console (closing the console window too, on Windows), and
// the service manager's SIGTERM on POSIX systems. blockStopSignals() makes them wait for
// waitForStopSignal() instead of ending the process; call it from the main thread before any other
// thread starts, so that no other thread receives them. A stop asked for before the wait is kept.
void blockStopSignals();
// Blocks the calling thread until the process is asked to stop.
void waitForStopSignal();

// Keeps the allocator to one memory arena instead of one per handler thread: imports then peak at about
// two thirds of the memory, and the store lock serialises the hot path anyway. Large blocks (a request
// body, an import's product list) get mappings of their own, given back to the system when freed.
void tuneAllocator();

// Gives the calling thread the lowest CPU and disk priority, for work that nobody waits for (the daily
// copy of the database): on a busy two-core shop computer the request handlers then go first. Best
// effort; a refusal leaves the priority as it was.
void lowerThreadPriority();

}  // namespace platform
