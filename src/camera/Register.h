#pragma once

// Registers the camera components with the content registry and the rig's shared state with the world's static resets. Safe to call more than once.
void RegisterCameraComponents();
