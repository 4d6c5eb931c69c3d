#include "levels/LevelGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "levels/LevelScript.h"
#include "levels/RoadLayout.h"
#include "platform/render/Components.h"
#include "platform/render/Mesh.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace {

using eng::Vec2;
using eng::Vec3;

// Samples per curve of a placed spline: curves are at most about 25 units long.
constexpr int kStepsPerCurve = 40;
// How far the field around a piece reaches beyond its road, scene units: past the farthest decor.
constexpr float kFieldMargin = 30.0f;
// The base reaches this far beyond the whole road: into the distance fog.
constexpr float kBaseMargin = 160.0f;
// Slabs are this thick below their top, so that a step between two reads as a bank.
constexpr float kSlabDepth = 6.0f;
// The base lies this far below the lowest field, so that the two never share a plane.
constexpr float kBaseBelow = 0.05f;
// Water stays at least this far below any road over it.
constexpr float kWaterDrop = 0.25f;
// What a decor item or pillar occupies around its position, scene units.
constexpr float kItemClearance = 0.75f;

Vec2 Ground(const Vec3& p) { return {p.x, p.z}; }

std::string Fmt(float v) {
    std::ostringstream s;
    s.precision(2);
    s << std::fixed << v;
    return s.str();
}

float HalfWidthOf(const SplineMeshRenderer& renderer) {
    const auto& profile = renderer._meshGenerationProfile;
    if (profile && !profile->meshColliders.empty() && profile->meshColliders.front())
        return profile->meshColliders.front()->bounds.extents.x;
    return 2.0f;
}

// The object of the piece that carries the renderer: its ancestor right below the road parent.
eng::Transform& PieceRoot(SplineMeshRenderer& renderer, const eng::Transform* roadParent) {
    eng::Transform* t = &renderer.transform();
    while (t->parent() && t->parent() != roadParent) t = t->parent();
    return *t;
}

std::vector<SplineMeshRenderer*> RenderersOf(LevelScript& level) {
    std::vector<SplineMeshRenderer*> out;
    for (auto& ref : level._splineMeshRenderers)
        if (SplineMeshRenderer* r = ref.Get()) out.push_back(r);
    return out;
}

bool IsGroundLike(const eng::MeshRenderer& renderer) {
    for (const auto& material : renderer.sharedMaterials)
        if (material && (material->name == "Ground" || material->name == "Water")) return true;
    return false;
}

bool IsPillar(const eng::GameObject& object) { return object.name.rfind("Pillar", 0) == 0; }

// The decor items and pillars of a piece: the children of its "Decor" child, and its own children
// named Pillar….
std::vector<eng::Transform*> StandingItems(eng::Transform& piece) {
    std::vector<eng::Transform*> out;
    for (eng::Transform* child : piece.children()) {
        if (!child->gameObject().activeSelf()) continue;
        if (child->gameObject().name == "Decor") {
            for (eng::Transform* item : child->children())
                if (item->gameObject().activeSelf()) out.push_back(item);
        } else if (IsPillar(child->gameObject())) {
            out.push_back(child);
        }
    }
    return out;
}

struct Slab {
    Vec2 min, max;
    float top;
};

float GroundTopAt(const std::vector<Slab>& slabs, const Vec2& at, float otherwise) {
    float top = -std::numeric_limits<float>::infinity();
    for (const Slab& s : slabs)
        if (at.x >= s.min.x && at.x <= s.max.x && at.y >= s.min.y && at.y <= s.max.y) top = std::max(top, s.top);
    return std::isfinite(top) ? top : otherwise;
}

}  // namespace

const char* ToString(GeometryFault::Kind kind) {
    switch (kind) {
        case GeometryFault::Kind::RoadUnderGround: return "road under ground";
        case GeometryFault::Kind::Crossing: return "crossing roads";
        case GeometryFault::Kind::DecorOnRoad: return "decor on road";
    }
    return "?";
}

RoadSurface RoadSurface::Of(const std::vector<SplineMeshRenderer*>& renderers) {
    RoadSurface surface;
    for (size_t i = 0; i < renderers.size(); ++i) {
        SplineMeshRenderer& renderer = *renderers[i];
        const float half = HalfWidthOf(renderer);
        surface.halfWidths.push_back(half);
        surface.names.push_back(renderer.gameObject().name);
        Spline* spline = renderer.GetComponent<Spline>();
        if (!spline || spline->CurveCount() < 1) continue;
        const int steps = kStepsPerCurve * spline->CurveCount();
        for (int k = 0; k <= steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(steps);
            const Vec3 p = spline->GetPoint(t);
            const Vec3 forward = spline->GetDirection(t);
            const Vec3 up = spline->GetNormal(t);
            const Vec3 right = eng::Normalized(glm::cross(up, forward));
            surface.points.push_back({p, p - right * half, p + right * half, static_cast<int>(i)});
        }
    }
    return surface;
}

float RoadSurface::LowestIn(const Vec2& min, const Vec2& max) const {
    float lowest = std::numeric_limits<float>::infinity();
    auto inside = [&](const Vec3& p) { return p.x >= min.x && p.x <= max.x && p.z >= min.y && p.z <= max.y; };
    for (const Point& p : points)
        for (const Vec3* q : {&p.centre, &p.left, &p.right})
            if (inside(*q)) lowest = std::min(lowest, q->y);
    return lowest;
}

bool RoadSurface::Covers(const Vec2& at, float clearance, float below) const {
    for (const Point& p : points) {
        if (p.centre.y >= below) continue;
        const float reach = halfWidths[static_cast<size_t>(p.piece)] + clearance;
        const Vec2 d = at - Ground(p.centre);
        if (glm::dot(d, d) < reach * reach) return true;
    }
    return false;
}

void LayGround(LevelScript& level, const eng::TemplateRef& slab) {
    const std::vector<SplineMeshRenderer*> renderers = RenderersOf(level);
    if (renderers.empty()) return;
    const RoadSurface surface = RoadSurface::Of(renderers);
    if (surface.points.empty()) return;
    eng::Transform* roadParent = level._levelRoadParent.Get();
    eng::World& world = eng::World::Current();

    // A field around each piece, as high as the lowest road over it allows.
    std::vector<Slab> slabs;
    Vec2 levelMin(std::numeric_limits<float>::infinity()), levelMax(-std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < renderers.size(); ++i) {
        Vec2 min(std::numeric_limits<float>::infinity()), max(-std::numeric_limits<float>::infinity());
        for (const RoadSurface::Point& p : surface.points)
            if (p.piece == static_cast<int>(i)) {
                min = glm::min(min, Ground(p.centre));
                max = glm::max(max, Ground(p.centre));
            }
        if (min.x > max.x) continue;
        levelMin = glm::min(levelMin, min);
        levelMax = glm::max(levelMax, max);
        min -= Vec2(kFieldMargin);
        max += Vec2(kFieldMargin);
        slabs.push_back({min, max, surface.LowestIn(min, max) - kGroundDrop});
    }
    float lowest = std::numeric_limits<float>::infinity();
    for (const Slab& s : slabs) lowest = std::min(lowest, s.top);
    const Slab base{levelMin - Vec2(kBaseMargin), levelMax + Vec2(kBaseMargin), lowest - kBaseBelow};

    if (slab && roadParent) {
        auto lay = [&](const Slab& s, float depth) {
            const Vec2 centre = (s.min + s.max) * 0.5f, size = s.max - s.min;
            eng::GameObject& g = eng::Instantiate(*slab, Vec3(centre.x, s.top, centre.y), eng::Quat(1, 0, 0, 0), roadParent);
            // The patch is 0.1 thick: depth in tenths.
            g.transform().SetLocalScale(Vec3(size.x, depth / 0.1f, size.y));
        };
        lay(base, 0.1f);
        for (const Slab& s : slabs) lay(s, kSlabDepth);
    }

    // The pieces' own children that stand on the ground or are ground.
    for (SplineMeshRenderer* renderer : renderers) {
        eng::Transform& piece = PieceRoot(*renderer, roadParent);
        for (eng::Transform* item : StandingItems(piece)) {
            const Vec3 at = item->position();
            const bool pillar = IsPillar(item->gameObject());
            // A pillar's top is under the road it carries, which is not the road it may stand on.
            const float top = pillar ? at.y + item->lossyScale().y : std::numeric_limits<float>::infinity();
            if (surface.Covers(Ground(at), kItemClearance, top)) {
                item->gameObject().SetActive(false);
                world.Destroy(item->gameObject());
                continue;
            }
            const float ground = GroundTopAt(slabs, Ground(at), base.top);
            if (pillar) {
                const eng::Vec3 scale = item->localScale();
                item->SetLocalScale(Vec3(scale.x, std::max(0.1f, top - ground), scale.z));
            }
            item->SetPosition(Vec3(at.x, ground, at.z));
        }
        for (eng::Transform* child : piece.children()) {
            if (child->gameObject().name != "River") continue;
            auto* water = child->gameObject().GetComponent<eng::MeshRenderer>();
            if (!water) continue;
            const eng::Bounds b = water->WorldBounds();
            const Vec2 min = Ground(b.Min()), max = Ground(b.Max());
            const Vec3 at = child->position();
            const float y = std::min(GroundTopAt(slabs, Ground(at), base.top) + 0.03f,
                                     surface.LowestIn(min, max) - kWaterDrop);
            child->SetPosition(Vec3(at.x, y, at.z));
        }
    }
}

std::vector<GeometryFault> CheckLevelGeometry(LevelScript& level) {
    std::vector<GeometryFault> faults;
    const std::vector<SplineMeshRenderer*> renderers = RenderersOf(level);
    const RoadSurface surface = RoadSurface::Of(renderers);
    eng::Transform* roadParent = level._levelRoadParent.Get();

    // Ground and water: no road point under the top of their box.
    for (eng::MeshRenderer* ground : level.gameObject().GetComponentsInChildren<eng::MeshRenderer>()) {
        if (!IsGroundLike(*ground)) continue;
        const eng::Bounds b = ground->WorldBounds();
        for (const RoadSurface::Point& p : surface.points) {
            const Vec3* low = nullptr;
            for (const Vec3* q : {&p.centre, &p.left, &p.right})
                if (q->x > b.Min().x && q->x < b.Max().x && q->z > b.Min().z && q->z < b.Max().z &&
                    q->y <= b.Max().y && (!low || q->y < low->y))
                    low = q;
            if (!low) continue;
            faults.push_back({GeometryFault::Kind::RoadUnderGround, p.piece,
                              "'" + ground->gameObject().name + "' tops at y " + Fmt(b.Max().y) + " over the road of '" +
                                  surface.names[static_cast<size_t>(p.piece)] + "' at (" + Fmt(low->x) + ", " +
                                  Fmt(low->z) + "), y " + Fmt(low->y)});
            break;
        }
    }

    // Pieces that are not neighbours keep a road width apart.
    std::vector<PlacedRoad> roads(renderers.size());
    for (size_t i = 0; i < renderers.size(); ++i) {
        roads[i].halfWidth = surface.halfWidths[i];
        roads[i].min = Vec2(std::numeric_limits<float>::infinity());
        roads[i].max = Vec2(-std::numeric_limits<float>::infinity());
    }
    for (const RoadSurface::Point& p : surface.points) {
        PlacedRoad& r = roads[static_cast<size_t>(p.piece)];
        r.centre.push_back(p.centre);
        r.min = glm::min(r.min, Ground(p.centre));
        r.max = glm::max(r.max, Ground(p.centre));
    }
    const float clearance = 2.0f * (surface.halfWidths.empty() ? 2.0f : surface.halfWidths.front());
    for (size_t i = 0; i < roads.size(); ++i)
        for (size_t j = i + 2; j < roads.size(); ++j)
            if (roads[i].Overlaps(roads[j], clearance))
                faults.push_back({GeometryFault::Kind::Crossing, static_cast<int>(j),
                                  "'" + surface.names[j] + "' (piece " + std::to_string(j) + ") comes within " +
                                      Fmt(clearance) + " of '" + surface.names[i] + "' (piece " + std::to_string(i) +
                                      ")"});

    // Decor and pillars off every road of the level.
    for (SplineMeshRenderer* renderer : renderers) {
        eng::Transform& piece = PieceRoot(*renderer, roadParent);
        if (!piece.gameObject().activeInHierarchy()) continue;
        for (eng::Transform* item : StandingItems(piece)) {
            const Vec3 at = item->position();
            const bool pillar = IsPillar(item->gameObject());
            const float top = pillar ? at.y + item->lossyScale().y : std::numeric_limits<float>::infinity();
            if (surface.Covers(Ground(at), kItemClearance, top))
                faults.push_back({GeometryFault::Kind::DecorOnRoad, 0,
                                  "'" + item->gameObject().name + "' of '" + piece.gameObject().name + "' at (" +
                                      Fmt(at.x) + ", " + Fmt(at.z) + ") stands on a road"});
        }
    }
    return faults;
}
