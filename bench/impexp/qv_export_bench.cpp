// Text scene export of a mesh of a million triangles, against assimp's OBJ exporter writing
// the same mesh, both measured in this run: the content rate (the mesh's vertex, normal,
// texture and index bytes per second, alike on both sides) gives the ratio, with triangles
// per second and the file size beside it. The mesh is written as a triangle list (always
// text) and as a polygon object, whose vectors go into binary blocks.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/qv_exporter.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace QV;

namespace {

// Builds one grid twice, as scene database elements and as assimp structures, then times a single
// writer call per iteration on each. The sources are made outside the timed loops and kept in
// function statics, so repeated calls of a benchmark reuse them. Each benchmark writes over its
// own file under /tmp, reads the size for its counters and then deletes the file. The corner
// order, coordinates and content byte count have to stay alike on both sides, since the ratios set
// up in main rest on that.
const unsigned QUADS = 707; // 707 x 707 quads x 2 = 999698 triangles
// Vertices along one side, one more than the quads: 708, so the grid has 708 x 708 = 501264
// vertices.
const unsigned SIDE = QUADS + 1;
// A double so that it can feed the rate counters directly; 999698 is exact in a double, so the
// casts back to integers lose nothing.
const double TRIANGLES = 2.0 * QUADS * QUADS;

// Runs from -11.3 at index 0 to about 250.29 at index 707.
float coordinate(unsigned i) { return float(i) * 0.37f - 11.3f; }

// The process id keeps two runs at the same time from writing over each other's files.
std::string temp_path(const char* name)
{
    return "/tmp/qv_export_bench_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be examined counts as 0 bytes, so a missing output shows up as a zero
// file_bytes counter.
int64_t file_size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

// Vertex, index and (when asked) normal and texture bytes of the mesh.
int64_t content_bytes(bool full)
{
    const int64_t vertices = int64_t(SIDE) * SIDE;
    // 12 bytes are three floats or three 32-bit indices, 8 are two texture floats. Plain: 501264 *
    // 12 + 999698 * 12 = 18011544 bytes; full adds 501264 * 20 and gives 28036824.
    return vertices * 12 + int64_t(TRIANGLES) * 12 + (full ? vertices * (12 + 8) : 0);
}

void rates(benchmark::State& state, bool full, int64_t file_bytes)
{
    // Counts the mesh content and not the file, so a more verbose format gains no throughput from
    // its larger output.
    state.SetBytesProcessed(int64_t(state.iterations()) * content_bytes(full));
    state.counters["triangles"] =
        benchmark::Counter(TRIANGLES * double(state.iterations()), benchmark::Counter::kIsRate);
    // A plain value, not a rate: the size of one written file, whatever the number of iterations.
    state.counters["file_bytes"] = double(file_bytes);
}

// The tags were handed out by this transaction's store calls, so they are kept together with it
// and passed to the writer together.
struct Scene {
    DB::TESTING::Map_transaction transaction;
    DB::Tag root, camera, options;
};

// Stores from the leaf up, because each parent needs the tag of its child: mesh, then instance,
// then the root group. The mesh is filled completely before it is stored; after that only its tag
// is used.
std::unique_ptr<Scene> make_scene(bool full)
{
    auto scene = std::make_unique<Scene>();
    auto* mesh = new SCENE::Object_tri;
    // Row by row, so vertex (x, y) gets index y * SIDE + x, which the triangles below rely on. The
    // height comes from x ^ y: x = 3, y = 5 gives 6 and so 0.06.
    for (unsigned y = 0; y < SIDE; ++y)
        for (unsigned x = 0; x < SIDE; ++x)
            mesh->add_vector(SCENE::make_vector3(coordinate(x), coordinate(y), 0.01f * float(x ^ y)));
    for (unsigned y = 0; y < QUADS; ++y)
        for (unsigned x = 0; x < QUADS; ++x) {
            // The quad at (0, 0) has a = 0, b = 1, c = 708, d = 709 and splits along a-d into (0,
            // 1, 709) and (0, 709, 708).
            const uint32_t a = y * SIDE + x, b = a + 1, c = a + SIDE, d = c + 1;
            mesh->add_tri(SCENE::Tri{{a, b, d}});
            mesh->add_tri(SCENE::Tri{{a, d, c}});
        }
    if (full) {
        const unsigned count = SIDE * SIDE;
        // One entry per vertex, in vertex order, so count must equal the number of vectors added
        // above.
        auto* normals = new SCENE::Attribute_object(37, ATTR::TYPE_VECTOR3, 1, count, SCENE::OBJ_PER_VECTOR);
        // Two scalars per vertex: entry i fills floats 2 * i and 2 * i + 1 of the flat array.
        auto* uv = new SCENE::Attribute_object(191, ATTR::TYPE_SCALAR, 2, count, SCENE::OBJ_PER_VECTOR);
        auto* n = reinterpret_cast<float*>(normals->set_values(0));
        auto* t = reinterpret_cast<float*>(uv->set_values(0));
        for (unsigned i = 0; i < count; ++i) {
            // The same normal everywhere, not derived from the heights; it has unit length, as
            // 0.36 + 0.64 = 1.
            n[3 * i] = 0.0f;
            n[3 * i + 1] = 0.6f;
            n[3 * i + 2] = 0.8f;
            // Column and row scaled to 0..1: i = 707 gives (1, 0), and i = 708 starts the next row
            // with (0, 1/707).
            t[2 * i] = float(i % SIDE) / float(QUADS);
            t[2 * i + 1] = float(i / SIDE) / float(QUADS);
        }
        mesh->get_attributes().attach(ATTR::Attribute_ptr(normals));
        mesh->get_attributes().attach(ATTR::Attribute_ptr(uv));
    }
    const DB::Tag mesh_tag = scene->transaction.store(mesh, "scene::mesh");
    const DB::Tag instance = scene->transaction.store(new INSTANCE::Instance(mesh_tag), "scene::inst");
    auto* root = new GROUP::Group;
    root->attach(instance);
    scene->root = scene->transaction.store(root, "scene::root");
    scene->camera = scene->transaction.store(new INSTANCE::Instance, "scene::camera");
    scene->options = scene->transaction.store(new OPTIONS::Options, "scene::options");
    return scene;
}

// Everything is allocated with new because the aiScene destructor deletes the nodes, meshes, faces
// and materials it points to. The values and their order repeat make_scene, so a change in one
// belongs in the other.
std::unique_ptr<aiScene> make_assimp_scene(bool full)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    // The root node refers to mesh 0 by index; the OBJ exporter finds meshes by walking the nodes,
    // so without this reference the file would hold no triangles.
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1];
    aiMesh* mesh = scene->mMeshes[0] = new aiMesh;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = SIDE * SIDE;
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    for (unsigned y = 0; y < SIDE; ++y)
        for (unsigned x = 0; x < SIDE; ++x)
            mesh->mVertices[y * SIDE + x] = aiVector3D(coordinate(x), coordinate(y), 0.01f * float(x ^ y));
    if (full) {
        mesh->mNormals = new aiVector3D[mesh->mNumVertices];
        mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
        // assimp stores three floats per texture coordinate; this says that two of them count, and
        // the third stays 0.
        mesh->mNumUVComponents[0] = 2;
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            mesh->mNormals[i] = aiVector3D(0.0f, 0.6f, 0.8f);
            mesh->mTextureCoords[0][i] =
                aiVector3D(float(i % SIDE) / float(QUADS), float(i / SIDE) / float(QUADS), 0.0f);
        }
    }
    mesh->mNumFaces = unsigned(TRIANGLES);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    unsigned f = 0;
    for (unsigned y = 0; y < QUADS; ++y)
        for (unsigned x = 0; x < QUADS; ++x) {
            // The same corners and diagonal as in make_scene; f moves on only after both fields of
            // a face are set.
            const unsigned a = y * SIDE + x, b = a + 1, c = a + SIDE, d = c + 1;
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f++].mIndices = new unsigned[3]{a, b, d};
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f++].mIndices = new unsigned[3]{a, d, c};
        }
    // The mesh's material index is 0 by default, so one material has to exist for it to refer to.
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial};
    return scene;
}

// The same grid as a polygon object of triangles: positions only, which the writer puts into
// binary blocks from the configured count of vectors on (100 by default).
std::unique_ptr<Scene> make_polygon_scene()
{
    auto scene = std::make_unique<Scene>();
    auto* mesh = new SCENE::Object_poly;
    for (unsigned y = 0; y < SIDE; ++y)
        for (unsigned x = 0; x < SIDE; ++x)
            mesh->add_vector(SCENE::make_vector3(coordinate(x), coordinate(y), 0.01f * float(x ^ y)));
    // The corners are indices into the vectors added above, so neighbouring triangles share
    // vertices as in the triangle list.
    SCENE::Poly_connectivity& connectivity = mesh->edit_connectivity();
    for (unsigned y = 0; y < QUADS; ++y)
        for (unsigned x = 0; x < QUADS; ++x) {
            const uint32_t a = y * SIDE + x, b = a + 1, c = a + SIDE, d = c + 1;
            const uint32_t first[3] = {a, b, d}, second[3] = {a, d, c};
            connectivity.add_prim_shared(SCENE::PRIM_TRI, 3, first);
            connectivity.add_prim_shared(SCENE::PRIM_TRI, 3, second);
        }
    const DB::Tag mesh_tag = scene->transaction.store(mesh, "scene::mesh");
    const DB::Tag instance = scene->transaction.store(new INSTANCE::Instance(mesh_tag), "scene::inst");
    auto* root = new GROUP::Group;
    root->attach(instance);
    scene->root = scene->transaction.store(root, "scene::root");
    scene->camera = scene->transaction.store(new INSTANCE::Instance, "scene::camera");
    scene->options = scene->transaction.store(new OPTIONS::Options, "scene::options");
    return scene;
}

// Built at the first request for each variant and kept until the program ends. The benchmark
// library may call a benchmark several times while it settles the iteration count, and those calls
// get the same scene.
Scene& scene_of(bool full)
{
    static std::unique_ptr<Scene> plain, with_all;
    std::unique_ptr<Scene>& slot = full ? with_all : plain;
    if (!slot)
        slot = make_scene(full);
    return *slot;
}

aiScene& assimp_of(bool full)
{
    static std::unique_ptr<aiScene> plain, with_all;
    std::unique_ptr<aiScene>& slot = full ? with_all : plain;
    if (!slot)
        slot = make_assimp_scene(full);
    return *slot;
}

void qv_export(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    Scene& scene = scene_of(full);
    const std::string path = temp_path("mesh.qv");
    EXPQV::Exporter exporter;
    for (auto _ : state)
        if (!exporter.write(&scene.transaction, scene.root, scene.camera, scene.options,
                            path.c_str(), "scene"))
            state.SkipWithError("the scene was not written");
    // The size has to be read before the files are removed below.
    rates(state, full, file_size(path));
    std::remove(path.c_str());
    // Removes the declaration file that belongs to this path too; file_bytes does not include it.
    // The result is ignored, so its absence does no harm.
    std::remove(EXPQV::get_decl_file_name(path).c_str());
}

void qv_export_binary_vectors(benchmark::State& state)
{
    // Initialized once, ahead of the timed loop, and reused by later calls.
    static std::unique_ptr<Scene> polygons = make_polygon_scene();
    const std::string path = temp_path("polygons.qv");
    EXPQV::Exporter exporter;
    for (auto _ : state)
        if (!exporter.write(&polygons->transaction, polygons->root, polygons->camera, polygons->options,
                            path.c_str(), "scene"))
            state.SkipWithError("the scene was not written");
    // This object has positions and indices only, so the plain byte count applies, the same as for
    // assimp_obj_export/0.
    rates(state, false, file_size(path));
    std::remove(path.c_str());
    std::remove(EXPQV::get_decl_file_name(path).c_str());
}

void assimp_obj_export(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    aiScene& scene = assimp_of(full);
    const std::string path = temp_path("mesh.obj");
    Assimp::Exporter exporter;
    // "objnomtl" is assimp's OBJ format without a material file, so there is one output to measure
    // and remove.
    for (auto _ : state)
        if (exporter.Export(&scene, "objnomtl", path) != AI_SUCCESS)
            state.SkipWithError(exporter.GetErrorString());
    rates(state, full, file_size(path));
    std::remove(path.c_str());
}

// Argument 1: with normals and texture coordinates.
BENCHMARK(qv_export)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_obj_export)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(qv_export_binary_vectors)->Unit(benchmark::kMillisecond);

} // namespace

// The logger and the exportables are set up before a benchmark runs. The pairs name benchmarks as
// the library reports them, function name plus "/" and argument, so a renamed function or changed
// Arg must be followed here. The polygon benchmark has no argument and is set against the plain
// OBJ export, whose content is equal.
int main(int argc, char** argv)
{
    LOG::TESTING::start_quiet_logger();
    EXPQV::Exportable::init_exportables();
    return vesk_bench::run_with_ratios(argc, argv,
                                       {{"qv_export/0", "assimp_obj_export/0"},
                                        {"qv_export/1", "assimp_obj_export/1"},
                                        {"qv_export_binary_vectors", "assimp_obj_export/0"}});
}
