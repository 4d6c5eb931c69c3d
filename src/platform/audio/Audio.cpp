#include "platform/audio/Audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/content/Content.h"
#include "platform/core/Log.h"

namespace eng {

namespace {

constexpr int kMixChannels = 32;
// About 23 ms of sound per mixing pass.
constexpr int kChunkFrames = 1024;

AudioDevice* g_device = nullptr;

}  // namespace

float DecibelsToGain(float db) {
    if (db <= kSilentDb) return 0.0f;
    return std::pow(10.0f, db / 20.0f);
}

// ---- clips ----

AudioClip::AudioClip(std::string name, std::vector<int16_t> samples)
    : name_(std::move(name)), samples_(std::move(samples)) {}

AudioClip::~AudioClip() {
    // A channel still playing one of our chunks would read freed samples.
    int freq = 0, channels = 0;
    Uint16 format = 0;
    const bool mixOpen = Mix_QuerySpec(&freq, &format, &channels) != 0;
    for (auto& [key, r] : byPitch_) {
        if (mixOpen)
            for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
                if (Mix_GetChunk(ch) == r.chunk) Mix_HaltChannel(ch);
        Mix_FreeChunk(r.chunk);
    }
}

Mix_Chunk* AudioClip::ChunkAt(float pitch) const {
    const int key = std::clamp(int(std::lround(pitch * 1000.0f)), 10, 100000);
    auto it = byPitch_.find(key);
    if (it != byPitch_.end()) return it->second.chunk;
    Resampled r;
    const double step = key / 1000.0;
    const size_t inFrames = samples_.size() / kAudioChannels;
    // At its own pitch the chunk plays the clip's samples where they are (the music is megabytes);
    // they live as long as the clip, and the destructor frees the chunks first.
    if (key == 1000 && !samples_.empty()) {
        r.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(const_cast<int16_t*>(samples_.data())),
                                    Uint32(samples_.size() * sizeof(int16_t)));
        Mix_Chunk* chunk = r.chunk;
        byPitch_.emplace(key, std::move(r));
        return chunk;
    }
    if (inFrames > 0) {
        // Linear interpolation between neighbouring frames: faster playback, higher pitch.
        const size_t outFrames = std::max<size_t>(1, size_t(double(inFrames) / step));
        r.samples.resize(outFrames * kAudioChannels);
        for (size_t o = 0; o < outFrames; ++o) {
            const double pos = double(o) * step;
            const size_t i0 = std::min(inFrames - 1, size_t(pos));
            const size_t i1 = std::min(inFrames - 1, i0 + 1);
            const double t = pos - double(i0);
            for (int c = 0; c < kAudioChannels; ++c) {
                const double a = samples_[i0 * kAudioChannels + c];
                const double b = samples_[i1 * kAudioChannels + c];
                r.samples[o * kAudioChannels + c] = int16_t(std::lround(a + (b - a) * t));
            }
        }
    }
    if (r.samples.empty()) r.samples.assign(kAudioChannels, 0);
    r.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(r.samples.data()),
                                Uint32(r.samples.size() * sizeof(int16_t)));
    Mix_Chunk* chunk = r.chunk;
    byPitch_.emplace(key, std::move(r));
    return chunk;
}

bool AudioClip::Owns(const Mix_Chunk* chunk) const {
    for (auto& [key, r] : byPitch_)
        if (r.chunk == chunk) return true;
    return false;
}

namespace {

// Nobody hears the dummy driver: a WAV clip for it keeps its length in the device's format and holds
// silence, which spares the conversion (resampling a long music file to the device rate costs more
// than the rest of the scene's loading). None for anything but a readable WAV file.
std::shared_ptr<AudioClip> SilentClip(const std::string& file) {
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 bytes = 0;
    if (!SDL_LoadWAV(file.c_str(), &spec, &data, &bytes)) return nullptr;
    SDL_FreeWAV(data);
    const Uint32 frameBytes = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
    if (frameBytes == 0 || spec.freq <= 0) return nullptr;
    const uint64_t frames = uint64_t(bytes / frameBytes) * kAudioRate / uint64_t(spec.freq);
    return std::make_shared<AudioClip>(file, std::vector<int16_t>(frames * kAudioChannels, 0));
}

}  // namespace

Result<ClipRef> DecodeAudioFile(const std::string& file) {
    using R = Result<ClipRef>;
    // Decoding converts to the open device's format, which is always ours. A background scene load
    // decodes on its own thread: it reads the open device and never adds one to the world.
    const AudioDevice* device = g_device;
    if (!device && World::Current().OnMainThread()) device = &Audio();
    if (!device || !device->open()) return R::Fail(file + ": no audio output to decode for");
    if (device->driver() == "dummy")
        if (auto silent = SilentClip(file)) return ClipRef(std::move(silent));
    Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
    if (!chunk) return R::Fail(file + ": " + Mix_GetError());
    std::vector<int16_t> samples(chunk->alen / sizeof(int16_t));
    if (!samples.empty()) std::memcpy(samples.data(), chunk->abuf, samples.size() * sizeof(int16_t));
    Mix_FreeChunk(chunk);
    return ClipRef(std::make_shared<AudioClip>(file, std::move(samples)));
}

Result<ClipRef> LoadAudioClip(ContentLibrary& library, const std::string& path) {
    using R = Result<ClipRef>;
    const std::string key = "AudioClip|" + path;
    if (auto found = library.FindAsset(key)) return std::static_pointer_cast<const AudioClip>(found);
    auto file = library.FilePath(path);
    if (!file.ok()) return R::Fail(file.error());
    auto clip = DecodeAudioFile(file.value());
    if (!clip.ok()) return R::Fail(path + ": " + clip.error());
    library.StoreAsset(key, std::const_pointer_cast<AudioClip>(clip.value()));
    return clip;
}

bool FieldReader<ClipRef>::Read(const Json& j, ClipRef& out, ReadContext& ctx) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected the content path of a sound file");
    if (!ctx.library()) return ctx.Fail("sounds cannot be loaded here");
    auto loaded = LoadAudioClip(*ctx.library(), j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = loaded.value();
    return true;
}

// ---- mixer ----

AudioMixer* AudioMixerGroup::mixer() const {
    return gameObject().GetComponentInParent<AudioMixer>();
}

float AudioMixerGroup::Gain() const {
    float db = 0;
    const AudioMixer* m = mixer();
    if (m && !volumeParameter.empty()) m->GetFloat(volumeParameter, db);
    return DecibelsToGain(db);
}

void AudioMixerGroup::Describe(FieldList<AudioMixerGroup>& f) {
    f.Add("volumeParameter", &AudioMixerGroup::volumeParameter);
}

void AudioMixer::Parameter::Describe(FieldList<Parameter>& f) {
    f.Add("name", &Parameter::name).Add("value", &Parameter::value);
}

bool AudioMixer::SetFloat(const std::string& name, float db) {
    for (auto& p : parameters) {
        if (p.name != name) continue;
        p.value = db;
        if (g_device) g_device->RefreshVolumes();
        return true;
    }
    return false;
}

bool AudioMixer::GetFloat(const std::string& name, float& db) const {
    for (const auto& p : parameters)
        if (p.name == name) {
            db = p.value;
            return true;
        }
    return false;
}

void AudioMixer::Describe(FieldList<AudioMixer>& f) { f.Add("parameters", &AudioMixer::parameters); }

// ---- device ----

AudioDevice::AudioDevice(AudioOutput output, std::string file, bool muted) : muted_(muted) {
    if (g_device) {
        Log::Error("Audio", "a second audio device was asked for; this one stays silent");
        return;
    }
    g_device = this;
    bool ok = false;
    if (output == AudioOutput::File) {
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        ok = Open("disk");
        if (!ok) Log::Error("Audio", "cannot write sound to " + file + ": " + SDL_GetError());
    } else if (output == AudioOutput::Device) {
        // An SDL_AUDIODRIVER of the environment still chooses the driver.
        ok = Open(nullptr);
        if (!ok) Log::Warning("Audio", std::string("no audio device (") + SDL_GetError() + "); playing silently");
    }
    if (!ok) ok = Open("dummy");
    if (!ok) Log::Error("Audio", std::string("no audio output at all: ") + SDL_GetError());
    open_ = ok;
    if (ok) {
        Mix_AllocateChannels(kMixChannels);
        owners_.assign(kMixChannels, nullptr);
    }
}

bool AudioDevice::Open(const char* driver) {
    // SDL picks its driver from the environment when the subsystem starts; ours is put there for the
    // moment of the start only.
    const char* before = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = before ? before : "";
    if (driver) setenv("SDL_AUDIODRIVER", driver, 1);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (driver) {
        if (before)
            setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }
    if (!started) return false;
    Mix_Init(MIX_INIT_OGG);
    // No format changes allowed: clips are decoded to exactly this format.
    if (Mix_OpenAudioDevice(kAudioRate, AUDIO_S16LSB, kAudioChannels, kChunkFrames, nullptr, 0) != 0) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const char* name = SDL_GetCurrentAudioDriver();
    driver_ = name ? name : "";
    Log::Info("Audio", "sound output through the " + driver_ + " driver");
    return true;
}

AudioDevice::~AudioDevice() {
    if (g_device != this) return;
    for (auto* owner : owners_)
        if (owner) owner->channel_ = -1;
    if (open_) {
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    g_device = nullptr;
}

void AudioDevice::SetMuted(bool muted) {
    muted_ = muted;
    RefreshVolumes();
}

void AudioDevice::RefreshVolumes() {
    for (size_t ch = 0; ch < owners_.size(); ++ch) {
        AudioSource* s = owners_[ch];
        if (!s) continue;
        float scale = 1;
        for (auto& [c, v] : s->oneShots_)
            if (c == int(ch)) scale = v;
        Mix_Volume(int(ch), s->Level(scale));
        if (s->channel_ == int(ch)) s->appliedVolume_ = s->Level(1);
    }
}

void AudioDevice::OnFrameEnd() {
    // Channels whose sound ended go back to the pool.
    for (size_t ch = 0; ch < owners_.size(); ++ch) {
        AudioSource* s = owners_[ch];
        if (!s || Mix_Playing(int(ch))) continue;
        owners_[ch] = nullptr;
        if (s->channel_ == int(ch)) s->channel_ = -1;
        std::erase_if(s->oneShots_, [&](auto& o) { return o.first == int(ch); });
    }
}

int AudioDevice::Claim(AudioSource* owner) {
    if (!open_) return -1;
    for (size_t ch = 0; ch < owners_.size(); ++ch) {
        if (owners_[ch] && Mix_Playing(int(ch))) continue;
        if (AudioSource* old = owners_[ch]) {
            if (old->channel_ == int(ch)) old->channel_ = -1;
            std::erase_if(old->oneShots_, [&](auto& o) { return o.first == int(ch); });
        }
        owners_[ch] = owner;
        return int(ch);
    }
    return -1;
}

AudioSource* AudioDevice::OwnerOf(int channel) const {
    return channel >= 0 && channel < int(owners_.size()) ? owners_[channel] : nullptr;
}

AudioDevice& Audio() {
    World& world = World::Current();
    if (auto* d = world.GetSystem<AudioDevice>()) return *d;
    return world.AddSystem<AudioDevice>(AudioOutput::Dummy);
}

// ---- source ----

int AudioSource::Level(float scale) const {
    float gain = std::clamp(volume, 0.0f, 1.0f) * std::clamp(scale, 0.0f, 1.0f);
    if (const AudioMixerGroup* g = outputAudioMixerGroup.Get()) gain *= g->Gain();
    if (g_device && g_device->muted()) gain = 0;
    return std::clamp(int(std::lround(gain * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}

void AudioSource::ApplyVolume() {
    if (channel_ >= 0) {
        appliedVolume_ = Level(1);
        Mix_Volume(channel_, appliedVolume_);
    }
    for (auto& [ch, v] : oneShots_) Mix_Volume(ch, Level(v));
}

void AudioSource::Play() {
    if (!clip) return;
    AudioDevice& device = Audio();
    if (channel_ >= 0 && device.OwnerOf(channel_) == this) Mix_HaltChannel(channel_);
    channel_ = device.Claim(this);
    if (channel_ < 0) return;
    paused_ = false;
    appliedVolume_ = Level(1);
    Mix_Volume(channel_, appliedVolume_);
    if (Mix_PlayChannel(channel_, clip->ChunkAt(pitch), loop ? -1 : 0) < 0) {
        Log::Warning("Audio", std::string("cannot play ") + clip->name() + ": " + Mix_GetError());
        channel_ = -1;
    }
}

void AudioSource::PlayOneShot(const ClipRef& c, float volumeScale) {
    if (!c) return;
    AudioDevice& device = Audio();
    const int ch = device.Claim(this);
    if (ch < 0) return;
    Mix_Volume(ch, Level(volumeScale));
    if (Mix_PlayChannel(ch, c->ChunkAt(pitch), 0) >= 0) oneShots_.emplace_back(ch, volumeScale);
}

void AudioSource::Stop() {
    if (!g_device) return;
    if (channel_ >= 0 && g_device->OwnerOf(channel_) == this) Mix_HaltChannel(channel_);
    for (auto& [ch, v] : oneShots_)
        if (g_device->OwnerOf(ch) == this) Mix_HaltChannel(ch);
    oneShots_.clear();
    paused_ = false;
}

void AudioSource::Pause() {
    if (!g_device) return;
    if (channel_ >= 0 && g_device->OwnerOf(channel_) == this) Mix_Pause(channel_);
    for (auto& [ch, v] : oneShots_)
        if (g_device->OwnerOf(ch) == this) Mix_Pause(ch);
    paused_ = true;
}

void AudioSource::UnPause() {
    if (!g_device || !paused_) return;
    if (channel_ >= 0 && g_device->OwnerOf(channel_) == this) Mix_Resume(channel_);
    for (auto& [ch, v] : oneShots_)
        if (g_device->OwnerOf(ch) == this) Mix_Resume(ch);
    paused_ = false;
}

bool AudioSource::isPlaying() const {
    return !paused_ && g_device && channel_ >= 0 && g_device->OwnerOf(channel_) == this &&
           Mix_Playing(channel_);
}

int AudioSource::ActiveChannels() const {
    if (!g_device) return 0;
    int n = 0;
    for (int ch = 0; ch < g_device->channelCount(); ++ch)
        if (g_device->OwnerOf(ch) == this && Mix_Playing(ch)) ++n;
    return n;
}

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::OnDestroy() {
    Stop();
    if (!g_device) return;
    // The device must not point at a gone source.
    for (int ch = 0; ch < g_device->channelCount(); ++ch)
        if (g_device->OwnerOf(ch) == this) {
            Mix_HaltChannel(ch);
            g_device->owners_[ch] = nullptr;
        }
    channel_ = -1;
}

void AudioSource::Describe(FieldList<AudioSource>& f) {
    f.Add("clip", &AudioSource::clip)
        .Add("volume", &AudioSource::volume)
        .Add("pitch", &AudioSource::pitch)
        .Add("loop", &AudioSource::loop)
        .Add("outputAudioMixerGroup", &AudioSource::outputAudioMixerGroup)
        .Add("playOnAwake", &AudioSource::playOnAwake);
}

void RegisterAudioComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry::Get().Add<AudioSource>("AudioSource");
    ComponentRegistry::Get().Add<AudioMixer>("AudioMixer");
    ComponentRegistry::Get().Add<AudioMixerGroup>("AudioMixerGroup");
}

}  // namespace eng
