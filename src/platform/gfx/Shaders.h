#pragma once
// The renderer's built-in GLSL 3.30 programs (compiled as GLSL ES 3.00 on the web: see
// gfx::Program::Build). Instanced vertex layout: 0 position, 1 normal, 2 uv;
// per instance 3..6 the model matrix columns and 7 the colour.
// The lit and unlit programs come in variants (DrawList.h, shader_variant): the renderer defines
// TEXTURE, RIM and SHADOWED after the first line for what a material needs, so a plain material
// pays for no texture fetch, rim or shadow taps per pixel.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/gfx/DrawList.h"

namespace eng::gfx::shaders {

// The defines of a variant, each with its bit.
inline constexpr std::pair<uint32_t, const char*> kVariantDefines[] = {
    {shader_variant::kTexture, "TEXTURE"},
    {shader_variant::kRim, "RIM"},
    {shader_variant::kShadowed, "SHADOWED"},
    {shader_variant::kSharpShadows, "SHARP_SHADOWS"}};

// "Lit", "Lit+TEXTURE+RIM", "Unlit+TEXTURE", ...: what logs and compile errors call a variant.
inline std::string VariantName(uint32_t variant) {
    std::string name = variant & shader_variant::kUnlit ? "Unlit" : "Lit";
    for (const auto& [bit, define] : kVariantDefines)
        if (variant & bit) name += std::string("+") + define;
    return name;
}

// The source with a "#define NAME 1" line after its first (#version) line for each feature of the
// variant; "#line 2" after them keeps compile errors on the source's own line numbers.
inline std::string ForVariant(const char* source, uint32_t variant) {
    std::string text = source;
    std::string defines;
    for (const auto& [bit, define] : kVariantDefines)
        if (variant & bit) defines += std::string("#define ") + define + " 1\n";
    const size_t end = text.find('\n');
    if (defines.empty() || end == std::string::npos) return text;
    return text.substr(0, end + 1) + defines + "#line 2\n" + text.substr(end + 1);
}

inline constexpr const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 iM0;
layout(location = 4) in vec4 iM1;
layout(location = 5) in vec4 iM2;
layout(location = 6) in vec4 iM3;
layout(location = 7) in vec4 iColor;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
out vec3 vWorld;
out vec3 vNormal;
#ifdef TEXTURE
out vec2 vUv;
#endif
// One colour per instance: nothing to interpolate across a triangle.
flat out vec4 vColor;
#ifdef SHADOWED
out vec4 vShadow;
#endif
void main() {
    mat4 m = mat4(iM0, iM1, iM2, iM3);
    vec4 w = m * vec4(aPos, 1.0);
    vWorld = w.xyz;
    // For m = R*S the normal matrix R*S^-1 is m * S^-2: divide by the squared column lengths.
    vec3 s2 = vec3(dot(iM0.xyz, iM0.xyz), dot(iM1.xyz, iM1.xyz), dot(iM2.xyz, iM2.xyz));
    vNormal = mat3(m) * (aNormal / max(s2, vec3(1e-8)));
#ifdef TEXTURE
    vUv = aUv;
#endif
    vColor = iColor;
#ifdef SHADOWED
    vShadow = uLightViewProj * w;
#endif
    gl_Position = uViewProj * w;
}
)";

// Shared by lit and unlit: fog over a colour at a world position.
#define EGGTRAIN_FOG_GLSL                                                                  \
    "uniform vec3 uCameraPos;\n"                                                           \
    "uniform vec3 uFogColor;\n"                                                            \
    "uniform vec2 uFog;\n"                                                                 \
    "uniform vec3 uHeightFogColor;\n"                                                      \
    "uniform vec2 uHeightFog;\n"                                                           \
    "vec3 ApplyFog(vec3 c, vec3 world) {\n"                                                \
    "    float h = clamp((uHeightFog.x - world.y) / max(uHeightFog.x - uHeightFog.y, 1e-3), 0.0, 1.0);\n" \
    "    c = mix(c, uHeightFogColor, h);\n"                                                \
    "    float d = distance(uCameraPos, world);\n"                                         \
    "    float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 1e-3), 0.0, 1.0);\n"          \
    "    return mix(c, uFogColor, f);\n"                                                   \
    "}\n"

inline constexpr const char* kLitFragment = "#version 330 core\n" EGGTRAIN_FOG_GLSL R"(
in vec3 vWorld;
in vec3 vNormal;
#ifdef TEXTURE
in vec2 vUv;
uniform sampler2D uMainTex;
#endif
flat in vec4 vColor;
#ifdef SHADOWED
in vec4 vShadow;
uniform sampler2DShadow uShadowMap;
uniform vec2 uShadowTexel;
#endif
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform float uAmbient;
uniform float uShadowBrightness;
#ifdef RIM
uniform vec3 uRimColor;
uniform float uRim;
#endif
out vec4 fragColor;

#ifdef SHADOWED
float ShadowTerm(float ndl) {
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    // Beyond the map nothing is in shadow (its texels clamp to the edge: no border colour in WebGL).
    if (p.z >= 1.0 || any(lessThan(p.xy, vec2(0.0))) || any(greaterThan(p.xy, vec2(1.0)))) return 1.0;
    // Steeper faces need more bias against acne.
    float bias = mix(0.0025, 0.0008, clamp(ndl, 0.0, 1.0));
#ifdef SHARP_SHADOWS
    // One bilinear comparison tap: a 2x2 texel filter, a quarter of the cost of the soft one.
    return texture(uShadowMap, vec3(p.xy, p.z - bias));
#else
    // Four bilinear comparison taps half a texel apart: a 3x3 texel filter in four fetches.
    float s = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 o = vec2((i & 1) == 0 ? -0.5 : 0.5, (i & 2) == 0 ? -0.5 : 0.5) * uShadowTexel;
        s += texture(uShadowMap, vec3(p.xy + o, p.z - bias));
    }
    return s * 0.25;
#endif
}
#endif

void main() {
    vec3 n = normalize(vNormal);
    vec4 albedo = vColor;
#ifdef TEXTURE
    albedo *= texture(uMainTex, vUv);
#endif
    float ndl = dot(n, -uSunDir);
    // Half-Lambert leaning towards two soft bands.
    float halfLambert = ndl * 0.5 + 0.5;
    float diffuse = mix(halfLambert, smoothstep(0.3, 0.75, halfLambert), 0.5);
    float lit = 1.0;
#ifdef SHADOWED
    // Faces turned from the sun are in their own shadow: no taps for them.
    if (ndl > 0.0)
        lit = ShadowTerm(ndl);
    else
        lit = 0.0;
#endif
    vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5) * uAmbient;
    vec3 direct = uSunColor * diffuse * (1.0 - uAmbient * 0.6);
    vec3 light = (ambient + direct) * mix(uShadowBrightness, 1.0, max(lit, 0.0));
    vec3 c = albedo.rgb * light;
#ifdef RIM
    vec3 v = normalize(uCameraPos - vWorld);
    c += uRimColor * uRim * pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 3.0);
#endif
    fragColor = vec4(ApplyFog(c, vWorld), albedo.a);
}
)";

inline constexpr const char* kUnlitFragment = "#version 330 core\n" EGGTRAIN_FOG_GLSL R"(
in vec3 vWorld;
#ifdef TEXTURE
in vec2 vUv;
uniform sampler2D uMainTex;
#endif
flat in vec4 vColor;
out vec4 fragColor;
void main() {
    vec4 albedo = vColor;
#ifdef TEXTURE
    albedo *= texture(uMainTex, vUv);
#endif
    fragColor = vec4(ApplyFog(albedo.rgb, vWorld), albedo.a);
}
)";

// Flat colour: what a material draws with when its shader failed to build.
inline constexpr const char* kFlatFragment = R"(#version 330 core
flat in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb, 1.0); }
)";

// For shadows, uViewProj must hold the same matrix the lit pass gets as uLightViewProj, or the
// compared depths won't line up.
inline constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 iM0;
layout(location = 4) in vec4 iM1;
layout(location = 5) in vec4 iM2;
layout(location = 6) in vec4 iM3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * mat4(iM0, iM1, iM2, iM3) * vec4(aPos, 1.0); }
)";

// Empty because depth comes from the rasterised position; no colour output is written.
inline constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// The sky: kSkyRows bands across the screen at the far plane, coloured at their corners by the
// view ray's elevation, so each pixel only interpolates (a per-pixel gradient costs a full-screen
// pass of matrix, normalise and smoothsteps on a software GL). Drawn with kSkyVertices vertices and
// no buffers. The bands are thin enough that the linear steps between corners do not show.
inline constexpr int kSkyRows = 48;
inline constexpr int kSkyVerticesPerRow = 2 * 6;
inline constexpr int kSkyVertices = kSkyRows * kSkyVerticesPerRow;
// At and below this elevation of the view ray (its y) the sky is the fog colour alone.
inline constexpr float kSkyFogBelow = -0.02f;
inline constexpr const char* kSkyVertex = R"(#version 330 core
uniform mat4 uInvViewProj;
uniform vec3 uCameraPos;
uniform vec3 uSkyLow;
uniform vec3 uSkyHigh;
uniform vec3 uFogColor;
uniform float uFogBelow;
out vec3 vColor;
void main() {
    // Two columns of 48 rows of quads from the bottom up, two triangles each; corners 0 1 2, 2 1 3.
    int quad = gl_VertexID / 6;
    int corner = gl_VertexID - quad * 6;
    int cx = (corner == 1 || corner == 4 || corner == 5) ? 1 : 0;
    int cy = (corner == 2 || corner == 3 || corner == 5) ? 1 : 0;
    int column = quad - (quad / 2) * 2;
    int row = quad / 2;
    // GLSL ES turns no int into a float by itself.
    vec2 p = vec2(float(column + cx) - 1.0, float(row + cy) * (2.0 / 48.0) - 1.0);
    vec4 w = uInvViewProj * vec4(p, 1.0, 1.0);
    vec3 dir = normalize(w.xyz / w.w - uCameraPos);
    // The fog colour at and below the horizon, so the fogged ground melts into the sky.
    vec3 c = mix(uFogColor, uSkyLow, smoothstep(uFogBelow, 0.12, dir.y));
    vColor = mix(c, uSkyHigh, smoothstep(0.05, 0.75, dir.y));
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline constexpr const char* kSkyFragment = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

}  // namespace eng::gfx::shaders
