// The road of a subdivision-surface object to triangle meshes: a running data module loads a
// triangle torus (valence 6 everywhere, so Loop's rules hold throughout) through the assembly
// module's importer callback, the traversal gives its leaf the static region list job of the
// running approximation module, the list is read by its tag, and every region's '*SSt' job,
// read by its tag in the scheduler, gives a triangle object. Their vertices, merged, are
// OpenSubdiv's Loop refinement of the same control mesh; their triangles are four to the power
// of the level per control triangle, each once.
#include "geometry/sdstess/sdstess.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include "base/log/testing/log_capture.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gap/gap_jobs.h"
#include "geometry/sdstess/sdstess_dynamic.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/access_object.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace QV {
namespace SDSTESS {
namespace {

// The point type OpenSubdiv's PrimvarRefiner is instantiated with: it clears a destination point,
// then adds each source point times its stencil weight. Clear must zero all three coordinates, or
// a sum would start from whatever the point held before.
struct Osd_point {
    float p[3];
    void Clear(void* = nullptr) { p[0] = p[1] = p[2] = 0.0f; }
    void AddWithWeight(Osd_point const& s, float w)
    {
        for (int k = 0; k < 3; ++k)
            p[k] += w * s.p[k];
    }
};

// A grid of 12 by 8 cells: 96 control vertices and 192 triangles. Two levels multiply the
// triangles by 16, to 3072, and on a torus the vertices are half of that, 1536.
const unsigned NU = 12, NV = 8, LEVEL = 2;

// Vertex (i, j) has index j * NU + i, with i running around the ring and j around the tube. The
// ring radius is 3 and the tube radius 1, so x and y stay within 4 of the origin and z within 1.
Control_mesh torus()
{
    Control_mesh m;
    for (unsigned j = 0; j < NV; ++j)
        for (unsigned i = 0; i < NU; ++i) {
            const double u = 2 * M_PI * i / NU, v = 2 * M_PI * j / NV;
            m.vertices.insert(m.vertices.end(), {float((3 + std::cos(v)) * std::cos(u)),
                                                 float((3 + std::cos(v)) * std::sin(u)), float(std::sin(v))});
        }
    for (unsigned j = 0; j < NV; ++j)
        for (unsigned i = 0; i < NU; ++i) {
            // Both directions wrap, which closes the surface and leaves no boundary edge. The last
            // cell, i = 11 and j = 7, gets a = 95, b = 84, c = 0 and d = 11.
            const uint32_t a = j * NU + i, b = j * NU + (i + 1) % NU, c = ((j + 1) % NV) * NU + (i + 1) % NU,
                           d = ((j + 1) % NV) * NU + i;
            // Every cell is cut along the same diagonal, a to c; that gives each vertex six
            // triangles. Alternating the diagonals would break the regular valence the test relies
            // on.
            m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
        }
    return m;
}

// Returns the positions of the last level only, in OpenSubdiv's own vertex order. That order need
// not match the tessellator's, so callers match points by position.
std::vector<Osd_point> loop_refinement(Control_mesh const& mesh, int levels)
{
    using namespace OpenSubdiv;
    const int nv = int(mesh.vertices.size() / 3), nf = int(mesh.triangles.size() / 3);
    // The descriptor keeps bare pointers into these two arrays, so they must stay alive and
    // unmoved until the factory has built the refiner.
    std::vector<int> counts(size_t(nf), 3), indices(mesh.triangles.begin(), mesh.triangles.end());
    Far::TopologyDescriptor desc;
    desc.numVertices = nv;
    desc.numFaces = nf;
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = indices.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(desc, Factory::Options(Sdc::SCHEME_LOOP, options)));
    // The levels must exist in the refiner before their vertex counts are read or points are
    // interpolated to them.
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(levels));
    std::vector<Osd_point> src(static_cast<size_t>(nv));
    for (int i = 0; i < nv; ++i)
        for (int k = 0; k < 3; ++k)
            src[size_t(i)].p[k] = mesh.vertices[size_t(3 * i + k)];
    Far::PrimvarRefiner primvar(*refiner);
    // Each step computes level l from level l - 1 alone; the swap makes the new level the source
    // of the next step. With no levels the control points come back unchanged.
    for (int l = 1; l <= levels; ++l) {
        std::vector<Osd_point> dst(size_t(refiner->GetLevel(l).GetNumVertices()));
        // Interpolate takes its destination by non-const reference, so the pointer has to be a
        // named variable and not the result of data().
        Osd_point const* from = src.data();
        Osd_point* to = dst.data();
        primvar.Interpolate(l, from, to);
        src.swap(dst);
    }
    return src;
}

// Index of the reference point within tol of p, or -1.
int nearest(std::vector<Osd_point> const& points, const SCENE::Vector3& p, float tol)
{
    // The first point within tol on each axis is taken, without looking for a closer one. This
    // identifies a vertex only while tol is far smaller than the spacing of the reference points.
    for (size_t i = 0; i < points.size(); ++i) {
        const float* q = points[i].p;
        if (std::fabs(p.x - q[0]) <= tol && std::fabs(p.y - q[1]) <= tol && std::fabs(p.z - q[2]) <= tol)
            return int(i);
    }
    return -1;
}

// The parameter is the static region size, the triangle budget that decides how many jobs the
// torus is cut into.
class Sds_road : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Sds_road, region_jobs_read_by_tag_give_the_loop_refinement)
{
    const uint32_t region_size = GetParam();
    GAP::get_builders() = GAP::Builders();
    const Control_mesh control = torus();
    {
        ASSEMBLY::TESTING::Loaded_world world(
            "sdstess_road",
            [&control](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                std::unique_ptr<SCENE::Object_sds> object = TESTING::make_object(control);
                SCENE::Bbox motion;
                // The bounds differ on every axis, min being axis - 6 and max axis + 4, so a
                // swapped axis or a box computed from the vertices would fail the comparison
                // further down.
                motion.min = SCENE::make_vector3(-6, -5, -4);
                motion.max = SCENE::make_vector3(4, 5, 6);
                object->set_bbox_m(motion);
                SCENE::Approx approx;
                // The level is given as 2.5; the counts expected below hold only if the fraction
                // is dropped and two whole levels are refined.
                approx.const_u = approx.const_v = float(LEVEL) + 0.5f;
                object->get_attributes().attach(
                    ATTR::Attribute_ptr(SCENE::Approx::create_attribute(&approx, 1, nullptr, false)));
                // The object is released to the store here, so the box and the approximation have
                // to be attached before this line.
                const DB::Tag mesh = assembly->store_member(tx, "torus", object.release(), 0);
                const TRAVERSE::Matrix4d identity = TRAVERSE::Matrix4d::identity();
                root->attach(assembly->store_member(tx, "torus_instance", new INSTANCE::Instance(mesh, &identity), 0));
            },
            50);
        ASSERT_TRUE(world.started) << world.log.all_text();
        GAP::Gap_module::register_classes(world.manager());
        SYSTEM::Access_module<Sdstess_module> subdivision;
        SYSTEM::Access_module<GAP::Gap_module> approximation;
        ASSERT_NE(approximation.get(), nullptr);
        GAPLIB::Approx_settings settings;
        settings.static_region_size = region_size;
        // Set ahead of the traversal, so that the region list is made under this budget.
        GAPLIB::set_approx_settings(settings);
        DB::Transaction* transaction = world.transaction;
        const DB::Tag scene = world.load_and_traverse("torus");
        ASSERT_TRUE(scene.is_valid()) << world.log.all_text();
        DB::Tag list_tag, dual_tag;
        {
            TRAVERSE::Access_scene traversed(scene, transaction);
            ASSERT_EQ(traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 1u);
            const TRAVERSE::Leaf_object* leaf = traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
            ASSERT_NE(leaf, nullptr);
            list_tag = leaf->m_static_region_list;
            dual_tag = leaf->m_dual_graph;
        }
        ASSERT_TRUE(list_tag.is_valid());
        DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(list_tag), transaction);
        ASSERT_TRUE(list.get_ptr()) << world.log.all_text();
        // Each level splits a triangle in four, hence a shift by two bits per level: 192 << 4 =
        // 3072. The budget of 65536 covers that in one region, while 200 cannot.
        const uint32_t control_tris = NU * NV * 2, tris = control_tris << (2 * LEVEL);
        if (region_size >= tris)
            EXPECT_EQ(list->size(), 1u);
        else
            EXPECT_GT(list->size(), 4u);

        const std::vector<Osd_point> reference = loop_refinement(control, int(LEVEL));
        const float tol = 1e-5f * 8.0f;
        std::vector<int> hits(reference.size(), 0);
        std::map<std::array<int, 3>, int> triangles;
        uint64_t estimate = 0;
        for (uint32_t r = 0; r < list->size(); ++r) {
            const GAP::Static_region& region = (*list)[r];
            estimate += region.triangle_estimate;
            // Every region, cut or whole, is culled by the object's motion box.
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(region.motion_bbox.min[a], float(a - 6)) << "region " << r;
                EXPECT_EQ(region.motion_bbox.max[a], float(a + 4)) << "region " << r;
            }
            DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(region.tess_job_tag), transaction);
            ASSERT_TRUE(mesh.get_ptr()) << "region " << r;
            ASSERT_EQ(mesh->get_class_id(), uint32_t(SCENE::Object_tri::CLASS_ID));
            const auto& v = mesh->get_vectors();
            std::vector<int> to_reference(v.size(), -1);
            for (size_t i = 0; i < v.size(); ++i) {
                to_reference[i] = nearest(reference, v[i], tol);
                // This has to stop the test: a -1 would be used as an index into hits on the next
                // line.
                ASSERT_GE(to_reference[i], 0) << "region " << r << " vertex " << i;
                ++hits[size_t(to_reference[i])];
                // Every vertex lies inside the region's box.
                for (int a = 0; a < 3; ++a) {
                    EXPECT_GE((&v[i].x)[a], region.bbox.min[a]);
                    EXPECT_LE((&v[i].x)[a], region.bbox.max[a]);
                }
            }
            const auto& c = mesh->get_corners();
            for (size_t t = 0; t + 2 < c.size(); t += 3) {
                std::array<int, 3> key = {to_reference[c[t]], to_reference[c[t + 1]], to_reference[c[t + 2]]};
                // Rotating the smallest index to the front gives a triangle one key whichever
                // corner it starts at, yet keeps its winding: (9, 2, 5) becomes (2, 5, 9), while
                // the flipped (9, 5, 2) becomes (2, 9, 5).
                std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
                ++triangles[key];
            }
        }
        EXPECT_EQ(estimate, tris);
        // The right number of distinct keys, together with a count of one for each, rules out both
        // gaps and overlaps between regions.
        EXPECT_EQ(triangles.size(), size_t(tris));
        for (const auto& t : triangles)
            EXPECT_EQ(t.second, 1);
        // Vertices on a border between regions are output by each of them, so a point may be hit
        // more than once but not left out.
        for (int h : hits)
            EXPECT_GE(h, 1);

        // The dynamic regions of the same leaf, each tessellated at the level, give the same
        // triangles once each.
        std::unique_ptr<GAP::Dynamic_region_list> dynamic(GAP::create_dynamic_region_list(transaction, scene, 0));
        ASSERT_NE(dynamic, nullptr);
        ASSERT_GT(dynamic->size(), 0u) << world.log.all_text();
        std::map<std::array<int, 3>, int> dynamic_triangles;
        DB::Access<SCENE::Object> object;
        for (uint32_t r = 0; r < dynamic->size(); ++r) {
            const GAP::Dynamic_region* region = (*dynamic)[r];
            // Checked before the static_cast below, which does no check of its own.
            ASSERT_EQ(region->get_class_id(), uint32_t(Subdiv_dynamic_region::CLASS_ID));
            object.set(DB::Typed_tag<SCENE::Object>(region->object_tag), transaction);
            // The split level that leaves each of the region's faces LEVEL levels.
            const auto* subdiv = static_cast<const Subdiv_dynamic_region*>(region);
            const Base_region& faces = subdiv->m_region;
            // Each region, and each kit split from it, names the leaf and its dual graph.
            EXPECT_EQ(subdiv->m_origin, (Region_origin{dual_tag, 0}));
            std::unique_ptr<GAP::Region_kit> kit(region->split(object, nullptr));
            ASSERT_NE(kit, nullptr);
            EXPECT_EQ(static_cast<const Subdiv_region&>(*kit).origin(), subdiv->m_origin);
            // Counts the binary digits of the region's triangle number, a quad counting as two.
            // The whole torus, 192 triangles, has 8 digits, so split is 2 + 8 / 2 = 6; a region of
            // 12 has 4 digits and gets 4. The assertion then confirms that this split leaves LEVEL
            // levels per face.
            unsigned bits = 0;
            for (uint64_t n = faces.own_tris() + 2ull * faces.own_quads(); n; n >>= 1)
                ++bits;
            const uint32_t split = LEVEL + bits / 2;
            ASSERT_EQ(region_refinement_levels(faces, split), LEVEL);
            std::unique_ptr<SCENE::Object_tri> mesh(region->tessellate(object, nullptr, split));
            const auto& v = mesh->get_vectors();
            const auto& c = mesh->get_corners();
            for (size_t t = 0; t + 2 < c.size(); t += 3) {
                // A corner with no reference point is not stopped here: its -1 goes into the key,
                // which no static triangle has, and the final comparison fails.
                std::array<int, 3> key = {nearest(reference, v[c[t]], tol), nearest(reference, v[c[t + 1]], tol),
                                          nearest(reference, v[c[t + 2]], tol)};
                std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
                ++dynamic_triangles[key];
            }
        }
        // Compares keys and counts alike, so the dynamic regions must give the same triangles,
        // with the same winding and as often as the static ones.
        EXPECT_EQ(dynamic_triangles, triangles);
    }
    // The settings and builders outlive this test body, so both are put back to their defaults for
    // the next budget and for other tests.
    GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
    GAP::get_builders() = GAP::Builders();
}

// The default budget holds the whole torus in one job; a budget of 200 cuts it.
INSTANTIATE_TEST_SUITE_P(Budgets, Sds_road, ::testing::Values(65536u, 200u));

} // namespace
} // namespace SDSTESS
} // namespace QV
