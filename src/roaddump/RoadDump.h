#pragma once
// Writes a level's road meshes (the most detailed level of each piece), in world space, for
// inspection in any 3D viewer: Wavefront .obj, or glTF binary .glb.
#include <string>

class LevelScript;

bool DumpRoad(const LevelScript& level, const std::string& file, std::string* error);
