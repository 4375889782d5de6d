// Per-vertex displacement with its clipping and report, shader selection per material, the
// mesh walk that moves each vector once, and whole meshes displaced against analytic
// surfaces: a plane lifted by a height function and a unit sphere pushed out along its
// normals.
#include "geometry/displace/displace_displacer.h"
#include "geometry/displace/testing/displace_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace QV;
using QV::DISPLACE::Displace_source;
using QV::DISPLACE::Mesh_displacer;
using QV::DISPLACE_TEST::Constant_shader;
using QV::DISPLACE_TEST::Height_shader;
using QV::DISPLACE_TEST::Table_source;
using QV::GEOLIB_TEST::v3;
using QV::SCENE::Access_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Vector3;

namespace {

// One vertex at `position` with a normal, for Displacer::displace.
struct Point_vertex : DISPLACE::Vertex {
    // Three different non-zero coordinates, so a move along any axis shows up on its own: a vertex
    // that stays put comes back as (1, 2, 3), and one lifted by 0.5 along the default normal has z
    // 3.5.
    Vector3 position = v3(1, 2, 3);
    float normal[3] = {0, 0, 1};
    unsigned int material = 0;

    const float* get_normal() const override { return normal; }
    const float* get_derivatives() const override { return nullptr; }
    // No texture coordinates and a dimension of 0 agree with each other; the shaders run on this
    // vertex take what they need from the position and the normal.
    const float* get_texcoord(unsigned int) const override { return nullptr; }
    unsigned int get_texdim(unsigned int) const override { return 0; }
    unsigned int get_material() const { return material; }
    Vector3 get_position() const { return position; }
};

// The offset counts bytes from the start of the shader's output block, so a scalar at 0 takes
// bytes 0 to 3 and a vector at 16 takes bytes 16 to 27.
Displace_source::Output output(int offset, unsigned int type)
{
    Displace_source::Output o;
    o.offset = offset;
    o.type = type;
    return o;
}

// A source whose material 0 runs `shader` as its compiled shader with "result" of `type`.
Table_source compiled_source(SOFTSHAD::Shader* shader, unsigned int type, float max_displace)
{
    // The source keeps the bare pointer to the shader, so the shader must outlive the source and
    // the displacers made from it. Materials other than 0 have no function until a test adds one.
    Table_source source;
    Displace_source::Function f;
    f.leaf = shader;
    f.compiled = shader;
    source.m_functions[0] = f;
    source.m_outputs["result"] = output(0, type);
    source.m_max_displace = max_displace;
    return source;
}

// Keeps the message texts in the order they were logged and drops the rest of the log lines, so a
// test can compare a whole report with one expected list.
std::vector<std::string> texts(const LOG::TESTING::Log_capture& log)
{
    std::vector<std::string> out;
    for (const auto& line : log.snapshot())
        out.push_back(line.text);
    return out;
}

// The expected offset is what the vertex moves after clipping, while the expected largest value is
// the size of the shader's result before clipping and without the normal's length. With the long
// normal, the value 1 and a normal of length 3 would move the vertex by 3; the move is cut to 2,
// yet the largest value stays 1.
TEST(Displacer, results_are_clipped_to_the_maximum_displacement)
{
    struct Case {
        const char* what;
        unsigned int type;
        float value[3];
        float normal[3];
        float max_displace;
        float offset[3];
        float largest;
    };
    // A NaN compares false with everything, so a plain test against the maximum would let it
    // through into the position. The rows using it expect no move and a largest value of 0.
    const float nan = std::nanf("");
    // A vector result is the offset itself and is shortened without turning: (3, 4, 0) has length
    // 5, and 2 / 5 of it is (1.2, 1.6, 0). A scalar goes along the normal and keeps its sign when
    // clipped, so -5 becomes -2. The colour row acts as a single height of 0.6, the mean of its
    // channels.
    const Case cases[] = {
        {"scalar beyond", ATTR::TYPE_SCALAR, {5, 0, 0}, {0, 0, 1}, 2, {0, 0, 2}, 5},
        {"negative beyond", ATTR::TYPE_SCALAR, {-5, 0, 0}, {0, 0, 1}, 2, {0, 0, -2}, 5},
        {"zero", ATTR::TYPE_SCALAR, {0, 0, 0}, {0, 0, 1}, 2, {0, 0, 0}, 0},
        {"vector beyond", ATTR::TYPE_VECTOR3, {3, 4, 0}, {0, 0, 1}, 2, {1.2f, 1.6f, 0}, 5},
        {"vector within", ATTR::TYPE_VECTOR3, {0.3f, 0, 0.4f}, {0, 0, 1}, 2, {0.3f, 0, 0.4f}, 0.5f},
        {"colour", ATTR::TYPE_COLOR, {0.3f, 0.6f, 0.9f}, {0, 1, 0}, 2, {0, 0.6f, 0}, 0.6f},
        // A long normal would carry the vertex beyond the maximum; the move is cut to it.
        {"long normal", ATTR::TYPE_SCALAR, {1, 0, 0}, {0, 0, 3}, 2, {0, 0, 2}, 1},
        {"long normal within", ATTR::TYPE_SCALAR, {0.5f, 0, 0}, {0, 3, 0}, 2, {0, 1.5f, 0}, 0.5f},
        {"not a number", ATTR::TYPE_SCALAR, {nan, 0, 0}, {0, 0, 1}, 2, {0, 0, 0}, 0},
        {"vector not a number", ATTR::TYPE_VECTOR3, {nan, 1, 0}, {0, 0, 1}, 2, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Constant_shader shader(c.value[0], c.value[1], c.value[2], 3);
        Table_source source = compiled_source(&shader, c.type, c.max_displace);
        // A new displacer per row, so that no earlier row's value can show in the largest one read
        // at the end.
        Mesh_displacer displacer(source);
        Point_vertex vertex;
        std::copy(c.normal, c.normal + 3, vertex.normal);
        const Vector3 moved = displacer.displace(vertex);
        // Subtracting the start position (1, 2, 3) leaves the bare offset.
        EXPECT_NEAR(moved.x - 1, c.offset[0], 1e-6f) << c.what;
        EXPECT_NEAR(moved.y - 2, c.offset[1], 1e-6f) << c.what;
        EXPECT_NEAR(moved.z - 3, c.offset[2], 1e-6f) << c.what;
        EXPECT_NEAR(displacer.get_largest_displacement(), c.largest, 1e-6f) << c.what;
    }
}

TEST(Displacer, the_report_names_the_largest_value_once_beyond_the_maximum)
{
    struct Case {
        float value;
        float max_displace;
        std::vector<std::string> report;
    };
    // The report gives the magnitude, so -5 reads as 5. A value of 2 + 1e-6 is a distinct float
    // above 2 but still gives no report: an excess that small is tolerated.
    const Case cases[] = {
        {5, 2, {"Object obj: displacement shader returned values up to 5, clipped to max displace 2"}},
        {-5, 2, {"Object obj: displacement shader returned values up to 5, clipped to max displace 2"}},
        {2.0f + 1e-6f, 2, {}},
        {1, 2, {}},
    };
    for (const Case& c : cases) {
        Constant_shader shader(c.value);
        Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, c.max_displace);
        Mesh_displacer displacer(source);
        Point_vertex vertex;
        LOG::TESTING::Log_capture log;
        displacer.displace(vertex);
        // Displaced twice to show that the report is one line per displacer, not one per clipped
        // vertex.
        displacer.displace(vertex);
        EXPECT_TRUE(log.snapshot().empty()) << "clipping itself is silent";
        displacer.dump_max_displace_message();
        EXPECT_EQ(texts(log), c.report) << c.value;
    }
}

TEST(Displacer, a_displacement_normal_output_gives_the_direction_unnormalised)
{
    // The move is the scalar times the displacement normal as written: 0.5 * (0, 2, 0) is (0, 1,
    // 0), which takes y from 2 to 3. Were the normal brought to unit length first, y would be 2.5.
    Constant_shader shader(0.5f);
    shader.m_write_normal = true;
    shader.m_normal[0] = 0;
    shader.m_normal[1] = 2;
    shader.m_normal[2] = 0;
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 10);
    // Byte 16 keeps the normal's 12 bytes clear of the scalar result in bytes 0 to 3.
    source.m_outputs["displacement_normal"] = output(16, ATTR::TYPE_VECTOR3);
    Mesh_displacer displacer(source);
    Point_vertex vertex;
    Vector3 moved = displacer.displace(vertex);
    EXPECT_EQ(moved.x, 1);
    EXPECT_EQ(moved.y, 3);
    EXPECT_EQ(moved.z, 3);
    // Found on the first evaluation of the material, read again on every later one.
    shader.m_normal[1] = 4;
    // 0.5 * 4 is 2, added to the y of 2 the vertex started with. The first call returned its
    // result without changing the vertex, so the moves don't add up.
    moved = displacer.displace(vertex);
    EXPECT_EQ(moved.y, 4);
    // A material whose shader has no such output moves along the vertex's normal.
    source.m_outputs.erase("displacement_normal");
    // A second displacer is needed because the first has already looked up the material's outputs.
    // Without the extra output the vertex's own normal (0, 0, 1) applies, and z becomes 3 + 0.5.
    Mesh_displacer plain(source);
    moved = plain.displace(vertex);
    EXPECT_EQ(moved.y, 2);
    EXPECT_EQ(moved.z, 3.5f);
}

TEST(Displacer, shaders_are_chosen_per_material)
{
    // Three different values, so the resulting z tells which shader ran: 4 for compiled, 3.25 for
    // built-in, 2 for other, and 3 when none did.
    Constant_shader compiled(1), builtin(0.25f), other(-1);
    Table_source source;
    source.m_outputs["result"] = output(0, ATTR::TYPE_SCALAR);
    source.m_max_displace = 10;
    Displace_source::Function both;
    both.leaf = &compiled;
    both.compiled = &compiled;
    both.builtin = &builtin;
    Displace_source::Function builtin_only;
    builtin_only.leaf = &builtin;
    builtin_only.builtin = &builtin;
    Displace_source::Function compiled_only;
    compiled_only.leaf = &other;
    compiled_only.compiled = &other;
    source.m_functions[0] = both;
    source.m_functions[1] = builtin_only;
    source.m_functions[2] = compiled_only;

    struct Case {
        bool use_compiled;
        unsigned int material;
        float moved_z;
    };
    // The compiled shader wins where the material has one and compiled shaders are on; otherwise
    // the built-in one runs, and with neither the vertex stays. Material 1 has no compiled shader,
    // so it uses the built-in one even with the switch on.
    const Case cases[] = {
        {true, 0, 4},      // the compiled shader
        {false, 0, 3.25f}, // compiled shaders switched off: the built-in one
        {true, 1, 3.25f},
        {false, 2, 3},     // no shader left: the vertex stays
        {true, 2, 2},
        {true, 7, 3},      // a material without displacement
    };
    for (const Case& c : cases) {
        // Set before the displacer is built, and with a new displacer for every case, so no choice
        // made under the other setting is carried over.
        source.m_use_compiled = c.use_compiled;
        Mesh_displacer displacer(source);
        Point_vertex vertex;
        vertex.material = c.material;
        EXPECT_EQ(displacer.displace(vertex).z, c.moved_z) << c.material << " " << c.use_compiled;
    }
}

TEST(Displacer, results_the_shader_cannot_give_leave_the_vertex)
{
    Constant_shader shader(1);
    // An integer is not a type the displacer can turn into a move, although the shader does run
    // and the output lies inside the block.
    Table_source source = compiled_source(&shader, ATTR::TYPE_INT32, 10);
    Mesh_displacer displacer(source);
    Point_vertex vertex;
    LOG::TESTING::Log_capture log;
    EXPECT_EQ(displacer.displace(vertex).z, 3);
    EXPECT_EQ(displacer.displace(vertex).z, 3);
    // Unlike the clipping report, this message comes with every evaluation, so two calls log two
    // lines.
    EXPECT_EQ(texts(log), std::vector<std::string>(2, "Object obj: displacement shader returned result of unknown type"));

    // No "result" out-parameter, or one beyond the outputs.
    for (int offset : {-1, 64}) {
        Table_source other = compiled_source(&shader, ATTR::TYPE_SCALAR, 10);
        if (offset < 0)
            other.m_outputs.erase("result");
        else
            other.m_outputs["result"] = output(offset, ATTR::TYPE_SCALAR);
        Mesh_displacer d(other);
        EXPECT_EQ(d.displace(vertex).z, 3) << offset;
    }
}

TEST(Displacer, the_output_block_holds_every_output_of_the_shader)
{
    // Outputs far larger than a fixed block of 4096 bytes, all written, the result at the end.
    DISPLACE_TEST::Filling_shader shader(12000, 0.75f);
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 10);
    // The 4 bytes of the result start at 12000 and end exactly at 12004, the tightest size that
    // still holds them.
    source.m_output_size = 12004;
    source.m_outputs["all"] = output(0, ATTR::TYPE_SCALAR);
    source.m_outputs["result"] = output(12000, ATTR::TYPE_SCALAR);
    Mesh_displacer displacer(source);
    Point_vertex vertex;
    EXPECT_EQ(displacer.displace(vertex).z, 3.75f);
}

// Remembers which outputs the block handed out.
class Probing_shader : public SOFTSHAD::Shader {
public:
    // Only asks for the fields and writes nothing, so the position that displace returns carries
    // no meaning for this shader and is not checked.
    void main(SOFTSHAD::State*, SOFTSHAD::Data_block* outputs) override
    {
        result = outputs->get_field("result") != nullptr;
        normal = outputs->get_field("displacement_normal") != nullptr;
    }
    // The shader lives on the test's stack, so releasing it must not delete it.
    void release() const override {}
    bool result = false, normal = false;
};

TEST(Displacer, outputs_reaching_past_the_block_are_not_handed_out)
{
    struct Case {
        size_t output_size;
        int normal_offset;
        bool normal;
    };
    // A vector of 12 bytes at 4 needs 16.
    const Case cases[] = {{16, 4, true}, {15, 4, false}, {8, 4, false}, {8, 8, false}, {64, 52, true}, {64, 53, false}};
    for (const Case& c : cases) {
        Probing_shader shader;
        Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 10);
        source.m_output_size = c.output_size;
        source.m_outputs["displacement_normal"] = output(c.normal_offset, ATTR::TYPE_VECTOR3);
        Mesh_displacer displacer(source);
        Point_vertex vertex;
        displacer.displace(vertex);
        // The scalar at 0 fits into the smallest size used, 8, so losing the normal must not cost
        // the result.
        EXPECT_TRUE(shader.result) << c.output_size << " " << c.normal_offset;
        EXPECT_EQ(shader.normal, c.normal) << c.output_size << " " << c.normal_offset;
    }
}

// A square grid on z = 0 of n x n cells over [0, 1]^2, normals up.
Object_tri grid(uint32_t n)
{
    // Vectors are stored row by row with n + 1 to a row, so vector v lies in column v % (n + 1).
    // Later tests rely on this numbering.
    Object_tri mesh;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i)
            mesh.add_vector(v3(float(i) / n, float(j) / n, 0));
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            // Corners of the cell: a at the lower left, b to its right, c above a and d above b.
            // With n = 4, cell i = 1, j = 2 has a = 11, b = 12, c = 16, d = 17. Both triangles run
            // counter-clockwise seen from +z, so the geometric normal agrees with the stored (0,
            // 0, 1).
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            mesh.add_tri(SCENE::Tri{{a, b, d}});
            mesh.add_tri(SCENE::Tri{{a, d, c}});
        }
    std::vector<float> normals;
    for (uint32_t v = 0; v < mesh.get_vector_count(); ++v)
        normals.insert(normals.end(), {0, 0, 1});
    // A mesh without this attribute is not displaced at all, so the grid has to carry it.
    GEOLIB_TEST::add_per_vector(mesh, SCENE::ATTR_OBJ_NORMAL, normals, 3);
    return mesh;
}

TEST(Mesh_displacer, a_plane_rises_to_its_height_function)
{
    Object_tri mesh = grid(16);
    Height_shader shader([](const SOFTSHAD::Vector3& p, const SOFTSHAD::Vector3& n) {
        return n.z * 0.1f * std::sin(3 * p.x) * std::cos(2 * p.y);
    });
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 1);
    Mesh_displacer displacer(source);
    // The mesh is read through the access object and written through the pointer, and both name
    // the same object.
    displacer.displace(Access_object<Object_tri>(&mesh, nullptr), &mesh, nullptr);
    float top = -1;
    // The normals point along z, so x and y are unchanged and the height can be worked out again
    // from the moved vector.
    for (const Vector3& p : mesh.get_vectors()) {
        const float height = 0.1f * std::sin(3 * p.x) * std::cos(2 * p.y);
        EXPECT_NEAR(p.z, height, 1e-6f);
        top = std::max(top, p.z);
    }
    // Exact equality holds because the box must be rebuilt from the very vectors that were moved.
    EXPECT_EQ(mesh.get_bbox().max.z, top);
    // The new normals are unit length and lean against the slope.
    const ATTR::Attribute* normals = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    for (uint32_t v = 0; v < mesh.get_vector_count(); ++v) {
        float n[3];
        // Attribute values come as raw bytes, so they are copied into floats before use.
        std::memcpy(n, normals->get_values(v), sizeof n);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    }
    // At x = 0, y = 0.5 the surface rises along x: the normal leans towards -x.
    float n[3];
    // With 17 vectors to a row, 8 * 17 is the first vector of row 8, at x = 0, y = 8 / 16. The
    // slope along x there is 0.1 * 3 * cos(1), about 0.16, so the normal's x is near -0.16.
    std::memcpy(n, normals->get_values(8 * 17 + 0), sizeof n);
    EXPECT_LT(n[0], -0.1f);
}

// A UV sphere of radius 1 with its vectors shared and normals along the radius.
Object_tri unit_sphere(uint32_t around, uint32_t rings)
{
    const double pi = std::acos(-1.0);
    // Every ring has the same number of vectors, so each pole is a ring of coincident ones, and in
    // the rows touching the poles one of the two triangles per cell has no area. The mean normals
    // must cope with those.
    Object_tri mesh;
    std::vector<float> normals;
    for (uint32_t r = 0; r <= rings; ++r)
        for (uint32_t a = 0; a < around; ++a) {
            const double theta = pi * r / rings, phi = 2 * pi * a / around;
            const Vector3 p = v3(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                 float(std::cos(theta)));
            mesh.add_vector(p);
            normals.insert(normals.end(), {p.x, p.y, p.z});
        }
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t a = 0; a < around; ++a) {
            // The remainder joins the last column to the first, so the seam shares its vectors.
            // The corner order of the triangles makes them face outwards.
            const uint32_t i00 = r * around + a, i01 = r * around + (a + 1) % around;
            mesh.add_tri(SCENE::Tri{{i00, i00 + around, i01 + around}});
            mesh.add_tri(SCENE::Tri{{i00, i01 + around, i01}});
        }
    GEOLIB_TEST::add_per_vector(mesh, SCENE::ATTR_OBJ_NORMAL, normals, 3);
    return mesh;
}

TEST(Mesh_displacer, a_unit_sphere_displaced_by_d_has_radius_one_plus_d)
{
    // Outwards, inwards and not at all: the radii come out as 1.25, 0.5 and 1. None reaches the
    // maximum of 1, so clipping plays no part.
    for (float d : {0.25f, -0.5f, 0.0f}) {
        Object_tri mesh = unit_sphere(48, 24);
        Constant_shader shader(d);
        Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 1);
        Mesh_displacer displacer(source);
        displacer.displace(Access_object<Object_tri>(&mesh, nullptr), &mesh, nullptr);
        for (const Vector3& p : mesh.get_vectors())
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1 + d, 1e-5f) << d;
        // The north pole starts at (0, 0, 1) and is the topmost vector before and after, so the
        // box must end at 1 + d.
        EXPECT_NEAR(mesh.get_bbox().max.z, 1 + d, 1e-5f);
        // Radial normals deviate from the faceted mean normals; the deviation is kept, and a
        // sphere scaled about its centre has the same mean normals, so they stay radial.
        const ATTR::Attribute* normals = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
        for (uint32_t v = 0; v < mesh.get_vector_count(); ++v) {
            float n[3];
            std::memcpy(n, normals->get_values(v), sizeof n);
            const Vector3& p = mesh.get_vectors()[v];
            const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            const float sign = 1 + d > 0 ? 1.0f : -1.0f;
            EXPECT_NEAR(n[0], sign * p.x / r, 1e-4f);
            EXPECT_NEAR(n[2], sign * p.z / r, 1e-4f);
        }
    }
}

TEST(Mesh_displacer, normals_keep_their_deviation_from_the_geometric_normal)
{
    Object_tri mesh = grid(4);
    // Tilted normals, deviating from the plane's (0, 0, 1).
    ATTR::Attribute* stored = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    for (uint32_t v = 0; v < mesh.get_vector_count(); ++v) {
        // The remainder is the column, so the tilt grows from 0 at x = 0 to 0.4 at x = 1. The
        // normals are left longer than unit length; their difference from the mean is taken as
        // stored.
        const float n[3] = {0.1f * float(v % 5), 0.0f, 1.0f};
        std::memcpy(stored->set_values(v), n, sizeof n);
    }
    Height_shader shader([](const SOFTSHAD::Vector3& p, const SOFTSHAD::Vector3&) { return p.x * p.x; });
    // In the last column the height 1 times a normal of length about 1.08 goes past the maximum of
    // 1 and is cut. The expectation is unaffected, since it is built from the mean normals of the
    // mesh as it ends up.
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 1);
    Mesh_displacer displacer(source);
    std::vector<float> old_normals(3 * mesh.get_vector_count());
    // Old normals and old mean normals must both be saved before the displacement, which replaces
    // the normals and moves the vectors they are computed from.
    std::memcpy(old_normals.data(), stored->get_values(0), old_normals.size() * sizeof(float));
    std::vector<qv::math::Vector<float, 3>> old_mean(mesh.get_vector_count());
    GEOLIB::Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(&mesh, nullptr), old_mean.data(),
                                                      nullptr);
    displacer.displace(Access_object<Object_tri>(&mesh, nullptr), &mesh, nullptr);
    std::vector<qv::math::Vector<float, 3>> new_mean(mesh.get_vector_count());
    GEOLIB::Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(&mesh, nullptr), new_mean.data(),
                                                      nullptr);
    // Looked up again, so the test doesn't depend on the displacer writing into the attribute
    // found earlier.
    const ATTR::Attribute* normals = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    for (uint32_t v = 0; v < mesh.get_vector_count(); ++v) {
        const float* old_n = &old_normals[3 * v];
        float n[3];
        std::memcpy(n, normals->get_values(v), sizeof n);
        // New mean plus the old deviation, brought to unit length afterwards. In column 2 the old
        // normal (0.2, 0, 1) less the flat grid's mean (0, 0, 1) leaves (0.2, 0, 0) to add to the
        // new mean.
        qv::math::Vector<float, 3> expected(new_mean[v].x + old_n[0] - old_mean[v].x,
                                            new_mean[v].y + old_n[1] - old_mean[v].y,
                                            new_mean[v].z + old_n[2] - old_mean[v].z);
        expected.normalize();
        EXPECT_NEAR(n[0], expected.x, 1e-6f) << v;
        EXPECT_NEAR(n[1], expected.y, 1e-6f) << v;
        EXPECT_NEAR(n[2], expected.z, 1e-6f) << v;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    }
}

TEST(Mesh_displacer, each_vector_moves_once_with_the_material_of_its_first_triangle)
{
    // Vector 3 is named by no triangle; vector 1 by triangles of materials 1 and 0.
    Object_tri mesh = GEOLIB_TEST::make_mesh(
        {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(5, 5, 5), v3(1, 1, 0)}, {{{1, 2, 0}}, {{1, 4, 2}}});
    GEOLIB_TEST::add_materials(mesh, {1, 0});
    GEOLIB_TEST::add_per_vector(mesh, SCENE::ATTR_OBJ_NORMAL, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
    Constant_shader up(0.5f), down(-0.25f);
    Table_source source = compiled_source(&up, ATTR::TYPE_SCALAR, 1);
    Displace_source::Function f;
    f.leaf = &down;
    f.compiled = &down;
    // Material 0 already has the upward shader from compiled_source; this gives material 1 the
    // downward one.
    source.m_functions[1] = f;
    Mesh_displacer displacer(source);
    displacer.displace_vectors(Access_object<Object_tri>(&mesh, nullptr), &mesh, 0);
    // The first triangle, of material 1, takes vectors 1, 2 and 0 down to -0.25. The second, of
    // material 0, finds 1 and 2 already moved and lifts only 4. Moving them again would leave them
    // at 0.25. Vector 3 keeps its z of 5.
    const std::vector<float> z = {-0.25f, -0.25f, -0.25f, 5, 0.5f};
    for (uint32_t v = 0; v < mesh.get_vector_count(); ++v)
        EXPECT_EQ(mesh.get_vectors()[v].z, z[v]) << v;
}

TEST(Mesh_displacer, a_border_moves_only_its_own_vectors)
{
    Object_tri mesh = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {{{0, 1, 2}}});
    GEOLIB_TEST::add_per_vector(mesh, SCENE::ATTR_OBJ_NORMAL, {0, 0, 1, 0, 0, 1, 0, 0, 1}, 3);
    // Border triangles name the mesh's vectors 1 and 2 and its own vectors, numbered from 3.
    Object_tri border = GEOLIB_TEST::make_mesh({v3(1, 1, 0), v3(2, 1, 0)}, {{{1, 3, 2}}, {{1, 4, 3}}});
    GEOLIB_TEST::add_per_vector(border, SCENE::ATTR_OBJ_NORMAL, {0, 0, 1, 0, 0, 1}, 3);
    Constant_shader shader(0.5f);
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 1);
    Mesh_displacer displacer(source);
    displacer.displace(Access_object<Object_tri>(&mesh, nullptr), &mesh, &border);
    // Vectors 1 and 2 are named by triangles of both meshes; had the border moved them again they
    // would stand at 1.
    for (const Vector3& p : mesh.get_vectors())
        EXPECT_EQ(p.z, 0.5f);
    for (const Vector3& p : border.get_vectors())
        EXPECT_EQ(p.z, 0.5f);
    EXPECT_EQ(border.get_vectors()[0].x, 1);
}

TEST(Mesh_displacer, a_mesh_without_normals_is_left_as_it_is)
{
    Object_tri mesh = GEOLIB_TEST::make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {{{0, 1, 2}}});
    Constant_shader shader(0.5f);
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 1);
    Mesh_displacer displacer(source);
    LOG::TESTING::Log_capture log;
    displacer.displace(Access_object<Object_tri>(&mesh, nullptr), &mesh, nullptr);
    // One message for the whole mesh, not one per vector, and the call returns without moving
    // anything.
    EXPECT_EQ(texts(log), std::vector<std::string>{"Displacement failed: no normals defined."});
    for (const Vector3& p : mesh.get_vectors())
        EXPECT_EQ(p.z, 0);
}

TEST(Mesh_displacer, derivatives_are_computed_anew_after_displacement)
{
    Object_tri mesh = grid(4);
    std::vector<float> uv;
    // The texture coordinates equal x and y, so on the flat grid the derivative along u is (1, 0,
    // 0).
    for (const Vector3& p : mesh.get_vectors())
        uv.insert(uv.end(), {p.x, p.y});
    GEOLIB_TEST::add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, uv, 2);
    GEOLIB::Geolib_module::attach_derivatives(Access_object<Object_tri>(&mesh, nullptr), &mesh);
    Access_object<Object_tri> access(&mesh, nullptr);
    // Vector 6 is column 1 of row 1, at (0.25, 0.25), inside the grid with triangles all around
    // it. The first three floats are the derivative along u.
    const float* before = reinterpret_cast<const float*>(access.get_derivatives(6));
    ASSERT_TRUE(before);
    EXPECT_NEAR(before[0], 1, 1e-6f);
    // The surface rises by x along the normal: dP/du gains a z of 1.
    Height_shader shader([](const SOFTSHAD::Vector3& p, const SOFTSHAD::Vector3&) { return p.x; });
    Table_source source = compiled_source(&shader, ATTR::TYPE_SCALAR, 2);
    Mesh_displacer displacer(source);
    displacer.displace(access, &mesh, nullptr);
    // Fetched through a new access object after the call, because the pointer read earlier belongs
    // to the derivatives from before the displacement.
    const float* after = reinterpret_cast<const float*>(Access_object<Object_tri>(&mesh, nullptr).get_derivatives(6));
    ASSERT_TRUE(after);
    EXPECT_NEAR(after[0], 1, 1e-5f);
    // With z equal to x, a step along u now also climbs by the same amount, so the derivative is
    // (1, 0, 1). Derivatives left over from the flat grid would have 0 here.
    EXPECT_NEAR(after[2], 1, 1e-5f);
}

} // namespace
