#pragma once
// The component on the root of every level template. On the level's first frame it selects the
// theme, loads its progress and takes the level description (pool and road length) that the road
// is assembled from.
#include <memory>

#include "levels/ThemeList.h"
#include "platform/content/Fields.h"
#include "platform/scene/World.h"

class LevelScript : public eng::Component {
public:
    eng::Ref<eng::Transform> _levelRoadParent;
    int _levelLenght = 0;
    bool _levelIsDone = false;
    std::shared_ptr<ThemeList> currentTheme;
    LevelDataContainer levelData;
    int currentPlace = 1;

    std::shared_ptr<ThemeList> GetLevelTheme() const { return currentTheme; }
    eng::Ref<eng::Transform> GetRoadParent() const { return _levelRoadParent; }
    const LevelDataContainer& GetLevelData() const { return levelData; }

    static void Describe(eng::FieldList<LevelScript>& f) {
        f.Add("_levelRoadParent", &LevelScript::_levelRoadParent).Add("currentPlace", &LevelScript::currentPlace);
    }

protected:
    void Start() override;

private:
    // The assembly; this issue selects the theme and the level description.
    void GenerateLevel();
};
