#include "General.SQLiteVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SQLiteVfs {

bool HeaderOfDatabase(const unsigned char (&header)[100])
{
  static const char magic[16] = "SQLite format 3";  // with its NUL
  return std::memcmp(header, magic, sizeof magic) == 0;
}

// The user version, a big-endian 32-bit number at offset 60.
uint32_t HeaderIdentity(const unsigned char (&header)[100])
{
  return (uint32_t{header[60]} << 24) | (uint32_t{header[61]} << 16) | (uint32_t{header[62]} << 8) | header[63];
}

uint32_t BigEndian32(const unsigned char* bytes)
{
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
  return pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The proof a journal of this program's connections carries and no other SQLite tool's can: in
// the first header's padding, which SQLite writes as zeros and never reads, a mark and a hash of
// the header's checksum seed, the file's size in pages and the page size.
constexpr unsigned char kProofMark[4] = {'W', 'L', 'J', '1'};
constexpr size_t kProofAt = 28, kProofSize = 12;

uint64_t JournalProof(const unsigned char* header)
{
  uint64_t z = (uint64_t{BigEndian32(header + 12)} << 32 | BigEndian32(header + 16)) ^
               (uint64_t{BigEndian32(header + 24)} * 0x9e3779b97f4a7c15ull) ^ 0x574c4a31d6e8feb8ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

void WriteProof(unsigned char* header)
{
  std::memcpy(header + kProofAt, kProofMark, sizeof kProofMark);
  const uint64_t proof = JournalProof(header);
  for (int i = 0; i < 8; ++i)
    header[kProofAt + 4 + i] = static_cast<unsigned char>(proof >> (56 - 8 * i));
}

bool CarriesProof(const unsigned char* header)
{
  // Either half proves it: SQLite reads neither, so one damaged byte (in the mark, in the hash or in
  // the header it hashes) leaves the other half whole, and another tool's zeros match neither.
  if (std::memcmp(header + kProofAt, kProofMark, sizeof kProofMark) == 0)
    return true;
  const uint64_t proof = JournalProof(header);
  for (int i = 0; i < 8; ++i)
    if (header[kProofAt + 4 + i] != static_cast<unsigned char>(proof >> (56 - 8 * i)))
      return false;
  return true;
}

// The connections of this class open their files through a VFS of their own that passes every
// call to the default VFS of the moment, writes the proof into each journal header it writes, and
// asks, before each write into a main file whose connection expects an identity there, that the
// file still holds it (see ExpectIdentity).
sqlite3_vfs* DefaultVfs();

struct TProofMethods {
  sqlite3_io_methods Methods{};
  const sqlite3_io_methods* Base = nullptr;
};

// What is known of each file open through the VFS, by its handle.
struct TFileState {
  std::string Path;     // as SQLite names it, its full path
  std::string Journal;  // of a main file: its rollback journal's path
  bool Main = false;
  std::atomic<bool> Active{false};
  std::atomic<uint32_t> Expected{0};
  std::atomic<bool> Refused{false};
  std::atomic<bool> Told{false};
};

std::mutex& StateGuard()
{
  static auto* guard = new std::mutex;
  return *guard;
}
// Never destroyed, as the files of a connection kept until the process ends are closed then.
std::map<const sqlite3_file*, std::shared_ptr<TFileState>>& States()
{
  static auto* states = new std::map<const sqlite3_file*, std::shared_ptr<TFileState>>;
  return *states;
}
// The journals of a refused change: they stay as they are (hot) until they are set aside.
std::set<std::string>& KeptJournals()
{
  static auto* kept = new std::set<std::string>;
  return *kept;
}

std::shared_ptr<TFileState> StateOf(const sqlite3_file* file)
{
  std::lock_guard<std::mutex> lock(StateGuard());
  const auto it = States().find(file);
  return it == States().end() ? nullptr : it->second;
}

bool Kept(const std::string& journal)
{
  std::lock_guard<std::mutex> lock(StateGuard());
  return KeptJournals().count(journal) != 0;
}

std::atomic<bool> HookSet{false};
std::mutex& HookGuard()
{
  static auto* guard = new std::mutex;
  return *guard;
}
std::function<void(const std::string&, TMainWrite)>& Hook()
{
  static auto* hook = new std::function<void(const std::string&, TMainWrite)>;
  return *hook;
}

void CallHook(const TFileState* state, TMainWrite kind)
{
  if (!HookSet.load() || state == nullptr)
    return;
  std::function<void(const std::string&, TMainWrite)> hook;
  {
    std::lock_guard<std::mutex> lock(HookGuard());
    hook = Hook();
  }
  if (hook)
    hook(state->Path, kind);
}

// Whether the main file, through its own descriptor, still holds the identity its connection
// expects. A file cut short beneath the identity holds none, unless the connection expects none
// and the file is empty (a new one, before its first commit).
bool HoldsExpected(sqlite3_file* file, const sqlite3_io_methods* base, const TFileState& state)
{
  unsigned char bytes[4] = {};
  const int rc = base->xRead(file, bytes, sizeof bytes, IdentityOffset);
  if (rc == SQLITE_OK)
    return BigEndian32(bytes) == state.Expected.load();
  sqlite3_int64 size = -1;
  return rc == SQLITE_IOERR_SHORT_READ && state.Expected.load() == 0 && base->xFileSize(file, &size) == SQLITE_OK &&
         size == 0;
}

// From the first write refused, nothing more is written into that file, nor is its journal
// changed or removed: another file is there now, and the journal, left hot, is set aside at the
// next opening as one of a change that was killed.
void Refuse(TFileState& state)
{
  if (state.Refused.exchange(true))
    return;
  std::lock_guard<std::mutex> lock(StateGuard());
  KeptJournals().insert(state.Journal);
}

// Whether the main file may be written: not once refused, nor while its journal is kept, and
// within a transaction that expects an identity, only while the file holds it.
bool MayWrite(sqlite3_file* file, const sqlite3_io_methods* base, TFileState* state, TMainWrite kind)
{
  CallHook(state, kind);
  if (state == nullptr)
    return true;
  if (state->Refused.load() || Kept(state->Journal))
    return false;
  if (state->Active.load() && !HoldsExpected(file, base, *state)) {
    Refuse(*state);
    return false;
  }
  return true;
}

const TProofMethods& ProofMethodsFor(const sqlite3_io_methods* base, bool main)
{
  static std::mutex guard;
  static auto* known = new std::vector<std::pair<bool, std::unique_ptr<TProofMethods>>>;
  std::lock_guard<std::mutex> lock(guard);
  for (const auto& [isMain, m] : *known)
    if (m->Base == base && isMain == main)
      return *m;
  auto& made = *known->emplace_back(main, std::make_unique<TProofMethods>()).second;
  made.Base = base;
  made.Methods = *base;
  made.Methods.xClose = [](sqlite3_file* file) {
    const auto* self = reinterpret_cast<const TProofMethods*>(file->pMethods);
    {
      std::lock_guard<std::mutex> lock(StateGuard());
      States().erase(file);
    }
    return self->Base->xClose(file);
  };
  if (main) {
    made.Methods.xWrite = [](sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
      const auto* self = reinterpret_cast<const TProofMethods*>(file->pMethods);
      const std::shared_ptr<TFileState> state = StateOf(file);
      if (!MayWrite(file, self->Base, state.get(), TMainWrite::Write))
        return SQLITE_IOERR_WRITE;
      const int rc = self->Base->xWrite(file, data, amount, offset);
      // The transaction's own write of the identity: the file holds that one from now on.
      if (rc == SQLITE_OK && state && state->Active.load() && offset <= static_cast<sqlite3_int64>(IdentityOffset) &&
          offset + amount >= static_cast<sqlite3_int64>(IdentityOffset + 4))
        state->Expected = BigEndian32(static_cast<const unsigned char*>(data) + (IdentityOffset - offset));
      return rc;
    };
    made.Methods.xTruncate = [](sqlite3_file* file, sqlite3_int64 size) {
      const auto* self = reinterpret_cast<const TProofMethods*>(file->pMethods);
      const std::shared_ptr<TFileState> state = StateOf(file);
      if (!MayWrite(file, self->Base, state.get(), TMainWrite::Truncate))
        return SQLITE_IOERR_TRUNCATE;
      return self->Base->xTruncate(file, size);
    };
    made.Methods.xSync = [](sqlite3_file* file, int flags) {
      const auto* self = reinterpret_cast<const TProofMethods*>(file->pMethods);
      const std::shared_ptr<TFileState> state = StateOf(file);
      CallHook(state.get(), TMainWrite::Sync);
      if (state && (state->Refused.load() || Kept(state->Journal)))
        return SQLITE_IOERR_FSYNC;
      return self->Base->xSync(file, flags);
    };
    return made;
  }
  made.Methods.xWrite = [](sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const auto* self = reinterpret_cast<const TProofMethods*>(file->pMethods);
    if (const std::shared_ptr<TFileState> state = StateOf(file); state && Kept(state->Path))
      return SQLITE_IOERR_WRITE;
    // The first header: its magic, or zeros where the magic and record count are written once
    // the journal is synced.
    static const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    static const unsigned char unsynced[12] = {};
    if (offset == 0 && amount >= static_cast<int>(kProofAt + kProofSize) &&
        (std::memcmp(data, magic, sizeof magic) == 0 || std::memcmp(data, unsynced, sizeof unsynced) == 0)) {
      std::vector<unsigned char> header(static_cast<const unsigned char*>(data),
                                        static_cast<const unsigned char*>(data) + amount);
      if (std::all_of(header.begin() + kProofAt, header.begin() + kProofAt + kProofSize,
                      [](unsigned char b) { return b == 0; }))
        WriteProof(header.data());
      return self->Base->xWrite(file, header.data(), amount, offset);
    }
    return self->Base->xWrite(file, data, amount, offset);
  };
  made.Methods.xTruncate = [](sqlite3_file* file, sqlite3_int64 size) {
    const auto* self = reinterpret_cast<const TProofMethods*>(file->pMethods);
    if (const std::shared_ptr<TFileState> state = StateOf(file); state && Kept(state->Path))
      return SQLITE_IOERR_TRUNCATE;
    return self->Base->xTruncate(file, size);
  };
  return made;
}

// The state of the connection's main file, when it is open through the VFS.
std::shared_ptr<TFileState> MainStateOf(sqlite3* handle)
{
  sqlite3_file* file = nullptr;
  if (handle == nullptr || sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr)
    return nullptr;
  std::shared_ptr<TFileState> state = StateOf(file);
  return state && state->Main ? state : nullptr;
}

sqlite3_vfs* ProofVfs()
{
  static sqlite3_vfs* const vfs = [] {
    static sqlite3_vfs own = *sqlite3_vfs_find(nullptr);
    own.iVersion = 2;
    own.szOsFile = std::max(own.szOsFile, 4096);
    own.zName = "wardlight-journal-proof";
    own.pAppData = nullptr;
    own.pNext = nullptr;
    own.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      sqlite3_vfs* base = DefaultVfs();
      const int rc = base->xOpen(base, name, file, flags, outFlags);
      const bool main = (flags & SQLITE_OPEN_MAIN_DB) != 0, journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
      if (rc == SQLITE_OK && (main || journal) && file->pMethods != nullptr && name != nullptr) {
        auto state = std::make_shared<TFileState>();
        state->Path = name;
        state->Main = main;
        if (main)
          state->Journal = state->Path + "-journal";
        {
          std::lock_guard<std::mutex> lock(StateGuard());
          States()[file] = std::move(state);
        }
        file->pMethods = &ProofMethodsFor(file->pMethods, main).Methods;
      }
      return rc;
    };
    own.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
      if (name != nullptr && Kept(name))
        return SQLITE_IOERR_DELETE;
      return DefaultVfs()->xDelete(DefaultVfs(), name, sync);
    };
    own.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
      return DefaultVfs()->xAccess(DefaultVfs(), name, flags, out);
    };
    own.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
      return DefaultVfs()->xFullPathname(DefaultVfs(), name, size, out);
    };
    own.xDlOpen = [](sqlite3_vfs*, const char* name) { return DefaultVfs()->xDlOpen(DefaultVfs(), name); };
    own.xDlError = [](sqlite3_vfs*, int size, char* out) { DefaultVfs()->xDlError(DefaultVfs(), size, out); };
    own.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
      return DefaultVfs()->xDlSym(DefaultVfs(), handle, symbol);
    };
    own.xDlClose = [](sqlite3_vfs*, void* handle) { DefaultVfs()->xDlClose(DefaultVfs(), handle); };
    own.xRandomness = [](sqlite3_vfs*, int size, char* out) { return DefaultVfs()->xRandomness(DefaultVfs(), size, out); };
    own.xSleep = [](sqlite3_vfs*, int micro) { return DefaultVfs()->xSleep(DefaultVfs(), micro); };
    own.xCurrentTime = [](sqlite3_vfs*, double* out) { return DefaultVfs()->xCurrentTime(DefaultVfs(), out); };
    own.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
      return DefaultVfs()->xGetLastError(DefaultVfs(), size, out);
    };
    own.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
      return DefaultVfs()->xCurrentTimeInt64(DefaultVfs(), out);
    };
    sqlite3_vfs_register(&own, 0);
    return &own;
  }();
  return vfs;
}

sqlite3_vfs* DefaultVfs()
{
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return vfs == ProofVfs() ? sqlite3_vfs_find("unix") : vfs;
}


bool ReadJournal(const std::string& journal, TJournal& out)
{
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const int fd = open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  const uint64_t size = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  uint32_t sectorSize = 0, pageSize = 0;
  uint64_t header = 0;
  std::vector<unsigned char> data;
  bool ended = false;
  while (!ended && header + 28 <= size) {
    unsigned char h[kProofAt + kProofSize] = {};
    if (!ReadAt(fd, h, 28, header) || std::memcmp(h, kMagic, sizeof kMagic) != 0)
      break;
    if (header == 0) {
      sectorSize = BigEndian32(h + 20);
      pageSize = BigEndian32(h + 24);
      const auto powerOfTwo = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
      if (!powerOfTwo(sectorSize) || sectorSize < 32 || sectorSize > 65536 || !powerOfTwo(pageSize) ||
          pageSize < 512 || pageSize > 65536)
        break;
      out.Proven = sectorSize >= sizeof h && ReadAt(fd, h, sizeof h, 0) && CarriesProof(h);
      data.resize(pageSize);
      out.PageSize = pageSize;
      out.FirstSeed = BigEndian32(h + 12);
      out.OriginalPages = BigEndian32(h + 16);
    }
    const uint32_t nonce = BigEndian32(h + 12);
    const uint64_t recordSize = uint64_t{pageSize} + 8;
    uint64_t record = header + sectorSize;
    // All-ones: written without syncing, the records run to the end of the journal.
    uint64_t count = BigEndian32(h + 8);
    if (count == 0xffffffffu)
      count = size > record ? (size - record) / recordSize : 0;
    if (count == 0)
      break;
    for (uint64_t i = 0; i < count && !ended; ++i, record += recordSize) {
      unsigned char number[4], sum[4];
      ended = record + recordSize > size || !ReadAt(fd, number, 4, record) ||
              !ReadAt(fd, data.data(), pageSize, record + 4) || !ReadAt(fd, sum, 4, record + 4 + pageSize) ||
              BigEndian32(number) == 0;
      if (ended)
        break;
      uint32_t checksum = nonce;
      for (int64_t at = int64_t{pageSize} - 200; at > 0; at -= 200)
        checksum += data[static_cast<size_t>(at)];
      ended = checksum != BigEndian32(sum);
      const uint32_t page = BigEndian32(number);
      if (!ended && out.FirstPage == 0)
        out.FirstPage = page;
      if (ended || page > out.OriginalPages)
        continue;
      if (page == 1 && !out.HasPageOne) {
        out.HasPageOne = true;
        out.PageOne = data;
      }
      out.FirstBytes.emplace_back(page, data[0]);
    }
    header = (record + sectorSize - 1) / sectorSize * sectorSize;
  }
  close(fd);
  return out.PageSize != 0;
}

// The number of bytes in which two 32-bit numbers differ.
int BytesApart(uint32_t a, uint32_t b)
{
  int apart = 0;
  for (uint32_t x = a ^ b; x != 0; x >>= 8)
    apart += (x & 0xff) != 0;
  return apart;
}

// The identity a change of ours gives the file: derived from the one the journal's copy of page 1
// holds and from the checksum seed SQLite drew for that journal, so that only the change this
// journal undoes writes it.
uint32_t IdentityAfter(uint32_t identity, uint32_t seed)
{
  uint64_t z = (uint64_t{identity} << 32) | seed;
  for (;;) {
    z += 0x9e3779b97f4a7c15ull;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    const uint32_t derived = static_cast<uint32_t>(x >> 32);
    if (derived != 0 && derived != identity)
      return derived;
  }
}

bool IsBTreeKind(unsigned char kind) { return kind == 0x02 || kind == 0x05 || kind == 0x0a || kind == 0x0d; }

// Whether the file (its descriptor, its size and its first 100 bytes) is proven another than the
// one whose change the journal undoes. Only what that change cannot have altered counts, and no
// single byte that SQLite's record checksum skips (it samples every 200th byte of a page) decides
// alone: such a byte of the journal's copy of page 1 may have been damaged since, and SQLite
// plays the journal back all the same.
//
// Every change of ours writes page 1 first of all (its identity, the user version at offset 60,
// as it is), and its journal carries the proof no other tool's can (JournalProof), so its
// journal's first record is the copy of page 1, and its commit gives the file
// the identity derived from that copy's and from the journal's checksum seed (IdentityAfter).
// The journal's own file thus holds the copy's identity (the change not yet in the file) or the
// derived one (committed, or page 1 written); one byte of the copy's identity may be damaged.
// Another database, a copy of this one from before or after, a copy changed elsewhere since, or
// an export the program wrote (each gets an identity of its own) holds neither. A copy made while
// the file stood at the journal's state is that state page for page, which the journal restores.
//
// A journal without the proof, or whose first record is not page 1, was not written by this
// version of the program (an earlier one, or another tool): SQLite's own rules apply, unless its
// format proves the file another; one whose first record is page 1 may have changed the header
// in any way, and is rolled back. Such a change never gave the file another page size (that copies every page, page 1
// first). When it never wrote page 1 either (no page was taken or freed, nothing committed), its
// own file still holds page 1 as it was, with the size in pages (when the header's size is valid)
// that the journal's header gives, at least that many pages, and every b-tree page that the
// journal holds still of its kind. (SQLite cuts or extends the file to that size even when the
// journal holds no page at all.)
bool JournalOfAnotherFile(const TJournal& journal, int fd, uint64_t fileSize, const unsigned char (&now)[100])
{
  if (!HeaderOfDatabase(now))
    return true;
  if (journal.Proven && journal.FirstPage == 1 && journal.HasPageOne) {
    const uint32_t identityBefore = BigEndian32(journal.PageOne.data() + 60);
    const uint32_t identityNow = HeaderIdentity(now);
    if (BytesApart(identityBefore, identityNow) <= 1)
      return false;
    // The identity a change of ours wrote, from the copy's or from one a byte apart from it.
    if (IdentityAfter(identityBefore, journal.FirstSeed) == identityNow)
      return false;
    for (int byte = 0; byte < 4; ++byte)
      for (uint32_t value = 0; value < 256; ++value) {
        const int shift = 8 * byte;
        const uint32_t candidate = (identityBefore & ~(0xffu << shift)) | (value << shift);
        if (candidate != identityBefore && IdentityAfter(candidate, journal.FirstSeed) == identityNow)
          return false;
      }
    return true;
  }
  // Another tool's change that journaled page 1 first (a user version set first, a VACUUM) may
  // have changed anything the header holds, the page size included: SQLite's rollback.
  if (journal.FirstPage == 1)
    return false;
  const uint32_t pageSize = (uint32_t{now[16]} << 8 | now[17]) == 1 ? 65536 : (uint32_t{now[16]} << 8 | now[17]);
  if (pageSize != journal.PageSize)
    return true;
  if (journal.HasPageOne)
    return false;  // page 1 may be the change's own: its header and what it counts prove nothing
  const uint32_t headerPages = BigEndian32(now + 28);
  if (headerPages != 0 && std::memcmp(now + 24, now + 92, 4) == 0 && headerPages != journal.OriginalPages)
    return true;
  if (fileSize < uint64_t{journal.OriginalPages} * pageSize)
    return true;
  for (const auto& [page, kind] : journal.FirstBytes) {
    unsigned char current = 0;
    if (IsBTreeKind(kind) &&
        (!ReadAt(fd, &current, 1, uint64_t{page - 1} * pageSize) || current != kind))
      return true;
  }
  return false;
}

// Whether any process holds a lock on the file (by its inode, as the kernel lists them): a
// journal beside a file in use is its writer's, or is rolled back by its reader.
bool FileInUse(const struct stat& st)
{
  std::ifstream locks("/proc/locks");
  if (!locks)
    return true;  // cannot tell: left as SQLite finds it
  const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    // "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 1073741824 1073741825": the device and inode
    // in the sixth field.
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 6 && fields >> field; ++i) {
      if (field == "->")
        --i;  // a waiting lock, listed under the one it waits for
    }
    if (field.size() > inode.size() && field.compare(field.size() - inode.size(), inode.size(), inode) == 0)
      return true;
  }
  return false;
}

void ExpectIdentity(sqlite3* handle, uint32_t identity)
{
  if (const std::shared_ptr<TFileState> state = MainStateOf(handle)) {
    state->Expected = identity;
    state->Active = true;
  }
}

void ExpectNothing(sqlite3* handle)
{
  if (const std::shared_ptr<TFileState> state = MainStateOf(handle))
    state->Active = false;
}

bool WritesRefused(sqlite3* handle)
{
  const std::shared_ptr<TFileState> state = MainStateOf(handle);
  return state && (state->Refused.load() || Kept(state->Journal));
}

bool TakeRefusal(sqlite3* handle)
{
  const std::shared_ptr<TFileState> state = MainStateOf(handle);
  return state && state->Refused.load() && !state->Told.exchange(true);
}

std::string FullPath(const std::string& fileName)
{
  sqlite3_vfs* vfs = ProofVfs();
  std::vector<char> full(static_cast<size_t>(vfs->mxPathname) + 1);
  if (vfs->xFullPathname(vfs, fileName.c_str(), static_cast<int>(full.size()), full.data()) != SQLITE_OK)
    return fileName;
  return full.data();
}

bool JournalKept(const std::string& fileName) { return Kept(FullPath(fileName) + "-journal"); }

void JournalSetAside(const std::string& fileName)
{
  const std::string journal = FullPath(fileName) + "-journal";
  std::lock_guard<std::mutex> lock(StateGuard());
  KeptJournals().erase(journal);
}

void SetMainWriteHook(std::function<void(const std::string& path, TMainWrite kind)> hook)
{
  std::lock_guard<std::mutex> lock(HookGuard());
  HookSet = static_cast<bool>(hook);
  Hook() = std::move(hook);
}

}  // namespace SQLiteVfs
