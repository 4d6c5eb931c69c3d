#pragma once
// Sound output on SDL2_mixer: the audio device, clips, mixer groups and the audio-source component.
//
// The device always runs at 44.1 kHz, signed 16-bit, stereo: clips are decoded to that format once
// when they load, and pitch is applied by resampling the clip into a cached copy per pitch. A source
// plays on a mixer channel; its channel volume is the source volume times its group's level (the
// group's exposed parameter, in decibels) times the master level (0 when muted) times the mix's
// headroom.
//
// The mix never clips: channels are mixed with kMixHeadroom below their level, and the sum is brought
// back up through a peak limiter that holds every sample at or below kLimiterCeilingDb. Identical
// one-shots started in one frame (which would add up in phase) are heard once, and at most
// kMaxOneShots of a source's one-shots overlap.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/core/Result.h"
#include "platform/scene/World.h"

struct Mix_Chunk;

namespace eng {

class ContentLibrary;

constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;
// At or below this many decibels a group is silent.
constexpr float kSilentDb = -80.0f;
// Gain every channel is mixed at; the limiter makes it up again.
constexpr float kMixHeadroom = 0.5f;
// The loudest the output ever gets, in dBFS.
constexpr float kLimiterCeilingDb = -1.5f;
// One-shots of one source that may sound together; further ones are dropped while they play.
constexpr int kMaxOneShots = 3;
float DecibelsToGain(float db);

// Where the mixed sound goes.
enum class AudioOutput {
    // The system's device; with none, one warning and the dummy driver.
    Device,
    // Nothing is heard (the mixer still runs).
    Dummy,
    // SDL's disk driver: raw S16LE 44.1 kHz stereo written to a file, in real time.
    File,
};

class AudioClip {
public:
    AudioClip(std::string name, std::vector<int16_t> frames);
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    const std::string& name() const { return name_; }
    // Interleaved stereo samples.
    const std::vector<int16_t>& samples() const { return samples_; }
    double length() const { return double(samples_.size()) / (kAudioRate * kAudioChannels); }
    // The mixer chunk playing the clip at `pitch` (resampled on first use, then cached).
    Mix_Chunk* ChunkAt(float pitch) const;
    bool Owns(const Mix_Chunk* chunk) const;

private:
    struct Resampled {
        std::vector<int16_t> samples;
        Mix_Chunk* chunk = nullptr;
    };
    std::string name_;
    std::vector<int16_t> samples_;
    // By pitch in thousandths.
    mutable std::map<int, Resampled> byPitch_;
};

using ClipRef = std::shared_ptr<const AudioClip>;

// Decodes a WAV or OGG file to the device format. Opens the audio device (dummy) when none is open.
Result<ClipRef> DecodeAudioFile(const std::string& file);
// Loaded and cached by content path ("Audio/Pop.wav").
Result<ClipRef> LoadAudioClip(ContentLibrary& library, const std::string& path);

template <>
struct FieldReader<ClipRef> {
    static bool Read(const Json& j, ClipRef& out, ReadContext& ctx);
};

class AudioMixer;

// A mixer's output group. Its level is the mixer parameter it exposes, in decibels (0 when it
// exposes none); its mixer is the AudioMixer on its own object or the nearest parent.
class AudioMixerGroup : public Component {
public:
    // Name of the mixer parameter holding this group's level.
    std::string volumeParameter;
    AudioMixer* mixer() const;
    float Gain() const;
    static void Describe(FieldList<AudioMixerGroup>& f);
};

// Holds the exposed float parameters of its groups. Values are decibels; each starts at its authored
// value whenever the mixer is created.
class AudioMixer : public Component {
public:
    struct Parameter {
        std::string name;
        float value = 0;
        static void Describe(FieldList<Parameter>& f);
    };
    std::vector<Parameter> parameters;

    // false when the mixer exposes no such parameter.
    bool SetFloat(const std::string& name, float db);
    bool GetFloat(const std::string& name, float& db) const;
    static void Describe(FieldList<AudioMixer>& f);
};

class AudioSource;

// The world's audio device. One per process at a time: SDL has one audio output.
class AudioDevice final : public WorldSystem {
public:
    AudioDevice(AudioOutput output, std::string file = {}, bool muted = false);
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    bool open() const { return open_; }
    const std::string& driver() const { return driver_; }
    void SetMuted(bool muted);
    bool muted() const { return muted_; }
    // Re-applies every source's channel volumes (after a group level changed).
    void RefreshVolumes();
    void OnFrameEnd() override;
    // Sound waits while the application is away: what plays is paused, and resumed on return.
    void OnApplicationPause(bool paused) override;

    // Sound written to a file (AudioOutput::File): closes the output and checks that the file holds
    // every byte that was mixed. False, with one error logged, when it does not (a full disk) or when
    // the file could not be opened at all (said when that happened). True for the other outputs.
    bool FinishFile();

    // A free mixer channel for `owner`, or -1 when all are busy.
    int Claim(AudioSource* owner);
    AudioSource* OwnerOf(int channel) const;
    int channelCount() const { return int(owners_.size()); }

private:
    friend class AudioSource;
    bool Open(const char* driver);
    void Close();
    bool open_ = false;
    // The sound file, and whether opening it failed.
    std::string file_;
    bool fileFailed_ = false;
    bool muted_ = false;
    std::string driver_;
    std::vector<AudioSource*> owners_;
    // Channels this device paused for the application's pause (not those a source paused).
    std::vector<int> pausedForApp_;
};

// The current world's audio device, added on first use (the dummy driver).
AudioDevice& Audio();

class AudioSource : public Component {
public:
    ClipRef clip;
    // 0..1.
    float volume = 1;
    // Playback speed factor; changes the pitch by resampling.
    float pitch = 1;
    bool loop = false;
    Ref<AudioMixerGroup> outputAudioMixerGroup;
    bool playOnAwake = false;

    // Restarts the clip on the source's own channel.
    void Play();
    // Plays `c` once on another channel, overlapping whatever the source is playing.
    void PlayOneShot(const ClipRef& c, float volumeScale = 1);
    // Stops the clip and every one-shot.
    void Stop();
    void Pause();
    void UnPause();
    bool isPlaying() const;
    // Channels the source plays on now (its clip and one-shots).
    int ActiveChannels() const;
    // The channel volume (0..128) of the clip's own channel as last applied.
    int appliedVolume() const { return appliedVolume_; }
    // Sounds this source has started (its clip and one-shots), dropped ones not counted.
    int starts() const { return starts_; }

    void ApplyVolume();
    void Awake() override;
    void OnDestroy() override;
    void OnDisable() override { Stop(); }
    static void Describe(FieldList<AudioSource>& f);

private:
    friend class AudioDevice;
    int Level(float scale) const;
    struct OneShot {
        int channel;
        float scale;
        // The frame it started in, and the channel volume it was given.
        int frame;
        int volume;
        const AudioClip* clip;
    };
    int channel_ = -1;
    std::vector<OneShot> oneShots_;
    int starts_ = 0;
    int appliedVolume_ = 0;
    bool paused_ = false;
};

// Registers the audio components with the content registry. Safe to call more than once.
void RegisterAudioComponents();

}  // namespace eng
