/*
 * Checks how SoundManager gives each sound a source, finds sounds by name and mutes music and
 * effects through mixer parameters, with a dummy audio output. Most tests call Build for a small
 * scene, then call the manager or click a toggle and read back the sources, parameters and button
 * sprites. Build must come before Param and the sprite helpers, which use the pointers it sets.
 * The last test loads the main scene instead.
 */
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "audio/SoundManager.h"
#include "platform/audio/Audio.h"
#include "platform/content/Content.h"
#include "ui/UIManager.h"

namespace {

class SoundManagerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        // The base SetUp has to run first, since the device is added to the world it provides.
        world->AddSystem<eng::AudioDevice>(eng::AudioOutput::Dummy);
    }

    // A UI with the two toggles and an audio object with the given sounds, woken as a scene is.
    SoundManager& Build(std::vector<Sound> sounds) {
        // Waking is held back while the objects are put together, so that neither manager wakes
        // before its buttons, sprites, groups and sounds are filled in.
        world->SuspendAwake();
        auto& root = world->CreateObject("Scene");
        auto& uiObject = world->CreateObject("UI", &root.transform());
        auto& ui = uiObject.AddComponent<UIManager>();
        auto button = [&](const char* name) {
            auto& go = world->CreateObject(name, &uiObject.transform());
            // The image sits on the same object as the button, which is where MusicSprite and
            // SfxSprite look for it.
            go.AddComponent<eng::Image>();
            return eng::Ref<eng::Button>(&go.AddComponent<eng::Button>());
        };
        ui.musicButton = button("Music");
        ui.sfxButton = button("Sfx");
        ui.musicActive = "MusicOn";
        ui.musicMuted = "MusicOff";
        ui.sfxActive = "SfxOn";
        ui.sfxMuted = "SfxOff";
        auto& audio = world->CreateObject("Audio", &root.transform());
        mixer = &audio.AddComponent<eng::AudioMixer>();
        // The two start values differ from each other and from the 0 and -80 that a toggle writes,
        // so a test can tell an untouched parameter from a switched one.
        mixer->parameters = {{"musicVol", -3}, {"sfxVol", -5}};
        auto group = [&](const char* name, const char* parameter) {
            auto& g = world->CreateObject(name, &audio.transform()).AddComponent<eng::AudioMixerGroup>();
            g.volumeParameter = parameter;
            return eng::Ref<eng::AudioMixerGroup>(&g);
        };
        auto& manager = audio.AddComponent<SoundManager>();
        manager.musicGroup = group("Music", "musicVol");
        manager.sfxGroup = group("Effects", "sfxVol");
        manager.sounds = std::move(sounds);
        // From here on the managers are awake and each entry of sounds has its source, so sounds
        // must be set before this call.
        world->ResumeAwake(root);
        uiManager = &ui;
        return manager;
    }
    // Every sound uses the same clip whatever its name, because the tests tell sounds apart by
    // name, flags and source, not by what is heard.
    Sound Make(std::string name, bool music = false, bool loop = false) {
        Sound s;
        s.Name = std::move(name);
        s.isMusic = music;
        s.Loop = loop;
        auto clip = eng::LoadAudioClip(world->content(), "Audio/Pop.wav");
        EXPECT_TRUE(clip.ok());
        s.Clip = clip.value();
        return s;
    }
    float Param(const char* name) {
        // Starts at 1, a value no test expects, so a lookup that leaves it alone cannot pass for a
        // real reading.
        float db = 1;
        EXPECT_TRUE(mixer->GetFloat(name, db));
        return db;
    }
    std::string MusicSprite() { return uiManager->musicButton->GetComponent<eng::Image>()->sprite; }
    std::string SfxSprite() { return uiManager->sfxButton->GetComponent<eng::Image>()->sprite; }

    // Both pointers are set by Build and own nothing; they stay null in a test that does not call
    // it.
    eng::AudioMixer* mixer = nullptr;
    UIManager* uiManager = nullptr;
};

TEST_F(SoundManagerTest, EachSoundGetsItsSourceRoutedToItsGroup) {
    Sound quiet = Make("Quiet");
    quiet.Volume = 0.4f;
    quiet.Pitch = 1.5f;
    auto& m = Build({Make("Music", true, true), quiet});
    ASSERT_EQ(m.gameObject().GetComponents<eng::AudioSource>().size(), 2u);
    // Sources are reached through the sounds list, which keeps the order given to Build: music at
    // 0, the effect at 1.
    eng::AudioSource* music = m.sounds[0].source.Get();
    eng::AudioSource* effect = m.sounds[1].source.Get();
    EXPECT_TRUE(music->loop);
    EXPECT_EQ(music->outputAudioMixerGroup.Get(), m.musicGroup.Get());
    EXPECT_EQ(effect->outputAudioMixerGroup.Get(), m.sfxGroup.Get());
    EXPECT_FLOAT_EQ(effect->volume, 0.4f);
    EXPECT_FLOAT_EQ(effect->pitch, 1.5f);
    EXPECT_EQ(m.Play("Quiet"), effect);
    EXPECT_TRUE(effect->isPlaying());
}

TEST_F(SoundManagerTest, LookupIsExactAndReachesTheFirstOfDuplicates) {
    auto& m = Build({Make("Pop"), Make("Pop")});
    eng::AudioSource* first = m.sounds[0].source.Get();
    eng::AudioSource* second = m.sounds[1].source.Get();
    EXPECT_EQ(m.Play("Pop"), first);
    m.Pause("Pop");
    m.UnPause("Pop");
    EXPECT_TRUE(first->isPlaying());
    // The running play is stopped first so that PlayOne's channel is the only one counted below;
    // otherwise the two would overlap.
    m.Stop("Pop");
    m.PlayOne("Pop");
    EXPECT_EQ(first->ActiveChannels(), 1);
    EXPECT_EQ(second->ActiveChannels(), 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0);

    EXPECT_EQ(m.Play("pop"), nullptr);
    EXPECT_EQ(m.Play("POP", 0.5f), nullptr);
    m.PlayOne("pop");
    m.Stop("pop");
    m.Pause("pop");
    m.UnPause("pop");
    // The five are Play, PlayOne, Stop, Pause and UnPause with "pop". The "POP" call names a
    // different sound in its message and is not among them.
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "Ses adı yanlış  :  pop"), 5) << log.Dump();
    EXPECT_EQ(second->ActiveChannels(), 0);
}

TEST_F(SoundManagerTest, AVolumeGivenToPlayStaysForLaterPlays) {
    auto& m = Build({Make("Pop")});
    m.Play("Pop", 0.3f);
    // No volume is passed this time, so 0.3 can only come from the earlier call, which changed the
    // source itself.
    eng::AudioSource* s = m.Play("Pop");
    EXPECT_FLOAT_EQ(s->volume, 0.3f);
}

TEST_F(SoundManagerTest, PlayOneOverlapsARunningLoop) {
    auto& m = Build({Make("Loop", true, true)});
    eng::AudioSource* s = m.Play("Loop");
    m.PlayOne("Loop");
    // One channel is the loop from Play and the other comes from PlayOne, which neither restarts
    // nor replaces it.
    EXPECT_EQ(s->ActiveChannels(), 2);
    EXPECT_TRUE(s->isPlaying());
}

TEST_F(SoundManagerTest, TogglesFlipTheirParameterAndImageOnly) {
    auto& m = Build({Make("Music", true, true), Make("Pop")});
    // At start: active pictures, and the mixer's authored values.
    EXPECT_EQ(MusicSprite(), "MusicOn");
    EXPECT_EQ(SfxSprite(), "SfxOn");
    EXPECT_FLOAT_EQ(Param("musicVol"), -3);
    eng::AudioSource* music = m.Play("Music");
    // At the authored -3 dB the music is quieter but not silent, which gives the mute below
    // something to change.
    EXPECT_GT(music->appliedVolume(), 0);

    uiManager->musicButton->Click();
    EXPECT_FALSE(m.isMusicOn);
    EXPECT_FLOAT_EQ(Param("musicVol"), -80);
    EXPECT_EQ(MusicSprite(), "MusicOff");
    // -80 dB is a factor of 0.0001; even against a full volume of 128 that is about 0.013, which
    // becomes 0 as a whole number.
    EXPECT_EQ(music->appliedVolume(), 0);
    uiManager->musicButton->Click();
    EXPECT_TRUE(m.isMusicOn);
    // Switching back on writes 0 dB, not the authored -3, so one off-and-on round leaves the music
    // louder than at the start.
    EXPECT_FLOAT_EQ(Param("musicVol"), 0);
    EXPECT_EQ(MusicSprite(), "MusicOn");
    // 0 dB is a factor of 1, so what remains is the full 128 scaled by the mixing headroom and cut
    // to a whole number.
    EXPECT_EQ(music->appliedVolume(), int(128 * eng::kMixHeadroom));
    // The effects were left alone.
    EXPECT_TRUE(m.isSfxOn);
    EXPECT_FLOAT_EQ(Param("sfxVol"), -5);
    EXPECT_EQ(SfxSprite(), "SfxOn");

    uiManager->sfxButton->Click();
    EXPECT_FALSE(m.isSfxOn);
    EXPECT_FLOAT_EQ(Param("sfxVol"), -80);
    EXPECT_EQ(SfxSprite(), "SfxOff");
    // The mirror of the check above: the effects button must leave the music switched on.
    EXPECT_TRUE(m.isMusicOn);
}

TEST_F(SoundManagerTest, TheMainSceneStartsWithMusicAndBothTogglesOn) {
    LoadMain();
    Frames(2);
    SoundManager* m = SoundManager::I().Get();
    ASSERT_NE(m, nullptr) << log.Dump();
    EXPECT_TRUE(m->isMusicOn);
    EXPECT_TRUE(m->isSfxOn);
    // Relies on the scene listing its music as the first sound.
    EXPECT_TRUE(m->sounds[0].source->isPlaying()) << "the music plays from the start";
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
