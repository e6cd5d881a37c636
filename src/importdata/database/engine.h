#pragma once
// What every external database adapter offers the query machinery: a connection that runs one SELECT
// inside a read-only transaction and hands its rows over one at a time, as native values. Each engine lives
// in a file and a library target of its own, so that a client library links only where it is used.
//
// Every call takes or was given a util::Context and returns once it ends: an adapter whose client library
// blocks without a time-out runs that library on a thread of its own (SessionThread) and walks away from it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "importdata/database/parameters.h"
#include "util/context.h"
#include "util/result.h"

namespace importdata::database {

// A date and time of day in the value's own zone, offsetSeconds east of UTC (0 is written "Z").
struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offsetSeconds = 0;
};

// Reads the text form most servers give date-times in: "YYYY-MM-DD", optionally followed by " HH:MM:SS"
// (or "T"), a fraction (dropped) and a zone ("Z", "+HH", "+HH:MM", "+HH:MM:SS"; none is UTC). False for
// anything else, such as an era suffix or "infinity"; the caller then keeps the text.
bool parseTimestamp(std::string_view text, DateTime& out);

// Text holds text, byte strings and any value written in its own text form (exact decimals, times of day).
using Value = std::variant<std::monostate, int64_t, double, bool, std::string, DateTime>;

// A value that could not be decoded into a native kind: "a row could not be read", not a failed result.
extern const util::Error ErrUnreadableValue;

class Rows {
public:
  virtual ~Rows() = default;
  virtual util::Result<std::vector<std::string>> columns() = 0;
  // The next row into values (one per column); false after the last row. An error is the result's own
  // failure (a broken connection, the deadline), or ErrUnreadableValue for a value it could not decode.
  virtual util::Result<bool> next(std::vector<Value>& values) = 0;
  // Ends a result read to its end.
  virtual util::Status close() = 0;
};

class Connection {
public:
  virtual ~Connection() = default;  // rolls back what was not committed, and disconnects
  virtual util::Status beginReadOnly(const util::Context& ctx) = 0;
  // The text goes to the server unchanged. The rows live no longer than the connection and stop at ctx.
  virtual util::Result<std::unique_ptr<Rows>> query(const util::Context& ctx, const std::string& sql) = 0;
  virtual util::Status commit(const util::Context& ctx) = 0;
};

class Engine {
public:
  virtual ~Engine() = default;
  // Connects and checks the connection within ctx.
  virtual util::Result<std::unique_ptr<Connection>> connect(const util::Context& ctx,
                                                            const ConnectionParameters& parameters) const = 0;
};

// One engine per kind; a kind without one cannot be connected to.
struct Engines {
  const Engine* sqlite = nullptr;
  const Engine* mysql = nullptr;
  const Engine* postgres = nullptr;
  const Engine* firebird = nullptr;
  const Engine* sqlserver = nullptr;

  const Engine* forKind(DatabaseKind kind) const;
};

}  // namespace importdata::database
