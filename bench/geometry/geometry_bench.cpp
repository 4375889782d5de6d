// Exact welding, mean normals and surface derivatives of a triangle soup (every triangle with
// its own three vectors, as tessellators and importers hand meshes over) beside an
// unordered_map weld and assimp. The assimp scene is read from an OBJ text outside the timed
// part, so only its post-processing step is measured. Normals and derivatives run on the
// welded mesh with its vectors in first-use order (as reorder leaves a tessellated mesh and as
// assimp's joined vertices come), so both sides read the same layout. The soup is shuffled,
// which leaves every triangle's vectors far apart; mean normals, which add each triangle into
// the caller's array in place, also run on the soup in grid order, the order a tessellator
// emits. Rates are vertices per second.
#include "bench/ratio_reporter.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_derivatives.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace QV;

namespace {

// A wavy grid of about n triangles, split into a soup and shuffled with a fixed seed unless
// asked for in grid order; with texture coordinates (the grid's x and y over its side) when
// asked.
SCENE::Object_tri make_soup(uint32_t n, bool with_uv = false, bool shuffled = true)
{
    // Finds the smallest side whose 2 * side * side triangles reach n: 4096 gives 46, since 45
    // makes 4050 triangles and 46 makes 4232.
    uint32_t side = 1;
    while (2 * side * side < n)
        ++side;
    std::vector<SCENE::Vector3> grid;
    // Rows of side + 1 points, so point (x, y) has index y * (side + 1) + x. The coordinates are
    // whole numbers and the heights multiples of 0.25, from 0 to 1, all exact as floats.
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x)
            grid.push_back(SCENE::make_vector3(float(x), float(y), float((x * 7 + y * 3) % 5) * 0.25f));
    std::vector<SCENE::Tri> tris;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
            tris.push_back(SCENE::Tri{{a, b, d}});
            tris.push_back(SCENE::Tri{{a, d, c}});
        }
    // Drops the surplus from the last row; for n = 4096 that is 136 of 4232 triangles. The list
    // never grows here, because side was chosen to give at least n.
    tris.resize(n);
    // The generator starts afresh in each call, so the two sides of a pair, which call this
    // separately with the same n, work on the same triangle order.
    std::mt19937 random(42);
    if (shuffled)
        std::shuffle(tris.begin(), tris.end(), random);
    SCENE::Object_tri soup;
    std::vector<float> uv;
    for (const SCENE::Tri& t : tris) {
        SCENE::Tri own;
        for (int c = 0; c < 3; ++c) {
            // Each corner gets a vector of its own even where triangles meet, so n triangles make
            // 3 * n vectors and welding has duplicates to find. The texture coordinates are pushed
            // in the same order, which puts those of vector i at uv[2 * i].
            own.v[c] = soup.add_vector(grid[t.v[c]]);
            uv.push_back(grid[t.v[c]].x / float(side));
            uv.push_back(grid[t.v[c]].y / float(side));
        }
        soup.add_tri(own);
    }
    if (with_uv) {
        ATTR::Attribute_ptr texture(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2,
                                                                soup.get_vector_count(), SCENE::OBJ_PER_VECTOR));
        // One copy fills the whole list starting at value 0: two floats for each of the 3 * n
        // vectors, the sizes given to the constructor above.
        std::memcpy(texture->set_values(0), uv.data(), uv.size() * sizeof(float));
        soup.get_attributes().attach(texture);
    }
    return soup;
}

// The soup welded, its vectors renumbered in first-use order.
std::unique_ptr<SCENE::Object_tri> welded_in_use_order(const SCENE::Object_tri& soup)
{
    // The welded mesh comes back as a new object that the caller owns, and the soup is only read.
    std::unique_ptr<SCENE::Object_tri> welded(
        GEOLIB::Geolib_module::weld_mesh(SCENE::Access_object<SCENE::Object_tri>(&soup, nullptr)));
    GEOLIB::Geolib_module::reorder_vectors_from_triangles(welded.get(), 0.0f);
    return welded;
}

// Writes positions, then texture coordinates if the mesh has them, then faces. No normals are
// written, so assimp has to generate them itself in the steps that need them.
std::string to_obj(const SCENE::Object_tri& mesh)
{
    std::string text;
    // The longest line is a face with six ten-digit indices, 68 characters and the terminator, so
    // nothing is cut off.
    char line[96];
    for (const SCENE::Vector3& v : mesh.get_vectors()) {
        // Nine significant digits bring a float back unchanged, so corners that are equal in the
        // soup are still equal after assimp has parsed them.
        std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v.x, v.y, v.z);
        text += line;
    }
    const ATTR::Attribute* uv = mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0);
    if (uv)
        for (uint32_t i = 0; i < uv->get_listsize(); ++i) {
            float st[2];
            std::memcpy(st, uv->get_values(i), sizeof st);
            std::snprintf(line, sizeof line, "vt %.9g %.9g\n", st[0], st[1]);
            text += line;
        }
    const std::vector<uint32_t>& corners = mesh.get_corners();
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        // OBJ counts from 1, so corners 0, 1, 2 become "f 1 2 3". With texture coordinates each
        // index is written twice, as in "1/1", because they are stored per vector and share its
        // number.
        const uint32_t a = corners[i] + 1, b = corners[i + 1] + 1, c = corners[i + 2] + 1;
        if (uv)
            std::snprintf(line, sizeof line, "f %u/%u %u/%u %u/%u\n", a, a, b, b, c, c);
        else
            std::snprintf(line, sizeof line, "f %u %u %u\n", a, b, c);
        text += line;
    }
    return text;
}

// Hashes the bit patterns of the three coordinates, each multiplied by its own large odd constant
// so that swapping x and y generally changes the result. The copy takes 12 bytes, so the vector
// has to begin with its three floats.
struct Key_hash {
    size_t operator()(const SCENE::Vector3& v) const
    {
        uint32_t bits[3];
        std::memcpy(bits, &v, sizeof bits);
        return (size_t(bits[0]) * 73856093u) ^ (size_t(bits[1]) * 19349663u) ^ (size_t(bits[2]) * 83492791u);
    }
};
// Compares exactly, with no tolerance, to match the exact weld on the other side.
struct Key_equal {
    bool operator()(const SCENE::Vector3& a, const SCENE::Vector3& b) const
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

void geolib_weld(benchmark::State& state)
{
    const SCENE::Object_tri soup = make_soup(uint32_t(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<SCENE::Object_tri> welded(
            GEOLIB::Geolib_module::weld_mesh(SCENE::Access_object<SCENE::Object_tri>(&soup, nullptr)));
        benchmark::DoNotOptimize(welded->get_vector_count());
    }
    // Counts the soup's vectors, not those left after welding; the other two welds use the same
    // base, so the rates can be compared.
    state.SetItemsProcessed(int64_t(state.iterations()) * soup.get_vector_count());
}

void unordered_map_weld(benchmark::State& state)
{
    const SCENE::Object_tri soup = make_soup(uint32_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<SCENE::Vector3, uint32_t, Key_hash, Key_equal> index;
        // Room for the case where no two vectors are equal, so the table never rehashes while it
        // is filled.
        index.reserve(soup.get_vector_count());
        std::vector<SCENE::Vector3> vectors;
        std::vector<uint32_t> remap(soup.get_vector_count());
        for (uint32_t i = 0; i < soup.get_vector_count(); ++i) {
            // Offers the next free index; if the position is already known, emplace leaves the
            // table alone and returns the earlier entry. Positions P, Q, P give remap 0, 1, 0 and
            // two vectors.
            auto found = index.emplace(soup.get_vectors()[i], uint32_t(vectors.size()));
            if (found.second)
                vectors.push_back(soup.get_vectors()[i]);
            remap[i] = found.first->second;
        }
        std::vector<uint32_t> corners(soup.get_corners().size());
        for (size_t k = 0; k < corners.size(); ++k)
            corners[k] = remap[soup.get_corners()[k]];
        benchmark::DoNotOptimize(corners.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * soup.get_vector_count());
}

// Reads the soup into the importer untimed, then times one post-processing step.
void assimp_step(benchmark::State& state, unsigned int before, unsigned int step, bool with_uv = false,
                 bool shuffled = true)
{
    const SCENE::Object_tri soup = make_soup(uint32_t(state.range(0)), with_uv, shuffled);
    const std::string obj = to_obj(soup);
    for (auto _ : state) {
        state.PauseTiming();
        // Post-processing changes the scene inside the importer, so each iteration needs a new
        // importer and a new read to start from the same state.
        Assimp::Importer importer;
        // The steps in before run as part of this untimed read. The "obj" hint selects the format,
        // as a memory buffer has no file name to tell it.
        const aiScene* scene = importer.ReadFileFromMemory(obj.data(), obj.size(), before, "obj");
        // A failed read returns null; the loop must be left at once after SkipWithError, before
        // the scene is processed.
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(importer.ApplyPostProcessing(step));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * soup.get_vector_count());
}

void assimp_join_identical_vertices(benchmark::State& state)
{
    // Nothing is requested during the read, so the join is left entirely to the timed step.
    assimp_step(state, 0, aiProcess_JoinIdenticalVertices);
}

void mean_normals(benchmark::State& state, bool shuffled)
{
    const SCENE::Object_tri soup = make_soup(uint32_t(state.range(0)), false, shuffled);
    std::unique_ptr<SCENE::Object_tri> welded = welded_in_use_order(soup);
    std::vector<SCENE::Vector3> normals(welded->get_vector_count());
    for (auto _ : state) {
        // The normals are added to what the array holds, so without this reset each iteration
        // would pile onto the sums of the one before.
        std::fill(normals.begin(), normals.end(), SCENE::make_vector3(0, 0, 0));
        GEOLIB::Geolib_module::get_geometric_mean_normals(
            SCENE::Access_object<SCENE::Object_tri>(welded.get(), nullptr), normals.data(), nullptr);
        benchmark::DoNotOptimize(normals.data());
    }
    // Corners, three a triangle, rather than welded vectors: assimp_step counts the soup's
    // vectors, also three a triangle.
    state.SetItemsProcessed(int64_t(state.iterations()) * welded->get_corner_count());
}

void geolib_mean_normals(benchmark::State& state)
{
    mean_normals(state, true);
}

void geolib_mean_normals_grid_order(benchmark::State& state)
{
    mean_normals(state, false);
}

void assimp_gen_smooth_normals(benchmark::State& state)
{
    // Vertices are joined before the timer starts, so the normals are made on a mesh with shared
    // vertices, like the welded one.
    assimp_step(state, aiProcess_JoinIdenticalVertices, aiProcess_GenSmoothNormals);
}

void assimp_gen_smooth_normals_grid_order(benchmark::State& state)
{
    assimp_step(state, aiProcess_JoinIdenticalVertices, aiProcess_GenSmoothNormals, false, false);
}

void geolib_derivatives(benchmark::State& state)
{
    const SCENE::Object_tri soup = make_soup(uint32_t(state.range(0)), true);
    std::unique_ptr<SCENE::Object_tri> welded = welded_in_use_order(soup);
    // Made once with a list size of 0 and passed to every iteration, so later runs work on an
    // attribute that has already been filled.
    SCENE::Attribute_object derivs(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 0, SCENE::OBJ_PER_VECTOR);
    for (auto _ : state) {
        GEOLIB::compute_derivatives(SCENE::Access_object<SCENE::Object>(welded.get(), nullptr), &derivs, nullptr);
        benchmark::DoNotOptimize(derivs.get_values(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * welded->get_corner_count());
}

void assimp_calc_tangent_space(benchmark::State& state)
{
    // Assimp derives tangents from normals and texture coordinates. The normals are generated
    // during the untimed read, and the final true puts the coordinates into the OBJ text.
    assimp_step(state, aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals, aiProcess_CalcTangentSpace,
                true);
}

} // namespace

BENCHMARK(geolib_weld)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(unordered_map_weld)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_join_identical_vertices)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(geolib_mean_normals)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_gen_smooth_normals)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(geolib_mean_normals_grid_order)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_gen_smooth_normals_grid_order)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(geolib_derivatives)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(assimp_calc_tangent_space)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<vesk_bench::Ratio_pair> pairs;
    // These are triangle counts as they appear in the benchmark names: 1 << 20 is registered as
    // 1048576. A size changed in the registrations above has to be changed here too, or its pairs
    // name no run.
    for (const char* size : {"4096", "1048576"}) {
        const std::string s = size;
        pairs.push_back({"geolib_weld/" + s, "unordered_map_weld/" + s});
        pairs.push_back({"geolib_weld/" + s, "assimp_join_identical_vertices/" + s});
        pairs.push_back({"geolib_mean_normals/" + s, "assimp_gen_smooth_normals/" + s});
        pairs.push_back({"geolib_mean_normals_grid_order/" + s, "assimp_gen_smooth_normals_grid_order/" + s});
        pairs.push_back({"geolib_derivatives/" + s, "assimp_calc_tangent_space/" + s});
    }
    vesk_bench::Ratio_reporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
