/*
 * Finds an order for the drawn road pieces in which the road does not cross itself, working on
 * centre lines and half widths. A template is measured into a PieceFootprint, which OfCached keeps
 * per template; PlacedRoad puts that shape at a pose, After gives the pose for the next piece, and
 * Overlaps compares two placed roads from above. ArrangeRoad backtracks over the pieces with these
 * and falls back to a shorter road when it finds no complete order.
 */
#include "levels/RoadLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "platform/mesh/Mesh.h"
#include "splines/Spline.h"
#include "splines/SplineMeshRenderer.h"

namespace {

struct Found {
    const eng::TemplateNode* node = nullptr;
    eng::Mat4 matrix{1.0f};
};

// The first node depth-first with a SplineMeshRenderer, and its matrix relative to the root.
Found FindRenderer(const eng::TemplateNode& node, const eng::Mat4& parent, bool isRoot) {
    // An inactive node hides its whole subtree from the search.
    if (!node.active) return {};
    const eng::Mat4 matrix = isRoot ? eng::Mat4(1.0f) : parent * eng::TRS(node.position, node.rotation, node.scale);
    for (const eng::TemplateComponent& c : node.components)
        if (dynamic_cast<const SplineMeshRenderer*>(c.prototype.get())) return {&node, matrix};
    for (const eng::TemplateNode& child : node.children)
        if (Found f = FindRenderer(child, matrix, false); f.node) return f;
    return {};
}

template <class T>
const T* ComponentOf(const eng::TemplateNode& node) {
    for (const eng::TemplateComponent& c : node.components)
        if (const T* t = dynamic_cast<const T*>(c.prototype.get())) return t;
    return nullptr;
}

// World z becomes y and the height is dropped, so a road passing above another still counts as
// crossing it.
eng::Vec2 Ground(const eng::Vec3& p) { return {p.x, p.z}; }

}  // namespace

// Consecutive cubic curves share an end point: 7 points give the curves 0-3 and 3-6, and left-over
// points that fill no curve are ignored. Sampling starts at 1 because a curve's first point is
// already in the list.
PieceFootprint PieceFootprint::FromControlPoints(const std::string& name, const std::vector<eng::Vec3>& points, float halfWidth) {
    PieceFootprint shape;
    shape.name = name;
    shape.halfWidth = halfWidth;
    if (points.empty()) return shape;
    shape.centre.push_back(points.front());
    for (size_t k = 0; k + 3 < points.size(); k += 3) {
        const eng::Vec3 *p = &points[k];
        // The control polygon is never shorter than the curve.
        const float polygon = glm::distance(p[0], p[1]) + glm::distance(p[1], p[2]) + glm::distance(p[2], p[3]);
        // The polygon's length bounds the curve's, so samples lie on average at most
        // kSampleSpacing apart along it; short curves still get four.
        const int steps = std::max(4, static_cast<int>(std::ceil(polygon / kSampleSpacing)));
        for (int i = 1; i <= steps; ++i)
            shape.centre.push_back(Bezier::GetPoint(p[0], p[1], p[2], p[3], static_cast<float>(i) / steps));
    }
    return shape;
}

// None when no active node has a renderer, when that node has no Spline, or when there are fewer
// than four points, too few for one curve.
std::optional<PieceFootprint> PieceFootprint::Of(const eng::Template& piece) {
    const Found found = FindRenderer(piece.root(), eng::Mat4(1.0f), true);
    if (!found.node) return std::nullopt;
    const Spline* spline = ComponentOf<Spline>(*found.node);
    const SplineMeshRenderer* renderer = ComponentOf<SplineMeshRenderer>(*found.node);
    if (!spline || spline->_controlPointsPositions.size() < 4) return std::nullopt;
    float halfWidth = 2.0f;
    if (renderer && renderer->_meshGenerationProfile && !renderer->_meshGenerationProfile->meshColliders.empty() &&
        renderer->_meshGenerationProfile->meshColliders.front())
        halfWidth = renderer->_meshGenerationProfile->meshColliders.front()->bounds.extents.x;
    // The spline's points are local to its own object, which the joins place: the renderer's node
    // scale still applies to them.
    std::vector<eng::Vec3> points = spline->_controlPointsPositions;
    const eng::Vec3 scale = found.node->scale;
    for (eng::Vec3& p : points) p *= scale;
    return FromControlPoints(piece.root().name, points, halfWidth);
}

namespace {

// The weak reference does not keep a template loaded. A shape of none is stored too, so a piece
// without a usable road is not measured again on each request.
struct KeptFootprint {
    std::weak_ptr<const eng::Template> piece;
    std::optional<PieceFootprint> shape;
};

std::map<const eng::Template*, KeptFootprint>& KeptFootprints() {
    static std::map<const eng::Template*, KeptFootprint> kept;
    return kept;
}

}  // namespace

// The result points into the map, whose entries stay in place when others are added: it holds
// while the template lives and until ForgetCached is called.
const PieceFootprint* PieceFootprint::OfCached(const eng::TemplateRef& piece) {
    if (!piece) return nullptr;
    auto& kept = KeptFootprints();
    auto it = kept.find(piece.get());
    // Another template may since have been loaded where a released one was.
    if (it == kept.end() || it->second.piece.lock() != piece) {
        // Templates of released content would otherwise pile up over a long editing session.
        std::erase_if(kept, [](const auto& entry) { return entry.second.piece.expired(); });
        it = kept.insert_or_assign(piece.get(), KeptFootprint{piece, Of(*piece)}).first;
    }
    return it->second.shape ? &*it->second.shape : nullptr;
}

void PieceFootprint::ForgetCached() {
    KeptFootprints().clear();
}

PlacedRoad PlacedRoad::Place(const PieceFootprint& shape, const RoadPose& pose) {
    PlacedRoad road;
    road.halfWidth = shape.halfWidth;
    road.centre.reserve(shape.centre.size());
    // Inverted bounds, so the first point sets both. A shape without points keeps them, and the
    // box test in Overlaps then finds it apart from everything.
    road.min = eng::Vec2(1e30f);
    road.max = eng::Vec2(-1e30f);
    for (const eng::Vec3& p : shape.centre) {
        const eng::Vec3 w = pose.position + pose.rotation * p;
        road.centre.push_back(w);
        road.min = glm::min(road.min, Ground(w));
        road.max = glm::max(road.max, Ground(w));
    }
    return road;
}

// The next piece starts at this one's last point and faces along its last two samples, which
// approximate the curve's end direction. With fewer than two points there is no direction, and the
// pose is passed on unchanged.
RoadPose PlacedRoad::After(const PieceFootprint& shape, const RoadPose& pose) {
    if (shape.centre.size() < 2) return pose;
    const eng::Vec3 end = shape.centre.back();
    const eng::Vec3 before = shape.centre[shape.centre.size() - 2];
    RoadPose next;
    next.position = pose.position + pose.rotation * end;
    // As the joins turn the next piece: along the end direction, world up kept.
    next.rotation = eng::LookRotation(pose.rotation * eng::Normalized(end - before), eng::kUp);
    return next;
}

bool PlacedRoad::Overlaps(const PlacedRoad& other, float clearance) const {
    // With half widths of 2 each and a clearance of 4, centre points less than 8 apart overlap; at
    // exactly 8 they do not.
    const float reach = halfWidth + other.halfWidth + clearance;
    if (min.x - reach > other.max.x || other.min.x - reach > max.x || min.y - reach > other.max.y ||
        other.min.y - reach > max.y)
        return false;
    const float reach2 = reach * reach;
    // Points too far from the other road's box are skipped before the costlier point by point
    // comparison.
    for (const eng::Vec3& a : centre) {
        const eng::Vec2 ga = Ground(a);
        if (ga.x + reach < other.min.x || ga.x - reach > other.max.x || ga.y + reach < other.min.y ||
            ga.y - reach > other.max.y)
            continue;
        for (const eng::Vec3& b : other.centre) {
            const eng::Vec2 d = ga - Ground(b);
            if (glm::dot(d, d) < reach2) return true;
        }
    }
    return false;
}

RoadArrangement ArrangeRoad(const PieceFootprint& start, const RoadPose& startPose, const std::vector<PieceFootprint>& drawn,
                            int length, const PieceFootprint& end, int maxTries) {
    std::vector<const PieceFootprint*> shapes;
    for (const PieceFootprint& shape : drawn) shapes.push_back(&shape);
    return ArrangeRoad(start, startPose, shapes, length, end, maxTries);
}

RoadArrangement ArrangeRoad(const PieceFootprint& start, const RoadPose& startPose,
                            const std::vector<const PieceFootprint*>& drawn, int length, const PieceFootprint& end,
                            int maxTries) {
    // A drawn piece is used at most once, so the road cannot be longer than the draw.
    length = std::clamp(length, 0, static_cast<int>(drawn.size()));
    // The clearance between roads that are not neighbours: one road width.
    const float clearance = 2.0f * start.halfWidth;
    RoadArrangement result;
    // Room for the whole road up front: the search pushes and pops one piece at a time.
    std::vector<PlacedRoad> placed;
    placed.reserve(static_cast<size_t>(std::max(length, 0)) + 1);
    placed.push_back(PlacedRoad::Place(start, startPose));
    // The last pose is where the next piece goes: placed, poses and order must grow and shrink
    // together.
    std::vector<RoadPose> poses;
    poses.reserve(static_cast<size_t>(std::max(length, 0)) + 1);
    poses.push_back(PlacedRoad::After(start, startPose));
    std::vector<int> order, deepest;
    std::vector<bool> used(drawn.size(), false);
    bool outOfTries = false;

    // Apart from every placed road but the last one, its neighbour.
    auto fits = [&](const PlacedRoad& road) {
        for (size_t i = 0; i + 1 < placed.size(); ++i)
            if (road.Overlaps(placed[i], clearance)) return false;
        return true;
    };
    // Candidates are taken in drawn order, so the draw itself is tried first. With five pieces and
    // a length of 3 that is 0, 1, 2; if only the level end crosses that road, piece 2 is taken
    // back and 0, 1, 3 is tried next.
    std::function<bool()> search = [&]() -> bool {
        if (static_cast<int>(order.size()) == length) {
            ++result.tries;
            return fits(PlacedRoad::Place(end, poses.back()));
        }
        for (size_t c = 0; c < drawn.size(); ++c) {
            if (used[c]) continue;
            // The number of orders grows factorially, hence the limit. The flag makes the outer
            // calls stop too, instead of moving on to their next candidate.
            if (++result.tries > maxTries) {
                outOfTries = true;
                return false;
            }
            PlacedRoad road = PlacedRoad::Place(*drawn[c], poses.back());
            if (!fits(road)) continue;
            const RoadPose next = PlacedRoad::After(*drawn[c], poses.back());
            placed.push_back(std::move(road));
            poses.push_back(next);
            order.push_back(static_cast<int>(c));
            used[c] = true;
            // A copy, since a failed search empties order again. Among equally deep roads the
            // first stays.
            if (order.size() > deepest.size()) deepest = order;
            if (search()) return true;
            used[c] = false;
            order.pop_back();
            poses.pop_back();
            placed.pop_back();
            if (outOfTries) return false;
        }
        return false;
    };
    if (search()) {
        result.order = order;
        return result;
    }
    // The longest start of the deepest road found that the level-end piece still closes; the start
    // piece and the level end alone always do.
    result.complete = false;
    // A depth of 3 is tested as 3, 2, 1, 0 pieces, each road rebuilt from the start piece because
    // the search has undone its own.
    for (size_t keep = deepest.size() + 1; keep-- > 0;) {
        std::vector<PlacedRoad> roads{PlacedRoad::Place(start, startPose)};
        RoadPose pose = PlacedRoad::After(start, startPose);
        for (size_t i = 0; i < keep; ++i) {
            roads.push_back(PlacedRoad::Place(*drawn[static_cast<size_t>(deepest[i])], pose));
            pose = PlacedRoad::After(*drawn[static_cast<size_t>(deepest[i])], pose);
        }
        const PlacedRoad last = PlacedRoad::Place(end, pose);
        bool ok = true;
        // The last kept road is left out as the level end's neighbour, as in fits.
        for (size_t i = 0; i + 1 < roads.size() && ok; ++i) ok = !last.Overlaps(roads[i], clearance);
        if (ok || keep == 0) {
            result.order.assign(deepest.begin(), deepest.begin() + static_cast<long>(keep));
            return result;
        }
    }
    return result;
}
