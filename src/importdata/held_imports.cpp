/*
 * Entries join at the back with the same lifetime added to their arrival time, so the front is
 * both the oldest and the first to expire, and expiry and eviction pop only there. hold and take
 * sweep out expired entries before they touch the rest of the list. Each removal subtracts the
 * entry's stored size, which keeps bytes_ equal to the sum over the list.
 */
#include "importdata/held_imports.h"

#include "util/random.h"

namespace importdata {
namespace {

size_t heldBytes(const HeldImport& import) {
  size_t bytes = 0;
  for (const catalog::ProductView product : import.products) {
    bytes += 16 + product.Barcode.size() + product.Name.size() + product.Unit.size();
  }
  return bytes;
}

}  // namespace

util::Result<std::string> HeldImports::hold(HeldImport import) {
  auto id = util::randomHex(16);
  if (!id) return id.error();
  const size_t bytes = heldBytes(import);
  std::lock_guard lock(mu_);
  // Read under the lock, so that entries are appended in the order of their expiry times.
  const auto now = clock_();
  dropExpiredLocked(now);
  // An import above maxHeldBytes on its own empties the list and is then held all the same.
  while (!entries_.empty() && (entries_.size() >= maxHeld || bytes_ + bytes > maxHeldBytes)) {
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
  }
  entries_.push_back(Entry{*id, std::move(import), bytes, now + lifetime});
  bytes_ += bytes;
  return *id;
}

std::optional<HeldImport> HeldImports::take(std::string_view id) {
  std::lock_guard lock(mu_);
  dropExpiredLocked(clock_());
  auto at = findLocked(id);
  if (at == entries_.end()) return std::nullopt;
  HeldImport import = std::move(at->import);
  bytes_ -= at->bytes;
  entries_.erase(at);
  return import;
}

bool HeldImports::drop(std::string_view id) { return take(id).has_value(); }

void HeldImports::dropExpiredLocked(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && entries_.front().expires <= now) {
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
  }
}

std::list<HeldImports::Entry>::iterator HeldImports::findLocked(std::string_view id) {
  for (auto at = entries_.begin(); at != entries_.end(); ++at) {
    if (at->id == id) return at;
  }
  return entries_.end();
}

}  // namespace importdata
