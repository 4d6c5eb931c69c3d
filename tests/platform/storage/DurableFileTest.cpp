/*
 * Checks the helpers that back up, write, read and append files, using real files in the fixture's
 * folder. KeepAsBackup accepts the link call as an optional last argument, so the tests can pass
 * functions that fail with a chosen errno and reach the copying and the failing path on any file
 * system. Most helpers return success and fill an error string; ReadWholeFile returns both in one
 * result. Inode numbers tell a link from a copy, which equal text cannot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "StorageTestUtil.h"
#include "platform/storage/DurableFile.h"

namespace eng::storage_test {
namespace {

class DurableFileTest : public StorageFixture {};

// EPERM is what link() reports on a file system without hard links, so it must lead to a copy.
int LinkUnsupported(const char*, const char*) {
    errno = EPERM;
    return -1;
}

// EIO is a real fault rather than lack of support, so copying must not hide it.
int LinkBroken(const char*, const char*) {
    errno = EIO;
    return -1;
}

// Gives 0 when stat fails, so two missing paths would compare equal; compare only files known to
// exist.
ino_t Inode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(DurableFileTest, BackupIsALinkWhereLinksWorkAndACopyWhereTheyDoNot) {
    const std::string current = dir_.File("settings.json");
    const std::string backup = dir_.File("settings.json.bak");
    WriteText(current, "current contents");
    std::string error;

    // link() refuses a name that is already taken, so an older backup has to be dealt with first.
    WriteText(backup, "old backup");
    ASSERT_TRUE(storage::KeepAsBackup(current, backup, error)) << error;
    EXPECT_EQ(Inode(backup), Inode(current));

    // Written as a file of its own: writing through the link would change current as well.
    std::filesystem::remove(backup);
    WriteText(backup, "old backup");
    ASSERT_TRUE(storage::KeepAsBackup(current, backup, error, &LinkUnsupported)) << error;
    EXPECT_EQ(ReadText(backup), "current contents");
    EXPECT_NE(Inode(backup), Inode(current));
    // The full listing also shows that no temporary file stays behind.
    EXPECT_EQ(ListDir(dir_.path()), (std::set<std::string>{"settings.json", "settings.json.bak"}));
}

TEST_F(DurableFileTest, OtherLinkErrorsFailAndLeaveCurrentAlone) {
    const std::string current = dir_.File("settings.json");
    WriteText(current, "current contents");
    std::string error;
    EXPECT_FALSE(storage::KeepAsBackup(current, dir_.File("settings.json.bak"), error, &LinkBroken));
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    EXPECT_EQ(ReadText(current), "current contents");
}

TEST_F(DurableFileTest, NoCurrentFileLeavesTheBackupInPlace) {
    // Before the first save the backup may be the only good copy; it must survive.
    const std::string backup = dir_.File("settings.json.bak");
    WriteText(backup, "only copy");
    std::string error;
    // Having nothing to back up counts as success.
    EXPECT_TRUE(storage::KeepAsBackup(dir_.File("settings.json"), backup, error));
    EXPECT_EQ(ReadText(backup), "only copy");
}

TEST_F(DurableFileTest, WriteReplacesContentsAndReportsThePathOnFailure) {
    const std::string path = dir_.File("file");
    // The old text is longer, so a write that did not shorten the file would leave its tail.
    WriteText(path, "a much longer previous content");
    std::string error;
    ASSERT_TRUE(storage::WriteFileSynced(path, "short", error)) << error;
    EXPECT_EQ(ReadText(path), "short");

    const std::string big(1 << 20, 'x');
    ASSERT_TRUE(storage::WriteFileSynced(path, big, error)) << error;
    EXPECT_EQ(ReadText(path), big);

    const std::string unreachable = dir_.File("missing/file");
    EXPECT_FALSE(storage::WriteFileSynced(unreachable, "x", error));
    EXPECT_EQ(error, unreachable + ": No such file or directory");
}

TEST_F(DurableFileTest, ReadDistinguishesMissingFromUnreadable) {
    const storage::FileRead missing = storage::ReadWholeFile(dir_.File("none"), 100);
    EXPECT_TRUE(missing.missing);
    EXPECT_FALSE(missing.ok);

    // One byte over the limit of 100.
    WriteText(dir_.File("big"), std::string(101, 'x'));
    const storage::FileRead tooBig = storage::ReadWholeFile(dir_.File("big"), 100);
    EXPECT_FALSE(tooBig.ok);
    EXPECT_FALSE(tooBig.missing);
    EXPECT_NE(tooBig.error.find("larger than"), std::string::npos);

    // A folder exists, so it is unreadable rather than missing.
    const storage::FileRead directory = storage::ReadWholeFile(dir_.path(), 100);
    EXPECT_FALSE(directory.ok);
    EXPECT_FALSE(directory.missing);
}

// Appending (the social events): a pipe or folder at the name is refused at once, and the file is
// rotated once it would pass its cap, one previous file kept.
TEST_F(DurableFileTest, AppendTakesRegularFilesOnlyAndRotatesAtItsCap) {
    // Opening a pipe for writing normally waits for a reader, and there is none here.
    ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0644), 0);
    std::string error;
    EXPECT_FALSE(storage::AppendCapped(dir_.File("pipe"), "line\n", 100, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(storage::AppendCapped(dir_.path(), "", 100, error));

    const std::string file = dir_.File("events.jsonl");
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(storage::AppendCapped(file, std::to_string(i % 10) + "23456789\n", 100, error));
    EXPECT_EQ(storage::ReadWholeFile(file, 1000).text.size(), 100u);
    EXPECT_EQ(storage::ReadWholeFile(file + ".1", 1000).text.size(), 100u);
    EXPECT_EQ(storage::ReadWholeFile(file, 1000).text.substr(0, 10), "023456789\n");
}

}  // namespace
}  // namespace eng::storage_test
