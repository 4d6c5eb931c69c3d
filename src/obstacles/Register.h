#pragma once

// Registers the moving obstacles and level trigger zones that road pieces and levels carry (RotatingObject, LinearObstacle, TriggerWinOrLose, CameraChanger, RandomActivator) with the content registry. Safe to call more than once.
void RegisterObstacleComponents();
