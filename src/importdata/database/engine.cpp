/*
 * Picks the adapter for a database kind and reads the text form of date-times into a DateTime.
 * parseTimestamp() walks the text once, with digits() checking bounds and characters for each
 * number, and fills the caller's value only when the whole text fits.
 */
#include "importdata/database/engine.h"

namespace importdata::database {

const util::Error ErrUnreadableValue = util::Error::sentinel("unreadable value");

// Gives null both for a kind whose engine was not set and for a value outside the cases, so
// callers must check.
const Engine* Engines::forKind(DatabaseKind kind) const {
  switch (kind) {
    case DatabaseKind::SQLite: return sqlite;
    case DatabaseKind::MySQL: return mysql;
    case DatabaseKind::PostgreSQL: return postgres;
    case DatabaseKind::Firebird: return firebird;
    case DatabaseKind::SQLServer: return sqlserver;
  }
  return nullptr;
}

}  // namespace importdata::database

namespace importdata::database {
namespace {

bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool parseTimestamp(std::string_view text, DateTime& out) {
  DateTime t;
  // The length test comes before text[4] and text[7] are read.
  if (!digits(text, 0, 4, t.year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, t.month) ||
      text[7] != '-' || !digits(text, 8, 2, t.day)) {
    return false;
  }
  size_t i = 10;
  if (i < text.size() && (text[i] == ' ' || text[i] == 'T')) {
    // The time part is nine characters, separator included; i + 9 is checked before the colons are
    // read.
    if (!digits(text, i + 1, 2, t.hour) || i + 9 > text.size() || text[i + 3] != ':' ||
        !digits(text, i + 4, 2, t.minute) || text[i + 6] != ':' || !digits(text, i + 7, 2, t.second)) {
      return false;
    }
    i += 9;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
  }
  if (i < text.size()) {
    if (text[i] == 'Z' && i + 1 == text.size()) {
      i = text.size();
    } else if (text[i] == '+' || text[i] == '-') {
      int sign = text[i] == '-' ? -1 : 1;
      int h = 0, m = 0, s = 0;
      if (!digits(text, i + 1, 2, h)) return false;
      i += 3;
      if (i < text.size() && text[i] == ':') {
        if (!digits(text, i + 1, 2, m)) return false;
        i += 3;
      }
      if (i < text.size() && text[i] == ':') {
        if (!digits(text, i + 1, 2, s)) return false;
        i += 3;
      }
      // The sign covers all parts: "-03:30" gives -(10800 + 1800) = -12600.
      t.offsetSeconds = sign * (h * 3600 + m * 60 + s);
    }
  }
  // Text left over, such as " BC" after the time, leaves i short of the end and is refused. Second
  // 60 admits a leap second.
  if (i != text.size() || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 60) {
    return false;
  }
  out = t;
  return true;
}

}  // namespace importdata::database
