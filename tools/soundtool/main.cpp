// soundtool PARAMS.json OUT.wav: synthesises one of the game's sounds from its parameter file.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "SoundSynth.h"
#include "platform/storage/DurableFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: soundtool PARAMS.json OUT.wav\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error("cannot read the file");
        const auto params = nlohmann::json::parse(in);
        // The whole WAV is built in memory before the output is touched, so bad parameters leave
        // an existing file as it was.
        const auto bytes = soundsynth::EncodeWav(soundsynth::Synthesise(params));
        std::string error;
        // The view borrows bytes, which must outlive the call, and carries an explicit size
        // because WAV data contains zero bytes.
        if (!eng::storage::ReplaceFileDurably(
                argv[2], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error)) {
            std::fprintf(stderr, "soundtool: cannot write %s (%s)\n", argv[2], error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        // Read, parse and synthesis errors all arrive here and are reported against the parameter
        // file.
        std::fprintf(stderr, "soundtool: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
