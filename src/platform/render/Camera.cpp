/*
 * Turns the fields of camera and environment components into the values a renderer draws with:
 * view and projection matrices, named colours and a sun direction. Nothing is cached, so each call
 * reflects the transform and fields as they stand. Environment colours come from the material when
 * it has them, else from a fixed table keyed by property name.
 */
#include "platform/render/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/content/Fields.h"

namespace eng {

Mat4 Camera::ViewMatrix() const {
    const Transform& t = transform();
    // Scale is left out, so the matrix to invert is a pure rotation and translation, and a scaled
    // camera object cannot stretch the view.
    const Mat4 world = glm::translate(Mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
    return glm::inverse(world);
}

Mat4 Camera::ProjectionMatrix(float aspect) const {
    // These limits keep the two planes apart and in front of the camera: near 0.3 with far 0.1
    // gives a far plane of 0.303 rather than an inverted depth range.
    const float nearPlane = std::max(nearClipPlane, 1e-3f);
    const float farPlane = std::max(farClipPlane, nearPlane * 1.01f);
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)),
                                 std::max(aspect, 1e-3f), nearPlane, farPlane);
}

void Camera::Describe(FieldList<Camera>& f) {
    f.Add("fieldOfView", &Camera::fieldOfView);
    f.Add("nearClipPlane", &Camera::nearClipPlane);
    f.Add("farClipPlane", &Camera::farClipPlane);
    f.Add("backgroundColor", &Camera::backgroundColor);
    f.Add("drawSky", &Camera::drawSky);
}

namespace {

Color DefaultEnvironmentColor(const std::string& property) {
    // A clear summer day, for scenes whose environment names no colour.
    if (property == "_SkyLow") return Color(0.81f, 0.945f, 1.0f, 1);
    if (property == "_SkyHigh") return Color(0.357f, 0.722f, 1.0f, 1);
    if (property == "_FogColor") return Color(0.84f, 0.94f, 1.0f, 1);
    if (property == "_HeightFogColor") return Color(0.75f, 0.9f, 0.75f, 1);
    if (property == "_SunColor") return Color(1.0f, 0.97f, 0.9f, 1);
    if (property == "_AmbientGround") return Color(0.45f, 0.42f, 0.4f, 1);
    return Color(1.0f);
}

}  // namespace

Color RenderEnvironment::GetColor(const char* property) const {
    // HasColor must be asked first: Material::GetColor answers white for a missing property, which
    // would hide the defaults above.
    if (material && material->HasColor(property)) return material->GetColor(property);
    return DefaultEnvironmentColor(property);
}

Vec3 RenderEnvironment::SunDirection() const {
    return glm::normalize(Euler(sunRotation) * Vec3(0, 0, 1));
}

void RenderEnvironment::Describe(FieldList<RenderEnvironment>& f) {
    f.Add("material", &RenderEnvironment::material);
    f.Add("sunRotation", &RenderEnvironment::sunRotation);
    f.Add("sunIntensity", &RenderEnvironment::sunIntensity);
    f.Add("ambientIntensity", &RenderEnvironment::ambientIntensity);
    f.Add("fogStart", &RenderEnvironment::fogStart);
    f.Add("fogEnd", &RenderEnvironment::fogEnd);
    f.Add("heightFogTop", &RenderEnvironment::heightFogTop);
    f.Add("heightFogBottom", &RenderEnvironment::heightFogBottom);
    f.Add("shadowBrightness", &RenderEnvironment::shadowBrightness);
    f.Add("shadowDistance", &RenderEnvironment::shadowDistance);
}

}  // namespace eng
