#pragma once
// The component on the root of every level template. On the level's first frame it selects the
// theme and assembles the road: the start piece, a shuffled draw of pool pieces chained exit to
// entry, the level-end piece, their splines joined and their meshes extruded, and the train placed at
// the start of the first spline with the road's splines handed to its master follower.
//
// Piece template contract: child 0 is the exit anchor (where the next piece goes), child 1 the entry
// marker (the point brought onto the previous exit; unused on the start piece), and the first
// SplineMeshRenderer found depth-first carries the piece's spline on the same object.
#include <map>
#include <memory>
#include <vector>

#include "camera/CamType.h"
#include "levels/ThemeList.h"
#include "platform/content/Content.h"

class FollowedController;
class ProceduralPool;
class SplineFollower;
class SplineMeshRenderer;

class LevelScript : public eng::Component {
public:
    eng::Ref<eng::Transform> _start;
    eng::Ref<eng::Transform> levelEnd;
    eng::Ref<eng::Transform> _player;
    eng::Ref<eng::Transform> _levelRoadParent;
    int _levelLenght = 0;
    bool _levelIsDone = false;
    eng::Ref<FollowedController> currentFollowController;
    std::vector<eng::Ref<SplineMeshRenderer>> _splineMeshRenderers;
    std::shared_ptr<ThemeList> currentTheme;
    LevelDataContainer levelData;
    eng::Ref<SplineFollower> currentSplineFollower;
    std::map<CamType, PlayerAngle> CamTypeToPlayerAngles;
    int currentPlace = 1;
    // The colour theme of every level made from this template (the bonus levels'), instead of one
    // drawn from the theme's list; none on regular levels.
    eng::Asset<ThemeScriptable> levelColorTheme;

    std::shared_ptr<ThemeList> GetLevelTheme() const { return currentTheme; }
    eng::Ref<eng::Transform> GetRoadParent() const { return _levelRoadParent; }
    const LevelDataContainer& GetLevelData() const { return levelData; }

    // Switches the camera to this level's preset for type (key-not-found when there is none).
    void ChangeCam(CamType type);
    // The authoring action: rebuilds the road on this same level object.
    void GenerateLevelButton() { GenerateLevel(); }
    // Fisher-Yates over the whole list (the last step swaps the last element with itself).
    static std::vector<eng::TemplateRef>& Suffle(std::vector<eng::TemplateRef>& list);

    static void Describe(eng::FieldList<LevelScript>& f);

protected:
    void Start() override;

private:
    // The whole assembly, in this order: each step relies on what the steps before it placed.
    void GenerateLevel();
    // Clears the tweens, takes the theme and marks everything below the road's container (the old
    // road and train) for destruction at the end of the frame.
    void ClearPreviousRoad();
    // The level's pool of pieces, shuffled. A pool without pieces is warned about once per run and the
    // first pool with pieces stands in for it, so that such a level still has a road to play.
    std::vector<eng::TemplateRef> DrawPieces(ProceduralPool& pool);
    void PlaceStartPiece(ProceduralPool& pool);
    // The first _levelLenght drawn pieces, chained exit to entry after the start piece, then the
    // level-end piece.
    void PlaceRoadPieces(ProceduralPool& pool, const std::vector<eng::TemplateRef>& pieces);
    // The drawn pieces' order on the road (indexes into pieces, _levelLenght of them): as drawn unless
    // that road would cross itself, then the first order that does not (a shorter road, with one
    // warning, when none is found in the tries allowed).
    std::vector<int> ArrangePieces(ProceduralPool& pool, const std::vector<eng::TemplateRef>& pieces,
                                   const eng::TemplateRef& endTemplate);
    // Joins and extrudes the pieces' roads, then lays the ground under them.
    void JoinAndExtrudeRoad();
    eng::GameObject& PlaceTrain();
    void ReadCameraPresets();
    // The first egg joins the train, and the road's splines go to the train's master follower.
    void HandRoadToTrain(eng::GameObject& player);
    // The progress bar, the theme and the before-game state of the new level, and its log line.
    void ShowBeforeGameScreen();
    eng::GameObject& PlacePiece(const eng::Template& piece, eng::Transform& anchor);
    // Replaces the items of a piece's "Decor" child that the theme has variants for.
    void DressDecor(eng::GameObject& piece);
};
