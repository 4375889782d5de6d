// Scene import and export against peers measured in the same run:
// - OBJ text of a generated mesh of a million triangles, positions only and with texture
//   coordinates and normals, read by this parser and by tinyobjloader (MB/s, triangles/s);
// - binary scene files (.qvb) written and read for that mesh and for many small elements,
//   against assimp writing and reading its binary format (ASSBIN) for the same content.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/obj/obj_parser.h"
#include "impexp/qvb/qvb_reader.h"
#include "impexp/qvb/qvb_writer.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

using namespace QV;

namespace {

// Quads along each side of the generated grid. The one OBJ text feeds both parsers directly, and
// its positions-only form is also parsed to build the mesh for the binary benchmarks, once as
// scene elements and once as an aiScene. Changing it changes the load of every mesh benchmark
// together, so the pairs stay comparable.
const unsigned QUADS = 707; // 707 x 707 quads x 2 = 999698 triangles

// The first call builds both texts, whichever is asked for, and they stay for the rest of the
// process. Callers fetch the reference before their timed loop, so the generation is not measured.
const std::string& grid(bool with_vt_vn)
{
    static const std::string plain = IMPEXP::TESTING::make_grid_obj(QUADS, QUADS, false);
    static const std::string full = IMPEXP::TESTING::make_grid_obj(QUADS, QUADS, true);
    return with_vt_vn ? full : plain;
}

const double TRIANGLES = 2.0 * QUADS * QUADS;

// The byte count is the size of the input text, the same for both parsers, so MB/s compares them
// directly. The triangle counter becomes a rate when it is divided by the elapsed time.
void rates(benchmark::State& state, size_t bytes, double triangles)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["triangles"] = benchmark::Counter(triangles * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void obj_parser(benchmark::State& state)
{
    const std::string& text = grid(state.range(0) != 0);
    for (auto _ : state) {
        // A new parser per iteration, so building and freeing its data is part of the time, as it
        // is for the containers in obj_tinyobjloader.
        IMPOBJ::Impobj_obj_parser parser;
        if (!parser.read_text(text.data(), text.size()))
            state.SkipWithError("the grid did not read");
        benchmark::DoNotOptimize(parser.peek_obj_data().peek_face_idxvec().data());
    }
    rates(state, text.size(), TRIANGLES);
}

void obj_tinyobjloader(benchmark::State& state)
{
    const std::string& text = grid(state.range(0) != 0);
    for (auto _ : state) {
        // The stream makes its own copy of the text, and that copy falls inside the measured time.
        // No material reader is passed, so no material library is loaded; the last argument asks
        // for polygons to be split into triangles.
        std::istringstream in(text);
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning, error;
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &in, nullptr, true))
            state.SkipWithError("the grid did not read");
        benchmark::DoNotOptimize(shapes.data());
    }
    rates(state, text.size(), TRIANGLES);
}

// The argument selects the text: 0 for positions only, 1 with texture coordinates and normals. It
// becomes part of the benchmark's name, as in "obj_parser/1", which main uses to form the pairs.
BENCHMARK(obj_parser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(obj_tinyobjloader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- binary scene files -------------------------------------------------------------------

std::string temp_path(const char* name)
{
    // The process id keeps two runs on the same machine from overwriting each other's files.
    return "/tmp/impexp_bench_" + std::to_string(getpid()) + "_" + name;
}

int64_t file_size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

// Made on first use and kept for the rest of the process. The element classes are registered
// before anyone gets the pointer, since the importer needs them to recreate elements from the
// file.
SERIAL::Deserialization_manager* manager()
{
    static SERIAL::Deserialization_manager* m = [] {
        auto* made = SERIAL::Deserialization_manager::create();
        SCENE::TESTING::register_all(made);
        return made;
    }();
    return m;
}

// A scene in a transaction: the mesh (or `count` small groups) under a root group, with
// options and a camera instance.
struct Scene {
    // The tags below refer to elements stored in this transaction, so they only mean something
    // together with it.
    IMPEXP::TESTING::Deferring_transaction transaction;
    DB::Tag root, camera, options;
};

// Parses the positions-only grid and copies it into one triangle mesh. Elements are stored from
// the bottom up, because attaching needs the tag that store() returns: first the mesh, then the
// root group that holds it.
std::unique_ptr<Scene> make_mesh_scene()
{
    auto scene = std::make_unique<Scene>();
    IMPOBJ::Impobj_obj_parser parser;
    const std::string& text = grid(false);
    parser.read_text(text.data(), text.size());
    auto* mesh = new SCENE::Object_tri;
    for (const auto& v : parser.peek_obj_data().peek_vertices())
        mesh->add_vector(SCENE::make_vector3(float(v[0]), float(v[1]), float(v[2])));
    // The three indices of each face are copied as the parser gives them, with no offset added.
    // make_assimp_mesh does the same, so both sides hold the same triangles.
    for (const auto& f : parser.peek_obj_data().peek_face_idxvec())
        mesh->add_tri(SCENE::Tri{{uint32_t(f[0]), uint32_t(f[1]), uint32_t(f[2])}});
    // Called only after all vertices and triangles are in, so that the box covers the finished
    // mesh.
    mesh->bbox_recalculate(nullptr);
    const DB::Tag mesh_tag = scene->transaction.store(mesh, "scene::mesh");
    auto* root = new GROUP::Group;
    root->attach(mesh_tag);
    scene->root = scene->transaction.store(root, "scene::root");
    scene->camera = scene->transaction.store(new INSTANCE::Instance, "scene::camera");
    scene->options = scene->transaction.store(new OPTIONS::Options, "scene::options");
    return scene;
}

// Stores `count` default instances under one root group, so the cost per element dominates rather
// than bulk data. Each gets a name of its own, from "scene::e0" up to "scene::e99999" for 100000.
std::unique_ptr<Scene> make_small_scene(int count)
{
    auto scene = std::make_unique<Scene>();
    auto* root = new GROUP::Group;
    for (int i = 0; i < count; ++i) {
        auto* instance = new INSTANCE::Instance;
        root->attach(scene->transaction.store(instance, ("scene::e" + std::to_string(i)).c_str()));
    }
    scene->root = scene->transaction.store(root, "scene::root");
    scene->camera = scene->transaction.store(new INSTANCE::Instance, "scene::camera");
    scene->options = scene->transaction.store(new OPTIONS::Options, "scene::options");
    return scene;
}

// The same content as assimp holds it: one mesh, or a node per small element.
std::unique_ptr<aiScene> make_assimp_mesh()
{
    // Parses the same text as make_mesh_scene and fills only positions and faces, to match the
    // content of the other side. The arrays come from new[] because the aiScene destructor deletes
    // them.
    auto scene = std::make_unique<aiScene>();
    IMPOBJ::Impobj_obj_parser parser;
    const std::string& text = grid(false);
    parser.read_text(text.data(), text.size());
    const auto& vertices = parser.peek_obj_data().peek_vertices();
    const auto& faces = parser.peek_obj_data().peek_face_idxvec();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1];
    aiMesh* mesh = scene->mMeshes[0] = new aiMesh;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = unsigned(vertices.size());
    mesh->mVertices = new aiVector3D[vertices.size()];
    for (size_t i = 0; i < vertices.size(); ++i)
        mesh->mVertices[i] = aiVector3D(float(vertices[i][0]), float(vertices[i][1]), float(vertices[i][2]));
    mesh->mNumFaces = unsigned(faces.size());
    mesh->mFaces = new aiFace[faces.size()];
    for (size_t i = 0; i < faces.size(); ++i) {
        mesh->mFaces[i].mNumIndices = 3;
        // Each face owns its index array, so a mesh of 999698 triangles makes as many small
        // allocations here, all before timing starts.
        mesh->mFaces[i].mIndices = new unsigned[3]{unsigned(faces[i][0]), unsigned(faces[i][1]),
                                                   unsigned(faces[i][2])};
    }
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial};
    return scene;
}

// The counterpart of make_small_scene: a flat tree of `count` empty nodes and no mesh. Each child
// needs its parent pointer set by hand, since the array is filled directly.
std::unique_ptr<aiScene> make_assimp_small(int count)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumChildren = unsigned(count);
    scene->mRootNode->mChildren = new aiNode*[count];
    for (int i = 0; i < count; ++i) {
        scene->mRootNode->mChildren[i] = new aiNode("e" + std::to_string(i));
        scene->mRootNode->mChildren[i]->mParent = scene->mRootNode;
    }
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial};
    return scene;
}

// Builds each scene on first use and keeps it, so the read and write benchmarks share one copy.
// Only the first non-zero count has an effect: a later, different one would get the scene already
// built. All the small registrations therefore use 100000.
Scene& scene_of(int count)
{
    static std::unique_ptr<Scene> mesh, small;
    if (count == 0)
        return mesh ? *mesh : *(mesh = make_mesh_scene());
    if (!small)
        small = make_small_scene(count);
    return *small;
}

// The same caching for the assimp side, with the same meaning of 0 and the same rule of a single
// non-zero count.
aiScene& assimp_of(int count)
{
    static std::unique_ptr<aiScene> mesh, small;
    if (count == 0)
        return mesh ? *mesh : *(mesh = make_assimp_mesh());
    if (!small)
        small = make_assimp_small(count);
    return *small;
}

// The same measure on both sides: the mesh's vertex and index bytes, or elements.
void content_rates(benchmark::State& state, int64_t file_bytes)
{
    const int count = int(state.range(0));
    // The mesh is measured by its content and not by the file's size, so a more compact format
    // gains no advantage in MB/s. 708 * 708 vertices of 12 bytes make 6015168, and 999698
    // triangles of 12 bytes make 11996376, together 18011544 bytes per iteration. The real file
    // size is shown separately as a counter.
    if (count == 0)
        state.SetBytesProcessed(int64_t(state.iterations()) *
                                int64_t((QUADS + 1) * (QUADS + 1) * 12 + int64_t(TRIANGLES) * 12));
    else
        state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["file_bytes"] = double(file_bytes);
}

// Writes the same scene to the same path in each iteration, with a single exporter for all of
// them. The file is measured after the loop and then removed, so its size has to be taken first.
void qvb_write(benchmark::State& state)
{
    Scene& scene = scene_of(int(state.range(0)));
    const std::string path = temp_path("write.qvb");
    EXPQVB::Expqvb_exporter exporter;
    for (auto _ : state)
        if (!exporter.write(&scene.transaction, scene.root, scene.camera, scene.options, path.c_str(), "scene"))
            state.SkipWithError("the scene was not written");
    content_rates(state, file_size(path));
    std::remove(path.c_str());
}

// What the reader asks of the load transaction, at the least cost: new tags, and the
// elements kept until the transaction goes, as the database keeps them.
class Receiving_transaction : public DB::TESTING::Map_transaction {
public:
    // Reserves an empty slot and returns its position plus one as the tag: the first call gives 1,
    // the second 2. Tag 0 is never handed out.
    DB::Tag store_deferred(const char*, DB::Tag, DB::Privacy_level, int64_t,
                           const std::set<DB::Tag>*) override
    {
        m_elements.emplace_back();
        return DB::Tag(uint32_t(m_elements.size()));
    }
    // Puts the element into the slot reserved for its tag, so tag 1 goes to index 0. The
    // transaction owns it from then on, and a second element for the same tag deletes the first.
    // Only tags handed out by store_deferred may be passed, as the index is not checked.
    void overwrite_element(DB::Tag tag, DB::Element_base* element) override
    {
        m_elements[tag.get_uint() - 1].reset(element);
    }

private:
    std::vector<std::unique_ptr<DB::Element_base>> m_elements;
};

void qvb_read(benchmark::State& state)
{
    Scene& scene = scene_of(int(state.range(0)));
    const std::string path = temp_path("read.qvb");
    EXPQVB::Expqvb_exporter exporter;
    // The input is written once before the loop, so only reading is timed.
    exporter.write(&scene.transaction, scene.root, scene.camera, scene.options, path.c_str(), "scene");
    for (auto _ : state) {
        // A new transaction per iteration, so the time includes freeing the elements that were
        // read. It is declared first and therefore destroyed last, after the assembly and the
        // importer that were given its address.
        Receiving_transaction into;
        IMPEXP::TESTING::Storing_assembly room(&into, DB::Tag(7));
        IMPQVB::Impqvb_importer importer(manager());
        if (!importer.open(&into, path.c_str(), DB::Tag(), &room, "room", nullptr) || !importer.read(&into))
            state.SkipWithError("the scene was not read");
        importer.close();
    }
    content_rates(state, file_size(path));
    std::remove(path.c_str());
}

// The peer of qvb_write: the same argument, one exporter for the whole loop, and the same content
// measure through content_rates.
void assbin_write(benchmark::State& state)
{
    aiScene& scene = assimp_of(int(state.range(0)));
    const std::string path = temp_path("write.assbin");
    Assimp::Exporter exporter;
    for (auto _ : state)
        if (exporter.Export(&scene, "assbin", path) != AI_SUCCESS)
            state.SkipWithError(exporter.GetErrorString());
    content_rates(state, file_size(path));
    std::remove(path.c_str());
}

void assbin_read(benchmark::State& state)
{
    aiScene& scene = assimp_of(int(state.range(0)));
    const std::string path = temp_path("read.assbin");
    Assimp::Exporter exporter;
    exporter.Export(&scene, "assbin", path);
    for (auto _ : state) {
        // The importer owns the scene it reads, so the scene is freed within each iteration, just
        // as qvb_read frees its elements. The flags are 0, so no post-processing is added to the
        // reading.
        Assimp::Importer importer;
        if (!importer.ReadFile(path, 0))
            state.SkipWithError(importer.GetErrorString());
    }
    content_rates(state, file_size(path));
    std::remove(path.c_str());
}

// Argument 0: the mesh; otherwise that many small elements.
BENCHMARK(qvb_write)->Name("qvb_write/mesh")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(assbin_write)->Name("assbin_write/mesh")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(qvb_read)->Name("qvb_read/mesh")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(assbin_read)->Name("assbin_read/mesh")->Arg(0)->Unit(benchmark::kMillisecond);
// The same functions registered again under another name. The argument is appended to that name,
// giving "qvb_write/small/100000".
BENCHMARK(qvb_write)->Name("qvb_write/small")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(assbin_write)->Name("assbin_write/small")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(qvb_read)->Name("qvb_read/small")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(assbin_read)->Name("assbin_read/small")->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    LOG::TESTING::start_quiet_logger();
    // Each pair names this program's benchmark first and its peer second. The strings must equal
    // the full registered names, argument included, so a changed Arg or Name above has to be
    // repeated here.
    return vesk_bench::run_with_ratios(
        argc, argv,
        {{"obj_parser/0", "obj_tinyobjloader/0"},
         {"obj_parser/1", "obj_tinyobjloader/1"},
         {"qvb_write/mesh/0", "assbin_write/mesh/0"},
         {"qvb_read/mesh/0", "assbin_read/mesh/0"},
         {"qvb_write/small/100000", "assbin_write/small/100000"},
         {"qvb_read/small/100000", "assbin_read/small/100000"}});
}
