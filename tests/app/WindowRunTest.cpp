// The program with a window: off-screen pictures, and the fall-back to headless without a display.
#include <stb_image.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "app/GameApp.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each test starts the built program as a separate process and judges it by its exit code, its
// captured output and the files it leaves in the test's own temporary directory.
class WindowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tmp.path();
    }
    ProcessResult Run(const std::string& args) {
        // Removing both display variables keeps the child from finding an X11 or Wayland display,
        // so the tests behave the same on a desktop as on a machine without a screen.
        return RunProcess("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(EGGTRAIN_BINARY) + " --data-dir " +
                          dir + " " + args);
    }
    eng::test::TempDir tmp;
    std::string dir;
};

TEST_F(WindowRunTest, ScreenshotIsRenderedOffScreenAtTheWindowSize) {
    const std::string png = dir + "/shot.png";
    const ProcessResult r = Run("--screenshot " + png + " --frames 3 --window 180x320 --seed 1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int w = 0, h = 0, channels = 0;
    // stbi_info reads only the image header, so the size is checked without decoding pixels and
    // there is no buffer to free.
    ASSERT_TRUE(stbi_info(png.c_str(), &w, &h, &channels)) << r.output;
    EXPECT_EQ(w, 180);
    EXPECT_EQ(h, 320);
    EXPECT_NE(r.output.find("screenshot written to " + png), std::string::npos) << r.output;
}

// A run that ends before its frame count (the bot's levels are done) still draws the frame it writes.
TEST_F(WindowRunTest, ScreenshotOfABotRunShowsTheScreenItEndedOn) {
    const std::string png = dir + "/bot.png";
    const ProcessResult r = Run("--screenshot " + png + " --autoplay --levels 1 --window 90x160 --seed 1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int w = 0, h = 0, channels = 0;
    // The final 3 forces RGB output, so the buffer holds w * h * 3 bytes whatever the file stores;
    // channels receives the file's own count.
    unsigned char* p = stbi_load(png.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(p, nullptr) << r.output;
    long long sum = 0;
    for (int i = 0; i < w * h * 3; ++i) sum += p[i];
    stbi_image_free(p);
    // The mean over all colour bytes, here 90 * 160 * 3 = 43200 of them. The division drops the
    // fraction, so the mean must reach 41 of 255 to pass.
    EXPECT_GT(sum / (w * h * 3), 40) << "not a black picture";
}

// A picture in a chosen colour theme: its sky differs from the level's own theme; an unknown theme
// is named and nothing is drawn.
TEST_F(WindowRunTest, ThemeOptionRecoloursThePictureAndUnknownThemesAreNamed) {
    // Checks inside use EXPECT because ASSERT returns void and cannot be used in a lambda that
    // returns a value. A failed load therefore carries on and yields {0, 0, 0}. Both calls write
    // the same file, which works because the colour is copied out before the next run.
    auto topPixel = [&](const std::string& extra) {
        const std::string png = dir + "/theme.png";
        const ProcessResult r = Run("--screenshot " + png + " --frames " + std::to_string(kBootFrames + 30) + " --window 90x160 --seed 1 " + extra);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        int w = 0, h = 0, channels = 0;
        unsigned char* p = stbi_load(png.c_str(), &w, &h, &channels, 3);
        EXPECT_NE(p, nullptr) << r.output;
        std::array<int, 3> rgb{};
        // The middle of the top row, between the sound toggles: sky.
        if (p) {
            // Row 0 starts the buffer, so the offset is the column times three bytes: at width 90,
            // column 45 begins at byte 135.
            const unsigned char* at = p + (w / 2) * 3;
            rgb = {at[0], at[1], at[2]};
        }
        stbi_image_free(p);
        return rgb;
    };
    const auto own = topPixel("");
    const auto night = topPixel("--theme Night");
    // The three channels are summed, and night must be lower by more than 150, about 50 a channel:
    // a sum of 450 needs a night sum below 300.
    EXPECT_LT(night[0] + night[1] + night[2], own[0] + own[1] + own[2] - 150) << "the night sky is dark";

    const ProcessResult unknown = Run("--screenshot " + dir + "/x.png --frames 3 --theme Nowhere");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.output.find("--theme Nowhere"), std::string::npos) << unknown.output;
    // No other run in this test writes x.png, so its absence shows that this run drew nothing.
    EXPECT_FALSE(fs::exists(dir + "/x.png"));
}

TEST_F(WindowRunTest, WithoutADisplayTheGameSaysSoAndRunsHeadless) {
    // Without --screenshot the program wants a real window, which it cannot open here. It must
    // still exit with 0 and let the script bring it to the Ingame screen.
    const ProcessResult r = Run("--frames " + std::to_string(kBootFrames + 20) + " --script " + AfterBoot("start@5"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("running headless"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("screen Ingame"), std::string::npos) << r.output;
}

TEST(WindowOptions, WindowSizeFullscreenAndScreenshotAreParsed) {
    auto o = ParseArgs({"--window", "720x1280", "--fullscreen", "--screenshot", "a.png", "--frames", "9"});
    // The result is checked with ASSERT because the lines below read the options through it.
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->windowWidth, 720);
    EXPECT_EQ(o->windowHeight, 1280);
    EXPECT_TRUE(o->fullscreen);
    EXPECT_EQ(o->screenshot, "a.png");
    EXPECT_TRUE(o->framesGiven);
}

}  // namespace
