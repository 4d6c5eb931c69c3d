#include "jiggle/Jiggle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "jiggle/Extensions.h"
#include "jiggle/JiggleScheduler.h"
#include "jiggle/ProceduralAnimation.h"
#include "platform/content/Content.h"
#include "platform/content/Fields.h"

namespace VeskType {

namespace {
// Rates of the torque terms per second, before their strengths: the spring and soft limit pull
// 250 times harder than gravity, wind and noise.
constexpr float kSpringRate = 0.001f * 250.0f;
constexpr float kForceRate = 0.001f * 50.0f;
// Perlin noise repeats every 256 units: random noise offsets are drawn within one period.
constexpr float kNoisePeriod = 256.0f;

}  // namespace

void Jiggle::Describe(eng::FieldList<Jiggle>& f) {
    f.Add("UpdateWithPhysics", &Jiggle::UpdateWithPhysics);
    f.Add("UseCenterOfMass", &Jiggle::UseCenterOfMass);
    f.Add("CenterOfMass", &Jiggle::CenterOfMass);
    f.Add("CenterOfMassInertia", &Jiggle::CenterOfMassInertia);
    f.Add("AddWind", &Jiggle::AddWind);
    f.Add("WindDirection", &Jiggle::WindDirection);
    f.Add("WindStrength", &Jiggle::WindStrength);
    f.Add("AddNoise", &Jiggle::AddNoise);
    f.Add("NoiseStrength", &Jiggle::NoiseStrength);
    f.Add("NoiseScale", &Jiggle::NoiseScale);
    f.Add("NoiseSpeed", &Jiggle::NoiseSpeed);
    f.Add("RotationInertia", &Jiggle::RotationInertia);
    f.Add("Gravity", &Jiggle::Gravity);
    f.Add("SpringStrength", &Jiggle::SpringStrength);
    f.Add("Dampening", &Jiggle::Dampening);
    f.Add("BlendToOriginalRotation", &Jiggle::BlendToOriginalRotation);
    f.Add("Hinge", &Jiggle::Hinge);
    f.Add("HingeAngle", &Jiggle::HingeAngle);
    f.Add("UseAngleLimit", &Jiggle::UseAngleLimit);
    f.Add("AngleLimit", &Jiggle::AngleLimit);
    f.Add("UseSoftLimit", &Jiggle::UseSoftLimit);
    f.Add("SoftLimitInfluence", &Jiggle::SoftLimitInfluence);
    f.Add("SoftLimitStrength", &Jiggle::SoftLimitStrength);
    f.Add("ShowViewportGizmos", &Jiggle::ShowViewportGizmos);
    f.Add("GizmoScale", &Jiggle::GizmoScale);
}

// ---- lifecycle ----

void Jiggle::Start() {
    if (!m_Initialised) Initialise();
}

void Jiggle::Initialise() {
    m_Initialised = true;
    m_RestLocalRotation = transform().localRotation();
    CaptureLastPose();
    // Only bones with noise draw from the shared random sequence, so adding plain bones to a
    // template leaves every other random draw of the game as it was.
    if (AddNoise) m_NoisePhase = gameObject().world().random().Range(0.0f, kNoisePeriod);
    JiggleScheduler::Register(*this);
}

void Jiggle::OnEnable() {
    // Back from a pause (disabled, or pooled and placed elsewhere): start again from the present
    // pose instead of swinging back toward where the bone was when it stopped.
    if (m_Initialised) {
        CaptureLastPose();
        m_Torque = eng::QuatIdentity();
    }
}

void Jiggle::LateUpdate() {
    JiggleScheduler::FrameUpdate(*this);
}

void Jiggle::FixedUpdate() {
    JiggleScheduler::PhysicsStepUpdate(*this);
}

void Jiggle::OnDestroy() {
    JiggleScheduler::Deregister(*this);
}

void Jiggle::CaptureLastPose() {
    CaptureLastPose(transform().rotation());
}

void Jiggle::CaptureLastPose(const eng::Quat& worldRotation) {
    m_LastWorldRotation = worldRotation;
    m_LastCenterOfMassWorld = transform().TransformPoint(CenterOfMass);
}

// ---- internal operations ----

eng::Quat Jiggle::ParentRotation() const {
    const eng::Transform* parent = transform().parent();
    return parent ? parent->rotation() : eng::QuatIdentity();
}

eng::Quat Jiggle::GetRestRotationWorld() const {
    if (!m_Initialised) return transform().rotation();
    return ParentRotation() * m_RestLocalRotation;
}

eng::Vec3 Jiggle::GetHingeNormalWorld() const {
    // Any direction not along the centre-of-mass axis gives a plane through it; up unless the axis
    // is vertical.
    const eng::Vec3 axis = eng::Normalized(CenterOfMass);
    const eng::Vec3 reference = std::fabs(std::fabs(axis.y) - 1.0f) < 1e-6f ? eng::kRight : eng::kUp;
    const eng::Vec3 local = eng::AngleAxis(HingeAngle, CenterOfMass) * glm::cross(CenterOfMass, reference);
    return GetRestRotationWorld() * local;
}

eng::Vec3 Jiggle::GetNoiseVector(const eng::Vec3& pos, float scale, float phase) {
    const eng::Vec3 p = pos / scale;
    return eng::Vec3(eng::PerlinNoise(p.x, p.y + phase) - 0.5f, eng::PerlinNoise(p.y, p.z + phase) - 0.5f,
                     eng::PerlinNoise(p.z, p.x + phase) - 0.5f);
}

eng::Quat Jiggle::GetClosestRotationFromTo(const eng::Vec3& from, const eng::Vec3& to) const {
    return ClosestRotationFromTo(transform().rotation(), from, to);
}

eng::Quat Jiggle::ClosestRotationFromTo(const eng::Quat& r, const eng::Vec3& from, const eng::Vec3& to) {
    // r is a unit rotation: its conjugate is its inverse.
    return glm::conjugate(r) * Extensions::TurnFromTo(from, to) * r;
}

float Jiggle::AngleBetween(const eng::Quat& a, const eng::Quat& b) {
    const float dot = glm::dot(a, b);
    if (dot > 1.0f - 1e-6f) return 0.0f;
    return 2.0f * std::acos(std::min(std::fabs(dot), 1.0f)) * 57.29578f;
}

void Jiggle::ApplyAngleLimit(eng::Quat& r, const eng::Quat& target) {
    if (m_CosHalfLimitFor != AngleLimit) {
        m_CosHalfLimitFor = AngleLimit;
        const float halfLimit = std::clamp(AngleLimit, 0.0f, 360.0f) * 0.5f / 57.29578f;
        m_CosHalfLimit = std::cos(halfLimit);
        m_SinHalfLimit = std::sin(halfLimit);
    }
    // Past the limit only where the cosine of half the angle is below that of half the limit (the
    // arc cosine is worked out only then).
    if (!(std::fabs(glm::dot(r, target)) < m_CosHalfLimit + 1e-5f)) return;
    if (!(AngleBetween(r, target) > AngleLimit)) return;
    // The slerp from target toward r by limit / angle, in closed form: the turn from target to r,
    // on its shorter arc, cut to the limit about its own axis.
    eng::Quat turn = glm::conjugate(target) * r;
    if (turn.w < 0.0f) turn = -turn;
    const eng::Vec3 axis(turn.x, turn.y, turn.z);
    const float length = glm::length(axis);
    if (!(length > 1e-12f) || !std::isfinite(length)) {
        r = target;
        return;
    }
    const eng::Vec3 v = axis * (m_SinHalfLimit / length);
    r = target * eng::Quat(m_CosHalfLimit, v.x, v.y, v.z);
}

// ---- the step ----

void Jiggle::ScheduledUpdate(float deltaTime) {
    if (!m_Initialised) return;
    eng::Transform& t = transform();
    const float dt = deltaTime;

    // The parent does not move during the step: its world rotation and matrix are taken once, and
    // the bone's own world rotation and position are worked out from them (one walk up the
    // hierarchy a step instead of one for every read).
    const eng::Transform* parent = t.parent();
    const eng::Quat parentRotation = parent ? parent->rotation() : eng::QuatIdentity();
    const eng::Vec3 position =
        parent ? eng::Vec3(parent->localToWorldMatrix() * eng::Vec4(t.localPosition(), 1.0f)) : t.localPosition();

    // Where the parent and the animation put the bone this frame.
    const eng::Quat placed = parent ? parentRotation * t.localRotation() : t.localRotation();
    eng::Quat r = placed;
    // All of last step's rotation (the usual tuning) is that rotation, on r's side of the sphere.
    if (RotationInertia == 1.0f)
        r = glm::dot(r, m_LastWorldRotation) < 0.0f ? -m_LastWorldRotation : m_LastWorldRotation;
    else if (RotationInertia > 0)
        r = eng::SlerpUnclamped(r, m_LastWorldRotation, RotationInertia);

    // The centre of mass tries to stay where it was in the world.
    if (UseCenterOfMass && CenterOfMassInertia > 0) {
        const eng::Vec3 c = r * CenterOfMass;
        const eng::Vec3 l = m_LastCenterOfMassWorld - position;
        const eng::Quat turn = Extensions::TurnFromTo(c, l);
        // All of it (the usual tuning) is the turn itself: unit, on its shorter arc.
        r = (CenterOfMassInertia == 1.0f ? turn : Extensions::Scale(turn, CenterOfMassInertia)) * r;
    }

    // The torque is a turn per TORQUE_FACTOR seconds.
    r = r * Extensions::Scale(m_Torque, dt / TORQUE_FACTOR);

    const eng::Quat target = BlendToOriginalRotation ? placed : parentRotation * m_RestLocalRotation;

    if (UseAngleLimit) ApplyAngleLimit(r, target);

    if (Hinge) {
        const eng::Vec3 c = r * CenterOfMass;
        const eng::Vec3 n = GetHingeNormalWorld();
        // c projected onto the hinge plane.
        const eng::Vec3 p = glm::cross(n, glm::cross(c, n));
        r = eng::FromToRotation(c, p) * r;
    }

    // What SetRotation does, with the parent's rotation already at hand.
    t.SetLocalRotation(parent ? glm::conjugate(parentRotation) * r : r);
    // The bone's world rotation from here to the end of the step.
    const eng::Quat now = parent ? parentRotation * t.localRotation() : t.localRotation();

    if (SpringStrength > 0) {
        const eng::Quat pull = glm::conjugate(now) * target;
        m_Torque = Extensions::Scale(pull, SpringStrength * kSpringRate * dt) * m_Torque;
    }

    if (UseCenterOfMass) {
        const eng::Vec3 d = now * CenterOfMass;
        if (Gravity > 0) {
            const eng::Quat pull = ClosestRotationFromTo(now, d, -eng::kUp);
            m_Torque = Extensions::Scale(pull, Gravity * kForceRate * dt) * m_Torque;
        }
        if (AddWind && Extensions::HasLength(WindDirection)) {
            const eng::Quat push = ClosestRotationFromTo(now, d, WindDirection);
            m_Torque = Extensions::Scale(push, WindStrength * kForceRate * dt) * m_Torque;
        }
        if (AddNoise) {
            m_NoisePhase += NoiseSpeed * dt;
            const eng::Vec3 v =
                GetNoiseVector(t.TransformPoint(CenterOfMass), NoiseScale * 10.0f, m_NoisePhase);
            const eng::Quat push = ClosestRotationFromTo(now, d, v);
            m_Torque = Extensions::Scale(push, NoiseStrength * kForceRate * dt) * m_Torque;
        }
    }

    if (UseSoftLimit && UseAngleLimit && AngleLimit > 0 && SoftLimitStrength > 0) {
        const float a = AngleBetween(r, target);
        const float threshold = AngleLimit * (1.0f - SoftLimitInfluence);
        if (a > threshold) {
            // Clamped below as well: an influence outside 0..1 must not turn the pull into a push.
            const float f = Extensions::Clamp01((a - threshold) / (AngleLimit - threshold));
            const eng::Quat pull = glm::conjugate(now) * target;
            m_Torque = Extensions::Scale(pull, f * SoftLimitStrength * kSpringRate * dt) * m_Torque;
        }
    }

    m_Torque = Extensions::Scale(m_Torque, Extensions::Clamp01(1.0f - Dampening * 10.0f * dt));

    CaptureLastPose(now);
}

// ---- the step for many bones ----

namespace {

// A group's working arrays, kept between steps so that a frame allocates nothing. Index i is the
// group's i-th bone; the terms' arrays hold the spring's turns in [0, n) and gravity's in [n, 2n).
struct StepArrays {
    std::vector<Jiggle*> bones;
    std::vector<eng::Quat> parentRotation, placed, r, target, now, torque, torqueStep;
    std::vector<eng::Quat> terms, termTurns, wind, noise, soft;
    // The directions of the centre-of-mass turn and of gravity's pull, and the turns between them.
    std::vector<eng::Vec3> turnFrom, turnTo;
    std::vector<eng::Quat> turns;
    std::vector<float> fractions, termFractions;
    // Which of the rare terms a bone adds this step (kWind, kNoise, kSoft bits).
    std::vector<unsigned char> rare;

    // Room for n bones. The arrays only grow: groups of different sizes take turns every step, and
    // every entry a stage reads is written by an earlier stage of the same group.
    void Reserve(size_t n) {
        if (r.size() >= n) return;
        for (auto* v : {&parentRotation, &placed, &r, &target, &now, &torque, &torqueStep, &wind, &noise, &soft, &turns})
            v->resize(n);
        turnFrom.resize(n);
        turnTo.resize(n);
        terms.resize(2 * n);
        termTurns.resize(2 * n);
        fractions.resize(n);
        termFractions.resize(2 * n);
        rare.resize(n);
    }
};
constexpr unsigned char kWind = 1, kNoise = 2, kSoft = 4;
StepArrays g_step;

}  // namespace

void Jiggle::StepAll(std::span<Jiggle* const> bones, std::span<const int> depths, float deltaTime) {
    const float dt = deltaTime;
    StepArrays& a = g_step;
    size_t next = 0;
    while (next < bones.size()) {
        // One depth at a time: no bone of a group is under another of it, so every bone's parent
        // has had its step (if it has one) before the group reads it.
        const int depth = depths[next];
        a.bones.clear();
        for (; next < bones.size() && depths[next] == depth; ++next)
            if (bones[next]->m_Initialised) a.bones.push_back(bones[next]);
        const size_t n = a.bones.size();
        a.Reserve(n);

        // Where the parent and the animation put each bone, pulled toward last step's pose (as in
        // ScheduledUpdate, whose comments explain each term).
        for (size_t i = 0; i < n; ++i) {
            Jiggle& j = *a.bones[i];
            const eng::Transform& t = j.transform();
            const eng::Transform* parent = t.parent();
            const eng::Quat parentRotation = parent ? parent->rotation() : eng::QuatIdentity();
            const eng::Vec3 position = parent ? eng::Vec3(parent->localToWorldMatrix() * eng::Vec4(t.localPosition(), 1.0f))
                                              : t.localPosition();
            const eng::Quat placed = parent ? parentRotation * t.localRotation() : t.localRotation();
            eng::Quat r = placed;
            if (j.RotationInertia == 1.0f)
                r = glm::dot(r, j.m_LastWorldRotation) < 0.0f ? -j.m_LastWorldRotation : j.m_LastWorldRotation;
            else if (j.RotationInertia > 0)
                r = eng::SlerpUnclamped(r, j.m_LastWorldRotation, j.RotationInertia);
            // The centre of mass's turn, for the bones that have one (the others' is not used).
            a.turnFrom[i] = r * j.CenterOfMass;
            a.turnTo[i] = j.m_LastCenterOfMassWorld - position;
            a.parentRotation[i] = parentRotation;
            a.placed[i] = placed;
            a.r[i] = r;
            a.torque[i] = j.m_Torque;
            a.fractions[i] = dt / TORQUE_FACTOR;
        }
        Extensions::TurnFromToMany(a.turnFrom.data(), a.turnTo.data(), a.turns.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const Jiggle& j = *a.bones[i];
            if (j.UseCenterOfMass && j.CenterOfMassInertia > 0) {
                const eng::Quat& turn = a.turns[i];
                a.r[i] = (j.CenterOfMassInertia == 1.0f ? turn : Extensions::Scale(turn, j.CenterOfMassInertia)) * a.r[i];
            }
            a.target[i] = j.BlendToOriginalRotation ? a.placed[i] : a.parentRotation[i] * j.m_RestLocalRotation;
        }
        Extensions::ScaleMany(a.torque.data(), a.fractions.data(), a.torqueStep.data(), n);

        // Torque, limits, hinge; the pose is written; the pulls on the new pose.
        for (size_t i = 0; i < n; ++i) {
            Jiggle& j = *a.bones[i];
            eng::Transform& t = j.transform();
            const bool hasParent = t.parent() != nullptr;
            const eng::Quat& parentRotation = a.parentRotation[i];
            const eng::Quat& target = a.target[i];
            eng::Quat r = a.r[i] * a.torqueStep[i];
            if (j.UseAngleLimit) j.ApplyAngleLimit(r, target);
            if (j.Hinge) {
                const eng::Vec3 c = r * j.CenterOfMass;
                const eng::Vec3 hingeNormal = j.GetHingeNormalWorld();
                const eng::Vec3 p = glm::cross(hingeNormal, glm::cross(c, hingeNormal));
                r = eng::FromToRotation(c, p) * r;
            }
            t.SetLocalRotation(hasParent ? glm::conjugate(parentRotation) * r : r);
            const eng::Quat now = hasParent ? parentRotation * t.localRotation() : t.localRotation();
            a.now[i] = now;

            a.terms[i] = glm::conjugate(now) * target;
            a.termFractions[i] = j.SpringStrength * kSpringRate * dt;
            a.termFractions[n + i] = 0;
            // Gravity's pull, for the bones that have it (the others' is not used).
            a.turnFrom[i] = now * j.CenterOfMass;
            a.turnTo[i] = -eng::kUp;
            unsigned char rare = 0;
            if (j.UseCenterOfMass) {
                const eng::Vec3& d = a.turnFrom[i];
                if (j.Gravity > 0) a.termFractions[n + i] = j.Gravity * kForceRate * dt;
                if (j.AddWind && Extensions::HasLength(j.WindDirection)) {
                    a.wind[i] = Extensions::Scale(ClosestRotationFromTo(now, d, j.WindDirection),
                                                  j.WindStrength * kForceRate * dt);
                    rare |= kWind;
                }
                if (j.AddNoise) {
                    j.m_NoisePhase += j.NoiseSpeed * dt;
                    const eng::Vec3 v =
                        GetNoiseVector(t.TransformPoint(j.CenterOfMass), j.NoiseScale * 10.0f, j.m_NoisePhase);
                    a.noise[i] = Extensions::Scale(ClosestRotationFromTo(now, d, v), j.NoiseStrength * kForceRate * dt);
                    rare |= kNoise;
                }
            }
            if (j.UseSoftLimit && j.UseAngleLimit && j.AngleLimit > 0 && j.SoftLimitStrength > 0) {
                const float angle = AngleBetween(r, target);
                const float threshold = j.AngleLimit * (1.0f - j.SoftLimitInfluence);
                if (angle > threshold) {
                    const float f = Extensions::Clamp01((angle - threshold) / (j.AngleLimit - threshold));
                    a.soft[i] = Extensions::Scale(glm::conjugate(now) * target, f * j.SoftLimitStrength * kSpringRate * dt);
                    rare |= kSoft;
                }
            }
            a.rare[i] = rare;
        }
        Extensions::TurnFromToMany(a.turnFrom.data(), a.turnTo.data(), a.turns.data(), n);
        for (size_t i = 0; i < n; ++i) {
            // ClosestRotationFromTo with the turn at hand.
            const eng::Quat& now = a.now[i];
            a.terms[n + i] = glm::conjugate(now) * a.turns[i] * now;
        }
        Extensions::ScaleMany(a.terms.data(), a.termFractions.data(), a.termTurns.data(), 2 * n);

        // The terms join the torque in ScheduledUpdate's order; then damping.
        for (size_t i = 0; i < n; ++i) {
            const Jiggle& j = *a.bones[i];
            eng::Quat torque = a.torque[i];
            if (j.SpringStrength > 0) torque = a.termTurns[i] * torque;
            if (j.UseCenterOfMass && j.Gravity > 0) torque = a.termTurns[n + i] * torque;
            if (a.rare[i] & kWind) torque = a.wind[i] * torque;
            if (a.rare[i] & kNoise) torque = a.noise[i] * torque;
            if (a.rare[i] & kSoft) torque = a.soft[i] * torque;
            a.torque[i] = torque;
            a.fractions[i] = Extensions::Clamp01(1.0f - j.Dampening * 10.0f * dt);
        }
        Extensions::ScaleMany(a.torque.data(), a.fractions.data(), a.torque.data(), n);

        for (size_t i = 0; i < n; ++i) {
            Jiggle& j = *a.bones[i];
            j.m_Torque = a.torque[i];
            j.CaptureLastPose(a.now[i]);
        }
    }
}

}  // namespace VeskType
