// Whether two meshes' attribute sets may be welded into one, and the copies of flags and
// per-object attribute objects that welded meshes take from their inputs.
#include "geometry/geolib/geolib_attributes.h"
#include "geometry/geolib/geolib_derivatives.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace QV;
using QV::GEOLIB::Welder_discriminant;
using QV::SCENE::Attribute_object;

namespace {

const uint32_t SHADOW_CAST = 8, SHADOW_RECV = 9;

// Attaches an attribute with a single list entry. The array argument is the number of values of
// the given type in that entry, so TYPE_SCALAR with 2 is a two-float value.
void add_object(ATTR::Attribute_set& set, uint32_t id, ATTR::Type_code code, uint32_t array, SCENE::Object_per per)
{
    set.attach(ATTR::Attribute_ptr(new Attribute_object(id, code, array, 1, per)));
}

TEST(Welder_discriminant, geometry_types_and_enabled_categories_decide)
{
    // The captureless lambdas in the table convert to these function pointers; each fills a fresh,
    // empty set for its side.
    struct Case {
        const char* what;
        void (*a)(ATTR::Attribute_set&);
        void (*b)(ATTR::Attribute_set&);
        bool shadow;
        bool compatible;
    };
    // The first two cases differ in the geometry data itself and must be refused with no category
    // enabled. The flag cases show that a differing flag counts only while its category is
    // enabled, and that an explicit false is not the same as a missing flag.
    const Case cases[] = {
        {"normals on one side only",
         [](ATTR::Attribute_set& s) { add_object(s, SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, SCENE::OBJ_PER_VECTOR); },
         [](ATTR::Attribute_set&) {}, false, false},
        {"texture widths differ",
         [](ATTR::Attribute_set& s) { add_object(s, SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, SCENE::OBJ_PER_VECTOR); },
         [](ATTR::Attribute_set& s) { add_object(s, SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 3, SCENE::OBJ_PER_VECTOR); },
         false, false},
        {"a shadow flag differs, shadows not enabled",
         [](ATTR::Attribute_set& s) { s.set_bool_attrib(SHADOW_CAST, true, true); },
         [](ATTR::Attribute_set& s) { s.set_bool_attrib(SHADOW_CAST, false, true); }, false, true},
        {"a shadow flag differs, shadows enabled",
         [](ATTR::Attribute_set& s) { s.set_bool_attrib(SHADOW_CAST, true, true); },
         [](ATTR::Attribute_set& s) { s.set_bool_attrib(SHADOW_CAST, false, true); }, true, false},
        {"a false shadow flag against none",
         [](ATTR::Attribute_set& s) { s.set_bool_attrib(SHADOW_RECV, false, true); },
         [](ATTR::Attribute_set&) {}, true, false},
        {"equal shadow flags, another flag differs",
         [](ATTR::Attribute_set& s) {
             s.set_bool_attrib(SHADOW_CAST, true, true);
             // Flag 1 exists on this side only. The pair must still be compatible because enabling
             // shadows brings in just the flags of that category.
             s.set_bool_attrib(1, true, true);
         },
         [](ATTR::Attribute_set& s) { s.set_bool_attrib(SHADOW_CAST, true, true); }, true, true},
    };
    for (const Case& c : cases) {
        ATTR::Attribute_set a, b;
        c.a(a);
        c.b(b);
        // A new discriminant per case keeps a category enabled for one case from affecting the
        // next.
        Welder_discriminant discriminant;
        if (c.shadow)
            discriminant.enable(Welder_discriminant::ATTR_CAT_SHADOW);
        EXPECT_EQ(discriminant.compatible(a, b), c.compatible) << c.what;
        // Swapping the sides must not change the answer, which matters most for the cases where
        // only one set holds the attribute.
        EXPECT_EQ(discriminant.compatible(b, a), c.compatible) << c.what << ", the other way";
    }
}

TEST(Welder_discriminant, disabling_a_category_undoes_enabling_it)
{
    // The sets differ in two flags from different categories, so each step below shows which
    // category is deciding.
    ATTR::Attribute_set a, b;
    a.set_bool_attrib(SHADOW_CAST, true, true);
    b.set_bool_attrib(SHADOW_CAST, false, true);
    a.set_bool_attrib(16, true, true); // "globillum"
    b.set_bool_attrib(16, false, true);
    Welder_discriminant discriminant;
    discriminant.enable(Welder_discriminant::ATTR_CAT_SHADOW);
    EXPECT_FALSE(discriminant.compatible(a, b));
    discriminant.disable(Welder_discriminant::ATTR_CAT_SHADOW);
    // Flag 16 still differs, but with no category enabled neither difference counts.
    EXPECT_TRUE(discriminant.compatible(a, b));
    discriminant.enable(Welder_discriminant::ATTR_CAT_GLOBILLUM);
    // Disabling a category that was not enabled must leave the others alone: flag 16 still makes
    // the sets incompatible afterwards.
    discriminant.disable(Welder_discriminant::ATTR_CAT_IBL);
    EXPECT_FALSE(discriminant.compatible(a, b));
}

TEST(Welder_discriminant, the_category_table_is_filled_once_whichever_thread_comes_first)
{
    // The vector has its final size before any thread starts and each thread writes only its own
    // element, so no lock is needed. The sizes are read after all the joins.
    std::vector<size_t> sizes(8, 0);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < sizes.size(); ++k)
        threads.emplace_back([&sizes, k] {
            // Each thread constructs a discriminant before it reads the category, so that any of
            // the eight may be the first to need the table.
            Welder_discriminant discriminant;
            sizes[k] = Welder_discriminant::category(Welder_discriminant::ATTR_CAT_FINALGATHER).size();
        });
    for (std::thread& t : threads)
        t.join();
    // A thread that read the table half filled would report fewer than 16 ids, and one that saw a
    // repeated fill could not add to a set of unique ids.
    for (size_t size : sizes)
        EXPECT_EQ(size, 16u);
    EXPECT_EQ(Welder_discriminant::category(Welder_discriminant::ATTR_CAT_IBL).count(156), 0u);
    EXPECT_EQ(Welder_discriminant::category(Welder_discriminant::ATTR_CAT_IBL).size(), 12u);
    EXPECT_EQ(Welder_discriminant::category(Welder_discriminant::ATTR_CAT_SHADOWMAP).size(), 12u);
}

TEST(Attribute_copies, flags_and_per_object_attribute_objects)
{
    ATTR::Attribute_set source;
    // The source mixes what should be copied with what should not: object flags 1 and 25, flag 26,
    // which is no object flag, and attribute objects with different scopes and kinds.
    source.set_bool_attrib(1, true, true);
    source.set_bool_attrib(25, false, true);
    source.lookup(25)->set_propagation(ATTR::PROPAGATION_OVERRIDE);
    source.set_bool_attrib(26, true, true);
    add_object(source, 1000, ATTR::TYPE_SCALAR, 1, SCENE::OBJ_PER_OBJECT);
    add_object(source, 1001, ATTR::TYPE_SCALAR, 1, SCENE::OBJ_PER_VECTOR);
    add_object(source, SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_SCALAR, 1, SCENE::OBJ_PER_OBJECT);
    // This attribute is given per-object scope and an id of its own so that it qualifies for the
    // copy and can be looked up as 1002 in the result.
    auto* on_demand = new GEOLIB::Triquad_deriv_attr;
    on_demand->set_per(SCENE::OBJ_PER_OBJECT);
    on_demand->set_id(1002);
    source.attach(ATTR::Attribute_ptr(on_demand));

    ATTR::Attribute_set flags;
    GEOLIB::copy_attribute_flags(source, flags);
    ASSERT_NE(flags.lookup(1), nullptr);
    // A flag is stored as one byte, so the first char of its value is 1 for true and 0 for false.
    EXPECT_EQ(flags.lookup(1)->get_values(0)[0], 1);
    ASSERT_NE(flags.lookup(25), nullptr);
    EXPECT_EQ(flags.lookup(25)->get_values(0)[0], 0);
    // The propagation mode must travel with the value; otherwise flag 25 would arrive as an
    // ordinary false.
    EXPECT_EQ(flags.lookup(25)->get_propagation(), ATTR::PROPAGATION_OVERRIDE);
    EXPECT_EQ(flags.lookup(26), nullptr) << "not an object flag";
    EXPECT_EQ(flags.lookup(1000), nullptr);

    ATTR::Attribute_set objects;
    // Of the attribute objects only 1000 and 1002 should arrive: 1001 is per vector, and the
    // material index is left out although it is per object.
    GEOLIB::copy_per_object_attributes(source, objects);
    ASSERT_NE(objects.lookup(1000), nullptr);
    EXPECT_NE(objects.lookup(1000), source.lookup(1000)) << "a copy, not a reference";
    EXPECT_EQ(objects.lookup(1001), nullptr) << "per vector";
    EXPECT_EQ(objects.lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX), nullptr);
    ASSERT_NE(objects.lookup(1002), nullptr);
    EXPECT_EQ(objects.lookup(1002)->get_class_id(), uint32_t(Attribute_object::CLASS_ID)) << "the on-demand kind made plain";
    EXPECT_EQ(objects.lookup(1), nullptr) << "flags are no attribute objects";
}

} // namespace
