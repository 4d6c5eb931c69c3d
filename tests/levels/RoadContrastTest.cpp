// The road stands out from the ground in every palette: a stretch of road on the ground, coloured
// from the theme asset and lit by the game's sun and sky, is drawn off-screen and the two colours are
// read back from the picture; their luminance contrast is at least 1.5.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "../platform/gfx/GlFixture.h"
#include "levels/Register.h"
#include "levels/ThemeScriptable.h"
#include "platform/content/Content.h"

namespace eng::test {
namespace {

// Relative luminance of an sRGB colour (0..1 channels).
float Luminance(const Color& c) {
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
}

float Contrast(const Color& a, const Color& b) {
    const float la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

class RoadContrastTest : public GlTest {};

TEST_F(RoadContrastTest, TheRoadStandsOutFromTheGroundInEveryPalette) {
    RegisterLevelComponents();
    ContentLibrary& content = world.world().content();
    content.SetRoot(EGGTRAIN_ASSETS_DIR);
    auto environment = LoadMaterial(content, "Materials/Environment");
    ASSERT_TRUE(environment.ok()) << environment.error();
    auto road = LoadMaterial(content, "Materials/Road");
    ASSERT_TRUE(road.ok()) << road.error();

    auto env = std::make_shared<Material>(*environment.value());
    world.Create("Environment").AddComponent<RenderEnvironment>().material = env;
    auto groundMaterial = MakeMaterial(Color(1.0f));
    auto roadMaterial = MakeMaterial(road.value()->GetColor("_Color"));
    // The game's road: 4 units wide on a wide ground, seen from behind and above.
    Box("Ground", Vec3(0, -0.5f, 20), Vec3(200, 1, 200), {groundMaterial});
    Box("Road", Vec3(0, 0.05f, 20), Vec3(4, 0.1f, 60), {roadMaterial});
    Camera& camera = MakeCamera(Vec3(0, 7, -6), Vec3(0, 0, 8));

    int palettes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(EGGTRAIN_ASSETS_DIR) / "Themes")) {
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        auto theme = content.LoadAsset<ThemeScriptable>("Themes/" + name);
        ASSERT_TRUE(theme.ok()) << theme.error();
        const auto& colors = theme.value()->newGroupColors;
        ASSERT_TRUE(colors.count(GroupType::Ground) && colors.count(GroupType::Road)) << "a ground and a road colour";
        groundMaterial->SetColor(colors.at(GroupType::Ground));
        roadMaterial->SetColor(colors.at(GroupType::Road));
        for (auto [group, property] : {std::pair{GroupType::SkyBoxLow, "_SkyLow"}, {GroupType::SkyBoxHigh, "_SkyHigh"},
                                       {GroupType::S_RendererFog, "_FogColor"}})
            if (colors.count(group)) env->SetColor(property, colors.at(group));
        Draw();
        const Color onRoad = PixelAt(camera, Vec3(0, 0.1f, 8));
        // Both sides: the sun comes from the left, the road's shadow (if any) falls to its right.
        const Color left = PixelAt(camera, Vec3(-5, 0, 8)), right = PixelAt(camera, Vec3(5, 0, 8));
        const float contrast = std::min(Contrast(onRoad, left), Contrast(onRoad, right));
        EXPECT_GE(contrast, 1.5f) << "road luminance " << Luminance(onRoad) << ", ground " << Luminance(left) << " and "
                                  << Luminance(right);
        ++palettes;
    }
    EXPECT_GE(palettes, 25);
}

}  // namespace
}  // namespace eng::test
