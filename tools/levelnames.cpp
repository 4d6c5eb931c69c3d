// Authoring command for the level lists of the main scene's LevelManager.
//
//   levelnames list  [--assets DIR]                 names of the level and bonus templates
//   levelnames check [--assets DIR] [--scene PATH]  names in the scene's lists without a template
//   levelnames set   [--assets DIR] [--out FILE]    writes the folders' names as the scene part
//                                                   scenes/parts/LevelNames.json (or FILE)
//
// Names are in natural order (Level_2 before Level_10). `set` writes its whole file; nothing else
// is touched. Errors exit with 1 and one message.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/GameTypes.h"
#include "levels/LevelManager.h"
#include "platform/core/Log.h"
#include "platform/EngineServices.h"
#include "platform/storage/DurableFile.h"

namespace {

int Usage() {
    std::fputs("usage: levelnames list [--assets DIR]\n"
               "       levelnames check [--assets DIR] [--scene scenes/Main]\n"
               "       levelnames set [--assets DIR] [--out FILE]\n",
               stderr);
    return 2;
}

// Where `set` writes by default, under the content folder: the main scene's ThemeLists part places it.
constexpr const char* kPart = "scenes/parts/LevelNames.json";

// The whole part: the LevelManager object with the two lists, keys in the order the other scene
// parts use (name and type first, the rest sorted), two spaces a level, so that the same folders
// always give the same bytes.
std::string PartText(const std::vector<std::string>& levels, const std::vector<std::string>& bonus) {
    const nlohmann::ordered_json part = {
        {"name", "LevelManager"},
        {"components", {{{"type", "LevelManager"}, {"_bonusLevelNames", bonus}, {"_levelNames", levels}}}}};
    return part.dump(2) + "\n";
}

// Replaces file so that a crash or a failed write leaves either the old or the new contents: the
// text goes to a synced temporary file that is then renamed over it.
bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
    std::string error;
    if (!eng::storage::ReplaceFileDurably(file.string(), text, error)) {
        eng::Log::Error("levelnames", "cannot write " + file.string() + ": " + error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    std::string assets = EGGTRAIN_ASSETS_DIR;
    std::string scene = "scenes/Main";
    std::string out;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--assets" && i + 1 < argc)
            assets = argv[++i];
        else if (a == "--scene" && i + 1 < argc && command == "check")
            scene = argv[++i];
        else if (a == "--out" && i + 1 < argc && command == "set")
            out = argv[++i];
        else
            return Usage();
    }

    if (command != "list" && command != "check" && command != "set") return Usage();

    RegisterGameTypes();
    eng::EngineWorld world;
    world.content().SetRoot(assets);

    // An empty listing from a folder that is not there would pass for "no levels".
    for (const char* folder : {"Levels", "Bonus"}) {
        const std::filesystem::path dir = std::filesystem::path(assets) / folder;
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) {
            eng::Log::Error("levelnames", dir.string() + ": no such folder");
            return 1;
        }
    }

    // The scene's own LevelManager, on an inactive object so that none of its game behaviour runs.
    eng::GameObject& holder = world.CreateObject("LevelNames");
    holder.SetActive(false);
    LevelManager* lm = nullptr;
    if (command == "check") {
        eng::TemplateRef tmpl = world.content().Load(scene);
        if (!tmpl) return 1;
        const eng::TemplateComponent* source = nullptr;
        auto find = [&](auto& self, const eng::TemplateNode& node) -> void {
            for (const auto& c : node.components)
                if (dynamic_cast<const LevelManager*>(c.prototype.get()) && !source) source = &c;
            for (const auto& child : node.children) self(self, child);
        };
        find(find, tmpl->root());
        if (!source) {
            eng::Log::Error("levelnames", scene + " has no LevelManager");
            return 1;
        }
        lm =
            &static_cast<LevelManager&>(holder.AddComponentInstance(source->type->clone(*source->prototype)));
    } else {
        lm = &holder.AddComponent<LevelManager>();
    }

    if (command == "list") {
        lm->GetLevelNames();
        lm->GetBonuseNames();
        for (const auto& n : lm->_tempLevelNames) std::printf("Levels/%s\n", n.c_str());
        for (const auto& n : lm->_bonusLevelNames) std::printf("Bonus/%s\n", n.c_str());
        return 0;
    }
    if (command == "check") {
        eng::LogCapture capture;
        lm->CheckLevelNames();
        lm->CheckBonusNames();
        return capture.Count(eng::LogLevel::Error) == 0 ? 0 : 1;
    }
    if (command == "set") {
        lm->GetLevelNames();
        lm->SetLevelNames();
        lm->GetBonuseNames();
        // The scene refuses an empty bonus list: a part with one would not load.
        if (lm->_bonusLevelNames.empty()) {
            eng::Log::Error("levelnames", (std::filesystem::path(assets) / "Bonus").string() +
                                              ": no bonus templates; every fifth level needs one");
            return 1;
        }
        std::string file = out;
        if (file.empty()) {
            auto path = world.content().FilePath(kPart);
            if (!path.ok()) {
                eng::Log::Error("levelnames", path.error());
                return 1;
            }
            file = path.value();
        }
        return WriteWhole(file, PartText(lm->_levelNames, lm->_bonusLevelNames)) ? 0 : 1;
    }
    return Usage();
}
