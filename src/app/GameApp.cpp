#include "app/GameApp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "analytics/VeskAnalytics.h"
#include "app/BuildIdentity.h"
#include "app/GameTypes.h"
#include "app/RunRecording.h"
#include "audio/SoundManager.h"
#include "bot/Autoplay.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "levels/ThemeChanger.h"
#include "platform/audio/Audio.h"
#include "platform/content/SceneManager.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/net/Http.h"
#include "platform/notify/LocalNotifications.h"
#include "platform/physics/Physics.h"
#include "platform/EngineServices.h"
#include "platform/social/SocialSdk.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/DurableFile.h"
#include "platform/ui/Widgets.h"
#include "platform/window/GameWindow.h"
#include "report/PlayAudit.h"
#include "report/PlayReport.h"
#include "roaddump/RoadDump.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"

namespace {

// Written by the signal handler and polled by the frame loop; volatile sig_atomic_t is the type
// the language lets a handler store to.
volatile std::sig_atomic_t g_stop = 0;
// Set while the program's statics are initialised, before main: the start-up time counts from here.
const auto g_processStart = std::chrono::steady_clock::now();
// Does nothing but set the flag, since logging, locking or allocating is not allowed in a signal
// handler. The loop notices it before the next frame and leaves through the normal saves.
void OnSignal(int) {
    g_stop = 1;
}

// Taps use their own finger, so that they leave a held finger alone.
constexpr int kTapFinger = 1;

// A point of the reference canvas as a touch position (0..1 from the top left) on the screen the
// interface is laid out for, where the first canvas puts it.
eng::Vec2 CanvasToTouch(eng::Vec2 point) {
    return eng::CanvasToTouch(eng::World::Current(), point);
}

// Drives the level cycle from the command line until touch input drives it: each action runs in the
// input phase of its frame, as a button press would.
class ScriptedInput final : public eng::WorldSystem {
public:
    explicit ScriptedInput(std::vector<ScriptAction> actions) : actions_(std::move(actions)) {}
    void OnInput() override {
        const int frame = eng::Time::frameCount();
        for (const ScriptAction& a : actions_) {
            if (a.frame == frame) Run(a);
            if (a.kind == ScriptAction::Kind::Tap && a.frame + 1 == frame) eng::Touch().Release(kTapFinger);
        }
    }

private:
    static void Run(const ScriptAction& a) {
        eng::World::Current().Guard(nullptr, "script", [&] {
            eng::Ref<GameManager> gm = GameManager::I();
            switch (a.kind) {
                case ScriptAction::Kind::Start:
                    gm->BeforeGameStartButton();
                    break;
                case ScriptAction::Kind::Win:
                    gm->WinGame();
                    break;
                case ScriptAction::Kind::Fail:
                    gm->Fail();
                    break;
                case ScriptAction::Kind::Continue:
                    gm->WinToBeforeFunction();
                    break;
                // A finger on the screen from this frame on, and lifted.
                case ScriptAction::Kind::Hold:
                    eng::Touch().Press(0);
                    break;
                case ScriptAction::Kind::Release:
                    eng::Touch().Release(0);
                    break;
                case ScriptAction::Kind::Tap:
                    eng::Touch().Press(kTapFinger, CanvasToTouch(eng::Vec2(a.x, a.y)));
                    break;
                case ScriptAction::Kind::Sound:
                    SoundManager::I()->PlayOne(a.sound);
                    break;
            }
        });
    }
    std::vector<ScriptAction> actions_;
};

// Keeps one colour theme on screen: whenever a level has drawn another, its colours are written over
// in the same frame, before anything is drawn.
class ThemeOverride final : public eng::WorldSystem {
public:
    explicit ThemeOverride(eng::Asset<ThemeScriptable> theme) : theme_(std::move(theme)) {}
    void OnAnimate() override {
        ThemeChanger* changer = ThemeChanger::I().Get();
        if (!changer || changer->currentTheme == theme_) return;
        for (const auto& [group, color] : theme_->newGroupColors) {
            auto containers = changer->typesToGroupContainers.find(group);
            if (containers == changer->typesToGroupContainers.end()) continue;
            for (ColorGroupContainer& container : containers->second) container.SetMaterialsColors(color);
        }
        changer->currentTheme = theme_;
    }

private:
    eng::Asset<ThemeScriptable> theme_;
};

// Gives every level's train more starting eggs, as soon as its first egg has joined.
class ExtraTrainEggs final : public eng::WorldSystem {
public:
    explicit ExtraTrainEggs(int eggs) : eggs_(eggs) {}
    void OnInput() override {
        LevelScript* level = LevelManager::_currentLevel.Get();
        FollowedController* train = level ? level->currentFollowController.Get() : nullptr;
        if (!train || train->eggiesList.empty() || level->currentFollowController == last_) return;
        last_ = level->currentFollowController;
        Eggy* first = train->eggiesList.front().Get();
        eng::TemplateRef egg = eng::World::Current().content().Load("Eggs/Egg");
        if (!first || !egg) return;
        eng::Transform* parent = first->transform().parent();
        for (int i = static_cast<int>(train->eggiesList.size()); i < eggs_; ++i) {
            eng::GameObject& made =
                eng::Instantiate(*egg, first->transform().position(), first->transform().rotation(), parent);
            if (Eggy* e = made.GetComponent<Eggy>()) e->SetFirstEgg(*train);
        }
    }

private:
    int eggs_;
    // The train given its eggs last.
    eng::Ref<FollowedController> last_;
};
// Replaces every pool's pieces with the named ones and makes every level that long.
bool UseOnlyPieces(eng::World& world, const std::vector<std::string>& names) {
    ProceduralPool* pools = ProceduralPool::Instance().Get();
    LevelManager* levels = LevelManager::Instance().Get();
    if (!pools || !levels) {
        eng::Log::Error("Game", "--pieces: the main scene has no ProceduralPool or LevelManager");
        return false;
    }
    std::vector<eng::TemplateRef> pieces;
    for (const std::string& name : names) {
        auto loaded = world.content().LoadTemplate("Pieces/" + name);
        if (!loaded.ok()) {
            eng::Log::Error("Game", "--pieces: " + loaded.error());
            return false;
        }
        pieces.push_back(loaded.value());
    }
    for (Pool& pool : pools->Pools) pool.typeFreeObjects = pieces;
    for (auto& theme : levels->levelThemePool)
        for (LevelDataContainer& level : theme->levels) level.levelLength = static_cast<int>(pieces.size());
    return true;
}

}  // namespace

namespace {

// What the developer overlay shows of the game.
std::vector<std::pair<std::string, std::string>> OverlayLines() {
    std::vector<std::pair<std::string, std::string>> lines;
    eng::World& world = eng::World::Current();
    lines.emplace_back("level", std::to_string(LevelManager::LevelCount + 1));
    if (auto* train = world.FindObjectOfType<FollowedController>())
        lines.emplace_back("eggs", std::to_string(train->eggiesList.size()));
    lines.emplace_back("rows", std::to_string(world.FindObjectsOfType<LinkedSplineFollower>().size()));
    if (auto* levels = world.FindObjectOfType<LevelManager>()) {
        const auto& pool = levels->levelThemePool;
        const auto it = std::find(pool.begin(), pool.end(), levels->currentTheme);
        lines.emplace_back("theme pool", it == pool.end() ? std::string("none")
                                                          : std::to_string(it - pool.begin() + 1) + " of " +
                                                                std::to_string(pool.size()));
    }
    if (auto* physics = world.GetSystem<eng::PhysicsWorld>()) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f ms", physics->lastStepSeconds() * 1000.0);
        lines.emplace_back("physics step", ms);
    }
    return lines;
}

}  // namespace

namespace {

// One run of the main scene in three steps, so that either a loop of our own or the browser's
// animation frames can drive it: Begin sets up, Frame runs one frame, End tears down. The levels it
// played are added to report when there is one.
class GameRun {
public:
    GameRun(const AppOptions& options, PlayReport* report) : options_(options), report_(report) {}

    // False when there is nothing to run; End then gives the status.
    bool Begin();
    // One frame; false once the run is over (that frame was not run, or ended it).
    bool Frame();
    // Writes what the run leaves behind; returns its exit status.
    int End();
    void SetPageHidden(bool hidden) {
        if (window_) window_->SetHidden(hidden);
        if (!hidden) return;
        // No frame runs while the page is hidden, and a phone may close it then: what the pause
        // scheduled and changed is saved now rather than at the end of the next frame.
        world_.GetSystem<eng::LocalNotificationService>()->Save();
        world_.settings().SaveIfDirty();
    }

private:
    const AppOptions& options_;
    PlayReport* report_;
    // Declared first: everything below belongs to this world and goes before it.
    eng::EngineWorld world_;
    std::unique_ptr<eng::GameWindow> window_;
    AutoplayBot* bot_ = nullptr;
    PlayRecorder* recorder_ = nullptr;
    PlayAudit* audit_ = nullptr;
    // --record: what the frames take in is written as they run; --replay: it is fed back.
    RunRecorder* tape_ = nullptr;
    std::unique_ptr<RunReplayer> replayer_;
    eng::SceneManager* scenes_ = nullptr;
    bool screenshot_ = false;
    bool interactive_ = false;
    // Frames to run; -1: until the window is closed.
    long long frames_ = 0;
    long long frame_ = 0;
    double dt_ = 0;
    // Seconds of the recorded steps replayed so far.
    double replayedSeconds_ = 0;
    bool piecesFailed_ = false;
    // A run that did not do what it was asked for ends with a non-zero status, after the summary.
    bool failed_ = false;
    // Set up, and not yet ended.
    bool begun_ = false;
    // Game time when the main scene took over from the boot scene (play is counted from there).
    double mainSceneStart_ = -1;
    // Whether the last frame run was drawn: a run can end before the frame count (the bot's levels).
    bool drewLast_ = false;
    std::chrono::steady_clock::time_point windowOpened_, sceneLoaded_, wallStart_;
};

bool GameRun::Begin() {
    eng::World& world = world_;
    const AppOptions& options = options_;
    const std::string assets = options.assets.empty() ? EGGTRAIN_ASSETS_DIR : options.assets;
    world.content().SetRoot(assets);

    std::string dataDir = eng::ResolveDataDir(options.dataDir);
    // A replay never touches the player's own progress: without --data-dir it gets a folder of its own.
    if (options.replay && options.dataDir.empty()) {
        std::string name = (std::filesystem::temp_directory_path() / "eggtrain-replay-XXXXXX").string();
        if (!mkdtemp(name.data())) {
            eng::Log::Error(
                "Game", "--replay: cannot make a data folder: " + eng::storage::DescribeError(name, errno));
            return false;
        }
        dataDir = name;
    }
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (!eng::Log::SetFile((std::filesystem::path(dataDir) / "eggtrain.log").string()))
        eng::Log::Warning("Game", "cannot write the log file in " + dataDir);
    if (options.replay) {
        // The run starts from the progress it started from when it was recorded.
        std::string error;
        if (!eng::storage::ReplaceFileDurably((std::filesystem::path(dataDir) / "settings.json").string(),
                                               options.replay->settings, error)) {
            eng::Log::Error("Game", "--replay: " + error);
            return false;
        }
        eng::Log::Info("Game", "replaying " + options.replayPath + ": " +
                                   std::to_string(options.replay->FrameCount()) + " frames");
    }
    world.settings().Open(dataDir);

    const uint64_t seed = options.seed ? *options.seed : std::random_device{}();
    world.random().Seed(seed);
    eng::Log::Info("Game", "seed " + std::to_string(seed) + ", data in " + dataDir);

    // The statistics server: the command line, else the environment, else the build's setting. A
    // replay sends nothing: its events were sent when it was played.
    const char* fromEnvironment = std::getenv("EGGTRAIN_STATS_URL");
    if (options.replay) {
        VeskAnalytics::SetBaseUrl("");
    } else if (!options.statsUrl.empty()) {
        VeskAnalytics::SetBaseUrl(options.statsUrl);
    } else if (fromEnvironment && *fromEnvironment) {
        std::string why;
        if (VeskAnalytics::ValidBaseUrl(fromEnvironment, why))
            VeskAnalytics::SetBaseUrl(fromEnvironment);
        else
            eng::Log::Error("Game", "EGGTRAIN_STATS_URL " + why + "; ignored");
    }
    // Sound first: clips are decoded for the open output as the scene loads. Headless and off-screen
    // runs stay silent unless they write the sound to a file.
    eng::AudioOutput output = eng::AudioOutput::Device;
    if (!options.audioFile.empty())
        output = eng::AudioOutput::File;
    else if (options.headless || !options.screenshot.empty())
        output = eng::AudioOutput::Dummy;
    world.AddSystem<eng::AudioDevice>(output, options.audioFile, options.mute);
    world.AddSystem<eng::HttpClient>();
    world.AddSystem<eng::SocialSdk>(dataDir);
#ifdef __EMSCRIPTEN__
    // A page shows no notifications once it is closed: reminders are scheduled and logged only.
    world.AddSystem<eng::LocalNotificationService>(dataDir, false);
    eng::Log::Info("Game", "reminders are written to the log only: the page shows no notifications");
#else
    world.AddSystem<eng::LocalNotificationService>(dataDir);
#endif

    screenshot_ = !options.screenshot.empty();
    if (!options.headless || screenshot_) {
        eng::WindowOptions wo;
        wo.width = options.windowWidth;
        wo.height = options.windowHeight;
        wo.fullscreen = options.fullscreen;
        wo.offscreen = screenshot_;
        // Pictures for the docs keep their smooth edges whatever the GL; a window played on a
        // software rasteriser goes without multisampling, which would cost more than the frame.
        auto opened = eng::GameWindow::Open(world, wo, screenshot_ ? 4 : eng::Renderer::kAutoSamples);
        if (opened.ok()) {
            window_ = std::move(opened.value());
            window_->overlay().SetLines(OverlayLines);
            // A replay pauses where its recording did, not when its own window loses focus.
            if (options.replay) window_->window().SetPausesOnFocus(false);
        } else if (screenshot_) {
            eng::Log::Error("Game", "--screenshot: " + opened.error());
            return false;
        } else {
            eng::Log::Warning("Game", opened.error() + "; running headless");
        }
    }

    // Without a window nothing is ever drawn.
    world.SetDrawn(window_ != nullptr);
    windowOpened_ = std::chrono::steady_clock::now();
    world.AddSystem<ScriptedInput>(options.script);
    if (options.trainEggs > 0) world.AddSystem<ExtraTrainEggs>(options.trainEggs);
    if (!options.theme.empty()) {
        auto theme = world.content().LoadAsset<ThemeScriptable>("Themes/" + options.theme);
        if (!theme.ok()) {
            eng::Log::Error("Game", "--theme " + options.theme + ": " + theme.error());
            return false;
        }
        world.AddSystem<ThemeOverride>(theme.value());
    }
    bot_ = options.autoplay ? &world.AddSystem<AutoplayBot>(options.levels, options.bots.front(), seed) : nullptr;
    recorder_ = report_ ? &world.AddSystem<PlayRecorder>(ToString(options.bots.front())) : nullptr;
    audit_ = options.audit ? &world.AddSystem<PlayAudit>() : nullptr;
    // With a level count the run lasts as long as the levels take (bounded: 20 minutes of game a level).
    frames_ = bot_ && options.levels > 0 ? std::max<long long>(options.frames, options.levels * 72000LL)
                                         : options.frames;
    // A window stays open until it is closed, unless a frame count was asked for. A replay's window
    // shows the recorded frames, paced by their recorded steps rather than by the display.
    interactive_ = window_ && !screenshot_ && !options.replay;
    if (interactive_ && !options.framesGiven && !(bot_ && options.levels > 0)) frames_ = -1;
    if (options.replay) {
        replayer_ = std::make_unique<RunReplayer>(options.replay);
        frames_ = replayer_->FrameCount();
    }
    // The game starts in the boot scene (the first of the scene list), which loads the main scene.
    // The window keeps drawing the boot screen while the main scene loads; every other run waits for
    // the load at a fixed frame, so its frames come out the same every time.
    scenes_ = &eng::SceneManager::Get();
    scenes_->SetRealTimeLoading(interactive_);
    if (!scenes_->LoadScene(0)) {
        eng::Log::Error("Game", "the boot scene could not be loaded; nothing to run");
        return false;
    }
    sceneLoaded_ = std::chrono::steady_clock::now();
    // The road pieces are replaced as soon as the main scene is there, before its first level is built.
    if (!options.pieces.empty())
        scenes_->onSceneActivated = [this](int index) {
            if (index > 0 && !UseOnlyPieces(world_, options_.pieces)) piecesFailed_ = true;
        };

    // Touches enter the frame through the touch facility from the first frame on, whichever device
    // makes them: a recording sees them all there, and a replay replaces them there.
    eng::Touch();
    if (replayer_) replayer_->Attach(world);
    if (!options.record.empty()) {
        RunRecording header;
        header.build = BuildIdentity();
        header.builtAs = BuildDescription();
        header.args = RecordedArgs(options, seed);
        header.settings = world.settings().Contents();
        header.window = window_ != nullptr;
        tape_ = &world.AddSystem<RunRecorder>(options.record, std::move(header));
        if (auto started = tape_->Start(world); !started.ok()) {
            eng::Log::Error("Game", started.error());
            return false;
        }
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    wallStart_ = std::chrono::steady_clock::now();
    dt_ = options.dt;
    begun_ = true;
    return true;
}

bool GameRun::Frame() {
    if (!begun_ || !(frames_ < 0 || frame_ < frames_) || g_stop || (bot_ && bot_->Done())) return false;
    const long long frame = frame_++;
    const double frameStart = world_.time().unscaledTime;
    if (replayer_) {
        const std::optional<double> dt = replayer_->BeginFrame(world_, *scenes_);
        if (!dt) return false;
        dt_ = *dt;
    }
    if (tape_) tape_->BeginFrame(dt_);
    if (window_) {
        // A picture needs only its own frame drawn (and the one before, for what lags a frame).
        if (screenshot_) window_->SetDrawing(drewLast_ = frame + 2 >= frames_);
        window_->Frame(dt_);
        if (frame == 0 && interactive_) {
            // Where start-up time goes: opening the window and GL, loading the scene, and the
            // first frame (its level built, and the GL driver compiling what it first draws).
            const auto ms = [](auto from, auto to) {
                return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
            };
            const auto now = std::chrono::steady_clock::now();
            eng::Log::Info("Game", "first frame shown " + ms(g_processStart, now) + " ms after start (window " +
                                       ms(g_processStart, windowOpened_) + " ms, scene " +
                                       ms(windowOpened_, sceneLoaded_) + " ms, first frame " +
                                       ms(sceneLoaded_, now) + " ms)");
        }
        if (tape_) tape_->EndFrame(*scenes_);
        if (window_->quitRequested()) return false;
        // Off-screen pictures keep the fixed frame time, so they come out the same every run.
        if (interactive_) dt_ = window_->Pace();
        // A replay in a window is shown at the speed it was played; the waits decide nothing.
        if (replayer_ && !screenshot_) {
            replayedSeconds_ += dt_;
            std::this_thread::sleep_until(wallStart_ + std::chrono::duration<double>(replayedSeconds_));
        }
    } else {
        world_.Step(dt_);
        if (tape_) tape_->EndFrame(*scenes_);
        // Sound written to a file follows the game only when the frames keep real time.
        if (!options_.audioFile.empty())
            std::this_thread::sleep_until(wallStart_ + std::chrono::duration<double>(double(frame + 1) * dt_));
    }
    const bool mainSceneBegan = mainSceneStart_ < 0 && scenes_->ActiveSceneIndex() > 0;
    if (mainSceneBegan) mainSceneStart_ = frameStart;
    if (piecesFailed_) {
        failed_ = true;
        return false;
    }
    if (mainSceneStart_ < 0 && scenes_->LoadFailed() && !interactive_) {
        eng::Log::Error("Game", "the main scene could not be loaded; nothing to run");
        failed_ = true;
        return false;
    }
    // The first level's road is assembled in the main scene's first frame.
    if (mainSceneBegan && !options_.dumpRoad.empty()) {
        std::string error;
        LevelScript* level = LevelManager::_currentLevel.Get();
        if (!level || !DumpRoad(*level, options_.dumpRoad, &error)) {
            eng::Log::Error("Game", "--dump-road " + options_.dumpRoad + ": " + (level ? error : "no level"));
            failed_ = true;
        } else {
            eng::Log::Info("Game", "road written to " + options_.dumpRoad);
        }
    }
    return true;
}

int GameRun::End() {
    // A run whose set-up failed has nothing to write.
    if (!begun_) return 1;
    begun_ = false;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
    // The recording ends with the last frame of the run: what follows runs the same in its replay.
    if (tape_ && !tape_->Finish()) failed_ = true;
    if (replayer_ && !replayer_->Complete())
        eng::Log::Warning("Game", "--replay " + options_.replayPath +
                                      ": the recorded run did not end normally; its frames are replayed up to where it stopped");
    if (screenshot_) {
        // The picture is of the state the run ended in, drawn (two frames, for what lags one).
        if (!drewLast_) {
            window_->SetDrawing(true);
            for (int i = 0; i < 2; ++i) window_->Frame(dt_);
        }
        if (window_->renderer().WritePng(options_.screenshot))
            eng::Log::Info("Game", "screenshot written to " + options_.screenshot);
        else
            failed_ = true;
    }
    if (auto* audio = world_.GetSystem<eng::AudioDevice>(); audio && !audio->FinishFile()) failed_ = true;
    // Leaving counts as going to the background (unless the window already is): reminders are
    // scheduled from now.
    if (!world_.applicationPaused()) world_.SetApplicationPause(true);
    // A short run's last events are still on their way.
    world_.GetSystem<eng::HttpClient>()->Shutdown(2.0);
    world_.GetSystem<eng::LocalNotificationService>()->Save();
    world_.settings().SaveIfDirty();
    if (bot_) {
        AutoplayStats stats = bot_->Stats();
        stats.playSeconds = world_.time().unscaledTime - std::max(0.0, mainSceneStart_);
        stats.wallSeconds = wall.count();
        std::printf("%s\n", stats.Summary().c_str());
        if (options_.levels > 0 && !bot_->Done()) {
            eng::Log::Error("Game", "autoplay: " + std::to_string(stats.played) + " of " +
                                        std::to_string(options_.levels) + " levels were played");
            failed_ = true;
        }
    }
    if (recorder_) report_->Add(recorder_->Report());
    if (audit_) {
        std::printf("%s\n", audit_->Summary().c_str());
        failed_ = failed_ || !audit_->Faults().empty();
        if (report_) report_->AddAudit(audit_->Faults(), audit_->LevelsAudited());
    }
    window_.reset();
    eng::Log::SetFile("");
    return failed_ ? 1 : 0;
}

}  // namespace

struct GameProgram::Runs {
    explicit Runs(const AppOptions& given) : options(given) {}
    const AppOptions options;
    std::optional<PlayReport> report;
    // The options of the run under way (its own seed and data folder when there are several).
    AppOptions current;
    std::unique_ptr<GameRun> run;
    int next = 0;
    int status = 0;
    std::string dataDir;
    uint64_t seed = 0;
};

GameProgram::GameProgram(const AppOptions& options) : runs_(std::make_unique<Runs>(options)) {}
GameProgram::~GameProgram() = default;

bool GameProgram::StartNextRun() {
    Runs& r = *runs_;
    // Each bot profile plays the same seeds, in a folder of its own when there are two.
    const int runs = std::max(1, r.options.runs);
    const int profiles = std::max<int>(1, static_cast<int>(r.options.bots.size()));
    for (; r.next < runs * profiles && !g_stop; ++r.next) {
        r.current = r.options;
        const int run = r.next % runs;
        if (!r.options.bots.empty()) r.current.bots = {r.options.bots[static_cast<size_t>(r.next / runs)]};
        if (r.options.runs > 1 || profiles > 1) {
            const std::filesystem::path folder = profiles > 1 ? std::filesystem::path(r.dataDir) /
                                                                    ToString(r.current.bots.front())
                                                              : std::filesystem::path(r.dataDir);
            r.current.seed = r.seed + static_cast<uint64_t>(run);
            r.current.dataDir = (folder / ("run-" + std::to_string(run + 1))).string();
        }
        r.run = std::make_unique<GameRun>(r.current, r.report ? &*r.report : nullptr);
        if (r.run->Begin()) {
            ++r.next;
            return true;
        }
        r.status = std::max(r.status, r.run->End());
        r.run.reset();
    }
    return false;
}

bool GameProgram::Begin() {
    RegisterGameTypes();
    Runs& r = *runs_;
    if (!r.options.report.empty()) {
        // A report that could not be written would waste the whole run: the target is tried first.
        if (auto target = PlayReport::CheckTarget(r.options.report); !target.ok()) {
            eng::Log::Error("Game", target.error());
            r.status = 1;
            r.next = std::max(1, r.options.runs) * std::max<int>(1, static_cast<int>(r.options.bots.size()));
            return false;
        }
        r.report.emplace();
    }
    if (r.options.runs > 1 || r.options.bots.size() > 1) {
        r.dataDir = eng::ResolveDataDir(r.options.dataDir);
        r.seed = r.options.seed ? *r.options.seed : std::random_device{}();
    }
    return StartNextRun();
}

bool GameProgram::Frame() {
    Runs& r = *runs_;
    if (!r.run) return false;
    if (r.run->Frame()) return true;
    r.status = std::max(r.status, r.run->End());
    r.run.reset();
    return StartNextRun();
}

int GameProgram::End() {
    Runs& r = *runs_;
    if (r.run) {
        r.status = std::max(r.status, r.run->End());
        r.run.reset();
    }
    if (r.report) {
        if (auto written = r.report->Write(r.options.report); written.ok()) {
            eng::Log::Info("Game", "report written to " + r.options.report);
        } else {
            eng::Log::Error("Game", "--report " + r.options.report + ": " + written.error());
            r.status = std::max(r.status, 1);
        }
        r.report.reset();
    }
    return r.status;
}

void GameProgram::SetPageHidden(bool hidden) {
    if (runs_->run) runs_->run->SetPageHidden(hidden);
}

int RunGame(const AppOptions& options) {
    GameProgram program(options);
    if (program.Begin())
        while (program.Frame()) {
        }
    return program.End();
}
