#pragma once
// A jiggle bone: the bone lags behind its parent's motion and springs back, with optional gravity,
// wind, noise, a hinge plane and angle limits. Put one on a bone of a character rig.
//
// The simulation is a damped rotational spring kept in quaternions. The bone carries a torque: the
// rotation it turns by every TORQUE_FACTOR seconds, applied on the bone's local side. Spring,
// gravity, wind and noise add to it each step and damping takes it away. Bones do not step
// themselves: JiggleScheduler steps them all, shallowest first, from the trigger bone's hooks.
//
// Lifecycle: on its first frame (Start) the bone captures its rest pose and registers; while
// disabled or inactive it is skipped; when re-enabled it starts again from where it is, at rest;
// when destroyed it leaves the schedule.
#include <span>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

namespace VeskType {

class Jiggle : public eng::Component {
public:
    // Seconds per application of the torque rotation.
    static constexpr float TORQUE_FACTOR = 0.001f;

    // Simulate in the physics step instead of once per frame.
    bool UpdateWithPhysics = false;
    // Centre-of-mass inertia, gravity, wind and noise.
    bool UseCenterOfMass = true;
    // In the bone's local space (scene units); also the reference axis of the hinge.
    eng::Vec3 CenterOfMass{1, 0, 0};
    // How strongly the centre of mass keeps its previous world position (0 not at all, 1 fully).
    float CenterOfMassInertia = 1;
    bool AddWind = false;
    // World direction the wind blows toward.
    eng::Vec3 WindDirection{1, 0, 0};
    float WindStrength = 1;
    bool AddNoise = false;
    float NoiseStrength = 1;
    // Spatial scale of the noise field, in tens of scene units.
    float NoiseScale = 1;
    // Noise phase advance per second.
    float NoiseSpeed = 1;
    // Share of last step's world rotation kept (0 none, 1 all).
    float RotationInertia = 1;
    float Gravity = 0;
    // Pull toward the target rotation.
    float SpringStrength = 0.4f;
    // Torque decay: ten times this is the share of the torque lost per second.
    float Dampening = 0.4f;
    // The target is the bone's rotation as animated this frame instead of its rest pose.
    bool BlendToOriginalRotation = false;
    // Swing only in one plane through the centre-of-mass axis.
    bool Hinge = false;
    // Turn of the hinge plane about the centre-of-mass axis, degrees.
    float HingeAngle = 0;
    bool UseAngleLimit = false;
    // Largest deviation from the target, degrees.
    float AngleLimit = 180;
    // An extra spring near the angle limit (needs UseAngleLimit).
    bool UseSoftLimit = false;
    // Share of the limit, measured back from it, over which the soft limit acts.
    float SoftLimitInfluence = 0.5f;
    float SoftLimitStrength = 0.5f;
    // Scene-editor drawing only; kept so that authored content loads.
    bool ShowViewportGizmos = true;
    float GizmoScale = 0.1f;

    static void Describe(eng::FieldList<Jiggle>& f);

    // One simulation step of dt seconds.
    void ScheduledUpdate(float deltaTime);
    // One step of dt seconds for every bone of the list, the same as ScheduledUpdate on each in
    // list order, bit for bit. depths[i] is bones[i]'s hierarchy depth, the list sorted by it: a
    // bone may be under another bone of the list only at a greater depth. The bones of one depth
    // go through each stage of the step together, in contiguous arrays, so their rotation
    // fractions are taken four at a time; a bone's pose is written to its transform once.
    static void StepAll(std::span<Jiggle* const> bones, std::span<const int> depths, float deltaTime);

    bool IsInitialised() const { return m_Initialised; }
    float NoisePhase() const { return m_NoisePhase; }
    // Bones that must wobble in step with another take its phase.
    void SetNoisePhase(float phase) { m_NoisePhase = phase; }
    const eng::Quat& Torque() const { return m_Torque; }
    // The rest pose in world space: the parent's rotation (identity for a root) with the rest local
    // rotation; before the first frame, the bone's current world rotation.
    eng::Quat GetRestRotationWorld() const;
    // Normal of the hinge plane, in world space.
    eng::Vec3 GetHingeNormalWorld() const;
    // A vector of three noise samples in [-0.5, 0.5] at pos / scale, shifted by phase.
    static eng::Vec3 GetNoiseVector(const eng::Vec3& pos, float scale, float phase);
    // The world rotation turning direction from onto direction to, expressed in the bone's local
    // frame (so it can be added to the torque).
    eng::Quat GetClosestRotationFromTo(const eng::Vec3& from, const eng::Vec3& to) const;
    // Degrees between two rotations; 0 when they are equal by dot product.
    static float AngleBetween(const eng::Quat& a, const eng::Quat& b);

protected:
    void Start() override;
    void OnEnable() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    void Initialise();
    // Last step's world rotation and centre of mass become the bone's present ones.
    void CaptureLastPose();
    void CaptureLastPose(const eng::Quat& worldRotation);
    // GetClosestRotationFromTo for a bone whose world rotation is r.
    static eng::Quat ClosestRotationFromTo(const eng::Quat& r, const eng::Vec3& from, const eng::Vec3& to);
    eng::Quat ParentRotation() const;
    // Puts world rotation r back onto the angle limit about target when it is past it.
    void ApplyAngleLimit(eng::Quat& r, const eng::Quat& target);

    bool m_Initialised = false;
    eng::Quat m_RestLocalRotation = eng::QuatIdentity();
    eng::Quat m_LastWorldRotation = eng::QuatIdentity();
    eng::Quat m_Torque = eng::QuatIdentity();
    eng::Vec3 m_LastCenterOfMassWorld{0};
    // Noise time offset; a bone with noise starts at a random one, so bones side by side differ.
    float m_NoisePhase = 0;
    // cos and sin of AngleLimit / 2 for the limit they were worked out for.
    float m_CosHalfLimitFor = -1;
    float m_CosHalfLimit = 1;
    float m_SinHalfLimit = 0;
};

}  // namespace VeskType
