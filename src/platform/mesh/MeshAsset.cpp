/*
 * Resolves content paths to meshes and reads mesh fields from JSON. Both field readers go through
 * ReadMeshPath, which needs a content library in the context and calls LoadMeshAsset. The
 * read-only reader hands out the cached asset itself, while the mutable one copies it.
 */
#include "platform/mesh/MeshAsset.h"

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/mesh/MeshIO.h"

namespace eng {

Result<std::shared_ptr<const Mesh>> LoadMeshAsset(ContentLibrary& library, const std::string& path) {
    using R = Result<std::shared_ptr<const Mesh>>;
    const std::string key = "mesh:" + path;
    // The cast back is unchecked, so whatever is stored under a "mesh:" key must be a Mesh.
    if (auto cached = library.FindAsset(key)) return std::static_pointer_cast<const Mesh>(cached);
    auto file = library.FilePath(path);
    if (!file.ok()) return R::Fail(file.error());
    auto mesh = LoadMesh(file.value(), library.Root());
    if (!mesh.ok()) return R::Fail(mesh.error());
    std::shared_ptr<const Mesh> asset = std::move(mesh.value());
    // Reached only after a successful load, so a failed path is tried again on the next call.
    library.StoreAsset(key, std::const_pointer_cast<Mesh>(asset));
    return asset;
}

namespace {

bool ReadMeshPath(const Json& j, std::shared_ptr<const Mesh>& out, ReadContext& ctx) {
    if (!j.is_string()) return ctx.Fail("expected the content path of a mesh file");
    if (!ctx.library()) return ctx.Fail("meshes cannot be loaded here");
    auto loaded = LoadMeshAsset(*ctx.library(), j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = std::move(loaded.value());
    return true;
}

}  // namespace

bool FieldReader<std::shared_ptr<const Mesh>>::Read(const Json& j, std::shared_ptr<const Mesh>& out,
                                                    ReadContext& ctx) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    return ReadMeshPath(j, out, ctx);
}

bool FieldReader<std::shared_ptr<Mesh>>::Read(const Json& j, std::shared_ptr<Mesh>& out, ReadContext& ctx) {
    // Null must return here, since the copy below dereferences the loaded asset.
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    std::shared_ptr<const Mesh> asset;
    if (!ReadMeshPath(j, asset, ctx)) return false;
    out = std::make_shared<Mesh>(*asset);
    return true;
}

}  // namespace eng
