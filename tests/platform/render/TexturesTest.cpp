// The project's generated textures: each committed PNG with a parameter file in
// assets/Textures/src and assets/Sprites/src is exactly what spritetool draws from it, and bad parameters are named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "TestWorld.h"

namespace eng::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TexturesTest, CommittedTexturesMatchTheirParameterFiles) {
    TempDir dir;
    int checked = 0;
    // Textures of the 3D scene, and the interface's sprites.
    for (const char* kind : {"Textures", "Sprites"}) {
        const fs::path folder = fs::path(EGGTRAIN_ASSETS_DIR) / kind;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "src")) {
            if (entry.path().extension() != ".json") continue;
            SCOPED_TRACE(entry.path().string());
            const fs::path relative = fs::relative(entry.path(), folder / "src").replace_extension(".png");
            const std::string out = dir.path() + "/" + std::to_string(checked) + ".png";
            const ProcessResult r = RunProcess(std::string(EGGTRAIN_SPRITETOOL) + " build '" +
                                               entry.path().string() + "' '" + out + "'");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const fs::path committed = folder / relative;
            ASSERT_TRUE(fs::exists(committed)) << "run: spritetool build " << entry.path() << " " << committed;
            EXPECT_EQ(ReadAll(out), ReadAll(committed))
                << "rebuild with: spritetool build " << entry.path() << " " << committed;
            ++checked;
        }
    }
    EXPECT_GE(checked, 12 + 9) << "a face per expression, and the interface's markers, icons and buttons";
}

TEST(TexturesTest, BadParametersAreNamed) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {R"({"width": 0})", "width and height"},
        {R"({"shapes": [{"shape": "star"}]})", "shapes[0]: shape: 'star'"},
        {R"({"shapes": [{"shape": "ellipse", "radii": [0, 1]}]})", "shapes[0]: radii"},
        {R"({"shapes": [{"shape": "rect", "size": [4, 4], "radius": 3}]})", "radius"},
        {R"({"colour": "#FFFFFF"})", "colour"},
        {R"([1])", "JSON object"},
    };
    for (const auto& [text, mention] : cases) {
        SCOPED_TRACE(text);
        dir.Write("bad.json", text);
        const ProcessResult r = RunProcess(std::string(EGGTRAIN_SPRITETOOL) + " build " + dir.path() +
                                           "/bad.json " + dir.path() + "/bad.png");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.output, HasSubstr(mention));
        EXPECT_FALSE(fs::exists(dir.path() + "/bad.png"));
    }
}

}  // namespace
}  // namespace eng::test
