#pragma once

// Registers the spline, the spline follower and the spline mesh components with the content registry. The engine components they use (meshes, colliders) are registered by eng::RegisterEngineComponents. Safe to call more than once.
void RegisterSplineComponents();
