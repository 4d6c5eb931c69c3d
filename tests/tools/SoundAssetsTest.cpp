#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SoundSynth.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector rather than an error, so the caller checks
// for existence first.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every committed sound is exactly what soundtool makes of its parameter file.
TEST(SoundAssetsTest, EachParameterFileRebuildsItsWavByteForByte) {
    const fs::path audio = fs::path(EGGTRAIN_ASSETS_DIR) / "Audio";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(audio / "src")) {
        const fs::path committed = audio / (entry.path().stem().string() + ".wav");
        ASSERT_TRUE(fs::exists(committed)) << "run: soundtool " << entry.path() << " " << committed;
        std::ifstream in(entry.path());
        const auto bytes = soundsynth::EncodeWav(soundsynth::Synthesise(nlohmann::json::parse(in)));
        EXPECT_TRUE(bytes == ReadBytes(committed)) << "rebuild with: soundtool " << entry.path() << " " << committed;
        ++checked;
    }
    // An empty source folder would run the loop zero times and pass; this count prevents that.
    EXPECT_GE(checked, 7);
}

TEST(SoundAssetsTest, TheMusicIsLongAndLoopsWithoutAClick) {
    std::ifstream in(fs::path(EGGTRAIN_ASSETS_DIR) / "Audio/src/Music.json");
    const auto music = soundsynth::Synthesise(nlohmann::json::parse(in));
    ASSERT_FALSE(music.samples.empty());
    EXPECT_GE(double(music.samples.size()) / music.rate, 20.0);
    // The seam (last sample to first) is no bigger a step than the music makes anyway.
    int largest = 0;
    for (size_t i = 1; i < music.samples.size(); ++i)
        largest = std::max(largest, std::abs(music.samples[i] - music.samples[i - 1]));
    const int seam = std::abs(music.samples.front() - music.samples.back());
    EXPECT_LE(seam, largest / 4) << "seam " << seam << ", largest step " << largest;
    // Some voice sounds all the time: no 100 ms stretch falls 20 dB below the music's peak (all
    // voices stopping at once is heard as a dropout).
    int peak = 0;
    for (int16_t v : music.samples) peak = std::max(peak, std::abs(int(v)));
    const size_t window = size_t(music.rate) / 10;
    for (size_t from = 0; from + window <= music.samples.size(); from += window / 4) {
        int loudest = 0;
        for (size_t i = from; i < from + window; ++i) loudest = std::max(loudest, std::abs(int(music.samples[i])));
        ASSERT_GE(loudest, peak / 10) << "a gap at " << double(from) / music.rate << " s";
    }
}

TEST(SoundAssetsTest, EffectsStartAndEndQuietAndPeakBelowFullScale) {
    for (const char* name : {"Pop", "Crack", "Click", "Cheer", "Win", "Fail"}) {
        std::ifstream in(fs::path(EGGTRAIN_ASSETS_DIR) / "Audio/src" / (std::string(name) + ".json"));
        const auto s = soundsynth::Synthesise(nlohmann::json::parse(in));
        int peak = 0;
        for (int16_t v : s.samples) peak = std::max(peak, std::abs(int(v)));
        EXPECT_LE(peak, 16500) << name << ": about -6 dBFS at most";
        // The lower bound catches an effect that came out nearly silent, which the other limits
        // would accept.
        EXPECT_GT(peak, 8000) << name;
        // At least 3 ms of attack: the first sample is near silence, and so is the last.
        EXPECT_LT(std::abs(s.samples.front()), 200) << name;
        EXPECT_LT(std::abs(s.samples.back()), 200) << name;
    }
    // An unsupported wave name must raise an error instead of producing some other sound.
    EXPECT_THROW(soundsynth::Synthesise(nlohmann::json::parse(R"({"notes": [{"wave": "saw"}]})")),
                 std::runtime_error);
}

}  // namespace
