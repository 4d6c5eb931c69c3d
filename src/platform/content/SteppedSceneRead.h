#pragma once
// Reading a scene's files on the main thread a few at a time, for a build without threads (the web
// page): a background load there cannot run beside the frames, and reading the main scene at once
// would hold one frame for a few hundred milliseconds on a phone.
//
// The scene's template is scanned for the templates it names (any string that is the content path
// of a template file), and those for theirs; the templates found are then loaded deepest first, as
// many as fit in each step's time, into the library's cache; the last step loads the scene itself,
// by then mostly from the cache. The result is the one ContentLibrary::LoadTemplate gives.
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/content/Content.h"

namespace eng {

class SteppedSceneRead {
public:
    // Files other than templates that a scene names by content path with this extension (".wav",
    // ".glb") are loaded by `load` into the library's cache, one a step like the templates. The
    // engine's areas add theirs at start-up (RegisterEngineComponents).
    using FileLoader = std::function<void(ContentLibrary& library, const std::string& path)>;
    static void AddFileKind(const std::string& extension, FileLoader load);

    SteppedSceneRead(ContentLibrary& library, std::string scenePath);

    // Works until about `budgetMs` have passed (at least one file each call; a negative budget
    // finishes the read). True once the scene is read: result() is then set.
    bool Step(double budgetMs);
    bool done() const { return result_.has_value(); }
    Result<TemplateRef>& result() { return *result_; }
    // Calls of Step so far, and the milliseconds they took in all.
    int steps() const { return steps_; }
    double busyMs() const { return busyMs_; }
    double longestStepMs() const { return longestMs_; }

private:
    // One file: scans the next template for the ones it names, else loads the next one found.
    void Advance();
    void Scan(const Json& json);

    ContentLibrary& library_;
    std::string scene_;
    std::vector<std::string> toScan_;
    // In the order found: loaded from the back, so nested templates come before their parents.
    std::vector<std::string> found_;
    // Files of the added kinds, loaded before the templates.
    std::vector<std::string> files_;
    std::set<std::string> seen_;
    std::optional<Result<TemplateRef>> result_;
    int steps_ = 0;
    double busyMs_ = 0;
    double longestMs_ = 0;
};

}  // namespace eng
