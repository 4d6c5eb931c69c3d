/*
 * Spreads the reading of a scene over many short steps by filling the library's cache before the
 * scene itself is loaded. Scan collects the paths named in each template, and Advance does one
 * piece of work at a time: first all scanning, then the extra files, then the nested templates,
 * and last the scene, whose result ends the read. File kinds must be added before the scan, since
 * paths with an unknown extension are dropped.
 */
#include "platform/content/SteppedSceneRead.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/content/Fields.h"

namespace eng {

namespace {
std::map<std::string, SteppedSceneRead::FileLoader>& FileKinds() {
    static std::map<std::string, SteppedSceneRead::FileLoader> kinds;
    return kinds;
}
}  // namespace

void SteppedSceneRead::AddFileKind(const std::string& extension, FileLoader load) {
    FileKinds()[extension] = std::move(load);
}

SteppedSceneRead::SteppedSceneRead(ContentLibrary& library, std::string scenePath)
    : library_(library), scene_(std::move(scenePath)) {
    toScan_.push_back(scene_);
    // Marked as seen from the start, so a template that names the scene's own path does not queue
    // it again.
    seen_.insert(scene_);
}

bool SteppedSceneRead::Step(double budgetMs) {
    if (done()) return true;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    ++steps_;
    // The time is checked only between pieces of work, so a step can overrun its budget by one
    // file.
    do {
        Advance();
    } while (!done() &&
             (budgetMs < 0 || std::chrono::duration<double, std::milli>(Clock::now() - start).count() < budgetMs));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    busyMs_ += ms;
    longestMs_ = std::max(longestMs_, ms);
    return done();
}

void SteppedSceneRead::Advance() {
    if (!toScan_.empty()) {
        const std::string path = toScan_.back();
        toScan_.pop_back();
        // A file that cannot be read is left to the scene's own load, which names it.
        if (auto json = library_.ReadJson(path + ".json"); json.ok()) Scan(json.value());
        return;
    }
    if (!files_.empty()) {
        const std::string path = files_.back();
        files_.pop_back();
        // Scan queues only paths whose extension is registered, so the dot exists and at() finds
        // its loader.
        const std::string extension = path.substr(path.rfind('.'));
        FileKinds().at(extension)(library_, path);
        return;
    }
    if (!found_.empty()) {
        // Whatever fails here fails again in the scene's load, which reports it.
        (void)library_.LoadTemplate(found_.back());
        found_.pop_back();
        return;
    }
    result_ = library_.LoadTemplate(scene_);
}

void SteppedSceneRead::Scan(const Json& json) {
    if (json.is_object() || json.is_array()) {
        for (const Json& value : json) Scan(value);
        return;
    }
    if (!json.is_string()) return;
    const std::string& text = json.get_ref<const std::string&>();
    // Content paths look like "Pieces/Loop" (a template) or "Audio/Pop.wav": a folder, no spaces.
    if (text.size() > 200 || text.find('/') == std::string::npos || text.find(' ') != std::string::npos ||
        seen_.count(text))
        return;
    // Recorded before the disk is checked, so a string that names no file costs one lookup however
    // often it recurs.
    seen_.insert(text);
    if (const size_t dot = text.rfind('.'); dot != std::string::npos) {
        if (text.find('/', dot) == std::string::npos && FileKinds().count(text.substr(dot)))
            files_.push_back(text);
        return;
    }
    auto file = library_.FilePath(text + ".json");
    std::error_code ec;
    if (!file.ok() || !std::filesystem::is_regular_file(file.value(), ec)) return;
    found_.push_back(text);
    toScan_.push_back(text);
}

}  // namespace eng
