/*
 * Recognises, names and lists the database copies in a folder. listBackups keeps the regular files
 * that pass isBackupName and dates each by its name or, failing that, by its last write;
 * findBackup searches that same list. The prefix and suffix constants are shared by the name test,
 * the date parser and safetyCopyName, so a new safety copy is always listed.
 */
#include "catalog/backup_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace catalog {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view backupPrefix = "tessalvine-";
constexpr std::string_view backupSuffix = ".db";

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "tessalvine-YYYY-MM-DD.db": local midnight of that day.
std::optional<util::Time> datedName(std::string_view name) {
  // The exact length makes the fixed positions below valid, and turns away longer names such as
  // those of safetyCopyName, which are then dated by their last write.
  if (name.size() != backupPrefix.size() + 10 + backupSuffix.size()) return std::nullopt;
  std::string_view date = name.substr(backupPrefix.size(), 10);
  if (date[4] != '-' || date[7] != '-' || !digits(date.substr(0, 4)) || !digits(date.substr(5, 2)) ||
      !digits(date.substr(8, 2))) {
    return std::nullopt;
  }
  auto number = [&](size_t at, size_t n) { return std::stoi(std::string(date.substr(at, n))); };
  const std::chrono::year_month_day day{std::chrono::year(number(0, 4)), std::chrono::month(number(5, 2)),
                                        std::chrono::day(number(8, 2))};
  // Digits alone do not make a date: 2025-02-30 gets this far and is refused here.
  if (!day.ok()) return std::nullopt;
  // Counts the seconds as if the date were UTC; fromLocalWall then turns that wall-clock reading
  // into the local instant.
  const int64_t wall = std::chrono::sys_days(day).time_since_epoch() / std::chrono::seconds(1);
  return util::fromLocalWall(wall);
}

util::Time lastWrite(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return {};
  const auto system = std::chrono::file_clock::to_sys(written);
  return util::toLocal(util::Time{std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count(), 0, 0});
}

}  // namespace

bool isBackupName(std::string_view name) {
  return name.starts_with(backupPrefix) && name.ends_with(backupSuffix);
}

std::string safetyCopyName(util::Time at) {
  const util::Time local = util::toLocal(at);
  // Adding the offset lets the UTC calendar types below yield local fields: 17:30:00 UTC at an
  // offset of -10800 gives 143000 in the name.
  const int64_t wall = local.unixSeconds + local.offsetSeconds;
  const std::chrono::sys_seconds instant{std::chrono::seconds(wall)};
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{instant - day};
  return fmt::format("{}before-restore-{:04d}-{:02d}-{:02d}-{:02d}{:02d}{:02d}{}", backupPrefix,
                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(),
                     time.seconds().count(), backupSuffix);
}

std::vector<BackupFile> listBackups(const fs::path& folder) {
  std::vector<BackupFile> copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code statError;
    if (!isBackupName(name) || !it->is_regular_file(statError)) continue;
    const auto bytes = it->file_size(statError);
    // A file that vanishes or cannot be read during the listing is left out without failing the
    // rest.
    if (statError) continue;
    util::Time date = datedName(name).value_or(lastWrite(it->path()));
    copies.push_back(BackupFile{std::move(name), static_cast<int64_t>(bytes), date});
  }
  // An error in opening or walking the folder drops the entries gathered so far, so a partial list
  // is never returned.
  if (ec) return {};
  std::sort(copies.begin(), copies.end(), [](const BackupFile& a, const BackupFile& b) {
    // Equal dates fall back to the name, descending, which keeps the order the same whatever order
    // the folder yields.
    return a.date != b.date ? a.date > b.date : a.name > b.name;
  });
  return copies;
}

std::optional<BackupFile> findBackup(const fs::path& folder, std::string_view name) {
  for (BackupFile& copy : listBackups(folder)) {
    if (copy.name == name) return std::move(copy);
  }
  return std::nullopt;
}

}  // namespace catalog
