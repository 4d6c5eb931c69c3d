#include "bot/Autoplay.h"

#include <algorithm>
#include <cstdio>

#include "flow/GameManager.h"
#include "platform/input/Touch.h"
#include "platform/ui/Widgets.h"
#include "splines/SplineFollower.h"
#include "train/FollowedController.h"

namespace {

// Seconds to look at the win or fail screen, and at the before-game screen, before going on.
constexpr int kEndScreenFrames = 45;
constexpr int kStartScreenFrames = 20;
// Beyond one period of the obstacles in the way, the seconds the bot waits for a gap before it
// settles for the cheapest pass, and the frames it then runs regardless.
constexpr double kPatience = 0.3;
constexpr int kDashFrames = 40;
// The finger that taps buttons; the one that drives is 0.
constexpr int kTapFinger = 1;
constexpr const char* kStartCall = "GameManager.BeforeGameStartButton";
// Continue after a win and retry after a fail call the same operation.
constexpr const char* kContinueCall = "GameManager.WinToBeforeFunction";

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

AutoplayBot::AutoplayBot(int levels, BotProfile profile, uint64_t seed)
    : levels_(levels), profile_(profile), casual_(seed) {
    events_ = GameEvents::Of(eng::World::Current()).Subscribe([this](const GameEvent& event) {
        // The end screen's wait counts from the level's end: the win and fail panels appear after
        // their delay, and a player can only press continue or retry once the panel is up.
        if (std::holds_alternative<events::LevelWon>(event)) {
            ++stats_.won;
            levelEnded_ = true;
            framesInState_ = 0;
        } else if (std::holds_alternative<events::LevelLost>(event)) {
            ++stats_.lost;
            levelEnded_ = true;
            framesInState_ = 0;
        } else if (std::holds_alternative<events::EggCollected>(event)) {
            ++stats_.eggsCollected;
        } else if (std::holds_alternative<events::EggCracked>(event)) {
            ++stats_.eggsLost;
        }
    });
}

AutoplayBot::~AutoplayBot() = default;

bool AutoplayBot::ShouldHold(const PassOutlook& outlook) {
    waitedFrames_ = holding_ ? 0 : waitedFrames_ + 1;
    if (dashFrames_ > 0) {
        --dashFrames_;
        return true;
    }
    if (outlook.goHit == PassOutlook::kNever) return true;
    if (holding_ || waitedFrames_ == 1) fewestWhileWaiting_ = outlook.goTouched;
    fewestWhileWaiting_ = std::min(fewestWhileWaiting_, outlook.goTouched);
    // A sweep that leaves no gap long enough for the whole train is run through after a while, as a
    // player would, at a moment that costs as few eggs as any since the wait began; each further
    // period of waiting settles for one egg more, since the best moment may not come back exactly.
    const double waited = waitedFrames_ * static_cast<double>(eng::Time::deltaTime());
    const double period = std::max(1.0, outlook.period);
    if (!outlook.unknownAhead && waited > period + kPatience &&
        outlook.goTouched <= fewestWhileWaiting_ + static_cast<int>((waited - kPatience) / period) - 1) {
        dashFrames_ = kDashFrames;
        return true;
    }
    if (outlook.stopHit == PassOutlook::kNever) return false;
    // Standing is no safer: whichever is hit later.
    return outlook.goHit >= outlook.stopHit;
}

std::optional<eng::Vec2> AutoplayBot::ButtonCentre(const std::string& operation) {
    eng::World& world = eng::World::Current();
    const eng::Vec2Int screen = eng::InterfaceScreenSize(world);
    for (eng::Button* button : world.FindObjectsOfType<eng::Button>()) {
        if (!button->isActiveAndEnabled() || eng::OpacityOf(button->gameObject()) <= 0) continue;
        const bool calls = std::any_of(button->onClick.begin(), button->onClick.end(),
                                       [&](const eng::OperationCall& c) { return c.operation == operation; });
        const eng::Canvas* canvas = button->GetComponentInParent<eng::Canvas>();
        if (!calls || !canvas) continue;
        const eng::CanvasLayout layout = eng::LayoutCanvas(*canvas, screen.x, screen.y);
        const eng::CanvasRect r = eng::RectOf(button->gameObject(), *canvas, layout);
        return eng::CanvasToTouch(layout, (r.min + r.max) * 0.5f);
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
    // The obstacles are watched from the moment the road is there, so that their motion is known by
    // the time the train gets to them.
    PassOutlook outlook;
    FollowedController* train = FollowedController::I().Get();
    // Its answers are read only while a level is played and no dash runs; otherwise the planner only
    // keeps watching.
    if (train && profile_ == BotProfile::Expert) {
        if (!levelEnded_ && started_ && dashFrames_ == 0)
            outlook = planner_.Look(*train);
        else
            planner_.Follow(*train);
    }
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
    SplineFollower* head = train ? train->splineFollower.Get() : nullptr;
    const bool hold = profile_ == BotProfile::Casual ? head && casual_.ShouldHold(*head, holding_) : ShouldHold(outlook);
    if (!hold && holding_) {
        touch.Release(0);
        holding_ = false;
    } else if (hold && !holding_) {
        touch.Press(0);
        holding_ = true;
    }
}
