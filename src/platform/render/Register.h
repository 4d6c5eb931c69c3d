#pragma once

namespace eng {

// Registers the rendering and collider components with the content registry under their type names
// ("MeshFilter", "MeshRenderer", "LODGroup", "MeshCollider"). Idempotent.
void RegisterPlatformComponents();

}  // namespace eng
