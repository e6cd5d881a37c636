#pragma once
// The limits of tabular imports, shared by every source: files, external databases, saved profiles and the
// bulk import endpoint.
#include <cstddef>

namespace importdata {

inline constexpr size_t MaxColumns = 128;
inline constexpr size_t MaxRows = 50000;
inline constexpr size_t MaxPreviewRows = 10;
inline constexpr size_t MaxCellTextBytes = 16384;
inline constexpr size_t maxCSVBody = 10485760;
inline constexpr size_t maxImportedProducts = 50000;

}  // namespace importdata
