/*
 * Plays, stops and mutes sounds looked up by name. Awake gives each entry in the sounds list an
 * audio source of its own, and the name-based calls go through Find and then SourceOf to reach it,
 * so they need Awake to have run first. The play calls also raise a SoundPlayed event; stopping
 * and pausing raise none. Muting works on the mixer groups, apart from the individual sources.
 */
#include "audio/SoundManager.h"

#include "flow/GameEvents.h"

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "ui/UIManager.h"

void Sound::Describe(eng::FieldList<Sound>& f) {
    f.Add("isMusic", &Sound::isMusic)
        .Add("Name", &Sound::Name)
        .Add("Clip", &Sound::Clip)
        .Add("Volume", &Sound::Volume)
        .Add("Pitch", &Sound::Pitch)
        .Add("Loop", &Sound::Loop);
}

// The two on/off flags are not listed here, so they start from their defaults of true, which the
// images set in Awake match.
void SoundManager::Describe(eng::FieldList<SoundManager>& f) {
    f.Add("musicGroup", &SoundManager::musicGroup)
        .Add("sfxGroup", &SoundManager::sfxGroup)
        .Add("sounds", &SoundManager::sounds);
}

void SoundManager::Awake() {
    eng::Ref<UIManager> ui = UIManager::Instance();
    if (UIManager* u = ui.Get()) {
        u->SetMusicImage(true);
        u->SetSfxImage(true);
        // The listeners hold a Ref and look it up on each click, so a press after the manager is
        // gone does nothing.
        eng::Ref<SoundManager> self(this);
        auto bind = [&](eng::Ref<eng::Button>& button, void (SoundManager::*toggle)()) {
            if (eng::Button* b = button.Get())
                b->AddListener([self, toggle] {
                    if (SoundManager* m = self.Get()) (m->*toggle)();
                });
        };
        bind(u->musicButton, &SoundManager::ToggleMuteMusic);
        bind(u->sfxButton, &SoundManager::ToggleMuteSFX);
    } else {
        eng::Log::Warning("SoundManager", "no UIManager: the sound toggle buttons are not wired");
    }
    // Volume, pitch, loop and group are copied once: changing a Sound's fields later does not
    // alter its source.
    for (Sound& s : sounds) {
        auto& source = gameObject().AddComponent<eng::AudioSource>();
        source.clip = s.Clip;
        source.volume = s.Volume;
        source.pitch = s.Pitch;
        source.loop = s.Loop;
        source.outputAudioMixerGroup = s.isMusic ? musicGroup : sfxGroup;
        s.source = eng::Ref<eng::AudioSource>(&source);
    }
}

// The comparison is exact and the first match wins, so a later entry with a duplicate name cannot
// be reached. The pointer leads into the sounds vector and must not be kept across a change to its
// size.
Sound* SoundManager::Find(const std::string& name) {
    for (Sound& s : sounds)
        if (s.Name == name) return &s;
    // The debugging pause that follows in the editor has no counterpart in the game.
    eng::Log::Error("SoundManager", "Ses adı yanlış  :  " + name);
    return nullptr;
}

namespace {
// An unknown name is only logged by Find, but a known sound without a source throws.
eng::AudioSource& SourceOf(Sound& s) {
    eng::AudioSource* source = s.source.Get();
    if (!source) throw eng::NullReferenceError("the sound '" + s.Name + "' has no audio source");
    return *source;
}
}  // namespace

eng::AudioSource* SoundManager::Play(const std::string& name) {
    Sound* s = Find(name);
    if (!s) return nullptr;
    eng::AudioSource& source = SourceOf(*s);
    source.Play();
    GameEvents::Raise(events::SoundPlayed{name});
    return &source;
}

eng::AudioSource* SoundManager::Play(const std::string& name, float volume) {
    Sound* s = Find(name);
    if (!s) return nullptr;
    eng::AudioSource& source = SourceOf(*s);
    source.volume = volume;
    source.Play();
    GameEvents::Raise(events::SoundPlayed{name});
    return &source;
}

void SoundManager::PlayOne(const std::string& name) {
    if (Sound* s = Find(name)) {
        // The clip is read from the Sound at each call, whereas Play uses the one its source
        // holds.
        SourceOf(*s).PlayOneShot(s->Clip);
        GameEvents::Raise(events::SoundPlayed{name});
    }
}

void SoundManager::Stop(const std::string& name) {
    if (Sound* s = Find(name)) SourceOf(*s).Stop();
}

void SoundManager::Pause(const std::string& name) {
    if (Sound* s = Find(name)) SourceOf(*s).Pause();
}

void SoundManager::UnPause(const std::string& name) {
    if (Sound* s = Find(name)) SourceOf(*s).UnPause();
}

namespace {
void SetLevel(const eng::Ref<eng::AudioMixerGroup>& group, const char* parameter, float db) {
    eng::AudioMixerGroup* g = group.Get();
    if (!g) throw eng::NullReferenceError(std::string("no mixer group for ") + parameter);
    eng::AudioMixer* mixer = g->mixer();
    if (!mixer) throw eng::NullReferenceError(std::string("the group for ") + parameter + " has no mixer");
    if (!mixer->SetFloat(parameter, db))
        eng::Log::Error("SoundManager", std::string("the mixer exposes no parameter ") + parameter);
}
}  // namespace

void SoundManager::ToggleMuteMusic() {
    isMusicOn = !isMusicOn;
    // 0 dB leaves the group's level unchanged. Source volumes are untouched, so unmuting brings
    // back each sound at its own volume.
    SetLevel(musicGroup, "musicVol", isMusicOn ? 0.0f : eng::kSilentDb);
    if (UIManager* u = UIManager::Instance().Get()) u->SetMusicImage(isMusicOn);
}

void SoundManager::ToggleMuteSFX() {
    isSfxOn = !isSfxOn;
    SetLevel(sfxGroup, "sfxVol", isSfxOn ? 0.0f : eng::kSilentDb);
    if (UIManager* u = UIManager::Instance().Get()) u->SetSfxImage(isSfxOn);
}
