#pragma once
// The GL entry points: desktop GL 3.3 core through libepoxy, or OpenGL ES 3.0 (WebGL 2) on the web.
// Engine code uses only what both have; shaders are written as GLSL 3.30 and turned into GLSL ES 3.00
// where they are compiled (gfx::Program::Build).
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
