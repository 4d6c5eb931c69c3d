#include "jiggle/ProceduralAnimation.h"

#include <cmath>

#include "platform/content/Fields.h"

namespace VeskType {

namespace {
// Sine frequency in radians per second, sway amplitude in units and rocking amplitude in degrees.
constexpr float kFrequency = 6.0f;
constexpr float kSwayAmplitude = 3.0f;
constexpr float kRockAmplitude = 30.0f;
}  // namespace

void ProceduralAnimation::Describe(eng::FieldList<ProceduralAnimation>& f) {
    f.Add("MoveAlongX", &ProceduralAnimation::MoveAlongX);
    f.Add("ForwardAndBackward", &ProceduralAnimation::ForwardAndBackward);
    f.Add("UpAndDown", &ProceduralAnimation::UpAndDown);
    f.Add("SideToSide", &ProceduralAnimation::SideToSide);
    f.Add("Bounce", &ProceduralAnimation::Bounce);
    f.Add("RotateX", &ProceduralAnimation::RotateX);
    f.Add("RotateY", &ProceduralAnimation::RotateY);
    f.Add("TranslationMultiplier", &ProceduralAnimation::TranslationMultiplier);
    f.Add("RotationMultiplier", &ProceduralAnimation::RotationMultiplier);
}

void ProceduralAnimation::Awake() {
    m_RestPos = transform().position();
    m_StartTime = eng::Time::time();
}

void ProceduralAnimation::Update() {
    const float time = eng::Time::time();
    const float wave = std::sin(time * kFrequency);
    auto sway = [&](float multiplier) {
        const float s = wave * kSwayAmplitude * multiplier;
        return Bounce ? std::fabs(s) : s;
    };
    // The drift counts from creation: on the game clock an object made late would start far from
    // where it was placed.
    const float x = (MoveAlongX ? (time - m_StartTime) * TranslationMultiplier : 0.0f) +
                    (ForwardAndBackward ? sway(TranslationMultiplier) : 0.0f);
    const float y = UpAndDown ? sway(TranslationMultiplier) : 0.0f;
    const float z = SideToSide ? sway(TranslationMultiplier) : 0.0f;
    eng::Transform& t = transform();
    t.SetPosition(m_RestPos + eng::Vec3(x, y, z));

    if (RotateX || RotateY) {
        const eng::Vec3 current = t.eulerAngles();
        const float rock = wave * kRockAmplitude * RotationMultiplier;
        t.SetEulerAngles(eng::Vec3(RotateX ? rock : current.x, RotateY ? rock : current.y, current.z));
    }
}

}  // namespace VeskType
