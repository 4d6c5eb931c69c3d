// The game program. See app/GameApp.h and `eggtrain --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "app/GameApp.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

namespace {

GameProgram* g_program = nullptr;

// One frame per animation frame of the page; when the program is over, the page is told its status.
void PageFrame() {
    if (g_program->Frame()) return;
    emscripten_cancel_main_loop();
    const int status = g_program->End();
    delete g_program;
    g_program = nullptr;
    EM_ASM({ if (Module['onGameEnded']) Module['onGameEnded']($0); }, status);
}

}  // namespace

// Called by the page when it goes out of sight (hidden 1) and comes back (0).
extern "C" EMSCRIPTEN_KEEPALIVE void eggtrain_page_hidden(int hidden) {
    if (!g_program) return;
    g_program->SetPageHidden(hidden != 0);
    if (hidden)
        emscripten_pause_main_loop();
    else
        emscripten_resume_main_loop();
}
#endif

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto options = ParseArgs(args);
    if (!options.ok()) {
        // One message naming the option and what is wrong with it; the whole list would bury it.
        std::fprintf(stderr, "eggtrain: %s\n(eggtrain --help lists the options)\n", options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(Usage(), stdout);
        return 0;
    }
#ifdef __EMSCRIPTEN__
    // In a page the browser owns the frame loop: set-up now, then one frame per animation frame.
    // Headless runs (under node) keep a loop of their own, as fast as the frames go.
    if (!options->headless) {
        g_program = new GameProgram(options.value());
        if (!g_program->Begin()) {
            const int status = g_program->End();
            delete g_program;
            g_program = nullptr;
            return status;
        }
        emscripten_set_main_loop(PageFrame, 0, false);
        return 0;
    }
#endif
    return RunGame(options.value());
}
