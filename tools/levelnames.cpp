// Authoring command for the level lists of a scene's LevelManager.
//
//   levelnames list  [--assets DIR]                 names of the level and bonus templates
//   levelnames check [--assets DIR] [--scene PATH]  names in the scene's lists without a template
//   levelnames set   [--assets DIR] [--scene PATH]  writes the folders' names into the scene's lists
//
// Names are in natural order (Level_2 before Level_10). `set` rewrites only the two list values in
// the scene file; every other byte stays as it was. Errors exit with 1 and one message.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/GameTypes.h"
#include "levels/LevelManager.h"
#include "platform/core/Log.h"
#include "platform/scene/Services.h"
#include "platform/storage/DurableFile.h"

namespace {

// Scene files are a few kilobytes; anything past this is not one.
constexpr std::size_t kMaxSceneBytes = 64u << 20;

int Usage() {
    std::fputs("usage: levelnames list|check|set [--assets DIR] [--scene scenes/Main]\n", stderr);
    return 2;
}

// Where one value of a JSON text lies ([begin, end) in bytes), with its members or items, so that
// `set` can replace two values and leave every other byte of the scene file as it was.
struct JsonSpan {
    size_t begin = 0;
    size_t end = 0;
    // An object's member values, with their keys and where each key starts; an array's items.
    std::vector<JsonSpan> items;
    std::vector<std::string> keys;
    std::vector<size_t> keyBegins;

    const JsonSpan* Find(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// Scans text that nlohmann has already accepted as JSON; it only finds where things are.
class JsonScanner {
public:
    explicit JsonScanner(const std::string& text) : text_(text) {}

    JsonSpan Value() {
        SkipSpace();
        JsonSpan span;
        span.begin = pos_;
        const char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            for (SkipSpace(); text_[pos_] != '}'; SkipSpace()) {
                if (text_[pos_] == ',') {
                    ++pos_;
                    SkipSpace();
                }
                const size_t keyBegin = pos_;
                SkipString();
                span.keys.push_back(nlohmann::json::parse(text_.substr(keyBegin, pos_ - keyBegin)));
                span.keyBegins.push_back(keyBegin);
                SkipSpace();
                ++pos_;  // ':'
                span.items.push_back(Value());
            }
            ++pos_;
        } else if (c == '[') {
            ++pos_;
            for (SkipSpace(); text_[pos_] != ']'; SkipSpace()) {
                if (text_[pos_] == ',') ++pos_;
                span.items.push_back(Value());
            }
            ++pos_;
        } else if (c == '"') {
            SkipString();
        } else {
            while (pos_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos)
                ++pos_;
        }
        span.end = pos_;
        return span;
    }

private:
    void SkipSpace() {
        while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) ++pos_;
    }
    void SkipString() {
        for (++pos_; text_[pos_] != '"'; ++pos_)
            if (text_[pos_] == '\\') ++pos_;
        ++pos_;
    }

    const std::string& text_;
    size_t pos_ = 0;
};

// The first LevelManager entry of a scene's JSON tree, in the order the scene loader visits it
// (an object's components, then its children), or nullptr.
const JsonSpan* FindLevelManager(const std::string& text, const JsonSpan& node) {
    if (const JsonSpan* components = node.Find("components"))
        for (const auto& c : components->items)
            if (const JsonSpan* type = c.Find("type");
                type && text[type->begin] == '"' &&
                nlohmann::json::parse(text.substr(type->begin, type->end - type->begin)) == "LevelManager")
                return &c;
    if (const JsonSpan* children = node.Find("children"))
        for (const auto& child : children->items)
            if (const JsonSpan* found = FindLevelManager(text, child)) return found;
    return nullptr;
}

// The spaces and tabs that start the line holding byte at.
std::string LineIndent(const std::string& text, size_t at) {
    const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    size_t end = lineStart;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    return text.substr(lineStart, end - lineStart);
}

// A list of names in the layout of the array it replaces: one name a line, indented like the old
// items (two spaces deeper than the key's line when there were none), or on one line if it was.
std::string FormatNames(const std::string& text, const JsonSpan& old, const std::string& keyIndent,
                        const std::vector<std::string>& names) {
    if (names.empty()) return "[]";
    std::vector<std::string> quoted;
    for (const auto& n : names) quoted.push_back(nlohmann::json(n).dump());
    const bool oneLine = !old.items.empty() &&
                         text.find('\n', old.begin) >= old.end;
    std::string out = "[";
    if (oneLine) {
        for (size_t i = 0; i < quoted.size(); ++i) out += (i ? ", " : "") + quoted[i];
        return out + "]";
    }
    const std::string itemIndent = old.items.empty() ? keyIndent + "  " : LineIndent(text, old.items[0].begin);
    for (size_t i = 0; i < quoted.size(); ++i) out += (i ? ",\n" : "\n") + itemIndent + quoted[i];
    return out + "\n" + keyIndent + "]";
}

// The scene text with the LevelManager's two lists replaced (added after its last member when one is
// missing); every other byte is kept.
eng::Result<std::string> WithLists(const std::string& text, const std::string& file,
                                   const std::vector<std::string>& levels,
                                   const std::vector<std::string>& bonus) {
    using R = eng::Result<std::string>;
    JsonScanner scanner(text);
    const JsonSpan root = scanner.Value();
    const JsonSpan* entry = FindLevelManager(text, root);
    if (!entry) return R::Fail(file + ": no LevelManager entry in the file itself");
    struct Edit {
        size_t begin, end;
        std::string text;
    };
    std::vector<Edit> edits;
    const std::string memberIndent = LineIndent(text, entry->keyBegins.front());
    for (const auto& [key, names] : {std::pair{"_levelNames", &levels}, std::pair{"_bonusLevelNames", &bonus}}) {
        if (const JsonSpan* old = entry->Find(key)) {
            const std::string keyIndent = LineIndent(text, old->begin);
            edits.push_back({old->begin, old->end, FormatNames(text, *old, keyIndent, *names)});
        } else {
            const size_t at = entry->items.back().end;
            edits.push_back({at, at, ",\n" + memberIndent + "\"" + key + "\": " +
                                         FormatNames(text, JsonSpan{}, memberIndent, *names)});
        }
    }
    // Later edits first, so that the earlier offsets still hold.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string out = text;
    for (const auto& e : edits) out.replace(e.begin, e.end - e.begin, e.text);
    return out;
}

// Replaces file so that a crash or a failed write leaves either the old or the new contents: the
// text goes to a synced temporary file that is then renamed over the scene.
bool WriteScene(const std::filesystem::path& file, const std::string& text) {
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
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--assets" && i + 1 < argc)
            assets = argv[++i];
        else if (a == "--scene" && i + 1 < argc)
            scene = argv[++i];
        else
            return Usage();
    }

    if (command != "list" && command != "check" && command != "set") return Usage();

    RegisterGameTypes();
    eng::World world;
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
        auto file = world.content().FilePath(scene + ".json");
        if (!file.ok()) {
            eng::Log::Error("levelnames", file.error());
            return 1;
        }
        const eng::storage::FileRead read = eng::storage::ReadWholeFile(file.value(), kMaxSceneBytes);
        if (!read.ok) {
            eng::Log::Error("levelnames", read.missing ? file.value() + ": file not found" : read.error);
            return 1;
        }
        // The scanner below relies on well-formed JSON.
        if (!nlohmann::json::accept(read.text)) {
            eng::Log::Error("levelnames", file.value() + ": malformed JSON");
            return 1;
        }
        auto text = WithLists(read.text, file.value(), lm->_levelNames, lm->_bonusLevelNames);
        if (!text.ok()) {
            eng::Log::Error("levelnames", text.error());
            return 1;
        }
        return WriteScene(file.value(), text.value()) ? 0 : 1;
    }
    return Usage();
}
