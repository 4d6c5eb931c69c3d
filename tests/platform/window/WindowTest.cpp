// The window's events as the world sees them: fingers, the mouse and Space reach the touch facility,
// focus loss and minimising deliver the pause hook, closing asks to quit.
#include <SDL.h>
#include <gtest/gtest.h>

#include "../gfx/GlFixture.h"
#include "platform/input/Touch.h"
#include "platform/window/DevOverlay.h"

namespace eng::test {
namespace {

// Keeps every call in order rather than the latest state, so a repeated pause or resume shows up
// as an extra entry.
struct PauseRecorder : Component {
    std::vector<bool> calls;
    void OnApplicationPause(bool paused) override { calls.push_back(paused); }
};

class WindowTest : public GlTest {
protected:
    // SDL copies the event into its queue, so the callers' local events may go out of scope. It
    // returns 1 only when the event was queued; a failed ASSERT here leaves this helper but does
    // not stop the calling test.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void PushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 7;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        Push(e);
    }
    // The event is zeroed, so key.repeat stays 0 even when the same key goes down twice without a
    // release in between.
    void PushKey(Uint32 type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        Push(e);
    }
    void PushWindow(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        Push(e);
    }
    // The window's events of this frame, then the frame.
    void Frame() {
        // Polling comes before the step so that events pushed since the last frame already count
        // in this one.
        window_->PollEvents(world.world());
        world.Step();
    }
};

TEST_F(WindowTest, FingerAndSpaceEventsReachTheTouchFacility) {
    PushFinger(SDL_FINGERDOWN, 42, 0.25f, 0.75f);
    Frame();
    ASSERT_EQ(Touch().Fingers().size(), 1u);
    const Finger first = Touch().Fingers()[0];
    // The finger reports id 0, not the 42 that SDL gave it.
    EXPECT_EQ(first.id, 0);
    EXPECT_TRUE(first.wentDown);
    EXPECT_EQ(first.position, Vec2(0.25f, 0.75f));

    PushFinger(SDL_FINGERMOTION, 42, 0.5f, 0.5f);
    PushKey(SDL_KEYDOWN, SDLK_SPACE);
    // Key repeat while Space is held does not press again.
    PushKey(SDL_KEYDOWN, SDLK_SPACE);
    Frame();
    ASSERT_EQ(Touch().Fingers().size(), 2u);
    EXPECT_TRUE(Touch().Fingers()[0].touching);
    // wentDown holds only for the frame of the press; a finger that merely moves stays touching
    // without it.
    EXPECT_FALSE(Touch().Fingers()[0].wentDown);
    EXPECT_EQ(Touch().Fingers()[0].position, Vec2(0.5f, 0.5f));
    EXPECT_EQ(Touch().Fingers()[1].id, Window::kKeyboardFinger);
    EXPECT_TRUE(Touch().Fingers()[1].wentDown);

    PushFinger(SDL_FINGERUP, 42, 0.5f, 0.5f);
    PushKey(SDL_KEYUP, SDLK_SPACE);
    Frame();
    // Lifted fingers stay listed for one frame with wentUp set, and the next frame drops them.
    ASSERT_EQ(Touch().Fingers().size(), 2u);
    EXPECT_TRUE(Touch().Fingers()[0].wentUp);
    EXPECT_TRUE(Touch().Fingers()[1].wentUp);
    Frame();
    EXPECT_TRUE(Touch().Fingers().empty());
}

TEST_F(WindowTest, FocusLossAndMinimisingDeliverThePauseHookOnceEachWay) {
    auto& recorder = world.Create("Listener").AddComponent<PauseRecorder>();
    // Both events mean a pause and both resume events follow the same pattern, so four events must
    // give two calls: true, then false.
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindow(SDL_WINDOWEVENT_MINIMIZED);
    Frame();
    EXPECT_TRUE(window_->paused());
    PushWindow(SDL_WINDOWEVENT_RESTORED);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    Frame();
    EXPECT_EQ(recorder.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window_->quitRequested());
}

TEST_F(WindowTest, DeveloperOverlayDrawsIntoTheWindowAndNotIntoTheRenderersPicture) {
    Box("Cube", Vec3(0), Vec3(2), {MakeMaterial(Color(1, 0, 0, 1), "Unlit")});
    MakeCamera(Vec3(0, 0, -4), Vec3(0)).drawSky = false;
    DevOverlay overlay(*window_);
    ASSERT_TRUE(overlay.ok());
    overlay.SetLines([] { return std::vector<std::pair<std::string, std::string>>{{"eggs", "12"}}; });
    overlay.Toggle();
    Draw();
    // The picture is read before presenting and again after the overlay has drawn; an exact match
    // shows that no overlay pixel landed in the renderer's own target.
    const std::vector<uint8_t> before = renderer->ReadPixels();
    renderer->Present(kWidth, kHeight);
    overlay.AddFrameTime(1.0f / 60);
    overlay.Draw(renderer->stats(), kWidth, kHeight);
    EXPECT_EQ(renderer->ReadPixels(), before);
    EXPECT_EQ(world.log().Count(LogLevel::Warning), 0) << world.log().Dump();
}

}  // namespace
}  // namespace eng::test
