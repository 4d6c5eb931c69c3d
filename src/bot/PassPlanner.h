#pragma once
// How the player bot times its passes: it watches every obstacle's body move, learns the period of
// its motion (two tours: a spinner's full turn, a hammer's swing there and back, a slider's trip
// there and back), and predicts the body's pose at any moment of the next period from what it did
// one period earlier. For the train as it stands it then asks two questions: if the finger stays
// down from now on, does any egg meet an obstacle before it is past it; and if the finger is lifted,
// does any egg that stands in an obstacle's sweep get hit where it stands. It only ever reads the
// scene; the bot turns the answers into holding or lifting the finger.
#include <limits>
#include <optional>
#include <vector>

#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"

class FollowedController;
namespace eng {
class Component;
class Rigidbody;
}  // namespace eng

struct PassOutlook {
    static constexpr double kNever = std::numeric_limits<double>::infinity();
    // Seconds from now to the first predicted near miss or hit while holding, the eggs that come
    // that close, and those the boxes would actually touch.
    double goHit = kNever;
    int goEggs = 0;
    int goTouched = 0;
    // Seconds from now to the first predicted hit of a standing train.
    double stopHit = kNever;
    // The train's head is within reach of an obstacle whose motion is not learnt yet.
    bool unknownAhead = false;
    // The longest period (seconds) of the obstacles a pass would meet: waiting that long has seen
    // every moment of their motion.
    double period = 0;
};

class PassPlanner {
public:
    // Once per frame while a level is played: observes the obstacles and looks at both choices.
    PassOutlook Look(FollowedController& train);
    // What Look does to stay current (the road, the obstacles' motion), without looking: for the
    // frames whose answers nobody reads. Look on a later frame answers as if every frame had looked.
    void Follow(FollowedController& train);
    // Observes the obstacles of the scene (found on the first call after a new train).
    void Watch();
    // Where the body is predicted to be (its local-to-world matrix) that many seconds from now;
    // none while its motion is not learnt.
    std::optional<eng::Mat4> PredictPose(const eng::Rigidbody& body, double seconds) const;
    // Checks every instant of every egg's pass against every box, every road point for the nearest
    // one, and counts the periods back from a moment by division (the slow reference the quick walk
    // must agree with), instead of stepping over the instants where no box can reach the egg and the
    // road points too far from it.
    void SetExhaustive(bool exhaustive) { exhaustive_ = exhaustive; }

private:
    struct Sample {
        double time;
        eng::Mat4 body;
        eng::Mat4 inverse;
    };
    struct Box {
        // From the box's own frame (centred, unscaled size) to the body's frame, and back.
        eng::Mat4 toBody;
        eng::Mat4 fromBody;
        eng::Vec3 half;
        // At least the length of half.
        float halfLength;
    };
    // Road arc length (scene units) along which an egg can be within the obstacle's reach.
    struct Span {
        float from;
        float to;
    };
    // A box in the world at one sample is kept in two arrays: the bounds every instant of a walk
    // reads (most instants end on them) packed tightly, and apart from them the frames only a
    // measured distance needs. The bounds: the box's centre in the world, and bounds on how much its
    // toWorld stretches a vector (low 0 when unknown), which tell cheaply when a point is too far
    // for the box to come near it.
    struct BoxBound {
        eng::Vec3 centre;
        float stretchLow;
        float stretchHigh;
        // A bound on how far the box's bounding sphere (centre, stretchHigh * halfLength) has
        // moved or grown over the samples up to this one, summed from sample to sample: between two
        // samples it moves at most the difference of their travels.
        double travel;
    };
    // From the box to the world, and back.
    struct BoxFrame {
        eng::Mat4 toWorld;
        eng::Mat4 fromWorld;
    };
    struct Tracked {
        eng::Ref<eng::Component> obstacle;
        eng::Ref<eng::Rigidbody> body;
        // Seconds of one tour from the obstacle's own timings; two tours repeat the motion.
        double tour = 0;
        // Samples oldest first from index `first` on (older ones are dropped in batches), and their
        // times alone (what a prediction's search reads); once the boxes are known, boxBounds and
        // boxFrames hold boxes.size() entries per sample, in the same order.
        std::vector<Sample> history;
        std::vector<double> times;
        size_t first = 0;
        // One over the mean seconds between samples from `first` on (0 with fewer than two): where
        // a prediction's search for a moment starts.
        double perSpacing = 0;
        // Period(), and one over it (0 when it is not positive), as of the last observation.
        double period = 0;
        double perPeriod = 0;
        std::vector<BoxBound> boxBounds;
        std::vector<BoxFrame> boxFrames;
        // Times the body set off after standing still, and when it was first seen moving (-1: never).
        std::vector<double> starts;
        double movingSince = -1;
        double stillSince = -1;
        double firstSeen = -1;
        std::vector<Box> boxes;
        std::vector<Span> spans;
        bool ready = false;
        // A sphere holding every box of every sample in boxBounds (it only grows): an egg farther
        // from it than its clearance cannot meet the obstacle at any predicted moment.
        eng::Vec3 sweepCentre{0.0f};
        float sweepRadius = -1;
        // Whether Known holds for every moment from now on, this look.
        bool knownThroughout = false;
        // This look's answers of PredictAtStep, and the instant after the last of them.
        mutable std::vector<long> stepPoses;
        mutable double nextStep = 0;
    };
    struct RoadPoint {
        eng::Vec3 position;
        eng::Quat rotation;
        float s;
        // The turn to the next point, as a spherical interpolation takes it (the same arithmetic,
        // worked out once a level): the next rotation on this one's side of the sphere, the angle
        // between them and its sine; `linear` where they are too close for the angle.
        eng::Quat next;
        float angle = 0;
        float sinAngle = 1;
        bool linear = true;
    };
    struct Egg {
        float s;
        eng::Vec3 offset;
        float radius;
    };

    void Reset(FollowedController& train);
    // Follow's work; false when there is no road to look along (Look answers nothing then).
    bool Keep(FollowedController& train);
    void Find();
    void Observe(Tracked& t, double now);
    void Prepare(Tracked& t);
    double Period(const Tracked& t) const;
    // The index in history of the body's pose at time `at` (not before now), or -1 when the motion
    // is not known there.
    long Predict(const Tracked& t, double now, double at) const;
    // Predict for now + the instants 0, kStep, 2 kStep, ... (accumulated as the walks accumulate
    // them), which every standing egg and every egg already in a sweep asks for: worked out once
    // a look, as far as asked.
    long PredictAtStep(const Tracked& t, double now, size_t step) const;
    // Whether Predict knows the motion at time `at`; when it does, `past` is the moment one or more
    // periods earlier whose sample stands for it (`at` itself when it is not after now or the body
    // stands still).
    bool Known(const Tracked& t, double now, double at, double& past) const;
    // Whether Known holds for every moment `at` (checked once a look: most instants of a walk ask).
    bool KnownThroughout(const Tracked& t, double now) const;
    // The sample's boxes in the world (boxes.size() of them).
    static const BoxBound* BoxBounds(const Tracked& t, long sample) {
        return t.boxBounds.data() + static_cast<size_t>(sample) * t.boxes.size();
    }
    static const BoxFrame* BoxFrames(const Tracked& t, long sample) {
        return t.boxFrames.data() + static_cast<size_t>(sample) * t.boxes.size();
    }
    static void AddBoxPoses(Tracked& t, const Sample& sample);
    // Nearest road point's arc length and the offset from it in its frame. `hint` is a road point
    // index to search from first (any index gives the same answer; a near one is quick); the call
    // leaves the nearest point's index there.
    Egg Locate(const eng::Vec3& point, float radius, size_t& hint) const;
    // Where a road coordinate lies: between road points a and b, f of the way (a == b off the ends).
    struct RoadPlace {
        const RoadPoint* a;
        const RoadPoint* b;
        float f;
    };
    // `from` is where the search starts: an index no later than the first road point at or beyond
    // s, which the call leaves there (rising s walks on from it).
    RoadPlace Place(float s, size_t& from) const;
    // The road's centre line there, and the world position of an offset from it (in the road's
    // frame there), which lies no farther from the centre than the offset is long.
    static eng::Vec3 Centre(const RoadPlace& place);
    static eng::Vec3 At(const RoadPlace& place, const eng::Vec3& offset);
    // The road's rotation f of the way from a to the next point (glm::slerp's result).
    static eng::Quat Turn(const RoadPoint& a, float f);
    eng::Vec3 At(float s, const eng::Vec3& offset) const {
        size_t from = 0;
        return At(Place(s, from), offset);
    }

    eng::Ref<FollowedController> of_;
    bool searched_ = false;
    std::vector<RoadPoint> road_;
    // Runs of kChunk consecutive road points with the box around their positions: a nearest-point
    // search passes over a run that cannot hold a nearer point.
    static constexpr size_t kChunk = 8;
    struct Chunk {
        eng::Vec3 low;
        eng::Vec3 high;
    };
    std::vector<Chunk> chunks_;
    // Runs of kGroup consecutive chunks with the box around theirs, passed over the same way.
    static constexpr size_t kGroup = 8;
    std::vector<Chunk> groups_;
    // Each egg's (by its place in the train's list) and the head's nearest road point last frame.
    std::vector<size_t> eggHints_;
    size_t headHint_ = 0;
    std::vector<Tracked> tracked_;
    // This look's living eggs on the road.
    std::vector<Egg> eggs_;
    bool exhaustive_ = false;
};
