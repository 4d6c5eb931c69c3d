#pragma once

namespace eng {

// Registers the rendering components with the content registry under their type names
// ("MeshFilter", "MeshRenderer", "LODGroup"). Safe to call more than once.
void RegisterRenderComponents();

}  // namespace eng
