// The include lines of src/ keep the layers apart: program (app) -> the program's parts (the bot, the
// report, the road dump) -> game areas -> flow core -> engine (platform). The engine includes no game
// code, no game code includes the program or its parts (nor one part another), the flow core's
// headers include no game area, and no folders include each other's headers in a cycle. Calls from
// one game area's .cpp into another that includes it back (the game manager mediating the level
// cycle, a level placing its train) are allowed: they knot no headers. Engine areas are libraries
// of their own, so among them every include counts, .cpp files too, the foundation's (core, math,
// scene, storage, tween, content) as much as any: the world reaches the tweens, settings and content
// only through the services the composition root hands it. No engine area includes the engine's
// entry files (platform/*.h: the registration of every area, the composition root); only the game,
// the program and the tools do. Each engine library of CMakeLists.txt links (directly or through
// others) every area its files include, so the graph it shows is the code's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <queue>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestWorld.h"

namespace {

namespace fs = std::filesystem;

// Folders that only the program (app) wires in: they may use the game areas, not the other way round.
const std::set<std::string> kProgramParts = {"bot", "report", "roaddump"};

bool IsEngine(const std::string& unit) {
    return unit.rfind("platform", 0) == 0;
}

// The layering unit of a file, from its path relative to src/: a game folder, "app", an engine area
// ("platform/physics"), or "platform" for the engine's own entry files.
std::string UnitOf(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const auto& p : relative) parts.push_back(p.string());
    if (parts.empty()) return "";
    if (parts[0] != "platform") return parts[0];
    if (parts.size() < 3) return "platform";
    return "platform/" + parts[1];
}

struct Include {
    std::string from;  // file, relative to src/
    int line = 0;
    std::string target;  // included file, relative to src/
    std::string text() const { return from + ":" + std::to_string(line) + " includes \"" + target + "\""; }
};

// Every include line under root (a src/ folder) that names a file of the tree, in file order.
std::vector<Include> IncludesUnder(const fs::path& root) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> includes;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const fs::path relative = fs::relative(file, root);
        std::ifstream in(file);
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch m;
            if (!std::regex_search(text, m, kInclude)) continue;
            // Includes are written from src/; a bare name is a file of the same folder.
            fs::path target = m[1].str();
            if (!fs::exists(root / target)) target = relative.parent_path() / target;
            if (!fs::exists(root / target)) continue;
            includes.push_back({relative.generic_string(), line, target.lexically_normal().generic_string()});
        }
    }
    return includes;
}

// Every violation of the layers under root (a src/ folder), one message each.
std::vector<std::string> LayeringViolations(const fs::path& root) {
    const std::vector<Include> includes = IncludesUnder(root);

    std::vector<std::string> out;
    // Folder graph: the first include line that makes each edge, for the message.
    std::map<std::string, std::map<std::string, const Include*>> edges;
    for (const Include& inc : includes) {
        const std::string from = UnitOf(inc.from), to = UnitOf(inc.target);
        const bool header = inc.from.ends_with(".h");
        if (IsEngine(from) && !IsEngine(to)) {
            out.push_back("engine file " + inc.text() + ": the engine includes no game code");
        } else if (IsEngine(from) && from != "platform" && to == "platform") {
            out.push_back("engine file " + inc.text() +
                          ": the engine's areas do not include its entry files");
        } else if (from != "app" && to == "app") {
            out.push_back(inc.text() + ": only the program includes src/app");
        } else if (from != "app" && from != to && kProgramParts.count(to)) {
            out.push_back(inc.text() + ": only the program includes src/" + to);
        } else if (from == "flow" && header && to != "flow" && !IsEngine(to)) {
            out.push_back("flow header " + inc.text() + ": the flow core includes no game area");
        }
        if (from == to) continue;
        // Game areas count header includes only; engine areas count every include.
        if (header || (IsEngine(from) && IsEngine(to))) edges[from].emplace(to, &inc);
    }

    // One message per cycle: the shortest way from each unit back to itself, reported once for the
    // set of units it runs through.
    std::set<std::set<std::string>> reported;
    for (const auto& [start, _] : edges) {
        std::map<std::string, std::string> previous;
        std::queue<std::string> todo;
        todo.push(start);
        bool found = false;
        while (!todo.empty() && !found) {
            const std::string at = todo.front();
            todo.pop();
            for (const auto& [next, inc] : edges[at]) {
                if (next == start) {
                    previous[start] = at;
                    found = true;
                    break;
                }
                if (previous.emplace(next, at).second) todo.push(next);
            }
        }
        if (!found) continue;
        std::vector<std::string> cycle = {start};
        for (std::string at = previous[start]; at != start; at = previous[at]) cycle.push_back(at);
        cycle.push_back(start);
        std::reverse(cycle.begin(), cycle.end());
        const std::set<std::string> members(cycle.begin(), cycle.end());
        if (!reported.insert(members).second) continue;
        std::string path, evidence;
        for (size_t i = 0; i + 1 < cycle.size(); ++i) {
            path += cycle[i] + " -> ";
            evidence += (i ? "; " : "") + edges[cycle[i]][cycle[i + 1]]->text();
        }
        out.push_back("folders include each other's headers: " + path + start + " (" + evidence + ")");
    }
    return out;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(LayeringTest, TheSourceTreeKeepsItsLayers) {
    const auto violations = LayeringViolations(fs::path(EGGTRAIN_SOURCE_DIR) / "src");
    EXPECT_TRUE(violations.empty()) << Joined(violations);
}

TEST(LayeringTest, EachWrongIncludeIsNamedOnceAndTheAllowedOnesPass) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // Empty: the tree is fine.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"engine includes game code",
         {{"platform/scene/World.cpp", "#include \"flow/GameManager.h\"\n"}, {"flow/GameManager.h", ""}},
         "engine file platform/scene/World.cpp:1 includes \"flow/GameManager.h\": the engine includes no "
         "game code"},
        {"game code includes the program",
         {{"levels/LevelScript.cpp", "// level\n#include \"app/GameApp.h\"\n"}, {"app/GameApp.h", ""}},
         "levels/LevelScript.cpp:2 includes \"app/GameApp.h\": only the program includes src/app"},
        {"a game area includes the bot",
         {{"ui/HoldToRun.cpp", "#include \"bot/Autoplay.h\"\n"}, {"bot/Autoplay.h", ""}},
         "ui/HoldToRun.cpp:1 includes \"bot/Autoplay.h\": only the program includes src/bot"},
        {"the report includes the bot",
         {{"report/PlayReport.h", "#include \"bot/Autoplay.h\"\n"}, {"bot/Autoplay.h", ""}},
         "report/PlayReport.h:1 includes \"bot/Autoplay.h\": only the program includes src/bot"},
        {"a flow header includes a game area",
         {{"flow/GameControl.h", "#include \"train/EggColor.h\"\n"}, {"train/EggColor.h", ""}},
         "flow header flow/GameControl.h:1 includes \"train/EggColor.h\": the flow core includes no game "
         "area"},
        {"two game folders' headers include each other",
         {{"splines/Follower.h", "#include \"train/Row.h\"\n"},
          {"train/Row.h", "#include \"splines/Follower.h\"\n"}},
         "folders include each other's headers: splines -> train -> splines (splines/Follower.h:1 includes "
         "\"train/Row.h\"; train/Row.h:1 includes \"splines/Follower.h\")"},
        {"a cycle through three folders",
         {{"camera/A.h", "#include \"levels/B.h\"\n"},
          {"levels/B.h", "#include \"ui/C.h\"\n"},
          {"ui/C.h", "#include \"camera/A.h\"\n"}},
         "folders include each other's headers: camera -> levels -> ui -> camera"},
        {"engine areas include each other from a .cpp",
         {{"platform/physics/P.h", ""},
          {"platform/physics/P.cpp", "#include \"platform/render/R.h\"\n"},
          {"platform/render/R.h", ""},
          {"platform/render/R.cpp", "#include \"P.h\"\n#include \"platform/physics/P.h\"\n"}},
         "folders include each other's headers: platform/physics -> platform/render -> platform/physics"},
        {"foundation areas include each other from a .cpp",
         {{"platform/core/Random.h", ""},
          {"platform/core/Random.cpp", "#include \"platform/scene/World.h\"\n"},
          {"platform/scene/World.h", "#include \"platform/core/Random.h\"\n"}},
         "folders include each other's headers: platform/core -> platform/scene -> platform/core"},
        {"an engine area includes the composition root",
         {{"platform/tween/Tween.cpp", "#include \"platform/EngineServices.h\"\n"},
          {"platform/EngineServices.h", ""}},
         "engine file platform/tween/Tween.cpp:1 includes \"platform/EngineServices.h\": the engine's areas "
         "do not include its entry files"},
        {"allowed: mediating .cpp calls, one-way engine areas, the engine entry and composition root,"
         " the program's parts",
         {{"flow/Singleton.h", ""},
          {"flow/GameManager.cpp", "#include \"levels/Level.h\"\n#include \"train/Train.h\"\n"},
          {"levels/Level.h", "#include \"flow/Singleton.h\"\n"},
          {"levels/Level.cpp", "#include \"train/Train.h\"\n#include \"Level.h\"\n"},
          {"train/Train.h", "#include \"flow/Singleton.h\"\n#include <vector>\n"},
          {"train/Train.cpp", "#include \"levels/Level.h\"\n"},
          {"app/Main.cpp", "#include \"train/Train.h\"\n#include \"platform/Entry.h\"\n"},
          {"app/Run.cpp", "#include \"bot/Autoplay.h\"\n#include \"report/PlayReport.h\"\n"},
          {"bot/Autoplay.h", "#include \"bot/Planner.h\"\n#include \"train/Train.h\"\n"},
          {"bot/Planner.h", "#include \"flow/Singleton.h\"\n"},
          {"report/PlayReport.h", "#include \"levels/Level.h\"\n"},
          {"platform/Entry.cpp", "#include \"platform/physics/P.h\"\n"},
          {"platform/physics/P.h", "#include \"platform/scene/World.h\"\n"},
          {"platform/EngineServices.cpp", "#include \"platform/content/Content.h\"\n"},
          {"platform/scene/World.h", "#include \"platform/core/Random.h\"\n"},
          {"platform/core/Random.h", ""},
          {"platform/content/Content.h", "#include \"platform/scene/World.h\"\n"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::test::TempDir dir;
        for (const auto& [path, text] : c.files) dir.Write(path, text);
        const auto violations = LayeringViolations(dir.path());
        if (c.expected.empty()) {
            EXPECT_TRUE(violations.empty()) << Joined(violations);
        } else {
            ASSERT_EQ(violations.size(), 1u) << Joined(violations);
            EXPECT_EQ(violations[0].substr(0, c.expected.size()), c.expected);
        }
    }
}

// The engine libraries of a CMakeLists.txt: for each engine area (platform/<dir>), the library that
// builds it and every library that one links, directly or through others.
struct EngineLibraries {
    std::map<std::string, std::string> libraryOfArea;
    std::map<std::string, std::set<std::string>> reaches;
};

EngineLibraries ReadEngineLibraries(const std::string& cmake) {
    EngineLibraries out;
    static const std::regex kArea(R"re(eggtrain_engine_area\((\w+)((?:\s+\w+)+)\))re");
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), kArea), end; it != end; ++it) {
        std::istringstream dirs((*it)[2].str());
        for (std::string dir; dirs >> dir;) out.libraryOfArea["platform/" + dir] = (*it)[1].str();
    }
    static const std::regex kLinks(R"re(target_link_libraries\(eggtrain_(\w+)([^)]*)\))re");
    static const std::regex kLibrary(R"re(\beggtrain_(\w+))re");
    std::map<std::string, std::set<std::string>> direct;
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), kLinks), end; it != end; ++it) {
        const std::string args = (*it)[2].str();
        for (std::sregex_iterator l(args.begin(), args.end(), kLibrary); l != end; ++l)
            direct[(*it)[1].str()].insert((*l)[1].str());
    }
    for (const auto& [library, _] : direct) {
        std::set<std::string>& seen = out.reaches[library];
        std::vector<std::string> todo(direct[library].begin(), direct[library].end());
        while (!todo.empty()) {
            const std::string next = todo.back();
            todo.pop_back();
            if (!seen.insert(next).second) continue;
            for (const auto& further : direct[next]) todo.push_back(further);
        }
    }
    return out;
}

// Include lines from one engine area into another whose library the first one's does not link: the
// graph CMakeLists.txt shows must be the one the code has (a missing link would otherwise pass
// whenever some program happens to link both).
std::vector<std::string> MissingLinks(const fs::path& root, const std::string& cmake) {
    const EngineLibraries libraries = ReadEngineLibraries(cmake);
    std::vector<std::string> out;
    std::set<std::pair<std::string, std::string>> reported;
    for (const Include& inc : IncludesUnder(root)) {
        const std::string from = UnitOf(inc.from), to = UnitOf(inc.target);
        const auto a = libraries.libraryOfArea.find(from), b = libraries.libraryOfArea.find(to);
        if (a == libraries.libraryOfArea.end() || b == libraries.libraryOfArea.end() ||
            a->second == b->second)
            continue;
        const auto reach = libraries.reaches.find(a->second);
        if (reach != libraries.reaches.end() && reach->second.count(b->second)) continue;
        if (!reported.emplace(a->second, b->second).second) continue;
        out.push_back(inc.text() + ", but eggtrain_" + a->second + " does not link eggtrain_" + b->second);
    }
    return out;
}

TEST(LayeringTest, EachEngineLibraryLinksTheAreasItIncludes) {
    const fs::path source(EGGTRAIN_SOURCE_DIR);
    std::ifstream in(source / "CMakeLists.txt");
    const std::string cmake((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ReadEngineLibraries(cmake).libraryOfArea.empty());
    const auto missing = MissingLinks(source / "src", cmake);
    EXPECT_TRUE(missing.empty()) << Joined(missing);

    // A scene that reaches into the tweens without linking them is named once, by its first line.
    eng::test::TempDir dir;
    dir.Write("platform/scene/World.cpp",
              "#include \"platform/tween/Tween.h\"\n#include \"platform/tween/Ease.h\"\n");
    dir.Write("platform/tween/Tween.h", "");
    dir.Write("platform/tween/Ease.h", "");
    const std::string fake =
        "eggtrain_engine_area(scene scene)\ntarget_link_libraries(eggtrain_scene PUBLIC eggtrain_core)\n"
        "eggtrain_engine_area(tween tween)\ntarget_link_libraries(eggtrain_tween\n  PUBLIC eggtrain_scene)\n";
    EXPECT_THAT(MissingLinks(dir.path(), fake),
                ::testing::ElementsAre("platform/scene/World.cpp:1 includes \"platform/tween/Tween.h\", but "
                                       "eggtrain_scene does not link eggtrain_tween"));
}

}  // namespace
