/*
 * Checks which source decides the data directory: the command line first, then three environment
 * variables in order, then a fallback relative to the working directory. Each row puts its values
 * into the real process environment through ScopedEnv, calls ResolveDataDir and restores the
 * environment at the end of the loop body. An empty variable counts the same as an unset one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/storage/DataDir.h"

namespace eng {
namespace {

// Sets or unsets one environment variable for a scope and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer from getenv may become invalid once setenv
        // or unsetenv runs.
        if (const char* old = std::getenv(name)) old_ = old;
        // A null value removes the variable, which differs from setting it to an empty string.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used
    // below do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataDirTest, PrecedenceOfTheSources) {
    struct Case {
        const char* commandLine;
        const char* dataDirEnv;
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/cli", "/env", "/xdg", "/home/u", "/cli"},
        {"", "/env", "/xdg", "/home/u", "/env"},
        {"", "", "/xdg", "/home/u", "/xdg/eggtrain"},
        {"", nullptr, "/xdg", "/home/u", "/xdg/eggtrain"},
        {"", nullptr, "", "/home/u", "/home/u/.local/share/eggtrain"},
        {"", nullptr, nullptr, "/home/u", "/home/u/.local/share/eggtrain"},
        {"", nullptr, nullptr, "", "./eggtrain-data"},
        {"", nullptr, nullptr, nullptr, "./eggtrain-data"},
        {"relative/dir", nullptr, nullptr, nullptr, "relative/dir"},
    };
    for (const Case& c : cases) {
        ScopedEnv dataDir("EGGTRAIN_DATA_DIR", c.dataDirEnv);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(ResolveDataDir(c.commandLine), c.expected)
            << "cli='" << c.commandLine << "' env=" << (c.dataDirEnv ? c.dataDirEnv : "(unset)")
            << " xdg=" << (c.xdgDataHome ? c.xdgDataHome : "(unset)")
            << " home=" << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace eng
