#pragma once
// The rows an import cannot take, as the owner needs them to mend a price list in one go: every bad row
// is checked and counted, the first MaxListedBadRows are listed with their reasons. Whether they refuse
// the whole list (the default) or are left out is the owner's choice for one run.
#include <cstddef>
#include <vector>

#include "util/error.h"

namespace importdata {

// Enough to mend a list by hand; a list with more bad rows has a wrong column or a wrong file.
inline constexpr size_t MaxListedBadRows = 100;

struct RowFault {
  size_t row = 0;     // the number its reason names: a data row counted with the header as row 1, or a file line
  util::Error error;  // the reason, for people
};

struct BadRows {
  std::vector<RowFault> listed;  // in row order, at most MaxListedBadRows
  size_t unlisted = 0;           // the bad rows after those

  void add(RowFault fault);
  size_t count() const { return listed.size() + unlisted; }
  bool empty() const { return listed.empty(); }
};

enum class BadRowChoice {
  RefuseList,  // one bad row refuses the whole list, nothing is written
  SkipRows,    // the valid rows are written, the bad ones left out and reported
};

}  // namespace importdata
