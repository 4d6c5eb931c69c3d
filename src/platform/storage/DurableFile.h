#pragma once
// The file operations the stored settings are built on. Each one either completes or reports why it
// did not, in text that names the path and the system's error; none of them throws.
#include <cstddef>
#include <string>
#include <string_view>

namespace eng::storage {

struct FileRead {
    // Exactly one of: the file does not exist, it was read whole (text), or reading failed (error).
    bool missing = false;
    bool ok = false;
    std::string text;
    std::string error;
};

// Reads a regular file whole. Anything that is not a regular file, or is larger than maxBytes, fails.
FileRead ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Creates or truncates path, writes all of data, fsyncs and closes it. When this returns true the
// contents are on stable storage (the directory entry is not: see SyncDirectory). On failure a file
// this call created or truncated is removed, since what it holds is partial.
bool WriteFileSynced(const std::string& path, std::string_view data, std::string& error);

// Makes renames and links inside dir durable.
bool SyncDirectory(const std::string& dir, std::string& error);

// Keeps the file at current as backup: a hard link to the same contents, or, where the filesystem
// has no hard links, a durable copy that replaces backup atomically. Nothing to do (true) when
// current does not exist. current itself is never modified. linkFunction is a seam for tests that
// need a filesystem without hard links.
using LinkFunction = int (*)(const char* from, const char* to);
bool KeepAsBackup(const std::string& current, const std::string& backup, std::string& error,
                  LinkFunction linkFunction = nullptr);

// Whether a replacement keeps the file it replaces as "<path>.bak": a second name for the same
// contents (or a synced copy where the filesystem has no hard links), for readers that fall back to it
// when the file itself cannot be read (the stored settings, the pending notifications).
enum class Backup { None, Keep };

// The one way the game and its tools replace a file. At every instant, a crash included, path reads
// as either its old or its new contents, never a part (before the first replacement with
// Backup::Keep, path.bak does): data is written and synced to path.tmp, the current file is kept as
// path.bak when asked, path.tmp is renamed over path and path's folder is synced, so that the rename
// survives a power loss. On failure error says why, naming the path and the system's error, and no
// path.tmp is left; path is left as it was unless only the final folder sync failed, when it already
// holds all of data.
bool ReplaceFileDurably(const std::string& path, std::string_view data, std::string& error,
                        Backup backup = Backup::None);

// The space the game's own logs and event files leave free on the data volume, so that saving the
// progress (a few kilobytes, written beside the old file before it is replaced) always finds room.
constexpr unsigned long long kSaveReserveBytes = 256 * 1024;

// Bytes an unprivileged writer may still use on the filesystem of the open descriptor fd (or of
// path); the largest value when it cannot be told.
unsigned long long FreeBytes(int fd);
unsigned long long FreeBytesAt(const std::string& path);

// Appends data to path, a regular file (created when missing; a pipe, device or folder at that name
// is refused without blocking). Once the file would grow past maxBytes it is renamed to "<path>.1",
// replacing the one before, and a new one is started, so it never takes more than about twice
// maxBytes. Refused, leaving the file as it was, when the write would eat into kSaveReserveBytes.
// Empty data only checks that the file can be appended to.
bool AppendCapped(const std::string& path, std::string_view data, std::size_t maxBytes, std::string& error);

// "path: system error text" for errno value err.
std::string DescribeError(const std::string& path, int err);

}  // namespace eng::storage
