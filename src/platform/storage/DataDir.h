#pragma once
// Where the game keeps its stored data (settings, log file).
#include <string>

namespace eng {

// The first of: fromCommandLine if non-empty, $EGGTRAIN_DATA_DIR if non-empty, $XDG_DATA_HOME/eggtrain
// if non-empty, $HOME/.local/share/eggtrain if $HOME is non-empty, else "./eggtrain-data".
// Only computes the path; nothing is created.
std::string ResolveDataDir(const std::string& fromCommandLine);

}  // namespace eng
