// The preprocessing and flat-normal jobs: closed transactions, the mesh that shares the
// object's vectors (or is welded), and normals against each face's own cross product.
#include "geometry/triqreg/triqreg.h"
#include "geometry/triqreg/triqreg_jobs.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

namespace QV {
namespace TRIQREG {
namespace {

// Runs the two mesh jobs on small hand-built meshes and checks the mesh that execute() hands back.
// A mesh is stored in a Job_transaction under a tag, a Triqreg_module factory or a job constructor
// turns the tag into a job, and execute() on the same transaction gives a new element that the
// test owns. A result may leave its vectors in another mesh, so positions are read through
// Access_object. The approximation settings are state shared between tests: welding is set before
// the job is created, and the defaults are put back afterwards.
SCENE::Vector3 v3(float x, float y, float z) { return SCENE::make_vector3(x, y, z); }

// Two triangles of a bent square sharing an edge, with boxes and a displacement bound that
// the jobs must carry over.
SCENE::Object_tri* bent(DB::Tag parent = DB::Tag())
{
    // With a valid parent the mesh gets no vectors of its own, and its corner indices refer to the
    // parent's. The parent must therefore hold at least five vectors, since the second triangle
    // starts at index 4.
    auto* m = new SCENE::Object_tri(parent);
    if (!parent.is_valid()) {
        m->add_vector(v3(0, 0, 0));
        m->add_vector(v3(1, 0, 0));
        m->add_vector(v3(1, 1, 1));
        m->add_vector(v3(0, 1, 0));
        // A copy of vector 0 at the same place: welding merges it.
        m->add_vector(v3(0, 0, 0));
    }
    m->add_tri(SCENE::Tri{{0, 1, 2}});
    m->add_tri(SCENE::Tri{{4, 2, 3}});
    // The boxes are far larger than the geometry, which lies within 0 to 1 on each axis. A job
    // that recalculated them instead of copying would give other numbers.
    SCENE::Bbox b;
    b.min = v3(-5, -6, -7);
    b.max = v3(5, 6, 7);
    m->set_bbox(b);
    // Only the minimum changes, so the second box keeps the maximum (5, 6, 7) and differs from the
    // first at its lower end. Mixing up the two boxes shows in min.
    b.min = v3(-8, -8, -8);
    m->set_bbox_m(b);
    m->set_max_displace(0.25f);
    return m;
}

void expect_bounds_of_source(const SCENE::Object_tri& result)
{
    // Boxes recalculated from the vectors of bent() would give 0 for min.y and 1 for max.z, so
    // these values can only have come from the source mesh.
    EXPECT_EQ(result.get_bbox().min.y, -6.0f);
    EXPECT_EQ(result.get_bbox().max.z, 7.0f);
    EXPECT_EQ(result.get_bbox_m().min.x, -8.0f);
    EXPECT_EQ(result.get_max_displace(), 0.25f);
}

TEST(Triquad_jobs, a_closed_transaction_gives_a_warning_and_an_empty_mesh)
{
    // The text in what names the job in the test trace and is also spliced into the expected log
    // message, so it must match the job's own wording exactly.
    struct Case {
        const char* what;
        std::unique_ptr<SCHED::Job> job;
    };
    Case cases[] = {{"preprocessing", std::unique_ptr<SCHED::Job>(new Triquad_prep_job(DB::Tag(42)))},
                    {"face normal", std::unique_ptr<SCHED::Job>(new Triquad_face_normal_job(DB::Tag(42)))}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        GAP::TESTING::Job_transaction transaction;
        // The transaction must be closed before execute() is called, as that is the state under
        // test. The log capture starts after this, so it covers the job's run.
        transaction.abort();
        LOG::TESTING::Log_capture log;
        std::unique_ptr<DB::Element_base> result(c.job->execute(&transaction));
        auto* mesh = dynamic_cast<SCENE::Object_tri*>(result.get());
        // An aborted job still has to return an element of the right type, not null. The checks
        // below then make sure it has no vectors, no triangles and no reference to another mesh's
        // vectors.
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->get_vector_count(), 0u);
        EXPECT_EQ(mesh->get_tri_count(), 0u);
        EXPECT_FALSE(mesh->get_vector_source().is_valid());
        EXPECT_TRUE(log.contains(std::string("Invalid transaction: triquad ") + c.what + " job aborted for tag 42"))
            << log.all_text();
    }
}

TEST(Triquad_jobs, preprocessing_shares_the_objects_vectors_or_welds_them)
{
    GAP::TESTING::Job_transaction transaction;
    const DB::Tag own = transaction.store(bent(), "own");
    // The derived mesh needs the tag of the first one as its parent, so the order of the two store
    // calls matters.
    const DB::Tag derived = transaction.store(bent(own), "derived");
    struct Case {
        const char* name;
        DB::Tag tag;
        bool weld;
        DB::Tag parent;
        uint32_t vectors;
    };
    // Without welding the result has 0 vectors and names the mesh that really holds them: for the
    // derived mesh that is its parent, not the derived mesh itself. With welding the result stands
    // alone, without a source, and the five vectors become four because 0 and 4 coincide.
    const Case cases[] = {
        {"own vectors", own, false, own, 0},
        {"vectors of a parent", derived, false, own, 0},
        {"welded", own, true, DB::Tag(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAPLIB::Approx_settings settings;
        settings.enable_vertex_welding = c.weld;
        // The settings have to be in place before the factory call, because welding also decides
        // whether a job is created at all, as the aligned mesh below shows.
        GAPLIB::set_approx_settings(settings);
        std::unique_ptr<SCHED::Job> job(Triqreg_module::create_preprocessing_job(&transaction, c.tag, false));
        ASSERT_TRUE(job);
        EXPECT_TRUE(job->get_isshared());
        std::unique_ptr<DB::Element_base> result(job->execute(&transaction));
        auto* mesh = dynamic_cast<SCENE::Object_tri*>(result.get());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->get_vector_source().get_uint(), c.parent.get_uint());
        EXPECT_EQ(mesh->get_vector_count(), c.vectors);
        // Welding must not lose a triangle: with vector 4 merged into vector 0, the second
        // triangle still has three different corners.
        EXPECT_EQ(mesh->get_tri_count(), 2u);
        expect_bounds_of_source(*mesh);
    }
    GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
    // An aligned mesh needs no preprocessing unless welding is on.
    EXPECT_EQ(Triqreg_module::create_preprocessing_job(&transaction, own, true), nullptr);
    GAPLIB::Approx_settings weld;
    weld.enable_vertex_welding = true;
    GAPLIB::set_approx_settings(weld);
    std::unique_ptr<SCHED::Job> job(Triqreg_module::create_preprocessing_job(&transaction, own, true));
    EXPECT_TRUE(job);
    GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
    EXPECT_EQ(Triqreg_module::create_preprocessing_job(&transaction, DB::Tag(999), true), nullptr);
}

TEST(Triquad_jobs, preprocessing_keeps_the_quads_of_a_triangle_quad_mesh_as_triangles)
{
    GAP::TESTING::Job_transaction transaction;
    auto* mesh = new SCENE::Object_triquad;
    // Vector i lies at (i % 3, i / 3), which gives two rows of three. Vector 4, for example, is at
    // (1, 1).
    for (int i = 0; i < 6; ++i)
        mesh->add_vector(v3(float(i % 3), float(i / 3), 0));
    // The quad covers the left unit square and the two triangles the right one. Splitting the quad
    // into two triangles gives the expected count of 4.
    mesh->add_quad(SCENE::Quad{{0, 1, 4, 3}});
    mesh->add_tri(SCENE::Tri{{1, 2, 5}});
    mesh->add_tri(SCENE::Tri{{1, 5, 4}});
    mesh->bbox_recalculate(nullptr);
    const DB::Tag tag = transaction.store(mesh, "triquad");
    std::unique_ptr<SCHED::Job> job(Triqreg_module::create_preprocessing_job(&transaction, tag, false));
    std::unique_ptr<DB::Element_base> result(job->execute(&transaction));
    auto* out = dynamic_cast<SCENE::Object_tri*>(result.get());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->get_tri_count(), 4u);
    // The triangles cover the whole 2 x 1 rectangle.
    SCENE::Access_object<SCENE::Object_tri> access(out, &transaction);
    // No welding is on, so the vectors may still belong to the stored mesh. The access object
    // finds them through the transaction, while the corners are read from the result itself.
    const auto& v = access.get_vectors();
    const auto& c = out->get_corners();
    double area = 0;
    // Testing t + 2 against the size, rather than subtracting from it, keeps the unsigned
    // arithmetic right for an empty corner list.
    for (size_t t = 0; t + 2 < c.size(); t += 3) {
        const SCENE::Vector3 &a = v.at(c[t]), &b = v.at(c[t + 1]), &d = v.at(c[t + 2]);
        // Half the absolute cross product in the xy plane is the area whatever the winding. Each
        // of the four triangles should add 0.5.
        area += 0.5 * std::fabs(double(b.x - a.x) * (d.y - a.y) - double(b.y - a.y) * (d.x - a.x));
    }
    EXPECT_DOUBLE_EQ(area, 2.0);
}

TEST(Triquad_jobs, flat_normals_are_each_faces_own)
{
    GAP::TESTING::Job_transaction transaction;
    const DB::Tag own = transaction.store(bent(), "own");
    std::unique_ptr<SCHED::Job> job(Triqreg_module::create_face_normal_job(&transaction, own, false));
    EXPECT_FALSE(job->get_isshared());
    std::unique_ptr<DB::Element_base> result(job->execute(&transaction));
    auto* mesh = dynamic_cast<SCENE::Object_tri*>(result.get());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->get_tri_count(), 2u);
    // The triangles shared vectors 2: each now has three of its own.
    EXPECT_EQ(mesh->get_vector_count(), 6u);
    SCENE::Access_object<SCENE::Object_tri> access(mesh, &transaction);
    // The normals belong to the result mesh and are compared again at the end of the test, so
    // result and access have to stay alive until then.
    const ATTR::Attribute* normals = access.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, true);
    ASSERT_NE(normals, nullptr);
    const auto& v = access.get_vectors();
    const auto& c = mesh->get_corners();
    std::set<uint32_t> used;
    for (uint32_t t = 0; t < 2; ++t) {
        const SCENE::Vector3 &a = v[c[3 * t]], &b = v[c[3 * t + 1]], &d = v[c[3 * t + 2]];
        const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
        // For triangle 0 the edges are (1, 0, 0) and (1, 1, 1), with cross product (0, -1, 1). For
        // triangle 1 they are (1, 1, 1) and (0, 1, 0), giving (-1, 0, 1). The two directions
        // differ, so a normal averaged at the shared vector would fail.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) {
            // Collects the vector index of every corner. Six different indices for six corners
            // prove that no vector is shared, which the vector count alone would not.
            used.insert(c[3 * t + k]);
            const char* value = normals->get_values(c[3 * t + k]);
            ASSERT_NE(value, nullptr);
            float got[3];
            // The attribute hands out its values as raw bytes. Copying them into floats avoids
            // reading through a pointer of another type.
            std::memcpy(got, value, sizeof got);
            for (int a2 = 0; a2 < 3; ++a2)
                EXPECT_NEAR(got[a2], n[a2] / len, 1e-6) << "triangle " << t << " corner " << k;
        }
    }
    EXPECT_EQ(used.size(), 6u);

    // A mesh whose triangles share nothing is copied as it is; normals it carries give way
    // to the flat ones.
    auto* unshared = new SCENE::Object_tri(*mesh);
    // The copied normals are taken off before a new attribute of the same id is attached. The test
    // writes no normals into the new one, so the matching values at the end have to come from the
    // second job.
    unshared->get_attributes().detach(SCENE::ATTR_OBJ_NORMAL);
    unshared->get_attributes().attach(ATTR::Attribute_ptr(
        new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 6, SCENE::OBJ_PER_VECTOR)));
    std::unique_ptr<Triquad_face_normal_job> again(new Triquad_face_normal_job(transaction.store(unshared, "flat")));
    std::unique_ptr<DB::Element_base> copied(again->execute(&transaction));
    auto* flat = dynamic_cast<SCENE::Object_tri*>(copied.get());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->get_vector_count(), 6u);
    // Equal corner lists mean that the unshared mesh kept its numbering, which also allows normals
    // to be compared index by index below.
    EXPECT_EQ(flat->get_corners(), mesh->get_corners());
    const ATTR::Attribute* replaced = flat->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(replaced, nullptr);
    // Twelve bytes are the three floats of one normal. A byte comparison is fair here because both
    // runs start from the same positions and corners.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(replaced->get_values(i), normals->get_values(i), 12), 0) << "vector " << i;
}

// Stands for the derivatives a region's tessellation job computes through itself.
class Region_derivs : public SCENE::Attribute_object {
public:
    explicit Region_derivs(uint32_t n)
        : Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, n, SCENE::OBJ_PER_VECTOR)
    {
    }
    // The class id is what tells this attribute from a plain Attribute_object with the same
    // attribute id, and the test below looks for it in the result.
    uint32_t get_class_id() const override { return SCENE::make_class_id('*', 'T', 'R', 'D'); }
};

TEST(Triquad_jobs, flat_normals_drop_derivatives_that_only_the_region_job_computes)
{
    GAP::TESTING::Job_transaction transaction;
    auto* mesh = new SCENE::Object_tri;
    // The three vectors are (0, 0), (1, 0) and (0, 1), a triangle with a real area and therefore a
    // defined normal.
    for (int i = 0; i < 3; ++i)
        mesh->add_vector(v3(float(i & 1), float(i >> 1), 0));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->get_attributes().attach(ATTR::Attribute_ptr(new Region_derivs(3)));
    const DB::Tag tag = transaction.store(mesh, "region mesh");
    std::unique_ptr<SCHED::Job> job(Triqreg_module::create_face_normal_job(&transaction, tag, true));
    std::unique_ptr<DB::Element_base> result(job->execute(&transaction));
    auto* out = dynamic_cast<SCENE::Object_tri*>(result.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->get_vector_count(), 3u);
    const ATTR::Attribute* derivs = out->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
    // Two outcomes are accepted: no derivatives at all, or derivatives of another class put in
    // their place. What may not survive is the region's own class.
    EXPECT_TRUE(!derivs || derivs->get_class_id() != SCENE::make_class_id('*', 'T', 'R', 'D'));
    EXPECT_NE(out->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL), nullptr);
}

TEST(Triquad_jobs, stream_forms_carry_the_object_tag)
{
    for (bool prep : {true, false}) {
        SCOPED_TRACE(prep);
        // The cast gives both branches a common pointer type. The two job classes are siblings, so
        // the conditional expression would not compile without it.
        std::unique_ptr<GAPLIB::Object_job> job(prep ? static_cast<GAPLIB::Object_job*>(new Triquad_prep_job(DB::Tag(77)))
                                                     : new Triquad_face_normal_job(DB::Tag(77)));
        SERIAL::Buffer_serializer writer;
        job->serialize(&writer);
        // The receiving job is built without a tag, so the 77 read back below must have come from
        // the stream.
        std::unique_ptr<GAPLIB::Object_job> back(prep ? static_cast<GAPLIB::Object_job*>(new Triquad_prep_job)
                                                      : new Triquad_face_normal_job);
        SERIAL::Buffer_deserializer reader(nullptr);
        ASSERT_TRUE(reader.deserialize(back.get(), writer.get_buffer(), writer.get_buffer_size()));
        EXPECT_EQ(back->m_object_tag.get_uint(), 77u);
        EXPECT_EQ(back->get_class_id(), job->get_class_id());
        // One byte short is refused.
        SERIAL::Buffer_deserializer short_reader(nullptr);
        EXPECT_FALSE(short_reader.deserialize(back.get(), writer.get_buffer(), writer.get_buffer_size() - 1));
    }
}

} // namespace
} // namespace TRIQREG
} // namespace QV
