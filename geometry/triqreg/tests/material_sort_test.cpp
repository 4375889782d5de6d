// The material-sorted face order: when the runs already group the materials nothing changes;
// otherwise every material becomes one run, in ascending order, faces in stored order.
#include "geometry/triqreg/triqreg_material_sort.h"

#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace QV;

namespace {

// Checks the face order and material runs that get_new_face_order_from_material_sort() gives for
// short, hand-written run lists. sort() packs the lists into an attribute set through attach(),
// starts a Prim_attr_creator on it, calls the function and unpacks its output into a Result that
// compares directly with a table row. Faces are numbered with the triangles first and the quads
// after them.
typedef std::vector<std::pair<uint32_t, uint32_t>> Runs; // (material, faces)

void attach(ATTR::Attribute_set& set, uint32_t id, const Runs& runs)
{
    auto* array = new ATTR::Rle_uint_array;
    for (const auto& r : runs)
        array->push_back(r.first, r.second);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // The attribute's single value is the pointer to the run array, not the runs themselves, so
    // the bytes of the pointer are copied.
    std::memcpy(a->set_values(0), &array, sizeof array);
    set.attach(a);
}

struct Result {
    bool reordered;
    std::vector<uint32_t> order;
    Runs runs;
};

Result sort(const Runs* tri, const Runs* quad, uint32_t materials, uint32_t triangles, uint32_t quads)
{
    ATTR::Attribute_set set;
    // A null list leaves the attribute out altogether, which is a different input from an
    // attribute with runs.
    if (tri)
        attach(set, SCENE::ATTR_OBJ_MATERIAL_INDEX, *tri);
    if (quad)
        attach(set, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, *quad);
    GEOLIB::Prim_attr_creator creator;
    creator.init_base(&set, true);
    Result r;
    ATTR::Rle_uint_array runs;
    r.reordered = TRIQREG::get_new_face_order_from_material_sort(creator, materials, triangles, quads, &r.order, &runs);
    // The array stores running totals, so each length is the difference from the previous end:
    // ends 3 and 4 become runs of 3 and 1.
    uint64_t previous = 0;
    for (uint64_t i = 0; i < runs.get_run_count(); ++i) {
        r.runs.emplace_back(runs.get_values()[i], uint32_t(runs.get_ends()[i] - previous));
        previous = runs.get_ends()[i];
    }
    return r;
}

TEST(Material_sort, cases)
{
    struct Case {
        const char* name;
        Runs tri;
        bool has_tri;
        Runs quad;
        bool has_quad;
        uint32_t materials, triangles, quads;
        bool reordered;
        std::vector<uint32_t> order;
        Runs runs;
    };
    // Entry i of order is the old number of the face now at place i. In "material comes back" the
    // faces have materials 0, 0, 1, 0, so face 3 moves ahead of face 2. A material outside the
    // range counts as 0, as do faces without runs. An order of 0, 1, 2, 3 can still be reported as
    // reordered, as in the row with triangles without runs.
    const Case cases[] = {
        {"each material once", {{2, 1}, {0, 2}, {1, 1}}, true, {}, false, 3, 4, 0, false, {}, {}},
        {"material comes back", {{0, 2}, {1, 1}, {0, 1}}, true, {}, false, 2, 4, 0, true, {0, 1, 3, 2}, {{0, 3}, {1, 1}}},
        {"material out of range", {{1, 1}, {7, 2}}, true, {}, false, 3, 3, 0, true, {1, 2, 0}, {{0, 2}, {1, 1}}},
        {"quads without runs after material 1", {{1, 2}}, true, {}, false, 2, 2, 2, true, {2, 3, 0, 1}, {{0, 2}, {1, 2}}},
        {"material 0 and quads without runs", {{0, 2}}, true, {}, false, 1, 2, 2, false, {}, {}},
        {"triangles without runs, quads of 0", {}, false, {{0, 1}, {1, 1}}, true, 2, 2, 2, true, {0, 1, 2, 3}, {{0, 3}, {1, 1}}},
        {"run carries over to the quads", {{0, 1}, {1, 1}}, true, {{1, 2}}, true, 2, 2, 2, false, {}, {}},
        {"quads start a material again", {{0, 1}, {1, 1}}, true, {{0, 2}}, true, 2, 2, 2, true, {0, 2, 3, 1}, {{0, 3}, {1, 1}}},
        // Runs that do not match the faces: short runs extend their last run, long ones are cut.
        {"runs short of the faces", {{1, 1}, {0, 1}, {1, 1}}, true, {}, false, 2, 5, 0, true, {1, 0, 2, 3, 4}, {{0, 1}, {1, 4}}},
        {"runs past the faces", {{1, 1}, {0, 9}, {1, 9}}, true, {}, false, 2, 3, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = sort(c.has_tri ? &c.tri : nullptr, c.has_quad ? &c.quad : nullptr, c.materials,
                              c.triangles, c.quads);
        EXPECT_EQ(r.reordered, c.reordered);
        EXPECT_EQ(r.order, c.order);
        EXPECT_EQ(r.runs, c.runs);
    }
}

TEST(Material_sort, many_materials_over_many_faces_take_room_for_the_faces_only)
{
    // 10^4 materials taking turns over 10^6 faces: a list per material sized for every face
    // would ask for 10^10 entries.
    Runs tri;
    const uint32_t faces = 1000000, materials = 10000;
    // There are 20000 runs of 50 faces for 10000 materials, so each material appears twice and
    // ends up with 100 faces.
    for (uint32_t f = 0; f < faces; f += 50)
        tri.emplace_back((f / 50) % materials, 50);
    const Result r = sort(&tri, nullptr, materials, faces, 0);
    ASSERT_TRUE(r.reordered);
    ASSERT_EQ(r.order.size(), faces);
    ASSERT_EQ(r.runs.size(), materials);
    EXPECT_EQ(r.runs[0], std::make_pair(0u, 100u));
    EXPECT_EQ(r.order[0], 0u);
    // The second run of material 0 is run 10000, which starts at face 10000 * 50 = 500000 and
    // directly follows the first 50 faces in the new order.
    EXPECT_EQ(r.order[50], 500000u);
}

} // namespace
