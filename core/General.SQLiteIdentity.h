// The identity of the program's database file and what reads it: the number in the file's header
// (its user version) that tells the file a connection knows from any other put in its place, read
// from the file itself past SQLite's cache, renewed by every commit from the journal it writes,
// and followed by the other connections of the process on the same file; and the readers of the
// file's content, without whose reading nothing is written into a file put in place. The
// operations are TSQLiteDB's (see its header); these are what they share.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct sqlite3;
class TSQLiteDB;

namespace SQLiteIdentity {

// The first 100 bytes of the connection's main file as they are on disk, read through the
// connection's own file descriptor: another descriptor of the file, once closed, would let go of
// every lock the process holds on it. A file shorter than that reads as zeros beyond its end.
bool ReadFileHeader(sqlite3* handle, unsigned char (&header)[100]);
// Whether the connection's main file is empty, by its own descriptor.
bool EmptyFile(sqlite3* handle);
// A new identity drawn at random, never 0 and never the one given.
uint32_t RandomIdentity(uint32_t avoid);
// Every connection of the process, so that one's commit is followed by the others on its file.
// Never destroyed: a connection kept until the process ends (the program's own) leaves it then.
std::mutex& ConnectionsGuard();
std::vector<TSQLiteDB*>& Connections();

}  // namespace SQLiteIdentity
