// The element framework: class names, type tests, assembly tags, references, the reserved
// attributes and what module "NSCE" registers.
#include "base/attr/attr_module.h"
#include "base/attr/attribute.h"
#include "base/serial/serial.h"
#include "base/system/module.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/scene.h"
#include "scene/element/scene_module.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace QV;
using SCENE::make_class_id;

// Checks how elements name and identify themselves, how the element base handles assembly,
// attributes and references, and what the reserved attribute table holds. These tests build plain
// elements and walk the static table directly. The last two run in a fixture that obtains the
// module entry before the test body and calls its exit afterwards, since they look attributes up
// through the attribute module and construct classes through a manager. Ids tie the parts
// together: a class id leads to a printed name and a constructor, an attribute id to a row with
// type, scope and journal bits.
TEST(Scene_class_name, names_four_characters_and_decimal_fallback)
{
    struct Case {
        unsigned int id;
        const char* name;
    };
    // An id packs four characters with the first in the highest byte. Known ids give a long name,
    // and others print as their four characters, such as "_Scn". If a byte is no printable
    // character the id prints in decimal: '_', 'A', 0, 'x' is 0x5F410078, which is 1598095480.
    // "Object" shows that a known id may end in a zero byte.
    const Case cases[] = {
        {make_class_id('_', 'C', 'a', 'm'), "Camera"},
        {make_class_id('_', 'O', 'b', '\0'), "Object"},
        {make_class_id('_', 'O', 'b', 'L'), "Object_line"},
        {make_class_id('*', 'B', 'R', 'D'), "Brdf_job"},
        {make_class_id('O', 'B', 'd', 'g'), "Brdf_data_grid"},
        {make_class_id('_', 'S', 'r', 'c'), "Function_source_code"},
        {make_class_id('_', 'S', 'c', 'n'), "_Scn"},
        {make_class_id('_', 'L', 'p', 'g'), "_Lpg"},
        {65, "65"},
        {make_class_id('_', 'A', '\0', 'x'), "1598095480"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SCENE::get_class_name(c.id), std::string(c.name)) << std::hex << c.id;
    EXPECT_EQ(CAMERA::Camera().get_class_name(), "Camera");
    // The unary plus yields a temporary value. EXPECT_EQ takes its arguments by reference, and
    // binding one to a static class constant could require a definition of it outside the class.
    EXPECT_EQ(0x5F43616Du, +CAMERA::Camera::CLASS_ID);
}

TEST(Scene_element_base, type_test_takes_own_id_and_zero_only)
{
    GROUP::Group group;
    // Id 0 matches although it is not the group's own id, so a caller can pass 0 to accept any
    // class here.
    EXPECT_TRUE(group.is_type_of(0));
    EXPECT_TRUE(group.is_type_of(GROUP::Group::CLASS_ID));
    EXPECT_FALSE(group.is_type_of(INSTANCE::Instance::CLASS_ID));
    // The size must be that of the derived class, not of the element base.
    EXPECT_EQ(group.get_size(), sizeof(GROUP::Group));
    // copy() hands back a raw pointer that the caller has to delete, hence the unique_ptr. The
    // class id shows that the copy keeps its dynamic type.
    std::unique_ptr<DB::Element_base> copy(group.copy());
    EXPECT_EQ(copy->get_class_id(), +GROUP::Group::CLASS_ID);
}

TEST(Scene_element_base, a_second_different_assembly_is_reported_and_still_stored)
{
    INSTANCE::Instance instance;
    EXPECT_EQ(instance.get_assembly(), DB::Tag());
    EXPECT_TRUE(instance.set_assembly(DB::Tag(4)));
    // Setting the same tag again is no conflict. The false below comes from replacing a set tag by
    // a different one, and the new tag 9 is kept all the same, so the result is a warning and not
    // a refusal.
    EXPECT_TRUE(instance.set_assembly(DB::Tag(4)));
    EXPECT_FALSE(instance.set_assembly(DB::Tag(9)));
    EXPECT_EQ(instance.get_assembly(), DB::Tag(9));
}

TEST(Scene_element_base, references_are_attributes_assembly_then_own)
{
    // The constructor's tag 12 is the instance's own reference. The assembly is still null here
    // and must not appear among the references.
    INSTANCE::Instance instance(DB::Tag(12));
    std::set<DB::Tag> tags;
    instance.get_references(&tags);
    EXPECT_EQ(tags, (std::set<DB::Tag>{DB::Tag(12)}));

    instance.set_assembly(DB::Tag(3));
    // Id 34 is the reserved "material" attribute. Its tag type is what makes the value count as a
    // reference.
    ATTR::Attribute* material = new ATTR::Attribute(34u, ATTR::TYPE_TAG);
    const uint32_t tag = 77;
    // The value slot is raw bytes, so the 32-bit tag number is copied in instead of being written
    // through a cast pointer.
    std::memcpy(material->set_values(0), &tag, sizeof tag);
    instance.get_attributes().attach(ATTR::Attribute_ptr(material));
    // Emptied so that the final comparison shows what the second call alone delivers.
    tags.clear();
    instance.get_references(&tags);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas
    // into extra macro arguments.
    EXPECT_EQ(tags, (std::set<DB::Tag>{DB::Tag(3), DB::Tag(12), DB::Tag(77)}));
}

TEST(Scene_element_base, swap_exchanges_attributes_and_assembly)
{
    GROUP::Group a, b;
    a.set_assembly(DB::Tag(1));
    // Only a receives an assembly and an attribute, so after the swap both must be found in b and
    // be gone from a.
    a.get_attributes().attach(ATTR::Attribute_ptr(new ATTR::Attribute(1u, ATTR::TYPE_BOOLEAN)));
    a.swap(b);
    EXPECT_EQ(b.get_assembly(), DB::Tag(1));
    EXPECT_EQ(a.get_assembly(), DB::Tag());
    EXPECT_NE(b.get_attributes().lookup(1u), nullptr);
    EXPECT_EQ(a.get_attributes().lookup(1u), nullptr);
}

TEST(Reserved_scene_attributes, table_covers_its_ids_with_the_stated_rows)
{
    std::map<unsigned int, const SCENE::Reserved_attribute*> rows;
    const SCENE::Reserved_attribute* row = SCENE::get_reserved_attributes();
    // A null name ends the table. The loop leaves row on that end row, whose id is checked next.
    for (; row->name; ++row)
        EXPECT_TRUE(rows.emplace(row->id, row).second) << "duplicate id " << row->id;
    EXPECT_EQ(row->id, SCENE::RESERVED_ATTRIBUTE_END);
    // Ids run from 0 to 190, which is 191 numbers. The six from 26 to 31 are unused, leaving 185
    // rows.
    EXPECT_EQ(rows.size(), 185u);
    for (unsigned int id = 0; id <= 190; ++id)
        EXPECT_EQ(rows.count(id), (id >= 26 && id <= 31) ? 0u : 1u) << id;

    struct Case {
        unsigned int id;
        const char* name;
        ATTR::Type_code type;
        bool global;
        uint32_t journal;
    };
    // The samples include the first and last id and both neighbours of the gap, 25 and 32, so a
    // row shifted by one shows up.
    const Case cases[] = {
        {0, "disable", ATTR::TYPE_BOOLEAN, true, 0x02},
        {25, "important", ATTR::TYPE_BOOLEAN, true, 0x02},
        {32, "label", ATTR::TYPE_INT32, true, 0x06},
        {34, "material", ATTR::TYPE_TAG, true, 0x80},
        {35, "approx", ATTR::TYPE_STRUCT, true, 0x22},
        {43, "obj_dual", ATTR::TYPE_INT32, false, 0x20},
        {44, "color", ATTR::TYPE_COLOR, true, 0x04},
        {53, "shmap_bias", ATTR::TYPE_SCALAR, true, 0x12},
        {62, "shmap_motion", ATTR::TYPE_BOOLEAN, true, 0x04},
        {63, "bsp_folding", ATTR::TYPE_BOOLEAN, false, 0x02},
        {69, "animation_time", ATTR::TYPE_DSCALAR, false, 0x02},
        {72, "samples", ATTR::TYPE_SCALAR, false, 0x02},
        {76, "samples_motion", ATTR::TYPE_INT32, false, 0x02},
        {90, "importance_cutoff_max", ATTR::TYPE_SCALAR, false, 0x02},
        {91, "ao_mode", ATTR::TYPE_INT32, false, 0x02},
        {98, "ao_filename", ATTR::TYPE_STRING, false, 0x02},
        {104, "ao_gpu_technique", ATTR::TYPE_INT32, false, 0x02},
        {117, "dl_importance_cutoff_max", ATTR::TYPE_SCALAR, false, 0x02},
        {131, "fg_gpu_technique", ATTR::TYPE_INT32, false, 0x02},
        {144, "glossy_importance_cutoff_max", ATTR::TYPE_SCALAR, false, 0x02},
        {147, "ibl_samples_shading", ATTR::TYPE_SCALAR, false, 0x02},
        {148, "ibl_samples_adaptivity", ATTR::TYPE_SCALAR, false, 0x02},
        {154, "ibl_falloff_stop", ATTR::TYPE_SCALAR, false, 0x02},
        {155, "ibl_jitter", ATTR::TYPE_BOOLEAN, false, 0x02},
        {157, "ibl_texture_resolution", ATTR::TYPE_INT32, false, 0x02},
        {170, "ca_importance_cutoff_max", ATTR::TYPE_SCALAR, false, 0x02},
        {171, "sample_min", ATTR::TYPE_SCALAR, false, 0x02},
        {177, "ca_samples_min", ATTR::TYPE_SCALAR, false, 0x02},
        {180, "gi_samples_adapt", ATTR::TYPE_SCALAR, false, 0x02},
        {182, "gi_samples_shading_adapt", ATTR::TYPE_SCALAR, false, 0x02},
        {190, "gi_importance_cutoff_max", ATTR::TYPE_SCALAR, false, 0x02},
    };
    for (const Case& c : cases) {
        // This must stop the test when the row is absent: operator[] on the map would insert a
        // null pointer, and the next line would dereference it.
        ASSERT_EQ(rows.count(c.id), 1u) << c.id;
        const SCENE::Reserved_attribute& r = *rows[c.id];
        EXPECT_STREQ(r.name, c.name) << c.id;
        EXPECT_EQ(r.type, c.type) << c.id;
        EXPECT_EQ(r.global, c.global) << c.id;
        EXPECT_EQ(r.journal, c.journal) << c.id;
    }
}

// Holds the module entry for one test. SetUp and TearDown run around each test body, so the exit
// call also happens when an ASSERT leaves the body early.
class Scene_module_test : public ::testing::Test {
protected:
    void SetUp() override { entry = NSCENE::Scene_module::get_instance(); }
    void TearDown() override
    {
        // SetUp may have left the entry null, and TearDown still runs after the failed assertion
        // in the test body.
        if (entry)
            entry->call_exit();
    }
    SYSTEM::Module_registration_entry* entry = nullptr;
};

TEST_F(Scene_module_test, registers_reserved_attributes_by_number_and_name)
{
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(NSCENE::Scene_module::get_module_instance(), nullptr);
    SYSTEM::Access_module<ATTR::Attr_module> attr;
    ASSERT_NE(attr.get(), nullptr);
    struct Case {
        unsigned int id;
        const char* name;
    };
    const Case cases[] = {{1, "visible"}, {34, "material"}, {147, "ibl_samples_shading"},
                          {148, "ibl_samples_adaptivity"}, {190, "gi_importance_cutoff_max"}};
    for (const Case& c : cases) {
        ATTR::Type_code code = ATTR::TYPE_ILLEGAL;
        DB::Journal_type journal;
        bool global = false;
        EXPECT_STREQ(attr->get_reserved_attr(c.id, &code, &journal, &global), c.name);
        // The way back from name to number must agree with the lookup by number above.
        EXPECT_EQ(ATTR::Attribute::id_lookup(c.name), c.id) << c.name;
    }
    // Deprecated names resolve to the reserved id.
    EXPECT_EQ(ATTR::Attribute::id_lookup("ibl_samples_max"), 146u);
    EXPECT_EQ(ATTR::Attribute::id_lookup("sample_shade"), 74u);
    // Id 27 lies in the gap of the reserved range, so no name is found. Null output pointers are
    // accepted.
    EXPECT_EQ(attr->get_reserved_attr(27, nullptr, nullptr, nullptr), nullptr);
    // Attributes that are not reserved report shader-attribute changes.
    DB::Journal_type user;
    // Id 30 has no row either, yet the journal output is still written.
    attr->get_reserved_attr(30, nullptr, &user, nullptr);
    EXPECT_EQ(user, SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE);
}

TEST_F(Scene_module_test, makes_every_registered_class_by_its_id)
{
    // The manager comes from create() and has to be given back through release(), not delete.
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    NSCENE::Scene_module::register_classes(manager);
    // The id list ends with 0, so no class in it can use 0 as its id.
    for (const unsigned int* id = NSCENE::Scene_module::get_class_ids(); *id; ++id) {
        // construct() passes ownership to the caller.
        std::unique_ptr<SERIAL::Serializable> made(manager->construct(*id));
        ASSERT_NE(made, nullptr) << SCENE::get_class_name(*id);
        EXPECT_EQ(made->get_class_id(), *id);
    }
    SERIAL::Deserialization_manager::release(manager);
}
