/*
 * Carries one sample whose rotation and axes are stored separately: each setter changes a single
 * field and leaves the others as they are. Conversions between local and world use the position
 * and rotation, while Right is derived from the up and forward fields, so code that turns a sample
 * must update both sets.
 */
#pragma once
// A spline sample: position, rotation, up and forward. Copied by value.
#include "platform/math/Maths.h"

struct OrientedPoint {
    eng::Vec3 _position{0.0f};
    // The scalar part w comes first, so this is the identity.
    eng::Quat _rotation{1, 0, 0, 0};
    eng::Vec3 _up{0, 1, 0};
    eng::Vec3 _forward{0, 0, 1};

    OrientedPoint() = default;
    // Up and forward are world up and world forward whatever the rotation.
    OrientedPoint(const eng::Vec3& position, const eng::Quat& rotation)
        : _position(position), _rotation(rotation) {}
    OrientedPoint(const eng::Vec3& position, const eng::Quat& rotation, const eng::Vec3& forward,
                  const eng::Vec3& up)
        : _position(position), _rotation(rotation), _up(up), _forward(forward) {}

    const eng::Vec3& Position() const { return _position; }
    void SetPosition(const eng::Vec3& p) { _position = p; }
    const eng::Quat& Rotation() const { return _rotation; }
    void SetRotation(const eng::Quat& q) { _rotation = q; }
    const eng::Vec3& Up() const { return _up; }
    void SetUp(const eng::Vec3& u) { _up = u; }
    const eng::Vec3& Forward() const { return _forward; }
    void SetForward(const eng::Vec3& f) { _forward = f; }
    // The operand order fixes the sign: up (0, 1, 0) crossed with forward (0, 0, 1) gives (1, 0,
    // 0).
    eng::Vec3 Right() const { return eng::Normalized(glm::cross(_up, _forward)); }

    eng::Vec3 LocalToWorld(const eng::Vec3& p) const { return _position + _rotation * p; }
    // Undoes LocalToWorld in reverse order, removing the position before the rotation.
    eng::Vec3 WorldToLocal(const eng::Vec3& p) const { return glm::inverse(_rotation) * (p - _position); }
    eng::Vec3 LocalToWorldDirection(const eng::Vec3& d) const { return _rotation * d; }
};
