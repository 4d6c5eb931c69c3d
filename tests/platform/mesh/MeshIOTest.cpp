// glTF reading and writing, and mesh fields read from content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestWorld.h"
#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/mesh/MeshAsset.h"
#include "platform/mesh/MeshIO.h"

namespace eng::test {
namespace {

using ::testing::HasSubstr;

// Two sub-meshes over four vertices, every stream filled with distinct, awkward values.
Mesh TwoQuads() {
    // The two sub-meshes are one triangle each and share vertices 0 and 2. Values such as 0.1f and
    // 1e-7f have no exact binary form, so the exact comparisons in the round trip catch a loss of
    // even the last bit. The tangents carry both +1 and -1 in w, so a dropped or fixed sign shows
    // up too.
    Mesh m("Quads");
    m.vertices = {{-1.5f, 0, 0}, {1, 0.1f, 0}, {1, 0, 2.25f}, {-1, 1e-7f, 2}};
    m.normals = {{0, 1, 0}, {0.6f, 0.8f, 0}, {0, 1, 0}, {-0.6f, 0.8f, 0}};
    m.tangents = {{1, 0, 0, 1}, {0.8f, -0.6f, 0, -1}, {1, 0, 0, 1}, {0.8f, 0.6f, 0, -1}};
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0.1f, 0.9f}};
    m.uv2 = {{0.5f, 0.5f}, {0.25f, 0}, {0, 0.25f}, {1, 1}};
    m.subMeshes = {{0, 2, 1}, {0, 3, 2}};
    return m;
}

std::string ReadBytes(const std::string& file) {
    // Binary mode keeps each byte as it is on disk, which the comparison of two files relies on. A
    // file that can't be opened gives an empty string, so callers assert that the save worked
    // before they read.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MeshIOTest, SaveThenLoadGivesTheSameMesh) {
    TempDir dir;
    const Mesh original = TwoQuads();
    const std::string file = dir.path() + "/quads.glb";
    std::string error;
    // ASSERT rather than EXPECT: everything below reads this file, and a failed save would only
    // add misleading failures.
    ASSERT_TRUE(SaveMesh(original, file, &error)) << error;

    auto loaded = LoadMesh(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Mesh& m = *loaded.value();
    EXPECT_EQ(m.name, "Quads");
    // Bit for bit: the handedness conversion is a sign flip both ways.
    EXPECT_EQ(m.vertices, original.vertices);
    EXPECT_EQ(m.normals, original.normals);
    EXPECT_EQ(m.tangents, original.tangents);
    EXPECT_EQ(m.uv, original.uv);
    EXPECT_EQ(m.uv2, original.uv2);
    EXPECT_EQ(m.subMeshes, original.subMeshes);
    // The extremes come from different vertices: x runs from -1.5 (vertex 0) to 1, y from 0 to 0.1
    // (vertex 1), z from 0 to 2.25 (vertex 2). They are in engine space, so bounds left in the
    // mirrored space of the file would give x from -1 to 1.5 and fail.
    EXPECT_EQ(m.bounds.Min(), Vec3(-1.5f, 0, 0));
    EXPECT_EQ(m.bounds.Max(), Vec3(1, 0.1f, 2.25f));

    // Writing is deterministic.
    const std::string again = dir.path() + "/again.glb";
    // Saves the loaded mesh rather than the original, so equal bytes also show that loading kept
    // everything the writer puts in the file, in the same order.
    ASSERT_TRUE(SaveMesh(*loaded.value(), again, &error)) << error;
    EXPECT_EQ(ReadBytes(file), ReadBytes(again));
}

TEST(MeshIOTest, FileSpaceIsMirroredInX) {
    // glTF is right-handed: what the engine calls +x is -x in the file.
    TempDir dir;
    Mesh m("Tri");
    // Only the first vertex has an x other than 0, and the set is lopsided on purpose: engine x
    // runs from 0 to 1, so a writer that forgot the mirror would give a minimum of 0 instead of
    // -1.
    m.vertices = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    m.subMeshes = {{0, 1, 2}};
    std::string error;
    ASSERT_TRUE(SaveMesh(m, dir.path() + "/tri.glb", &error)) << error;
    // The JSON chunk of a .glb is plain text inside the binary container, so a substring search
    // finds it without parsing. The match depends on the writer's number format and on it leaving
    // out spaces.
    const std::string bytes = ReadBytes(dir.path() + "/tri.glb");
    // The JSON chunk carries the POSITION bounds: x runs from -1 to 0 in the file.
    EXPECT_THAT(bytes, HasSubstr("\"min\":[-1.0,0.0,0.0]"));
}

TEST(MeshIOTest, MeshWithoutOptionalStreamsLoadsWithThemEmpty) {
    TempDir dir;
    // Only positions and indices are filled. A stream that is absent must come back empty, not
    // padded with zeros to the vertex count, so that callers can tell "no normals" from "normals
    // of zero".
    Mesh m("Bare");
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    m.subMeshes = {{0, 1, 2}};
    std::string error;
    ASSERT_TRUE(SaveMesh(m, dir.path() + "/bare.glb", &error)) << error;
    auto loaded = LoadMesh(dir.path() + "/bare.glb");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value()->vertexCount(), 3u);
    EXPECT_TRUE(loaded.value()->uv.empty());
    EXPECT_TRUE(loaded.value()->normals.empty());
    EXPECT_TRUE(loaded.value()->tangents.empty());
}

TEST(MeshIOTest, TextGltfWithEmbeddedBufferLoads) {
    // One triangle, positions as a data URI, no indices: the vertices are used in order.
    TempDir dir;
    // The 36 bytes are three positions of three 4-byte floats. The primitive has no "indices"
    // entry, so the loader has to make the index list itself.
    dir.Write("tri.gltf", R"({
      "asset": {"version": "2.0"},
      "buffers": [{"byteLength": 36,
        "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 0, 1]}],
      "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0}}]}]
    })");
    auto loaded = LoadMesh(dir.path() + "/tri.gltf");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Mesh& m = *loaded.value();
    ASSERT_EQ(m.vertexCount(), 3u);
    // The accessor's bounds put x between 0 and 1 in the file, so the -1 here comes from the
    // mirror on load. It is the counterpart of the check on the written minimum above.
    EXPECT_EQ(m.vertices[1], Vec3(-1, 0, 0));
    EXPECT_EQ(m.GetTriangles(0), (std::vector<uint32_t>{0, 1, 2}));
}

// One triangle of three positions (36 bytes, base64) claiming `count` elements.
std::string TriangleGltf(const char* base64, unsigned long long count) {
    // The buffer and its view stay at 36 bytes whatever the count says, so a count above 3 claims
    // data that isn't there. The count is a 64-bit value printed in full, which lets a case ask
    // for numbers far beyond any real file. The payload goes in unchecked, so it must be valid
    // base64 of 36 bytes.
    return R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,)" +
           std::string(base64) + R"("}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" +
           std::to_string(count) + R"(, "type": "VEC3", "min": [0, 0, 0], "max": [1, 0, 1]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})";
}

TEST(MeshIOTest, BadFilesGiveOneErrorNamingTheFile) {
    TempDir dir;
    std::string valid;
    {
        std::string error;
        ASSERT_TRUE(SaveMesh(TwoQuads(), dir.path() + "/good.glb", &error)) << error;
        // These bytes are kept so that the "cut short" case can write the first half of a file
        // known to be good: it starts like a real .glb and then ends too early.
        valid = ReadBytes(dir.path() + "/good.glb");
    }
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        // Part of the expected message. An empty string is found in any text, so such a case
        // checks only that the load fails and that the error names the file.
        const char* mentions;
    };
    // The overflow case, worked through: positions are 12 bytes apart, and (1537228672809129303 -
    // 1) * 12 is 2^64 + 8, which wraps to 8 in 64 bits. With 12 bytes for the last element the
    // span would seem to be 20, well inside the 36 bytes of the buffer. "accessor past its buffer"
    // is the plain form of the same error: 3 positions need 36 bytes and the buffer has 12.
    const Case cases[] = {
        {"missing file", "none.glb", "", "file not found"},
        {"not a glTF at all", "junk.glb", "this is not a mesh", "not a valid glTF"},
        {"cut short", "short.glb", valid.substr(0, valid.size() / 2), ""},
        {"empty", "empty.glb", "", "not a valid glTF"},
        {"wrong extension", "mesh.obj", "v 0 0 0", "not a .glb or .gltf"},
        {"index out of range", "range.gltf",
         R"({"asset": {"version": "2.0"},
             "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/AAABAAkAAAA="}],
             "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
             "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,0,1]},
                           {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
             "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}]})",
         "indices"},
        {"accessor past its buffer", "past.gltf",
         R"({"asset": {"version": "2.0"},
             "buffers": [{"byteLength": 12, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAA"}],
             "bufferViews": [{"buffer": 0, "byteLength": 12}],
             "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [0,0,0]}],
             "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})",
         ""},
        {"no mesh", "nomesh.gltf", R"({"asset": {"version": "2.0"}})", "no mesh"},
        {"NaN vertex", "nan.gltf", TriangleGltf("AAAAAAAAAAAAAAAAAADAfwAAAAAAAAAAAAAAAAAAAAAAAIA/", 3),
         "POSITION: element 1 is not a finite number"},
        {"infinite vertex", "inf.gltf", TriangleGltf("AAAAAAAAAAAAAAAAAACAfwAAAAAAAAAAAAAAAAAAAAAAAIA/", 3),
         "POSITION: element 1 is not a finite number"},
        // (count - 1) * stride wraps around to a small span unless the count is checked first.
        {"count that overflows the span", "huge.gltf",
         TriangleGltf("AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/", 1537228672809129303ull),
         "outside its buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing file must not exist, so it alone is not written. The "empty" case has the
        // same empty content but is written, which keeps "file not found" apart from "not a valid
        // glTF".
        if (std::string(c.name) != "missing file") dir.Write(c.file, c.bytes);
        auto loaded = LoadMesh(dir.path() + "/" + c.file);
        // A case that loads ends the whole test here, since there would be no error to look at
        // below. The trace above says which case it was.
        ASSERT_FALSE(loaded.ok());
        EXPECT_THAT(loaded.error(), HasSubstr(c.file));
        EXPECT_THAT(loaded.error(), HasSubstr(c.mentions));
    }
}

// External buffers are files like any other content: inside the content folder, regular, read
// without blocking. A pipe, a folder and a path out of the folder each give one error.
TEST(MeshIOTest, ExternalBuffersStayInsideTheContentFolder) {
    TempDir dir;
    dir.Write("Meshes/tri.bin", std::string(36, '\0'));
    // The same content as tri.bin, so only its place can be the reason it is refused.
    dir.Write("outside.bin", std::string(36, '\0'));
    // Nobody ever writes to this pipe, so a plain blocking open for reading would hang the test
    // rather than fail it. mkfifo makes no parent folders, so it has to come after the write that
    // puts tri.bin in Meshes.
    ASSERT_EQ(::mkfifo((dir.path() + "/Meshes/pipe.bin").c_str(), 0644), 0);
    std::filesystem::create_directories(dir.path() + "/Meshes/folder.bin");
    // The uri is pasted into the JSON as it is, so it must hold no quotes or backslashes. The
    // bounds are all zero to match the zero bytes of the buffers.
    auto gltf = [](const std::string& uri) {
        return R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 36, "uri": ")" + uri + R"("}],
          "bufferViews": [{"buffer": 0, "byteLength": 36}],
          "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                         "min": [0, 0, 0], "max": [0, 0, 0]}],
          "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})";
    };
    struct Case {
        const char* uri;
        const char* mentions;  // empty: loads
    };
    const Case cases[] = {{"tri.bin", ""},
                          {"pipe.bin", "not a regular file"},
                          {"folder.bin", "not a regular file"},
                          {"../outside.bin", "outside the content folder"},
                          {"../../../../../../../../etc/hostname", "outside the content folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // Each round overwrites the same glTF, so the uri is the only thing that differs between
        // cases.
        dir.Write("Meshes/m.gltf", gltf(c.uri));
        // The folder of the glTF stands in for the content folder here.
        auto loaded = LoadMesh(dir.path() + "/Meshes/m.gltf", dir.path() + "/Meshes");
        // The case that loads is the control: it shows that the glTF itself is good, and that the
        // others fail because of their buffer. It has no error to check, hence the continue.
        if (*c.mentions == 0) {
            EXPECT_TRUE(loaded.ok()) << loaded.error();
            continue;
        }
        ASSERT_FALSE(loaded.ok());
        // The error has to name the glTF that was asked for, as well as say what was wrong with
        // the buffer.
        EXPECT_THAT(loaded.error(), HasSubstr("m.gltf"));
        EXPECT_THAT(loaded.error(), HasSubstr(c.mentions));
    }
}

TEST(MeshIOTest, SaveRefusesMeshesGltfCannotHold) {
    TempDir dir;
    Mesh badIndex = TwoQuads();
    // Four vertices allow the indices 0 to 3, so 9 points past the end.
    badIndex.subMeshes[1][0] = 9;
    Mesh emptySubMesh = TwoQuads();
    emptySubMesh.subMeshes.emplace_back();
    Mesh shortStream = TwoQuads();
    // Leaves three uv entries for four vertices. A stream must be empty or as long as the vertex
    // list.
    shortStream.uv.pop_back();
    Mesh noVertices("Empty");
    for (const Mesh* m : {&badIndex, &emptySubMesh, &shortStream, &noVertices}) {
        std::string error;
        EXPECT_FALSE(SaveMesh(*m, dir.path() + "/out.glb", &error));
        EXPECT_THAT(error, HasSubstr("out.glb"));
    }
    // All four attempts use the same path, so this one check after the loop covers them all: a
    // refused save leaves no file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.glb"));
}

TEST(MeshIOTest, SeveralMeshesInOneFileLoadTheFirst) {
    TempDir dir;
    // The two meshes differ in name and in sub-mesh count, so either check below tells which was
    // loaded. The count of 2 also shows that the second mesh's triangles were not appended, which
    // would give 3.
    Mesh a = TwoQuads();
    Mesh b("Second");
    b.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    b.subMeshes = {{0, 1, 2}};
    std::string error;
    ASSERT_TRUE(SaveMeshes({&a, &b}, dir.path() + "/two.glb", &error)) << error;
    auto loaded = LoadMesh(dir.path() + "/two.glb");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value()->name, "Quads");
    EXPECT_EQ(loaded.value()->subMeshCount(), 2u);
}

// ---- mesh fields in content ----

struct MeshHolder : Component {
    // A single reference and a list of them, so that both forms of the field are read from
    // content.
    std::shared_ptr<const Mesh> mesh;
    std::vector<std::shared_ptr<const Mesh>> lods;
    static void Describe(FieldList<MeshHolder>& f) {
        // The key is what the JSON uses, and it also appears in load errors after the component's
        // type name, as in "TestMeshHolder.mesh".
        f.Add("mesh", &MeshHolder::mesh);
        f.Add("lods", &MeshHolder::lods);
    }
};

// Gives each test its own content folder with a good mesh at Meshes/Quads.glb, and a world whose
// content is read from that folder. The component type is registered for the whole process, while
// the folder and the world are made anew for each test.
class MeshFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Once per process: a second registration is an error.
        if (!ComponentRegistry::Get().Find("TestMeshHolder"))
            ComponentRegistry::Get().Add<MeshHolder>("TestMeshHolder");
        world.world().content().SetRoot(dir.path());
        std::filesystem::create_directories(dir.path() + "/Meshes");
        std::string error;
        ASSERT_TRUE(SaveMesh(TwoQuads(), dir.path() + "/Meshes/Quads.glb", &error)) << error;
    }
    // Declared before the world, so it is destroyed after it and the content folder outlives the
    // world that reads from it.
    TempDir dir;
    TestWorld world;
};

TEST_F(MeshFieldTest, PathsLoadOnceAndShareTheMesh) {
    // Three references to one path, spread over a single field and a list.
    dir.Write("Holder.json", R"({ "name": "H", "components": [ { "type": "TestMeshHolder",
        "mesh": "Meshes/Quads.glb", "lods": ["Meshes/Quads.glb", "Meshes/Quads.glb"] } ] })");
    auto tmpl = world.world().content().LoadTemplate("Holder");
    ASSERT_TRUE(tmpl.ok()) << tmpl.error();
    auto* holder = Instantiate(*tmpl.value()).GetComponent<MeshHolder>();
    ASSERT_TRUE(holder->mesh);
    EXPECT_EQ(holder->mesh->vertexCount(), 4u);
    ASSERT_EQ(holder->lods.size(), 2u);
    // Compares pointers, not contents: two equal copies of the mesh would fail.
    EXPECT_EQ(holder->lods[0], holder->mesh);
    EXPECT_EQ(holder->lods[1], holder->mesh);
    // A direct request after the template was loaded returns the same object too, so sharing isn't
    // limited to the fields of one template.
    EXPECT_EQ(LoadMeshAsset(world.world().content(), "Meshes/Quads.glb").value(), holder->mesh);
}

TEST_F(MeshFieldTest, BadMeshPathFailsTheTemplateWithOneMessage) {
    dir.Write("Meshes/Broken.glb", "glTF but not really");
    // The first of each pair is raw JSON, pasted in as the field's value. That is why the paths
    // carry their own quotes and the 3 doesn't: it is a number where a path belongs.
    const std::pair<const char*, const char*> cases[] = {
        {R"("Meshes/Missing.glb")", "Missing.glb"},
        {R"("Meshes/Broken.glb")", "Broken.glb"},
        {R"("../outside.glb")", "outside.glb"},
        {"3", "path"},
    };
    for (const auto& [value, mention] : cases) {
        SCOPED_TRACE(value);
        dir.Write("Bad.json",
                  std::string(R"({ "name": "H", "components": [ { "type": "TestMeshHolder", "mesh": )") +
                      value + " } ] }");
        // Each round reuses the template name "Bad" with new text, so nothing kept from an earlier
        // round may answer for it.
        world.world().content().ClearCache();
        auto tmpl = world.world().content().LoadTemplate("Bad");
        ASSERT_FALSE(tmpl.ok());
        // One message has to lead from the content file to the component's field and then to the
        // bad value.
        EXPECT_THAT(tmpl.error(), HasSubstr("Bad.json"));
        EXPECT_THAT(tmpl.error(), HasSubstr("TestMeshHolder.mesh"));
        EXPECT_THAT(tmpl.error(), HasSubstr(mention));
    }
}

}  // namespace
}  // namespace eng::test
