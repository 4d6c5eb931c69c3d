// Results: a value or one message, and no way to read a value that is not there.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Result.h"

namespace eng {
namespace {

TEST(ResultTest, AFailureCarriesItsMessageAndRefusesToYieldAValue) {
    const Result<std::string> good(std::string("road"));
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "road");
    EXPECT_EQ(good->size(), 4u);

    auto bad = Result<std::string>::Fail("Levels/A.json: missing");
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Levels/A.json: missing");
    try {
        static_cast<void>(bad.value());
        FAIL() << "a failed result yielded a value";
    } catch (const BadResultAccess& e) {
        EXPECT_NE(std::string(e.what()).find("Levels/A.json: missing"), std::string::npos) << e.what();
    }
    EXPECT_THROW(static_cast<void>(*bad), BadResultAccess);

    const Result<void> done;
    EXPECT_TRUE(done.ok());
    const auto failed = Result<void>::Fail("disk full");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
}

}  // namespace
}  // namespace eng
