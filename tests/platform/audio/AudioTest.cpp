/*
 * Runs clips, sources, mixer groups and the device together on the Dummy output. The fixture loads
 * one clip and wires a source to a group under a mixer, so a level travels from the mixer's
 * parameter through the group to the source's applied volume. The tests read results from the
 * source, or straight from SDL_mixer's chunks and channels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <SDL2/SDL_mixer.h>
#include <sys/stat.h>

#include "TempDir.h"
#include "platform/EngineServices.h"
#include "platform/audio/Audio.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"

namespace {

class AudioTest : public ::testing::Test {
protected:
    // The content root has to be set before the clip is loaded. If the load fails, ASSERT leaves
    // SetUp and googletest skips the test body, so the null pointers below are not used; TearDown
    // still runs.
    void SetUp() override {
        eng::Log::SetStderr(false);
        world.content().SetRoot(EGGTRAIN_ASSETS_DIR);
        device = &world.AddSystem<eng::AudioDevice>(eng::AudioOutput::Dummy);
        auto pop = eng::LoadAudioClip(world.content(), "Audio/Pop.wav");
        ASSERT_TRUE(pop.ok()) << pop.error();
        clip = pop.value();
        auto& mixerObject = world.CreateObject("Mixer");
        mixer = &mixerObject.AddComponent<eng::AudioMixer>();
        // Starts at 0 dB, a gain of 1, so the source's own volume passes unchanged until a test
        // sets the parameter.
        mixer->parameters = {{"sfxVol", 0}};
        auto& groupObject = world.CreateObject("Effects", &mixerObject.transform());
        group = &groupObject.AddComponent<eng::AudioMixerGroup>();
        group->volumeParameter = "sfxVol";
        source = &world.CreateObject("Source").AddComponent<eng::AudioSource>();
        source->clip = clip;
        source->outputAudioMixerGroup = eng::Ref<eng::AudioMixerGroup>(group);
    }
    void TearDown() override { eng::Log::SetStderr(true); }

    eng::LogCapture log;
    eng::EngineWorld world;
    eng::AudioDevice* device = nullptr;
    eng::ClipRef clip;
    eng::AudioMixer* mixer = nullptr;
    eng::AudioMixerGroup* group = nullptr;
    eng::AudioSource* source = nullptr;
};

TEST_F(AudioTest, ClipsDecodeToTheDeviceFormatAndResampleForPitch) {
    ASSERT_TRUE(device->open());
    // Pop.wav: 0.16 s of mono at 44.1 kHz, now stereo.
    EXPECT_NEAR(clip->length(), 0.16, 1e-3);
    // 7056 frames times 2 channels is 14112 samples. At 2 bytes each, alen is 28224 for pitch 1,
    // about half that for pitch 2 and about double for 0.5.
    EXPECT_EQ(clip->samples().size(), size_t(0.16 * 44100) * 2);
    const Mix_Chunk* same = clip->ChunkAt(1);
    const Mix_Chunk* octaveUp = clip->ChunkAt(2);
    const Mix_Chunk* slower = clip->ChunkAt(0.5f);
    EXPECT_EQ(same->alen, clip->samples().size() * 2);
    EXPECT_NEAR(double(octaveUp->alen) / same->alen, 0.5, 0.01);
    EXPECT_NEAR(double(slower->alen) / same->alen, 2.0, 0.01);
    EXPECT_EQ(clip->ChunkAt(2), octaveUp) << "a pitch is resampled once";

    auto missing = eng::LoadAudioClip(world.content(), "Audio/Nothing.wav");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("Audio/Nothing.wav"), std::string::npos) << missing.error();
}

// Broken clip files each give one error naming the file (and, under the sanitizers, leak nothing);
// a pipe named as a clip is refused without blocking.
TEST_F(AudioTest, BrokenClipFilesAreRefusedWithTheirName) {
    eng::test::TempDir dir;
    dir.Write("Audio/Junk.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    dir.Write("Audio/Text.wav", "not a sound");
    // The explicit 24 keeps the zero bytes, where a plain C string would end. The fmt chunk claims
    // 16 bytes, but 4 follow.
    dir.Write("Audio/Cut.wav", std::string("RIFF\xff\xff\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24));
    // Comes after the writes because mkfifo needs the Audio folder to exist. Opening a pipe that
    // has no writer would normally block a reader.
    ASSERT_EQ(::mkfifo(dir.File("Audio/Pipe.wav").c_str(), 0644), 0);
    world.content().SetRoot(dir.path());
    for (const char* name : {"Audio/Junk.wav", "Audio/Text.wav", "Audio/Cut.wav", "Audio/Pipe.wav"}) {
        SCOPED_TRACE(name);
        auto loaded = eng::LoadAudioClip(world.content(), name);
        ASSERT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().find(name), std::string::npos) << loaded.error();
    }
}

TEST_F(AudioTest, PlayPauseResumeStopAndOverlappingOneShots) {
    // Looping keeps the 0.16 s clip from ending by itself and turning isPlaying false.
    source->loop = true;
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    source->Pause();
    EXPECT_FALSE(source->isPlaying());
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());

    // A one-shot plays beside the loop, on a channel of its own.
    source->PlayOneShot(clip);
    EXPECT_EQ(source->ActiveChannels(), 2);
    EXPECT_TRUE(source->isPlaying());
    // Play restarts the clip on the same channel rather than adding one.
    source->Play();
    EXPECT_EQ(source->ActiveChannels(), 2);

    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->ActiveChannels(), 0);
}

TEST_F(AudioTest, GroupLevelsAreDecibelsAndMuteSilencesAll) {
    // Channel volumes are out of 128, mixed kMixHeadroom below the level (the limiter makes it up).
    const auto mixed = [](float level) { return int(std::lround(level * eng::kMixHeadroom * 128)); };
    source->volume = 0.5f;
    source->loop = true;
    source->Play();
    EXPECT_EQ(source->appliedVolume(), mixed(0.5f));
    struct Case {
        float db;
        float level;
    };
    // -6.0206 dB is a gain of 10^(-6.0206/20) = 0.5, and 0.5 times the source's 0.5 is 0.25. The 0
    // dB case has to stay last, because the unmute check below expects the level back at 0.5.
    for (Case c : {Case{-6.0206f, 0.25f}, Case{-80, 0}, Case{-200, 0}, Case{0, 0.5f}}) {
        ASSERT_TRUE(mixer->SetFloat("sfxVol", c.db));
        EXPECT_EQ(source->appliedVolume(), mixed(c.level)) << c.db << " dB";
    }
    EXPECT_FALSE(mixer->SetFloat("nothing", 0));
    device->SetMuted(true);
    EXPECT_EQ(source->appliedVolume(), 0);
    device->SetMuted(false);
    EXPECT_EQ(source->appliedVolume(), mixed(0.5f));
}

TEST_F(AudioTest, DestroyingASourceStopsItsSound) {
    source->loop = true;
    source->Play();
    source->PlayOneShot(clip);
    // The source is gone after this, so the count asks SDL_mixer about each channel; both the loop
    // and the one-shot must have stopped.
    world.DestroyImmediate(source->gameObject());
    int busy = 0;
    for (int ch = 0; ch < device->channelCount(); ++ch) busy += Mix_Playing(ch) ? 1 : 0;
    EXPECT_EQ(busy, 0);
}

}  // namespace
