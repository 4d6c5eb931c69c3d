/*
 * Watches a running game for level and display faults by measuring the scene itself. A LevelReady
 * event raises a flag, and OnFrameEnd then runs CheckLevel, which samples the road, sorts the
 * scene's triangles into ground, decor and road grids and probes them around the samples. While
 * play is on, OnFrameEnd also runs CheckFrame, which tests the train's eggs, the camera view and
 * the progress bar with the help of what CheckLevel stored. Faults pass through Report, which logs
 * and keeps one per kind, level and piece; Summary counts those kept.
 */
#include "report/PlayAudit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/core/Log.h"
#include "platform/mesh/Mesh.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/ui/Widgets.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"
#include "ui/ProgressBarManager.h"

namespace {

constexpr const char* kSource = "PlayAudit";

// Formats with a fixed number of decimals, so 3.14159 gives 3.14 by default; snprintf cuts text
// that does not fit the buffer instead of overrunning it.
std::string Num(double value, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Point(const eng::Vec3& p) {
    return "(" + Num(p.x, 1) + ", " + Num(p.y, 1) + ", " + Num(p.z, 1) + ")";
}

// The triangles of a set of meshes in world space, bucketed by square columns of the x-z plane, for
// segment queries in any direction.
class TriangleGrid {
public:
    static constexpr float kCell = 4.0f;
    // owner is an index into PlayAuditMeshes::owners, where a message finds the name of the object
    // the triangle came from.
    struct Triangle {
        eng::Vec3 a, b, c;
        int owner;
    };

    void Add(const eng::Vec3& a, const eng::Vec3& b, const eng::Vec3& c, int owner) {
        const eng::Vec3 n = glm::cross(b - a, c - a);
        // n is as long as twice the triangle's area, so this drops slivers below about 5e-7 square
        // units, which have no dependable plane to intersect.
        if (glm::dot(n, n) < 1e-12f) return;
        const int index = static_cast<int>(triangles_.size());
        triangles_.push_back({a, b, c, owner});
        // Keeps stamps_ the same length as triangles_. Zero means not yet tested, since the first
        // query already raises stamp_ to 1.
        stamps_.push_back(0);
        const eng::Vec3 low = glm::min(a, glm::min(b, c)), high = glm::max(a, glm::max(b, c));
        // The triangle goes into every column its x-z bounds touch, not just those it crosses.
        // Segment walks its own bounds the same way, so a column where the two meet is found from
        // both sides.
        ForCells(low, high, [&](int64_t key) { cells_[key].push_back(index); });
    }
    bool empty() const { return triangles_.empty(); }

    // Calls hit(t, triangle) for every triangle the segment from p to q meets, t in 0..1 along it.
    template <typename F>
    void Segment(const eng::Vec3& p, const eng::Vec3& q, F hit) {
        // A new number makes the stamps of earlier queries stale without clearing them. A triangle
        // 10 units wide sits in several columns, and its stamp keeps it from being tested and
        // reported again in each.
        ++stamp_;
        const eng::Vec3 d = q - p;
        // Hits arrive in column order, not sorted by t: a caller that wants the nearest one has to
        // compare them, as CheckEgg does.
        ForCells(glm::min(p, q), glm::max(p, q), [&](int64_t key) {
            auto it = cells_.find(key);
            if (it == cells_.end()) return;
            for (int index : it->second) {
                if (stamps_[static_cast<size_t>(index)] == stamp_) continue;
                stamps_[static_cast<size_t>(index)] = stamp_;
                const Triangle& tri = triangles_[static_cast<size_t>(index)];
                float t;
                if (Intersect(p, d, tri, t)) hit(t, tri);
            }
        });
    }

private:
    // floor, not a plain cast, keeps columns equally wide across zero: -1 / 4 gives column -1,
    // where truncation would put it in column 0 with +1.
    static int Cell(float v) { return static_cast<int>(std::floor(v / kCell)); }
    template <typename F>
    static void ForCells(const eng::Vec3& low, const eng::Vec3& high, F f) {
        // The key holds x in the upper 32 bits and z in the lower. z passes through uint32_t so
        // that a negative one does not spread its sign over x: x 1, z -1 gives 0x00000001FFFFFFFF.
        for (int x = Cell(low.x); x <= Cell(high.x); ++x)
            for (int z = Cell(low.z); z <= Cell(high.z); ++z)
                f((static_cast<int64_t>(x) << 32) ^ static_cast<int64_t>(static_cast<uint32_t>(z)));
    }
    // Both faces count: t in [0, 1] along p + t d.
    static bool Intersect(const eng::Vec3& p, const eng::Vec3& d, const Triangle& tri, float& t) {
        // Solves p + t d = a + u e1 + v e2 (the Möller-Trumbore method). The sign of det depends
        // on which face is met, and only its size is tested, so winding does not matter.
        const eng::Vec3 e1 = tri.b - tri.a, e2 = tri.c - tri.a;
        const eng::Vec3 h = glm::cross(d, e2);
        const float det = glm::dot(e1, h);
        // Parallel to the triangle, relative to its size: a long face edge-on to the segment (the side
        // of a wide, thin slab under a vertical probe) otherwise leaves a rounding error as det.
        if (std::abs(det) < 1e-5f * glm::length(d) * glm::length(e1) * glm::length(e2)) return false;
        const float inv = 1.0f / det;
        const eng::Vec3 s = p - tri.a;
        const float u = glm::dot(s, h) * inv;
        // Edges count on both sides, so a ray down a shared edge meets the surface.
        constexpr float kEdge = 1e-4f;
        if (u < -kEdge || u > 1 + kEdge) return false;
        const eng::Vec3 qv = glm::cross(s, e1);
        const float v = glm::dot(d, qv) * inv;
        if (v < -kEdge || u + v > 1 + kEdge) return false;
        t = glm::dot(e2, qv) * inv;
        // t is a fraction of d, not a length, and callers scale it back: t 0.25 on a 3 unit probe
        // is 0.75 units from its start.
        return t >= 0 && t <= 1;
    }

    std::vector<Triangle> triangles_;
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
    // Indices into triangles_ by column key; one triangle may be listed under several keys.
    std::unordered_map<int64_t, std::vector<int>> cells_;
};

// Matches part of the material's name, with case. A mesh part without a material is not ground and
// falls to its object's role.
bool IsGroundMaterial(const eng::Material* m) {
    return m && (m->name.find("Ground") != std::string::npos || m->name.find("Water") != std::string::npos);
}

// What a drawn mesh of the scene is to the checks.
enum class Role { Skip, Road, Other };

// The order of the tests matters: an egg or obstacle is skipped even if it hangs under the road,
// and a cap counts as road whatever its name.
Role RoleOf(const eng::MeshRenderer& r) {
    const eng::GameObject& o = r.gameObject();
    // The train, its eggs, the eggs waiting on the road and the obstacles belong on the road.
    if (o.GetComponentInParent<Eggy>() || o.GetComponentInParent<FollowedController>() ||
        o.GetComponentInParent<LinkedSplineFollower>() || o.GetComponentInParent<RotatingObject>() ||
        o.GetComponentInParent<LinearObstacle>())
        return Role::Skip;
    // The road's own meshes: the finest level of its extrusion, and the caps at its ends (their ground
    // aprons are ground all the same).
    if (o.GetComponentInParent<SMR_MeshCapTag>()) return Role::Road;
    // rfind with position 0 is a starts-with test. The other levels repeat the same road in a
    // coarser shape, so keeping them would give each probe several surfaces. Children with other
    // names go on as ordinary scenery.
    if (o.GetComponentInParent<SplineMeshRenderer>() && o.name.rfind("Mesh_LOD", 0) == 0)
        return o.name == "Mesh_LOD0" ? Role::Road : Role::Skip;
    return Role::Other;
}

// Name of an object with its parent's, for a message: "Decor/TreePine".
std::string PathOf(const eng::GameObject& o) {
    const eng::Transform* parent = o.transform().parent();
    return parent ? parent->gameObject().name + "/" + o.name : o.name;
}

// Climbs to the ancestor directly below road, which stands for the whole piece. Returns null when
// t is null or does not lie under a non-null road.
eng::Transform* PieceRoot(eng::Transform* t, const eng::Transform* road) {
    while (t && t->parent() != road) t = t->parent();
    return t;
}

}  // namespace

// The level's meshes, sorted for the checks: kept between CheckLevel and the frame checks of the
// same level.
struct PlayAuditMeshes {
    // CheckGroundAndDecor fills all three grids; road is used again by CheckEgg on later frames,
    // so it has to last as long as the level.
    TriangleGrid ground, decor, road;
    std::vector<std::string> owners;
};

// The callback captures this and does no checking itself: it raises a flag that OnFrameEnd reads.
PlayAudit::PlayAudit(AuditLimits limits) : limits_(limits), meshes_(std::make_unique<PlayAuditMeshes>()) {
    events_ = GameEvents::Of(eng::World::Current()).Subscribe([this](const GameEvent& event) {
        // Checked at the frame's end, once the rest of the frame has placed the new level's objects.
        if (std::holds_alternative<events::LevelReady>(event)) levelReady_ = true;
    });
}
// Defaulted here, below the definition of PlayAuditMeshes, because deleting through the unique_ptr
// needs the complete type.
PlayAudit::~PlayAudit() = default;

const char* ToString(FaultKind kind) {
    switch (kind) {
        case FaultKind::RoadUnderGround: return "road under ground";
        case FaultKind::CrossingRoads: return "crossing roads";
        case FaultKind::DecorOnRoad: return "decor on road";
        case FaultKind::TrainOutOfView: return "train out of view";
        case FaultKind::EggOffRoad: return "egg off the road";
        case FaultKind::ProgressBackwards: return "progress backwards";
    }
    return "?";
}

std::string AuditFault::Describe() const {
    return "level " + std::to_string(level) + ", piece " + (piece.empty() ? "?" : piece) + ", frame " +
           std::to_string(frame) + ": " + ToString(kind) + ": " + measured;
}

std::string PlayAudit::Summary() const {
    // Kinds serve as array indices here and are cast back from 0 to kFaultKinds - 1 below, so the
    // enumerators must stay contiguous from 0 and kFaultKinds must grow with them.
    int counts[kFaultKinds] = {};
    for (const AuditFault& f : faults_) ++counts[static_cast<int>(f.kind)];
    std::string text = "audit: " + std::to_string(faults_.size()) + " faults in " + std::to_string(levels_) + " levels";
    std::string parts;
    for (int k = 0; k < kFaultKinds; ++k)
        if (counts[k] > 0)
            parts += (parts.empty() ? "" : ", ") + std::string(ToString(static_cast<FaultKind>(k))) + " " +
                     std::to_string(counts[k]);
    // Kinds without faults are left out: two decor faults in one level read "audit: 2 faults in 1
    // levels (decor on road 2)".
    return parts.empty() ? text : text + " (" + parts + ")";
}

void PlayAudit::Report(FaultKind kind, int piece, const std::string& measured) {
    // An index outside pieces_, such as the -1 of an unknown piece, becomes an empty name, which
    // Describe prints as "?".
    Report(kind, piece >= 0 && piece < static_cast<int>(pieces_.size()) ? pieces_[static_cast<size_t>(piece)] : "",
           measured);
}

void PlayAudit::Report(FaultKind kind, const std::string& piece, const std::string& measured) {
    // The first occurrence claims the key and later ones are dropped, so a fault that lasts many
    // frames, or shows at many samples of one piece, gives one message. Its numbers are those of
    // the first hit, not of the worst.
    if (!reported_.emplace(static_cast<int>(kind), levelNumber_, piece).second) return;
    AuditFault fault{kind, levelNumber_, piece, eng::Time::frameCount(), measured};
    // Describe runs before the move below, which would leave the fault's strings unspecified.
    eng::Log::Error(kSource, fault.Describe());
    faults_.push_back(std::move(fault));
}

void PlayAudit::OnFrameEnd() {
    LevelScript* level = LevelManager::_currentLevel.Get();
    FollowedController* train = level ? level->currentFollowController.Get() : nullptr;
    // The level comes first, so that in its first frame CheckFrame already finds the new road and
    // meshes. The flag is cleared whether or not a level and train were there.
    if (levelReady_ && level && train) CheckLevel(*level);
    levelReady_ = false;
    if (train_ && GameManager::CanPlay) CheckFrame();
}

void PlayAudit::ReadRoad(LevelScript& level) {
    road_.clear();
    splineStart_.clear();
    pieces_.clear();
    const eng::Transform* roadParent = level._levelRoadParent.Get();
    const eng::Transform* previous = nullptr;
    std::vector<int> splinePiece;
    for (const auto& ref : level._splineMeshRenderers) {
        SplineMeshRenderer* renderer = ref.Get();
        // Consecutive renderers under the same root share one entry in pieces_, so a piece built
        // from two splines is named once.
        eng::Transform* root = renderer ? PieceRoot(&renderer->transform(), roadParent) : nullptr;
        if (root && root != previous) pieces_.push_back(root->gameObject().name);
        if (root) previous = root;
        // One entry per renderer, even a null one, keeps this list in step with the spline numbers
        // used below. A renderer without a root takes the piece before it, or -1 if there is none
        // yet.
        splinePiece.push_back(static_cast<int>(pieces_.size()) - 1);
    }
    // Without a head the samples stay empty, and the checks that loop over road_ then find nothing
    // to do.
    SplineFollower* head = train_ ? train_->splineFollower.Get() : nullptr;
    if (!head) return;
    float s = 0;
    const auto& splines = head->NormalizedOrientedPoints();
    for (size_t k = 0; k < splines.size(); ++k) {
        // Index in road_ of this spline's first sample; HeadPiece and CheckProgress add the head's
        // point index to it.
        splineStart_.push_back(road_.size());
        const int piece = k < splinePiece.size() ? splinePiece[k] : -1;
        for (const OrientedPoint& p : splines[k]) {
            // s is the sum of straight distances between samples and runs on across splines,
            // including any gap between the end of one and the start of the next. It never
            // decreases along road_.
            if (!road_.empty()) s += glm::length(p.Position() - road_.back().position);
            const eng::Quat r = p.Rotation();
            road_.push_back({p.Position(), r * eng::Vec3(1, 0, 0), r * eng::Vec3(0, 1, 0), r * eng::Vec3(0, 0, 1), s,
                             piece});
        }
    }
}

void PlayAudit::CheckLevel(LevelScript& level) {
    ++levels_;
    levelNumber_ = LevelManager::LevelCount + 1;
    // ReadRoad takes its samples from train_, so this comes before it. The mesh grids have to be
    // filled before the egg checks at the end, which probe the road grid.
    train_ = level.currentFollowController;
    // -1 marks that there is no earlier frame, so the new level's bar is not compared with the old
    // one's.
    lastHeadS_ = -1;
    lastFill_ = -1;
    ReadRoad(level);
    CheckGroundAndDecor();
    CheckCrossings();
    eng::World& world = eng::World::Current();
    for (const Eggy* egg : world.FindObjectsOfType<Eggy>())
        if (!egg->GetIsCollected() && !egg->GetIsDead()) CheckEgg(*egg);
}

void PlayAudit::CheckGroundAndDecor() {
    *meshes_ = PlayAuditMeshes{};
    PlayAuditMeshes& meshes = *meshes_;
    eng::World& world = eng::World::Current();
    for (const eng::MeshRenderer* r : world.FindObjectsOfType<eng::MeshRenderer>()) {
        if (!r->enabled() || !r->gameObject().activeInHierarchy()) continue;
        const Role role = RoleOf(*r);
        if (role == Role::Skip) continue;
        const eng::MeshFilter* filter = r->GetComponent<eng::MeshFilter>();
        const eng::Mesh* mesh = filter ? filter->sharedMesh.get() : nullptr;
        if (!mesh) continue;
        const int owner = static_cast<int>(meshes.owners.size());
        meshes.owners.push_back(PathOf(r->gameObject()));
        const eng::Mat4 toWorld = r->transform().localToWorldMatrix();
        // Vertices are moved to world space once each, then shared by the triangles of all
        // sub-meshes.
        std::vector<eng::Vec3> world3(mesh->vertices.size());
        for (size_t i = 0; i < mesh->vertices.size(); ++i)
            world3[i] = eng::Vec3(toWorld * eng::Vec4(mesh->vertices[i], 1.0f));
        for (size_t sub = 0; sub < mesh->subMeshCount(); ++sub) {
            // Sub-meshes beyond the last material reuse it: with two materials, sub-mesh 2 takes
            // material 1.
            const eng::Material* material =
                r->sharedMaterials.empty()
                    ? nullptr
                    : r->sharedMaterials[std::min(sub, r->sharedMaterials.size() - 1)].get();
            // The material is asked before the role, which is how a cap's ground apron lands in
            // the ground grid although its object is road.
            TriangleGrid& grid = IsGroundMaterial(material) ? meshes.ground
                                 : role == Role::Road      ? meshes.road
                                                           : meshes.decor;
            const std::vector<uint32_t>& tris = mesh->GetTriangles(sub);
            for (size_t t = 0; t + 2 < tris.size(); t += 3)
                grid.Add(world3[tris[t]], world3[tris[t + 1]], world3[tris[t + 2]], owner);
        }
    }
    // Ground anywhere above the road's surface hides it; decor between the surface and a train's
    // height stands in its way. Both are probed across the road at every sample.
    const float offsets[] = {-limits_.across, 0.0f, limits_.across};
    for (const Sample& sample : road_) {
        for (float x : offsets) {
            const eng::Vec3 p = sample.position + sample.right * x;
            // Only where the road's surface is (a narrow road ends before the probes across it do).
            bool onRoad = false;
            // Looks 0.3 units to either side of the sample along the road's own up, enough to find
            // the surface without asking that the mesh pass exactly through the sample.
            meshes.road.Segment(p + sample.up * 0.3f, p - sample.up * 0.3f,
                                [&](float, const TriangleGrid::Triangle&) { onRoad = true; });
            if (!onRoad) continue;
            // Goes straight up in world space, unlike the decor probe, which follows the tilt of
            // the road. It starts groundAbove up, so ground level with the road or just over it is
            // tolerated.
            meshes.ground.Segment(p + eng::Vec3(0, limits_.groundAbove, 0), p + eng::Vec3(0, 400, 0),
                                    [&](float t, const TriangleGrid::Triangle& tri) {
                                        const float above = limits_.groundAbove + t * 400;
                                        Report(FaultKind::RoadUnderGround, sample.piece,
                                               meshes.owners[static_cast<size_t>(tri.owner)] + " lies " +
                                                   Num(above) + " above the road at " + Point(p));
                                    });
            const eng::Vec3 top = p + sample.up * limits_.decorHeight;
            // Starting 0.05 up leaves out decor that lies flush with the surface. The message adds
            // that start back: with decorHeight 1.05, a hit at t 0.5 is 0.05 + 0.5 = 0.55 above
            // the road.
            meshes.decor.Segment(p + sample.up * 0.05f, top, [&](float t, const TriangleGrid::Triangle& tri) {
                Report(FaultKind::DecorOnRoad, sample.piece,
                       meshes.owners[static_cast<size_t>(tri.owner)] + " stands on the road, " +
                           Num(0.05f + t * (limits_.decorHeight - 0.05f)) + " above its surface at " + Point(p));
            });
        }
        // Walls (a pillar's sides) meet a line across the road at the height of an egg's middle.
        const eng::Vec3 mid = sample.position + sample.up * 0.5f;
        // The upright probes run alongside a vertical wall and miss it, hence this level one. It
        // reaches 0.3 past the outer probes; with across 1.2 it spans -1.5 to 1.5, and t 0.75
        // means 0.75 towards the sample's right.
        const eng::Vec3 half = sample.right * (limits_.across + 0.3f);
        meshes.decor.Segment(mid - half, mid + half, [&](float t, const TriangleGrid::Triangle& tri) {
            Report(FaultKind::DecorOnRoad, sample.piece,
                   meshes.owners[static_cast<size_t>(tri.owner)] + " stands on the road, " +
                       Num((t * 2 - 1) * (limits_.across + 0.3f)) + " across it at " + Point(sample.position));
        });
    }
}

void PlayAudit::CheckCrossings() {
    // Road samples by column; each pair far apart along the road whose centre lines come closer than a
    // road width, at about the same height, is a crossing.
    std::unordered_map<int64_t, std::vector<size_t>> cells;
    // With cells as wide as crossWidth, two samples closer than that are in the same or adjacent
    // cells, so the 3 by 3 block searched below misses no pair.
    const float cell = limits_.crossWidth;
    auto key = [&](int x, int z) {
        return (static_cast<int64_t>(x) << 32) ^ static_cast<int64_t>(static_cast<uint32_t>(z));
    };
    auto cellOf = [&](float v) { return static_cast<int>(std::floor(v / cell)); };
    for (size_t i = 0; i < road_.size(); ++i)
        cells[key(cellOf(road_[i].position.x), cellOf(road_[i].position.z))].push_back(i);
    for (size_t i = 0; i < road_.size(); ++i) {
        const Sample& a = road_[i];
        const int cx = cellOf(a.position.x), cz = cellOf(a.position.z);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dz = -1; dz <= 1; ++dz) {
                auto it = cells.find(key(cx + dx, cz + dz));
                if (it == cells.end()) continue;
                for (size_t j : it->second) {
                    const Sample& b = road_[j];
                    // Visits each pair once, with b the later sample. The minimum distance along
                    // the road keeps neighbours on the same stretch from counting as a crossing.
                    if (j <= i || b.s - a.s < limits_.crossArc) continue;
                    const eng::Vec3 d = b.position - a.position;
                    const float across = std::hypot(d.x, d.z);
                    if (across >= limits_.crossWidth || std::abs(d.y) >= limits_.crossHeight) continue;
                    const std::string pa = a.piece >= 0 ? pieces_[static_cast<size_t>(a.piece)] : "?";
                    const std::string pb = b.piece >= 0 ? pieces_[static_cast<size_t>(b.piece)] : "?";
                    // The piece text names both pieces, so Report keeps one crossing for each pair
                    // rather than one for each pair of samples.
                    Report(FaultKind::CrossingRoads, pb + " over " + pa,
                           "the road " + Num(b.s, 1) + " units along passes " + Num(across) + " across and " +
                               Num(d.y) + " up from the road " + Num(a.s, 1) + " units along, at " +
                               Point(b.position));
                }
            }
    }
}

void PlayAudit::CheckEgg(const Eggy& egg) {
    const eng::MeshRenderer* body = egg.eggRenderer.Get();
    const eng::MeshFilter* filter = body ? body->GetComponent<eng::MeshFilter>() : nullptr;
    const eng::Mesh* mesh = filter ? filter->sharedMesh.get() : nullptr;
    PlayAuditMeshes& meshes = *meshes_;
    if (!mesh || meshes.road.empty()) return;
    // The lowest point of the drawn body (its mesh's bounds, placed as drawn), and the road surface
    // along the egg's own down from there.
    const eng::Vec3 localBottom(mesh->bounds.center.x, mesh->bounds.Min().y, mesh->bounds.center.z);
    const eng::Vec3 bottom = eng::Vec3(body->transform().localToWorldMatrix() * eng::Vec4(localBottom, 1.0f));
    const eng::Vec3 up = egg.transform().up();
    constexpr float kReach = 1.5f;
    // The surface nearest the body's lowest point: its height above that point (positive: sunk).
    float best = std::numeric_limits<float>::max();
    meshes.road.Segment(bottom + up * kReach, bottom - up * kReach, [&](float t, const TriangleGrid::Triangle&) {
        // The probe is 3 units long with the body's lowest point in its middle: t 0.4 gives 1.5 -
        // 1.2 = 0.3, an egg sunk by 0.3, and t 0.6 gives -0.3, a floating one.
        const float above = kReach - t * 2 * kReach;
        if (std::abs(above) < std::abs(best)) best = above;
    });
    if (best == std::numeric_limits<float>::max() || std::abs(best) <= limits_.eggGap) return;
    const int piece = PieceAt(egg.transform().position());
    Report(FaultKind::EggOffRoad, piece,
           std::string(egg.GetIsCollected() ? "a train egg" : "a road egg") + (best < 0 ? " floats " : " is sunk ") +
               Num(std::abs(best)) + (best < 0 ? " above" : " into") + " the road surface at " + Point(bottom));
}

// Scans all samples for the nearest, which is affordable because CheckEgg asks only once it has a
// fault to report. Gives -1 when the road is empty.
int PlayAudit::PieceAt(const eng::Vec3& position) const {
    float nearest = std::numeric_limits<float>::max();
    int piece = -1;
    for (const Sample& s : road_) {
        const float d = glm::length(s.position - position);
        if (d < nearest) {
            nearest = d;
            piece = s.piece;
        }
    }
    return piece;
}

int PlayAudit::HeadPiece() const {
    const SplineFollower* head = train_ ? train_->splineFollower.Get() : nullptr;
    if (!head) return -1;
    const int spline = head->CurrentSplineIndex();
    if (spline < 0 || spline >= static_cast<int>(splineStart_.size())) return -1;
    // With splines starting at samples 0 and 40, point 7 of spline 1 is sample 47. A negative
    // point index counts as the spline's first point.
    const size_t index = splineStart_[static_cast<size_t>(spline)] + static_cast<size_t>(std::max(head->CurrentPointIndex(), 0));
    return index < road_.size() ? road_[index].piece : -1;
}

void PlayAudit::CheckFrame() {
    FollowedController* train = train_.Get();
    // CheckView and CheckProgress use train_ without testing it, so they rely on this return.
    if (!train) return;
    for (const auto& ref : train->eggiesList)
        if (const Eggy* egg = ref.Get(); egg && !egg->GetIsDead()) CheckEgg(*egg);
    CheckView();
    CheckProgress();
}

void PlayAudit::CheckView() {
    eng::World& world = eng::World::Current();
    const eng::Camera* camera = world.FindObjectOfType<eng::Camera>();
    const SplineFollower* head = train_->splineFollower.Get();
    if (!camera || !head) return;
    // Width over height, used until the interface reports a real size; a 540 by 960 screen gives
    // the same 0.5625.
    float aspect = 9.0f / 16.0f;
    if (const eng::Vec2Int screen = eng::InterfaceScreenSize(world); screen.x > 0 && screen.y > 0)
        aspect = static_cast<float>(screen.x) / static_cast<float>(screen.y);
    const eng::Mat4 viewProjection = camera->ProjectionMatrix(aspect) * camera->ViewMatrix();
    // The engine's roof and the front egg's middle: what the player follows.
    struct Watched {
        const char* what;
        eng::Vec3 p;
        float margin;
    };
    std::vector<Watched> points;
    points.push_back({"the train's head", head->transform().position() + head->transform().up() * 1.0f, limits_.viewMargin});
    // The front row (right behind the head; rows are added at the front).
    const LinkedSplineFollower* front = head->linkedFollowers.empty() ? nullptr : head->linkedFollowers.front().Get();
    // One egg stands for the row: the first living one. Its margin of 1.0 is the very edge of the
    // screen, while the head has its own limit.
    if (front)
        for (const auto& ref : front->eggies)
            if (const Eggy* egg = ref.Get(); egg && !egg->GetIsDead()) {
                points.push_back({"the front egg", egg->transform().position() + egg->transform().up() * 0.5f, 1.0f});
                break;
            }
    for (const auto& [what, p, margin] : points) {
        const eng::Vec4 clip = viewProjection * eng::Vec4(p, 1.0f);
        // At or behind the camera's plane w is zero or negative, and dividing by it would blow up
        // or mirror the point back onto the screen.
        if (clip.w <= 1e-4f) {
            Report(FaultKind::TrainOutOfView, HeadPiece(), std::string(what) + " is behind the camera at " + Point(p));
            continue;
        }
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        if (std::abs(x) > margin || std::abs(y) > margin)
            Report(FaultKind::TrainOutOfView, HeadPiece(),
                   std::string(what) + " is at screen (" + Num(x) + ", " + Num(y) + ") of +-1, beyond " + Num(margin) +
                       ", at " + Point(p));
    }
}

void PlayAudit::CheckProgress() {
    const ProgressBarManager* bar = ProgressBarManager::Instance().Get();
    const eng::Image* fill = bar ? bar->_fill.Get() : nullptr;
    const SplineFollower* head = train_->splineFollower.Get();
    if (!fill || !head) return;
    // The head's place along the road, from its sample and the way into the segment after it.
    const int spline = head->CurrentSplineIndex();
    if (spline < 0 || spline >= static_cast<int>(splineStart_.size())) return;
    const size_t index = splineStart_[static_cast<size_t>(spline)] + static_cast<size_t>(std::max(head->CurrentPointIndex(), 0));
    if (index >= road_.size()) return;
    // Adds the part of the head's offset that lies along the sample's forward: 0.4 past a sample
    // at s 12 gives 12.4. Without it s would jump from sample to sample.
    const float s = road_[index].s + glm::dot(head->transform().position() - road_[index].position, road_[index].forward);
    const float value = fill->fillAmount;
    // A falling bar counts only while the head advances by more than 0.001, so a train that stands
    // or moves back is no fault. With progressDrop at 0.01, a fall from 0.52 to 0.50 as s goes
    // from 30 to 30.2 is reported.
    if (lastHeadS_ >= 0 && s > lastHeadS_ + 1e-3f && value < lastFill_ - limits_.progressDrop)
        Report(FaultKind::ProgressBackwards, HeadPiece(),
               "the bar fell from " + Num(lastFill_, 3) + " to " + Num(value, 3) + " while the head moved " +
                   Num(s - lastHeadS_, 3) + " forward, " + Num(s, 1) + " units along the road");
    // Stored on every completed check, fault or not, so each comparison is with the previous
    // checked frame and not with the highest value so far.
    lastHeadS_ = s;
    lastFill_ = value;
}
