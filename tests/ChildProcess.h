#pragma once
// Runs a command line in a child process and collects what it printed (stdout and stderr) and its
// exit code: how tests run the game's programs the way a player or a script does.
#include <sys/wait.h>

#include <cstdio>
#include <string>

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
