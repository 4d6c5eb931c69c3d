// Writes the project's own meshes as .glb from small JSON parameter files, and describes .glb/.gltf
// files.
//
//   meshtool build assets/Meshes/src/RoadSlice.json assets/Meshes/RoadSlice.glb
//   meshtool info assets/Meshes/RoadSlice.glb
//
// The parameter kinds and their fields are listed in src/platform/mesh/MeshBuilders.h. Output is
// deterministic, so a rebuilt file is byte-for-byte the committed one.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/mesh/MeshBuilders.h"
#include "platform/mesh/MeshIO.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: meshtool build <parameters.json> <output.glb>\n"
                 "       meshtool info <mesh.glb|mesh.gltf>\n");
    return 2;
}

// Every input failure returns before SaveMesh is reached, so an unreadable, malformed or rejected
// parameter file leaves an existing output alone. Each failure prints one message and gives 1,
// while wrong usage gives 2.
int Build(const std::string& input, const std::string& output) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "meshtool: %s: cannot open the file\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns parse exceptions off: malformed text comes back as a discarded
    // value, which must be tested before params is used. Nothing in this program catches
    // exceptions, so with them on a typing error would end it without the message below.
    const eng::Json params = eng::Json::parse(text.str(), nullptr, false);
    if (params.is_discarded()) {
        std::fprintf(stderr, "meshtool: %s: malformed JSON\n", input.c_str());
        return 1;
    }
    auto mesh = eng::BuildMeshFromParameters(params);
    if (!mesh.ok()) {
        std::fprintf(stderr, "meshtool: %s: %s\n", input.c_str(), mesh.error().c_str());
        return 1;
    }
    std::string error;
    if (!eng::SaveMesh(mesh.value(), output, &error)) {
        std::fprintf(stderr, "meshtool: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu vertices, %zu sub-meshes\n", output.c_str(), mesh.value().vertexCount(),
                mesh.value().subMeshCount());
    return 0;
}

// Reads the mesh back through LoadMesh and only prints. An empty normals, tangents or uv array is
// reported as "no".
int Info(const std::string& file) {
    auto mesh = eng::LoadMesh(file);
    if (!mesh.ok()) {
        std::fprintf(stderr, "meshtool: %s\n", mesh.error().c_str());
        return 1;
    }
    const eng::Mesh& m = *mesh.value();
    const eng::Vec3 lo = m.bounds.Min(), hi = m.bounds.Max();
    std::printf("%s: mesh '%s', %zu vertices, normals %s, tangents %s, uv %s, uv2 %s\n", file.c_str(),
                m.name.c_str(), m.vertexCount(), m.normals.empty() ? "no" : "yes",
                m.tangents.empty() ? "no" : "yes", m.uv.empty() ? "no" : "yes", m.uv2.empty() ? "no" : "yes");
    std::printf("  bounds (%g, %g, %g) .. (%g, %g, %g)\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    // GetTriangles gives a flat index list with three entries a triangle, so 36 indices print as
    // 12 triangles.
    for (size_t s = 0; s < m.subMeshCount(); ++s)
        std::printf("  sub-mesh %zu: %zu triangles\n", s, m.GetTriangles(s).size() / 3);
    return 0;
}

}  // namespace

// The argument count is tested before argv[1] is read, so a call without arguments falls through
// to Usage.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "info") return Info(argv[2]);
    return Usage();
}
