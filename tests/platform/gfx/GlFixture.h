#pragma once
// Off-screen GL for tests: one hidden window (SDL's offscreen driver, no display needed) shared by
// every test of the suite, and a fresh world and renderer per test.
#include <gtest/gtest.h>

#include <memory>

#include "TestWorld.h"
#include "platform/gfx/Renderer.h"
#include "platform/mesh/MeshBuilders.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/window/Window.h"

namespace eng::test {

// Opens the hidden window a suite shares, once: later calls keep the window, or the error that kept it
// from opening.
inline void OpenOffscreenWindowOnce(int width, int height, std::unique_ptr<Window>& window,
                                    std::string& error) {
    if (window || !error.empty()) return;
    WindowOptions options;
    options.offscreen = true;
    options.width = width;
    options.height = height;
    auto w = Window::Open(options);
    if (w.ok())
        window = std::move(w.value());
    else
        error = w.error();
}

class GlTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    static void SetUpTestSuite() { OpenOffscreenWindowOnce(kWidth, kHeight, window_, openError_); }

    void SetUp() override {
        if (!window_) GTEST_SKIP() << "no off-screen GL here: " << openError_;
        auto r = Renderer::Create(kWidth, kHeight, 4);
        ASSERT_TRUE(r.ok()) << r.error();
        renderer = std::move(r.value());
    }
    void TearDown() override { renderer.reset(); }

    // A box object with its own mesh and the given materials.
    GameObject& Box(const std::string& name, const Vec3& center, const Vec3& size,
                    std::vector<std::shared_ptr<Material>> materials) {
        BoxParams params;
        params.size = size;
        auto mesh = BuildBox(params);
        EXPECT_TRUE(mesh.ok()) << mesh.error();
        GameObject& go = world.Create(name);
        go.transform().SetPosition(center);
        go.AddComponent<MeshFilter>().sharedMesh = std::make_shared<Mesh>(mesh.value());
        go.AddComponent<MeshRenderer>().sharedMaterials = std::move(materials);
        return go;
    }
    static std::shared_ptr<Material> MakeMaterial(const Color& color, const std::string& shader = "Lit") {
        auto m = std::make_shared<Material>();
        m->name = "Test" + shader;
        m->shader = shader;
        m->SetColor(color);
        return m;
    }
    Camera& MakeCamera(const Vec3& position, const Vec3& lookAt, float fov = 55) {
        GameObject& go = world.Create("Camera");
        go.transform().SetPosition(position);
        go.transform().SetRotation(LookRotation(lookAt - position));
        Camera& c = go.AddComponent<Camera>();
        c.fieldOfView = fov;
        return c;
    }

    // Draws one frame and returns the colour (0..1) where a world point lands on screen.
    void Draw() {
        renderer->Render(world.world());
        pixels_ = renderer->ReadPixels();
    }
    Color PixelAt(const Camera& camera, const Vec3& worldPoint) const {
        const float aspect = static_cast<float>(kWidth) / kHeight;
        const Vec4 clip = camera.ProjectionMatrix(aspect) * camera.ViewMatrix() * Vec4(worldPoint, 1);
        const Vec2 ndc = Vec2(clip) / clip.w;
        const int x = std::clamp(static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth), 0, kWidth - 1);
        const int y = std::clamp(static_cast<int>((0.5f - ndc.y * 0.5f) * kHeight), 0, kHeight - 1);
        return Pixel(x, y);
    }
    Color Pixel(int x, int y) const {
        const uint8_t* p = &pixels_[(static_cast<size_t>(y) * kWidth + x) * 4];
        return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
    }

    TestWorld world;
    std::unique_ptr<Renderer> renderer;
    static inline std::unique_ptr<Window> window_;
    static inline std::string openError_;

private:
    std::vector<uint8_t> pixels_;
};

}  // namespace eng::test
