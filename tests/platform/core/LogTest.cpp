// The log file: repeated lines folded, the file capped, odd files refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/storage/StorageTestUtil.h"

namespace eng::test {
namespace {

using storage_test::ReadText;
using storage_test::TempDir;

// Drives the static Log interface against real files in a temporary directory and checks what
// reaches the disk. Log settings outlive a single test, so the fixture mutes stderr beforehand and
// resets both file and stderr afterwards. A test points the log at a path, writes messages, then
// reads the file back by size, as text or split by Lines, which yields only text ended by a
// newline and drops an unterminated tail.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetStderr(false); }
    void TearDown() override {
        Log::SetFile("");
        Log::SetStderr(true);
    }
    TempDir dir_;
};

TEST_F(LogFileTest, RepeatedLinesAreFoldedIntoOneWithACount) {
    const std::string path = dir_.File("game.log");
    ASSERT_TRUE(Log::SetFile(path));
    LogCapture capture;
    // The first of the 500 is written in full and the other 499 are only counted, until the
    // different line that follows ends the run. A single count line is expected, so this relies on
    // Log::kFoldReport not being below 499.
    for (int i = 0; i < 500; ++i) Log::Error("Eggy", "null reference: gone");
    Log::Info("Game", "next");
    Log::Info("Game", "next");
    Log::Info("Game", "last");
    Log::SetFile("");
    EXPECT_EQ(Lines(ReadText(path)), (std::vector<std::string>{
                                          "ERROR Eggy: null reference: gone",
                                          "ERROR Eggy: null reference: gone [repeated 499 more times]",
                                          "INFO Game: next",
                                          "INFO Game: next [repeated 1 more time]",
                                          "INFO Game: last",
                                      }));
    // In-process readers of the log still see every line.
    EXPECT_EQ(capture.Count(LogLevel::Error, "gone"), 500);
}

TEST_F(LogFileTest, AnEndlessRunOfRepeatsIsStillCountedNowAndThen) {
    const std::string path = dir_.File("game.log");
    ASSERT_TRUE(Log::SetFile(path));
    // One full line plus 2 * kFoldReport repeats gives two interim reports, hence three lines. The
    // file is read while still in use, so no closing step can have produced them.
    for (int i = 0; i < 2 * Log::kFoldReport + 1; ++i) Log::Error("Eggy", "stuck");
    const auto lines = Lines(ReadText(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "ERROR Eggy: stuck [repeated " + std::to_string(Log::kFoldReport) + " more times]");
}

TEST_F(LogFileTest, TheFileIsRotatedAtItsSizeKeepingOnePreviousFile) {
    const std::string path = dir_.File("game.log");
    ASSERT_TRUE(Log::SetFile(path, 1000));
    // The number makes every line different, so nothing is folded. A line takes at most 43 bytes
    // with its newline, so a file rotated at 1000 should be full to within one line, well above
    // the 900 checked below.
    for (int i = 0; i < 1000; ++i) Log::Info("Game", "line " + std::to_string(i) + " of forty-odd bytes....");
    Log::SetFile("");
    const auto current = std::filesystem::file_size(path);
    const auto previous = std::filesystem::file_size(path + ".1");
    EXPECT_LE(current, 1000u);
    EXPECT_LE(previous, 1000u);
    EXPECT_GT(previous, 900u);
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    // The newest lines are the ones kept.
    EXPECT_EQ(Lines(ReadText(path)).back(), "INFO Game: line 999 of forty-odd bytes....");

    // A file already over the size (from an earlier run) is rotated before the first new line.
    ASSERT_TRUE(Log::SetFile(path + ".1", 100));
    Log::Info("Game", "fresh");
    EXPECT_EQ(ReadText(path + ".1"), "INFO Game: fresh\n");
}

TEST_F(LogFileTest, TheCapHoldsWhenThePreviousFileCannotBeReplaced) {
    const std::string path = dir_.File("game.log");
    // A folder with something in it cannot be overwritten by renaming a file onto it, so rotation
    // has nowhere to put the old file.
    std::filesystem::create_directories(path + ".1/occupied");
    ASSERT_TRUE(Log::SetFile(path, 1000));
    for (int i = 0; i < 1000; ++i) Log::Info("Game", "line " + std::to_string(i) + " of forty-odd bytes....");
    EXPECT_LE(std::filesystem::file_size(path), 1000u);
}

TEST_F(LogFileTest, APipeOrFolderIsRefusedWithoutBlocking) {
    // Opening a pipe for writing normally waits for a reader, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(dir_.File("pipe.log").c_str(), 0600), 0);
    EXPECT_FALSE(Log::SetFile(dir_.File("pipe.log")));
    std::filesystem::create_directory(dir_.File("dir.log"));
    EXPECT_FALSE(Log::SetFile(dir_.File("dir.log")));
    Log::Info("Game", "goes nowhere, harmlessly");
}

}  // namespace
}  // namespace eng::test
