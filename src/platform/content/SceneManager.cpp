/*
 * Loads scenes by their index in a list and swaps them into the world, either at once or over
 * several frames. LoadSceneAsync records one pending operation and a job, which a worker thread or
 * a stepped read fills in. OnInput then carries the operation forward each frame: it waits for the
 * job, takes the template through FinishRead, and calls Activate once nothing holds the scene
 * back. LoadScene goes straight from reading to Activate. The pending operation and the manager's
 * own state are touched on the main thread only; the worker writes just to its job.
 */
#include "platform/content/SceneManager.h"

#include <chrono>
#include <cstdio>

#include "platform/content/Fields.h"
#include "platform/core/Log.h"

namespace eng {

SceneManager::~SceneManager() {
    // The jthread joins: a read in flight finishes against the library, which outlives the systems.
}

SceneManager& SceneManager::Get() {
    return World::Current().GetOrAddSystem<SceneManager>();
}

bool SceneManager::ReadList() {
    if (listRead_) return !scenes_.empty();
    // Set before the read, so a failure is remembered too: later calls return false from the empty
    // list and keep the first error instead of reading the file again.
    listRead_ = true;
    auto json = World::Current().content().ReadJson(kSceneListPath);
    if (!json.ok()) {
        listError_ = json.error();
        return false;
    }
    const Json& j = json.value();
    auto fail = [this](const std::string& what) {
        listError_ = std::string(kSceneListPath) + ": " + what;
        return false;
    };
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array())
        return fail("expected { \"scenes\": [ the scenes' template paths ] }");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "scenes") return fail("unknown key \"" + it.key() + "\"");
    // Entries gather in a local list and move to scenes_ only when all are valid, so one bad entry
    // leaves the list empty rather than shifted or cut short.
    std::vector<std::string> scenes;
    for (size_t i = 0; i < j["scenes"].size(); ++i) {
        const Json& entry = j["scenes"][i];
        if (!entry.is_string() || entry.get<std::string>().empty())
            return fail("scenes[" + std::to_string(i) + "]: expected the content path of a scene");
        scenes.push_back(entry.get<std::string>());
    }
    if (scenes.empty()) return fail("the list has no scenes");
    scenes_ = std::move(scenes);
    return true;
}

int SceneManager::SceneCount() {
    ReadList();
    return static_cast<int>(scenes_.size());
}

std::string SceneManager::ScenePath(int index) {
    ReadList();
    if (index < 0 || index >= static_cast<int>(scenes_.size())) return {};
    return scenes_[static_cast<size_t>(index)];
}

namespace {

std::string BadIndexText(int index, int count) {
    return "no scene " + std::to_string(index) + " in " + SceneManager::kSceneListPath + " (it lists " +
           std::to_string(count) + " scene" + (count == 1 ? "" : "s") + ")";
}

}  // namespace

std::string SceneManager::BadIndex(int index) {
    // An unreadable list is what is wrong with every index.
    if (!ReadList()) return "scene " + std::to_string(index) + ": " + listError_;
    return BadIndexText(index, SceneCount());
}

bool SceneManager::LoadScene(int index) {
    const std::string path = ScenePath(index);
    if (path.empty()) {
        Log::Error("Scenes", BadIndex(index));
        return false;
    }
    auto scene = World::Current().content().LoadTemplate(path);
    if (!scene.ok()) {
        Log::Error("Scenes", "scene " + std::to_string(index) + ": " + scene.error());
        return false;
    }
    Activate(index, *scene.value());
    return true;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(int index) {
    auto op = std::make_shared<SceneLoadOperation>();
    op->index_ = index;
    const std::string path = ScenePath(index);
    if (path.empty()) {
        op->error_ = BadIndex(index);
        Log::Error("Scenes", op->error_);
        op->failed_ = true;
        loadFailed_ = true;
        return op;
    }
    // A second request fails on its own operation; the load under way keeps its job and goes on.
    if (pending_) {
        op->error_ = "scene " + std::to_string(index) + ": scene " + std::to_string(pending_->index_) +
                     " is still loading; one load at a time";
        Log::Error("Scenes", op->error_);
        op->failed_ = true;
        loadFailed_ = true;
        return op;
    }
    loadFailed_ = false;
    pending_ = op;
    pendingPath_ = path;
    ready_ = nullptr;
    job_ = std::make_shared<SceneReadJob>();
    // The worker owns a share of its job, so the job outlives a manager that is torn down mid-read.
    ContentLibrary* library = &World::Current().content();
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // No threads: the files are read a few at a time in the input phase of the frames that follow.
    stepped_ = std::make_unique<SteppedSceneRead>(*library, path);
    return op;
#endif
    // With no load pending, FinishRead has already joined the previous worker, so this assignment
    // does not block. The lambda captures copies and never `this`, so the worker cannot touch the
    // manager's members.
    worker_ = std::jthread([job = job_, library, path] {
        const auto start = std::chrono::steady_clock::now();
        try {
            job->result = library->LoadTemplate(path);
        } catch (const std::exception& e) {
            // An exception that left the thread's function would end the program, so it becomes a
            // failed result and is reported like a broken file.
            job->result = Result<TemplateRef>::Fail(path + ": " + e.what());
        }
        job->readMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Stored last, with release order: once OnInput's acquire load sees true, the result and
        // the time written above are visible to it.
        job->finished.store(true, std::memory_order_release);
    });
    return op;
}

void SceneManager::FinishRead() {
    if (worker_.joinable()) worker_.join();
    // Leaves job_ null, which tells OnInput in later frames that the read has been taken and only
    // activation is outstanding.
    auto job = std::move(job_);
    readMs_ = job->readMs;
    if (job->result.ok()) {
        ready_ = job->result.value();
        return;
    }
    pending_->error_ = "scene " + std::to_string(pending_->index_) + ": " + job->result.error();
    Log::Error("Scenes", pending_->error_);
    pending_->failed_ = true;
    // Frees the slot for another load; the starter's shared pointer still shows the failure.
    pending_ = nullptr;
    loadFailed_ = true;
}

void SceneManager::StepRead() {
    // Real-time loading gives each frame a few milliseconds of reading; otherwise the first frame
    // reads it all, as it would wait for the worker.
    if (!stepped_->Step(realTime_ ? kReadStepMs : -1)) return;
    // Fills the same job a worker would, so FinishRead handles both kinds of read. Everything
    // needed from stepped_ is taken before it is reset below.
    job_->result = std::move(stepped_->result());
    job_->readMs = stepped_->busyMs();
    if (stepped_->steps() > 1)
        Log::Info("Scenes", "scene " + std::to_string(pending_->index_) + " read in " +
                                std::to_string(stepped_->steps()) + " steps over as many frames, the longest " +
                                std::to_string(static_cast<int>(stepped_->longestStepMs())) + " ms");
    stepped_.reset();
    job_->finished.store(true, std::memory_order_release);
}

bool SceneManager::LoadReading() const {
    return pending_ && pending_->progress() < 0.9f;
}

void SceneManager::OnInput() {
    if (!pending_) return;
    if (job_) {
        if (stepped_) StepRead();
        // Without real-time loading an unfinished worker does not return here: FinishRead joins
        // it, and the frame waits.
        if (realTime_ && !job_->finished.load(std::memory_order_acquire)) return;
        FinishRead();
        if (!pending_) return;
    }
    // Progress is still 0 here, so a held load counts as reading although its template already
    // sits in ready_.
    if (held_) return;
    pending_->progress_ = 0.9f;
    if (!pending_->allowSceneActivation) return;
    // Moving these out empties pending_ before Activate runs, so onSceneActivated may start the
    // next background load without being refused. During that callback this operation still shows
    // 0.9 and not done.
    auto op = std::move(pending_);
    TemplateRef scene = std::move(ready_);
    Activate(op->index_, *scene);
    op->progress_ = 1;
    op->done_ = true;
}

void SceneManager::Activate(int index, const Template& scene) {
    World& world = World::Current();
    const auto start = std::chrono::steady_clock::now();
    // Everything of the scene that is left goes now, so that no frame runs the two scenes together.
    for (GameObject* root : world.RootObjects())
        world.DestroyImmediate(*root);
    Instantiate(scene);
    // The index and frame are set before the callback, so it already sees the new scene as the
    // active one.
    activeIndex_ = index;
    activatedFrame_ = world.time().frameCount;
    if (onSceneActivated) onSceneActivated(index);
    // Covers removing the old objects and the callback as well as creating the new scene.
    const double builtMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char timing[96];
    if (readMs_ >= 0)
        std::snprintf(timing, sizeof timing, ": read in %.0f ms in the background, built in %.0f ms", readMs_,
                      builtMs);
    else
        std::snprintf(timing, sizeof timing, ": built in %.0f ms", builtMs);
    // Back to "no background read", so a later LoadScene does not log this load's reading time.
    readMs_ = -1;
    Log::Info("Scenes", "scene " + std::to_string(index) + " (" + scene.path() + ") is active from frame " +
                            std::to_string(activatedFrame_) + timing);
}

}  // namespace eng
