// Refined points, faces and limit positions against OpenSubdiv's Loop scheme (boundary edges
// only, infinitely sharp creases) on meshes where the two schemes agree: every interior vertex
// of valence 6 or on a crease curve with two crease edges, or the end of a single crease edge.
#include "geometry/sdstess/sdstess_surface.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

using namespace OpenSubdiv;

// Refines each fixture mesh twice, with Subdiv_surface and with OpenSubdiv, and compares the
// results at levels 1 to 4. The builders make a mesh and a list of sharp edges; mark_sharp writes
// that list into the mesh, while reference hands the same list to OpenSubdiv as creases, so both
// sides see the same input. The two refiners need not number their vertices alike, so match first
// pairs them by position. The face and limit comparisons then go through that pairing and are
// meaningful only once every vertex has a partner.
struct Osd_point {
    float p[3];
    void Clear(void* = nullptr) { p[0] = p[1] = p[2] = 0.0f; }
    void AddWithWeight(Osd_point const& s, float w)
    {
        p[0] += w * s.p[0];
        p[1] += w * s.p[1];
        p[2] += w * s.p[2];
    }
};

struct Fixture {
    const char* name;
    Control_mesh mesh;
    // Each pair may be given in either direction. The mesh does not pick the list up by itself:
    // mark_sharp has to run once both are filled in.
    std::vector<std::array<uint32_t, 2>> sharp; // infinitely sharp edges
};

// Periodic grid of nu x nv cells on a torus, each cell cut along the same diagonal, so that
// every vertex has valence 6.
Control_mesh torus(unsigned nu, unsigned nv)
{
    Control_mesh m;
    for (unsigned j = 0; j < nv; ++j)
        for (unsigned i = 0; i < nu; ++i) {
            const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
            // A tube of radius 1 around a circle of radius 3, so x and y run from -4 to 4 and z
            // from -1 to 1.
            m.vertices.push_back(float((3 + std::cos(v)) * std::cos(u)));
            m.vertices.push_back(float((3 + std::cos(v)) * std::sin(u)));
            m.vertices.push_back(float(std::sin(v)));
        }
    for (unsigned j = 0; j < nv; ++j)
        for (unsigned i = 0; i < nu; ++i) {
            // The modulo joins the last column and row to the first, which leaves no boundary
            // edge. With nu = 12 and nv = 8, the cell i = 11, j = 7 gets a = 95, b = 84, c = 0, d
            // = 11.
            const uint32_t a = j * nu + i, b = j * nu + (i + 1) % nu, c = ((j + 1) % nv) * nu + (i + 1) % nu,
                           d = ((j + 1) % nv) * nu + i;
            const uint32_t t[6] = {a, b, c, a, c, d};
            m.triangles.insert(m.triangles.end(), t, t + 6);
        }
    return m;
}

// Planar grid of n x n cells with a gentle height field, so that the point sets are not flat.
Control_mesh grid(unsigned n)
{
    Control_mesh m;
    for (unsigned j = 0; j <= n; ++j)
        for (unsigned i = 0; i <= n; ++i) {
            m.vertices.push_back(float(i));
            m.vertices.push_back(float(j));
            m.vertices.push_back(float(0.3 * std::sin(0.7 * i) * std::cos(0.4 * j)));
        }
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            // A row holds n + 1 vertices, one more than its cells. For n = 8 the first cell is a =
            // 0, b = 1, c = 10, d = 9. Nothing wraps here, so the outer edges are boundary edges.
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            const uint32_t t[6] = {a, b, c, a, c, d};
            m.triangles.insert(m.triangles.end(), t, t + 6);
        }
    return m;
}

void mark_sharp(Fixture& f)
{
    // One entry per triangle corner: entry 3 * t + e belongs to the edge from corner e to the next
    // corner, so the array must be as long as the index list.
    f.mesh.edge_sharpness.assign(f.mesh.triangles.size(), 0.0f);
    for (auto const& edge : f.sharp)
        for (size_t t = 0; t < f.mesh.triangles.size() / 3; ++t)
            for (unsigned e = 0; e < 3; ++e) {
                const uint32_t a = f.mesh.triangles[3 * t + e], b = f.mesh.triangles[3 * t + (e + 1) % 3];
                // Neighbouring triangles run along a shared edge in opposite directions, so both
                // orders are tested. The search goes on after a hit because an interior edge has
                // an entry in each of its two triangles and both must carry the sharpness.
                if ((a == edge[0] && b == edge[1]) || (a == edge[1] && b == edge[0]))
                    f.mesh.edge_sharpness[3 * t + e] = 1.0f;
            }
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    all.push_back(Fixture{"torus", torus(12, 8), {}});
    {
        // Two closed crease rings around the tube's and the torus's axis... kept apart so that
        // no vertex meets more than two crease edges.
        Fixture f{"creased torus", torus(12, 8), {}};
        // Row 1 of the grid, vertices 12 to 23, with the modulo closing the ring from 23 back to
        // 12. The second ring is row 5, vertices 60 to 71.
        for (unsigned i = 0; i < 12; ++i)
            f.sharp.push_back({1 * 12 + i, 1 * 12 + (i + 1) % 12});
        for (unsigned i = 0; i < 12; ++i)
            f.sharp.push_back({5 * 12 + i, 5 * 12 + (i + 1) % 12});
        // Has to follow both loops, since it reads the finished list.
        mark_sharp(f);
        all.push_back(f);
    }
    all.push_back(Fixture{"grid", grid(8), {}});
    {
        // A closed square crease loop inside the grid, and one open crease line whose ends are
        // interior vertices with a single crease edge.
        const unsigned n = 10;
        Fixture f{"creased grid", grid(n), {}};
        auto v = [&](unsigned i, unsigned j) { return j * (n + 1) + i; };
        // Each pass adds one edge to each of the four sides of the square from (2, 2) to (5, 5),
        // 12 edges in all, so every corner of the square meets exactly two of them.
        for (unsigned i = 2; i < 5; ++i) {
            f.sharp.push_back({v(i, 2), v(i + 1, 2)});
            f.sharp.push_back({v(i, 5), v(i + 1, 5)});
            f.sharp.push_back({v(2, i), v(2, i + 1)});
            f.sharp.push_back({v(5, i), v(5, i + 1)});
        }
        // Five edges up column 8, from vertex 30 to vertex 85. The column stays clear of the
        // square and of the boundary at column 10, so both ends are interior vertices with one
        // crease edge.
        for (unsigned j = 2; j < 7; ++j)
            f.sharp.push_back({v(8, j), v(8, j + 1)});
        mark_sharp(f);
        all.push_back(f);
    }
    return all;
}

struct Reference {
    std::unique_ptr<Far::TopologyRefiner> refiner;
    std::vector<Osd_point> points; // finest level
    std::vector<Osd_point> limit;
};

// Builds the OpenSubdiv refiner for the fixture, carries the control points up level by level,
// then evaluates the limit at the finest level. Both point arrays use the finest level's vertex
// numbering, so one index serves for both.
Reference reference(Fixture const& f, int levels)
{
    Far::TopologyDescriptor desc;
    const int nv = int(f.mesh.vertices.size() / 3), nf = int(f.mesh.triangles.size() / 3);
    std::vector<int> counts(nf, 3);
    std::vector<int> indices(f.mesh.triangles.begin(), f.mesh.triangles.end());
    std::vector<int> pairs;
    std::vector<float> weights;
    for (auto const& e : f.sharp) {
        pairs.push_back(int(e[0]));
        pairs.push_back(int(e[1]));
        weights.push_back(Sdc::Crease::SHARPNESS_INFINITE);
    }
    // The descriptor only stores pointers, so counts, indices, pairs and weights must stay alive
    // and unresized until Create has run.
    desc.numVertices = nv;
    desc.numFaces = nf;
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = indices.data();
    desc.numCreases = int(weights.size());
    desc.creaseVertexIndexPairs = pairs.empty() ? nullptr : pairs.data();
    desc.creaseWeights = weights.empty() ? nullptr : weights.data();
    Sdc::Options options;
    // Boundary edges count as sharp but boundary corners are not pinned, so a corner of the grid
    // is smoothed along the boundary curve like its neighbours.
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    Reference r;
    r.refiner.reset(Factory::Create(desc, Factory::Options(Sdc::SCHEME_LOOP, options)));
    Far::TopologyRefiner::UniformOptions uniform(levels);
    // The limit masks need the neighbourhood of each finest vertex, which uniform refinement
    // otherwise leaves out of the last level.
    uniform.fullTopologyInLastLevel = true;
    r.refiner->RefineUniform(uniform);
    std::vector<Osd_point> src(nv);
    for (int i = 0; i < nv; ++i)
        for (int k = 0; k < 3; ++k)
            src[i].p[k] = f.mesh.vertices[3 * i + k];
    Far::PrimvarRefiner primvar(*r.refiner);
    for (int l = 1; l <= levels; ++l) {
        // Interpolate goes from level l - 1 to level l only, so each level needs its own buffer.
        // After the swap src holds level l, and after the loop the finest level, which is what
        // Limit expects.
        std::vector<Osd_point> dst(r.refiner->GetLevel(l).GetNumVertices());
        Osd_point const* from = src.data();
        Osd_point* to = dst.data();
        primvar.Interpolate(l, from, to);
        src.swap(dst);
    }
    r.limit.resize(src.size());
    Osd_point const* from = src.data();
    Osd_point* to = r.limit.data();
    primvar.Limit(from, to);
    r.points.swap(src);
    return r;
}

// Pairs every point of ours with the one reference point within tol; -1 where none or where
// the reference point is taken already.
std::vector<int> match(const Level& ours, std::vector<Osd_point> const& theirs, float tol)
{
    // A point within tol differs by at most a quarter of a cell on each axis, so it lies in the
    // same cell or an adjoining one and the 27 cells searched below are enough.
    const float cell = 4 * tol;
    auto key = [cell](const float* p, int dx, int dy, int dz) {
        const int64_t x = int64_t(std::floor(p[0] / cell)) + dx, y = int64_t(std::floor(p[1] / cell)) + dy,
                      z = int64_t(std::floor(p[2] / cell)) + dz;
        // Different cells may hash to the same key. That only adds candidates, which the distance
        // test then rejects.
        return uint64_t((x * 73856093) ^ (y * 19349663) ^ (z * 83492791));
    };
    std::unordered_multimap<uint64_t, int> cells;
    for (size_t i = 0; i < theirs.size(); ++i)
        cells.emplace(key(theirs[i].p, 0, 0, 0), int(i));
    std::vector<int> pair(ours.vertex_count(), -1);
    std::vector<char> taken(theirs.size(), 0);
    for (uint32_t v = 0; v < ours.vertex_count(); ++v) {
        const float* p = ours.point(v);
        int best = -1;
        // Starting at tol makes this both the acceptance limit and the running minimum.
        float best_d = tol;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto range = cells.equal_range(key(p, dx, dy, dz));
                    for (auto it = range.first; it != range.second; ++it) {
                        const float* q = theirs[it->second].p;
                        const float d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                                  (p[2] - q[2]) * (p[2] - q[2]));
                        if (d <= best_d) {
                            best_d = d;
                            best = it->second;
                        }
                    }
                }
        // When the nearest reference point is taken, the vertex stays at -1 rather than falling
        // back to a farther one, so two coinciding points of ours show up as a mismatch.
        if (best >= 0 && !taken[best]) {
            taken[best] = 1;
            pair[v] = best;
        }
    }
    return pair;
}

// Longest side of the control mesh's bounding box, used to scale the tolerance. It expects three
// floats per vertex, as i % 3 picks the axis.
float box_size(Control_mesh const& m)
{
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], m.vertices[i]);
        hi[i % 3] = std::max(hi[i % 3], m.vertices[i]);
    }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

TEST(Opensubdiv_reference, refined_points_faces_and_limits_agree)
{
    for (Fixture const& f : fixtures()) {
        // Relative to the mesh size: the torus is 8 wide, which gives a tolerance of about 8e-5.
        const float tol = 1e-5f * box_size(f.mesh);
        for (int levels = 1; levels <= 4; ++levels) {
            SCOPED_TRACE(std::string(f.name) + ", level " + std::to_string(levels));
            Subdiv_surface surface(f.mesh);
            ASSERT_TRUE(surface.warnings().empty());
            ASSERT_EQ(surface.refine(unsigned(levels)), unsigned(levels));
            const Reference ref = reference(f, levels);
            const Level& ours = surface.finest();
            // With equal counts and no vertex left unmatched, the pairing is one to one.
            ASSERT_EQ(ours.vertex_count(), ref.points.size());
            ASSERT_EQ(ours.faces.size(), size_t(ref.refiner->GetLevel(levels).GetNumFaces()));

            const std::vector<int> pair = match(ours, ref.points, tol);
            size_t unmatched = 0;
            for (int p : pair)
                unmatched += p < 0;
            // Must stop the test here, because a -1 left in pair would be used as an index into
            // the limit points below.
            ASSERT_EQ(unmatched, 0u);

            // The same triangles over the matched points.
            Far::TopologyLevel const& level = ref.refiner->GetLevel(levels);
            std::set<std::array<int, 3>> theirs;
            for (int face = 0; face < level.GetNumFaces(); ++face) {
                Far::ConstIndexArray fv = level.GetFaceVertices(face);
                std::array<int, 3> t = {fv[0], fv[1], fv[2]};
                // Sorting drops the starting corner and the winding, so only the vertex set of
                // each triangle is compared, not its orientation.
                std::sort(t.begin(), t.end());
                theirs.insert(t);
            }
            size_t missing = 0;
            for (const Face& face : ours.faces) {
                std::array<int, 3> t = {pair[face.v[0]], pair[face.v[1]], pair[face.v[2]]};
                std::sort(t.begin(), t.end());
                missing += theirs.count(t) == 0;
            }
            EXPECT_EQ(missing, 0u);

            const std::vector<float> limit = surface.compute_limit();
            float worst = 0;
            // The limit array follows our own vertex numbering with three floats per vertex; pair
            // turns v into the reference's index.
            for (uint32_t v = 0; v < ours.vertex_count(); ++v)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::fabs(limit[3 * size_t(v) + k] - ref.limit[pair[v]].p[k]));
            EXPECT_LE(worst, tol);
        }
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
