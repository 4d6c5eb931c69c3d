#pragma once
// The play auditor: while the bot plays it checks every assembled level and every frame of play for
// what a player would see as broken, measuring the scene itself rather than asking the code that
// placed it:
//   - a road under a ground surface: vertical rays at points across the road against the triangles of
//     every ground and water mesh of the level (ground drawn above the road hides it);
//   - crossing roads: two stretches of road far apart along it whose surfaces overlap (centre lines
//     closer than a road width, at about the same height);
//   - decor or pillars on a road: vertical rays at points across the road against the triangles of
//     every other mesh of the level that is not road, obstacle, egg, train or ground, within the
//     height a train takes up;
//   - the train out of view: the train's head and front egg projected with the real camera and its
//     field of view land outside the picture (with a margin) or behind the camera;
//   - an egg off the road: the lowest point of an egg's drawn body against a ray cast onto the road's
//     colliders along the egg's down, floating above or sunk into the surface;
//   - the progress bar going backwards: the in-level bar's fill falls in a frame in which the train's
//     head moved forward along the road.
// Each fault is reported once per kind, level and piece, with the frame and what was measured.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "flow/GameEvents.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/World.h"

class Eggy;
class FollowedController;
class LevelScript;
struct PlayAuditMeshes;

enum class FaultKind { RoadUnderGround, CrossingRoads, DecorOnRoad, TrainOutOfView, EggOffRoad, ProgressBackwards };
constexpr int kFaultKinds = 6;
const char* ToString(FaultKind kind);

struct AuditFault {
    FaultKind kind;
    // 1-based, as the game counts levels.
    int level = 0;
    // The road piece where it was measured (its object's name).
    std::string piece;
    int frame = 0;
    // What was measured, in scene units or as a fraction.
    std::string measured;
    // "level 3, piece Fall, frame 812: road under ground: ..."
    std::string Describe() const;
};

// Thresholds of the checks, scene units unless named otherwise.
struct AuditLimits {
    // Ground this far above a road point counts (below it, the road's own ground strip).
    float groundAbove = 0.05f;
    // Points across the road from its centre line where the surface is probed.
    float across = 1.5f;
    // Two road stretches at least this far apart along the road, whose centre lines come closer than
    // crossWidth across and crossHeight up, cross.
    float crossArc = 14.0f;
    float crossWidth = 4.0f;
    float crossHeight = 3.0f;
    // Decor between the road surface and this height above it stands in the train's way.
    float decorHeight = 2.5f;
    // Picture margin: the train's head counts as in view while its normalised screen coordinates stay
    // within this fraction of the half-width and half-height; the front egg, behind it, must be inside
    // the picture.
    float viewMargin = 0.9f;
    // An egg's lowest point this far above or below the road surface is off it: a fifth of its height
    // (a side egg of a row still turning into a banked road comes within about 0.16).
    float eggGap = 0.2f;
    // A fill drop smaller than this (a fraction of the bar) is rounding.
    float progressDrop = 0.002f;
};

class PlayAudit final : public eng::WorldSystem {
public:
    explicit PlayAudit(AuditLimits limits = {});
    ~PlayAudit() override;
    PlayAudit(const PlayAudit&) = delete;
    PlayAudit& operator=(const PlayAudit&) = delete;

    void OnFrameEnd() override;
    const std::vector<AuditFault>& Faults() const { return faults_; }
    int LevelsAudited() const { return levels_; }
    // "audit: 0 faults in 20 levels" or "audit: 3 faults in 20 levels (road under ground 2, ...)".
    std::string Summary() const;

    // The checks of an assembled level, once: ground over road, crossings, decor on road, and the eggs
    // waiting on the road. Faults go to Faults() (and the log).
    void CheckLevel(LevelScript& level);
    // The checks of one frame of play.
    void CheckFrame();

private:
    struct Sample {
        eng::Vec3 position;
        eng::Vec3 right;
        eng::Vec3 up;
        eng::Vec3 forward;
        // Arc length from the road's start.
        float s;
        // Index into pieces_.
        int piece;
    };
    void Report(FaultKind kind, int piece, const std::string& measured);
    void Report(FaultKind kind, const std::string& piece, const std::string& measured);
    void ReadRoad(LevelScript& level);
    void CheckGroundAndDecor();
    void CheckCrossings();
    void CheckEgg(const Eggy& egg);
    void CheckView();
    void CheckProgress();
    // The piece under a world position (nearest road sample).
    int PieceAt(const eng::Vec3& position) const;
    int HeadPiece() const;

    AuditLimits limits_;
    // The level's meshes sorted for the checks, from CheckLevel on while the level is played.
    std::unique_ptr<PlayAuditMeshes> meshes_;
    std::vector<AuditFault> faults_;
    std::set<std::tuple<int, int, std::string>> reported_;
    int levels_ = 0;
    int levelNumber_ = 0;
    eng::Ref<FollowedController> train_;
    std::vector<Sample> road_;
    // Per spline in the train's order, the first sample of it in road_.
    std::vector<size_t> splineStart_;
    std::vector<std::string> pieces_;
    // The head's place last frame, for telling forward motion.
    float lastHeadS_ = -1;
    float lastFill_ = -1;
    GameEvents::Subscription events_;
    // A level's road was assembled this frame.
    bool levelReady_ = false;
};
