#include "app/Autoplay.h"

#include <algorithm>
#include <cstdio>

#include "flow/GameManager.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Widgets.h"
#include "splines/SplineFollower.h"
#include "train/FollowedController.h"

namespace {

// Seconds to look at the win or fail screen, and at the before-game screen, before going on.
constexpr int kEndScreenFrames = 45;
constexpr int kStartScreenFrames = 20;
// How far ahead of the master (units) the road must be clear, and how close (units) counts as swept.
constexpr float kLookAhead = 5.0f;
constexpr float kClearance = 1.0f;
// Frames the bot waits at most for the road to clear, and how long it then runs regardless.
constexpr int kPatienceFrames = 240;
constexpr int kDashFrames = 40;
// The finger that taps buttons; the one that drives is 0.
constexpr int kTapFinger = 1;
constexpr const char* kStartCall = "GameManager.BeforeGameStartButton";
// Continue after a win and retry after a fail call the same operation.
constexpr const char* kContinueCall = "GameManager.WinToBeforeFunction";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Distance from a point to a box collider, in world units (0 inside).
float DistanceToBox(const eng::BoxCollider& box, const eng::Vec3& point) {
    const eng::Transform& t = box.transform();
    const eng::Vec3 local = t.InverseTransformPoint(point) - box.center;
    const eng::Vec3 half = box.size * 0.5f;
    const eng::Vec3 outside = glm::max(glm::abs(local) - half, eng::Vec3(0.0f));
    return eng::Magnitude(t.TransformVector(outside));
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string AutoplayStats::Summary() const {
    return "autoplay: " + std::to_string(played) + " levels played, " + std::to_string(won) + " won, " +
           std::to_string(lost) + " lost, " + std::to_string(eggsCollected) + " eggs collected, " +
           std::to_string(eggsLost) + " eggs lost, " + Fixed(playSeconds, 1) + " s of play in " +
           Fixed(wallSeconds, 2) + " s";
}

AutoplayBot::AutoplayBot(int levels) : levels_(levels) {
    sink_ = eng::Log::AddSink([this](const eng::LogLine& line) {
        // The end screen's wait counts from the level's end: the win and fail panels appear after
        // their delay, and a player can only press continue or retry once the panel is up.
        if (StartsWith(line.message, "Win : ")) {
            ++stats_.won;
            levelEnded_ = true;
            framesInState_ = 0;
        } else if (StartsWith(line.message, "Lose : ")) {
            ++stats_.lost;
            levelEnded_ = true;
            framesInState_ = 0;
        } else if (StartsWith(line.message, "collected: ")) {
            ++stats_.eggsCollected;
        } else if (StartsWith(line.message, "cracked by ")) {
            ++stats_.eggsLost;
        }
    });
}

AutoplayBot::~AutoplayBot() {
    eng::Log::RemoveSink(sink_);
}

void AutoplayBot::FindObstacles(FollowedController& train) {
    obstaclesOf_ = eng::Ref<FollowedController>(&train);
    rotating_.clear();
    linear_.clear();
    // Inactive ones too: an activator may switch them on later in the level.
    for (RotatingObject* o : eng::World::Current().FindObjectsOfType<RotatingObject>(true))
        rotating_.emplace_back(o);
    for (LinearObstacle* o : eng::World::Current().FindObjectsOfType<LinearObstacle>(true))
        linear_.emplace_back(o);
}

bool AutoplayBot::RoadAheadIsSwept() {
    FollowedController* train = FollowedController::I().Get();
    if (!train || !train->splineFollower) return false;
    if (obstaclesOf_.Get() != train) FindObstacles(*train);
    const eng::Transform& master = train->splineFollower->transform();
    std::vector<const eng::BoxCollider*> boxes;
    // The obstacles a search of the scene would find now: alive and active.
    auto live = [](const eng::Component* o) {
        return o && !o->IsDestroyed() && o->gameObject().activeInHierarchy();
    };
    auto collect = [&](eng::Rigidbody* body) {
        if (!body) return;
        for (const eng::BoxCollider* box : body->gameObject().GetComponentsInChildren<eng::BoxCollider>())
            boxes.push_back(box);
    };
    for (const auto& ref : rotating_)
        if (RotatingObject* o = ref.Get(); live(o)) collect(o->rigidbodyToRotate.Get());
    for (const auto& ref : linear_)
        if (LinearObstacle* o = ref.Get(); live(o)) collect(o->rigidbodyToMove.Get());
    for (float d = 0; d <= kLookAhead; d += 0.5f) {
        const eng::Vec3 point = master.position() + master.forward() * d + eng::Vec3(0, 0.5f, 0);
        for (const eng::BoxCollider* box : boxes)
            if (DistanceToBox(*box, point) < kClearance) return true;
    }
    return false;
}

std::optional<eng::Vec2> AutoplayBot::ButtonCentre(const std::string& operation) {
    eng::World& world = eng::World::Current();
    int width = 1080, height = 1920;
    if (const eng::UiScreen* screen = world.GetSystem<eng::UiScreen>()) {
        width = screen->width;
        height = screen->height;
    }
    for (eng::Button* button : world.FindObjectsOfType<eng::Button>()) {
        if (!button->isActiveAndEnabled() || eng::OpacityOf(button->gameObject()) <= 0) continue;
        const bool calls = std::any_of(button->onClick.begin(), button->onClick.end(),
                                       [&](const eng::OperationCall& c) { return c.operation == operation; });
        const eng::Canvas* canvas = button->GetComponentInParent<eng::Canvas>();
        if (!calls || !canvas) continue;
        const eng::CanvasLayout layout = eng::LayoutCanvas(*canvas, width, height);
        const eng::CanvasRect r = eng::RectOf(button->gameObject(), *canvas, layout);
        const eng::ScreenRect screen = layout.ToScreen(r.min, r.max);
        return (screen.min + screen.max) * 0.5f / eng::Vec2(static_cast<float>(width), static_cast<float>(height));
    }
    return std::nullopt;
}

bool AutoplayBot::Tap(const std::string& operation) {
    eng::TouchInput& touch = eng::Touch();
    if (tapDown_) {
        touch.Release(kTapFinger);
        tapDown_ = false;
        return true;
    }
    // A screen still on its way (a panel after its delay) is waited for.
    const std::optional<eng::Vec2> at = ButtonCentre(operation);
    if (!at) return false;
    touch.Press(kTapFinger, *at);
    tapDown_ = true;
    return false;
}

void AutoplayBot::OnInput() {
    if (Done()) return;
    if (!GameManager::I()) return;
    eng::TouchInput& touch = eng::Touch();
    ++framesInState_;
    // A tap takes two frames (down, then up and click): it begins two frames before the bot goes on.
    if (levelEnded_) {
        if (holding_) {
            touch.Release(0);
            holding_ = false;
        }
        // The run ends with the last level's end screen: nothing is pressed after it.
        const bool last = levels_ > 0 && stats_.played + 1 >= levels_;
        if (!last && !tapped_ && framesInState_ >= kEndScreenFrames - 2) tapped_ = Tap(kContinueCall);
        if (framesInState_ < kEndScreenFrames || (!last && !tapped_)) return;
        levelEnded_ = false;
        started_ = false;
        tapped_ = false;
        framesInState_ = 0;
        ++stats_.played;
        return;
    }
    if (!started_) {
        if (!tapped_ && framesInState_ >= kStartScreenFrames - 2) tapped_ = Tap(kStartCall);
        if (framesInState_ < kStartScreenFrames || !tapped_) return;
        started_ = true;
        tapped_ = false;
        framesInState_ = 0;
        return;
    }
    // An obstacle that never clears the road (a bar turning over it) is run through after a while,
    // as a player would, instead of waiting forever.
    waitedFrames_ = holding_ ? 0 : waitedFrames_ + 1;
    if (dashFrames_ > 0) --dashFrames_;
    if (waitedFrames_ > kPatienceFrames) dashFrames_ = kDashFrames;
    const bool swept = dashFrames_ == 0 && RoadAheadIsSwept();
    if (swept && holding_) {
        touch.Release(0);
        holding_ = false;
    } else if (!swept && !holding_) {
        touch.Press(0);
        holding_ = true;
    }
}
