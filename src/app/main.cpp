// The game program. See app/GameApp.h and `eggtrain --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "app/GameApp.h"

// Parses the arguments after the program name and runs the game with them; bad arguments print the
// error and usage to stderr and return 2.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto options = ParseArgs(args);
    if (!options.ok()) {
        std::fprintf(stderr, "eggtrain: %s\n%s", options.error().c_str(), Usage());
        return 2;
    }
    if (options->help) {
        std::fputs(Usage(), stdout);
        return 0;
    }
    return RunGame(options.value());
}
