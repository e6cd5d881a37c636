#pragma once
// The page cache of the store's connection: small every day, large for the length of an import's write.

namespace catalog {

// Each cached page carries a header of about a quarter of a small page: 1.5 MiB of them take the memory
// that the default 2 MiB cache of 4 KiB pages took.
inline constexpr const char* everydayCacheSize = "PRAGMA cache_size = -1536";
// An import writes every page of the products table, and of its name index where names change. In the
// everyday cache those pages would be read and spilled again and again while the store is locked and the
// terminals wait; 16 MiB holds a catalogue of 100,000 products, and is given back when the write ends.
inline constexpr const char* importCacheSize = "PRAGMA cache_size = -16384";

}  // namespace catalog
