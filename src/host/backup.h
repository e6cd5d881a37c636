#pragma once
// The daily copies of the database: one per local calendar day in the backup folder, the latest
// backupsToKeep kept. Whether today's copy exists is read from the folder at each check, so restarts,
// missed hours and a changed clock need no bookkeeping.
#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "util/time.h"

namespace catalog {
class Store;
}

namespace host {

inline constexpr int backupsToKeep = 14;
inline constexpr std::chrono::hours backupCheckInterval{1};

// "tessalvine-YYYY-MM-DD.db" for the local date of t. Beside each copy, "tessalvine-YYYY-MM-DD.secret.key"
// holds the secret key (when one was ever made): restoring the database with its key opens its secrets.
std::string backupFileName(util::Time t);

// One check: writes today's copy when the folder has none, then deletes the oldest copies beyond
// backupsToKeep. Failures are logged; nothing is returned. A stop ends a copy under way with nothing
// written, so that stopping the server never waits for a copy; the next start makes it.
void backupIfNeeded(catalog::Store& store, const std::filesystem::path& folder, util::Time now,
                    std::stop_token stop = {});

// A check now and then every backupCheckInterval, until stop is requested.
void runDailyBackups(catalog::Store& store, const std::filesystem::path& folder, std::stop_token stop,
                     const std::function<util::Time()>& clock = util::now);

}  // namespace host
