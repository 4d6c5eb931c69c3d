/*
 * Wraps OpenGL objects in movable owners that delete their GL names when destroyed: shader
 * programs, buffers, vertex arrays, textures and off-screen targets. Shader text is adapted to the
 * GL in use, compiled and linked; image files are read, checked, decoded and halved to size before
 * they are uploaded. Buffers, textures and targets report their sizes to one shared byte count as
 * they are made and released. Apart from image decoding and halving, the work needs a current GL
 * context, and many calls leave their object bound, so callers must not count on earlier bindings
 * surviving.
 */
#include "platform/gfx/Device.h"

#include "platform/gfx/Gl.h"
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <glm/gtc/type_ptr.hpp>
#include <regex>

#include "platform/storage/DurableFile.h"

namespace eng::gfx {

namespace {

// Mesa reports "0:12(5): error: ..." and other drivers "ERROR: 0:12: ...": the second number is the line.
std::string DescribeCompileLog(const std::string& log) {
    // Both forms reduce to two numbers followed by a bracket or colon: "0:12(5)" and "0:12:" each
    // give 12 as the second group. A first line without that pattern is returned as it stands.
    static const std::regex line(R"((\d+):(\d+)[(:])");
    std::smatch m;
    std::string first = log.substr(0, log.find('\n'));
    if (std::regex_search(first, m, line)) return "line " + m[2].str() + ": " + first;
    return first;
}

// Shaders are written as GLSL 3.30. GLSL ES 3.00 differs in its first line and in wanting the
// precision of floats and samplers declared; "#line 2" keeps the line numbers of compile errors.
std::string ForThisGl(const std::string& source) {
#ifdef __EMSCRIPTEN__
    // Only a source that opens with exactly this version line, with more text after it, is
    // rewritten; anything else reaches the compiler unchanged.
    const size_t end = source.find('\n');
    if (source.rfind("#version 330", 0) != 0 || end == std::string::npos) return source;
    return "#version 300 es\nprecision highp float; precision highp int; precision highp sampler2D; "
           "precision highp sampler2DShadow;\n#line 2\n" +
           source.substr(end + 1);
#else
    return source;
#endif
}

// On success the caller owns the returned shader and must delete it, since the result holds only a
// number. On failure it is deleted here and the message names the program, the stage and, where
// the log gives one, the line.
Result<unsigned> CompileStage(const std::string& program, GLenum stage, const std::string& glsl330) {
    const unsigned shader = glCreateShader(stage);
    const std::string source = ForThisGl(glsl330);
    const char* text = source.c_str();
    // The null length array tells GL the text ends at its zero byte. GL copies the text during
    // this call, so the local string may go afterwards.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // A driver may report a log length of 0; one byte is still allocated. The length GL gives
    // counts the terminating zero, which is why the log is later passed on through c_str().
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return Result<unsigned>::Fail("shader '" + program + "' (" +
                                  (stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                                  "), " + DescribeCompileLog(log.c_str()));
}

}  // namespace

// Shrinks an image to half its size, with no side going below one texel: 5 x 3 becomes 2 x 1. The
// source must hold width * height * channels bytes, and the two vectors must be different objects,
// because the destination is resized before the source is read.
void HalveImage(const std::vector<uint8_t>& from, int width, int height, int channels, std::vector<uint8_t>& to) {
    const int w = std::max(1, width / 2), h = std::max(1, height / 2);
    const size_t k = static_cast<size_t>(channels);
    to.resize(static_cast<size_t>(w) * h * k);
    // Each texel is the mean of the 2 x 2 below it (of the 2 x 1 or 1 x 2 where a side is already
    // one texel); an odd last row or column is left out, as GL's own box filter does.
    const int sx = width > 1 ? 2 : 1, sy = height > 1 ? 2 : 1;
    const int n = sx * sy;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (size_t c = 0; c < k; ++c) {
                // Adding n / 2 rounds to nearest instead of down: the texels 1, 2, 2, 2 sum to 7,
                // and (7 + 2) / 4 gives 2 where 7 / 4 would give 1.
                int sum = 0;
                for (int dy = 0; dy < sy; ++dy)
                    for (int dx = 0; dx < sx; ++dx)
                        sum += from[(static_cast<size_t>(y * sy + dy) * width + (x * sx + dx)) * k + c];
                to[(static_cast<size_t>(y) * w + x) * k + c] = static_cast<uint8_t>((sum + n / 2) / n);
            }
}

namespace {

// Uploads level 0 of `pixels` (`channels` bytes a texel, in `format`) to the bound texture and, when
// smooth, every mipmap level below it.
size_t UploadLevels(int width, int height, const uint8_t* pixels, int channels, GLenum internalFormat,
                  GLenum format, bool smooth) {
    // Bytes a texel takes in the GL's copy.
    const size_t texel = internalFormat == GL_RGBA8 ? 4 : static_cast<size_t>(channels);
    size_t bytes = static_cast<size_t>(width) * height * texel;
    // Rows are tightly packed. With GL's default alignment of 4, a row whose byte length is not a
    // multiple of 4 would be read as if padded, skewing the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
                 GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (smooth) {
        // The mipmaps are made here rather than by glGenerateMipmap: a software GL makes them by
        // drawing, and compiles a shader for that the first time each kind of texture comes (some
        // 80 ms, a visible stall when a texture or glyph atlas is made during play).
        std::vector<uint8_t> level(pixels, pixels + static_cast<size_t>(width) * height * channels), next;
        int w = width, h = height;
        // The chain must run down to 1 x 1, or GL treats the texture as incomplete under a mipmap
        // filter. An 8 x 2 image gets 4 x 1, 2 x 1 and 1 x 1; a 1 x 1 image skips the loop. Each
        // level is made from the one before, so the swap has to follow the halving.
        for (int mip = 1; w > 1 || h > 1; ++mip) {
            HalveImage(level, w, h, channels, next);
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            level.swap(next);
            bytes += static_cast<size_t>(w) * h * texel;
            glTexImage2D(GL_TEXTURE_2D, mip, static_cast<GLint>(internalFormat), w, h, 0, format,
                         GL_UNSIGNED_BYTE, level.data());
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete unless the filter is changed here.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return bytes;
}

}  // namespace

// ---- Program ----

Program::~Program() {
    if (id_) glDeleteProgram(id_);
}

Program& Program::operator=(Program&& o) noexcept {
    if (this != &o) {
        if (id_) glDeleteProgram(id_);
        id_ = TakeName(o.id_);
        name_ = std::move(o.name_);
        // The cached locations belonged to the program just deleted. They are looked up again on
        // demand, as another program may place the same names elsewhere.
        uniforms_.clear();
    }
    return *this;
}

// Compiles both stages, then links them; the first failure ends the build with its message and
// leaves no GL object behind.
Result<Program> Program::Build(const std::string& name, const std::string& vs, const std::string& fs) {
    auto v = CompileStage(name, GL_VERTEX_SHADER, vs);
    if (!v.ok()) return Result<Program>::Fail(v.error());
    auto f = CompileStage(name, GL_FRAGMENT_SHADER, fs);
    if (!f.ok()) {
        // The vertex shader compiled, but nothing owns it yet, so it has to be deleted by hand on
        // this path.
        glDeleteShader(v.value());
        return Result<Program>::Fail(f.error());
    }
    Program p;
    p.name_ = name;
    p.id_ = glCreateProgram();
    glAttachShader(p.id_, v.value());
    glAttachShader(p.id_, f.value());
    glLinkProgram(p.id_);
    // GL only marks an attached shader for deletion and keeps it until the program goes, so this
    // is right whether or not the link succeeded, and spares cleanup on both paths below.
    glDeleteShader(v.value());
    glDeleteShader(f.value());
    GLint ok = 0;
    glGetProgramiv(p.id_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p.id_, sizeof log, nullptr, log);
        // The program object itself is deleted by p's destructor on this return.
        return Result<Program>::Fail("shader '" + name + "' does not link: " + log);
    }
    return p;
}

void Program::Use() const {
    glUseProgram(id_);
}

// Asks GL once for each name and remembers the answer, including the -1 for a name the linked
// program does not use. GL ignores values set at -1, so a misspelt or optimised-out uniform has no
// effect and raises no error.
int Program::Uniform(const char* u) const {
    auto it = uniforms_.find(u);
    if (it != uniforms_.end()) return it->second;
    const int location = glGetUniformLocation(id_, u);
    uniforms_.emplace(u, location);
    return location;
}

// This and the other setters write to whichever program is current in GL, while the location comes
// from this one, so Use must be called first.
void Program::Set(const char* u, float v) const {
    glUniform1f(Uniform(u), v);
}
void Program::Set(const char* u, int v) const {
    glUniform1i(Uniform(u), v);
}
void Program::Set(const char* u, const Vec2& v) const {
    glUniform2fv(Uniform(u), 1, glm::value_ptr(v));
}
void Program::Set(const char* u, const Vec3& v) const {
    glUniform3fv(Uniform(u), 1, glm::value_ptr(v));
}
void Program::Set(const char* u, const Vec4& v) const {
    glUniform4fv(Uniform(u), 1, glm::value_ptr(v));
}
void Program::Set(const char* u, const Mat4& v) const {
    // GL_FALSE means no transpose: glm stores matrices column by column, as GL expects.
    glUniformMatrix4fv(Uniform(u), 1, GL_FALSE, glm::value_ptr(v));
}

// ---- What the GL keeps ----

namespace {
DataBytes gData;
// Adds before it subtracts, so replacing 100 bytes by 150 goes to 250 and then back to 150, and
// the peak sees only the final 150. The subtraction is capped at the current count because the
// unsigned total would otherwise wrap round to a huge number.
void Count(size_t DataBytes::*kind, size_t added, size_t removed) {
    gData.*kind += added;
    gData.*kind -= std::min(gData.*kind, removed);
    gData.peak = std::max(gData.peak, gData.total());
}
}  // namespace

const DataBytes& GlDataBytes() {
    return gData;
}

// ---- Buffer ----

Buffer::~Buffer() {
    if (id_) {
        glDeleteBuffers(1, &id_);
        Count(&DataBytes::buffers, 0, size_);
    }
}

Buffer& Buffer::operator=(Buffer&& o) noexcept {
    if (this != &o) {
        if (id_) {
            glDeleteBuffers(1, &id_);
            Count(&DataBytes::buffers, 0, size_);
        }
        id_ = TakeName(o.id_);
        kind_ = o.kind_;
        size_ = o.size_;
    }
    return *this;
}

static GLenum Target(Buffer::Kind k) {
    return k == Buffer::Kind::Index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

// Replaces the whole contents from offset 0. A static upload always reallocates to the exact size;
// a dynamic one reallocates only when it outgrows its capacity. With a capacity of 1000 bytes, an
// upload of 1100 allocates 1500, and a later one of 1400 fits. size_ therefore holds the capacity
// and not the bytes last written.
void Buffer::Upload(const void* data, size_t bytes, bool dynamic) {
    if (!id_) glGenBuffers(1, &id_);
    const GLenum target = Target(kind_);
    glBindBuffer(target, id_);
    if (bytes > size_ || !dynamic) {
        // Streamed data grows in steps so a slowly growing instance count does not reallocate often.
        const size_t capacity = dynamic ? std::max(bytes, size_ * 3 / 2) : bytes;
        glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr,
                     dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        Count(&DataBytes::buffers, capacity, size_);
        size_ = capacity;
    } else {
        // Orphans the old storage so the driver need not wait for draws still reading it.
        glBufferData(target, static_cast<GLsizeiptr>(size_), nullptr, GL_STREAM_DRAW);
    }
    // An empty upload still leaves a valid buffer object, and its data pointer is not read.
    if (bytes) glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
}

// An index buffer's binding is part of the vertex array bound at the time. Binding or uploading
// one while another vertex array is bound changes which indices that array draws with.
void Buffer::Bind() const {
    glBindBuffer(Target(kind_), id_);
}

// ---- VertexArray ----

VertexArray::~VertexArray() {
    if (id_) glDeleteVertexArrays(1, &id_);
}

VertexArray& VertexArray::operator=(VertexArray&& o) noexcept {
    if (this != &o) {
        if (id_) glDeleteVertexArrays(1, &id_);
        id_ = TakeName(o.id_);
    }
    return *this;
}

void VertexArray::Create() {
    // Calling this again keeps the existing object and the attributes recorded in it.
    if (!id_) glGenVertexArrays(1, &id_);
}

void VertexArray::Bind() const {
    glBindVertexArray(id_);
}

// Records into the vertex array bound at the moment, so Bind must come first. Stride and offset
// are in bytes and the components are floats. A divisor of 0 advances the attribute once a vertex,
// 1 once an instance.
void VertexArray::Attribute(const Buffer& buffer, int location, int components, size_t stride,
                            size_t offset, int divisor) {
    // glVertexAttribPointer remembers the buffer bound to GL_ARRAY_BUFFER when it is called, so
    // this bind has to come before it.
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id());
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), components, GL_FLOAT, GL_FALSE,
                          static_cast<GLsizei>(stride), reinterpret_cast<const void*>(offset));
    glVertexAttribDivisor(static_cast<GLuint>(location), static_cast<GLuint>(divisor));
}

// ---- Texture ----

Texture::~Texture() {
    if (id_) glDeleteTextures(1, &id_);
    Count(&DataBytes::textures, 0, bytes_);
}

Texture& Texture::operator=(Texture&& o) noexcept {
    if (this != &o) {
        if (id_) glDeleteTextures(1, &id_);
        Count(&DataBytes::textures, 0, bytes_);
        id_ = TakeName(o.id_);
        width_ = o.width_;
        height_ = o.height_;
        // The byte count moves along with the texture. Left in the source, it would be subtracted
        // a second time when that object is destroyed.
        bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
}

// Expects width * height * 4 bytes of tightly packed RGBA, and leaves the new texture bound on
// unit 0.
Texture Texture::FromPixels(int width, int height, const uint8_t* rgba, bool smooth) {
    Texture t;
    t.width_ = width;
    t.height_ = height;
    glGenTextures(1, &t.id_);
    // Made on unit 0, which every draw binds afresh: the shadow map's unit is left as it is.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id_);
    t.bytes_ = UploadLevels(width, height, rgba, 4, GL_RGBA8, GL_RGBA, smooth);
    Count(&DataBytes::textures, t.bytes_, 0);
    return t;
}

Texture Texture::FromAlpha(int width, int height, const uint8_t* alpha, bool smooth) {
    // White with the stored alpha, the RGBA image it stands for (WebGL has no texture swizzle to
    // sample a one-channel texture that way).
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 255);
    // Only each fourth byte is overwritten: the alphas 0 and 128 become 255 255 255 0 and 255 255
    // 255 128.
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) rgba[i * 4 + 3] = alpha[i];
    return FromPixels(width, height, rgba.data(), smooth);
}

// Makes no GL calls, so it needs no context. Each failure message carries the path or the reader's
// own error, and a missing file is told apart from one that cannot be read.
Result<DecodedImage> DecodeImageFile(const std::string& path) {
    using R = Result<DecodedImage>;
    const storage::FileRead read = storage::ReadWholeFile(path, kMaxImageFileBytes);
    if (!read.ok) return R::Fail(read.missing ? path + ": file not found" : read.error);
    const auto* bytes = reinterpret_cast<const stbi_uc*>(read.text.data());
    const int size = static_cast<int>(read.text.size());
    int w = 0, h = 0, channels = 0;
    // Reads only the header, so an image of excessive dimensions is turned away below before
    // memory for its pixels is allocated.
    if (!stbi_info_from_memory(bytes, size, &w, &h, &channels)) {
        const char* why = stbi_failure_reason();
        return R::Fail(path + ": " + (why ? why : "cannot be read as an image"));
    }
    if (w > kMaxImageSide || h > kMaxImageSide || static_cast<long long>(w) * h > kMaxImagePixels)
        return R::Fail(path + ": " + std::to_string(w) + "x" + std::to_string(h) +
                       " pixels is larger than an image may be (" + std::to_string(kMaxImageSide) +
                       " a side, " + std::to_string(kMaxImagePixels) + " pixels)");
    // The last argument asks for four channels whatever the file holds, while channels still
    // receives the file's own count. This is why the copy below uses a fixed 4.
    stbi_uc* pixels = stbi_load_from_memory(bytes, size, &w, &h, &channels, 4);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        return R::Fail(path + ": " + (why ? why : "cannot be read as an image"));
    }
    DecodedImage image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return image;
}

Result<Texture> Texture::FromFile(const std::string& path, int maxSide) {
    auto image = DecodeImageFile(path);
    if (!image.ok()) return Result<Texture>::Fail(image.error());
    int w = image.value().width, h = image.value().height;
    std::vector<uint8_t> pixels = std::move(image.value().rgba), half;
    // The levels above maxSide would never be sampled: they are left out (as mip levels they would
    // be the largest part of the texture's memory).
    while (maxSide > 0 && std::max(w, h) > maxSide) {
        // Halving goes on until the longer side fits, so the result may be well below the limit:
        // 4096 x 1024 with a limit of 1000 passes through 2048 x 512 and 1024 x 256 to end at 512
        // x 128. A limit of 0 or less keeps the full size.
        HalveImage(pixels, w, h, 4, half);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        pixels.swap(half);
    }
    return FromPixels(w, h, pixels.data());
}

// The chosen unit stays active afterwards, so later texture calls that do not pick a unit act on
// it.
void Texture::Bind(int unit) const {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, id_);
}

// ---- RenderTarget ----

RenderTarget::~RenderTarget() {
    Release();
}

RenderTarget::RenderTarget(RenderTarget&& o) noexcept
    : fbo_(TakeName(o.fbo_)), texture_(TakeName(o.texture_)), colorBuffer_(TakeName(o.colorBuffer_)),
      depthBuffer_(TakeName(o.depthBuffer_)), width_(o.width_), height_(o.height_), samples_(o.samples_),
      bytes_(std::exchange(o.bytes_, 0)), kind_(o.kind_) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& o) noexcept {
    if (this != &o) {
        Release();
        fbo_ = TakeName(o.fbo_);
        texture_ = TakeName(o.texture_);
        colorBuffer_ = TakeName(o.colorBuffer_);
        depthBuffer_ = TakeName(o.depthBuffer_);
        width_ = o.width_;
        height_ = o.height_;
        samples_ = o.samples_;
        bytes_ = std::exchange(o.bytes_, 0);
        kind_ = o.kind_;
    }
    return *this;
}

// Shared by the destructor and move assignment. Zeroing the names and the byte count makes a
// second call do nothing, and keeps the bytes from being subtracted twice.
void RenderTarget::Release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    if (colorBuffer_) glDeleteRenderbuffers(1, &colorBuffer_);
    if (depthBuffer_) glDeleteRenderbuffers(1, &depthBuffer_);
    fbo_ = texture_ = colorBuffer_ = depthBuffer_ = 0;
    Count(&DataBytes::targets, 0, std::exchange(bytes_, 0));
}

// Makes either a depth texture for shadow lookups or a colour target with depth and stencil. Sizes
// below 1 are raised to 1 and the sample count is held to what the GL allows; depth-only targets
// always use one sample.
Result<RenderTarget> RenderTarget::Create(int width, int height, int samples, Kind kind) {
    RenderTarget t;
    t.width_ = std::max(width, 1);
    t.height_ = std::max(height, 1);
    t.kind_ = kind;
    t.samples_ = kind == Kind::DepthOnly ? 1 : std::clamp(samples, 1, MaxSamples());
    glGenFramebuffers(1, &t.fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo_);
    if (kind == Kind::DepthOnly) {
        glGenTextures(1, &t.texture_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t.texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, t.width_, t.height_, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // No border colour (WebGL has none): the lit shader treats outside the map as unshadowed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // With comparison on, a shadow sampler returns the outcome of the depth test instead of
        // the stored depth: lit where the reference is less than or equal to it. The linear filter
        // set above then lets the GL blend neighbouring outcomes, softening the edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.texture_, 0);
        const GLenum none = GL_NONE;
        // There is no colour attachment, so drawing and reading colour are both switched off;
        // desktop GL 3.3 may otherwise call the framebuffer incomplete.
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    } else {
        if (t.samples_ > 1) {
            // Multisampled colour goes into a renderbuffer, which shaders cannot sample. Such a
            // target has no texture, and its image must be blitted to a single-sampled target
            // before it can be used as one.
            glGenRenderbuffers(1, &t.colorBuffer_);
            glBindRenderbuffer(GL_RENDERBUFFER, t.colorBuffer_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples_, GL_RGBA8, t.width_, t.height_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colorBuffer_);
        } else {
            glGenTextures(1, &t.texture_);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, t.texture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width_, t.height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture_, 0);
        }
        glGenRenderbuffers(1, &t.depthBuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depthBuffer_);
        // Depth must have the same sample count as colour, or the framebuffer is incomplete.
        if (t.samples_ > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples_, GL_DEPTH24_STENCIL8, t.width_,
                                             t.height_);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width_, t.height_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  t.depthBuffer_);
    }
    // Four bytes a sample: RGBA8 colour, 24-bit depth with 8 of stencil (or padding).
    const size_t texels = static_cast<size_t>(t.width_) * t.height_ * static_cast<size_t>(t.samples_);
    // A colour target pays for both colour and depth: 1920 x 1080 at 4 samples is 8,294,400
    // samples, times 4 bytes, times 2, or 66,355,200 bytes.
    t.bytes_ = texels * 4 * (kind == Kind::DepthOnly ? 1 : 2);
    // Counted before the status check, so that on failure the destructor of t takes off exactly
    // what was added.
    Count(&DataBytes::targets, t.bytes_, 0);
    // The check applies to the framebuffer bound now, so it must come before the unbinding.
    // Framebuffer 0 is left bound whatever was bound before the call.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return Result<RenderTarget>::Fail("the off-screen framebuffer is incomplete (status " +
                                          std::to_string(status) + ")");
    return t;
}

void RenderTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

// Unlike Bind, this leaves the viewport alone; after an off-screen pass the caller has to set it
// for the default framebuffer.
void RenderTarget::BindDefault() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies colour only, resolving multiple samples on the way. GL refuses to resolve and scale in
// one blit, so a multisampled source needs a destination of its own size; a single-sampled one is
// scaled with linear filtering where the sizes differ.
void RenderTarget::BlitTo(const RenderTarget& to) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, to.width_, to.height_, GL_COLOR_BUFFER_BIT,
                      width_ == to.width_ && height_ == to.height_ ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::BlitToFramebuffer(unsigned toFramebuffer, int toWidth, int toHeight) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, toFramebuffer);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, toWidth, toHeight, GL_COLOR_BUFFER_BIT,
                      width_ == toWidth && height_ == toHeight ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns tightly packed RGBA with the top row first. The target must be single-sampled, as GL
// does not read pixels directly from a multisampled framebuffer, and the call waits until drawing
// to the target is finished.
std::vector<uint8_t> RenderTarget::ReadPixels() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL rows run bottom-up; images top-down.
    const size_t row = static_cast<size_t>(width_) * 4;
    // Swaps rows in pairs from the outside in: with 5 rows, 0 trades with 4 and 1 with 3, while
    // the middle row stays.
    for (int y = 0; y < height_ / 2; ++y)
        std::swap_ranges(pixels.begin() + static_cast<long>(y * row),
                         pixels.begin() + static_cast<long>((y + 1) * row),
                         pixels.begin() + static_cast<long>((height_ - 1 - y) * row));
    return pixels;
}

int GlVersion() {
#ifdef __EMSCRIPTEN__
    // WebGL 2 is OpenGL ES 3.0, which has what the engine uses of GL 3.3.
    return 33;
#else
    // Ten times the major version plus the minor one, so 3.3 is 33, the same scale as the constant
    // above.
    return epoxy_gl_version();
#endif
}

int MaxSamples() {
    // Starting at 1 gives a usable answer even if the query writes nothing, and the final max
    // keeps the upper bound of the clamp in RenderTarget::Create from falling below its lower one.
    GLint samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    return std::max(1, static_cast<int>(samples));
}

}  // namespace eng::gfx
