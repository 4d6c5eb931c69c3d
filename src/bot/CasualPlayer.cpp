#include "bot/CasualPlayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/physics/Physics.h"
#include "platform/scene/World.h"
#include "splines/SplineFollower.h"

namespace {

// The stretch of road the player watches, scene units along it from the train's head: a little behind
// (the front row) up to about half a second of running ahead.
constexpr float kSightBehind = 1.0f;
constexpr float kSightAhead = 4.5f;
// Points across the road (from its centre line) and the height above it where an egg's body is.
constexpr float kAcross[] = {-1.4f, 0.0f, 1.4f};
constexpr float kBodyHeight = 0.5f;
// An obstacle part closer than this to one of those points is "on the road" to the player's eye.
constexpr float kNear = 0.7f;
// Boxes farther than this from the head are not looked at.
constexpr float kFar = 20.0f;

float DistanceToBox(const eng::BoxCollider& box, const eng::Vec3& p) {
    const eng::Mat4 toWorld = box.transform().localToWorldMatrix() * glm::translate(eng::Mat4(1.0f), box.center);
    const eng::Vec3 local = eng::Vec3(glm::inverse(toWorld) * eng::Vec4(p, 1.0f));
    const eng::Vec3 outside = glm::max(glm::abs(local) - box.size * 0.5f, eng::Vec3(0.0f));
    return glm::length(glm::mat3(toWorld) * outside);
}

std::vector<const eng::BoxCollider*> ObstacleBoxes() {
    std::vector<const eng::BoxCollider*> boxes;
    eng::World& world = eng::World::Current();
    auto add = [&](const eng::Rigidbody* body) {
        if (!body || !body->gameObject().activeInHierarchy()) return;
        for (const eng::BoxCollider* box : body->gameObject().GetComponentsInChildren<eng::BoxCollider>())
            if (box->enabled() && !box->isTrigger) boxes.push_back(box);
    };
    for (RotatingObject* o : world.FindObjectsOfType<RotatingObject>()) add(o->rigidbodyToRotate.Get());
    for (LinearObstacle* o : world.FindObjectsOfType<LinearObstacle>()) add(o->rigidbodyToMove.Get());
    return boxes;
}

}  // namespace

CasualSight CasualPlayer::Look(SplineFollower& follower) {
    CasualSight sight;
    SplineFollower* head = &follower;
    const auto& road = head->NormalizedOrientedPoints();
    const int spline = head->CurrentSplineIndex();
    if (spline < 0 || spline >= static_cast<int>(road.size())) return sight;
    const eng::Vec3 at = head->transform().position();
    std::vector<const eng::BoxCollider*> near;
    for (const eng::BoxCollider* box : ObstacleBoxes())
        if (glm::length(box->transform().position() - at) < kFar) near.push_back(box);
    if (near.empty()) return sight;
    // The road points from a little behind the head to the end of sight, about a unit apart; joined
    // splines share their joint point, which is looked at twice.
    std::vector<const OrientedPoint*> points;
    const int index = std::max(head->CurrentPointIndex(), 0);
    const int behind = static_cast<int>(std::ceil(kSightBehind));
    for (int k = std::max(index - behind, 0); k <= index; ++k)
        if (k < static_cast<int>(road[static_cast<size_t>(spline)].size()))
            points.push_back(&road[static_cast<size_t>(spline)][static_cast<size_t>(k)]);
    float ahead = 0;
    const OrientedPoint* last = points.empty() ? nullptr : points.back();
    for (size_t s = static_cast<size_t>(spline), k = static_cast<size_t>(index) + 1; s < road.size() && ahead < kSightAhead;
         ++s, k = 1)
        for (; k < road[s].size() && ahead < kSightAhead; ++k) {
            if (last) ahead += glm::length(road[s][k].Position() - last->Position());
            last = &road[s][k];
            points.push_back(last);
        }
    for (const OrientedPoint* p : points)
        for (float x : kAcross) {
            const eng::Vec3 body = p->Position() + p->Rotation() * eng::Vec3(x, kBodyHeight, 0);
            for (const eng::BoxCollider* box : near)
                if (DistanceToBox(*box, body) < kNear) {
                    sight.blocked = true;
                    return sight;
                }
        }
    return sight;
}

void CasualPlayer::Reset(SplineFollower& head) {
    of_ = eng::Ref<SplineFollower>(&head);
    seen_.clear();
    waitingSince_ = -1;
    dashUntil_ = -1;
    delay_ = DrawDelay(false);
}

double CasualPlayer::DrawDelay(bool holding) {
    std::normal_distribution<double> reaction(kReactionMean, kReactionSpread);
    double delay = std::clamp(reaction(rng_), kReactionLow, kReactionHigh);
    if (holding) delay += std::uniform_real_distribution<double>(kHoldErrorLow, kHoldErrorHigh)(rng_);
    return std::max(delay, 0.1);
}

bool CasualPlayer::ShouldHold(SplineFollower& head, bool holding) {
    if (of_.Get() != &head) Reset(head);
    const double now = eng::Time::time();
    const bool blocked = Look(head).blocked;
    // Waiting at a road that stays blocked wears the player's patience: they run through for a moment.
    if (blocked && !holding) {
        if (waitingSince_ < 0) waitingSince_ = now;
        if (now - waitingSince_ > kPatience) {
            dashUntil_ = now + kDash;
            waitingSince_ = -1;
        }
    } else if (!blocked) {
        waitingSince_ = -1;
    }
    const bool dashing = now < dashUntil_;
    seen_.push_back({now, dashing || !blocked});
    if (dashing) {
        if (!holding) delay_ = DrawDelay(true);
        return true;
    }
    // What the player saw a reaction time ago is what their finger does now.
    while (seen_.size() > 1 && seen_[1].time <= now - delay_) seen_.pop_front();
    const bool want = seen_.front().time <= now - delay_ ? seen_.front().wantHold : holding;
    if (want != holding) {
        delay_ = DrawDelay(want);
        // What was seen before the change is acted upon already.
        while (seen_.size() > 1) seen_.pop_front();
    }
    return want;
}
