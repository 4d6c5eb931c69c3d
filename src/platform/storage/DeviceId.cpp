/*
 * Supplies the identifier tied to a data directory. DeviceIdentifier looks in its in-process map,
 * then in the file, and falls back on MakeUuid; IsUuid decides whether the file's text is
 * accepted.
 */
#include "platform/storage/DeviceId.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <random>

#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"
#include "platform/storage/Settings.h"

namespace eng {

std::string MakeUuid() {
    std::random_device entropy;
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned value = entropy();
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    // The high half of byte 6 holds the version, so 0xab becomes 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become binary 10, the standard variant: 0xff turns into 0xbf.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Two digits a byte put these dashes at text positions 8, 13, 18 and 23, the ones IsUuid
        // checks.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

// Checks the shape only: upper-case digits and other UUID versions pass too.
bool IsUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string DeviceIdentifier(const std::string& dataDir) {
    // Read once per data directory and run.
    static std::map<std::string, std::string> known;
    if (auto it = known.find(dataDir); it != known.end()) return it->second;
    const std::string path = (std::filesystem::path(dataDir) / "device-id").string();
    storage::FileRead read = storage::ReadWholeFile(path, 256);
    std::string id = read.ok ? read.text : "";
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    if (!IsUuid(id)) {
        // A missing file is the normal first start and gets no warning.
        if (!read.missing)
            Log::Warning("Device", path + " does not hold a device identifier; making a new one");
        id = MakeUuid();
        std::string error;
        std::error_code ec;
        // The result in ec is ignored, since a folder that could not be made shows up as a failed
        // write below.
        std::filesystem::create_directories(dataDir, ec);
        if (dataDir.empty() || !storage::ReplaceFileDurably(path, id + "\n", error, storage::Backup::Keep)) {
            Log::Warning("Device", "cannot store the device identifier in " + path + ": " + error);
            return id;
        }
    }
    known[dataDir] = id;
    return id;
}

}  // namespace eng
