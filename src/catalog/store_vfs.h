#pragma once
// The store's VFS: SQLite's own, with the database file's reads taken ahead (read_ahead.h) and the
// frames a transaction appends to the WAL handed to the file 64 KiB at a time. SQLite writes each frame
// as two calls, its header and its page: an import of 50,000 products appends some 3,900 frames, and
// their 7,800 calls took a sixth of its write under the store's lock.
//
// Invariant: frames are held only while the transaction that wrote them has not committed, so another
// connection never looks for a frame that is not in the file. The held frames are written
//  - with the commit frame, before SQLite publishes the commit in the WAL index;
//  - before anything reads them back, syncs, truncates or sizes the WAL, or closes it;
//  - whenever the connection gives up a lock on the WAL index, so a rolled-back transaction's frames
//    cannot land later over what the next writer wrote there.
// Writes that do not continue the frames just held (the WAL's header, a page rewritten in place) go
// straight to the file after them. Only the database files a connection opens, and their WALs, are
// wrapped; everything else is SQLite's own file.
namespace catalog::sqlite {

// The VFS's name for sqlite3_open_v2, registered on first use (not as the default).
const char* storeVfs();

}  // namespace catalog::sqlite
