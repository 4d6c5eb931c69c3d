// The composition root's world: the services it installs, and the random helpers, follow whichever
// world is current, also when worlds are nested (a test's world inside another's) and after one goes.
#include <gtest/gtest.h>

#include "platform/EngineServices.h"
#include "platform/core/Errors.h"
#include "platform/core/Random.h"

namespace {

using namespace eng;

TEST(EngineServicesTest, ServicesAndRandomNumbersFollowTheCurrentWorld) {
    RandomSource outerDraws(5), innerDraws(9);
    {
        EngineWorld outer;
        outer.random().Seed(5);
        EXPECT_EQ(Random::Range(0, 1 << 30), outerDraws.Range(0, 1 << 30));
        {
            EngineWorld inner;
            inner.random().Seed(9);
            EXPECT_EQ(Random::Range(0, 1 << 30), innerDraws.Range(0, 1 << 30));
            EXPECT_EQ(&World::Current().tweens(), &inner.tweens());
            EXPECT_EQ(&Prefs(), &inner.settings());
        }
        // The outer world's own sequence goes on where it was.
        EXPECT_EQ(Random::Range(0, 1 << 30), outerDraws.Range(0, 1 << 30));
        EXPECT_EQ(&Content(), &outer.content());
    }
    EXPECT_THROW(Random::value(), NullReferenceError);
}

TEST(EngineServicesTest, AWorldWithoutServicesRunsFramesAndNamesWhatItLacks) {
    World bare;
    bare.Step(1.0 / 60.0);
    EXPECT_FALSE(bare.hasServices());
    try {
        bare.tweens();
        FAIL() << "a bare world handed out tweens";
    } catch (const NullReferenceError& e) {
        EXPECT_STREQ(
            e.what(),
            "this world has no tweens: it was made without the engine's services (eng::EngineWorld)");
    }
    EXPECT_THROW(bare.settings(), NullReferenceError);
    EXPECT_THROW(bare.content(), NullReferenceError);
}

}  // namespace
