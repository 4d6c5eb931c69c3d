// libFuzzer target: settings.json of any content. Opening must survive it; whatever was kept must save,
// and the saved file must open again cleanly with the same entries.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/storage/Settings.h"

namespace {

std::string Root() {
    eng::Log::SetStderr(false);
    // On tmpfs, where the fsyncs of every save cost nothing.
    char pattern[] = "/dev/shm/eggtrain-fuzz-settings-XXXXXX";
    return ::mkdtemp(pattern);
}

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "settings fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = Root();
    const std::string dir = root + "/data";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir + "/settings.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    eng::Settings settings;
    settings.Open(dir);
    // The original is never lost: it is either still in place or moved aside.
    if (!std::filesystem::exists(dir + "/settings.json")) {
        bool aside = false;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            aside |= entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0;
        if (!aside) Fault("the file vanished without being moved aside");
    }
    settings.SetInt("fuzz.after", 1);
    if (!settings.Save()) Fault("the kept entries cannot be saved");
    eng::Settings reopened;
    if (!reopened.Open(dir)) Fault("a saved file does not open cleanly");
    if (reopened.GetInt("fuzz.after") != 1) Fault("a saved entry is lost");
    return 0;
}
