#include "platform/audio/Audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"

namespace eng {

namespace {

// When all of these are busy, Claim returns -1 and the new sound is dropped; a sound already
// playing is never cut off for it.
constexpr int kMixChannels = 32;
// About 23 ms of sound per mixing pass.
constexpr int kChunkFrames = 1024;

AudioDevice* g_device = nullptr;
constexpr std::size_t kMaxClipFileBytes = 64u << 20;
// Bytes the mixer has produced for a sound file; written on SDL's audio thread.
std::atomic<unsigned long long> g_mixedBytes{0};

// The peak limiter over the whole mix, on the audio thread: the mix (made kMixHeadroom below its
// level) is made up again, and any frame that would pass the ceiling is turned down at once; the
// gain then recovers over about 80 ms. No sample leaves above the ceiling.
struct Limiter {
    float gain = 1;
    float ceiling = 32767.0f * DecibelsToGain(kLimiterCeilingDb);
    float release = 1.0f - std::exp(-1.0f / (0.08f * kAudioRate));
};
Limiter g_limiter;

void LimitMix(void* state, Uint8* stream, int bytes) {
    Limiter& l = *static_cast<Limiter*>(state);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int frames = bytes / int(sizeof(int16_t) * kAudioChannels);
    const float makeup = 1.0f / kMixHeadroom;
    for (int f = 0; f < frames; ++f) {
        float left = samples[2 * f] * makeup, right = samples[2 * f + 1] * makeup;
        const float peak = std::max(std::abs(left), std::abs(right));
        l.gain += (1.0f - l.gain) * l.release;
        if (peak * l.gain > l.ceiling) l.gain = l.ceiling / peak;
        samples[2 * f] = int16_t(std::lround(left * l.gain));
        samples[2 * f + 1] = int16_t(std::lround(right * l.gain));
    }
    // SDL_mixer has one post-mix hook: the count of mixed bytes for a sound file is kept here too.
    g_mixedBytes += static_cast<unsigned long long>(bytes);
}

}  // namespace

// Amplitude gain, so -20 dB gives 0.1 and 0 dB gives 1. At or below kSilentDb the result is
// exactly zero rather than a tiny gain.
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
    // Mix_QuerySpec returns 0 once the mixer is closed; a clip may outlive the device, and then
    // there are no channels to halt.
    const bool mixOpen = Mix_QuerySpec(&freq, &format, &channels) != 0;
    for (auto& [key, r] : byPitch_) {
        if (mixOpen)
            for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
                if (Mix_GetChunk(ch) == r.chunk) Mix_HaltChannel(ch);
        // Chunks from Mix_QuickLoad_RAW borrow their buffer, so this frees just the chunk header;
        // the samples go with byPitch_.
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
std::shared_ptr<AudioClip> SilentClip(const std::string& file, const std::string& wav) {
    SDL_AudioSpec format;
    Uint8* data = nullptr;
    Uint32 bytes = 0;
    SDL_RWops* in = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    if (!in) return nullptr;
    const bool decoded = SDL_LoadWAV_RW(in, 0, &format, &data, &bytes) != nullptr;
    SDL_RWclose(in);
    if (!decoded) return nullptr;
    SDL_FreeWAV(data);
    const Uint32 frameBytes = SDL_AUDIO_BITSIZE(format.format) / 8 * format.channels;
    if (frameBytes == 0 || format.freq <= 0) return nullptr;
    const uint64_t frames = uint64_t(bytes / frameBytes) * kAudioRate / uint64_t(format.freq);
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
    // Read as every content file is (a pipe named as a clip would block SDL's own open), then decoded
    // from memory.
    const storage::FileRead read = storage::ReadWholeFile(file, kMaxClipFileBytes);
    if (!read.ok) return R::Fail(read.missing ? file + ": file not found" : read.error);
    if (device->driver() == "dummy")
        if (auto silent = SilentClip(file, read.text)) return ClipRef(std::move(silent));
    SDL_RWops* bytes = SDL_RWFromConstMem(read.text.data(), static_cast<int>(read.text.size()));
    // Closed here, not by the decoder: SDL's WAV reader leaves the stream open on some of its
    // failures, which leaked it under the sanitizer.
    Mix_Chunk* chunk = bytes ? Mix_LoadWAV_RW(bytes, 0) : nullptr;
    if (bytes) SDL_RWclose(bytes);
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
    // A download-sized build carries its sounds as Ogg Vorbis: X.ogg stands for an absent X.wav.
    if (std::error_code ec; path.ends_with(".wav") && !std::filesystem::exists(file.value(), ec)) {
        const std::string ogg = file.value().substr(0, file.value().size() - 4) + ".ogg";
        if (std::filesystem::exists(ogg, ec)) file = Result<std::string>(ogg);
    }
    auto clip = DecodeAudioFile(file.value());
    if (!clip.ok()) return R::Fail(path + ": " + clip.error());
    library.StoreAsset(key, std::const_pointer_cast<AudioClip>(clip.value()));
    return clip;
}

// Null clears the field. On failure out keeps its old value, since it is assigned after the load
// has succeeded.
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

// Without a mixer, a parameter name or a matching parameter, db stays 0 and the group leaves the
// volume unchanged.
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

// Changes the first parameter of that name and re-applies volumes at once, so sounds already
// playing follow. An unknown name changes nothing and returns false.
bool AudioMixer::SetFloat(const std::string& name, float db) {
    for (auto& p : parameters) {
        if (p.name != name) continue;
        p.value = db;
        if (g_device) g_device->RefreshVolumes();
        return true;
    }
    return false;
}

// Leaves db untouched when the name is unknown; AudioMixerGroup::Gain relies on that for its 0 dB
// default.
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
        // SDL opens the file itself, and a pipe or device at that name would block it: only a
        // regular file (or none yet) is written.
        std::error_code ec;
        const auto status = std::filesystem::status(file, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            Log::Error("Audio", "cannot write sound to " + file + ": not a regular file");
        } else {
            ok = Open("disk");
            if (!ok) Log::Error("Audio", "cannot write sound to " + file + ": " + SDL_GetError());
        }
        file_ = file;
        fileFailed_ = !ok;
        // The disk driver gives up quietly on a failed write: what was mixed is counted here and
        // compared with what the file holds at the end.
        // (LimitMix, the post-mix hook Open sets, counts them.)
        g_mixedBytes = 0;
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
#ifdef __EMSCRIPTEN__
    // Without threads only the Web Audio driver opens (SDL's dummy and disk drivers run a thread).
    // Asked for the dummy output, it gets a context that never plays (under node:
    // tools/web/pre-node.js) and counts as the dummy driver.
    const std::string asked = driver ? driver : "";
    if (asked == "disk") {
        SDL_SetError("the web build cannot write sound to a file");
        return false;
    }
    if (driver) driver = "emscripten";
#endif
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
    g_limiter = Limiter{};
    Mix_SetPostMix(LimitMix, &g_limiter);
    const char* name = SDL_GetCurrentAudioDriver();
    driver_ = name ? name : "";
#ifdef __EMSCRIPTEN__
    if (asked == "dummy") driver_ = asked;
#endif
    Log::Info("Audio", "sound output through the " + driver_ + " driver");
    return true;
}

AudioDevice::~AudioDevice() {
    if (g_device != this) return;
    Close();
    g_device = nullptr;
}

void AudioDevice::Close() {
    for (auto* owner : owners_)
        if (owner) owner->channel_ = -1;
    owners_.clear();
    if (open_) {
        Mix_HaltChannel(-1);
        Mix_SetPostMix(nullptr, nullptr);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    open_ = false;
}

bool AudioDevice::FinishFile() {
    if (file_.empty() || g_device != this) return true;
    if (fileFailed_) return false;
    // Closing ends the mixing thread and flushes the file.
    Close();
    const unsigned long long mixed = g_mixedBytes;
    std::error_code ec;
    const auto written = std::filesystem::file_size(file_, ec);
    if (ec || written < mixed) {
        Log::Error("Audio", "cannot write sound to " + file_ + ": " +
                                (ec ? ec.message()
                                    : "only " + std::to_string(written) + " of " + std::to_string(mixed) +
                                          " bytes were written (the disk may be full)"));
        return false;
    }
    return true;
}

void AudioDevice::SetMuted(bool muted) {
    muted_ = muted;
    RefreshVolumes();
}

void AudioDevice::RefreshVolumes() {
    for (size_t ch = 0; ch < owners_.size(); ++ch) {
        AudioSource* s = owners_[ch];
        if (!s) continue;
        if (s->channel_ == int(ch)) {
            s->appliedVolume_ = s->Level(1);
            Mix_Volume(int(ch), s->appliedVolume_);
        }
        for (auto& o : s->oneShots_) {
            if (o.channel != int(ch)) continue;
            const int level = s->Level(o.scale);
            // A one-shot started in the frame of a change that quietens it plays out as started:
            // a button's click is heard before the mute that button makes.
            if (level < o.volume && o.frame == Time::frameCount()) continue;
            o.volume = level;
            Mix_Volume(int(ch), level);
        }
    }
}

void AudioDevice::OnFrameEnd() {
    // Channels whose sound ended go back to the pool.
    for (size_t ch = 0; ch < owners_.size(); ++ch) {
        AudioSource* s = owners_[ch];
        if (!s || Mix_Playing(int(ch))) continue;
        owners_[ch] = nullptr;
        if (s->channel_ == int(ch)) s->channel_ = -1;
        std::erase_if(s->oneShots_, [&](auto& o) { return o.channel == int(ch); });
    }
}

void AudioDevice::OnApplicationPause(bool paused) {
    if (!open_) return;
    if (paused) {
        for (int ch = 0; ch < int(owners_.size()); ++ch)
            if (Mix_Playing(ch) && !Mix_Paused(ch)) {
                Mix_Pause(ch);
                pausedForApp_.push_back(ch);
            }
    } else {
        for (int ch : pausedForApp_) Mix_Resume(ch);
        pausedForApp_.clear();
    }
}

int AudioDevice::Claim(AudioSource* owner) {
    if (!open_) return -1;
    for (size_t ch = 0; ch < owners_.size(); ++ch) {
        if (owners_[ch] && Mix_Playing(int(ch))) continue;
        if (AudioSource* old = owners_[ch]) {
            if (old->channel_ == int(ch)) old->channel_ = -1;
            std::erase_if(old->oneShots_, [&](auto& o) { return o.channel == int(ch); });
        }
        owners_[ch] = owner;
        return int(ch);
    }
    return -1;
}

AudioSource* AudioDevice::OwnerOf(int channel) const {
    return channel >= 0 && channel < int(owners_.size()) ? owners_[channel] : nullptr;
}

// Adds a dummy device when the world has none, so a world that should be heard needs its real
// device added before the first call.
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
    gain *= kMixHeadroom;
    return std::clamp(int(std::lround(gain * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}

void AudioSource::ApplyVolume() {
    if (channel_ >= 0) {
        appliedVolume_ = Level(1);
        Mix_Volume(channel_, appliedVolume_);
    }
    for (auto& o : oneShots_) Mix_Volume(o.channel, o.volume = Level(o.scale));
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
        return;
    }
    ++starts_;
}

void AudioSource::PlayOneShot(const ClipRef& c, float volumeScale) {
    if (!c) return;
    AudioDevice& device = Audio();
    std::erase_if(oneShots_, [&](const OneShot& o) { return device.OwnerOf(o.channel) != this || !Mix_Playing(o.channel); });
    const int frame = Time::frameCount();
    for (const OneShot& o : oneShots_)
        if (o.clip == c.get() && o.frame == frame) return;
    if (int(oneShots_.size()) >= kMaxOneShots) return;
    const int ch = device.Claim(this);
    if (ch < 0) return;
    const int volume = Level(volumeScale);
    Mix_Volume(ch, volume);
    if (Mix_PlayChannel(ch, c->ChunkAt(pitch), 0) >= 0) {
        oneShots_.push_back({ch, volumeScale, frame, volume, c.get()});
        ++starts_;
    }
}

void AudioSource::Stop() {
    if (!g_device) return;
    if (channel_ >= 0 && g_device->OwnerOf(channel_) == this) Mix_HaltChannel(channel_);
    for (auto& o : oneShots_)
        if (g_device->OwnerOf(o.channel) == this) Mix_HaltChannel(o.channel);
    oneShots_.clear();
    paused_ = false;
}

void AudioSource::Pause() {
    if (!g_device) return;
    if (channel_ >= 0 && g_device->OwnerOf(channel_) == this) Mix_Pause(channel_);
    for (auto& o : oneShots_)
        if (g_device->OwnerOf(o.channel) == this) Mix_Pause(o.channel);
    paused_ = true;
}

void AudioSource::UnPause() {
    if (!g_device || !paused_) return;
    if (channel_ >= 0 && g_device->OwnerOf(channel_) == this) Mix_Resume(channel_);
    for (auto& o : oneShots_)
        if (g_device->OwnerOf(o.channel) == this) Mix_Resume(o.channel);
    paused_ = false;
}

// Reports the main sound alone: one-shots do not count, and a paused source is not playing.
bool AudioSource::isPlaying() const {
    return !paused_ && g_device && channel_ >= 0 && g_device->OwnerOf(channel_) == this &&
           Mix_Playing(channel_);
}

// Counts the main sound and one-shots alike, paused ones included.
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
            // Stop leaves owners_ as it is for OnFrameEnd to tidy, which would be too late for a
            // source being destroyed.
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
