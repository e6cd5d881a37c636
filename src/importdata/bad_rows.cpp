/*
 * Keeps the first faults whole and only counts those after the limit.
 */
#include "importdata/bad_rows.h"

#include <utility>

namespace importdata {

void BadRows::add(RowFault fault) {
  if (listed.size() < MaxListedBadRows) {
    listed.push_back(std::move(fault));
  } else {
    ++unlisted;
  }
}

}  // namespace importdata
