// The project's generated textures and interface sprites: each committed PNG with a parameter file in
// assets/Textures/src or assets/Sprites/src is exactly what spritetool draws from it, and bad
// parameters are named.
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
    // Names the output files, so that none overwrites another, and counts the parameter files
    // seen. The last check wants at least 12 + 4 + 9 = 25, so the test cannot pass by finding next
    // to nothing.
    int checked = 0;
    // Textures of the 3D scene, and the interface's sprites.
    for (const char* kind : {"Textures", "Sprites"}) {
        const fs::path folder = fs::path(EGGTRAIN_ASSETS_DIR) / kind;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "src")) {
            if (entry.path().extension() != ".json") continue;
            SCOPED_TRACE(entry.path().string());
            // Keeps the subfolder: src/a/b.json becomes a/b.png, looked for in the folder that
            // holds src.
            const fs::path relative = fs::relative(entry.path(), folder / "src").replace_extension(".png");
            const std::string out = dir.path() + "/" + std::to_string(checked) + ".png";
            const ProcessResult r = RunProcess(std::string(EGGTRAIN_SPRITETOOL) + " build '" +
                                               entry.path().string() + "' '" + out + "'");
            // Without an output there is nothing to compare, so a failed build ends the test here
            // with the tool's own message.
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const fs::path committed = folder / relative;
            ASSERT_TRUE(fs::exists(committed)) << "run: spritetool build " << entry.path() << " " << committed;
            // Compares the files byte for byte, so a different PNG encoding of the same pixels
            // fails too. A mismatch does not stop the loop: one run can list several outdated
            // images.
            EXPECT_EQ(ReadAll(out), ReadAll(committed))
                << "rebuild with: spritetool build " << entry.path() << " " << committed;
            ++checked;
        }
    }
    // A face per expression, the four sound toggles, and the interface's markers, icons and buttons.
    EXPECT_GE(checked, 12 + 4 + 9);
}

TEST(TexturesTest, BadParametersAreNamed) {
    TempDir dir;
    // Each text is a whole parameter file, and the tool's output must contain the string beside
    // it. In the rect case, the radius of 3 is more than half the side of 4.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"width": 0})", "width and height"},
        {R"({"shapes": [{"shape": "star"}]})", "shapes[0]: shape: 'star'"},
        {R"({"shapes": [{"shape": "ellipse", "radii": [0, 1]}]})", "shapes[0]: radii"},
        {R"({"shapes": [{"shape": "rect", "size": [4, 4], "radius": 3}]})", "radius"},
        {R"({"shapes": [{"shape": "polygon", "points": [[0, 0], [1, 1]]}]})", "3 or more points"},
        {R"({"colour": "#FFFFFF"})", "colour"},
        {R"({"shapes": [{"shape": "text", "text": ""}]})", "shapes[0]: text must not be empty"},
        {R"({"shapes": [{"shape": "text", "text": "Egg", "font": "/nonexistent/Font.ttf"}]})",
         "shapes[0]: font: cannot read /nonexistent/Font.ttf"},
        {R"([1])", "JSON object"},
    };
    for (const auto& [text, mention] : cases) {
        SCOPED_TRACE(text);
        dir.Write("bad.json", text);
        const ProcessResult r = RunProcess(std::string(EGGTRAIN_SPRITETOOL) + " build " + dir.path() +
                                           "/bad.json " + dir.path() + "/bad.png");
        // Exactly 1, not just non-zero: a crash that ends with another code must not pass as a
        // refusal.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.output, HasSubstr(mention));
        EXPECT_FALSE(fs::exists(dir.path() + "/bad.png"));
    }
}

}  // namespace
}  // namespace eng::test
