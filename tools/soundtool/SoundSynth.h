#pragma once
// The game's sounds, synthesised from parameter files (assets/Audio/src/<name>.json) into 16-bit
// mono WAV files. The same parameters always give the same bytes.
//
// A parameter file holds "rate", "length" (seconds), "peakDb" (the level the loudest sample is
// normalised to), "notes" (each: "t", "dur", "freq", optional "freqEnd" for a glide, "wave" one of
// sine, triangle, square, noise, pluck, "amp", "attack", "release"), and optionally "music" (a loop
// made from "bpm", "bars", "root" (MIDI note), "chords" (semitone offsets from the root, one a bar,
// repeated), "seed"). With "loop": true the notes' tails wrap round to the start, so the end joins
// the start without a click.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace soundsynth {

struct Output {
    int rate = 44100;
    std::vector<int16_t> samples;
};

// Throws std::runtime_error naming the field on bad parameters.
Output Synthesise(const nlohmann::json& params);
std::vector<uint8_t> EncodeWav(const Output& out);

}  // namespace soundsynth
