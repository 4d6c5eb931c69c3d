// A level's camera presets are read from its Platforms in hierarchy order, found without walking the
// level: the same components, in the same order, as a walk of the hierarchy finds.
#include "GameFixture.h"
#include "levels/Platform.h"

namespace {

class PlatformTest : public GameFixture {};

TEST_F(PlatformTest, PlatformsBelowAnObjectComeInHierarchyOrder) {
    eng::World& w = *world;
    eng::GameObject& level = w.CreateObject("Level");
    eng::GameObject& road = w.CreateObject("Road", &level.transform());
    // Made in an order unlike the hierarchy's: a later sibling first, a child before its parent's
    // own Platform, and one inserted in front of its siblings.
    eng::GameObject& second = w.CreateObject("Second", &road.transform());
    const Platform& deep = w.CreateObject("Deep", &w.CreateObject("Mid", &second.transform()).transform())
                               .AddComponent<Platform>();
    const Platform& onSecond = second.AddComponent<Platform>();
    const Platform& onSecondToo = second.AddComponent<Platform>();
    eng::GameObject& first = w.CreateObject("First", &road.transform());
    first.transform().SetSiblingIndex(0);
    const Platform& onFirst = first.AddComponent<Platform>();
    const Platform& onLevel = level.AddComponent<Platform>();
    // Left out: an inactive object's, and one outside the level.
    eng::GameObject& hidden = w.CreateObject("Hidden", &road.transform());
    hidden.AddComponent<Platform>();
    hidden.SetActive(false);
    w.CreateObject("Elsewhere").AddComponent<Platform>();
    // A Platform marked for destruction stays until the end of the frame, as in a walk.
    eng::GameObject& doomed = w.CreateObject("Doomed", &road.transform());
    const Platform& onDoomed = doomed.AddComponent<Platform>();
    w.Destroy(doomed);

    const std::vector<const Platform*> expected{&onLevel, &onFirst, &onSecond, &onSecondToo, &deep, &onDoomed};
    EXPECT_EQ(Platform::InHierarchyBelow(level), expected);
    std::vector<const Platform*> walked;
    for (Platform* p : level.GetComponentsInChildren<Platform>()) walked.push_back(p);
    EXPECT_EQ(walked, expected);

    // Once the frame removes it, it is gone; the rest are unchanged.
    Frames(1);
    EXPECT_EQ(Platform::InHierarchyBelow(level),
              (std::vector<const Platform*>{&onLevel, &onFirst, &onSecond, &onSecondToo, &deep}));
    EXPECT_TRUE(Platform::InHierarchyBelow(second.transform().GetChild(0).gameObject()).size() == 1);
}

}  // namespace
