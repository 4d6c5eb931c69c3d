// Authoring command for the level lists of a scene's LevelManager.
//
//   levelnames list  [--assets DIR]                 names of the level and bonus templates
//   levelnames check [--assets DIR] [--scene PATH]  names in the scene's lists without a template
//   levelnames set   [--assets DIR] [--scene PATH]  writes the folders' names into the scene's lists
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/GameTypes.h"
#include "levels/LevelManager.h"
#include "platform/core/Log.h"
#include "platform/scene/Services.h"

namespace {

int Usage() {
    std::fputs("usage: levelnames list|check|set [--assets DIR] [--scene scenes/Main]\n", stderr);
    return 2;
}

// The first LevelManager entry of a scene's JSON tree, or nullptr.
nlohmann::json* FindLevelManager(nlohmann::json& node) {
    if (!node.is_object()) return nullptr;
    if (auto it = node.find("components"); it != node.end() && it->is_array())
        for (auto& c : *it)
            if (c.is_object() && c.value("type", "") == "LevelManager") return &c;
    if (auto it = node.find("children"); it != node.end() && it->is_array())
        for (auto& child : *it)
            if (auto* found = FindLevelManager(child)) return found;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    std::string assets = EGGTRAIN_ASSETS_DIR;
    std::string scene = "scenes/Main";
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--assets" && i + 1 < argc)
            assets = argv[++i];
        else if (a == "--scene" && i + 1 < argc)
            scene = argv[++i];
        else
            return Usage();
    }

    RegisterGameTypes();
    eng::World world;
    world.content().SetRoot(assets);

    // The scene's own LevelManager, on an inactive object so that none of its game behaviour runs.
    eng::GameObject& holder = world.CreateObject("LevelNames");
    holder.SetActive(false);
    LevelManager* lm = nullptr;
    if (command != "list") {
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
        auto json = world.content().ReadJson(scene + ".json");
        if (!json.ok()) {
            eng::Log::Error("levelnames", json.error());
            return 1;
        }
        nlohmann::json* entry = FindLevelManager(json.value());
        if (!entry) return 1;
        (*entry)["_levelNames"] = lm->_levelNames;
        (*entry)["_bonusLevelNames"] = lm->_bonusLevelNames;
        const std::filesystem::path file = std::filesystem::path(assets) / (scene + ".json");
        const std::filesystem::path tmp = file.string() + ".tmp";
        {
            std::ofstream out(tmp);
            out << json.value().dump(2) << '\n';
            if (!out) {
                eng::Log::Error("levelnames", "cannot write " + tmp.string());
                return 1;
            }
        }
        std::filesystem::rename(tmp, file);
        return 0;
    }
    return Usage();
}
