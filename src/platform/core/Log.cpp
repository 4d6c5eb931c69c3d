#include "platform/core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

namespace eng {
namespace {

constexpr unsigned long long kLogReserveBytes = 256 * 1024;

struct LogState {
    std::vector<std::pair<int, Log::Sink>> sinks;
    int nextId = 1;
    bool toStderr = true;
    int fd = -1;
    std::string path;
    std::size_t maxBytes = Log::kDefaultMaxFileBytes;
    std::size_t written = 0;
    // Lines not written to the file for want of space since the last one that was.
    unsigned long long leftOut = 0;
    // The last line written to stderr and the file, and how many identical ones followed it unwritten.
    std::string lastText;
    int repeats = 0;

    ~LogState();
};

LogState& State() {
    static LogState state;
    return state;
}

// Background loaders may log while the main thread does. Recursive: a sink may log in turn.
std::recursive_mutex& Lock() {
    static std::recursive_mutex mutex;
    return mutex;
}

int OpenLogFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A full disk or a removed file loses log lines, never the game: errors are ignored.
void WriteAllIgnoringErrors(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void WriteFileLine(LogState& s, const std::string& text) {
    if (s.fd < 0) return;
    const std::size_t size = text.size() + 1;
    if (s.written > 0 && s.written + size > s.maxBytes) {
        // Keep one previous file: the newest lines say what happened last.
        ::close(s.fd);
        s.fd = -1;
        // Where the previous file cannot be replaced (a folder took its name), the log starts over
        // rather than growing past its cap.
        const bool rotated = ::rename(s.path.c_str(), (s.path + ".1").c_str()) == 0;
        s.fd = OpenLogFile(s.path);
        s.written = 0;
        if (s.fd < 0) return;
        if (!rotated && ::ftruncate(s.fd, 0) != 0) {
            ::close(s.fd);
            s.fd = -1;
            return;
        }
    }
    // The last space of the data volume belongs to the progress saves: the log stops short of it (the
    // same reserve as storage::kSaveReserveBytes; stderr still gets every line).
    struct statvfs volume {};
    if (::fstatvfs(s.fd, &volume) == 0 &&
        static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize < kLogReserveBytes + size) {
        ++s.leftOut;
        return;
    }
    // Whoever reads the file learns that lines are missing, and why.
    if (s.leftOut > 0) {
        const std::string note = "WARN Log: " + std::to_string(s.leftOut) +
                                 (s.leftOut == 1 ? " line" : " lines") +
                                 " left out of this file while the disk was nearly full\n";
        WriteAllIgnoringErrors(s.fd, note);
        s.written += note.size();
        s.leftOut = 0;
    }
    WriteAllIgnoringErrors(s.fd, text + '\n');
    s.written += size;
}

void Emit(LogState& s, const std::string& text) {
    if (s.toStderr) std::fprintf(stderr, "%s\n", text.c_str());
    WriteFileLine(s, text);
}

// Writes the count of the identical lines that were folded into the last one, if any.
void FlushRepeats(LogState& s) {
    if (s.repeats == 0) return;
    Emit(s, s.lastText + " [repeated " + std::to_string(s.repeats) + " more time" + (s.repeats == 1 ? "" : "s") +
                "]");
    s.repeats = 0;
}

LogState::~LogState() {
    // A run of repeats still folded at exit is counted, so the last lines are not silently lost.
    FlushRepeats(*this);
    if (fd >= 0) ::close(fd);
}

}  // namespace

const char* ToString(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARN";
        case LogLevel::Error:
            return "ERROR";
    }
    return "?";
}

std::string Log::Format(const LogLine& line) {
    std::string out = ToString(line.level);
    out += ' ';
    out += line.source;
    out += ": ";
    out += line.message;
    return out;
}

void Log::Info(std::string_view source, std::string_view message) {
    Write(LogLevel::Info, source, message);
}
void Log::Warning(std::string_view source, std::string_view message) {
    Write(LogLevel::Warning, source, message);
}
void Log::Error(std::string_view source, std::string_view message) {
    Write(LogLevel::Error, source, message);
}

void Log::Write(LogLevel level, std::string_view source, std::string_view message) {
    std::lock_guard lock(Lock());
    LogState& s = State();
    LogLine line{level, std::string(source), std::string(message)};
    if (s.toStderr || s.fd >= 0) {
        std::string text = Format(line);
        if (text == s.lastText) {
            if (++s.repeats >= Log::kFoldReport) FlushRepeats(s);
        } else {
            FlushRepeats(s);
            Emit(s, text);
            s.lastText = std::move(text);
        }
    }
    for (auto& [id, sink] : s.sinks) sink(line);
}

int Log::AddSink(Sink sink) {
    std::lock_guard lock(Lock());
    LogState& s = State();
    const int id = s.nextId++;
    s.sinks.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    std::lock_guard lock(Lock());
    auto& sinks = State().sinks;
    std::erase_if(sinks, [id](const auto& entry) { return entry.first == id; });
}

void Log::SetStderr(bool on) {
    std::lock_guard lock(Lock());
    State().toStderr = on;
}

bool Log::SetFile(const std::string& path, std::size_t maxBytes) {
    std::lock_guard lock(Lock());
    LogState& s = State();
    FlushRepeats(s);
    s.lastText.clear();
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.path = path;
    s.maxBytes = maxBytes;
    s.written = 0;
    if (path.empty()) return true;
    s.fd = OpenLogFile(path);
    if (s.fd < 0) return false;
    struct stat info {};
    if (::fstat(s.fd, &info) == 0) s.written = static_cast<std::size_t>(info.st_size);
    return true;
}

LogCapture::LogCapture() : id_(Log::AddSink([this](const LogLine& line) { lines_.push_back(line); })) {}
LogCapture::~LogCapture() {
    Log::RemoveSink(id_);
}

int LogCapture::Count(std::string_view text) const {
    int n = 0;
    for (const auto& line : lines_) n += line.message.find(text) != std::string::npos;
    return n;
}

int LogCapture::Count(LogLevel level, std::string_view text) const {
    int n = 0;
    for (const auto& line : lines_) n += line.level == level && line.message.find(text) != std::string::npos;
    return n;
}

int LogCapture::Count(LogLevel level) const {
    int n = 0;
    for (const auto& line : lines_) n += line.level == level;
    return n;
}

std::string LogCapture::Dump() const {
    std::string out;
    for (const auto& line : lines_) {
        out += Log::Format(line);
        out += '\n';
    }
    return out;
}

}  // namespace eng
