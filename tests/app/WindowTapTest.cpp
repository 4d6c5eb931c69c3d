// The main scene in a window: a finger put down on the start button and lifted again, as SDL
// delivers it (the mouse reaches the game as the same finger events), starts the level, and the same
// finger anywhere else does not.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "GameFixture.h"
#include "bot/Autoplay.h"
#include "flow/GameManager.h"
#include "platform/window/Window.h"

namespace {

class WindowTapTest : public GameFixture {
protected:
    static void SetUpTestSuite() {
        eng::WindowOptions options;
        options.offscreen = true;
        options.width = 540;
        options.height = 960;
        auto w = eng::Window::Open(options);
        if (w.ok())
            window_ = std::move(w.value());
        else
            openError_ = w.error();
    }
    static void TearDownTestSuite() { window_.reset(); }

    void SetUp() override {
        if (!window_) GTEST_SKIP() << "no off-screen window here: " << openError_;
        GameFixture::SetUp();
    }
    void Finger(Uint32 type, eng::Vec2 at) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 3;
        e.tfinger.fingerId = 11;
        e.tfinger.x = at.x;
        e.tfinger.y = at.y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // The window's events of each frame, then the frame.
    void WindowFrames(int n) {
        for (int i = 0; i < n; ++i) {
            window_->PollEvents(*world);
            world->Step(1.0 / 60.0);
        }
    }
    void Tap(eng::Vec2 at) {
        Finger(SDL_FINGERDOWN, at);
        WindowFrames(1);
        Finger(SDL_FINGERUP, at);
        WindowFrames(2);
    }

    static inline std::unique_ptr<eng::Window> window_;
    static inline std::string openError_;
};

TEST_F(WindowTapTest, AFingerOnTheStartButtonStartsTheLevel) {
    LoadMain();
    WindowFrames(3);
    const std::optional<eng::Vec2> start = AutoplayBot::ButtonCentre("GameManager.BeforeGameStartButton");
    ASSERT_TRUE(start);
    // The top of the screen, away from the start area and the sound toggles' corners.
    Tap(eng::Vec2(0.5f, 0.2f));
    EXPECT_FALSE(GameManager::CanPlay);
    EXPECT_EQ(log.Count("Start : 1"), 0);
    Tap(*start);
    EXPECT_TRUE(GameManager::CanPlay);
    EXPECT_EQ(log.Count("Start : 1"), 1) << log.Dump();
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

}  // namespace
