// Image files are read like all content and their size is checked before anything is decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TempDir.h"
#include "platform/gfx/Device.h"

namespace {

using ::testing::HasSubstr;

// A PNG whose header claims width × height; there are no pixels behind it.
std::string PngHeader(unsigned width, unsigned height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the leading zero bytes; built from the bare literal, the string
    // would end at the first zero.
    png += std::string("\0\0\0\x0dIHDR", 8);
    // Both numbers go in with the highest byte first, as PNG stores them: 16384 is 0x4000 and
    // becomes 00 00 40 00.
    for (const unsigned v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
    png += std::string("\x08\x06\0\0\0", 5);
    png += std::string(4, '\0');
    png += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return png;
}

TEST(ImageDecodeTest, HugeClaimsPipesAndJunkAreRefusedBeforeDecoding) {
    eng::test::TempDir dir;
    dir.Write("huge.png", PngHeader(16384, 16384));
    dir.Write("wide.png", PngHeader(9000, 4));
    dir.Write("junk.png", "not a picture");
    // No process writes to this pipe, so a plain blocking open for reading would hang the test.
    // The decoder has to look at the kind of file first.
    ASSERT_EQ(::mkfifo(dir.File("pipe.png").c_str(), 0644), 0);
    struct Case {
        const char* file;
        const char* mentions;
    };
    const Case cases[] = {{"huge.png", "16384x16384 pixels is larger than an image may be"},
                          {"wide.png", "9000x4 pixels"},
                          {"junk.png", "junk.png"},
                          {"pipe.png", "not a regular file"},
                          {"none.png", "file not found"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto image = eng::gfx::DecodeImageFile(dir.File(c.file));
        ASSERT_FALSE(image.ok());
        EXPECT_THAT(image.error(), HasSubstr(c.mentions));
    }
    // A real picture has to pass, or a decoder that refuses everything would satisfy the cases
    // above.
    auto logo = eng::gfx::DecodeImageFile(std::string(EGGTRAIN_ASSETS_DIR) + "/Textures/Logo.png");
    ASSERT_TRUE(logo.ok()) << logo.error();
    EXPECT_EQ(logo.value().width, 1000);
    // Four bytes per pixel, with no padding between rows: 2,880,000 bytes.
    EXPECT_EQ(logo.value().rgba.size(), 1000u * 720u * 4u);
}

}  // namespace
