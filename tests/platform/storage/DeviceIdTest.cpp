/*
 * Checks that a device identifier is created once per directory, read back unchanged afterwards,
 * and replaced with a warning when the stored text is not a valid one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/storage/DeviceId.h"
#include "TempDir.h"

namespace {

TEST(DeviceIdTest, MadeOnceKeptAndRemadeWhenTheFileIsBroken) {
    eng::Log::SetStderr(false);
    eng::LogCapture log;
    eng::test::TempDir tmp;
    const std::string dir = tmp.path();
    const std::string first = eng::DeviceIdentifier(dir + "/a");
    EXPECT_TRUE(eng::IsUuid(first)) << first;
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the version digit (8 + 1 + 4 + 1), and 4
    // marks a random one.
    EXPECT_EQ(first[14], '4');
    std::ifstream stored(dir + "/a/device-id");
    std::string text;
    std::getline(stored, text);
    EXPECT_EQ(text, first);
    EXPECT_EQ(eng::DeviceIdentifier(dir + "/a"), first);

    // Another installation gets another identifier; a file that holds no identifier is replaced.
    std::filesystem::create_directories(dir + "/b");
    // The directory has to exist first, since ofstream does not create it.
    std::ofstream(dir + "/b/device-id") << "'; DROP TABLE users; --\n";
    const std::string second = eng::DeviceIdentifier(dir + "/b");
    EXPECT_TRUE(eng::IsUuid(second));
    EXPECT_NE(second, first);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "does not hold a device identifier"), 1) << log.Dump();
    eng::Log::SetStderr(true);
}

}  // namespace
