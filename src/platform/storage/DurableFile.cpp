#include "platform/storage/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace eng::storage {
namespace {

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int FsyncRetrying(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Returns 0 or an errno value. A short write is not an error: the loop goes on from where it stopped.
int WriteAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write() returning 0 for a non-empty buffer makes no progress; retrying would spin forever.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// On Linux the descriptor is released even when close() reports EINTR, so retrying could close a
// descriptor another thread just opened; EINTR therefore counts as closed. Other errors (such as a
// deferred write error on a network filesystem) are real.
int CloseChecked(int fd) {
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

// The errors link() gives when the filesystem cannot hold another name for the same file.
bool LinkUnsupported(int err) {
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == EXDEV ||
           err == ENOSYS;
}

}  // namespace

std::string DescribeError(const std::string& path, int err) {
    return path + ": " + std::generic_category().message(err);
}

FileRead ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    // Non-blocking, so that a pipe put where a file should be is refused below instead of waiting for
    // a writer forever. Regular files ignore the flag.
    const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            result.missing = true;
        } else {
            result.error = DescribeError(path, errno);
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = DescribeError(path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.error = path + ": not a regular file";
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        result.error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        // The size is only a hint: the loop reads to end of file, whatever it turns out to be.
        result.text.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                result.error = DescribeError(path, errno);
                break;
            }
            if (n == 0) {
                result.ok = true;
                break;
            }
            result.text.append(buffer, static_cast<std::size_t>(n));
            if (result.text.size() > maxBytes) {
                result.error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    if (!result.ok) result.text.clear();
    return result;
}

bool WriteFileSynced(const std::string& path, std::string_view data, std::string& error) {
    // A fresh file every time: whatever stood at this name (a pipe, a link, an earlier temporary) is
    // removed rather than opened, which could block or write elsewhere.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = DescribeError(path, errno);
        return false;
    }
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        error = DescribeError(path, errno);
        return false;
    }
    int err = WriteAll(fd, data);
    if (err == 0 && FsyncRetrying(fd) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
    } else {
        err = CloseChecked(fd);
    }
    if (err != 0) {
        error = DescribeError(path, err);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

unsigned long long FreeBytes(int fd) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0) return static_cast<unsigned long long>(-1);
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

unsigned long long FreeBytesAt(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return static_cast<unsigned long long>(-1);
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

namespace {

int OpenAppendRegular(const std::string& path, std::string& error, off_t& size) {
    const int fd = OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    if (fd < 0) {
        // ENXIO: a pipe without a reader, which the non-blocking open refuses instead of waiting.
        error = errno == ENXIO ? path + ": not a regular file" : DescribeError(path, errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        ::close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

}  // namespace

bool AppendCapped(const std::string& path, std::string_view data, std::size_t maxBytes, std::string& error) {
    off_t size = 0;
    int fd = OpenAppendRegular(path, error, size);
    if (fd < 0) return false;
    if (data.empty()) {
        ::close(fd);
        return true;
    }
    if (size > 0 && static_cast<unsigned long long>(size) + data.size() > maxBytes) {
        ::close(fd);
        // Where the previous file cannot be replaced the file starts over rather than growing.
        if (::rename(path.c_str(), (path + ".1").c_str()) != 0 && ::unlink(path.c_str()) != 0) {
            error = DescribeError(path, errno);
            return false;
        }
        fd = OpenAppendRegular(path, error, size);
        if (fd < 0) return false;
    }
    if (FreeBytes(fd) < kSaveReserveBytes + data.size()) {
        ::close(fd);
        error = path + ": the disk is nearly full; the space left is kept for saving the progress";
        return false;
    }
    int err = WriteAll(fd, data);
    if (err != 0) {
        // A partial line would break the file's one-record-a-line form: cut it off again.
        [[maybe_unused]] const int cut = ::ftruncate(fd, size);
        ::close(fd);
    } else {
        err = CloseChecked(fd);
    }
    if (err != 0) {
        error = DescribeError(path, err);
        return false;
    }
    return true;
}

bool SyncDirectory(const std::string& dir, std::string& error) {
    const int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        error = DescribeError(dir, errno);
        return false;
    }
    int err = 0;
    // EINVAL: the filesystem has no way to sync a directory; there is nothing more to be done there.
    if (FsyncRetrying(fd) != 0 && errno != EINVAL) err = errno;
    ::close(fd);
    if (err != 0) {
        error = DescribeError(dir, err);
        return false;
    }
    return true;
}

bool KeepAsBackup(const std::string& current, const std::string& backup, std::string& error,
                  LinkFunction linkFunction) {
    if (linkFunction == nullptr) linkFunction = &::link;
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = DescribeError(current, errno);
        return false;
    }
    // current exists for the whole of this function, so the moment without any backup below never
    // leaves the directory without a readable copy of the settings.
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
        error = DescribeError(backup, errno);
        return false;
    }
    if (linkFunction(current.c_str(), backup.c_str()) == 0) return true;
    const int linkErr = errno;
    if (!LinkUnsupported(linkErr)) {
        error = "linking " + current + " as backup: " + DescribeError(backup, linkErr);
        return false;
    }
    // No hard links here: copy, and only let the copy take the backup's name once it is complete.
    const FileRead read = ReadWholeFile(current, static_cast<std::size_t>(-1));
    if (!read.ok) {
        error = read.missing ? DescribeError(current, ENOENT) : read.error;
        return false;
    }
    const std::string temp = backup + ".tmp";
    if (!WriteFileSynced(temp, read.text, error)) return false;
    if (::rename(temp.c_str(), backup.c_str()) != 0) {
        error = DescribeError(backup, errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReplaceFileDurably(const std::string& path, std::string_view data, std::string& error, Backup backup) {
    const std::string temp = path + ".tmp";
    // Order matters for the crash guarantee. path is never written in place: the new contents are
    // complete and synced in the temporary file before anything else changes, the backup is only a
    // second name (or a synced copy) of the current file, and the atomic rename swaps the whole new
    // file in at once.
    if (!WriteFileSynced(temp, data, error)) return false;
    if (backup == Backup::Keep && !KeepAsBackup(path, path + ".bak", error)) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = DescribeError(path, errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Until the folder is synced the rename may not survive a power loss.
    const size_t slash = path.rfind('/');
    return SyncDirectory(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)), error);
}

}  // namespace eng::storage
