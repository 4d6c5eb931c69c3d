#include "levels/LevelGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

#include "levels/LevelScript.h"
#include "levels/RoadLayout.h"
#include "platform/mesh/Mesh.h"
#include "platform/render/Components.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace {

using eng::Vec2;
using eng::Vec3;

// Samples per curve of a placed spline: curves are at most about 25 units long.
constexpr int kStepsPerCurve = 40;
// How far the field around a piece reaches beyond its road, scene units: past the farthest decor.
constexpr float kFieldMargin = 30.0f;
// The shoulder along a road reaches this far beyond its kerbs: less than the clearance between
// roads that are not neighbours, so it never reaches under another road.
constexpr float kShoulderReach = 2.0f;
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

// A level strip of ground along one piece's road: per road sample, the centre across the ground,
// the direction across the road and the strip's height.
struct Shoulder {
    std::vector<Vec2> centre, across;
    std::vector<float> top;
    float reach = 4.0f;
};

float GroundTopAt(const std::vector<Slab>& slabs, const std::vector<Shoulder>& shoulders, const Vec2& at,
                  float otherwise) {
    float top = -std::numeric_limits<float>::infinity();
    for (const Slab& s : slabs)
        if (at.x >= s.min.x && at.x <= s.max.x && at.y >= s.min.y && at.y <= s.max.y) top = std::max(top, s.top);
    for (const Shoulder& shoulder : shoulders) {
        size_t nearest = 0;
        float best = std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < shoulder.centre.size(); ++k) {
            const Vec2 d = at - shoulder.centre[k];
            if (const float d2 = glm::dot(d, d); d2 < best) best = d2, nearest = k;
        }
        if (best < shoulder.reach * shoulder.reach) top = std::max(top, shoulder.top[nearest]);
    }
    return std::isfinite(top) ? top : otherwise;
}

// Two triangles a b c, a c d facing along `facing`, with that normal.
void AddQuad(eng::Mesh& mesh, Vec3 a, Vec3 b, Vec3 c, Vec3 d, const Vec3& facing) {
    if (glm::dot(glm::cross(b - a, c - a), facing) < 0) std::swap(b, d);
    const auto first = static_cast<uint32_t>(mesh.vertices.size());
    for (const Vec3& v : {a, b, c, d}) {
        mesh.vertices.push_back(v);
        mesh.normals.push_back(facing);
    }
    if (mesh.subMeshes.empty()) mesh.subMeshes.emplace_back();
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.subMeshes[0].push_back(first + i);
}

// The strip's top and its outer sides, which go down kSlabDepth so that it reads as a bank, in the
// space that toLocal maps the world into.
std::shared_ptr<eng::Mesh> ShoulderMesh(const Shoulder& shoulder, const eng::Mat4& toLocal) {
    auto mesh = std::make_shared<eng::Mesh>("Shoulder");
    auto at = [&](size_t k, float side, float drop) {
        const Vec2 p = shoulder.centre[k] + shoulder.across[k] * (side * shoulder.reach);
        return Vec3(toLocal * eng::Vec4(p.x, shoulder.top[k] - drop, p.y, 1.0f));
    };
    const Vec3 up = eng::Normalized(Vec3(toLocal * eng::Vec4(0, 1, 0, 0)));
    for (size_t k = 0; k + 1 < shoulder.centre.size(); ++k) {
        AddQuad(*mesh, at(k, -1, 0), at(k, 1, 0), at(k + 1, 1, 0), at(k + 1, -1, 0), up);
        for (float side : {-1.0f, 1.0f}) {
            const Vec2 out = shoulder.across[k] * side;
            const Vec3 facing = eng::Normalized(Vec3(toLocal * eng::Vec4(out.x, 0, out.y, 0)));
            AddQuad(*mesh, at(k, side, 0), at(k + 1, side, 0), at(k + 1, side, kSlabDepth), at(k, side, kSlabDepth),
                    facing);
        }
    }
    mesh->RecalculateBounds();
    return mesh;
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
    // A shoulder along each piece's road, so that a road above its field still stands on ground;
    // not under a piece that stands over lower ground of its own (a "Floor" child: a bridge, a
    // causeway, a stunt).
    std::vector<Shoulder> shoulders;
    for (size_t i = 0; i < renderers.size(); ++i) {
        if (PieceRoot(*renderers[i], roadParent).Find("Floor")) continue;
        Shoulder shoulder;
        shoulder.reach = surface.halfWidths[i] + kShoulderReach;
        for (const RoadSurface::Point& p : surface.points) {
            if (p.piece != static_cast<int>(i)) continue;
            Vec2 across = Ground(p.right) - Ground(p.left);
            if (glm::dot(across, across) < 1e-8f) continue;
            shoulder.centre.push_back(Ground(p.centre));
            shoulder.across.push_back(eng::Normalized(across));
            // Level across the road: under its lowest edge.
            shoulder.top.push_back(std::min({p.centre.y, p.left.y, p.right.y}) - kGroundDrop);
        }
        if (shoulder.centre.size() >= 2) shoulders.push_back(std::move(shoulder));
    }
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
        for (const Shoulder& shoulder : shoulders) {
            eng::GameObject& g = eng::Instantiate(*slab, Vec3(0.0f), eng::Quat(1, 0, 0, 0), roadParent);
            g.name = "Shoulder";
            if (auto* filter = g.GetComponent<eng::MeshFilter>()) {
                filter->sharedMesh = ShoulderMesh(shoulder, g.transform().worldToLocalMatrix());
                filter->lodMeshes.clear();
                filter->lodHeights.clear();
            }
        }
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
            const float ground = GroundTopAt(slabs, shoulders, Ground(at), base.top);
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
            const float y = std::min(GroundTopAt(slabs, shoulders, Ground(at), base.top) + 0.03f,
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

    // Ground and water: no road point under any of their upward faces (their box, without a mesh).
    for (eng::MeshRenderer* ground : level.gameObject().GetComponentsInChildren<eng::MeshRenderer>()) {
        if (!IsGroundLike(*ground)) continue;
        auto* filter = ground->gameObject().GetComponent<eng::MeshFilter>();
        std::vector<std::array<Vec3, 3>> faces;
        if (filter && filter->sharedMesh) {
            const eng::Mat4& m = ground->transform().localToWorldMatrix();
            const eng::Mesh& mesh = *filter->sharedMesh;
            for (const auto& sub : mesh.subMeshes)
                for (size_t t = 0; t + 2 < sub.size(); t += 3) {
                    std::array<Vec3, 3> f;
                    for (int v = 0; v < 3; ++v) f[static_cast<size_t>(v)] = Vec3(m * eng::Vec4(mesh.vertices[sub[t + static_cast<size_t>(v)]], 1));
                    const Vec3 n = glm::cross(f[1] - f[0], f[2] - f[0]);
                    if (std::abs(n.y) > 0.1f * glm::length(n)) faces.push_back(f);
                }
        } else {
            const eng::Bounds b = ground->WorldBounds();
            const Vec3 lo = b.Min(), hi = b.Max();
            faces.push_back({Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, lo.z), Vec3(hi.x, hi.y, hi.z)});
            faces.push_back({Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, hi.z), Vec3(lo.x, hi.y, hi.z)});
        }
        bool reported = false;
        for (const auto& f : faces) {
            const Vec2 lo = glm::min(glm::min(Ground(f[0]), Ground(f[1])), Ground(f[2]));
            const Vec2 hi = glm::max(glm::max(Ground(f[0]), Ground(f[1])), Ground(f[2]));
            const Vec2 a = Ground(f[0]), e1 = Ground(f[1]) - a, e2 = Ground(f[2]) - a;
            const float det = e1.x * e2.y - e1.y * e2.x;
            if (std::abs(det) < 1e-9f) continue;
            for (const RoadSurface::Point& p : surface.points) {
                for (const Vec3* q : {&p.centre, &p.left, &p.right}) {
                    // Edges count: road samples lie on the edges of a shoulder's faces.
                    constexpr float kOn = 1e-3f;
                    if (q->x < lo.x - kOn || q->x > hi.x + kOn || q->z < lo.y - kOn || q->z > hi.y + kOn) continue;
                    const Vec2 d = Ground(*q) - a;
                    const float u = (d.x * e2.y - d.y * e2.x) / det, v = (e1.x * d.y - e1.y * d.x) / det;
                    if (u < -kOn || v < -kOn || u + v > 1 + kOn) continue;
                    const float y = f[0].y + u * (f[1].y - f[0].y) + v * (f[2].y - f[0].y);
                    if (q->y > y) continue;
                    faults.push_back({GeometryFault::Kind::RoadUnderGround, p.piece,
                                      "'" + ground->gameObject().name + "' is at y " + Fmt(y) + " over the road of '" +
                                          surface.names[static_cast<size_t>(p.piece)] + "' at (" + Fmt(q->x) + ", " +
                                          Fmt(q->z) + "), y " + Fmt(q->y)});
                    reported = true;
                    break;
                }
                if (reported) break;
            }
            if (reported) break;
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
