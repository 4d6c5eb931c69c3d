// The frame guard: a hook that throws is logged against its object and component, and nothing
// else in the frame, or in the frames after, is held up by it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TestWorld.h"

namespace eng::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Throws from one chosen hook, the first time only; records every Update it finishes.
class Faulty : public Component {
public:
    Faulty() = default;
    // The name must match one passed to MaybeThrow below. A misspelt one matches no hook, and the
    // component would then never throw.
    explicit Faulty(std::string hook) : hook_(std::move(hook)) {}

protected:
    void Awake() override { MaybeThrow("Awake"); }
    void OnEnable() override { MaybeThrow("OnEnable"); }
    void Start() override { MaybeThrow("Start"); }
    void FixedUpdate() override { MaybeThrow("FixedUpdate"); }
    void Update() override {
        MaybeThrow("Update");
        // Reached when MaybeThrow returns, so the Update that throws leaves no event and the
        // following one does.
        TestWorld::RecordInFrame("Faulty.Update");
    }
    void LateUpdate() override { MaybeThrow("LateUpdate"); }
    void OnDisable() override { MaybeThrow("OnDisable"); }
    void OnDestroy() override { MaybeThrow("OnDestroy"); }

private:
    // Each hook passes its own name. With hook_ "Update", the calls from Awake, OnEnable and Start
    // return at once, the first Update throws, and the second returns because thrown_ is set.
    void MaybeThrow(const char* hook) {
        if (hook_ != hook || thrown_) return;
        // Set before At, since nothing after the throw runs. Otherwise the hook would throw in
        // each frame, and the tests that expect one error would fail.
        thrown_ = true;
        // The usual way game code breaks: a bad index into content data.
        static const std::vector<int> three{1, 2, 3};
        // Index 7 is past the three elements, so At throws while the argument is being built and
        // Record is not reached.
        TestWorld::Record(std::to_string(At(three, 7)));
    }
    std::string hook_;
    bool thrown_ = false;
};

TEST(GuardTest, AnyHookThatThrowsIsLoggedAndTheFrameGoesOn) {
    const char* hooks[] = {"Awake",  "OnEnable",   "Start",     "FixedUpdate",
                           "Update", "LateUpdate", "OnDisable", "OnDestroy"};
    for (const char* hook : hooks) {
        SCOPED_TRACE(hook);
        TestWorld tw;
        GameObject& go = tw.Create("Crate");
        go.AddComponent<Faulty>(hook);
        // A later component in the same frame must still run.
        tw.Create("Neighbour").AddComponent<Recorder>("Neighbour", true);
        // Two frames cover Start to LateUpdate; OnDisable and OnDestroy need the Destroy and the
        // third frame. Awake and OnEnable have already run, inside AddComponent.
        tw.Step(2, 0.02);
        tw.world().Destroy(go);
        tw.Step(1, 0.02);

        EXPECT_THAT(tw.Matching("Neighbour.Update"), ::testing::SizeIs(3));
        EXPECT_THAT(tw.Matching("Neighbour.LateUpdate"), ::testing::SizeIs(3));
        // One error in all means the hooks after the failed one raised none. ASSERT stops here,
        // because back() needs a line to return.
        ASSERT_EQ(tw.Errors(), 1) << tw.log().Dump();
        const LogLine& error = tw.log().Lines().back();
        EXPECT_THAT(error.source, HasSubstr("Crate"));
        EXPECT_THAT(error.source, HasSubstr("Faulty"));
        EXPECT_THAT(error.message, HasSubstr(hook));
        EXPECT_THAT(error.message, HasSubstr("index out of range"));
    }
}

TEST(GuardTest, AComponentWhoseUpdateThrewUpdatesNormallyNextFrame) {
    TestWorld tw;
    GameObject& go = tw.Create("Crate");
    go.AddComponent<Recorder>("Before", true);
    go.AddComponent<Faulty>("Update");
    go.AddComponent<Recorder>("After", true);
    tw.Step(2);
    // Frame 1 lacks Faulty.Update between its neighbours; in frame 2 it is back in its place.
    EXPECT_THAT(tw.Matching(".Update"), ElementsAre("Before.Update", "After.Update", "Before.Update",
                                                    "Faulty.Update@2", "After.Update"));
    EXPECT_EQ(tw.Errors(), 1) << tw.log().Dump();
}

TEST(GuardTest, ExceptionsOfEveryKindAreNamed) {
    struct Case {
        std::function<void()> raise;
        const char* expected;
    };
    const Case cases[] = {
        {[] { throw NullReferenceError("gone"); }, "null reference: gone"},
        {[] { throw IndexOutOfRangeError("seven"); }, "index out of range: seven"},
        {[] { throw KeyNotFoundError("key"); }, "key not found: key"},
        {[] { throw ArgumentOutOfRangeError("arg"); }, "argument out of range: arg"},
        {[] { throw std::runtime_error("plain"); }, "error: plain"},
        {[] { throw 42; }, "unknown error"},
    };
    // The last case throws an int, which is not a std::exception, so catching that type alone
    // would miss it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TestWorld tw;
        Recorder& r = tw.Create("Thrower").AddComponent<Recorder>("T", false);
        r.onUpdate = [&](Recorder&) { c.raise(); };
        tw.Step();
        ASSERT_EQ(tw.Errors(), 1) << tw.log().Dump();
        EXPECT_THAT(tw.log().Lines().back().message, HasSubstr(std::string("Update: ") + c.expected));
    }
}

}  // namespace
}  // namespace eng::test
