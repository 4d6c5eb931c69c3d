/*
 * Turns a JSON parameter object into 16-bit mono samples, and those into the bytes of a WAV file.
 * Synthesise gathers notes, first from the generated music and then from the explicit list, and
 * Render adds each one into a shared buffer of doubles. Only the finished mix is scaled to the
 * peak level and rounded, so the notes' amplitudes matter relative to each other, not as absolute
 * levels. All randomness comes from Lcg with seeds fixed by the parameters and the note order.
 * EncodeWav works on the finished Output alone.
 */
#include "SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace soundsynth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Times are in seconds and frequencies in hertz; a freqEnd of 0 means no glide. MusicNotes fills
// this by position, so reordering the fields would silently change its notes.
struct Note {
    double t = 0, dur = 0.1, freq = 440, freqEnd = 0, amp = 1, attack = 0.004, release = 0.05;
    std::string wave = "sine";
};

// Only a missing key gives the fallback; a key that is present but not a number, null included,
// throws.
double Num(const nlohmann::json& j, const char* key, double fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number()) throw std::runtime_error(std::string("'") + key + "' must be a number");
    return j[key].get<double>();
}

// A small generator of our own, so the noise and the melody are the same on every library.
struct Lcg {
    uint32_t state;
    // The state wraps modulo 2^32 by unsigned arithmetic. The top 24 bits are divided by 2^24, so
    // the result is at least 0 and always below 1; the melody's floor(Next() * 5) relies on that
    // to stay within 0 to 4.
    double Next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

// Note 69 is 440 Hz and 12 notes double the frequency, so note 60 gives about 261.6 Hz.
double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

void Render(const Note& n, int rate, std::vector<double>& mix, bool wrap, uint32_t seed) {
    const size_t total = mix.size();
    const size_t start = size_t(std::llround(n.t * rate));
    const size_t len = size_t(std::llround((n.dur + n.release) * rate));
    const double glideTo = n.freqEnd > 0 ? n.freqEnd : n.freq;
    Lcg noise{seed};
    double phase = 0, low = 0;
    // The plucked tone: a decaying string (a delay line averaged on each pass).
    std::vector<double> string;
    size_t sp = 0;
    if (n.wave == "pluck") {
        // The delay line holds one period, so its length sets the pitch: 44100 / 440 gives 100
        // samples. A glide therefore does not bend a pluck.
        string.resize(std::max<size_t>(2, size_t(rate / n.freq)));
        for (auto& s : string) s = noise.Next() * 2 - 1;
    }
    for (size_t i = 0; i < len; ++i) {
        const double t = double(i) / rate;
        const double k = std::min(1.0, t / std::max(n.dur, 1e-6));
        // The glide moves by equal ratios: 60 to 40 Hz passes about 49 Hz halfway. It ends at dur,
        // and the release keeps the final pitch. Adding up the phase, instead of computing it from
        // t, keeps the wave continuous while f changes.
        const double f = n.freq * std::pow(glideTo / n.freq, k);
        phase += f / rate;
        phase -= std::floor(phase);
        double v = 0;
        if (n.wave == "sine") {
            v = std::sin(2 * kPi * phase);
        } else if (n.wave == "triangle") {
            v = 4 * std::abs(phase - 0.5) - 1;
        } else if (n.wave == "square") {
            // Softened: the first three odd harmonics.
            v = std::sin(2 * kPi * phase) + std::sin(6 * kPi * phase) / 3 + std::sin(10 * kPi * phase) / 5;
            v *= 0.8;
        } else if (n.wave == "noise") {
            // For noise, f is the cutoff of a one-pole low-pass filter, not a pitch. The factor is
            // capped at 1, where the noise passes unfiltered; at 44100 Hz that happens just above
            // 7000 Hz.
            low += (noise.Next() * 2 - 1 - low) * std::min(1.0, f / rate * 2 * kPi);
            v = low * 1.5;
        } else if (n.wave == "pluck") {
            const size_t next = (sp + 1) % string.size();
            v = string[sp];
            string[sp] = 0.5 * (string[sp] + string[next]) * 0.996;
            sp = next;
        } else {
            throw std::runtime_error("'wave' must be sine, triangle, square, noise or pluck, not '" + n.wave + "'");
        }
        // Envelope: linear attack, hold, then an exponential-like release to exactly zero.
        double env = 1;
        if (t < n.attack) env = t / n.attack;
        if (t > n.dur) {
            const double r = (t - n.dur) / std::max(n.release, 1e-6);
            // The square makes the fall steep at first and flat at the end: halfway through the
            // release the level is 0.25.
            env = r >= 1 ? 0 : (1 - r) * (1 - r);
        }
        size_t at = start + i;
        if (at >= total) {
            if (!wrap) break;
            at %= total;
        }
        mix[at] += v * env * n.amp;
    }
}

Note ReadNote(const nlohmann::json& j) {
    Note n;
    n.t = Num(j, "t", 0);
    n.dur = Num(j, "dur", n.dur);
    n.freq = Num(j, "freq", n.freq);
    n.freqEnd = Num(j, "freqEnd", 0);
    n.amp = Num(j, "amp", 1);
    // The floor keeps the division by attack in Render away from zero and softens the onset, since
    // a triangle starts at its peak.
    n.attack = std::max(0.003, Num(j, "attack", n.attack));
    n.release = Num(j, "release", n.release);
    if (j.contains("wave")) n.wave = j["wave"].get<std::string>();
    // Render divides by freq for both the glide ratio and the pluck's delay line.
    if (n.freq <= 0) throw std::runtime_error("'freq' must be above 0");
    return n;
}

// Bass on the first and third beats, held, a pentatonic pluck melody in eighths, light hats and a soft kick.
std::vector<Note> MusicNotes(const nlohmann::json& m, double& length) {
    const double bpm = Num(m, "bpm", 110);
    const int bars = int(Num(m, "bars", 16));
    const double root = Num(m, "root", 60);
    Lcg rng{uint32_t(Num(m, "seed", 1))};
    std::vector<int> chords = {0, 5, 7, 0};
    if (m.contains("chords")) chords = m["chords"].get<std::vector<int>>();
    if (bpm <= 0 || bars <= 0 || chords.empty()) throw std::runtime_error("'music' needs bpm, bars and chords");
    const double beat = 60.0 / bpm;
    // Overwrites the caller's length, so music sets the duration itself: 16 bars at 110 bpm last
    // about 34.9 s.
    length = bars * 4 * beat;
    const int penta[] = {0, 2, 4, 7, 9};
    std::vector<Note> notes;
    int step = 2;
    for (int bar = 0; bar < bars; ++bar) {
        const int chord = chords[size_t(bar) % chords.size()];
        for (int b = 0; b < 4; ++b) {
            const double t = (bar * 4 + b) * beat;
            // The bass holds for its two beats and fades under the next note, so that some voice
            // always sounds (a melody rest over a silent bass reads as a dropout).
            if (b % 2 == 0)
                notes.push_back({t, beat * 2.0, MidiHz(root - 24 + chord), 0, 0.55, 0.006, 0.12, "triangle"});
            notes.push_back({t, 0.05, 60, 40, b % 2 == 0 ? 0.45 : 0.2, 0.003, 0.06, "sine"});
            notes.push_back({t + beat / 2, 0.02, 7000, 0, 0.06, 0.003, 0.03, "noise"});
        }
        // Eight eighth notes, a gentle random walk over the scale; a rest now and then.
        for (int e = 0; e < 8; ++e) {
            const double r = rng.Next();
            // Only the off-beat eighths can rest. r is drawn for every eighth, and a rest skips
            // the second draw, so adding or removing a draw changes the whole melody after it for
            // the same seed.
            if (r < 0.18 && e % 2 == 1) continue;
            // Moves by -2 to 2 places within ten scale steps, two octaves. Step 7, for example,
            // becomes penta[2] + 12, or 16 semitones above the root.
            step = std::clamp(step + int(std::floor(rng.Next() * 5)) - 2, 0, 9);
            const int degree = penta[step % 5] + 12 * (step / 5);
            const double t = (bar * 4 + e * 0.5) * beat;
            notes.push_back({t, beat * 0.4, MidiHz(root + degree), 0, 0.5, 0.003, 0.25, "pluck"});
        }
    }
    return notes;
}

}  // namespace

Output Synthesise(const nlohmann::json& p) {
    Output out;
    out.rate = int(Num(p, "rate", 44100));
    if (out.rate < 8000 || out.rate > 96000) throw std::runtime_error("'rate' must be 8000 to 96000");
    double length = Num(p, "length", 1);
    std::vector<Note> notes;
    if (p.contains("music")) notes = MusicNotes(p["music"], length);
    if (p.contains("notes"))
        for (const auto& n : p["notes"]) notes.push_back(ReadNote(n));
    if (length <= 0) throw std::runtime_error("'length' must be above 0");
    const bool loop = p.value("loop", false);
    std::vector<double> mix(size_t(std::llround(length * out.rate)), 0.0);
    uint32_t seed = 12345;
    // Each note gets its own seed, so equal noise or pluck notes differ. Inserting a note shifts
    // the seeds of those after it and so changes their sound.
    for (const auto& n : notes) Render(n, out.rate, mix, loop, seed++);
    double peak = 0;
    for (double v : mix) peak = std::max(peak, std::abs(v));
    // Decibels relative to full scale: the default -6 gives a peak near 16422. A silent mix gets
    // scale 0 below instead of a division by zero.
    const double target = std::pow(10.0, Num(p, "peakDb", -6) / 20.0) * 32767.0;
    const double scale = peak > 0 ? target / peak : 0;
    out.samples.resize(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out.samples[i] = int16_t(std::lround(mix[i] * scale));
    if (!loop && !out.samples.empty()) {
        // A one-off sound ends on silence whatever its notes did.
        const size_t fade = std::min<size_t>(out.samples.size(), size_t(out.rate / 200));
        for (size_t i = 0; i < fade; ++i) {
            const size_t at = out.samples.size() - fade + i;
            out.samples[at] = int16_t(std::lround(out.samples[at] * double(fade - 1 - i) / double(fade)));
        }
    }
    return out;
}

std::vector<uint8_t> EncodeWav(const Output& out) {
    std::vector<uint8_t> b;
    b.reserve(44 + out.samples.size() * 2);
    // Shifting out the low byte first gives the little-endian order WAV needs on any host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* s) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(s[i]));
    };
    const uint32_t data = uint32_t(out.samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out the tag and the size field itself: the 44 header bytes less 8, plus
    // the samples.
    u32(36 + data);
    tag("WAVE");
    tag("fmt ");
    // A 16-byte format block follows: PCM, one channel, the rate, bytes a second, bytes a frame
    // and bits a sample. The three derived values must change together with the sample type or
    // channel count.
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(out.rate));
    u32(uint32_t(out.rate * 2));
    u16(2);
    u16(16);
    tag("data");
    u32(data);
    for (int16_t s : out.samples) u16(uint16_t(s));
    return b;
}

}  // namespace soundsynth
