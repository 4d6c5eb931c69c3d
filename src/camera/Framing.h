#pragma once
// Where things fall in the picture of the main camera, and which points of the train the camera
// keeps in it. Screen positions are normalised: x and y in -1..1 across the picture (y up), with the
// depth along the view direction in scene units (not positive: behind the camera).
#include <vector>

#include "platform/math/Maths.h"

namespace eng {
class Camera;
class Transform;
}  // namespace eng
class SplineFollower;

struct Lens {
    // Vertical field of view, degrees, and width / height of the picture.
    float fieldOfView = 55;
    float aspect = 9.0f / 16.0f;
    float TanHalfY() const;
    float TanHalfX() const { return TanHalfY() * aspect; }
};

// The lens of the scene's camera on the screen the game is drawn on (the window's drawable size
// once drawn, the interface's reference size in headless runs).
Lens LensOf(const eng::Camera& camera);

// A world point seen from a camera at position/rotation (+Z forward, +Y up): x, y on the screen and
// the depth. A point behind the camera keeps the sign of its side but lies off the screen.
eng::Vec3 ProjectToScreen(const eng::Vec3& position, const eng::Quat& rotation, const Lens& lens,
                          const eng::Vec3& world);
// Inside the picture with margin (a share of the half-width and half-height kept clear at every
// edge) and in front of the camera.
bool OnScreen(const eng::Vec3& screen, float margin = 0);

// The head of the train, which the camera never lets out of the picture: the engine (the master
// follower's object) and the eggs of the front row, each as a point at its middle height.
std::vector<eng::Vec3> TrainHeadPoints(SplineFollower& master);
// Every egg of the train, at its middle height: what a player sees of the train.
std::vector<eng::Vec3> TrainEggPoints(SplineFollower& master);

// The point `distance` scene units ahead of the master along its road (its last point at the road's
// end), from its evenly spaced samples.
eng::Vec3 RoadPointAhead(SplineFollower& master, float distance);
