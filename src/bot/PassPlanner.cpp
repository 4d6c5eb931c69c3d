#include "bot/PassPlanner.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/physics/Physics.h"
#include "platform/scene/World.h"
#include "splines/SplineFollower.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"

namespace {

// Seconds between the instants the plans are checked at.
constexpr double kStep = 1.0 / 30.0;
// The longest look ahead while holding, and how long a standing train must stay unhit, seconds.
constexpr double kGoHorizon = 8.0;
constexpr double kStopHorizon = 0.6;
// A body that has not changed for this long (seconds) stands still; shorter gaps are frames
// without a physics step.
constexpr double kStill = 0.08;
// An obstacle never seen moving for this long (seconds) is taken to stand where it is.
constexpr double kStaticAfter = 4.0;
// Clearance kept around every egg beyond its own radius, scene units: what a prediction one frame
// off can miss by on the fastest obstacle.
constexpr float kMargin = 0.15f;
// How far ahead of the head (scene units) an obstacle's sweep is weighed before the head gets there.
constexpr float kLookAhead = 3.0f;

bool Live(const eng::Component* c) {
    return c && !c->IsDestroyed() && c->gameObject().activeInHierarchy();
}

bool Same(const eng::Mat4& a, const eng::Mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > 1e-5f) return false;
    return true;
}

// Distance from a world point to a box whose frame maps to the world by toWorld (0 inside).
float Distance(const eng::Mat4& toWorld, const eng::Mat4& fromWorld, const eng::Vec3& half,
               const eng::Vec3& p) {
    const eng::Vec3 local = eng::Vec3(fromWorld * eng::Vec4(p, 1.0f));
    const eng::Vec3 outside = glm::max(glm::abs(local) - half, eng::Vec3(0.0f));
    return glm::length(glm::mat3(toWorld) * outside);
}

// Whether a box could come within `within` of a point that lies at least `away` from the box's
// centre. A point whose box coordinates are q lies at most stretchHigh |q| from the centre, and Distance
// is at least stretchLow times the part of q outside the box; rounding is allowed for.
bool MayComeWithin(float within, float away, float stretchLow, float stretchHigh, float halfLength) {
    const float least = stretchLow * std::max(0.0f, away / stretchHigh - halfLength);
    return least <= within + 1e-3f;
}

}  // namespace

void PassPlanner::Reset(FollowedController& train) {
    of_ = eng::Ref<FollowedController>(&train);
    road_.clear();
    chunks_.clear();
    groups_.clear();
    eggHints_.clear();
    headHint_ = 0;
    tracked_.clear();
    searched_ = false;
}

void PassPlanner::Watch() {
    const double now = eng::Time::time();
    if (!searched_) Find();
    for (Tracked& t : tracked_) {
        if (!Live(t.obstacle.Get()) || !t.body.Get()) continue;
        Observe(t, now);
    }
}

std::optional<eng::Mat4> PassPlanner::PredictPose(const eng::Rigidbody& body, double seconds) const {
    const double now = eng::Time::time();
    for (const Tracked& t : tracked_)
        if (t.body.Get() == &body)
            if (const long i = Predict(t, now, now + seconds); i >= 0)
                return t.history[static_cast<size_t>(i)].body;
    return std::nullopt;
}

void PassPlanner::Find() {
    searched_ = true;
    // Inactive ones too: an activator may switch them on later in the level.
    eng::World& world = eng::World::Current();
    for (RotatingObject* o : world.FindObjectsOfType<RotatingObject>(true)) {
        Tracked t;
        t.obstacle = eng::Ref<eng::Component>(o);
        t.body = o->rigidbodyToRotate;
        t.tour = std::max(0.0f, o->rotateDelayEachTour) + o->rotateDurationEachTour + o->endDelayEachTour;
        tracked_.push_back(std::move(t));
    }
    for (LinearObstacle* o : world.FindObjectsOfType<LinearObstacle>(true)) {
        Tracked t;
        t.obstacle = eng::Ref<eng::Component>(o);
        t.body = o->rigidbodyToMove;
        t.tour = std::max(0.0f, o->moveDelayEachTour) + o->moveDurationEachTour;
        tracked_.push_back(std::move(t));
    }
}

void PassPlanner::Prepare(Tracked& t) {
    // Sweep reach: the farthest box corner from the body's origin, plus a slider's whole travel.
    const eng::Rigidbody& body = *t.body;
    const eng::Transform& frame = body.transform();
    const eng::Mat4 inverse = glm::inverse(frame.localToWorldMatrix());
    float reach = 0;
    for (const eng::BoxCollider* box : body.gameObject().GetComponentsInChildren<eng::BoxCollider>()) {
        Box b;
        b.toBody =
            inverse * box->transform().localToWorldMatrix() * glm::translate(eng::Mat4(1.0f), box->center);
        b.fromBody = glm::inverse(b.toBody);
        b.half = box->size * 0.5f;
        b.halfLength = glm::length(b.half) * 1.001f;
        for (int corner = 0; corner < 8; ++corner) {
            const eng::Vec3 c((corner & 1) ? b.half.x : -b.half.x, (corner & 2) ? b.half.y : -b.half.y,
                              (corner & 4) ? b.half.z : -b.half.z);
            reach = std::max(
                reach, glm::length(eng::Vec3(frame.localToWorldMatrix() * b.toBody * eng::Vec4(c, 1.0f)) -
                                   frame.position()));
        }
        t.boxes.push_back(b);
    }
    t.boxBounds.clear();
    t.boxFrames.clear();
    t.sweepRadius = -1;
    for (const Sample& sample : t.history) AddBoxPoses(t, sample);
    if (const auto* slider = dynamic_cast<const LinearObstacle*>(t.obstacle.Get()))
        reach += glm::length(slider->offsetPointFromObject);
    // Eggs sit beside the road's centre line: the widest offset of a row counts too.
    reach += 4.0f;
    const eng::Vec3 centre = frame.position();
    bool inside = false;
    for (const RoadPoint& p : road_) {
        const bool near = glm::length(p.position - centre) < reach;
        if (near && !inside) t.spans.push_back({p.s, p.s});
        if (near) t.spans.back().to = p.s;
        inside = near;
    }
    t.ready = true;
}

void PassPlanner::Observe(Tracked& t, double now) {
    const eng::Rigidbody* body = t.body.Get();
    if (!body) return;
    const eng::Mat4& pose = body->transform().localToWorldMatrix();
    if (t.firstSeen < 0) t.firstSeen = now;
    if (!t.history.empty() && Same(t.history.back().body, pose)) {
        if (t.stillSince < 0) t.stillSince = t.history.back().time;
    } else if (!t.history.empty()) {
        if (t.movingSince < 0) t.movingSince = now;
        // Setting off after a pause starts a tour.
        if (t.stillSince >= 0 && now - t.stillSince > kStill) t.starts.push_back(now);
        t.stillSince = -1;
    }
    t.history.push_back(Sample{now, pose, glm::inverse(pose)});
    t.times.push_back(now);
    if (t.ready) AddBoxPoses(t, t.history.back());
    // One period and a little more is all a prediction reads.
    const double keep = Period(t) + 1.0;
    while (t.history.size() - t.first > 2 && t.times[t.first] < now - keep) ++t.first;
    // Dropped samples go in batches, so that dropping costs little per frame.
    if (t.first >= 64 && 2 * t.first >= t.history.size()) {
        t.history.erase(t.history.begin(), t.history.begin() + static_cast<long>(t.first));
        t.times.erase(t.times.begin(), t.times.begin() + static_cast<long>(t.first));
        if (t.ready) {
            const long dropped = static_cast<long>(t.first * t.boxes.size());
            t.boxBounds.erase(t.boxBounds.begin(), t.boxBounds.begin() + dropped);
            t.boxFrames.erase(t.boxFrames.begin(), t.boxFrames.begin() + dropped);
        }
        t.first = 0;
    }
    if (t.starts.size() > 4) t.starts.erase(t.starts.begin());
    const size_t samples = t.times.size() - t.first;
    const double spacing = samples >= 2 ? (t.times.back() - t.times[t.first]) / static_cast<double>(samples - 1) : 0.0;
    t.perSpacing = spacing > 0 ? 1.0 / spacing : 0.0;
    t.period = Period(t);
    t.perPeriod = t.period > 0 ? 1.0 / t.period : 0.0;
}

void PassPlanner::AddBoxPoses(Tracked& t, const Sample& sample) {
    for (const Box& b : t.boxes) {
        const BoxFrame frame{sample.body * b.toBody, b.fromBody * sample.inverse};
        BoxBound pose{eng::Vec3(frame.toWorld[3]), 0.0f, 0.0f, 0.0};
        // The stretch of a matrix squared lies within the Gershgorin discs of its columns' dot
        // products; kept a little wide of them for rounding.
        const glm::mat3 m(frame.toWorld);
        float low = std::numeric_limits<float>::max(), high = 0;
        for (int i = 0; i < 3; ++i) {
            float spread = 0;
            for (int j = 0; j < 3; ++j)
                if (j != i) spread += std::abs(glm::dot(m[i], m[j]));
            const float own = glm::dot(m[i], m[i]);
            low = std::min(low, own - spread);
            high = std::max(high, own + spread);
        }
        pose.stretchLow = low > 0 ? std::sqrt(low) * 0.999f : 0.0f;
        pose.stretchHigh = std::sqrt(high) * 1.001f + 1e-6f;
        // Every point of the box lies within stretchHigh * halfLength of its centre.
        if (t.sweepRadius < 0) t.sweepCentre = eng::Vec3(sample.body[3]);
        t.sweepRadius = std::max(t.sweepRadius, (glm::length(pose.centre - t.sweepCentre) +
                                                 pose.stretchHigh * b.halfLength) * 1.0001f + 1e-4f);
        // The same box in the sample before (boxes.size() poses back), if any.
        const size_t k = static_cast<size_t>(&b - t.boxes.data());
        if (t.boxBounds.size() >= t.boxes.size()) {
            const BoxBound& before = t.boxBounds[t.boxBounds.size() - t.boxes.size()];
            const double step = glm::length(pose.centre - before.centre) +
                                std::abs(pose.stretchHigh - before.stretchHigh) * t.boxes[k].halfLength;
            pose.travel = before.travel + step * 1.0001 + 1e-5;
        }
        t.boxBounds.push_back(pose);
        t.boxFrames.push_back(frame);
    }
}

double PassPlanner::Period(const Tracked& t) const {
    // Two tours repeat the motion; measured from the set-offs once there are enough of them, since
    // each tour's end waits for the frame after it. The first tour's wait differs from the others.
    if (t.starts.size() >= 3) return t.starts.back() - t.starts[t.starts.size() - 3];
    return 2.0 * t.tour;
}

bool PassPlanner::Known(const Tracked& t, double now, double at, double& past) const {
    past = at;
    if (t.history.size() == t.first) return false;
    if (at <= now) return true;
    // Never seen moving: still, once it has stood for long enough to have started otherwise.
    if (t.movingSince < 0) return now - t.firstSeen > kStaticAfter;
    const double period = t.period;
    if (period <= 0) return false;
    // The periods to go back: below 1e5 periods the quotient by the period's reciprocal is within
    // 1e-10 of the division's, so it has the same whole part unless it lies within rounding of a
    // whole number; only then, or farther ahead, is the division taken.
    const double ahead = at - now;
    const double q = ahead * t.perPeriod;
    const double below = q < 1e5 ? static_cast<double>(static_cast<long>(q)) : q;
    const bool quick = !exhaustive_ && q - below > 1e-9 && q - below < 1.0 - 1e-9;
    const double k = quick ? std::max(1.0, below + 1.0) : std::max(1.0, std::ceil(ahead / period));
    past = at - k * period;
    // The motion repeats from the first set-off on.
    return !(past < t.movingSince - kStill || past < t.times[t.first]);
}

bool PassPlanner::KnownThroughout(const Tracked& t, double now) const {
    if (t.times.size() == t.first) return false;
    if (t.movingSince < 0) return now - t.firstSeen > kStaticAfter;
    if (t.period <= 0) return false;
    // Known's moment one or more periods back lies in (now - period, now], up to rounding far below a
    // millionth of a second; the motion is seen from before there on.
    const double earliest = now - t.period - 1e-6;
    return t.movingSince - kStill < earliest && t.times[t.first] < earliest;
}

long PassPlanner::Predict(const Tracked& t, double now, double at) const {
    double past = 0;
    if (!Known(t, now, at, past)) return -1;
    const long last = static_cast<long>(t.times.size()) - 1;
    if (at <= now || t.movingSince < 0) return last;
    // The first sample at or after `past`: guessed from the mean spacing of the samples (one a
    // frame), then walked to exactly where a binary search would land.
    const size_t begin = t.first, end = t.times.size();
    const double* times = t.times.data();
    // The walk ends there from any start, so the guess may be rough: it uses the reciprocal of the
    // spacing worked out when the history last changed.
    size_t i = begin;
    if (t.perSpacing > 0) {
        const double guess = std::clamp((past - times[begin]) * t.perSpacing, 0.0, static_cast<double>(end - begin));
        i = begin + static_cast<size_t>(guess);
    }
    while (i > begin && times[i - 1] >= past) --i;
    while (i < end && times[i] < past) ++i;
    if (i == end) return last;
    if (i != begin && past - times[i - 1] < times[i] - past) --i;
    return static_cast<long>(i);
}

long PassPlanner::PredictAtStep(const Tracked& t, double now, size_t step) const {
    while (t.stepPoses.size() <= step) {
        t.stepPoses.push_back(Predict(t, now, now + t.nextStep));
        t.nextStep += kStep;
    }
    return t.stepPoses[step];
}

PassPlanner::Egg PassPlanner::Locate(const eng::Vec3& point, float radius, size_t& hint) const {
    // The first of the nearest road points. The points around the hint (where the last search ended)
    // are tried first, so that the best distance so far is small at once; then every run whose box
    // is farther than it (by more than rounding could make up) is passed over, and the others are
    // searched. The answer does not depend on the hint.
    size_t best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    // The squared distance of the best point: a point after it whose square is no smaller cannot be
    // nearer (the root only keeps or flattens order), so its root is not taken.
    float bestSquare = std::numeric_limits<float>::infinity();
    auto search = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const eng::Vec3 to = road_[i].position - point;
            const float square = glm::dot(to, to);
            if (square >= bestSquare && i > best) continue;
            // glm::length's own sum and root.
            const float d = std::sqrt(square);
            if (d < bestDistance || (d == bestDistance && i < best)) {
                bestDistance = d;
                bestSquare = square;
                best = i;
            }
        }
    };
    if (exhaustive_) {
        // The reference: every point, in order.
        search(0, road_.size());
        hint = best;
        const RoadPoint& p = road_[best];
        const eng::Vec3 local = glm::inverse(p.rotation) * (point - p.position);
        return Egg{p.s + local.z, eng::Vec3(local.x, local.y, 0.0f), radius};
    }
    const size_t around = std::min(hint, road_.size() - 1);
    search(around > 0 ? around - 1 : 0, std::min(road_.size(), around + 3));
    // The squared bound compares as the root would, well within the allowance for rounding.
    const float reach = bestDistance + 1e-3f + 1e-4f * bestDistance;
    const float reachSquare = reach * reach;
    auto farther = [&](const Chunk& chunk) {
        const eng::Vec3 out = glm::max(glm::max(chunk.low - point, point - chunk.high), eng::Vec3(0.0f));
        return glm::dot(out, out) > reachSquare;
    };
    for (size_t g = 0; g < groups_.size(); ++g) {
        if (farther(groups_[g])) continue;
        for (size_t c = g * kGroup; c < std::min(chunks_.size(), (g + 1) * kGroup); ++c)
            if (!farther(chunks_[c])) search(c * kChunk, std::min(road_.size(), (c + 1) * kChunk));
    }
    hint = best;
    const RoadPoint& p = road_[best];
    eng::Vec3 local = glm::inverse(p.rotation) * (point - p.position);
    Egg egg{p.s + local.z, eng::Vec3(local.x, local.y, 0.0f), radius};
    return egg;
}

PassPlanner::RoadPlace PassPlanner::Place(float s, size_t& from) const {
    // The first road point at or beyond s: every point before `from` is short of it.
    auto it = road_.begin() + static_cast<long>(from);
    if (from == 0)
        it = std::lower_bound(road_.begin(), road_.end(), s,
                              [](const RoadPoint& p, float v) { return p.s < v; });
    else
        while (it != road_.end() && it->s < s) ++it;
    from = static_cast<size_t>(it - road_.begin());
    if (it == road_.begin()) return {&*it, &*it, 0.0f};
    if (it == road_.end()) return {&road_.back(), &road_.back(), 0.0f};
    const RoadPoint& a = *std::prev(it);
    const RoadPoint& b = *it;
    return {&a, &b, b.s > a.s ? (s - a.s) / (b.s - a.s) : 0.0f};
}

eng::Vec3 PassPlanner::Centre(const RoadPlace& place) {
    if (place.a == place.b) return place.a->position;
    return glm::mix(place.a->position, place.b->position, place.f);
}

eng::Vec3 PassPlanner::At(const RoadPlace& place, const eng::Vec3& offset) {
    if (place.a == place.b) return place.a->position + place.a->rotation * offset;
    return glm::mix(place.a->position, place.b->position, place.f) + Turn(*place.a, place.f) * offset;
}

eng::Quat PassPlanner::Turn(const RoadPoint& a, float f) {
    const eng::Quat& x = a.rotation;
    const eng::Quat& z = a.next;
    if (a.linear) return eng::Quat(glm::mix(x.w, z.w, f), glm::mix(x.x, z.x, f), glm::mix(x.y, z.y, f), glm::mix(x.z, z.z, f));
    return (std::sin((1.0f - f) * a.angle) * x + std::sin(f * a.angle) * z) / a.sinAngle;
}

// Flattened: every instant of a walk calls small vector, matrix and search helpers, which cost
// more as calls than as work. Inlining keeps each operation and its order, so the answers are the same.
bool PassPlanner::Keep(FollowedController& train) {
    SplineFollower* follower = train.splineFollower.Get();
    if (!follower) return false;
    if (of_.Get() != &train) Reset(train);
    if (road_.empty()) {
        float s = 0;
        for (const auto& spline : follower->_normalizedOrientedPoints)
            for (size_t i = 0; i < spline.size(); ++i) {
                // Joined splines share their end samples.
                if (!road_.empty() && i == 0) continue;
                if (!road_.empty()) s += glm::length(spline[i].Position() - road_.back().position);
                road_.push_back(RoadPoint{spline[i].Position(), spline[i].Rotation(), s, spline[i].Rotation()});
            }
        if (road_.size() < 2) {
            road_.clear();
            return false;
        }
        for (size_t i = 0; i + 1 < road_.size(); ++i) {
            RoadPoint& a = road_[i];
            a.next = road_[i + 1].rotation;
            float cosTheta = glm::dot(a.rotation, a.next);
            if (cosTheta < 0.0f) {
                a.next = -a.next;
                cosTheta = -cosTheta;
            }
            a.linear = cosTheta > 1.0f - glm::epsilon<float>();
            if (!a.linear) {
                a.angle = std::acos(cosTheta);
                a.sinAngle = std::sin(a.angle);
            }
        }
        for (size_t i = 0; i < road_.size(); i += kChunk) {
            Chunk chunk{road_[i].position, road_[i].position};
            for (size_t j = i; j < std::min(road_.size(), i + kChunk); ++j) {
                chunk.low = glm::min(chunk.low, road_[j].position);
                chunk.high = glm::max(chunk.high, road_[j].position);
            }
            chunks_.push_back(chunk);
        }
        for (size_t c = 0; c < chunks_.size(); c += kGroup) {
            Chunk group = chunks_[c];
            for (size_t k = c; k < std::min(chunks_.size(), c + kGroup); ++k) {
                group.low = glm::min(group.low, chunks_[k].low);
                group.high = glm::max(group.high, chunks_[k].high);
            }
            groups_.push_back(group);
        }
    }
    Watch();
    const double now = eng::Time::time();
    for (Tracked& t : tracked_) {
        t.stepPoses.clear();
        t.nextStep = 0;
        t.knownThroughout = KnownThroughout(t, now);
    }
    for (Tracked& t : tracked_)
        if (!t.ready && Live(t.obstacle.Get()) && t.body.Get()) Prepare(t);
    return true;
}

void PassPlanner::Follow(FollowedController& train) {
    Keep(train);
}

[[gnu::flatten]] PassOutlook PassPlanner::Look(FollowedController& train) {
    PassOutlook outlook;
    if (!Keep(train)) return outlook;
    SplineFollower* follower = train.splineFollower.Get();
    const double now = eng::Time::time();

    // Kept from look to look for its storage only.
    std::vector<Egg>& eggs = eggs_;
    eggs.clear();
    // Each egg's search starts from its nearest point last frame (a hint only: the search finds the
    // same point from anywhere).
    eggHints_.resize(train.eggiesList.size(), headHint_);
    size_t index = 0;
    for (const auto& ref : train.eggiesList) {
        size_t& hint = eggHints_[index++];
        const Eggy* egg = ref.Get();
        if (!egg || egg->GetIsDead()) continue;
        const eng::Collider* collider = egg->bodyCollider.Get();
        eng::Vec3 point = egg->transform().position();
        float radius = 0.5f;
        if (collider) {
            point = eng::Vec3(collider->transform().localToWorldMatrix() * eng::Vec4(collider->center, 1.0f));
            if (const auto* sphere = dynamic_cast<const eng::SphereCollider*>(collider)) {
                const eng::Vec3 scale = collider->transform().lossyScale();
                radius = sphere->radius * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
            }
        }
        eggs.push_back(Locate(point, radius, hint));
    }
    if (eggs.empty()) return outlook;
    const float head = Locate(follower->transform().position(), 0, headHint_).s;
    float tail = head;
    for (const Egg& e : eggs) tail = std::min(tail, e.s - e.radius);
    const float v = std::abs(follower->ToUnitsPerSecond(train.splineFollowerSpeed));
    if (v <= 0) return outlook;

    for (const Tracked& t : tracked_) {
        if (!t.ready || !Live(t.obstacle.Get()) || !t.body.Get()) continue;
        for (const Span& span : t.spans) {
            // Sweeps the whole train has passed, or that the head is still far from, wait.
            if (span.to < tail || span.from > head + kLookAhead) continue;
            // Holding: each egg crosses the span once, at the train's speed.
            int hitEggs = 0;
            for (const Egg& e : eggs) {
                const double enter = std::max(0.0, double(span.from - e.s) / v);
                const double leave = std::min(kGoHorizon, double(span.to - e.s + 2.0f * e.radius) / v);
                bool near = false, touched = false;
                size_t along = 0;
                // How far the egg can be from the road's centre line: the offset's length, turned by
                // a road rotation (of unit length up to rounding, allowed for generously).
                const float aside = glm::length(e.offset) * 1.01f + 1e-3f;
                const float clearance = e.radius + kMargin;
                // Instants still to step over: the egg is too far from the obstacle's whole sweep to
                // come within its clearance before them.
                int clear = 0;
                // From now on (the egg already in the sweep) the instants are the shared ones.
                const bool fromNow = enter == 0.0;
                size_t step = 0;
                // The last instant whose boxes were measured against the egg's centre line: its step
                // and pose, and how far beyond its clearance each box's sphere was then. A later
                // instant whose pose comes after it in the history cannot be nearer than that, less
                // the egg's way along the road and the spheres' travel in between.
                constexpr size_t kAnchorBoxes = 8;
                const bool anchors = !exhaustive_ && t.boxes.size() <= kAnchorBoxes;
                bool anchored = false;
                size_t anchorStep = 0;
                long anchorPose = 0;
                std::array<float, kAnchorBoxes> anchorGap{};
                for (double dt = enter; dt <= leave && !touched; dt += kStep, ++step) {
                    if (clear > 0) {
                        --clear;
                        if (t.knownThroughout) continue;
                        double past = 0;
                        if (fromNow ? PredictAtStep(t, now, step) >= 0 : Known(t, now, now + dt, past)) continue;
                    }
                    const long pose = fromNow ? PredictAtStep(t, now, step) : Predict(t, now, now + dt);
                    if (pose < 0) {
                        outlook.unknownAhead = true;
                        outlook.goHit = std::min(outlook.goHit, dt);
                        near = touched = true;
                        break;
                    }
                    const BoxBound* frames = BoxBounds(t, pose);
                    if (anchored && pose >= anchorPose) {
                        const BoxBound* then = BoxBounds(t, anchorPose);
                        const double way = v * kStep * static_cast<double>(step - anchorStep) * 1.001 + 1e-3;
                        bool clearOfAll = true;
                        for (size_t k = 0; k < t.boxes.size() && clearOfAll; ++k)
                            clearOfAll = anchorGap[k] - way - (frames[k].travel - then[k].travel) > 0;
                        if (clearOfAll) continue;
                    }
                    const RoadPlace place = Place(e.s + float(v * dt), along);
                    // Boxes that cannot come near the egg change nothing; the egg's exact place is
                    // needed only when some box may.
                    const eng::Vec3 centre = Centre(place);
                    // Once the egg has come near, only a touch still changes the answer.
                    const float within = near ? e.radius : clearance;
                    // The cheapest test first: one distance to the whole sweep. The anchor is left
                    // where it was (an older anchor still bounds every later instant, only less
                    // tightly).
                    if (!exhaustive_) {
                        // The egg lies within `aside` of the centre line, and the centre line moves no
                        // farther than the road coordinate does (its points are spaced by their
                        // chords): the gap to the sweep closes by at most v * kStep an instant.
                        const float away = glm::length(centre - t.sweepCentre);
                        const float gap = away - aside - t.sweepRadius - clearance - (1e-3f + 1e-4f * away);
                        if (gap > 0) {
                            clear = static_cast<int>(std::min(1e6, gap / (v * kStep * 1.001)));
                            continue;
                        }
                    }
                    // Each box centre's distance from the egg's centre line, read by the anchor and by
                    // the boxes' own test below.
                    std::array<float, kAnchorBoxes> aways{};
                    const bool kept = t.boxes.size() <= kAnchorBoxes;
                    if (kept)
                        for (size_t k = 0; k < t.boxes.size(); ++k) aways[k] = glm::length(centre - frames[k].centre);
                    if (anchors) {
                        anchored = true;
                        anchorStep = step;
                        anchorPose = pose;
                        for (size_t k = 0; k < t.boxes.size(); ++k) {
                            const float away = aways[k];
                            anchorGap[k] = away - frames[k].stretchHigh * t.boxes[k].halfLength - aside - within -
                                           (1e-3f + 1e-4f * away);
                        }
                    }
                    // The boxes that may come near (past the 64th: all of them); the others are
                    // farther than the clearance wherever the egg is beside the centre line.
                    uint64_t mayMeet = 0;
                    for (size_t k = 0; k < t.boxes.size(); ++k)
                        if (k >= 64 || exhaustive_ ||
                            MayComeWithin(within, (kept ? aways[k] : glm::length(centre - frames[k].centre)) - aside,
                                          frames[k].stretchLow, frames[k].stretchHigh, t.boxes[k].halfLength))
                            mayMeet |= k >= 64 ? ~0ull : 1ull << k;
                    if (!mayMeet) continue;
                    const eng::Vec3 p = At(place, e.offset);
                    const BoxFrame* worlds = BoxFrames(t, pose);
                    for (size_t k = 0; k < t.boxes.size(); ++k) {
                        if (k < 64 && !(mayMeet >> k & 1u)) continue;
                        const Box& b = t.boxes[k];
                        const float d = Distance(worlds[k].toWorld, worlds[k].fromWorld, b.half, p);
                        if (d < e.radius + kMargin) {
                            if (!near) outlook.goHit = std::min(outlook.goHit, dt);
                            near = true;
                        }
                        if (d < e.radius) touched = true;
                    }
                }
                if (near) ++hitEggs;
                if (touched) ++outlook.goTouched;
            }
            outlook.goEggs += hitEggs;
            if (hitEggs > 0) outlook.period = std::max(outlook.period, Period(t));
            // Standing: the eggs inside the span stay where they are.
            for (const Egg& e : eggs) {
                if (e.s < span.from || e.s > span.to) continue;
                const eng::Vec3 p = At(e.s, e.offset);
                // Out of reach of every pose the obstacle has shown.
                const float away = glm::length(p - t.sweepCentre);
                if (!exhaustive_ && away - t.sweepRadius - (e.radius + kMargin) - (1e-3f + 1e-4f * away) > 0)
                    continue;
                size_t step = 0;
                for (double dt = 0; dt <= kStopHorizon; dt += kStep, ++step) {
                    const long pose = PredictAtStep(t, now, step);
                    if (pose < 0) break;
                    bool hit = false;
                    const BoxBound* frames = BoxBounds(t, pose);
                    const BoxFrame* worlds = BoxFrames(t, pose);
                    for (size_t k = 0; k < t.boxes.size(); ++k)
                        if (MayComeWithin(e.radius + kMargin, glm::length(p - frames[k].centre),
                                          frames[k].stretchLow, frames[k].stretchHigh,
                                          t.boxes[k].halfLength) &&
                            Distance(worlds[k].toWorld, worlds[k].fromWorld, t.boxes[k].half, p) <
                                e.radius + kMargin) {
                            hit = true;
                            break;
                        }
                    if (hit) {
                        outlook.stopHit = std::min(outlook.stopHit, dt);
                        break;
                    }
                }
            }
        }
    }
    return outlook;
}
