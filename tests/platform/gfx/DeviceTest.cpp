// The mipmap levels the device layer makes for smooth textures (it does not leave them to the GL).
#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/Device.h"

namespace eng::gfx {
namespace {

// An image of width × height whose red channel is given and whose other channels are fixed.
std::vector<uint8_t> Red(const std::vector<int>& red) {
    std::vector<uint8_t> out;
    for (int r : red) out.insert(out.end(), {static_cast<uint8_t>(r), 10, 200, 255});
    return out;
}

TEST(DeviceTest, MipmapLevelIsTheMeanOfTheTexelsItCovers) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<int> red;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"2 x 2 to one texel", 2, 2, {0, 100, 200, 40}, {85}},
        {"4 x 2 to two texels", 4, 2, {0, 0, 255, 255, 0, 0, 255, 255}, {0, 255}},
        {"a row halves along its length", 4, 1, {10, 20, 30, 50}, {15, 40}},
        {"a column halves along its height", 1, 4, {10, 20, 30, 50}, {15, 40}},
        {"an odd last column is left out", 3, 2, {10, 30, 255, 10, 30, 255}, {20}},
        {"rounded to nearest", 2, 1, {0, 1}, {1}},
        {"one texel stays one texel", 1, 1, {77}, {77}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        HalveImage(Red(c.red), c.width, c.height, 4, out);
        EXPECT_EQ(out, Red(c.expected)) << c.what;
        // One channel alone (glyph atlases) halves the same way.
        std::vector<uint8_t> alpha(c.red.begin(), c.red.end()), halved;
        HalveImage(alpha, c.width, c.height, 1, halved);
        EXPECT_EQ(halved, std::vector<uint8_t>(c.expected.begin(), c.expected.end())) << c.what << ", one channel";
    }
}

}  // namespace
}  // namespace eng::gfx
