#pragma once
// A thin GL 3.3 core device layer: shader programs, buffers, vertex layouts, textures and render
// targets as move-only owners of their GL names. Everything drawn (the scene renderer, the interface)
// goes through these, so no other file needs GL beyond the calls it makes between them. A GL context
// must be current (see platform/window/Window.h) while any of these is created, used or destroyed.
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Result.h"
#include "platform/math/Maths.h"

namespace eng::gfx {

// While one lives, the leak check of the sanitizer build ignores new allocations: the GL driver keeps
// some of what it allocates (start-up state, programs, shader variants compiled at their first draw)
// for the life of the process, and the check cannot trace that back to the driver. Does nothing in
// other builds.
class DriverAllocationScope {
public:
#ifdef __SANITIZE_ADDRESS__
    DriverAllocationScope() { __lsan_disable(); }
    ~DriverAllocationScope() { __lsan_enable(); }
#else
    // User-provided, so a scope that does nothing is not an unused variable.
    DriverAllocationScope() {}
    ~DriverAllocationScope() {}
#endif
    DriverAllocationScope(const DriverAllocationScope&) = delete;
    DriverAllocationScope& operator=(const DriverAllocationScope&) = delete;
};

// Moves the GL name out of `from`, leaving it empty.
inline unsigned TakeName(unsigned& from) {
    const unsigned n = from;
    from = 0;
    return n;
}

// A linked vertex + fragment program.
class Program {
public:
    Program() = default;
    ~Program();
    Program(Program&& o) noexcept : id_(TakeName(o.id_)), name_(std::move(o.name_)) {}
    Program& operator=(Program&& o) noexcept;

    // Compiles and links. A failure names the program, the stage and the source line the compiler
    // complained about ("shader 'Lit' (fragment), line 12: ...").
    static Result<Program> Build(const std::string& name, const std::string& vertexSource,
                                 const std::string& fragmentSource);

    bool valid() const { return id_ != 0; }
    unsigned id() const { return id_; }
    const std::string& name() const { return name_; }
    void Use() const;
    // -1 for a uniform the program does not have (setting it is then a no-op). Cached by name.
    int Uniform(const char* uniformName) const;
    void Set(const char* u, float v) const;
    void Set(const char* u, int v) const;
    void Set(const char* u, const Vec2& v) const;
    void Set(const char* u, const Vec3& v) const;
    void Set(const char* u, const Vec4& v) const;
    void Set(const char* u, const Mat4& v) const;

private:
    unsigned id_ = 0;
    std::string name_;
    mutable std::map<std::string, int> uniforms_;
};

// A GL buffer object (vertex, index or instance data).
// What the device layer has handed the GL to keep, in bytes (on a software GL it is in the
// process's own memory): live textures with their mip levels, buffers and off-screen targets, and
// the largest sum seen. The GL's own copies only; the CPU data they came from is not counted.
struct DataBytes {
    size_t textures = 0, buffers = 0, targets = 0;
    size_t peak = 0;
    size_t total() const { return textures + buffers + targets; }
};
const DataBytes& GlDataBytes();

class Buffer {
public:
    enum class Kind { Vertex, Index };
    Buffer() = default;
    explicit Buffer(Kind kind) : kind_(kind) {}
    ~Buffer();
    Buffer(Buffer&& o) noexcept : id_(TakeName(o.id_)), kind_(o.kind_), size_(o.size_) {}
    Buffer& operator=(Buffer&& o) noexcept;

    // Replaces the contents; grows the storage when needed. Dynamic data (instances) is streamed.
    void Upload(const void* data, size_t bytes, bool dynamic = false);
    void Bind() const;
    unsigned id() const { return id_; }
    size_t size() const { return size_; }

private:
    unsigned id_ = 0;
    Kind kind_ = Kind::Vertex;
    size_t size_ = 0;
};

// A vertex array object: which buffers feed which attribute locations.
class VertexArray {
public:
    VertexArray() = default;
    ~VertexArray();
    VertexArray(VertexArray&& o) noexcept : id_(TakeName(o.id_)) {}
    VertexArray& operator=(VertexArray&& o) noexcept;

    void Create();
    void Bind() const;
    // Float attribute `location` of `components` floats at `offset` in `buffer`, every `stride`
    // bytes; a divisor of 1 makes it per instance. The array must be bound.
    static void Attribute(const Buffer& buffer, int location, int components, size_t stride,
                          size_t offset, int divisor = 0);
    unsigned id() const { return id_; }

private:
    unsigned id_ = 0;
};

// An image file decoded to RGBA8, top row first. Read as every content file is (a regular file of at
// most kMaxImageFileBytes, opened without blocking), and refused before decoding when a side is over
// kMaxImageSide pixels or the picture over kMaxImagePixels: a small file can claim a huge picture.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
constexpr std::size_t kMaxImageFileBytes = 32u << 20;
constexpr int kMaxImageSide = 8192;
constexpr long long kMaxImagePixels = 4096LL * 4096;
Result<DecodedImage> DecodeImageFile(const std::string& path);

// An RGBA8 (or alpha-only) 2-D texture with mipmaps.
class Texture {
public:
    Texture() = default;
    ~Texture();
    Texture(Texture&& o) noexcept
        : id_(TakeName(o.id_)), width_(o.width_), height_(o.height_), bytes_(std::exchange(o.bytes_, 0)) {}
    Texture& operator=(Texture&& o) noexcept;

    // rgba: width × height pixels, 4 bytes each, top row first.
    static Texture FromPixels(int width, int height, const uint8_t* rgba, bool smooth = true);
    // White with the given alpha (width × height bytes, top row first), stored in a quarter of the
    // memory: glyph atlases.
    static Texture FromAlpha(int width, int height, const uint8_t* alpha, bool smooth = true);
    // A PNG (or any format stb_image reads), halved until no side is over maxSide texels (0: as it
    // is). The error names the file and what is wrong.
    static Result<Texture> FromFile(const std::string& path, int maxSide = 0);

    bool valid() const { return id_ != 0; }
    void Bind(int unit) const;
    unsigned id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    unsigned id_ = 0;
    int width_ = 0, height_ = 0;
    size_t bytes_ = 0;
};

// An off-screen framebuffer: a colour buffer (a texture, or multisampled storage) and a depth buffer.
// A depth-only target (for shadow maps) has a depth texture that shaders sample with comparison.
class RenderTarget {
public:
    enum class Kind { Color, DepthOnly };
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(RenderTarget&& o) noexcept;
    RenderTarget& operator=(RenderTarget&& o) noexcept;

    // samples > 1 asks for multisampling (clamped to what the driver offers; 0 or 1 for none).
    static Result<RenderTarget> Create(int width, int height, int samples = 1, Kind kind = Kind::Color);

    bool valid() const { return fbo_ != 0; }
    void Bind() const;
    // Binds the window's own framebuffer.
    static void BindDefault();
    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    unsigned framebuffer() const { return fbo_; }
    // The colour or depth texture (none for a multisampled colour target).
    unsigned texture() const { return texture_; }
    // Copies the colour into another target (resolving multisampling), or into the framebuffer
    // `toFramebuffer` at toWidth × toHeight (0: the window's).
    void BlitTo(const RenderTarget& to) const;
    void BlitToFramebuffer(unsigned toFramebuffer, int toWidth, int toHeight) const;
    // The colour pixels, RGBA8, top row first. Not for a multisampled target.
    std::vector<uint8_t> ReadPixels() const;

private:
    void Release();
    unsigned fbo_ = 0, texture_ = 0, colorBuffer_ = 0, depthBuffer_ = 0;
    int width_ = 0, height_ = 0, samples_ = 1;
    size_t bytes_ = 0;
    Kind kind_ = Kind::Color;
};

// The next mipmap level of an image of width × height, `channels` bytes a texel: half the size on
// each side (at least one texel), each channel of a texel the rounded mean of the 2 × 2 it covers.
void HalveImage(const std::vector<uint8_t>& from, int width, int height, int channels, std::vector<uint8_t>& to);

// "3.3" style GL version of the current context; 0 without one.
int GlVersion();
// The number of samples multisample targets can have (1 when multisampling is unavailable).
int MaxSamples();

}  // namespace eng::gfx
