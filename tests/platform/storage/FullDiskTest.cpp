// The data folder on a small volume of its own (a 1 MB tmpfs; skipped where mounting is not allowed):
// the game's own log and event files never take the space a save needs, and saves that fail are said
// once, in the log and on screen, and retried quietly.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ChildProcess.h"
#include "GameFixture.h"
#include "platform/social/SocialSdk.h"
#include "platform/storage/DurableFile.h"
#include "platform/ui/Notice.h"
#include "platform/ui/Widgets.h"

namespace {

namespace fs = std::filesystem;

class FullDiskTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        volume = dataDir + "/volume";
        fs::create_directories(volume);
        if (::mount("eggtrain-test", volume.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        eng::Log::SetFile("");
        world.reset();
        if (mounted) ::umount2(volume.c_str(), MNT_DETACH);
        GameFixture::TearDown();
    }
    std::string volume;
    bool mounted = false;
};

TEST_F(FullDiskTest, LogAndSocialEventsLeaveRoomForTheSaves) {
    ASSERT_TRUE(eng::Log::SetFile(volume + "/eggtrain.log"));
    eng::SocialSdk& sdk = world->AddSystem<eng::SocialSdk>(volume);
    sdk.Init(nullptr);
    Frames(1);
    ASSERT_TRUE(sdk.IsInitialized()) << log.Dump();
    // Far more than the volume holds: 3 MB of log and about 2 MB of events.
    const std::string filler(200, 'x');
    for (int i = 0; i < 15000; ++i) {
        eng::Log::Info("Test", std::to_string(i) + filler);
        if (i % 2 == 0) sdk.LogAppEvent("Start", std::nullopt, {{"Level", std::to_string(i) + filler}});
    }
    EXPECT_GE(eng::storage::FreeBytesAt(volume), eng::storage::kSaveReserveBytes - 4096);
    EXPECT_LE(fs::file_size(volume + "/social-events.jsonl"), eng::SocialSdk::kMaxEventsBytes);
    eng::Settings settings;
    ASSERT_TRUE(settings.Open(volume));
    for (int i = 0; i < 200; ++i) settings.SetString("key" + std::to_string(i), filler);
    EXPECT_TRUE(settings.Save()) << log.Dump();

    // Once there is room again the log says how many lines it left out.
    fs::remove(volume + "/social-events.jsonl");
    fs::remove(volume + "/eggtrain.log.1");
    eng::Log::Info("Test", "room again");
    std::ifstream in(volume + "/eggtrain.log");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" lines left out of this file while the disk was nearly full\nINFO Test: room again"),
              std::string::npos);
}

TEST_F(FullDiskTest, AFailingSaveIsSaidOnceOnScreenAndInTheLogThenRetriedQuietly) {
    ASSERT_TRUE(prefs().Open(volume));
    world->CreateObject("Screen").AddComponent<eng::Canvas>();
    // Someone else's file takes every byte.
    {
        std::ofstream junk(volume + "/junk", std::ios::binary);
        const std::string block(4096, 'j');
        while (junk.write(block.data(), block.size())) {
        }
    }
    log.Clear();
    for (int level = 1; level <= 20; ++level) {
        prefs().SetInt("Level", level);
        Frames(60);
    }
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "the progress is not stored, retrying quietly"), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1) << log.Dump();
    EXPECT_NE(eng::NoticeText(eng::SaveFailureNotice::kName).find("progress cannot be saved"), std::string::npos);

    fs::remove(volume + "/junk");
    Frames(60 * 10);
    EXPECT_EQ(log.Count(eng::LogLevel::Info, "settings saved again"), 1) << log.Dump();
    EXPECT_FALSE(prefs().Dirty());
    EXPECT_EQ(eng::NoticeText(eng::SaveFailureNotice::kName), "");
    eng::Settings reread;
    ASSERT_TRUE(reread.Open(volume));
    EXPECT_EQ(reread.GetInt("Level"), 20);
}

// Fills the volume, leaving about `left` bytes free.
void FillLeaving(const std::string& volume, unsigned long long left) {
    std::ofstream junk(volume + "/junk", std::ios::binary);
    const std::string block(4096, 'j');
    while (eng::storage::FreeBytesAt(volume) > left + block.size() && junk.write(block.data(), block.size()))
        junk.flush();
}

int ErrorLines(const std::string& output) {
    int n = 0;
    for (size_t at = output.find("ERROR "); at != std::string::npos; at = output.find("ERROR ", at + 1)) ++n;
    return n;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replacing a file with more than the volume holds fails with the reason and leaves the old contents
// whole and no temporary behind; once there is room the new contents arrive whole.
TEST_F(FullDiskTest, AReplacementThatDoesNotFitLeavesTheOldFileWhole) {
    using eng::storage::Backup;
    const std::string path = volume + "/file";
    const std::string before(100 * 1024, 'o'), after(300 * 1024, 'n');
    for (const Backup backup : {Backup::None, Backup::Keep}) {
        SCOPED_TRACE(backup == Backup::Keep ? "keeping a backup" : "without a backup");
        std::string error;
        ASSERT_TRUE(eng::storage::ReplaceFileDurably(path, before, error, backup)) << error;
        FillLeaving(volume, 64 * 1024);
        EXPECT_FALSE(eng::storage::ReplaceFileDurably(path, after, error, backup));
        EXPECT_EQ(error, path + ".tmp: No space left on device");
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_FALSE(fs::exists(path + ".tmp"));

        fs::remove(volume + "/junk");
        ASSERT_TRUE(eng::storage::ReplaceFileDurably(path, after, error, backup)) << error;
        EXPECT_EQ(ReadAll(path), after);
        EXPECT_EQ(fs::exists(path + ".bak"), backup == Backup::Keep);
        if (backup == Backup::Keep) {
            EXPECT_EQ(ReadAll(path + ".bak"), before);
        }
        fs::remove(path);
        fs::remove(path + ".bak");
    }
}

// A picture or a sound file the disk cannot hold fails the run with one message, and no partial
// picture is left under the name asked for.
TEST_F(FullDiskTest, PicturesAndSoundThatDoNotFitFailTheRunWithOneMessage) {
    const std::string data = dataDir + "/data";
    FillLeaving(volume, 16 * 1024);
    const ProcessResult shot = RunProcess(std::string(EGGTRAIN_BINARY) + " --screenshot " + volume +
                                          "/shot.png --frames 3 --data-dir " + data);
    EXPECT_NE(shot.exitCode, 0) << shot.output;
    EXPECT_EQ(ErrorLines(shot.output), 1) << shot.output;
    EXPECT_NE(shot.output.find("cannot write the screenshot " + volume + "/shot.png"), std::string::npos)
        << shot.output;
    EXPECT_FALSE(fs::exists(volume + "/shot.png"));

    // Two seconds of sound are about 350 KB.
    const ProcessResult sound = RunProcess(std::string(EGGTRAIN_BINARY) + " --headless --audio-file " + volume +
                                           "/sound.raw --frames 120 --data-dir " + data);
    EXPECT_NE(sound.exitCode, 0) << sound.output;
    EXPECT_EQ(ErrorLines(sound.output), 1) << sound.output;
    EXPECT_NE(sound.output.find("cannot write sound to " + volume + "/sound.raw"), std::string::npos)
        << sound.output;

    // A pipe named as the sound file would block the sound output's open: refused at once.
    ASSERT_EQ(::mkfifo((data + "-pipe.raw").c_str(), 0644), 0);
    const ProcessResult pipe = RunProcess(std::string(EGGTRAIN_BINARY) + " --headless --audio-file " + data +
                                          "-pipe.raw --frames 30 --data-dir " + data);
    EXPECT_NE(pipe.exitCode, 0) << pipe.output;
    EXPECT_EQ(ErrorLines(pipe.output), 1) << pipe.output;
    EXPECT_NE(pipe.output.find("-pipe.raw: not a regular file"), std::string::npos) << pipe.output;
}

}  // namespace
