// libFuzzer target: one template file of any content, loaded beside the game's own content (so that
// it can place real pieces, themes and meshes), then instantiated when it loads. A template with the
// two anchor children of a road piece is also built into a level: the main scene with it as the
// start piece, the level-end piece and every pool's pieces, so that level assembly reads it. Any
// crash, hang, sanitizer report or escaped exception is a fault; a content error is the expected
// outcome.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/GameTypes.h"
#include "levels/ProceduralPool.h"
#include "platform/EngineServices.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"
#include "platform/storage/Settings.h"

namespace {

struct Fixture {
    std::string root;
    Fixture() {
        eng::Log::SetStderr(std::getenv("FUZZ_LOG") != nullptr);
        RegisterGameTypes();
        char pattern[] = "/dev/shm/eggtrain-fuzz-content-XXXXXX";
        root = ::mkdtemp(pattern);
        std::filesystem::copy(EGGTRAIN_ASSETS_DIR, root, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(root + "/Fuzz");
        dataDir = root + "/Data";
        std::filesystem::create_directories(dataDir);
    }
    std::string dataDir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    {
        std::ofstream out(fixture.root + "/Fuzz/Input.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    eng::EngineWorld world;
    world.content().SetRoot(fixture.root);
    auto loaded = world.content().LoadTemplate("Fuzz/Input");
    // Instantiating runs Awake and OnEnable of every component: only plain engine objects here, so
    // that the game's singletons do not look for a scene that is not there.
    if (loaded.ok()) {
        bool plain = true;
        auto check = [&](auto& self, const eng::TemplateNode& node) -> void {
            if (!node.components.empty() || node.scopeRoot) plain = false;
            for (const auto& child : node.children) self(self, child);
        };
        check(check, loaded.value()->root());
        if (plain) eng::Instantiate(*loaded.value());
    }
    if (loaded.ok() && loaded.value()->root().children.size() >= 2) {
        world.settings().Open(fixture.dataDir);
        world.settings().DeleteAll();
        if (eng::TemplateRef main = world.content().Load("scenes/Main")) {
            eng::Instantiate(*main);
            if (ProceduralPool* pools = ProceduralPool::Instance().Get()) {
                pools->Start = loaded.value();
                pools->LevelEnd = loaded.value();
                for (Pool& pool : pools->Pools) pool.typeFreeObjects = {loaded.value(), loaded.value()};
            }
            // The first level is built in the main scene's first frame; a few more let it play.
            for (int frame = 0; frame < 4; ++frame) world.Step(1.0 / 60);
        }
    }
    return 0;
}
