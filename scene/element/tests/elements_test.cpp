// What each element kind does beyond its stream: member lists, bundles, references, the
// configured defaults of cameras and render options, dumps, shader functions and materials.
#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/scene_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV;
using DB::Tag;

namespace {

// Reads through count() and get(), so order, duplicates and null tags show up in comparisons.
std::vector<Tag> members(const GROUP::Group& group)
{
    std::vector<Tag> out;
    for (size_t i = 0; i < group.count(); ++i)
        out.push_back(group.get(static_cast<unsigned int>(i)));
    return out;
}

// Allocates one tag more than max, so that the element gets a real buffer even when max is 0. The
// result is then cut to the number of tags the element says it wrote.
std::vector<Tag> bundle(const DB::Element_base& element, unsigned int max)
{
    std::vector<Tag> out(max + 1);
    out.resize(element.bundle(out.data(), max));
    return out;
}

// Collecting into a set drops order and duplicates; tests that care about order use bundle() or
// members().
std::set<Tag> references(const DB::Element_base& element)
{
    std::set<Tag> out;
    element.get_references(&out);
    return out;
}

std::vector<Tag> tags(std::initializer_list<uint32_t> values)
{
    std::vector<Tag> out;
    for (uint32_t v : values)
        out.push_back(Tag(v));
    return out;
}

GROUP::Group group_of(std::initializer_list<uint32_t> values)
{
    GROUP::Group group;
    for (uint32_t v : values)
        group.attach(Tag(v));
    return group;
}

// Runs module "NSCE" with a configuration of its own for the test's duration.
class Configured : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but gtest still calls TearDown().
    void SetUp() override
    {
        entry = NSCENE::Scene_module::get_instance();
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(config.get(), nullptr);
    }
    void TearDown() override
    {
        // The registry outlives a single test, so the keys are overwritten with empty values;
        // otherwise a configured resolution or renderer would leak into tests that expect the
        // built-in defaults.
        CONFIG::Config_registry* registry = config->get_configuration();
        for (const char* key : {"resolution", "renderer", "samples"})
            registry->overwrite_value(key, detail::any());
        // Entry can still be null here, because TearDown() also runs after SetUp() has failed.
        if (entry)
            entry->call_exit();
    }
    // Has to be called before the element under test is constructed: cameras and options pick up
    // their configured values in the constructor.
    void set(const char* key, const detail::any& value)
    {
        config->get_configuration()->overwrite_value(key, value);
    }
    // Held as a member so that the registry can be reached from SetUp() through TearDown().
    SYSTEM::Access_module<CONFIG::Config_module> config;
    SYSTEM::Module_registration_entry* entry = nullptr;
};

} // namespace

// The member list is kept as given, while references leave out the null tag and fold the two 2s
// into one. A bundle follows member order and stops at max, so a limit of 3 yields 1, 2, 2.
TEST(Group, keeps_order_duplicates_and_zero)
{
    GROUP::Group group = group_of({1, 2, 2, 0});
    EXPECT_EQ(members(group), tags({1, 2, 2, 0}));
    EXPECT_EQ(references(group), (std::set<Tag>{Tag(1), Tag(2)}));
    EXPECT_EQ(bundle(group, 3), tags({1, 2, 2}));
    EXPECT_EQ(bundle(group, 0), tags({}));
    EXPECT_EQ(bundle(GROUP::Group(), 5), tags({}));
    EXPECT_EQ(group.get_journal_flags(), DB::Journal_type(0xE6));
}

// Growth adds half the capacity, rounded down, but at least one slot: 1 goes to 2, 2 to 3, 3 to 4,
// and 4 to 6. The sixth member then fits without growing.
TEST(Group, grows_by_half_its_capacity)
{
    GROUP::Group group;
    std::vector<size_t> capacities;
    for (uint32_t i = 0; i < 6; ++i) {
        group.attach(Tag(i + 1));
        capacities.push_back(group.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 3, 4, 6, 6}));
}

// Of the two 2s only the one at index 1 goes, and the rest close up in order. Detaching a tag that
// is not a member leaves the list alone and logs a message.
TEST(Group, detach_removes_the_first_match_or_warns)
{
    LOG::TESTING::Log_capture log;
    GROUP::Group group = group_of({1, 2, 3, 2});
    group.detach(Tag(2));
    EXPECT_EQ(members(group), tags({1, 3, 2}));
    group.detach(Tag(9));
    EXPECT_EQ(members(group), tags({1, 3, 2}));
    EXPECT_TRUE(log.has("removing nonexisting group member"));
}

TEST(Group, reading_replaces_the_members)
{
    GROUP::Group three = group_of({4, 5, 6});
    SERIAL::Buffer_serializer writer;
    three.serialize(&writer);
    // The target starts out longer than the stream's list, so members left over from before the
    // read would show up as a fourth and fifth entry.
    GROUP::Group five = group_of({1, 2, 3, 4, 5});
    SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&five, writer.get_buffer(), writer.get_buffer_size()));
    EXPECT_EQ(members(five), tags({4, 5, 6}));
}

// Null matrix pointers mean identity for both the transform and the motion transform. A null item
// is neither referenced nor bundled, unlike a null member of a group, which keeps its place in a
// bundle.
TEST(Instance, defaults_to_identity_and_refers_to_its_item)
{
    INSTANCE::Instance instance(Tag(7), nullptr, nullptr);
    const INSTANCE::Matrix4x4d identity = INSTANCE::Matrix4x4d::identity();
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(instance.get_transform()[i], identity[i]);
        EXPECT_EQ(instance.get_transform_motion()[i], identity[i]);
    }
    EXPECT_EQ(references(instance), (std::set<Tag>{Tag(7)}));
    EXPECT_EQ(bundle(instance, 1), tags({7}));
    EXPECT_EQ(bundle(instance, 0), tags({}));
    INSTANCE::Instance empty;
    EXPECT_TRUE(references(empty).empty());
    EXPECT_EQ(bundle(empty, 4), tags({}));
    EXPECT_EQ(instance.get_journal_flags(), DB::Journal_type(0xEE));
}

TEST(Instance, dumps_item_and_both_matrices)
{
    LOG::TESTING::Log_capture log;
    INSTANCE::Matrix4x4d transform = INSTANCE::Matrix4x4d::identity();
    // Element 3 is the end of the first printed row, which fixes the order in which the dump walks
    // the sixteen values. The motion matrix was passed as null and so prints as identity.
    transform[3] = 2.5;
    INSTANCE::Instance(Tag(0x1f), &transform, nullptr).dump();
    EXPECT_TRUE(log.has("   Instance: item 0x1f"));
    EXPECT_TRUE(log.has("   Instance: world2obj 1 0 0 2.5   0 1 0 0   0 0 1 0   0 0 0 1"));
    EXPECT_TRUE(log.has("   Instance: motion wo 1 0 0 0   0 1 0 0   0 0 1 0   0 0 0 1"));
}

// Shader groups belong to the camera: a bundle lists the lens shaders before the output shaders,
// and a copy of the camera carries its own members along.
TEST(Camera, defaults_setters_and_shader_groups)
{
    CAMERA::Camera camera;
    EXPECT_EQ(camera.get_resolution_x(), 768);
    EXPECT_EQ(camera.get_resolution_y(), 576);
    EXPECT_FLOAT_EQ(camera.get_clip_min(), 0.001f);
    EXPECT_FLOAT_EQ(camera.get_clip_max(), 1000000.0f);
    EXPECT_FLOAT_EQ(camera.get_aspect(), 1.0f);
    EXPECT_FLOAT_EQ(camera.get_dof_focus(), -1.0f);
    EXPECT_EQ(camera.get_window_xh(), 999999);
    EXPECT_FALSE(camera.is_resolution_fixed());
    // Zero and negative sizes are raised to 1 instead of being stored or refused.
    for (int value : {0, -5}) {
        camera.set_resolution_x(value);
        EXPECT_EQ(camera.get_resolution_x(), 1);
    }
    camera.edit_lens().attach(Tag(5));
    // The null tag tells the two walks apart: references skip it, but the bundle keeps it between
    // 5 and 7 and counts it against max, so a limit of 2 yields 5, 0.
    camera.edit_lens().attach(Tag(0));
    camera.edit_output().attach(Tag(7));
    EXPECT_EQ(references(camera), (std::set<Tag>{Tag(5), Tag(7)}));
    EXPECT_EQ(bundle(camera, 8), tags({5, 0, 7}));
    EXPECT_EQ(bundle(camera, 2), tags({5, 0}));
    EXPECT_EQ(camera.get_journal_flags(), DB::Journal_type(0x87));
    CAMERA::Camera copy(camera);
    EXPECT_EQ(members(copy.get_output()), tags({7}));
}

TEST(Camera, dumps_three_lines)
{
    LOG::TESTING::Log_capture log;
    CAMERA::Camera().dump();
    EXPECT_TRUE(log.has("   Camera: resolution 768 576, windows 0 0 999999 999999, offset 0 0"));
    EXPECT_TRUE(log.has("   Camera: ortho off, focal 1, aperture 1, aspect 1"));
    // The default far clip of 1000000 is printed in short exponent form, and the dof focus of -1
    // is written out as it is stored.
    EXPECT_TRUE(log.has("   Camera: frame 0 time 0, clip 0.001 1e+06, dof focus: -1, dof radius 0"));
}

// A list with one number sets only x, and y keeps its default of 576. Even so the resolution as a
// whole becomes fixed: later calls to set y or the offset change nothing and log why.
TEST_F(Configured, camera_takes_a_configured_resolution_and_keeps_it)
{
    LOG::TESTING::Log_capture log;
    set("resolution", detail::any(CONFIG::Any_list{detail::any(1920)}));
    CAMERA::Camera camera;
    EXPECT_EQ(camera.get_resolution_x(), 1920);
    EXPECT_EQ(camera.get_resolution_y(), 576);
    EXPECT_TRUE(camera.is_resolution_fixed());
    // The y size did not come from the configuration, yet it is locked too.
    camera.set_resolution_y(1080);
    EXPECT_EQ(camera.get_resolution_y(), 576);
    EXPECT_TRUE(log.has("The resolution was set via cmdline and cannot be changed."));
    camera.set_offset_x(4.0f);
    EXPECT_EQ(camera.get_offset_x(), 0.0f);
    EXPECT_TRUE(log.has("The resolution was set via cmdline and the offset cannot be changed."));
}

// An empty list, a string and a list holding a float are each passed over: the default stays and
// the camera is not marked as fixed, so its setters keep working.
TEST_F(Configured, camera_ignores_resolutions_of_another_kind)
{
    const detail::any values[] = {detail::any(CONFIG::Any_list{}), detail::any(std::string("640")),
                                  detail::any(CONFIG::Any_list{detail::any(1.5f)})};
    for (const detail::any& value : values) {
        set("resolution", value);
        // Built anew for each value, since the configuration is read during construction.
        CAMERA::Camera camera;
        EXPECT_EQ(camera.get_resolution_x(), 768);
        EXPECT_FALSE(camera.is_resolution_fixed());
    }
}

TEST(Options, defaults_renderer_switches_and_order_of_disabled_names)
{
    OPTIONS::Options options;
    EXPECT_EQ(options.get_renderer(), "rt_bsp");
    EXPECT_TRUE(options.get_disabled_renderers().empty());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(options.get_contrast()[i], 0.1f);
    // With no samples configured, the attribute with id 72 is absent, not present with a default
    // value.
    EXPECT_EQ(options.get_attributes().lookup(72u), nullptr);
    // The name "cad" is stored as "sketch"; "gpu" below is stored unchanged.
    options.set_renderer("cad");
    EXPECT_EQ(options.get_renderer(), "sketch");
    options.set_renderer("gpu");
    EXPECT_EQ(options.get_renderer(), "gpu");
    // The return value tells whether the call changed anything: disabling and enabling again give
    // true, while enabling a renderer that is already enabled gives false.
    EXPECT_TRUE(options.enable_renderer("gpu", false));
    EXPECT_FALSE(options.is_enabled_renderer("gpu"));
    EXPECT_TRUE(options.enable_renderer("gpu", true));
    EXPECT_TRUE(options.is_enabled_renderer("gpu"));
    EXPECT_FALSE(options.enable_renderer("gpu", true));
    EXPECT_EQ(options.get_journal_flags(), DB::Journal_type(0x37));

    OPTIONS::Options named;
    // Disabled in the order rt_rt, gpu but expected in the stream as gpu, rt_rt, so the output
    // does not depend on the order of the calls.
    named.enable_renderer("rt_rt", false);
    named.enable_renderer("gpu", false);
    SERIAL::Buffer_serializer writer;
    named.serialize(&writer);
    const std::string text(reinterpret_cast<const char*>(writer.get_buffer()),
                           writer.get_buffer_size());
    EXPECT_LT(text.find("gpu"), text.find("rt_rt"));
}

// Ids 72 and 73 carry the first and second configured sample value. A value missing from the list
// becomes 1: an empty list gives 1 and 1, and a list with only 2 gives 2 and 1.
TEST_F(Configured, options_take_configured_renderer_and_samples)
{
    struct Case {
        CONFIG::Any_list samples;
        float first;
        float second;
    };
    const Case cases[] = {
        {{detail::any(0.25f), detail::any(4.0f)}, 0.25f, 4.0f},
        {{}, 1.0f, 1.0f},
        {{detail::any(2.0f)}, 2.0f, 1.0f},
    };
    set("renderer", detail::any(std::string("gpu")));
    for (const Case& c : cases) {
        set("samples", detail::any(c.samples));
        OPTIONS::Options options;
        EXPECT_EQ(options.get_renderer(), "gpu");
        // Holds for the empty list as well: the key being set with a list is enough, whatever the
        // list contains.
        EXPECT_TRUE(options.get_samples_from_configuration());
        ASSERT_NE(options.get_attributes().lookup("samples"), nullptr);
        EXPECT_FLOAT_EQ(options.get_attributes().lookup(72u)->get_value_scalar(), c.first);
        EXPECT_FLOAT_EQ(options.get_attributes().lookup(73u)->get_value_scalar(), c.second);
    }
}

TEST(Options, dumps_four_lines)
{
    LOG::TESTING::Log_capture log;
    OPTIONS::Options options;
    // The flags are dumped as eight hex digits with leading zeros, unlike the decimal modes beside
    // them.
    options.set_diagnostics_flags(0x1f);
    options.dump();
    EXPECT_TRUE(log.has("   Options: renderer rt_bsp"));
    EXPECT_TRUE(log.has("   Options: contrast 0.1 0.1 0.1 0.1, shutter 0 0"));
    EXPECT_TRUE(log.has("   Options: diagnostics flags 0000001f, diagnostic render mode 0"));
    EXPECT_TRUE(log.has("   Options: diagnostics shading mode 0, shadowmap"));
}

TEST(Function_decl, packaged_root_marks_and_is_referenced)
{
    FUNCDECL::Function_decl decl;
    EXPECT_FALSE(decl.is_ambr_decl());
    EXPECT_TRUE(references(decl).empty());
    // Setting the root is what turns is_ambr_decl() true; there is no separate switch. The root
    // then counts as a reference next to the source code.
    decl.set_ambr_root(DB::Typed_tag<FUNCTION::Function>(8));
    decl.set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(9));
    EXPECT_TRUE(decl.is_ambr_decl());
    EXPECT_EQ(references(decl), (std::set<Tag>{Tag(8), Tag(9)}));
    // A null input is ignored, so the attribute set stays empty and holds no null entry.
    decl.add_input(nullptr);
    EXPECT_TRUE(decl.get_input().get_attributes().empty());
}

// Null is accepted by both setters and treated as empty text, so readers get "" and the stream has
// the same shape as for any other text.
TEST(Function_source_code, null_text_is_stored_and_written_empty)
{
    FUNCSOURCE::Function_source_code source;
    source.set_source_code(nullptr);
    source.set_source_type(nullptr);
    EXPECT_EQ(source.get_source_code(), "");
    SERIAL::Buffer_serializer writer;
    source.serialize(&writer);
    // Two strings of length 1 (the terminating zero) and the context tag; no attribute set.
    const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    // Checked with an assertion because memcmp below would read past a buffer shorter than the
    // expected bytes.
    ASSERT_EQ(writer.get_buffer_size(), sizeof expected);
    EXPECT_EQ(std::memcmp(writer.get_buffer(), expected, sizeof expected), 0);
}

// The bundle puts the declaration before the material, so a limit of 1 keeps the declaration.
// References also follow the attachments of the input attributes.
TEST(Function, bundles_its_tags_and_refers_to_wired_shaders)
{
    FUNCTION::Function function(DB::Typed_tag<FUNCDECL::Function_decl>(2));
    function.set_material(DB::Typed_tag<MATERIAL::Material>(4));
    EXPECT_EQ(bundle(function, 3), tags({2, 4}));
    EXPECT_EQ(bundle(function, 1), tags({2}));

    ATTR::Attribute* wired = new ATTR::Attribute(ATTR::TYPE_COLOR, "diffuse");
    wired->add_attachment(ATTR::Attachment(nullptr, Tag(30), "result", false));
    // Differs from the attachment to 30 in its last argument, true, and its target 31 is left out
    // of the references.
    wired->add_attachment(ATTR::Attachment(nullptr, Tag(31), "outer", true));
    // A null target is not referenced either, but it is reported in the log.
    wired->add_attachment(ATTR::Attachment(nullptr, Tag(0), "lost", false));
    function.get_input().attach(ATTR::Attribute_ptr(wired));
    // Capturing starts just before the walk, so the count of one message below belongs to
    // references() alone.
    LOG::TESTING::Log_capture log;
    EXPECT_EQ(references(function), (std::set<Tag>{Tag(2), Tag(4), Tag(30)}));
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_TRUE(log.has("Shader tree has invalid attachment target."));

    FUNCTION::Function copy(function);
    // Copying a function clones its attributes: the lookups give different objects, so editing the
    // copy's inputs leaves the original as it was. The material tag is simply carried over.
    EXPECT_NE(copy.get_input().lookup("diffuse"), function.get_input().lookup("diffuse"));
    EXPECT_EQ(copy.get_material(), function.get_material());
}

// Values outside the enumeration, here 13 and -1, map to a fixed name and do not index past the
// table. The way back is case-sensitive and gives -1 for unknown names and for null. The loop
// proves that each valid type survives the round trip.
TEST(Shader_type, names_and_values)
{
    EXPECT_STREQ(MATERIAL::shader_type_to_name(MATERIAL::Shader_type(13)), "invalid_shader_type");
    EXPECT_STREQ(MATERIAL::shader_type_to_name(MATERIAL::Shader_type(-1)), "invalid_shader_type");
    EXPECT_STREQ(MATERIAL::shader_type_to_name(MATERIAL::SHADER_LIGHT_BSDF), "light_bsdf");
    EXPECT_EQ(MATERIAL::name_to_shader_type("Surface"), -1);
    EXPECT_EQ(MATERIAL::name_to_shader_type("surface"), 1);
    EXPECT_EQ(MATERIAL::name_to_shader_type(nullptr), -1);
    for (int t = 0; t < MATERIAL::SHADER_TYPE_COUNT; ++t)
        EXPECT_EQ(MATERIAL::name_to_shader_type(
                      MATERIAL::shader_type_to_name(static_cast<MATERIAL::Shader_type>(t))),
                  t);
}

// Groups are visited in one fixed order, surface before light, by both the description and the
// bundle. The description shows member counts and leaves out empty groups.
TEST(Material, dump_bundle_and_references)
{
    MATERIAL::Material material;
    EXPECT_EQ(material.describe(), "   Material: (empty)");
    EXPECT_EQ(material.get_group(MATERIAL::Shader_type(13)), nullptr);
    material.edit_group(MATERIAL::SHADER_SURFACE)->attach(Tag(3));
    material.edit_group(MATERIAL::SHADER_LIGHT)->attach(Tag(4));
    material.edit_group(MATERIAL::SHADER_LIGHT)->attach(Tag(5));
    EXPECT_EQ(material.describe(), "   Material: surface: 1, light: 2");
    EXPECT_EQ(bundle(material, 8), tags({3, 4, 5}));
    material.set_decl(DB::Typed_tag<MATERIAL::Material_decl>(9));
    // The declaration goes in front of the groups once it is set, so with room for two tags only
    // the first surface shader still fits.
    EXPECT_EQ(bundle(material, 2), tags({9, 3}));
    EXPECT_EQ(references(material), (std::set<Tag>{Tag(3), Tag(4), Tag(5), Tag(9)}));

    MATERIAL::Material_decl decl;
    decl.set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(6));
    EXPECT_EQ(bundle(decl, 4), tags({6}));
    // A type outside the enumeration is ignored on writing and yields the null tag on reading.
    decl.set_shader_node(MATERIAL::Shader_type(20), DB::Typed_tag<FUNCTION::Function>(1));
    EXPECT_EQ(decl.get_shader_node(MATERIAL::Shader_type(20)), Tag());
}

namespace {

// Edits change the stored element in place, which is all instantiation needs here.
class Editing_transaction : public DB::TESTING::Map_transaction {
public:
    DB::Info* edit_element(DB::Tag tag) override { return get_element(tag, true); }
};

} // namespace

// Each shader node of the declaration is copied under a name made of the prefix and the shader
// type, such as "m1_surface", and the copy becomes the sole member of that group. The copy keeps
// its source's function declaration, 70 or 71, and has its material set to the instance. Groups
// without a node end up empty.
TEST(Material, instantiation_replaces_groups_with_named_copies)
{
    Editing_transaction transaction;
    const Tag surface = transaction.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(70)));
    const Tag displacement = transaction.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(71)));
    MATERIAL::Material_decl* decl = new MATERIAL::Material_decl;
    decl->set_shader_node(MATERIAL::SHADER_SURFACE, DB::Typed_tag<FUNCTION::Function>(surface));
    decl->set_shader_node(MATERIAL::SHADER_DISPLACEMENT,
                          DB::Typed_tag<FUNCTION::Function>(displacement));
    const Tag decl_tag = transaction.store(decl);
    const Tag material_tag = transaction.store(new MATERIAL::Material);

    // The second round runs on an already filled material. Groups must be replaced, not added to,
    // so the count stays at 1 instead of reaching 2.
    for (int round = 0; round < 2; ++round) {
        MATERIAL::instantiate_material("m1", DB::Typed_tag<MATERIAL::Material>(material_tag),
                                       DB::Typed_tag<MATERIAL::Material_decl>(decl_tag),
                                       &transaction);
        // Scoped to the round, so this pin is released before the material is edited again and
        // before pins are counted at the end.
        DB::Access<MATERIAL::Material> material(material_tag, &transaction);
        ASSERT_NE(material.get_ptr(), nullptr);
        EXPECT_EQ(material->get_decl(), decl_tag);
        for (int t = 0; t < MATERIAL::SHADER_TYPE_COUNT; ++t) {
            const auto type = static_cast<MATERIAL::Shader_type>(t);
            const GROUP::Group& group = *material->get_group(type);
            if (type != MATERIAL::SHADER_SURFACE && type != MATERIAL::SHADER_DISPLACEMENT) {
                EXPECT_EQ(group.count(), 0u) << t;
                continue;
            }
            ASSERT_EQ(group.count(), 1u) << "round " << round;
            const Tag copy_tag = group.get(0);
            EXPECT_STREQ(transaction.tag_to_name(copy_tag),
                         (std::string("m1_") + MATERIAL::shader_type_to_name(type)).c_str());
            DB::Access<FUNCTION::Function> copy(copy_tag, &transaction);
            EXPECT_EQ(copy->get_material(), material_tag);
            EXPECT_EQ(copy->get_decl(), Tag(type == MATERIAL::SHADER_SURFACE ? 70 : 71));
        }
    }
    // Instantiation has to give back each element it accessed or edited; a pin it kept would be
    // counted here.
    EXPECT_EQ(transaction.held_pins(), 0u);
}

TEST(Material, instantiation_against_missing_elements_changes_nothing)
{
    Editing_transaction transaction;
    const Tag material_tag = transaction.store(new MATERIAL::Material);
    // Tag 99 was not stored, so the declaration cannot be found. The material must then keep its
    // null declaration and empty groups, not end up half instantiated.
    MATERIAL::instantiate_material("m", DB::Typed_tag<MATERIAL::Material>(material_tag),
                                   DB::Typed_tag<MATERIAL::Material_decl>(99), &transaction);
    DB::Access<MATERIAL::Material> material(material_tag, &transaction);
    EXPECT_EQ(material->get_decl(), Tag());
    EXPECT_EQ(material->describe(), "   Material: (empty)");
}

// A zero area size is replaced by 1 and logged as an error, with message number 1 for x and 2 for
// y. Negative sizes are stored as given.
TEST(Light, defaults_and_refused_zero_sizes)
{
    LIGHT::Light light(LIGHT::SPOT);
    EXPECT_EQ(light.get_area_shape(), LIGHT::AREA_NONE);
    EXPECT_EQ(light.get_area_radius(), 1.0f);
    EXPECT_EQ(light.get_area_size_x(), 1.0f);
    EXPECT_EQ(light.get_area_size_y(), 1.0f);
    EXPECT_EQ(light.get_spread(), 0.0f);
    EXPECT_EQ(light.get_light_def(), Tag());
    EXPECT_EQ(light.get_light_shader().count(), 0u);
    EXPECT_EQ(light.get_journal_flags(), DB::Journal_type(0x97));
    EXPECT_EQ(LIGHT::Light().get_type(), LIGHT::POINT);

    LOG::TESTING::Log_capture log;
    light.dump();
    EXPECT_TRUE(log.has("   Light: type spot, area shape none (radius 1, size 1 1), spread 0, "
                        "distance 0"));
    // Moving away from the default first shows that a refused zero resets the size to 1 and does
    // not keep the previous 3.
    light.set_area_size_y(3.0f);
    light.set_area_size_y(0.0f);
    EXPECT_EQ(light.get_area_size_y(), 1.0f);
    // Negative zero compares equal to zero and is refused in the same way.
    light.set_area_size_x(-0.0f);
    EXPECT_EQ(light.get_area_size_x(), 1.0f);
    light.set_area_size_x(-2.0f);
    EXPECT_EQ(light.get_area_size_x(), -2.0f);
    const auto errors = log.with_severity(LOG::SEV_ERROR);
    // Two errors, one for each zero; the size of -2 raises none.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].number, 2);
    EXPECT_EQ(errors[0].text, "Setting the y size of an area light to 0 is not allowed. Setting to 1.");
    EXPECT_EQ(errors[1].number, 1);
}

// With a definition set, it takes the first place in the bundle and the light shaders follow in
// their order, so a limit of 1 returns just the definition. An unset definition adds nothing to
// the references.
TEST(Light, bundle_puts_the_definition_first)
{
    LIGHT::Light light;
    light.edit_light_shader().attach(Tag(3));
    light.edit_light_shader().attach(Tag(4));
    EXPECT_EQ(references(light), (std::set<Tag>{Tag(3), Tag(4)}));
    light.set_light_def(DB::Typed_tag<MATERIAL::Material>(9));
    EXPECT_EQ(bundle(light, 1), tags({9}));
    EXPECT_EQ(bundle(light, 3), tags({9, 3, 4}));
    EXPECT_EQ(bundle(light, 0), tags({}));
    EXPECT_EQ(references(light), (std::set<Tag>{Tag(3), Tag(4), Tag(9)}));
}

TEST(Assembly, dumps_an_empty_reference)
{
    LOG::TESTING::Log_capture log;
    DBASSEMBLY::Assembly assembly;
    assembly.dump();
    EXPECT_TRUE(log.has("   Assembly: file \"<undef>\""));
    // An empty box is stored inside out, with the largest float as its minimum and the negated
    // largest as its maximum. The motion box starts at zero instead.
    EXPECT_TRUE(log.has("             bbox 3.40282e+38 3.40282e+38 3.40282e+38 - -3.40282e+38 "
                        "-3.40282e+38 -3.40282e+38"));
    EXPECT_TRUE(log.has("             motion bbox 0 0 0 - 0 0 0"));
    assembly.set_file("a.qvs");
    EXPECT_STREQ(assembly.get_file(), "a.qvs");
    // The size grows by the characters of the file name without the terminating zero: "a.qvs" adds
    // 5. Setting null drops the name and brings the size back.
    EXPECT_EQ(assembly.get_size(), sizeof assembly + 5);
    assembly.set_file(nullptr);
    EXPECT_EQ(assembly.get_file(), nullptr);
    EXPECT_EQ(assembly.get_size(), sizeof assembly);
    EXPECT_EQ(assembly.get_journal_flags(), DB::Journal_type(0x46));
}

TEST(Assembly, context_stays_with_copies_but_not_streams)
{
    DBASSEMBLY::Assembly assembly;
    assembly.set_file("sub.qvs");
    assembly.set_context(Tag(12));
    // An edit works on a copy; the copy must still find the sub-assembly's search paths.
    std::unique_ptr<DB::Element_base> copy(assembly.copy());
    EXPECT_EQ(static_cast<DBASSEMBLY::Assembly*>(copy.get())->get_context(), Tag(12));

    SERIAL::Buffer_serializer writer;
    assembly.serialize(&writer);
    DBASSEMBLY::Assembly read;
    // Starts from a context other than null, so that the check below shows the read clearing it
    // and not merely leaving it unset.
    read.set_context(Tag(3));
    SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&read, writer.get_buffer(), writer.get_buffer_size()));
    EXPECT_EQ(read.get_context(), Tag());
    EXPECT_STREQ(read.get_file(), "sub.qvs");
    EXPECT_EQ(read.get_bbox().min[0], assembly.get_bbox().min[0]);
}

// The base class returns null for each time asked, negative ones included, and reports an empty
// box, so a caller has to check the mesh pointer before using it.
TEST(Animated_mesh, base_makes_no_mesh)
{
    ANIMATED_MESH::Animated_mesh mesh;
    for (double time : {0.0, 1.5, -3.0})
        EXPECT_EQ(mesh.get_mesh(nullptr, time), nullptr);
    EXPECT_TRUE(mesh.get_bbox().is_empty());
    EXPECT_EQ(mesh.get_journal_flags(), DB::Journal_type(0x06));
}
