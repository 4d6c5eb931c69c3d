#pragma once
// One log path for the whole program. Every line has a level and a source (the subsystem, or the
// object and component that raised it) and goes to every installed sink: stderr, the log file in the
// data directory, and capture sinks that tests install to read what was said.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string source;
    std::string message;
};

const char* ToString(LogLevel level);

class Log {
public:
    using Sink = std::function<void(const LogLine&)>;

    static void Info(std::string_view source, std::string_view message);
    static void Warning(std::string_view source, std::string_view message);
    static void Error(std::string_view source, std::string_view message);
    static void Write(LogLevel level, std::string_view source, std::string_view message);

    // Sinks are identified by the id AddSink returns. Sinks may not add or remove sinks while called.
    static int AddSink(Sink sink);
    static void RemoveSink(int id);

    // stderr is on by default; tests turn it off to keep their output readable.
    static void SetStderr(bool on);
    // Appends to this file from now on; an empty path closes it. Returns false when it cannot be opened
    // (or is not a regular file: a pipe or device is refused without blocking). Once the file reaches
    // maxBytes it is renamed to "<path>.1", replacing the one before, and a new file is started, so the
    // log never takes more than about twice maxBytes of the disk.
    static bool SetFile(const std::string& path, std::size_t maxBytes = kDefaultMaxFileBytes);
    static constexpr std::size_t kDefaultMaxFileBytes = 1024 * 1024;

    // stderr and the file fold a run of identical lines into the first one and, when the run ends (or
    // every kFoldReport repeats), one line saying how many followed. Sinks see every line.
    static constexpr int kFoldReport = 10000;

    // The text a sink writes for a line: "LEVEL source: message".
    static std::string Format(const LogLine& line);
};

// Records every line while alive; the usual way for a test to check what was logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return lines_; }
    // Number of lines whose message contains text (at the given level, or any level).
    int Count(std::string_view text) const;
    int Count(LogLevel level, std::string_view text) const;
    int Count(LogLevel level) const;
    bool Contains(std::string_view text) const { return Count(text) > 0; }
    void Clear() { lines_.clear(); }
    // All lines, formatted, one a line: for assertion messages.
    std::string Dump() const;

private:
    std::vector<LogLine> lines_;
    int id_;
};

}  // namespace eng
