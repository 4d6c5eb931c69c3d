#include "platform/storage/DataDir.h"

#include <cstdlib>

namespace eng {
namespace {

// An empty variable counts as unset: an exported-but-empty value would otherwise put the data in
// "/eggtrain", at the filesystem root.
const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::string ResolveDataDir(const std::string& fromCommandLine) {
    if (!fromCommandLine.empty()) return fromCommandLine;
    if (const char* dir = NonEmptyEnv("EGGTRAIN_DATA_DIR")) return dir;
    if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME")) return std::string(xdg) + "/eggtrain";
    if (const char* home = NonEmptyEnv("HOME")) return std::string(home) + "/.local/share/eggtrain";
    return "./eggtrain-data";
}

}  // namespace eng
