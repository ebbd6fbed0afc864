// The file system under the program's SQLite connections, and what it knows of SQLite's rollback
// journals: a VFS that passes every call to the default one and writes a proof into each journal
// header it writes, a reader of the records SQLite would play back, and the test of whether a
// journal left beside a file belongs to another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

struct sqlite3;
struct sqlite3_vfs;

namespace SQLiteVfs {

uint32_t BigEndian32(const unsigned char* bytes);
// The bytes at the offset, all of them, or false.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset);
// Whether the first 100 bytes of a file begin as an SQLite database.
bool HeaderOfDatabase(const unsigned char (&header)[100]);
// The file's identity: the header's user version, a big-endian 32-bit number at offset 60.
constexpr uint64_t IdentityOffset = 60;
uint32_t HeaderIdentity(const unsigned char (&header)[100]);

// The VFS every connection of the program opens its files through (registered on first use, not
// as the default).
sqlite3_vfs* ProofVfs();

// The write check of a connection's main file, opened through ProofVfs. While a transaction
// expects an identity there (from the identity it found as it began until it ends), every write
// and cut of the file asks first, through the file's own descriptor, that the file still holds
// that identity (or, once the transaction itself wrote one, the one it wrote): another file
// copied over it since holds another. The first write refused fails with an I/O error and
// refuses every later write, cut and sync of that descriptor, and the journal of the change
// beside the file is kept as it is (neither written, cut nor removed) until it is set aside:
// nothing more of the change, its rollback included, reaches the file put in place.
void ExpectIdentity(sqlite3* handle, uint32_t identity);
void ExpectNothing(sqlite3* handle);
// Whether the connection's main file refuses writes: a write was refused, or the journal beside
// it is kept.
bool WritesRefused(sqlite3* handle);
// True the first time it is asked after a write of the connection was refused.
bool TakeRefusal(sqlite3* handle);
// Whether the journal beside the file is the kept journal of a refused change.
bool JournalKept(const std::string& fileName);
// The kept journal beside the file was set aside: a journal of that name is written again.
void JournalSetAside(const std::string& fileName);
// For a test: called with the file's full path before each write, cut or sync of a main file
// opened through ProofVfs, before it is checked; none when empty.
enum class TMainWrite { Write, Truncate, Sync };
void SetMainWriteHook(std::function<void(const std::string& path, TMainWrite kind)> hook);

// What a rollback journal holds, as far as telling whose it is needs. A journal is a run of
// segments, each a header (magic, number of records, checksum seed, the file's size in pages
// before the change, and in the first one the sector and page sizes) padded to the sector size,
// followed by its records: a page number, the page as it was before the change, and a checksum of
// the seed and every 200th byte of the page. Only the records SQLite would play back are read:
// playback ends at the first record that is no page or fails its checksum, as SQLite's does, and
// skips pages beyond the size the first header gives.
struct TJournal {
  uint32_t PageSize = 0;
  uint32_t FirstSeed = 0;      // the checksum seed of the first header
  uint32_t OriginalPages = 0;  // the file's size in pages when the change began
  bool Proven = false;         // written through ProofVfs, with its proof
  bool HasPageOne = false;
  // The page of the first record played back: page 1 in every journal of this version's changes.
  uint32_t FirstPage = 0;
  std::vector<unsigned char> PageOne;  // the first copy of page 1 played back
  // Each page played back before its change, by number, with its first byte: the kind of a
  // b-tree page.
  std::vector<std::pair<uint32_t, unsigned char>> FirstBytes;
};

// False when the file is no journal SQLite would play back (its first header is not one).
bool ReadJournal(const std::string& journal, TJournal& out);

// The identity a change of ours gives the file: derived from the one the journal's copy of page 1
// holds and from the checksum seed SQLite drew for that journal, so that only the change this
// journal undoes writes it.
uint32_t IdentityAfter(uint32_t identity, uint32_t seed);

// Whether the file (its descriptor, its size and its first 100 bytes) is proven another than the
// one whose change the journal undoes (see the definition for the reasoning).
bool JournalOfAnotherFile(const TJournal& journal, int fd, uint64_t fileSize, const unsigned char (&now)[100]);

// Whether any process holds a lock on the file (by its inode, as the kernel lists them): a
// journal beside a file in use is its writer's, or is rolled back by its reader.
bool FileInUse(const struct stat& st);

}  // namespace SQLiteVfs
