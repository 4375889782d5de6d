// The polygon triangulation job and the module's direct conversions: what each gives for a
// polygon object or triangle/quad mesh, its log line, its serialised form, and the inputs it
// refuses.
#include "geometry/triangulate/triangulate.h"
#include "geometry/triangulate/triangulate_job.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triangulate/testing/poly_shapes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QV;
using QV::SCENE::Object_poly;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using QV::SCENE::Vector3;

namespace {

Vector3 v3(float x, float y, float z = 0) { return SCENE::make_vector3(x, y, z); }

// A 2 x 2 grid of unit quads on 9 vectors.
std::unique_ptr<Object_poly> grid(bool convex)
{
    std::unique_ptr<Object_poly> object(new Object_poly);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            object->edit_vectors().push_back(v3(float(x), float(y)));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            // Vector (x, y) has number 3 * y + x, and the corners go round counter-clockwise: the
            // quad at (1, 0) is 1, 2, 5, 4.
            const uint32_t c[4] = {3 * y + x, 3 * y + x + 1, 3 * y + x + 4, 3 * y + x + 3};
            object->edit_connectivity().add_prim_shared(SCENE::PRIM_QUAD, 4, c);
        }
    object->set_convex(convex);
    SCENE::Bbox box;
    box.min = v3(0, 0);
    box.max = v3(2, 2);
    object->set_bbox(box);
    return object;
}

// Sets vertex welding for the length of a scope. The settings live outside the object, and the
// destructor also runs when an ASSERT leaves the test early, so the choice does not leak into
// later tests. It restores the defaults, not the values found at the start, so nesting two of
// these would lose the outer one's setting.
class Welding {
public:
    explicit Welding(bool on)
    {
        GAPLIB::Approx_settings settings;
        settings.enable_vertex_welding = on;
        GAPLIB::set_approx_settings(settings);
    }
    ~Welding() { GAPLIB::set_approx_settings(GAPLIB::Approx_settings()); }
};

// Makes the job through the module and executes it directly. The job is destroyed on return, so
// the mesh must not depend on it. The caller owns the mesh and has to check its class id before
// casting it down.
std::unique_ptr<DB::Element_base> run(DB::Transaction* transaction, DB::Tag tag, bool triangles_only)
{
    std::unique_ptr<TRIANGULATE::Poly_triangulation_job> job(
        TRIANGULATE::Triangulate_module::create_poly_triangulation_job(transaction, tag, triangles_only, true));
    return std::unique_ptr<DB::Element_base>(job->execute(transaction));
}

// Checks that quads are kept when triangles are not demanded. The mesh names the stored object as
// the source of its vectors, which is why the log line speaks of parent vectors.
TEST(Poly_triangulation_job, grid_of_quads_stays_quads_with_welding_off)
{
    Welding welding(false);
    DB::TESTING::Map_transaction transaction;
    const DB::Tag tag = transaction.store(grid(false).release(), "grid");
    LOG::TESTING::Log_capture log(0xFFF);
    auto result = run(&transaction, tag, false);
    ASSERT_EQ(result->get_class_id(), uint32_t(Object_triquad::CLASS_ID));
    auto* mesh = static_cast<Object_triquad*>(result.get());
    EXPECT_EQ(mesh->get_quad_count(), 4u);
    EXPECT_EQ(mesh->get_tri_count(), 0u);
    EXPECT_EQ(mesh->get_vector_source(), tag);
    EXPECT_EQ(mesh->get_bbox().max.x, 2.0f);
    EXPECT_TRUE(log.contains("\ttriangulated poly object \"grid\" with 0 triangles and 4 quadrangles, 9 parent vectors."));
}

// With welding on the mesh holds its own vectors, so no source tag is expected. Four quads give 4
// * 2 = 8 triangles, and the count of 9 shows that shared corners stay shared.
TEST(Poly_triangulation_job, grid_welded_is_a_standalone_triangle_mesh)
{
    Welding welding(true);
    DB::TESTING::Map_transaction transaction;
    const DB::Tag tag = transaction.store(grid(false).release(), "grid");
    LOG::TESTING::Log_capture log(0xFFF);
    auto result = run(&transaction, tag, true);
    ASSERT_EQ(result->get_class_id(), uint32_t(Object_tri::CLASS_ID));
    auto* mesh = static_cast<Object_tri*>(result.get());
    EXPECT_EQ(mesh->get_tri_count(), 8u);
    EXPECT_FALSE(mesh->get_vector_source().is_valid());
    EXPECT_EQ(mesh->get_vector_count(), 9u);
    EXPECT_TRUE(log.contains("\ttriangulated poly object \"grid\" with 8 triangles, 9 vectors."));
}

// Quads are allowed here, but none comes out of a lone triangle, so the plain triangle class is
// expected. The object is stored without a name, so the log uses its placeholder, and a count of
// one takes the singular.
TEST(Poly_triangulation_job, kept_quads_without_any_quad_give_a_triangle_mesh)
{
    Welding welding(false);
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<Object_poly> object(new Object_poly);
    object->edit_vectors() = {v3(0, 0), v3(1, 0), v3(0, 1)};
    const uint32_t c[3] = {0, 1, 2};
    object->edit_connectivity().add_prim_shared(SCENE::PRIM_TRI, 3, c);
    const DB::Tag tag = transaction.store(object.release());
    LOG::TESTING::Log_capture log(0xFFF);
    auto result = run(&transaction, tag, false);
    ASSERT_EQ(result->get_class_id(), uint32_t(Object_tri::CLASS_ID));
    EXPECT_EQ(static_cast<Object_tri*>(result.get())->get_tri_count(), 1u);
    EXPECT_TRUE(log.contains("\ttriangulated poly object \"<unnamed>\" with 1 triangle, 3 parent vectors."));
}

TEST(Poly_triangulation_job, aborted_transaction_gives_an_empty_mesh_and_a_warning)
{
    DB::TESTING::Map_transaction transaction;
    const DB::Tag tag = transaction.store(grid(false).release());
    // Closed after the object is stored, so the object exists and the abort alone accounts for the
    // empty mesh.
    transaction.open = false;
    LOG::TESTING::Log_capture log(0xFFF);
    auto result = run(&transaction, tag, false);
    ASSERT_EQ(result->get_class_id(), uint32_t(Object_tri::CLASS_ID));
    EXPECT_EQ(static_cast<Object_tri*>(result.get())->get_tri_count(), 0u);
    EXPECT_TRUE(log.contains("Transaction is aborted: abort poly triangulation job of tag " +
                             std::to_string(tag.get_uint())));
}

// Covers an object with a vector but no primitive, and a tag that nothing was stored under. Both
// must give a mesh with no triangles, not a null pointer.
TEST(Poly_triangulation_job, missing_geometry_gives_an_empty_mesh)
{
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<Object_poly> empty(new Object_poly);
    empty->edit_vectors() = {v3(0, 0)};
    const DB::Tag tag = transaction.store(empty.release());
    auto result = run(&transaction, tag, true);
    EXPECT_EQ(static_cast<Object_tri*>(result.get())->get_tri_count(), 0u);
    // A tag that names no polygon object.
    auto none = run(&transaction, DB::Tag(9999), true);
    EXPECT_EQ(static_cast<Object_tri*>(none.get())->get_tri_count(), 0u);
}

TEST(Poly_triangulation_job, serialises_copies_and_carries_its_settings)
{
    // The second argument asks for triangles only, so get_keep_quads is its opposite; the third
    // comes back through get_flag. Both differ from those of the copied job below, so a setting
    // stuck at one value fails in one of the two.
    TRIANGULATE::Poly_triangulation_job job(DB::Tag(42), true, false);
    job.set_isshared(true);
    SERIAL::Buffer_serializer writer;
    job.serialize(&writer);
    TRIANGULATE::Poly_triangulation_job read;
    SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&read, writer.get_buffer(), writer.get_buffer_size()));
    EXPECT_EQ(read.m_object_tag.get_uint(), 42u);
    EXPECT_FALSE(read.get_keep_quads());
    EXPECT_FALSE(read.get_flag());
    EXPECT_TRUE(read.get_isshared());
    // The id is spelled out because a comparison with CLASS_ID would pass even after the constant
    // changed.
    EXPECT_EQ(read.get_class_id(), 709907570u);
    // The source is a temporary that dies at the end of this statement, so the copy has to hold
    // the settings itself.
    std::unique_ptr<SCHED::Job> copy(TRIANGULATE::Poly_triangulation_job(DB::Tag(7), false, true).copy());
    auto* same = static_cast<TRIANGULATE::Poly_triangulation_job*>(copy.get());
    EXPECT_EQ(same->m_object_tag.get_uint(), 7u);
    EXPECT_TRUE(same->get_keep_quads());
    EXPECT_TRUE(same->get_flag());
    // A short stream is refused.
    TRIANGULATE::Poly_triangulation_job cut;
    SERIAL::Buffer_deserializer short_reader(nullptr);
    EXPECT_FALSE(short_reader.deserialize(&cut, writer.get_buffer(), writer.get_buffer_size() - 1));
}

TEST(Triangulate_module, offers_its_job_to_the_approximation_module)
{
    TRIANGULATE::Triangulate_module module;
    // After init the table that GAP::get_builders returns holds the module's job builder, and exit
    // takes it out again. Without exit the builder could still be there for the tests that follow.
    ASSERT_TRUE(module.init());
    ASSERT_TRUE(bool(GAP::get_builders().poly_triangulation));
    std::unique_ptr<SCHED::Job> job(GAP::get_builders().poly_triangulation(nullptr, DB::Tag(5), true, true));
    ASSERT_EQ(job->get_class_id(), uint32_t(TRIANGULATE::Poly_triangulation_job::CLASS_ID));
    EXPECT_TRUE(job->get_isshared());
    EXPECT_FALSE(static_cast<TRIANGULATE::Poly_triangulation_job*>(job.get())->get_keep_quads());
    module.exit();
    EXPECT_FALSE(bool(GAP::get_builders().poly_triangulation));
}

// Works on an object directly, with no job and no tag. Welding is off, yet the mesh has its own 9
// vectors and no source, unlike the job's result with the same setting.
TEST(Triangulate_module, poly_mesh_becomes_a_standalone_triangle_mesh)
{
    Welding welding(false);
    DB::TESTING::Map_transaction transaction;
    auto object = grid(false);
    std::unique_ptr<Object_tri> mesh(TRIANGULATE::Triangulate_module::triangulate_poly_mesh(&transaction, object.get()));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->get_tri_count(), 8u);
    EXPECT_EQ(mesh->get_vector_count(), 9u);
    EXPECT_FALSE(mesh->get_vector_source().is_valid());
    // One that takes its vectors from another object is refused.
    object->set_vector_source(DB::Tag(3));
    EXPECT_EQ(TRIANGULATE::Triangulate_module::triangulate_poly_mesh(&transaction, object.get()), nullptr);
    // Vectors without primitives give null here, where the job gives an empty mesh.
    std::unique_ptr<Object_poly> bare(new Object_poly);
    bare->edit_vectors() = {v3(0, 0), v3(1, 1)};
    EXPECT_EQ(TRIANGULATE::Triangulate_module::triangulate_poly_mesh(&transaction, bare.get()), nullptr);
}

// Reads an attribute back as one plain list, empty when the mesh has none with this id. The
// attribute's value is a pointer to the run-length array, so memcpy fetches the pointer and not
// the numbers.
std::vector<uint32_t> run_values(const Object_tri& mesh, uint32_t id)
{
    std::vector<uint32_t> out;
    const ATTR::Attribute* a = mesh.get_attributes().lookup(id);
    if (!a)
        return out;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, a->get_values(0), sizeof runs);
    for (uint64_t i = 0; i < runs->size(); ++i)
        out.push_back((*runs)[i]);
    return out;
}

// Stores the values as runs of length 1 and gives the attribute the array's address. The array
// must outlive this function, so it is not freed here. An Object_triquad can be passed too, as it
// converts to Object_tri.
void attach_runs(Object_tri& mesh, uint32_t id, const std::vector<uint32_t>& values)
{
    auto* runs = new ATTR::Rle_uint_array;
    for (uint32_t v : values)
        runs->push_back(v, 1);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    std::memcpy(a->set_values(0), &runs, sizeof runs);
    mesh.get_attributes().attach(a);
}

// The triangles keep their place at the front. Quad 0 1 2 3 is cut along 0-2 into 0 1 2 and 0 2 3,
// and its one material 5 is repeated for both, after the triangles' 1 and 2.
TEST(Triangulate_module, triquad_quads_split_and_carry_their_materials)
{
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<Object_triquad> q(new Object_triquad);
    q->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1), v3(2, 0), v3(2, 1)};
    q->add_tri({{1, 4, 5}});
    q->add_tri({{1, 5, 2}});
    q->add_quad({{0, 1, 2, 3}});
    attach_runs(*q, SCENE::ATTR_OBJ_MATERIAL_INDEX, {1, 2});
    attach_runs(*q, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, {5});
    const DB::Tag tag = transaction.store(q.release());
    SCENE::Access_object<Object_triquad> access(tag, &transaction);
    std::unique_ptr<Object_tri> mesh(TRIANGULATE::Triangulate_module::triangulate_triquad(access));
    EXPECT_EQ(mesh->get_corners(), (std::vector<uint32_t>{1, 4, 5, 1, 5, 2, 0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh->get_vector_source(), tag);
    EXPECT_EQ(run_values(*mesh, SCENE::ATTR_OBJ_MATERIAL_INDEX), (std::vector<uint32_t>{1, 2, 5, 5}));
}

TEST(Triangulate_module, triquad_without_quads_is_a_copy_and_folded_quads_cut_along_1_3)
{
    DB::TESTING::Map_transaction transaction;
    std::unique_ptr<Object_triquad> q(new Object_triquad);
    q->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1)};
    q->add_tri({{0, 1, 2}});
    const DB::Tag tag = transaction.store(q.release());
    std::unique_ptr<Object_tri> copy(
        TRIANGULATE::Triangulate_module::triangulate_triquad(SCENE::Access_object<Object_triquad>(tag, &transaction)));
    EXPECT_EQ(copy->get_corners(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(run_values(*copy, SCENE::ATTR_OBJ_MATERIAL_INDEX).empty());

    // Point 3 at (0.5,1) is dented inwards, so a cut along 0-2 would run outside the quad and turn
    // 0 2 3 the wrong way: its cross product is 0 * 1 - 2 * 0.5 = -1, against 4 for 0 1 2. The cut
    // along 1-3 gives 1.5 for both halves.
    std::unique_ptr<Object_triquad> folded(new Object_triquad);
    folded->edit_vectors() = {v3(0, 0), v3(2, 1), v3(0, 2), v3(0.5f, 1)};
    folded->add_quad({{0, 1, 2, 3}});
    const DB::Tag fold_tag = transaction.store(folded.release());
    std::unique_ptr<Object_tri> cut(
        TRIANGULATE::Triangulate_module::triangulate_triquad(SCENE::Access_object<Object_triquad>(fold_tag, &transaction)));
    EXPECT_EQ(cut->get_corners(), (std::vector<uint32_t>{0, 1, 3, 1, 2, 3}));
}

} // namespace
