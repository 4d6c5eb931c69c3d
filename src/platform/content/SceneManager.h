#pragma once
// The game's scenes: a list of scene templates by index, one active scene at a time, and loading a
// scene in the background.
//
// The list is content, "scenes/SceneList.json": { "scenes": ["scenes/Boot", "scenes/Main"] }; a
// scene's index is its place in that list. A scene is a template whose root becomes a root object.
//
// A background load reads and parses the scene's files (its template, the templates it nests and
// the assets they name) on a worker thread; the objects are created on the main thread when the
// scene is activated. Its progress is 0 while the files are read and 0.9 once they are, for as long
// as its activation is held back; activation replaces every root object of the world by the new
// scene, in the input phase of a frame, after which the progress is 1 and the load is done.
//
// Headless runs and tests keep their frames reproducible: unless real-time loading is switched on
// (the window does), the first frame after a load began waits for its worker, so the files always
// count as read from that frame on.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/content/Content.h"
#include "platform/content/SteppedSceneRead.h"
#include "platform/core/Result.h"
#include "platform/scene/World.h"

namespace eng {

// What the worker hands back.
struct SceneReadJob {
    std::atomic<bool> finished{false};
    Result<TemplateRef> result = Result<TemplateRef>::Fail("not read yet");
    // Real time the worker took, for the log.
    double readMs = 0;
};

// One background load, as its starter sees it. Read and changed on the main thread only.
class SceneLoadOperation {
public:
    // The scene is activated once it is read and this is true (held back while false).
    bool allowSceneActivation = true;

    // 0 while reading, 0.9 once read and waiting for activation, 1 once activated.
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    // Set for a load that never starts (a bad index) or whose files are broken; it never completes.
    bool failed() const { return failed_; }
    // Why it failed, for the player (empty while it has not).
    const std::string& error() const { return error_; }
    int sceneIndex() const { return index_; }

private:
    friend class SceneManager;
    int index_ = -1;
    float progress_ = 0;
    bool done_ = false;
    bool failed_ = false;
    std::string error_;
};

class SceneManager final : public WorldSystem {
public:
    static constexpr const char* kSceneListPath = "scenes/SceneList.json";

    ~SceneManager() override;

    // The world's scene manager, added on first use.
    static SceneManager& Get();

    // The scene list; read from content on first use (an unreadable list is empty, and loading any
    // index then names what is wrong with it).
    int SceneCount();
    // The scene template's content path, or empty for an index outside the list.
    std::string ScenePath(int index);

    // Loads scene `index` now and makes it the active scene. False (with one error logged) when the
    // index or the scene's files are bad; the current scene then stays.
    bool LoadScene(int index);
    // Starts loading scene `index` in the background. Never null: a bad index logs one error and
    // gives a failed operation that stays at progress 0.
    std::shared_ptr<SceneLoadOperation> LoadSceneAsync(int index);

    // Whether the last background load failed (a bad index or broken files).
    bool LoadFailed() const { return loadFailed_; }
    // -1 until a scene was activated.
    int ActiveSceneIndex() const { return activeIndex_; }
    // The frame count of the frame whose input phase activated the active scene.
    int ActivatedFrame() const { return activatedFrame_; }
    // A background load is under way and its files are not all read yet (its progress is below 0.9).
    bool LoadReading() const;

    // True: frames go on while a load reads (the window). False (the default): see the top of the file.
    void SetRealTimeLoading(bool on) { realTime_ = on; }
    // While held, a load that has read its files still reads as reading (stand-in for slow storage:
    // tests and benchmarks choose when a scene becomes ready).
    void HoldLoads(bool held) { held_ = held; }

    // Called right after a scene is built and made active, before any of its components starts.
    std::function<void(int index)> onSceneActivated;

    void OnInput() override;

private:
    bool ReadList();
    std::string BadIndex(int index);
    void Activate(int index, const Template& scene);
    // Joins the worker and takes its result into the pending operation.
    void FinishRead();

    bool listRead_ = false;
    std::vector<std::string> scenes_;
    std::string listError_;
    int activeIndex_ = -1;
    int activatedFrame_ = -1;
    bool realTime_ = false;
    bool held_ = false;
    bool loadFailed_ = false;
    double readMs_ = -1;

    std::shared_ptr<SceneLoadOperation> pending_;
    std::shared_ptr<SceneReadJob> job_;
    std::string pendingPath_;
    TemplateRef ready_;
    std::jthread worker_;
    // Without threads, the read under way (see SteppedSceneRead) in place of the worker.
    std::unique_ptr<SteppedSceneRead> stepped_;
    // The reading time a frame gives a stepped read, in milliseconds.
    static constexpr double kReadStepMs = 6;
    void StepRead();
};

}  // namespace eng
