#include "catalog/store_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "catalog/read_ahead.h"

namespace catalog::sqlite {
namespace {

// Below the 128 KiB that SQLite's Unix layer writes in one call.
constexpr int bufferBytes = 64 * 1024;
// The WAL's own header, then frames of a 24-byte header and a page; a commit frame's header gives the
// database's size in pages (bytes 4-7), every other frame's gives zero.
constexpr sqlite3_int64 walHeaderBytes = 32;
constexpr int frameHeaderBytes = 24;

sqlite3_vfs* base = nullptr;

struct WalFile;

// The wrappers start with sqlite3_file, as SQLite expects, and the base VFS's file follows them in the
// memory SQLite gives (szOsFile covers both).
struct MainFile {
  sqlite3_file file;
  sqlite3_file* real;
  // SQLite opens the WAL with this very pointer as its name: it is how the two are paired.
  const char* walName;
  WalFile* wal = nullptr;
  ReadAhead ahead{};
};

struct WalFile {
  sqlite3_file file;
  sqlite3_file* real;
  MainFile* main;
  std::unique_ptr<char[]> held;
  sqlite3_int64 heldAt = 0;
  int heldBytes = 0;
  // Where the page of the frame header just held goes, or -1.
  sqlite3_int64 pageAt = -1;
  bool heldCommit = false;
};

constexpr size_t wrapperBytes = (std::max(sizeof(MainFile), sizeof(WalFile)) + 15) / 16 * 16;

sqlite3_file* realFileAfter(sqlite3_file* wrapper) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(wrapper) + wrapperBytes);
}

// Main database files whose WAL may open, by the name pointer that WAL will be opened with.
std::mutex mainFilesMutex;
std::unordered_map<const char*, MainFile*> mainFilesByWalName;

// ---- the WAL ----

WalFile* walOf(sqlite3_file* file) { return reinterpret_cast<WalFile*>(file); }

int writeHeld(WalFile* wal) {
  if (wal->heldBytes == 0) return SQLITE_OK;
  int rc = wal->real->pMethods->xWrite(wal->real, wal->held.get(), wal->heldBytes, wal->heldAt);
  // On failure the frames stay held: the transaction still needs them, and the next attempt writes them
  // whole again.
  if (rc != SQLITE_OK) return rc;
  wal->heldBytes = 0;
  wal->pageAt = -1;
  wal->heldCommit = false;
  return SQLITE_OK;
}

int walClose(sqlite3_file* file) {
  WalFile* wal = walOf(file);
  static_cast<void>(writeHeld(wal));
  if (wal->main != nullptr) wal->main->wal = nullptr;
  int rc = wal->real->pMethods->xClose(wal->real);
  wal->~WalFile();
  return rc;
}

int walRead(sqlite3_file* file, void* data, int bytes, sqlite3_int64 offset) {
  WalFile* wal = walOf(file);
  if (wal->heldBytes > 0 && offset < wal->heldAt + wal->heldBytes && offset + bytes > wal->heldAt) {
    if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
  }
  return wal->real->pMethods->xRead(wal->real, data, bytes, offset);
}

int walWrite(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
  WalFile* wal = walOf(file);
  const bool frameHeader = bytes == frameHeaderBytes && offset >= walHeaderBytes;
  const bool framePage = !frameHeader && offset == wal->pageAt;
  const bool continues = wal->heldBytes == 0 || offset == wal->heldAt + wal->heldBytes;
  if (!(frameHeader || framePage) || !continues || wal->heldBytes + bytes > bufferBytes) {
    if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
  }
  if (!(frameHeader || framePage) || bytes > bufferBytes) {
    return wal->real->pMethods->xWrite(wal->real, data, bytes, offset);
  }
  if (!wal->held) wal->held = std::make_unique<char[]>(bufferBytes);
  if (wal->heldBytes == 0) wal->heldAt = offset;
  std::memcpy(wal->held.get() + wal->heldBytes, data, static_cast<size_t>(bytes));
  wal->heldBytes += bytes;
  if (frameHeader) {
    const auto* header = static_cast<const unsigned char*>(data);
    // A commit frame's header goes out at once: when SQLite rewrites the checksums of frames it wrote
    // over in place, the commit's header is the last thing it writes, with no page after it.
    const bool commit = (header[4] | header[5] | header[6] | header[7]) != 0;
    if (commit) {
      if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
    }
    wal->heldCommit = commit;
    wal->pageAt = offset + frameHeaderBytes;
    return SQLITE_OK;
  }
  wal->pageAt = -1;
  return wal->heldCommit ? writeHeld(wal) : SQLITE_OK;
}

int walTruncate(sqlite3_file* file, sqlite3_int64 size) {
  WalFile* wal = walOf(file);
  if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
  return wal->real->pMethods->xTruncate(wal->real, size);
}

int walSync(sqlite3_file* file, int flags) {
  WalFile* wal = walOf(file);
  if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
  return wal->real->pMethods->xSync(wal->real, flags);
}

int walFileSize(sqlite3_file* file, sqlite3_int64* size) {
  WalFile* wal = walOf(file);
  if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
  return wal->real->pMethods->xFileSize(wal->real, size);
}

int walLock(sqlite3_file* file, int lock) {
  sqlite3_file* real = walOf(file)->real;
  return real->pMethods->xLock(real, lock);
}

int walUnlock(sqlite3_file* file, int lock) {
  sqlite3_file* real = walOf(file)->real;
  return real->pMethods->xUnlock(real, lock);
}

int walCheckReservedLock(sqlite3_file* file, int* reserved) {
  sqlite3_file* real = walOf(file)->real;
  return real->pMethods->xCheckReservedLock(real, reserved);
}

int walFileControl(sqlite3_file* file, int op, void* arg) {
  WalFile* wal = walOf(file);
  if (int rc = writeHeld(wal); rc != SQLITE_OK) return rc;
  return wal->real->pMethods->xFileControl(wal->real, op, arg);
}

int walSectorSize(sqlite3_file* file) {
  sqlite3_file* real = walOf(file)->real;
  return real->pMethods->xSectorSize(real);
}

int walDeviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* real = walOf(file)->real;
  return real->pMethods->xDeviceCharacteristics(real);
}

// SQLite maps neither the WAL nor its index through the WAL's own file: version 1 is all it uses.
const sqlite3_io_methods walMethods = {
    1,
    walClose,
    walRead,
    walWrite,
    walTruncate,
    walSync,
    walFileSize,
    walLock,
    walUnlock,
    walCheckReservedLock,
    walFileControl,
    walSectorSize,
    walDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- the main database file: reads are taken ahead, everything else passes; a lock change, a write, a
// truncate or a file control ends what was read ahead, and giving up a lock on the WAL index writes what
// its WAL holds ----

MainFile* mainOf(sqlite3_file* file) { return reinterpret_cast<MainFile*>(file); }
sqlite3_file* realOf(sqlite3_file* file) { return mainOf(file)->real; }
sqlite3_file* realForgettingAhead(sqlite3_file* file) {
  mainOf(file)->ahead.forget();
  return realOf(file);
}

int mainClose(sqlite3_file* file) {
  MainFile* main = mainOf(file);
  {
    std::lock_guard lock(mainFilesMutex);
    mainFilesByWalName.erase(main->walName);
  }
  if (main->wal != nullptr) main->wal->main = nullptr;
  int rc = main->real->pMethods->xClose(main->real);
  main->~MainFile();
  return rc;
}

int mainRead(sqlite3_file* f, void* data, int bytes, sqlite3_int64 offset) {
  return mainOf(f)->ahead.read(realOf(f), data, bytes, offset);
}
int mainWrite(sqlite3_file* f, const void* data, int bytes, sqlite3_int64 offset) {
  sqlite3_file* real = realForgettingAhead(f);
  return real->pMethods->xWrite(real, data, bytes, offset);
}
int mainTruncate(sqlite3_file* f, sqlite3_int64 size) {
  sqlite3_file* real = realForgettingAhead(f);
  return real->pMethods->xTruncate(real, size);
}
int mainSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int mainFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int mainLock(sqlite3_file* f, int lock) {
  sqlite3_file* real = realForgettingAhead(f);
  return real->pMethods->xLock(real, lock);
}
int mainUnlock(sqlite3_file* f, int lock) {
  sqlite3_file* real = realForgettingAhead(f);
  return real->pMethods->xUnlock(real, lock);
}
int mainCheckReservedLock(sqlite3_file* f, int* reserved) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), reserved);
}
int mainFileControl(sqlite3_file* f, int op, void* arg) {
  sqlite3_file* real = realForgettingAhead(f);
  return real->pMethods->xFileControl(real, op, arg);
}
int mainSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int mainDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int mainShmMap(sqlite3_file* f, int region, int bytes, int extend, void volatile** mapped) {
  return realOf(f)->pMethods->xShmMap(realOf(f), region, bytes, extend, mapped);
}
int mainShmLock(sqlite3_file* f, int offset, int count, int flags) {
  MainFile* main = mainOf(f);
  main->ahead.forget();
  if ((flags & SQLITE_SHM_UNLOCK) != 0 && main->wal != nullptr && writeHeld(main->wal) != SQLITE_OK) {
    // Frames still held here belong to a transaction that ended without committing: SQLite has no
    // further use for them, and they must not reach the file after another writer's.
    main->wal->heldBytes = 0;
    main->wal->pageAt = -1;
    main->wal->heldCommit = false;
  }
  return main->real->pMethods->xShmLock(main->real, offset, count, flags);
}
void mainShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int mainShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int mainFetch(sqlite3_file* f, sqlite3_int64 offset, int bytes, void** page) {
  return realOf(f)->pMethods->xFetch(realOf(f), offset, bytes, page);
}
int mainUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
}

const sqlite3_io_methods mainMethods = {
    3,
    mainClose,
    mainRead,
    mainWrite,
    mainTruncate,
    mainSync,
    mainFileSize,
    mainLock,
    mainUnlock,
    mainCheckReservedLock,
    mainFileControl,
    mainSectorSize,
    mainDeviceCharacteristics,
    mainShmMap,
    mainShmLock,
    mainShmBarrier,
    mainShmUnmap,
    mainFetch,
    mainUnfetch,
};

// ---- the VFS ----

int openReal(const char* name, sqlite3_file* real, int flags, int* outFlags) {
  int rc = base->xOpen(base, name, real, flags, outFlags);
  if (rc != SQLITE_OK && real->pMethods != nullptr) {
    real->pMethods->xClose(real);
    real->pMethods = nullptr;
  }
  return rc;
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr) {
    sqlite3_file* real = realFileAfter(file);
    if (int rc = openReal(name, real, flags, outFlags); rc != SQLITE_OK) return rc;
    // The wrapper passes on every method of version 3; a file with fewer is left as it is.
    if (real->pMethods->iVersion < 3) {
      real->pMethods->xClose(real);
      return openReal(name, file, flags, outFlags);
    }
    auto* main = new (file) MainFile{{&mainMethods}, real, sqlite3_filename_wal(name)};
    std::lock_guard lock(mainFilesMutex);
    mainFilesByWalName[main->walName] = main;
    return SQLITE_OK;
  }
  MainFile* main = nullptr;
  if ((flags & SQLITE_OPEN_WAL) != 0) {
    std::lock_guard lock(mainFilesMutex);
    if (auto it = mainFilesByWalName.find(name); it != mainFilesByWalName.end()) main = it->second;
  }
  if (main == nullptr) return openReal(name, file, flags, outFlags);
  sqlite3_file* real = realFileAfter(file);
  if (int rc = openReal(name, real, flags, outFlags); rc != SQLITE_OK) return rc;
  auto* wal = new (file) WalFile{{&walMethods}, real, main, nullptr};
  main->wal = wal;
  return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return base->xDelete(base, name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  return base->xAccess(base, name, flags, result);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return base->xFullPathname(base, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return base->xDlOpen(base, name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { base->xDlError(base, size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return base->xDlSym(base, handle, symbol); }
void vfsDlClose(sqlite3_vfs*, void* handle) { base->xDlClose(base, handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return base->xRandomness(base, size, out); }
int vfsSleep(sqlite3_vfs*, int microseconds) { return base->xSleep(base, microseconds); }
int vfsCurrentTime(sqlite3_vfs*, double* now) { return base->xCurrentTime(base, now); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) { return base->xGetLastError(base, size, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return base->xCurrentTimeInt64(base, now); }

sqlite3_vfs vfs;

void registerVfs() {
  base = sqlite3_vfs_find(nullptr);
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(wrapperBytes) + base->szOsFile;
  vfs.mxPathname = base->mxPathname;
  vfs.zName = "vantelora-store";
  vfs.xOpen = vfsOpen;
  vfs.xDelete = vfsDelete;
  vfs.xAccess = vfsAccess;
  vfs.xFullPathname = vfsFullPathname;
  vfs.xDlOpen = vfsDlOpen;
  vfs.xDlError = vfsDlError;
  vfs.xDlSym = vfsDlSym;
  vfs.xDlClose = vfsDlClose;
  vfs.xRandomness = vfsRandomness;
  vfs.xSleep = vfsSleep;
  vfs.xCurrentTime = vfsCurrentTime;
  vfs.xGetLastError = vfsGetLastError;
  vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  sqlite3_vfs_register(&vfs, 0);
}

}  // namespace

const char* storeVfs() {
  static std::once_flag registered;
  std::call_once(registered, registerVfs);
  return vfs.zName;
}

}  // namespace catalog::sqlite
