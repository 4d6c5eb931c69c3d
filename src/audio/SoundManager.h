#pragma once
// The game's named sounds. Each gets its own audio source on the manager's object, routed to the
// music or the effects group; interface and animation events of the scene play them by name. The two
// toggle buttons mute music and effects through the mixer parameters "musicVol" and "sfxVol".
#include <string>
#include <vector>

#include "flow/Singleton.h"
#include "platform/audio/Audio.h"
#include "platform/content/FieldsFwd.h"

struct Sound {
    bool isMusic = false;
    std::string Name;
    eng::ClipRef Clip;
    float Volume = 1;
    float Pitch = 1;
    bool Loop = false;
    // Made when the manager is created; not read from content.
    eng::Ref<eng::AudioSource> source;

    static void Describe(eng::FieldList<Sound>& f);
};

class SoundManager : public Singleton<SoundManager> {
public:
    eng::Ref<eng::AudioMixerGroup> musicGroup;
    eng::Ref<eng::AudioMixerGroup> sfxGroup;
    std::vector<Sound> sounds;
    bool isMusicOn = true;
    bool isSfxOn = true;

    // The sound's source, or none (with the error logged) when no sound has that name.
    eng::AudioSource* Play(const std::string& name);
    // Sets the source's volume (it stays so) and plays.
    eng::AudioSource* Play(const std::string& name, float volume);
    void PlayOne(const std::string& name);
    void Stop(const std::string& name);
    void Pause(const std::string& name);
    void UnPause(const std::string& name);
    void ToggleMuteMusic();
    void ToggleMuteSFX();

    void Awake() override;
    static void Describe(eng::FieldList<SoundManager>& f);

private:
    // The first sound named exactly `name`, or null after logging the error.
    Sound* Find(const std::string& name);
};

