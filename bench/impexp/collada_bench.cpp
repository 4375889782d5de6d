// COLLADA import of a sphere of about a million triangles that assimp itself exported,
// against assimp reading the same file without post-processing: bytes and triangles per
// second, and the peak memory of one import of each, measured in a child process of its own.
#include "../ratio_reporter.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/collada/impdae_importer.h"
#include "impexp/testing/impexp_testing.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace QV;

namespace {

// 708 stacks of 708 slices: two triangles per quad, about a million in all. A smoke run
// asks for fewer with --stacks=N.
unsigned STACKS = 708, SLICES = 708;
// 2 * 708 * 708 = 1002528 by default. It is computed once at start-up and does not follow later
// changes, so main sets it again when --stacks changes the other two.
double TRIANGLES = 2.0 * STACKS * SLICES;

// Builds a unit sphere as a grid of (STACKS + 1) * (SLICES + 1) vertices, 709 * 709 = 502681 by
// default. The aiScene destructor deletes the nodes, meshes, faces and materials, so each must
// come from new and each array from new[].
std::unique_ptr<aiScene> make_sphere()
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh*[1];
    aiMesh* mesh = scene->mMeshes[0] = new aiMesh;
    mesh->mName = "sphere";
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    const unsigned columns = SLICES + 1, rows = STACKS + 1;
    mesh->mNumVertices = columns * rows;
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            // Row 0 is the pole at z = 1 and the last row the pole at z = -1. The last column
            // repeats the positions of the first, so no face has to wrap its indices. On a unit
            // sphere the position is also the normal.
            const double theta = M_PI * r / STACKS, phi = 2 * M_PI * c / SLICES;
            const aiVector3D p(float(std::sin(theta) * std::cos(phi)),
                               float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
            mesh->mVertices[r * columns + c] = p;
            mesh->mNormals[r * columns + c] = p;
        }
    mesh->mNumFaces = 2 * STACKS * SLICES;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    unsigned f = 0;
    for (unsigned r = 0; r < STACKS; ++r)
        for (unsigned c = 0; c < SLICES; ++c) {
            // The corners of one quad: a and b on this row, d and e below them. With 709 columns,
            // r = 1 and c = 0 give a = 709, b = 710, d = 1418 and e = 1419, hence the triangles
            // (709, 1418, 710) and (710, 1418, 1419).
            const unsigned a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f++].mIndices = new unsigned[3]{a, d, b};
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f++].mIndices = new unsigned[3]{b, d, e};
        }
    // A mesh's material index defaults to 0, so one material has to exist for it to refer to.
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial};
    return scene;
}

// Writes the file on the first call and returns the same path afterwards. That first call must
// come after --stacks is parsed, since the sphere's size is fixed here, and before any fork, since
// the name contains the process id.
const std::string& sphere_path()
{
    static const std::string path = [] {
        const std::string file = "/tmp/collada_bench_" + std::to_string(getpid()) + ".dae";
        std::unique_ptr<aiScene> scene = make_sphere();
        Assimp::Exporter exporter;
        if (exporter.Export(scene.get(), "collada", file) != AI_SUCCESS)
            std::fprintf(stderr, "assimp could not export the sphere: %s\n",
                         exporter.GetErrorString());
        return file;
    }();
    return path;
}

int64_t file_size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

// One complete import into a fresh transaction, true only if a valid root group came out. The
// transaction and the assembly are declared before the importer, so they outlive it.
bool import_ours(const std::string& path)
{
    DB::TESTING::Map_transaction transaction;
    IMPEXP::TESTING::Storing_assembly room(&transaction, DB::Tag(7));
    COLLADA::Collada_importer importer;
    if (!importer.open(&transaction, path.c_str(), DB::Tag(), &room, "room", nullptr) ||
        !importer.read(&transaction))
        return false;
    importer.is_parsing_complete();
    return importer.get_rootgroup().is_valid();
}

bool import_assimp(const std::string& path)
{
    // The importer owns the scene it returns, so freeing the scene on return is part of the
    // measured time.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    return scene && scene->mNumMeshes == 1;
}

void rates(benchmark::State& state, const std::string& path)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size(path));
    // kIsRate divides the total by the elapsed time: ten iterations in five seconds give 10 *
    // 1002528 / 5 = 2005056 triangles per second.
    state.counters["triangles"] =
        benchmark::Counter(TRIANGLES * double(state.iterations()), benchmark::Counter::kIsRate);
}

void collada_import(benchmark::State& state)
{
    const std::string& path = sphere_path();
    for (auto _ : state)
        if (!import_ours(path))
            state.SkipWithError("the sphere was not imported");
    rates(state, path);
}

void assimp_collada_read(benchmark::State& state)
{
    const std::string& path = sphere_path();
    for (auto _ : state)
        if (!import_assimp(path))
            state.SkipWithError(" assimp did not read the sphere");
    rates(state, path);
}

BENCHMARK(collada_import)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_collada_read)->Unit(benchmark::kMillisecond);

// The peak resident size of one import run alone in a child, in megabytes; 0 on failure.
double peak_mb(const std::function<bool(const std::string&)>& import)
{
    const std::string& path = sphere_path();
    const pid_t child = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
    // from its parent. The exit code carries the import's result back.
    if (child == 0)
        _exit(import(path) ? 0 : 1);
    int status = 0;
    struct rusage usage;
    // wait4 reports the usage of this one child, so the second measurement is not mixed with the
    // first.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 0;
    // Linux gives ru_maxrss in kilobytes: 512000 becomes 500 MB.
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    LOG::TESTING::start_quiet_logger();
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--stacks=", 9) == 0) {
            // atoi returns 0 for text that is not a number, and the lower bound turns that, and
            // negative values, into 2 before the conversion to unsigned.
            STACKS = SLICES = unsigned(std::max(2, std::atoi(argv[i] + 9)));
            TRIANGLES = 2.0 * STACKS * SLICES;
            // Takes the option out of argv, so the benchmark library does not meet a flag it does
            // not know.
            for (int k = i; k + 1 < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
    sphere_path();
    // Before any benchmark runs, so that each child starts from the same small process.
    const double ours = peak_mb(import_ours), theirs = peak_mb(import_assimp);
    const int result = vesk_bench::run_with_ratios(
        argc, argv, {{"collada_import", "assimp_collada_read"}});
    // A failed measurement is 0, so the ratio is only computed when there is something to divide
    // by.
    std::printf("peak memory of one import: ours %.1f MB, assimp %.1f MB, ratio %.3f\n", ours,
                theirs, theirs > 0 ? ours / theirs : 0.0);
    std::remove(sphere_path().c_str());
    return result;
}
