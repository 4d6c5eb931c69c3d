// The game's sound as it is heard: SDL's disk driver writes the mixed output to a file (in real time),
// and the test reads the stretch written after each change. It waits for the file to grow rather than
// for a time, so a slow machine only makes it slower.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "GameFixture.h"
#include "bot/Autoplay.h"
#include "audio/SoundManager.h"
#include "platform/audio/Audio.h"
#include "ui/UIManager.h"

namespace {

// Bytes of one second of output: 44.1 kHz, two channels of 16 bits.
constexpr size_t kSecond = 44100 * 4;

class DiskAudioTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        file = dataDir + "/sound.raw";
        device = &world->AddSystem<eng::AudioDevice>(eng::AudioOutput::File, file);
    }
    size_t Written() const {
        std::error_code ec;
        const auto n = std::filesystem::file_size(file, ec);
        return ec ? 0 : size_t(n);
    }
    // Waits until the file holds `bytes`; false after a generous minute.
    bool WaitFor(size_t bytes) const {
        for (int i = 0; i < 6000 && Written() < bytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Written() >= bytes;
    }
    // The loudest sample of the next `seconds` of output, after skipping what the mixer may already
    // have mixed before the last change.
    int NextPeak(double seconds) { return PeakOf(((Written() + kSecond / 10) / 4) * 4, seconds); }
    // The loudest sample of the stretch starting where the file stands now (no skipping).
    int PeakFromNow(double seconds) { return PeakOf(Written() / 4 * 4, seconds); }
    // The loudest sample of `seconds` of output from byte `from` on, once the driver has written it.
    int PeakOf(size_t from, double seconds) {
        const size_t to = from + size_t(seconds * kSecond) / 4 * 4;
        EXPECT_TRUE(WaitFor(to)) << "the disk driver stopped writing";
        std::ifstream in(file, std::ios::binary);
        in.seekg(std::streamoff(from));
        std::vector<int16_t> samples((to - from) / 2);
        in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
        int peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
        return peak;
    }

    std::string file;
    eng::AudioDevice* device = nullptr;
};

TEST_F(DiskAudioTest, PickupsAreHeardAndEachToggleSilencesOnlyItsOwnSounds) {
    ASSERT_EQ(device->driver(), "disk");
    LoadMain();
    Frames(2);
    SoundManager* sound = SoundManager::I().Get();
    UIManager* ui = UIManager::Instance().Get();
    ASSERT_TRUE(sound && ui) << log.Dump();
    EXPECT_GT(NextPeak(0.3), 300) << "the music plays from the start";

    // Music off, effects on: silence until something happens.
    ui->musicButton->Click();
    EXPECT_EQ(NextPeak(0.3), 0);

    // The bot plays until an egg joins the train; its pop is in the output that follows.
    world->AddSystem<AutoplayBot>(0);
    eng::AudioSource* pop = nullptr;
    for (auto& s : sound->sounds)
        if (s.Name == "Pop") pop = s.source.Get();
    ASSERT_NE(pop, nullptr);
    int frames = 0;
    while (pop->ActiveChannels() == 0 && frames < 60 * 60) {
        Frames(1);
        ++frames;
    }
    ASSERT_GT(pop->ActiveChannels(), 0) << "no egg was picked up in a minute of play";
    EXPECT_GT(PeakFromNow(0.3), 2000) << "the pickup pop is audible";

    // Effects off as well: the button's own click is heard, then a pop and a crack make no sound.
    ui->sfxButton->Click();
    EXPECT_GT(PeakFromNow(0.15), 1000) << "the click plays before the mute";
    sound->PlayOne("Pop");
    sound->PlayOne("Crack");
    EXPECT_EQ(NextPeak(0.2), 0);

    // Music back on with the effects still off: the music is heard.
    ui->musicButton->Click();
    EXPECT_GT(NextPeak(0.3), 300);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

// The loudest moments of play, as they are mixed: a burst of cracks (30 in one second, three of them
// in one frame) stays under -1 dBFS, and the finish cheer with the win jingle over the music under
// -6 dBFS.
TEST_F(DiskAudioTest, TheLoudestMomentsOfPlayDoNotClip) {
    LoadMain();
    Frames(2);
    SoundManager* sound = SoundManager::I().Get();
    ASSERT_NE(sound, nullptr) << log.Dump();
    // Frames paced to the output, so that the sounds start as far apart as in play.
    const auto frames = [&](int n, const std::function<void(int)>& each) {
        const size_t from = Written();
        for (int i = 0; i < n; ++i) {
            each(i);
            Frames(1);
            WaitFor(from + size_t(double(i + 1) / 60.0 * kSecond));
        }
    };
    const size_t cracksFrom = Written() / 4 * 4;
    frames(60, [&](int i) {
        const int cracks = i == 0 ? 3 : i % 2 == 0 ? 1 : 0;
        for (int k = 0; k < cracks; ++k) sound->PlayOne("Crack");
    });
    const int cracks = PeakOf(cracksFrom, 1.3);
    EXPECT_LE(cracks, 29205) << "-1 dBFS";
    // One crack alone peaks at about -7 dBFS: the mix keeps that level (the limiter makes up the
    // headroom the channels are mixed with).
    EXPECT_GT(cracks, 14000) << "the cracks are heard at their level";

    frames(60, [](int) {});
    const size_t winFrom = Written() / 4 * 4;
    frames(30, [&](int i) {
        if (i == 0) sound->PlayOne("Cheer");
    });
    sound->PlayOne("Win");
    const int win = PeakOf(winFrom, 2.5);
    EXPECT_LE(win, 16423) << "-6 dBFS";
    EXPECT_GT(win, 6000);
    std::printf("peaks: 30 cracks %.1f dBFS, cheer and win %.1f dBFS\n", 20 * std::log10(cracks / 32767.0),
                20 * std::log10(win / 32767.0));
}

}  // namespace
