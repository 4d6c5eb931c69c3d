#pragma once
// The moving obstacles and level trigger zones that road pieces and levels carry.

// Registers RotatingObject, LinearObstacle, TriggerWinOrLose, CameraChanger and RandomActivator with
// the content registry. Idempotent.
void RegisterObstacleComponents();
