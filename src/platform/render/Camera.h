#pragma once
// The view the renderer draws through, and the scene's lighting, fog and sky settings. No GL here:
// the renderer (platform/gfx/Renderer.h) reads these components every frame.
#include <memory>

#include "platform/content/FieldsFwd.h"
#include "platform/math/Maths.h"
#include "platform/render/Components.h"
#include "platform/scene/Object.h"

namespace eng {

// A perspective camera at its object's position, looking along the object's forward (+Z) with its
// up (+Y). The renderer uses the first live one it finds.
class Camera : public Component {
public:
    // Vertical field of view, degrees.
    float fieldOfView = 55;
    // Clip planes, scene units from the camera.
    float nearClipPlane = 0.3f;
    float farClipPlane = 220;
    // Behind everything where no sky is drawn.
    Color backgroundColor{0.6f, 0.8f, 1.0f, 1.0f};
    // Draws the environment's gradient sky behind the scene.
    bool drawSky = true;

    // World to camera space (left-handed, +Z forward); the object's scale does not count.
    Mat4 ViewMatrix() const;
    // Camera space to GL clip space at this aspect ratio (width / height).
    Mat4 ProjectionMatrix(float aspect) const;

    static void Describe(FieldList<Camera>& f);
};

// The scene's light, fog and sky. Its colours live in a material (so the colour themes recolour them
// like any other material); the properties read, with their defaults when the material lacks them:
//   _SkyLow, _SkyHigh       the sky gradient at the horizon and at the top
//   _FogColor               distance fog
//   _HeightFogColor         the fog below heightFogTop
//   _SunColor               the directional light
//   _AmbientGround          ambient light from below (from above it is _SkyLow)
class RenderEnvironment : public Component {
public:
    std::shared_ptr<Material> material;
    // The direction the sunlight travels: the forward of this rotation, Euler degrees.
    Vec3 sunRotation{50.0f, -30.0f, 0.0f};
    float sunIntensity = 1.0f;
    float ambientIntensity = 0.55f;
    // Linear distance fog, scene units from the camera.
    float fogStart = 40;
    float fogEnd = 140;
    // Height fog: none at heightFogTop, full at heightFogBottom (world y).
    float heightFogTop = -1.5f;
    float heightFogBottom = -12;
    // Brightness kept in full shadow, 0..1.
    float shadowBrightness = 0.6f;
    // How far from the camera shadows are drawn; the shadow map covers the view up to here.
    float shadowDistance = 70;

    Color GetColor(const char* property) const;
    Vec3 SunDirection() const;

    static void Describe(FieldList<RenderEnvironment>& f);
};

}  // namespace eng
