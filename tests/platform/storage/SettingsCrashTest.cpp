// Kills a process that is saving settings at arbitrary moments and checks that what is left on disk
// always reads back as a completed save, never older than the last one the process reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "StorageTestUtil.h"
#include "platform/storage/Settings.h"

namespace eng::storage_test {
namespace {

using Json = nlohmann::json;

// The padding written with value n: a few kilobytes, so that a save takes a moment, and tied to n so
// a file mixing two saves would show.
std::string PadFor(int n) {
    return std::string(6000, static_cast<char>('a' + n % 26)) + std::to_string(n);
}

// Child messages on the pipe: a completed save's n, or one of these.
constexpr int kOpenFailed = -1;
constexpr int kSaveFailed = -2;

[[noreturn]] void RunSaver(const std::string& dir, int reportFd) {
    Settings settings;
    if (!settings.Open(dir)) {
        const int message = kOpenFailed;
        (void)!::write(reportFd, &message, sizeof message);
        ::_exit(1);
    }
    int n = settings.GetInt("n");
    // Bounded, though the parent kills it long before the end.
    for (int round = 0; round < 1000000; ++round) {
        ++n;
        settings.SetInt("n", n);
        settings.SetString("pad", PadFor(n));
        const int message = settings.Save() ? n : kSaveFailed;
        // Four bytes are below PIPE_BUF, so each report arrives whole or not at all.
        if (::write(reportFd, &message, sizeof message) != sizeof message || message < 0) ::_exit(1);
    }
    ::_exit(0);
}

// Reads every whole report waiting in the pipe; remembers the last one.
void Drain(int fd, std::optional<int>& last, bool& childFailed) {
    int message = 0;
    while (::read(fd, &message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
        if (message < 0) childFailed = true;
        last = message;
    }
}

// The n stored in a file with the expected shape, or nothing (with the reason added as a failure).
std::optional<int> StoredN(const std::string& path) {
    const Json doc = Json::parse(ReadText(path), nullptr, false);
    if (!doc.is_object() || !doc.contains("int") || !doc["int"].is_object() || !doc["int"].contains("n") ||
        !doc["int"]["n"].is_number_integer() || !doc.contains("string") || !doc["string"].is_object()) {
        ADD_FAILURE() << path << " is not a complete settings file:\n" << ReadText(path).substr(0, 200);
        return std::nullopt;
    }
    const int n = doc["int"]["n"].get<int>();
    EXPECT_EQ(doc["string"].value("pad", std::string()), PadFor(n)) << path << " mixes two saves";
    return n;
}

class SettingsCrashTest : public StorageFixture {};

TEST_F(SettingsCrashTest, KillDuringSavesLeavesTheLastCompletedSaveOrNewer) {
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> delayMicros(0, 4000);
    // The n the files held when the previous child was started: the next child counts on from it.
    int known = 0;
    int reportsSeen = 0;
    for (int iteration = 0; iteration < 40; ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            RunSaver(dir_.path(), fds[1]);
        }
        ::close(fds[1]);

        // From killing it at once to letting a handful of saves complete.
        std::optional<int> last;
        bool childFailed = false;
        // Every fourth child first gets one save done, however slow the machine is, so the rounds are
        // never all killed before their first save (a bounded wait; the child saves in a loop).
        if (iteration % 4 == 1) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!last && !childFailed && std::chrono::steady_clock::now() < limit) {
                Drain(fds[0], last, childFailed);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        const auto wait = std::chrono::microseconds(iteration == 0 ? 0 : delayMicros(random));
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            Drain(fds[0], last, childFailed);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Once the child is gone its end of the pipe is closed, so this reads what is left.
        Drain(fds[0], last, childFailed);
        ::close(fds[0]);
        ASSERT_FALSE(childFailed) << "the child's Open or Save failed";

        const int completed = last.value_or(known);
        if (last) ++reportsSeen;
        std::optional<int> stored;
        if (Exists(dir_.File("settings.json"))) {
            stored = StoredN(dir_.File("settings.json"));
        } else if (Exists(dir_.File("settings.json.bak"))) {
            stored = StoredN(dir_.File("settings.json.bak"));
        } else {
            EXPECT_FALSE(last) << "a save was reported but no file exists";
            continue;
        }
        ASSERT_TRUE(stored);
        // At least the last reported save; at most the one that was in progress when killed.
        EXPECT_GE(*stored, completed);
        EXPECT_LE(*stored, completed + 1);
        known = *stored;
        EXPECT_TRUE(NamesStartingWith(dir_.path(), "settings.json.corrupt-").empty());
        EXPECT_TRUE(NamesStartingWith(dir_.path(), "settings.json.bak.corrupt-").empty());
    }
    // The test only means something if the children got some saves done.
    EXPECT_GT(reportsSeen, 0);

    LogCapture log;
    Settings settings;
    EXPECT_TRUE(settings.Open(dir_.path())) << log.Dump();
    EXPECT_EQ(settings.GetInt("n"), known);
}

}  // namespace
}  // namespace eng::storage_test
