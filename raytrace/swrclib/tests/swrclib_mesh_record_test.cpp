// What the scene intersector reads of a tessellated mesh in the database: normals per position
// or per corner, the run table of materials, texture spaces and surface derivatives at the
// corners, and what it leaves out when an attribute has another layout.
#include "raytrace/swrclib/swrclib_intersection_context.h"

#include "base/attr/attribute.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace QV {
namespace SWRCLIB {
namespace {

// Two triangles over four positions.
std::unique_ptr<SCENE::Object_tri> quad()
{
    // Positions 0 to 3 are (0, 0), (1, 0), (0, 1) and (1, 1); the triangles share the diagonal
    // from 0 to 3. That makes four positions but six corners, so the two layouts differ in count.
    std::unique_ptr<SCENE::Object_tri> mesh(new SCENE::Object_tri);
    for (int i = 0; i < 4; ++i)
        mesh->add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0.0f));
    mesh->add_tri(SCENE::Tri{{0, 1, 3}});
    mesh->add_tri(SCENE::Tri{{0, 3, 2}});
    return mesh;
}

// Attaches an attribute whose values tell where they came from: float c of element i is first + i
// + 0.1 * c. With first = 1, element 2 of a three-component type holds 3.0, 3.1, 3.2. An array of
// n values per element simply continues the count of c.
void attach(SCENE::Object_tri& mesh, unsigned id, ATTR::Type_code code, unsigned array, unsigned count,
            SCENE::Object_per per, float first)
{
    auto* a = new SCENE::Attribute_object(id, code, array, count, per);
    const unsigned floats = ATTR::Type::component_count(code) * array;
    for (unsigned i = 0; i < count; ++i) {
        std::vector<float> v(floats);
        for (unsigned c = 0; c < floats; ++c)
            v[c] = first + float(i) + 0.1f * float(c);
        a->set_data(i, reinterpret_cast<const char*>(v.data()));
    }
    // The mesh's attribute set takes the attribute over through this pointer; nothing here deletes
    // it.
    mesh.get_attributes().attach(ATTR::Attribute_ptr(a));
}

TEST(Mesh_record, normals_by_layout)
{
    struct Case {
        const char* name;
        SCENE::Object_per per;
        ATTR::Type_code code;
        unsigned count;
        std::size_t want; // normals read
    };
    // Normals are taken only as float vectors with one per position (4) or one per corner (6). A
    // wrong count, type or layout drops them all rather than reading part of them.
    const Case table[] = {
        {"per position", SCENE::OBJ_PER_VECTOR, ATTR::TYPE_VECTOR3, 4, 4},
        {"per corner", SCENE::OBJ_PER_VERTEX, ATTR::TYPE_VECTOR3, 6, 6},
        {"too few", SCENE::OBJ_PER_VECTOR, ATTR::TYPE_VECTOR3, 3, 0},
        {"not floats", SCENE::OBJ_PER_VECTOR, ATTR::TYPE_VECTOR3I, 4, 0},
        {"per face", SCENE::OBJ_PER_PRIMITIVE, ATTR::TYPE_VECTOR3, 2, 0},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SCENE::Object_tri> mesh = quad();
        attach(*mesh, SCENE::ATTR_OBJ_NORMAL, c.code, 1, c.count, c.per, 1.0f);
        Mesh_record record;
        record.read(*mesh);
        ASSERT_EQ(record.normals.size(), c.want);
        Hit_mesh out;
        record.fill(*mesh, &out);
        // The mesh's own counts are filled in even when its normals are left out.
        EXPECT_EQ(out.position_count, 4u);
        EXPECT_EQ(out.corner_count, 6u);
        EXPECT_EQ(out.normal_count, c.want);
        if (c.want) {
            EXPECT_EQ(out.normals_per_corner, c.per == SCENE::OBJ_PER_VERTEX);
            // Element 2 exists in both accepted layouts and holds the same values, 1 + 2 and 0.2
            // more in z.
            EXPECT_FLOAT_EQ(out.normals[2].x, 3.0f);
            EXPECT_FLOAT_EQ(out.normals[2].z, 3.2f);
        }
    }
}

TEST(Mesh_record, material_runs_are_read_and_checked)
{
    for (int sorted = 0; sorted < 2; ++sorted) {
        std::unique_ptr<SCENE::Object_tri> mesh = quad();
        auto* material = new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR,
                                                     1, 1, SCENE::OBJ_PER_OBJECT);
        auto* runs = new ATTR::Rle_uint_array;
        runs->push_back(7, 1);
        runs->push_back(9, 1);
        // The attribute's value is the pointer to the run table, not the table itself, so the
        // pointer's bytes are copied in.
        std::memcpy(material->set_values(0), &runs, sizeof runs);
        mesh->get_attributes().attach(ATTR::Attribute_ptr(material));
        if (!sorted)
            const_cast<std::uint64_t&>(runs->get_ends()[1]) = 0; // ends that fall back
        Mesh_record record;
        record.read(*mesh);
        Hit_mesh out;
        record.fill(*mesh, &out);
        if (sorted) {
            ASSERT_EQ(out.material_runs, 2u);
            // Each run covers one triangle: triangle 0 lies in the first, and triangle 1, at the
            // first run's end, already belongs to the second.
            EXPECT_EQ(find_material_run(out.material_run_ends, out.material_run_indices, out.material_runs, 0), 7u);
            EXPECT_EQ(find_material_run(out.material_run_ends, out.material_run_indices, out.material_runs, 1), 9u);
        } else {
            EXPECT_EQ(out.material_runs, 0u) << "a table whose ends do not ascend is not used";
        }
    }
}

TEST(Mesh_record, texture_spaces_and_derivatives_of_the_corners)
{
    std::unique_ptr<SCENE::Object_tri> mesh = quad();
    attach(*mesh, SCENE::ATTR_TEXTURE_0 + 2, ATTR::TYPE_VECTOR2, 1, 4, SCENE::OBJ_PER_VECTOR, 10.0f);
    attach(*mesh, SCENE::ATTR_TEXTURE_0 + 1, ATTR::TYPE_SCALAR, 5, 6, SCENE::OBJ_PER_VERTEX, 20.0f);
    attach(*mesh, SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 4, SCENE::OBJ_PER_VECTOR, 30.0f);
    Vector4f uv[3];
    ASSERT_TRUE(mesh_corner_texture(*mesh, 1, 2, uv));
    // Triangle 1 is positions 0, 3, 2.
    EXPECT_FLOAT_EQ(uv[1].x, 13.0f);
    EXPECT_FLOAT_EQ(uv[1].y, 13.1f);
    EXPECT_EQ(uv[1].z, 0.0f);
    EXPECT_EQ(uv[1].w, 0.0f);
    ASSERT_TRUE(mesh_corner_texture(*mesh, 1, 1, uv));
    // Triangle 1 starts at corner 3, so its corner 2 is element 5: 20 + 5.
    EXPECT_FLOAT_EQ(uv[2].x, 25.0f) << "per corner: the sixth corner";
    EXPECT_FLOAT_EQ(uv[2].w, 25.3f) << "the first four of five";
    // Space 0 has no attribute on this mesh, and 300 below is no texture space; both fail instead
    // of returning values.
    EXPECT_FALSE(mesh_corner_texture(*mesh, 1, 0, uv));
    EXPECT_FALSE(mesh_corner_texture(*mesh, 2, 2, uv)) << "no such triangle";
    EXPECT_FALSE(mesh_corner_texture(*mesh, 1, 300, uv));
    Vector3f d[3];
    ASSERT_TRUE(mesh_corner_derivatives(*mesh, 0, 0, d));
    EXPECT_FLOAT_EQ(d[1].x, 31.0f);
    ASSERT_TRUE(mesh_corner_derivatives(*mesh, 0, 1, d));
    // Each element is six floats, du in the first three and dv in the rest: position 1 gives 30 +
    // 1 + 0.3.
    EXPECT_FLOAT_EQ(d[1].x, 31.3f) << "dv follows du";
    std::unique_ptr<SCENE::Object_tri> bare = quad();
    EXPECT_FALSE(mesh_corner_derivatives(*bare, 0, 0, d));
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
