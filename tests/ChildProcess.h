#pragma once
// Runs a command line in a child process and collects what it printed (stdout and stderr) and its
// exit code: how tests run the game's programs the way a player or a script does.
#include <sys/wait.h>

#include <cstdio>
#include <string>

// The game starts in its boot scene, which keeps the logo up for its minimum time and then hands over:
// at the default frame time the main scene's first frame is frame kBootFrames + 1.
inline constexpr int kBootFrames = 241;

// A --script of the game with every frame moved past the boot scene ("start@5" runs at the main
// scene's fifth frame).
inline std::string AfterBoot(const std::string& script) {
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        const size_t sign = script.find('@', at);
        if (sign == std::string::npos) break;
        size_t end = sign + 1;
        while (end < script.size() && script[end] >= '0' && script[end] <= '9') ++end;
        out += script.substr(at, sign + 1 - at) + std::to_string(std::stoi(script.substr(sign + 1, end - sign - 1)) + kBootFrames);
        at = end;
    }
    return out + script.substr(at);
}

struct ProcessResult {
    // -1 when the command could not be run or did not exit normally.
    int exitCode = -1;
    std::string output;
};

inline ProcessResult RunProcess(const std::string& commandLine) {
    ProcessResult r;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
