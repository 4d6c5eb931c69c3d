#include "levels/LevelScript.h"

#include <string>

#include "camera/CameraManager.h"
#include "flow/GameEvents.h"
#include "flow/GameManager.h"
#include "levels/LevelGeometry.h"
#include "levels/LevelManager.h"
#include "levels/Platform.h"
#include "levels/ProceduralPool.h"
#include "levels/RoadLayout.h"
#include "levels/ThemeChanger.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/tween/Tween.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/Eggy.h"
#include "train/FollowedController.h"
#include "ui/ProgressBarManager.h"

namespace {

// The first mesh renderer in a piece's active hierarchy, depth-first: a piece without one breaks the
// template contract.
SplineMeshRenderer& RendererOf(eng::GameObject& piece) {
    auto* renderer = piece.GetComponentInChildren<SplineMeshRenderer>();
    if (!renderer) throw eng::NullReferenceError("piece '" + piece.name + "' has no SplineMeshRenderer");
    // The joins, the extrusion and the train all read the renderer's spline.
    if (!renderer->GetComponent<Spline>())
        throw eng::NullReferenceError("piece '" + piece.name + "': the SplineMeshRenderer on '" +
                                      renderer->gameObject().name + "' has no Spline beside it");
    return *renderer;
}

const Pool* FirstPoolWithPieces(const ProceduralPool& pool) {
    for (const Pool& candidate : pool.Pools)
        if (!candidate.typeFreeObjects.empty()) return &candidate;
    return nullptr;
}

}  // namespace

void LevelScript::Start() {
    // A level whose road cannot be assembled would leave the screen empty and every per-frame
    // component failing: it is reported once and the manager moves on to the next level.
    try {
        currentTheme = LevelManager::Instance()->GetLevelTheme();
        if (!currentTheme) throw eng::NullReferenceError("the theme pool entry is empty");
        currentTheme->GetThemeList();
        GenerateLevel();
    } catch (const std::exception& e) {
        eng::Ref<LevelManager> levels = LevelManager::Instance();
        if (!levels) throw;
        levels->LevelCannotBeBuilt(*this, e.what());
    }
}

std::vector<eng::TemplateRef>& LevelScript::Suffle(std::vector<eng::TemplateRef>& list) {
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        const int j = eng::Random::Range(i, count);
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
    }
    return list;
}

eng::GameObject& LevelScript::PlacePiece(const eng::Template& piece, eng::Transform& anchor) {
    eng::GameObject& placed =
        eng::Instantiate(piece, anchor.position(), anchor.rotation(), _levelRoadParent.Get());
    eng::Transform& p = placed.transform();
    const eng::Vec3 entry = p.GetChild(1).localPosition();
    const eng::Vec3 scale = p.localScale();
    // The sideways term is unscaled, as the pieces were authored for; with unscaled pieces the
    // entry marker lands exactly on the anchor.
    p.SetPosition(p.position() - (p.forward() * (entry.z * scale.z) + p.right() * entry.x));
    p.SetPosition(p.position() - p.up() * (entry.y * scale.y));
    _splineMeshRenderers.emplace_back(&RendererOf(placed));
    DressDecor(placed);
    return placed;
}

void LevelScript::DressDecor(eng::GameObject& piece) {
    eng::Transform* decor = piece.transform().Find("Decor");
    if (!decor || !currentTheme || currentTheme->decorItems.empty()) return;
    // Variants are taken in turn, not drawn: decor must not move the random stream that play uses.
    std::map<std::string, size_t> turn;
    std::vector<eng::Ref<eng::Transform>> items;
    for (int i = 0; i < decor->childCount(); ++i) items.emplace_back(&decor->GetChild(i));
    for (auto& ref : items) {
        eng::Transform& item = *ref;
        const auto* variants = currentTheme->DecorVariantsOf(item.gameObject().name);
        if (!variants) continue;
        const eng::TemplateRef& variant = (*variants)[turn[item.gameObject().name]++ % variants->size()];
        if (!variant) continue;
        eng::Transform& placed = eng::Instantiate(*variant, decor).transform();
        placed.SetLocalPosition(item.localPosition());
        placed.SetLocalRotation(item.localRotation());
        placed.SetLocalScale(item.localScale());
        // Out of sight at once; removed with the frame's other destructions.
        item.gameObject().SetActive(false);
        eng::World::Current().Destroy(item.gameObject());
    }
}

void LevelScript::GenerateLevel() {
    ClearPreviousRoad();
    ProceduralPool& pool = *ProceduralPool::Instance();
    std::vector<eng::TemplateRef> pieces = DrawPieces(pool);
    PlaceStartPiece(pool);
    PlaceRoadPieces(pool, pieces);
    JoinAndExtrudeRoad();
    eng::GameObject& player = PlaceTrain();
    ReadCameraPresets();
    HandRoadToTrain(player);
    ShowBeforeGameScreen();
}

void LevelScript::ClearPreviousRoad() {
    eng::World& world = eng::World::Current();
    eng::Transform& roadParent = *_levelRoadParent;
    eng::Transform* container = roadParent.parent();
    if (!container) throw eng::NullReferenceError("the road parent has no parent");
    // Everything active below the road parent's parent, taken before anything else changes. Each
    // object goes with everything below it, so the walk takes the topmost ones, in the order of the
    // hierarchy: the container's children and, in the road parent's place, the road parent's own.
    std::vector<eng::Ref<eng::Transform>> old;
    auto collect = [&](auto& self, const eng::Transform& parent) -> void {
        for (eng::Transform* child : parent.children()) {
            if (!child->gameObject().activeInHierarchy()) continue;
            if (child == &roadParent)
                self(self, *child);
            else
                old.emplace_back(child);
        }
    };
    if (container->gameObject().activeInHierarchy()) collect(collect, *container);
    eng::Tweens().KillAll(false);
    _splineMeshRenderers.clear();
    currentTheme = LevelManager::Instance()->GetLevelTheme();
    currentTheme->GetThemeList();
    // Removal takes effect at the end of the frame; the new pieces are placed in this one.
    for (auto& ref : old)
        if (eng::Transform* t = ref.Get(); t && t != &roadParent && t != container)
            world.Destroy(t->gameObject());
}

std::vector<eng::TemplateRef> LevelScript::DrawPieces(ProceduralPool& pool) {
    LevelManager& levels = *LevelManager::Instance();
    levelData = levels.currentTheme->GetLevelDataContainer();
    std::vector<eng::TemplateRef> pieces = pool.GetPool(levelData.poolType);
    if (pieces.empty()) {
        const Pool* stand = FirstPoolWithPieces(pool);
        if (levels.FirstTimeEmpty(levelData.poolType)) {
            std::string message =
                std::string("pool ") + ToString(levelData.poolType) +
                (pool.HasPool(levelData.poolType) ? " has no pieces" : " is not in the scene");
            message += stand ? std::string("; its levels are built from pool ") + ToString(stand->type)
                             : std::string("; no pool has pieces, its levels have no road");
            eng::Log::Warning("LevelScript", message);
        }
        if (stand) {
            levelData.poolType = stand->type;
            pieces = stand->typeFreeObjects;
        }
    }
    Suffle(pieces);
    return pieces;
}

void LevelScript::PlaceStartPiece(ProceduralPool& pool) {
    // The start piece stands 0.14 units above the origin, unrotated, whatever the level's pose.
    eng::TemplateRef startTemplate = pool.GetStart();
    if (!startTemplate) throw eng::NullReferenceError("the pool has no start piece");
    eng::GameObject& start = eng::Instantiate(*startTemplate, eng::Vec3(0, 1, 0) * 0.14f,
                                              eng::Quat(1, 0, 0, 0), _levelRoadParent.Get());
    _splineMeshRenderers.emplace_back(&RendererOf(start));
    DressDecor(start);
    _start = eng::Ref<eng::Transform>(&start.transform());
}

void LevelScript::PlaceRoadPieces(ProceduralPool& pool, const std::vector<eng::TemplateRef>& pieces) {
    // A rebuild of a level already played keeps its length.
    if (!_levelIsDone) _levelLenght = levelData.levelLength;
    // A road shorter than its description asks for plays (and can be won) in seconds: say so.
    const std::string asked = "level " + std::to_string(LevelManager::LevelCount + 1) + " asks for " +
                              std::to_string(_levelLenght) + " pieces of pool " + ToString(levelData.poolType);
    if (_levelLenght < 0) {
        eng::Log::Warning("LevelScript", asked + "; a length cannot be negative, the road has none");
        _levelLenght = 0;
    }
    if (_levelLenght > static_cast<int>(pieces.size())) {
        eng::Log::Warning("LevelScript", asked + (pool.HasPool(levelData.poolType)
                                                      ? ", which has " + std::to_string(pieces.size())
                                                      : ", which the scene does not have") +
                                             "; the road is shorter");
        _levelLenght = static_cast<int>(pieces.size());
    }
    eng::TemplateRef endTemplate = pool.GetLevelEnd();
    if (!endTemplate) throw eng::NullReferenceError("the pool has no level-end piece");
    const std::vector<int> order = ArrangePieces(pool, pieces, endTemplate);
    eng::Transform* anchor = &_start->GetChild(0);
    for (int index : order)
        anchor = &PlacePiece(*pieces[static_cast<size_t>(index)], *anchor).transform().GetChild(0);
    levelEnd = eng::Ref<eng::Transform>(&PlacePiece(*endTemplate, *anchor).transform());
}

std::vector<int> LevelScript::ArrangePieces(ProceduralPool& pool, const std::vector<eng::TemplateRef>& pieces,
                                            const eng::TemplateRef& endTemplate) {
    std::vector<int> asDrawn(static_cast<size_t>(_levelLenght));
    for (int i = 0; i < _levelLenght; ++i) {
        if (!pieces[static_cast<size_t>(i)])
            throw eng::NullReferenceError("pool entry " + std::to_string(i) + " is empty");
        asDrawn[static_cast<size_t>(i)] = i;
    }
    // Pieces whose road cannot be read are placed as drawn, with nothing to compare.
    std::vector<const PieceFootprint*> shapes;
    const PieceFootprint* start = PieceFootprint::OfCached(pool.GetStart());
    const PieceFootprint* last = PieceFootprint::OfCached(endTemplate);
    for (const eng::TemplateRef& piece : pieces) {
        const PieceFootprint* shape = PieceFootprint::OfCached(piece);
        if (!shape) return asDrawn;
        shapes.push_back(shape);
    }
    if (!start || !last) return asDrawn;
    const RoadPose startPose{_start->GetComponentInChildren<Spline>()->transform().position(),
                             _start->GetComponentInChildren<Spline>()->transform().rotation()};
    RoadArrangement arranged = ArrangeRoad(*start, startPose, shapes, _levelLenght, *last);
    if (!arranged.complete) {
        eng::Log::Warning("LevelScript", "level " + std::to_string(LevelManager::LevelCount + 1) + ": no road of " +
                                             std::to_string(_levelLenght) + " pieces of pool " +
                                             ToString(levelData.poolType) + " without a crossing in " +
                                             std::to_string(arranged.tries) + " tries; the road has " +
                                             std::to_string(arranged.order.size()) + " pieces");
        _levelLenght = static_cast<int>(arranged.order.size());
    } else if (arranged.order != asDrawn) {
        eng::Log::Info("LevelScript", "level " + std::to_string(LevelManager::LevelCount + 1) +
                                          ": the drawn road would cross itself; rearranged in " +
                                          std::to_string(arranged.tries) + " tries");
    }
    return arranged.order;
}

void LevelScript::JoinAndExtrudeRoad() {
    // Each join moves the next renderer's object onto the end of its already joined predecessor, so
    // the joins go in road order and every mesh is extruded only once all are in place.
    for (size_t i = 0; i + 1 < _splineMeshRenderers.size(); ++i) {
        Spline& spline = *_splineMeshRenderers[i]->GetComponent<Spline>();
        spline.ConnectTarget(_splineMeshRenderers[i + 1]->gameObject());
    }
    for (auto& renderer : _splineMeshRenderers) renderer->ExtrudeMesh();
    LayGround(*this, ProceduralPool::Instance()->Ground);
}

eng::GameObject& LevelScript::PlaceTrain() {
    // The train at the start of the first spline.
    Spline& first = *_splineMeshRenderers.front()->GetComponent<Spline>();
    eng::TemplateRef train = LevelManager::Instance()->followedPrefab;
    if (!train) throw eng::NullReferenceError("LevelManager has no train template (followedPrefab)");
    eng::GameObject& player =
        eng::Instantiate(*train, first.GetPoint(0), first.GetRotation(0), _levelRoadParent.Get());
    _player = eng::Ref<eng::Transform>(&player.transform());
    currentFollowController =
        eng::Ref<FollowedController>(player.GetComponentInChildren<FollowedController>());
    currentSplineFollower = eng::Ref<SplineFollower>(player.GetComponentInChildren<SplineFollower>());
    return player;
}

void LevelScript::ReadCameraPresets() {
    // The first preset per camera type wins; the map is never cleared. Every piece with its own
    // anchors (a loop, a spiral, a bridge) brings them, in road order, and the train's come last: a
    // later stunt must not be watched from an anchor carried by the train.
    //
    const std::vector<const Platform*> platforms = Platform::InHierarchyBelow(gameObject());
    if (platforms.empty()) throw eng::NullReferenceError("the level has no Platform");
    for (const Platform* platform : platforms)
        for (const PlayerAngle& angle : platform->playerAngles) CamTypeToPlayerAngles.emplace(angle.type, angle);
}

void LevelScript::HandRoadToTrain(eng::GameObject& player) {
    Eggy* firstEgg = player.GetComponentInChildren<Eggy>();
    if (!firstEgg) throw eng::NullReferenceError("the train has no egg");
    firstEgg->SetFirstEgg(*currentFollowController);
    for (auto& renderer : _splineMeshRenderers)
        currentSplineFollower->splines.emplace_back(renderer->GetComponent<Spline>());
}

void LevelScript::ShowBeforeGameScreen() {
    // The camera is on the new road's anchor in the frame the road is built.
    currentFollowController->RegisterCameraAngles(*this);
    ProgressBarManager::Instance()->SetData(_start, levelEnd, _player);
    GameManager::I().Require();
    GameManager::CanPlay = false;
    if (levelColorTheme)
        ThemeChanger::I()->ApplyTheme(levelColorTheme);
    else
        ThemeChanger::I()->ChangeTheme(currentTheme);
    ProgressBarManager::Instance()->SetBeforeGameProgressBar();
    _levelIsDone = true;
    const LevelManager& levels = LevelManager::Instance().Require();
    eng::Log::Info("LevelScript", "level " + std::to_string(LevelManager::LevelCount + 1) + ": theme " +
                                      std::to_string(levels.bonusLevelIndex) + ", pool " +
                                      ToString(levelData.poolType) + ", " + std::to_string(_levelLenght) +
                                      " pieces");
    GameEvents::Raise(events::LevelReady{LevelManager::LevelCount + 1, levels.bonusLevelIndex, levels.CurrentIsBonus(),
                                         ToString(levelData.poolType), _levelLenght});
}

void LevelScript::ChangeCam(CamType type) {
    auto it = CamTypeToPlayerAngles.find(type);
    if (it == CamTypeToPlayerAngles.end())
        throw eng::KeyNotFoundError("no camera preset for type " + std::to_string(static_cast<int>(type)));
    const PlayerAngle& angle = it->second;
    CameraManager::Instance()->ChangeLerpTargetTransform(
        angle.transform, eng::Ref<eng::Transform>(&currentSplineFollower->transform()), angle.posLerpSpeed,
        angle.rotLerpSpeed);
}

void LevelScript::Describe(eng::FieldList<LevelScript>& f) {
    f.Add("_levelRoadParent", &LevelScript::_levelRoadParent)
        .Add("currentPlace", &LevelScript::currentPlace)
        .Add("levelColorTheme", &LevelScript::levelColorTheme);
}
