#pragma once

namespace eng {

// Registers the components of every engine area with the content registry: rendering, physics
// (with the mesh collider), animation, particle bursts, widgets and the notification service
// manager. Each area keeps its own registration function beside its types; this is the one entry
// that calls them all. Safe to call more than once.
void RegisterEngineComponents();

}  // namespace eng
