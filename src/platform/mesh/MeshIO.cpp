/*
 * Converts between glTF files and the engine's Mesh, in both directions. Loading gives the glTF
 * library file callbacks confined to one folder, then takes the parsed model's first mesh and
 * copies its primitives through Reader, which bounds-checks an accessor before its bytes are read;
 * each primitive becomes a sub-mesh over one combined vertex list. Saving runs the other way:
 * AddMesh validates a mesh and appends it through Writer to one shared buffer, and the encoded
 * bytes replace the target file in a single step. Both directions mirror x with the same two
 * helpers. Failures come back as a message starting with the file's name.
 */
#include "platform/mesh/MeshIO.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/storage/DurableFile.h"

namespace eng {

// glTF is right-handed (+Y up, +Z front, so +X points left seen from the front); the engine is
// left-handed with +X right. Files and meshes differ by a mirror in x: positions, normals and tangent
// directions have x negated and the tangent's bitangent sign flips. Index order is kept, so a
// triangle counter-clockwise from its front in the file is clockwise from its front here, the
// engine's front-face rule. Negation is exact: save and load round-trip bit for bit. UVs are stored
// as they are (origin at the image's top left, as glTF has it).
namespace {

// The mapping is its own inverse, so loading and saving both use it without a direction flag.
Vec3 Mirror(const Vec3& v) {
    return {-v.x, v.y, v.z};
}
// w flips because the bitangent is cross(normal, tangent) * w, and a cross product does not follow
// a mirror. With normal (0,1,0) and tangent (1,0,0) the cross is (0,0,-1); with the tangent
// mirrored to (-1,0,0) it is (0,0,1), although the mirrored bitangent should still be (0,0,-1).
Vec4 MirrorTangent(const Vec4& t) {
    return {-t.x, t.y, t.z, -t.w};
}

// ---- reading ----

class Reader {
public:
    // Keeps a reference to the model, not a copy, so the model must outlive the reader.
    Reader(const tinygltf::Model& model, std::string file) : model_(model), file_(std::move(file)) {}

    const std::string& error() const { return error_; }
    // Keeps the first message, the one nearest the cause, and drops later ones. Returns false so
    // that a check can report and leave in one statement.
    bool Fail(std::string what) {
        if (error_.empty()) error_ = file_ + ": " + what;
        return false;
    }

    // Reads `count` elements of `components` floats each from accessor index. Integer components are
    // accepted only when normalised (texture coordinates may be stored so).
    bool ReadFloats(int index, int type, int components, std::vector<float>& out, size_t& count,
                    const char* what) {
        const tinygltf::Accessor* a = nullptr;
        const unsigned char* data = nullptr;
        size_t stride = 0;
        // Must come before everything else: it sets a, data and stride, and its range check is
        // what lets the loop below read without testing each element.
        if (!Locate(index, a, data, stride, what)) return false;
        // Also protects the read itself. Locate sized the span by the accessor's own type, so
        // reading three components from a VEC2 accessor would run past the checked bytes at the
        // last element.
        if (a->type != type) return Fail(std::string(what) + ": unexpected accessor type");
        const int ct = a->componentType;
        const bool isFloat = ct == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool isNormInt = a->normalized && (ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                                 ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        if (!isFloat && !isNormInt) return Fail(std::string(what) + ": unsupported component type");
        count = a->count;
        // Replaces whatever the caller's vector held, so one scratch vector can serve several
        // streams.
        out.resize(count * components);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* e = data + i * stride;
            for (int c = 0; c < components; ++c) {
                float v;
                if (ct == TINYGLTF_COMPONENT_TYPE_FLOAT) {
                    // Copied bytewise because the offset and stride come from the file and may
                    // leave the value unaligned.
                    std::memcpy(&v, e + c * 4, 4);
                    // NaN or infinite data poisons every bound, normal and collision query downstream.
                    if (!std::isfinite(v))
                        return Fail(std::string(what) + ": element " + std::to_string(i) +
                                    " is not a finite number");
                } else if (ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                    // Maps the full integer range to 0..1: 0 gives 0, 255 gives exactly 1 and 51
                    // gives 0.2. The 16-bit case below does the same with 65535.
                    v = e[c] / 255.0f;
                } else {
                    uint16_t s;
                    std::memcpy(&s, e + c * 2, 2);
                    v = s / 65535.0f;
                }
                out[i * components + c] = v;
            }
        }
        return true;
    }

    // Appends the indices to out, shifted by base into the mesh's combined vertex list: with base
    // 24, file index 5 becomes 29. After a failure out may hold part of the list, so the caller
    // has to discard it.
    bool ReadIndices(int index, size_t vertexCount, uint32_t base, std::vector<uint32_t>& out) {
        const tinygltf::Accessor* a = nullptr;
        const unsigned char* data = nullptr;
        size_t stride = 0;
        if (!Locate(index, a, data, stride, "indices")) return false;
        if (a->type != TINYGLTF_TYPE_SCALAR) return Fail("indices: unexpected accessor type");
        const int ct = a->componentType;
        if (ct != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && ct != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            ct != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return Fail("indices: unsupported component type");
        if (a->count % 3 != 0) return Fail("indices: not a list of whole triangles");
        out.reserve(a->count);
        for (size_t i = 0; i < a->count; ++i) {
            const unsigned char* e = data + i * stride;
            uint32_t v;
            if (ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                v = *e;
            } else if (ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                uint16_t s;
                std::memcpy(&s, e, 2);
                v = s;
            } else {
                std::memcpy(&v, e, 4);
            }
            // Tested before base is added, against this primitive's own vertex count. A test on
            // the sum could let a bad index land in another primitive's vertices.
            if (v >= vertexCount) return Fail("indices: vertex " + std::to_string(v) + " out of range");
            out.push_back(base + v);
        }
        return true;
    }

private:
    // Finds the bytes of an accessor and checks that all of them lie inside its buffer.
    bool Locate(int index, const tinygltf::Accessor*& a, const unsigned char*& data, size_t& stride,
                const char* what) {
        // The negative test comes first because the cast would turn -1 into a huge number; -1 is
        // also what a lookup yields for an absent accessor.
        if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size())
            return Fail(std::string(what) + ": accessor missing");
        a = &model_.accessors[index];
        // A sparse accessor overrides some of its elements from separate data, so reading the base
        // view alone would give wrong values without any error.
        if (a->sparse.isSparse) return Fail(std::string(what) + ": sparse accessors are not supported");
        if (a->bufferView < 0 || static_cast<size_t>(a->bufferView) >= model_.bufferViews.size())
            return Fail(std::string(what) + ": accessor without data");
        const tinygltf::BufferView& view = model_.bufferViews[a->bufferView];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model_.buffers.size())
            return Fail(std::string(what) + ": buffer missing");
        const tinygltf::Buffer& buffer = model_.buffers[view.buffer];
        // The library answers -1 for component or element types it does not know; that has to be
        // caught before the product below is cast to an unsigned size.
        const int compSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a->componentType));
        const int comps = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a->type));
        if (compSize <= 0 || comps <= 0) return Fail(std::string(what) + ": unknown accessor format");
        const size_t elementSize = static_cast<size_t>(compSize) * comps;
        // A byteStride of 0 means tightly packed. Three floats alone then step by 12 bytes, while
        // positions interleaved with normals would declare 24.
        stride = view.byteStride ? view.byteStride : elementSize;
        if (stride < elementSize) return Fail(std::string(what) + ": stride smaller than an element");
        // With a count of 0, the count - 1 in the next checks would wrap around to the largest
        // size_t.
        if (a->count == 0) return Fail(std::string(what) + ": empty accessor");
        // A count larger than any view could hold would overflow the span below.
        if (a->count - 1 > view.byteLength / stride) return Fail(std::string(what) + ": data lies outside its buffer");
        // The last element needs only its own size, not a whole stride: three 12-byte elements at
        // stride 24 span 2 * 24 + 12 = 60 bytes, not 72. Interleaved data that ends right after
        // its last element is therefore accepted.
        const size_t span = (a->count - 1) * stride + elementSize;
        // Overflow-safe: each term is checked against what remains.
        if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset ||
            a->byteOffset > view.byteLength || span > view.byteLength - a->byteOffset)
            return Fail(std::string(what) + ": data lies outside its buffer");
        // The accessor's offset counts from the start of its view, and the view's from the start
        // of the buffer, hence the sum of both.
        data = buffer.data.data() + view.byteOffset + a->byteOffset;
        return true;
    }

    const tinygltf::Model& model_;
    std::string file_;
    // Empty until the first failure; Fail relies on that to tell whether a message is already
    // held.
    std::string error_;
};

// Images are not needed to build meshes: accept them undecoded.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void*) {
    // Returning true matters: the library treats false as a failed load.
    return true;
}

// Lower-cases s but not suffix, so the suffix must be given in lower case; "EGG.GLB" then matches
// ".glb".
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// The glTF reader's file access: only regular files inside the folder it was given.
struct MeshFiles {
    // Must be absolute, normalised and without a trailing separator, as LoadMesh prepares it,
    // because InsideRoot compares it name by name.
    std::filesystem::path root;
    // The latest refusal by MeshFileExists, whose signature has no error string; LoadMesh puts it
    // into its own message.
    std::string refused;
};

// By the path's own names, ".." taken into account: content may be a tree of links, but a file
// may not name its way out of it.
bool InsideRoot(const std::string& path, const MeshFiles& files) {
    std::error_code ec;
    const std::filesystem::path named = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    // Compares whole path names rather than characters. With root /data/mesh, /data/mesh2/a.bin
    // fails at "mesh2" although the text begins alike, and /data/mesh/../a.bin has already become
    // /data/a.bin. The path is inside when all of the root's names were matched.
    const auto [rootEnd, pathAt] = std::mismatch(files.root.begin(), files.root.end(), named.begin(), named.end());
    return rootEnd == files.root.end();
}

// user is the MeshFiles that LoadMesh hands over with the callbacks. A refused path is reported as
// not existing, with the real reason kept in refused.
bool MeshFileExists(const std::string& path, void* user) {
    auto* files = static_cast<MeshFiles*>(user);
    if (!InsideRoot(path, *files)) {
        files->refused = path + " is outside the content folder";
        return false;
    }
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Leaves "~" and environment variables unexpanded, so the path that InsideRoot judges is the one
// that gets opened.
std::string MeshExpandPath(const std::string& path, void*) {
    return path;
}

// Repeats the folder check instead of relying on an earlier MeshFileExists call. The library reads
// the main file through here as well, so it too must lie under the root and within the size limit.
bool MeshReadFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* files = static_cast<MeshFiles*>(user);
    if (!InsideRoot(path, *files)) {
        if (err) *err += path + ": outside the content folder\n";
        return false;
    }
    const storage::FileRead read = storage::ReadWholeFile(path, kMaxMeshFileBytes);
    if (!read.ok) {
        if (err) *err += (read.missing ? path + ": file not found" : read.error) + "\n";
        return false;
    }
    out->assign(read.text.begin(), read.text.end());
    return true;
}

// Fills the write slot of the callback set; a load that tried to write would get an error instead
// of touching the disk.
bool MeshRefuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "loading a mesh writes no files\n";
    return false;
}

}  // namespace

Result<std::shared_ptr<Mesh>> LoadMesh(const std::string& file, const std::string& root) {
    using R = Result<std::shared_ptr<Mesh>>;
    // The extension alone picks the parser: the binary container for .glb, JSON text for .gltf.
    const bool binary = EndsWith(file, ".glb");
    if (!binary && !EndsWith(file, ".gltf")) return R::Fail(file + ": not a .glb or .gltf file");
    std::error_code ec;
    // The overload taking an error code does not throw on file system errors; a folder, or a path
    // that cannot be examined, is reported as not found too.
    if (!std::filesystem::is_regular_file(file, ec)) return R::Fail(file + ": file not found");

    MeshFiles files;
    {
        const std::filesystem::path folder =
            root.empty() ? std::filesystem::path(file).parent_path() : std::filesystem::path(root);
        // A bare name such as "egg.glb" has an empty parent path, so "." stands in for it.
        // "/work/." then normalises to "/work/", whose trailing separator is removed just below.
        files.root = std::filesystem::absolute(folder.empty() ? "." : folder, ec).lexically_normal();
        if (ec) return R::Fail(file + ": " + ec.message());
        // "a/b/" normalises with an empty last name, which no file path below it has.
        if (!files.root.has_filename()) files.root = files.root.parent_path();
    }
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    // Both hooks must be set before loading starts. The callbacks keep the address of files, which
    // therefore has to stay alive until the load call returns.
    loader.SetImageLoader(SkipImage, nullptr);
    loader.SetFsCallbacks({MeshFileExists, MeshExpandPath, MeshReadFile, MeshRefuseWrite, &files});
    std::string err, warn;
    bool loaded = false;
    // The library reports malformed input through err, but it is third-party code reading outside
    // data: nothing it throws may escape.
    try {
        loaded = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, file)
                        : loader.LoadASCIIFromFile(&model, &err, &warn, file);
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!loaded) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        // A refused path goes first, since the library itself was merely told that the file does
        // not exist.
        if (!files.refused.empty()) err = files.refused + (err.empty() ? "" : "; " + err);
        return R::Fail(file + ": not a valid glTF file" + (err.empty() ? "" : ": " + err));
    }
    if (model.meshes.empty()) return R::Fail(file + ": the file has no mesh");

    // Further meshes in the file are ignored, and so are the nodes: a node's translation, rotation
    // or scale is not applied to the vertices.
    const tinygltf::Mesh& src = model.meshes[0];
    auto mesh =
        std::make_shared<Mesh>(src.name.empty() ? std::filesystem::path(file).stem().string() : src.name);
    Reader reader(model, file);
    auto fail = [&] { return R::Fail(reader.error()); };

    // Primitives that name the same attribute accessors share one vertex range (as SaveMesh writes).
    std::map<std::map<std::string, int>, uint32_t> sharedBase;
    // Each flag stays true while every primitive read so far has that stream; one primitive
    // without it clears the flag for the whole mesh.
    bool allNormals = true, allTangents = true, allUv = true, allUv2 = true;
    std::vector<float> floats;
    for (size_t p = 0; p < src.primitives.size(); ++p) {
        const tinygltf::Primitive& prim = src.primitives[p];
        const std::string where = "primitive " + std::to_string(p);
        // -1 is the library's value for an unset mode, and glTF's default mode is triangles.
        if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES)
            return R::Fail(file + ": " + where + " is not made of triangles");
        auto find = [&](const char* name) {
            auto it = prim.attributes.find(name);
            return it == prim.attributes.end() ? -1 : it->second;
        };
        const int position = find("POSITION");
        if (position < 0) return R::Fail(file + ": " + where + " has no POSITION");

        uint32_t base;
        size_t count = 0;
        // The key is the whole attribute map, names and accessor indices together. Two primitives
        // with the same POSITION but different NORMAL accessors do not match, and each gets its
        // own copy of the vertices.
        if (auto it = sharedBase.find(prim.attributes); it != sharedBase.end()) {
            base = it->second;
            // The position index can be used directly here, because the primitive that created the
            // entry already had this accessor checked.
            count = model.accessors[position].count;
        } else {
            // Taken before the vertices are appended: if the mesh already holds 24, this
            // primitive's first vertex becomes number 24.
            base = static_cast<uint32_t>(mesh->vertices.size());
            if (!reader.ReadFloats(position, TINYGLTF_TYPE_VEC3, 3, floats, count, "POSITION")) return fail();
            for (size_t i = 0; i < count; ++i)
                mesh->vertices.push_back(Mirror({floats[i * 3], floats[i * 3 + 1], floats[i * 3 + 2]}));

            size_t n = 0;
            // Handles one optional attribute. Absence is no error and only clears the flag; a
            // stream that is present but unreadable, or of another length than the positions,
            // fails the load, since its values could not be paired with vertices.
            auto stream = [&](const char* name, int type, int comps, bool& all, auto&& push) {
                const int index = find(name);
                if (index < 0) {
                    all = false;
                    return true;
                }
                if (!reader.ReadFloats(index, type, comps, floats, n, name)) return false;
                if (n != count) return reader.Fail(std::string(name) + ": count differs from POSITION");
                for (size_t i = 0; i < n; ++i) push(&floats[i * comps]);
                return true;
            };
            // The || chain stops at the first stream that fails, leaving the later ones unread.
            if (!stream("NORMAL", TINYGLTF_TYPE_VEC3, 3, allNormals,
                        [&](const float* f) {
                            mesh->normals.push_back(Mirror({f[0], f[1], f[2]}));
                        }) ||
                !stream("TANGENT", TINYGLTF_TYPE_VEC4, 4, allTangents,
                        [&](const float* f) {
                            mesh->tangents.push_back(MirrorTangent({f[0], f[1], f[2], f[3]}));
                        }) ||
                !stream("TEXCOORD_0", TINYGLTF_TYPE_VEC2, 2, allUv,
                        [&](const float* f) {
                            mesh->uv.push_back({f[0], f[1]});
                        }) ||
                !stream("TEXCOORD_1", TINYGLTF_TYPE_VEC2, 2, allUv2, [&](const float* f) {
                    mesh->uv2.push_back({f[0], f[1]});
                }))
                return fail();
            // Recorded only once all streams have been read, so a later primitive can reuse the
            // range without reading any attribute again.
            sharedBase[prim.attributes] = base;
        }

        std::vector<uint32_t> triangles;
        if (prim.indices >= 0) {
            if (!reader.ReadIndices(prim.indices, count, base, triangles)) return fail();
        } else {
            // Without indices, each three consecutive vertices form a triangle: six vertices at
            // base 24 give 24 to 29 in order.
            if (count % 3 != 0) return R::Fail(file + ": " + where + " is not a list of whole triangles");
            triangles.resize(count);
            for (size_t i = 0; i < count; ++i) triangles[i] = base + static_cast<uint32_t>(i);
        }
        // Pushed once per primitive, so sub-mesh numbers follow the order of primitives in the
        // file.
        mesh->subMeshes.push_back(std::move(triangles));
    }
    // A stream only some primitives have cannot be used for the whole mesh.
    if (!allNormals) mesh->normals.clear();
    if (!allTangents) mesh->tangents.clear();
    if (!allUv) mesh->uv.clear();
    if (!allUv2) mesh->uv2.clear();
    mesh->RecalculateBounds();
    return mesh;
}

// ---- writing ----

namespace {

class Writer {
public:
    // A new Writer is made for each mesh of the same model. Only the first one creates the buffer;
    // the others append to it, as Add writes to buffer 0.
    explicit Writer(tinygltf::Model& model) : model_(model) {
        if (model_.buffers.empty()) model_.buffers.emplace_back();
    }

    // Appends the items as raw memory and returns the new accessor's index. T must therefore be
    // laid out exactly as type and componentType say, without padding. withBounds additionally
    // needs float data and at least one item.
    template <class T>
    int Add(const std::vector<T>& items, int type, int componentType, int target, size_t components,
            bool withBounds = false) {
        auto& data = model_.buffers[0].data;
        // Every view starts on a 4-byte boundary, as glTF requires for float data.
        while (data.size() % 4) data.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        // Read after the padding and before the insert, so it marks the first byte of the items
        // themselves.
        view.byteOffset = data.size();
        view.byteLength = items.size() * sizeof(T);
        view.target = target;
        const auto* bytes = reinterpret_cast<const unsigned char*>(items.data());
        data.insert(data.end(), bytes, bytes + view.byteLength);
        model_.bufferViews.push_back(view);

        tinygltf::Accessor a;
        a.bufferView = static_cast<int>(model_.bufferViews.size() - 1);
        a.componentType = componentType;
        a.count = items.size();
        a.type = type;
        if (withBounds) {
            // POSITION accessors must carry their bounds.
            const float* f = reinterpret_cast<const float*>(items.data());
            a.minValues.assign(components, 0);
            a.maxValues.assign(components, 0);
            // Starts from the first element rather than from 0, which would wrongly widen the
            // bounds of a mesh lying wholly on one side of the origin: x from 2 to 5 must not
            // become 0 to 5.
            for (size_t c = 0; c < components; ++c) a.minValues[c] = a.maxValues[c] = f[c];
            for (size_t i = 0; i < a.count; ++i)
                for (size_t c = 0; c < components; ++c) {
                    a.minValues[c] = std::min<double>(a.minValues[c], f[i * components + c]);
                    a.maxValues[c] = std::max<double>(a.maxValues[c], f[i * components + c]);
                }
        }
        model_.accessors.push_back(a);
        return static_cast<int>(model_.accessors.size() - 1);
    }

private:
    tinygltf::Model& model_;
};

// Makes all its checks before touching the model, so a rejected mesh leaves nothing behind in it.
// On success exactly one mesh and one node have been added.
bool AddMesh(tinygltf::Model& model, const Mesh& mesh, std::string& error) {
    std::string why;
    if (!mesh.Validate(&why)) {
        error = "mesh '" + mesh.name + "': " + why;
        return false;
    }
    // Also needed by Writer::Add, which reads the first position to start the bounds.
    if (mesh.vertices.empty()) {
        error = "mesh '" + mesh.name + "' has no vertices";
        return false;
    }
    for (size_t s = 0; s < mesh.subMeshes.size(); ++s)
        if (mesh.subMeshes[s].empty()) {
            // glTF has no empty primitive.
            error = "mesh '" + mesh.name + "': sub-mesh " + std::to_string(s) + " has no triangles";
            return false;
        }
    if (mesh.subMeshes.empty()) {
        error = "mesh '" + mesh.name + "' has no sub-mesh";
        return false;
    }

    Writer w(model);
    std::vector<Vec3> v3;
    v3.reserve(mesh.vertices.size());
    // Mirrored before being written, so the bounds computed from this copy describe the positions
    // as the file stores them.
    for (const Vec3& v : mesh.vertices) v3.push_back(Mirror(v));
    std::map<std::string, int> attributes;
    attributes["POSITION"] =
        w.Add(v3, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER, 3, true);
    if (!mesh.normals.empty()) {
        // The vector can be reused because Add has already copied the positions into the buffer.
        v3.clear();
        for (const Vec3& n : mesh.normals) v3.push_back(Mirror(n));
        attributes["NORMAL"] =
            w.Add(v3, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER, 3);
    }
    if (!mesh.tangents.empty()) {
        std::vector<Vec4> v4;
        v4.reserve(mesh.tangents.size());
        for (const Vec4& t : mesh.tangents) v4.push_back(MirrorTangent(t));
        attributes["TANGENT"] =
            w.Add(v4, TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER, 4);
    }
    // An empty stream is left out of the attributes altogether, and LoadMesh turns the missing
    // attribute back into an empty stream.
    if (!mesh.uv.empty())
        attributes["TEXCOORD_0"] = w.Add(mesh.uv, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                         TINYGLTF_TARGET_ARRAY_BUFFER, 2);
    if (!mesh.uv2.empty())
        attributes["TEXCOORD_1"] = w.Add(mesh.uv2, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                         TINYGLTF_TARGET_ARRAY_BUFFER, 2);

    tinygltf::Mesh out;
    out.name = mesh.name;
    for (const auto& triangles : mesh.subMeshes) {
        tinygltf::Primitive prim;
        // The same accessor indices go into each primitive, so the vertices are stored once and
        // LoadMesh recognises the shared range instead of duplicating it per sub-mesh.
        prim.attributes = attributes;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        // Written without an offset: the accessors hold this mesh's vertices alone, so its indices
        // already count from their start.
        prim.indices = w.Add(triangles, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                             TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER, 1);
        out.primitives.push_back(std::move(prim));
    }
    model.meshes.push_back(std::move(out));
    tinygltf::Node node;
    node.name = mesh.name;
    node.mesh = static_cast<int>(model.meshes.size() - 1);
    model.nodes.push_back(std::move(node));
    return true;
}

}  // namespace

// Puts all the meshes into one scene and touches the target file only at the very end, so a bad
// mesh leaves an existing file as it was. error may be null. LoadMesh reads back just the first
// mesh of such a file.
bool SaveMeshes(const std::vector<const Mesh*>& meshes, const std::string& file, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = file + ": " + what;
        return false;
    };
    if (meshes.empty()) return fail("no mesh to write");
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "eggtrain";
    tinygltf::Scene scene;
    std::string why;
    for (const Mesh* mesh : meshes) {
        if (!mesh) return fail("no mesh to write");
        if (!AddMesh(model, *mesh, why)) return fail(why);
        // Relies on AddMesh having appended its node last.
        scene.nodes.push_back(static_cast<int>(model.nodes.size() - 1));
    }
    model.scenes.push_back(std::move(scene));
    model.defaultScene = 0;

    std::ostringstream bytes;
    tinygltf::TinyGLTF writer;
    // The two flags select compact output and the binary container. The name passed in should thus
    // end in .glb, since LoadMesh chooses its parser by the extension.
    if (!writer.WriteGltfSceneToStream(&model, bytes, false, true))
        return fail("cannot encode the glTF data");
    // A failed write never leaves half a file.
    std::string writeError;
    if (!storage::ReplaceFileDurably(file, bytes.str(), writeError)) return fail("cannot write the file (" + writeError + ")");
    return true;
}

bool SaveMesh(const Mesh& mesh, const std::string& file, std::string* error) {
    return SaveMeshes({&mesh}, file, error);
}

}  // namespace eng
