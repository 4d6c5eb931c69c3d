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
    // The extent of centre.
    Vec2 min{std::numeric_limits<float>::infinity()}, max{-std::numeric_limits<float>::infinity()};
    // The extents of centre[k * kRun .. (k + 1) * kRun), so that a look-up passes over the parts of
    // the strip far from where it looks.
    static constexpr size_t kRun = 16;
    std::vector<Vec2> runMin, runMax;

    void IndexRuns() {
        runMin.clear();
        runMax.clear();
        runMin.reserve((centre.size() + kRun - 1) / kRun);
        runMax.reserve((centre.size() + kRun - 1) / kRun);
        for (size_t k = 0; k < centre.size(); ++k) {
            if (k % kRun == 0) {
                runMin.push_back(centre[k]);
                runMax.push_back(centre[k]);
            }
            runMin.back() = glm::min(runMin.back(), centre[k]);
            runMax.back() = glm::max(runMax.back(), centre[k]);
        }
    }
};

// Far enough beyond a reach that rounding in the distances cannot bring a point back within it:
// extents widened by this skip only points that could never count.
constexpr float kSkipMargin = 1.0f;

// The grid cell of a coordinate, clamped to the grid: farther coordinates only look at more cells.
int CellOf(float c, float origin, float cell, int cells) {
    const float f = std::floor((c - origin) / cell);
    if (!(f > 0)) return 0;
    return f >= static_cast<float>(cells - 1) ? cells - 1 : static_cast<int>(f);
}

bool Outside(const Vec2& at, const Vec2& min, const Vec2& max, float margin) {
    return at.x < min.x - margin || at.x > max.x + margin || at.y < min.y - margin || at.y > max.y + margin;
}

// Per shoulder, its extent widened by its skip margin (as Outside widens it), side by side so that a
// look-up's pass over every shoulder reads a few bytes of each.
std::vector<std::array<Vec2, 2>> WidenedExtents(const std::vector<Shoulder>& shoulders) {
    std::vector<std::array<Vec2, 2>> out;
    out.reserve(shoulders.size());
    for (const Shoulder& shoulder : shoulders) {
        const float margin = std::abs(shoulder.reach) + kSkipMargin;
        out.push_back({Vec2(shoulder.min.x - margin, shoulder.min.y - margin),
                       Vec2(shoulder.max.x + margin, shoulder.max.y + margin)});
    }
    return out;
}

// `extents` is WidenedExtents(shoulders).
float GroundTopAt(const std::vector<Slab>& slabs, const std::vector<Shoulder>& shoulders,
                  const std::vector<std::array<Vec2, 2>>& extents, const Vec2& at, float otherwise) {
    float top = -std::numeric_limits<float>::infinity();
    for (const Slab& s : slabs)
        if (at.x >= s.min.x && at.x <= s.max.x && at.y >= s.min.y && at.y <= s.max.y) top = std::max(top, s.top);
    for (size_t i = 0; i < shoulders.size(); ++i) {
        if (Outside(at, extents[i][0], extents[i][1], 0)) continue;
        const Shoulder& shoulder = shoulders[i];
        const float margin = std::abs(shoulder.reach) + kSkipMargin;
        // Only the nearest point within reach counts. A run beyond the margin has no point within
        // reach, and a point beyond reach is never nearer than one within it: passing over such runs
        // leaves the nearest point within reach, and so the answer, as a look at every point gives.
        size_t nearest = 0;
        float best = std::numeric_limits<float>::infinity();
        for (size_t r = 0; r < shoulder.runMin.size(); ++r) {
            if (Outside(at, shoulder.runMin[r], shoulder.runMax[r], margin)) continue;
            const size_t end = std::min(shoulder.centre.size(), (r + 1) * Shoulder::kRun);
            for (size_t k = r * Shoulder::kRun; k < end; ++k) {
                const Vec2 d = at - shoulder.centre[k];
                if (const float d2 = glm::dot(d, d); d2 < best) best = d2, nearest = k;
            }
        }
        if (best < shoulder.reach * shoulder.reach) top = std::max(top, shoulder.top[nearest]);
    }
    return std::isfinite(top) ? top : otherwise;
}

// m * v as glm computes it (the same operations in the same order, so the same bits), inlined for
// the loops over every road sample.
inline Vec3 Mul(const eng::Mat4& m, const eng::Vec4& v) {
    return Vec3((m[0][0] * v.x + m[1][0] * v.y) + (m[2][0] * v.z + m[3][0] * v.w),
                (m[0][1] * v.x + m[1][1] * v.y) + (m[2][1] * v.z + m[3][1] * v.w),
                (m[0][2] * v.x + m[1][2] * v.y) + (m[2][2] * v.z + m[3][2] * v.w));
}

// Appends quads to streams with room made for them (appended, not written over a zero-filled
// resize: the streams of a level's shoulders are about a megabyte): two triangles a b c, a c d facing
// along `facing`, with that normal.
struct QuadWriter {
    std::vector<Vec3>& vertices;
    std::vector<Vec3>& normals;
    std::vector<uint32_t>& indices;
    uint32_t next = 0;

    [[gnu::always_inline]] void Add(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const Vec3& facing) {
        if (glm::dot(glm::cross(b - a, c - a), facing) < 0) std::swap(b, d);
        const uint32_t first = next;
        vertices.push_back(a), vertices.push_back(b), vertices.push_back(c), vertices.push_back(d);
        for (int i = 0; i < 4; ++i) normals.push_back(facing);
        for (uint32_t k : {first, first + 1, first + 2, first, first + 2, first + 3}) indices.push_back(k);
        next += 4;
    }
};

// Normalized(v) for a v whose matching `w` is v with its inputs negated, given
// normalizedW = Normalized(w), bit for bit. Negated products and their sums round to the negated
// values, so where v's component is not zero it is w's negated; a zero's sign comes from how the
// zero terms added up, and Normalized keeps zeros as they are. Non-finite input takes the long way.
inline Vec3 Opposite(const Vec3& v, const Vec3& normalizedW) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return eng::Normalized(v);
    if (v.x == 0 && v.y == 0 && v.z == 0) return Vec3(0.0f);
    return Vec3(v.x == 0 ? v.x : -normalizedW.x, v.y == 0 ? v.y : -normalizedW.y, v.z == 0 ? v.z : -normalizedW.z);
}

// The strip's top and its outer sides, which go down kSlabDepth so that it reads as a bank, in the
// space that toLocal maps the world into. Each corner is mapped once, though up to four quads share it.
std::shared_ptr<eng::Mesh> ShoulderMesh(const Shoulder& shoulder, const eng::Mat4& toLocal) {
    auto mesh = std::make_shared<eng::Mesh>("Shoulder");
    const size_t n = shoulder.centre.size();
    // Per sample: the corners at sides -1 and 1, on top and kSlabDepth below it.
    // Kept from one shoulder to the next on this thread, for its memory.
    thread_local std::vector<std::array<Vec3, 4>> corners;
    corners.clear();
    corners.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        auto at = [&](float side, float drop) {
            const Vec2 p = shoulder.centre[k] + shoulder.across[k] * (side * shoulder.reach);
            return Mul(toLocal, eng::Vec4(p.x, shoulder.top[k] - drop, p.y, 1.0f));
        };
        corners.push_back({at(-1, 0), at(1, 0), at(-1, kSlabDepth), at(1, kSlabDepth)});
    }
    const Vec3 up = eng::Normalized(Vec3(toLocal * eng::Vec4(0, 1, 0, 0)));
    const size_t quads = n > 1 ? 3 * (n - 1) : 0;
    mesh->vertices.reserve(4 * quads);
    mesh->normals.reserve(4 * quads);
    std::vector<uint32_t>& indices = mesh->subMeshes.emplace_back();
    indices.reserve(6 * quads);
    QuadWriter out{mesh->vertices, mesh->normals, indices};
    for (size_t k = 0; k + 1 < n; ++k) {
        const auto &c = corners[k], &d = corners[k + 1];
        out.Add(c[0], c[1], d[1], d[0], up);
        // The two sides face opposite ways: the one normalised vector serves both (see Opposite).
        const Vec2 across = shoulder.across[k];
        const Vec3 right = Mul(toLocal, eng::Vec4(across.x, 0, across.y, 0));
        const Vec3 left = Mul(toLocal, eng::Vec4(-across.x, 0, -across.y, 0));
        const Vec3 facingRight = eng::Normalized(right);
        out.Add(c[0], d[0], d[2], c[2], Opposite(left, facingRight));
        out.Add(c[1], d[1], d[3], c[3], facingRight);
    }
    // The vertices are copies of the corners, each corner used by some quad, and the bounds start
    // from the same first one (corner 0 of sample 0): the corners give the vertices' bounds bit for
    // bit, from a third of the points.
    if (quads > 0) {
        Vec3 lo = corners[0][0], hi = corners[0][0];
        for (const auto& c : corners)
            for (const Vec3& v : c) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
        mesh->bounds.SetMinMax(lo, hi);
    } else {
        mesh->RecalculateBounds();
    }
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
    // Kept from one call to the next on this thread, for their memory.
    thread_local std::vector<Vec3> positions, forwards, ups;
    // Room for every piece's samples at once: growing piece by piece would copy the points so far
    // once per piece.
    size_t total = 0;
    for (SplineMeshRenderer* renderer : renderers)
        if (const Spline* spline = renderer->GetComponent<Spline>(); spline && spline->CurveCount() >= 1)
            total += static_cast<size_t>(kStepsPerCurve * spline->CurveCount()) + 1;
    surface.points.reserve(total);
    surface.halfWidths.reserve(renderers.size());
    surface.names.reserve(renderers.size());
    for (size_t i = 0; i < renderers.size(); ++i) {
        SplineMeshRenderer& renderer = *renderers[i];
        const float half = HalfWidthOf(renderer);
        surface.halfWidths.push_back(half);
        surface.names.push_back(renderer.gameObject().name);
        Spline* spline = renderer.GetComponent<Spline>();
        if (!spline || spline->CurveCount() < 1) continue;
        const int steps = kStepsPerCurve * spline->CurveCount();
        positions.clear();
        forwards.clear();
        ups.clear();
        spline->GetPointsDirectionsNormals(steps, positions, forwards, ups);
        for (size_t k = 0; k < positions.size(); ++k) {
            const Vec3& p = positions[k];
            const Vec3 right = eng::Normalized(glm::cross(ups[k], forwards[k]));
            surface.points.push_back({p, p - right * half, p + right * half, static_cast<int>(i)});
        }
    }
    surface.Index();
    return surface;
}

void RoadSurface::Index() {
    // Sixteen points of a piece span a few units of road.
    constexpr size_t kRunLength = 16;
    runs.clear();
    for (size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        if (runs.empty() || runs.back().piece != p.piece || runs.back().end - runs.back().begin == kRunLength) {
            Run run;
            run.begin = k;
            run.piece = p.piece;
            run.centreMin = run.min = Vec2(std::numeric_limits<float>::infinity());
            run.centreMax = run.max = Vec2(-std::numeric_limits<float>::infinity());
            run.lowestCentre = run.lowest = std::numeric_limits<float>::infinity();
            runs.push_back(run);
        }
        Run& run = runs.back();
        run.end = k + 1;
        run.centreMin = glm::min(run.centreMin, Ground(p.centre));
        run.centreMax = glm::max(run.centreMax, Ground(p.centre));
        for (const Vec3* q : {&p.centre, &p.left, &p.right}) {
            run.min = glm::min(run.min, Ground(*q));
            run.max = glm::max(run.max, Ground(*q));
            run.lowest = std::min(run.lowest, q->y);
            run.finite = run.finite && std::isfinite(q->x) && std::isfinite(q->y) && std::isfinite(q->z);
        }
        run.lowestCentre = std::min(run.lowestCentre, p.centre.y);
    }
    widest = 0;
    for (float half : halfWidths) widest = std::max(widest, std::abs(half));
    // The grid: cells of 8 units (about a road width and a half), fewer and wider over a huge level.
    gridX = gridZ = 0;
    gridStart.clear();
    gridRuns.clear();
    bool finite = !runs.empty();
    Vec2 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
    for (const Run& run : runs) {
        finite = finite && run.finite;
        lo = glm::min(lo, run.min);
        hi = glm::max(hi, run.max);
    }
    if (finite) {
        gridOrigin = lo;
        gridCell = 8;
        while ((hi.x - lo.x) / gridCell > 256 || (hi.y - lo.y) / gridCell > 256) gridCell *= 2;
        gridX = static_cast<int>((hi.x - lo.x) / gridCell) + 1;
        gridZ = static_cast<int>((hi.y - lo.y) / gridCell) + 1;
        auto cellsOf = [&](const Run& run, auto&& each) {
            const int i0 = CellOf(run.min.x, gridOrigin.x, gridCell, gridX), i1 = CellOf(run.max.x, gridOrigin.x, gridCell, gridX);
            const int j0 = CellOf(run.min.y, gridOrigin.y, gridCell, gridZ), j1 = CellOf(run.max.y, gridOrigin.y, gridCell, gridZ);
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) each(static_cast<size_t>(j * gridX + i));
        };
        gridStart.assign(static_cast<size_t>(gridX * gridZ) + 1, 0);
        for (const Run& run : runs) cellsOf(run, [&](size_t cell) { ++gridStart[cell + 1]; });
        for (size_t c = 1; c < gridStart.size(); ++c) gridStart[c] += gridStart[c - 1];
        gridRuns.resize(gridStart.back());
        std::vector<uint32_t> fill(gridStart.begin(), gridStart.end() - 1);
        for (size_t r = 0; r < runs.size(); ++r)
            cellsOf(runs[r], [&](size_t cell) { gridRuns[fill[cell]++] = static_cast<uint32_t>(r); });
    }
    visitedBy_.assign(runs.size(), 0);
    query_ = 0;
    // A piece without points begins (and ends) where the next one begins.
    pieceBegin.assign(halfWidths.size() + 1, points.size());
    for (size_t k = points.size(); k-- > 0;) {
        const auto piece = static_cast<size_t>(points[k].piece);
        if (piece < halfWidths.size()) pieceBegin[piece] = k;
    }
    for (size_t i = halfWidths.size(); i-- > 0;) pieceBegin[i] = std::min(pieceBegin[i], pieceBegin[i + 1]);
}

template <class Visit>
bool RoadSurface::AnyRunNear(const Vec2& min, const Vec2& max, Visit visit) const {
    if (gridX == 0 || !std::isfinite(min.x) || !std::isfinite(min.y) || !std::isfinite(max.x) ||
        !std::isfinite(max.y)) {
        for (const Run& run : runs)
            if (visit(run)) return true;
        return false;
    }
    // A run registered in several of the cells is visited once.
    if (++query_ == 0) {
        std::fill(visitedBy_.begin(), visitedBy_.end(), 0);
        query_ = 1;
    }
    const int i0 = CellOf(min.x, gridOrigin.x, gridCell, gridX), i1 = CellOf(max.x, gridOrigin.x, gridCell, gridX);
    const int j0 = CellOf(min.y, gridOrigin.y, gridCell, gridZ), j1 = CellOf(max.y, gridOrigin.y, gridCell, gridZ);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const auto cell = static_cast<size_t>(j * gridX + i);
            for (uint32_t k = gridStart[cell]; k < gridStart[cell + 1]; ++k) {
                const uint32_t r = gridRuns[k];
                if (visitedBy_[r] == query_) continue;
                visitedBy_[r] = query_;
                if (visit(runs[r])) return true;
            }
        }
    return false;
}

float RoadSurface::LowestIn(const Vec2& min, const Vec2& max) const {
    float lowest = std::numeric_limits<float>::infinity();
    auto inside = [&](const Vec3& p) { return p.x >= min.x && p.x <= max.x && p.z >= min.y && p.z <= max.y; };
    // The lowest point is the same whatever order the runs are visited in.
    AnyRunNear(min, max, [&](const Run& run) {
        if (run.max.x < min.x || run.min.x > max.x || run.max.y < min.y || run.min.y > max.y) return false;
        // A run wholly inside gives its own lowest point.
        if (run.finite && run.min.x >= min.x && run.max.x <= max.x && run.min.y >= min.y && run.max.y <= max.y) {
            lowest = std::min(lowest, run.lowest);
            return false;
        }
        for (size_t k = run.begin; k < run.end; ++k) {
            const Point& p = points[k];
            for (const Vec3* q : {&p.centre, &p.left, &p.right})
                if (inside(*q)) lowest = std::min(lowest, q->y);
        }
        return false;
    });
    return lowest;
}

bool RoadSurface::Covers(const Vec2& at, float clearance, float below) const {
    // No run farther than the widest reach can count.
    const Vec2 around(std::abs(widest + std::abs(clearance)) + kSkipMargin);
    return AnyRunNear(at - around, at + around, [&](const Run& run) {
        if (run.lowestCentre >= below) return false;
        const float reach = halfWidths[static_cast<size_t>(run.piece)] + clearance;
        if (Outside(at, run.centreMin, run.centreMax, std::abs(reach) + kSkipMargin)) return false;
        for (size_t k = run.begin; k < run.end; ++k) {
            const Point& p = points[k];
            if (p.centre.y >= below) continue;
            const Vec2 d = at - Ground(p.centre);
            if (glm::dot(d, d) < reach * reach) return true;
        }
        return false;
    });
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
        for (size_t k = surface.pieceBegin[i]; k < surface.pieceBegin[i + 1]; ++k) {
            min = glm::min(min, Ground(surface.points[k].centre));
            max = glm::max(max, Ground(surface.points[k].centre));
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
        const size_t samples = surface.pieceBegin[i + 1] - surface.pieceBegin[i];
        shoulder.centre.reserve(samples);
        shoulder.across.reserve(samples);
        shoulder.top.reserve(samples);
        for (size_t k = surface.pieceBegin[i]; k < surface.pieceBegin[i + 1]; ++k) {
            const RoadSurface::Point& p = surface.points[k];
            Vec2 across = Ground(p.right) - Ground(p.left);
            if (glm::dot(across, across) < 1e-8f) continue;
            shoulder.min = glm::min(shoulder.min, Ground(p.centre));
            shoulder.max = glm::max(shoulder.max, Ground(p.centre));
            shoulder.centre.push_back(Ground(p.centre));
            shoulder.across.push_back(eng::Normalized(across));
            // Level across the road: under its lowest edge.
            shoulder.top.push_back(std::min({p.centre.y, p.left.y, p.right.y}) - kGroundDrop);
        }
        if (shoulder.centre.size() < 2) continue;
        shoulder.IndexRuns();
        shoulders.push_back(std::move(shoulder));
    }
    const Slab base{levelMin - Vec2(kBaseMargin), levelMax + Vec2(kBaseMargin), lowest - kBaseBelow};
    const std::vector<std::array<Vec2, 2>> shoulderExtents = WidenedExtents(shoulders);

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
            const float ground = GroundTopAt(slabs, shoulders, shoulderExtents, Ground(at), base.top);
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
            const float y = std::min(GroundTopAt(slabs, shoulders, shoulderExtents, Ground(at), base.top) + 0.03f,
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
