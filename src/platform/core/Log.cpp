#include "platform/core/Log.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

namespace eng {
namespace {

struct LogState {
    std::vector<std::pair<int, Log::Sink>> sinks;
    int nextId = 1;
    bool toStderr = true;
    std::unique_ptr<std::ofstream> file;
};

LogState& State() {
    static LogState state;
    return state;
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
    LogState& s = State();
    LogLine line{level, std::string(source), std::string(message)};
    if (s.toStderr || s.file) {
        const std::string text = Format(line);
        if (s.toStderr) std::fprintf(stderr, "%s\n", text.c_str());
        if (s.file) {
            *s.file << text << '\n';
            s.file->flush();
        }
    }
    for (auto& [id, sink] : s.sinks) sink(line);
}

int Log::AddSink(Sink sink) {
    LogState& s = State();
    const int id = s.nextId++;
    s.sinks.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    auto& sinks = State().sinks;
    std::erase_if(sinks, [id](const auto& entry) { return entry.first == id; });
}

void Log::SetStderr(bool on) {
    State().toStderr = on;
}

bool Log::SetFile(const std::string& path) {
    LogState& s = State();
    s.file.reset();
    if (path.empty()) return true;
    auto file = std::make_unique<std::ofstream>(path, std::ios::app);
    if (!*file) return false;
    s.file = std::move(file);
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
