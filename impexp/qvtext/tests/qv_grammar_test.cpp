// The text scene grammar read through the importer into a transaction: what each statement
// stores, where a parse pauses, and how bad input is reported.
#include "impexp/qvtext/qv_importer.h"
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvtext/qv_actions.h"
#include "impexp/testing/impexp_testing.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"
#include "scene/element/select.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace IMPQV = QV::IMPQV;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;

namespace {

using IMPQV_TESTING::Editing_transaction;
using IMPQV_TESTING::Import;
using IMPQV_TESTING::Scene_file;

// These helpers read the raw value bytes as the named type without checking it. The attribute must
// not be null and must really hold that type.
float scalar(const QV::ATTR::Attribute* a) { return *reinterpret_cast<const float*>(a->get_values()); }
int32_t integer(const QV::ATTR::Attribute* a)
{
    return *reinterpret_cast<const int32_t*>(a->get_values());
}
bool boolean(const QV::ATTR::Attribute* a) { return *a->get_values() != 0; }

} // namespace

TEST(Qv_grammar, a_small_scene_is_stored_with_its_render_data)
{
    Log_capture log(0xFFF);
    // Each name is defined before it is used: the camera before its instance, the instance before
    // the group, and all of them before the render statement at the end.
    Import in("options opt\n"
              "  trace depth 1 2 3\n"
              "  filter gauss 2 3\n"
              "end options\n"
              "camera cam\n"
              "  resolution 640 480\n"
              "  aperture 1.5\n"
              "  focal infinity\n"
              "  frame 7 0.25\n"
              "end camera\n"
              "instance cam_inst cam\n"
              "  transform 1 0 0 0  0 1 0 0  0 0 1 0  2 3 4 1\n"
              "end instance\n"
              "instgroup top cam_inst end instgroup\n"
              "render top cam_inst opt\n");
    ASSERT_TRUE(in.opened);
    EXPECT_FALSE(in.read_all()) << log.all_text();
    EXPECT_TRUE(in.importer.is_parsing_complete());
    // The render statement names the root group, the camera instance and the options, in that
    // order. The tags must still be available once the file has been read to its end.
    EXPECT_EQ(in.importer.get_rootgroup(), in.t.name_to_tag("top"));
    EXPECT_EQ(in.importer.get_camera_inst(), in.t.name_to_tag("cam_inst"));
    EXPECT_EQ(in.importer.get_options(), in.t.name_to_tag("opt"));

    const QV::CAMERA::Camera* camera = in.get<QV::CAMERA::Camera>("cam");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->get_resolution_x(), 640);
    EXPECT_EQ(camera->get_resolution_y(), 480);
    EXPECT_FLOAT_EQ(camera->get_aperture(), 1.5f);
    // An infinite focal length is stored as an orthographic camera.
    EXPECT_TRUE(camera->get_orthographic());
    EXPECT_EQ(camera->get_frame(), 7);
    EXPECT_FLOAT_EQ(camera->get_frame_time(), 0.25f);

    const QV::INSTANCE::Instance* instance = in.get<QV::INSTANCE::Instance>("cam_inst");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->get_item(), in.t.name_to_tag("cam"));
    // The 16 numbers fill the matrix row by row, so the translation 2 3 4 is the fourth row: (3,
    // 0) is 2 and (3, 2) is 4.
    EXPECT_DOUBLE_EQ(instance->get_transform()(3, 0), 2.0);
    EXPECT_DOUBLE_EQ(instance->get_transform()(3, 2), 4.0);

    const QV::GROUP::Group* group = in.get<QV::GROUP::Group>("top");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 1u);
    EXPECT_EQ(group->get(0), in.t.name_to_tag("cam_inst"));

    // The order is reflection, refraction, transparency, diffuse and total. From "1 2 3",
    // transparency repeats the refraction depth 2, diffuse repeats the reflection depth 1, and 3
    // is the total. The loop needs the five ids to follow one another in this order.
    const int32_t depths[] = {1, 2, 2, 1, 3};
    for (uint32_t id = IMPQV::RA_DEPTH_REFLECT; id <= IMPQV::RA_DEPTH; ++id) {
        const QV::ATTR::Attribute* depth = in.attribute("opt", id);
        ASSERT_NE(depth, nullptr) << id;
        EXPECT_EQ(integer(depth), depths[id - IMPQV::RA_DEPTH_REFLECT]) << id;
    }
    EXPECT_EQ(integer(in.attribute("opt", IMPQV::RA_FILTER)), 2);
    // The two filter sizes 2 and 3 become one radius: half the square root of their product, about
    // 1.2247.
    EXPECT_FLOAT_EQ(scalar(in.attribute("opt", IMPQV::RA_RADIUS)), float(0.5 * std::sqrt(6.0)));
    // New options start with the nine default booleans.
    for (uint32_t id : {2u, 3u, 5u, 7u, 9u, 12u, 21u, 22u, 23u}) {
        const QV::ATTR::Attribute* flag = in.attribute("opt", id);
        ASSERT_NE(flag, nullptr) << id;
        EXPECT_TRUE(boolean(flag)) << id;
    }
}

TEST(Qv_grammar, trace_depths)
{
    struct Case {
        const char* depths;
        int32_t reflect, refract, transp, diffuse, depth;
    };
    // One number fills the four depths, and the total is its double: 2 gives 4. Two numbers are
    // added for the total: 1 and 2 give 3. A third number is the total itself, but when there are
    // four, the third is the diffuse depth and the fourth the total.
    const Case cases[] = {{"2", 2, 2, 2, 2, 4},
                          {"1 2", 1, 2, 2, 1, 3},
                          {"1 2 5", 1, 2, 2, 1, 5},
                          {"1 2 3 4", 1, 2, 2, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depths);
        Import in(std::string("options o trace depth ") + c.depths + " end options\n");
        EXPECT_FALSE(in.read_all());
        const int32_t expected[] = {c.reflect, c.refract, c.transp, c.diffuse, c.depth};
        for (uint32_t id = IMPQV::RA_DEPTH_REFLECT; id <= IMPQV::RA_DEPTH; ++id)
            EXPECT_EQ(integer(in.attribute("o", id)), expected[id - IMPQV::RA_DEPTH_REFLECT]);
    }
}

TEST(Qv_grammar, attribute_statements_and_their_propagation)
{
    using QV::ATTR::PROPAGATION_OVERRIDE;
    using QV::ATTR::PROPAGATION_STANDARD;
    struct Case {
        const char* statements;
        uint32_t id;
        float value; // booleans as 0 and 1, integers as themselves
        QV::ATTR::Attribute_propagation propagation;
    };
    // Sample numbers are powers of four: "samples 2" stores 16 for both ids, while "samples 1 2"
    // stores 4 as the adaptivity and 16 as the samples. The shadow number is split into flags, so
    // 2 turns receiving on and casting off. An override prefix has no effect on a tag, and a bare
    // "finalgather" means on.
    const Case cases[] = {
        {"attribute override visible on", IMPQV::RA_VISIBLE, 1, PROPAGATION_OVERRIDE},
        // The later statement's own empty prefix resets the propagation.
        {"attribute override visible on attribute hide off", IMPQV::RA_DISABLE, 0,
         PROPAGATION_STANDARD},
        {"attribute override tag 5", IMPQV::RA_LABEL, 5, PROPAGATION_STANDARD},
        {"attribute shadow 2", IMPQV::RA_SHADOW_CAST, 0, PROPAGATION_STANDARD},
        {"attribute shadow 2", IMPQV::RA_SHADOW_RECV, 1, PROPAGATION_STANDARD},
        {"override reflection 1", IMPQV::RA_REFLECTION_CAST, 1, PROPAGATION_OVERRIDE},
        {"samples 2", IMPQV::RA_SAMPLES, 16, PROPAGATION_STANDARD},
        {"samples 2", IMPQV::RA_SAMPLES_ADAPTIVITY, 16, PROPAGATION_STANDARD},
        {"samples 1 2", IMPQV::RA_SAMPLES, 16, PROPAGATION_STANDARD},
        {"samples 1 2", IMPQV::RA_SAMPLES_ADAPTIVITY, 4, PROPAGATION_STANDARD},
        {"override min samples 1", IMPQV::RA_SAMPLE_MIN, 4, PROPAGATION_OVERRIDE},
        {"face back", IMPQV::RA_FACE_FRONT, 0, PROPAGATION_STANDARD},
        {"face back", IMPQV::RA_FACE_BACK, 1, PROPAGATION_STANDARD},
        {"trace off", IMPQV::RA_FINALGATHER_CAST, 0, PROPAGATION_STANDARD},
        {"finalgather", IMPQV::RA_FINALGATHER, 1, PROPAGATION_STANDARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Log_capture log(0xFFF);
        Import in(std::string("instance i\n") + c.statements + "\nend instance\n");
        EXPECT_FALSE(in.read_all()) << log.all_text();
        const QV::ATTR::Attribute* a = in.attribute("i", c.id);
        ASSERT_NE(a, nullptr);
        // The stored type picks the reader, so one float column can hold the expected booleans,
        // integers and scalars. A value stored with another type is not noticed by itself, only
        // through the number it yields.
        const float value = a->get_type_code() == QV::ATTR::TYPE_BOOLEAN ? float(boolean(a))
                            : a->get_type_code() == QV::ATTR::TYPE_INT32 ? float(integer(a))
                                                                          : scalar(a);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(a->get_propagation(), c.propagation);
    }
}

TEST(Qv_grammar, user_attributes_keep_their_type)
{
    Log_capture log(0xFFF);
    Import in("options o\n"
              "  attribute global scalar \"weight\" 0.5\n"
              "  attribute const color \"tint\" 1 0.5 0.25 1\n"
              "  attribute string \"label\" \"kitchen\"\n"
              "  attribute integer \"weight\" 3\n"
              "end options\n");
    EXPECT_FALSE(in.read_all());
    const QV::OPTIONS::Options* options = in.get<QV::OPTIONS::Options>("o");
    ASSERT_NE(options, nullptr);
    const QV::ATTR::Attribute* weight = options->get_attributes().lookup("weight");
    ASSERT_NE(weight, nullptr);
    // The integer statement for a scalar attribute leaves it as it was.
    EXPECT_EQ(weight->get_type_code(), QV::ATTR::TYPE_SCALAR);
    EXPECT_FLOAT_EQ(scalar(weight), 0.5f);
    const QV::ATTR::Attribute* tint = options->get_attributes().lookup("tint");
    ASSERT_NE(tint, nullptr);
    // Index 2 is the third component, the 0.25 of the statement.
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(tint->get_values())[2], 0.25f);
    const QV::ATTR::Attribute* label = options->get_attributes().lookup("label");
    ASSERT_NE(label, nullptr);
    // A string attribute's value is a pointer to the characters, not the characters themselves,
    // hence the extra level of indirection.
    EXPECT_STREQ(*reinterpret_cast<const char* const*>(label->get_values()), "kitchen");
}

TEST(Qv_grammar, materials_keep_their_places_and_missing_ones_are_reported)
{
    Log_capture log(0xFFF);
    // Options elements serve as materials here, as the test is only about finding the names and
    // keeping their places. The comma after the last name must not add an entry.
    Import in("options m1 end options\noptions m2 end options\n"
              "instance i material [ m1, nowhere, m2, ] end instance\n");
    EXPECT_FALSE(in.read_all());
    const QV::ATTR::Attribute* materials = in.attribute("i", IMPQV::RA_MATERIAL);
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->get_type_code(), QV::ATTR::TYPE_ARRAY);
    const Tag* tags = reinterpret_cast<const Tag*>(materials->get_values());
    EXPECT_EQ(tags[0], in.t.name_to_tag("m1"));
    // An unknown name leaves a null tag in its place, so m2 stays at index 2 and the positions
    // match the text.
    EXPECT_EQ(tags[1], Tag());
    EXPECT_EQ(tags[2], in.t.name_to_tag("m2"));
    EXPECT_EQ(log.count(QV::LOG::SEV_ERROR, "The material \"nowhere\" is undefined"), 1);
}

TEST(Qv_grammar, group_members_must_be_instances_or_groups)
{
    Log_capture log(0xFFF);
    // The members of g are mixed with a box, a displacement and a file clause, and "i" follows
    // them to show that the member list goes on afterwards.
    Import in("options o end options\ninstance i end instance\n"
              "instgroup inner i end instgroup\n"
              "instgroup g o inner missing box 0 0 0 1 1 1 max displace 2 i file \"x\" end instgroup\n");
    EXPECT_FALSE(in.read_all());
    const QV::GROUP::Group* group = in.get<QV::GROUP::Group>("g");
    ASSERT_NE(group, nullptr);
    // Refused members leave no gap, unlike unknown materials: of o, inner, missing and i, only
    // inner and i remain, at 0 and 1.
    ASSERT_EQ(group->count(), 2u);
    EXPECT_EQ(group->get(0), in.t.name_to_tag("inner"));
    EXPECT_EQ(group->get(1), in.t.name_to_tag("i"));
    EXPECT_TRUE(log.contains("\"o\" is neither an instance nor a group")) << log.all_text();
    EXPECT_TRUE(log.contains("\"missing\" is undefined")) << log.all_text();
}

TEST(Qv_grammar, statements_that_end_or_pause_a_parse_step)
{
    struct Case {
        const char* what;
        const char* text;
        bool first_read; // true: paused
        bool complete;   // after the first read
    };
    // Only a pause makes the read return true. The end of the file and a syntax error both return
    // false and count as complete, so these results alone cannot tell them apart. The render
    // statement pauses even though its three names are not defined.
    const Case cases[] = {
        {"empty file", "", false, true},
        {"render pauses", "render x1 x2 x3\nset x y\n", true, false},
        {"root outside an assembly goes on", "root r\nset x y\n", false, true},
        {"a keyword that starts no statement", "set x y\nfocal 3\n", false, true},
        {"a block left open", "camera cam1\n", false, true},
        {"a keyword as a name", "camera c end camera\n", false, true},
        {"an unknown word", "frobnicate\n", false, true},
        {"statements after the end of a block", "camera cam1 end camera end\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log_capture log(0xFFF);
        Import in(c.text);
        ASSERT_TRUE(in.opened);
        EXPECT_EQ(in.read(), c.first_read);
        EXPECT_EQ(in.importer.is_parsing_complete(), c.complete);
    }
}

TEST(Qv_grammar, a_syntax_error_names_file_and_line_and_reports_no_scene)
{
    Log_capture log(0xFFF);
    Import in("options o end options\ninstance i end instance\ninstgroup g i end instgroup\n"
              "render g i o\n"
              "camera cam1\n  resolution 10\nend camera\n");
    // The first step stops after the render statement, before the broken camera is reached, so its
    // tags are valid here.
    EXPECT_TRUE(in.read());
    EXPECT_EQ(in.importer.get_rootgroup(), in.t.name_to_tag("g"));
    // The failed step is reported as complete and its tags are cleared.
    EXPECT_FALSE(in.read());
    EXPECT_TRUE(in.importer.is_parsing_complete());
    EXPECT_EQ(in.importer.get_rootgroup(), Tag());
    EXPECT_EQ(in.importer.get_options(), Tag());
    EXPECT_TRUE(log.contains("syntax error")) << log.all_text();
    EXPECT_TRUE(log.contains(std::string(in.file.path()) + ", 6: The error was file")) << log.all_text();
    EXPECT_TRUE(log.contains("at line 7)")) << log.all_text();
    // The camera whose block failed is not stored.
    EXPECT_EQ(in.t.name_to_tag("cam1"), Tag());
    // A failed step leaves the importer at the end of its input, so a further read reports that
    // and does not try the rest of the file.
    EXPECT_FALSE(in.read());
    EXPECT_TRUE(log.contains("EOF already reached")) << log.all_text();
}

TEST(Qv_grammar, a_root_statement_pauses_inside_an_assembly_without_losing_a_token)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction* t = nullptr;
    struct Holder {
        QV::DB::TESTING::Map_transaction t;
    } holder;
    t = &holder.t;
    QV::IMPEXP::TESTING::Storing_assembly room(t, Tag(77));
    Scene_file file("instgroup g end instgroup\nroot g\ninstance after end instance\n");
    IMPQV::Importer importer;
    // The name "room" is passed with the assembly, and the elements are then found under the
    // prefix "room::".
    ASSERT_TRUE(importer.open(t, file.path(), Tag(), &room, "room", nullptr));
    // The optional name after "root" needed a look-ahead; it begins the next step.
    EXPECT_TRUE(importer.read(t)) << log.all_text();
    EXPECT_FALSE(importer.is_parsing_complete());
    EXPECT_EQ(importer.get_rootgroup(), t->name_to_tag("room::g"));
    EXPECT_EQ(t->name_to_tag("room::after"), Tag());
    EXPECT_FALSE(importer.read(t)) << log.all_text();
    EXPECT_TRUE(importer.is_parsing_complete());
    EXPECT_NE(t->name_to_tag("room::after"), Tag()) << log.all_text();
    // The step that finishes normally keeps the root group of the step before. Only a failed step
    // is expected to clear it.
    EXPECT_EQ(importer.get_rootgroup(), t->name_to_tag("room::g"));
}

TEST(Qv_grammar, an_incremental_block_edits_the_element_and_keeps_the_rest)
{
    Log_capture log(0xFFF);
    Import in("camera cam1 resolution 32 16 aperture 2 end camera\n"
              "incremental camera cam1 aperture 3 end camera\n"
              "incremental camera fresh end camera\n");
    EXPECT_FALSE(in.read_all());
    const QV::CAMERA::Camera* camera = in.get<QV::CAMERA::Camera>("cam1");
    ASSERT_NE(camera, nullptr);
    // The second block does not mention the resolution, so 32 has to survive while the aperture
    // goes from 2 to 3.
    EXPECT_EQ(camera->get_resolution_x(), 32);
    EXPECT_FLOAT_EQ(camera->get_aperture(), 3.0f);
    EXPECT_NE(in.get<QV::CAMERA::Camera>("fresh"), nullptr);
    EXPECT_TRUE(log.contains("Element fresh does not exist and will be created")) << log.all_text();
}

TEST(Qv_grammar, a_name_of_another_class_is_refused_and_the_element_kept)
{
    Log_capture log(0xFFF);
    // The same name is used first for a camera and then for a group. The clash is logged, and the
    // camera must still be found under the name.
    Import in("camera cam1 end camera\ninstgroup cam1 end instgroup\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_NE(in.get<QV::CAMERA::Camera>("cam1"), nullptr);
    EXPECT_TRUE(log.contains("exists with another type")) << log.all_text();
}

TEST(Qv_grammar, a_closed_transaction_stops_the_parse)
{
    Log_capture log(0xFFF);
    Import in("camera cam1 end camera\n");
    // The file has been opened by now, so it is the read that has to notice the closed
    // transaction, and it must do so before storing the camera.
    in.t.open = false;
    EXPECT_FALSE(in.read());
    EXPECT_TRUE(log.contains("Parsing aborted due to invalid transaction")) << log.all_text();
    EXPECT_EQ(in.t.name_to_tag("cam1"), Tag());
}

TEST(Qv_grammar, a_long_file_is_read_without_a_deep_stack)
{
    std::string text;
    // This makes 40000 statements, but the names repeat after 7 variables and 3 instances. It is
    // therefore the length of the statement list that is put to the test, not the number of
    // elements.
    for (int i = 0; i < 20000; ++i)
        text += "set v" + std::to_string(i % 7) + " x\ninstance i" + std::to_string(i % 3) +
                " end instance\n";
    Import in(text);
    EXPECT_FALSE(in.read_all());
    EXPECT_TRUE(in.importer.is_parsing_complete());
    EXPECT_NE(in.t.name_to_tag("i2"), Tag());
}

TEST(Qv_importer, a_file_that_cannot_be_opened)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction t;
    IMPQV::Importer importer;
    EXPECT_FALSE(importer.open(&t, "/nonexistent/dir/x.qv", Tag(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.contains("Parser input /nonexistent/dir/x.qv cannot be opened")) << log.all_text();
    // Reading after a failed open is treated like reading past the end: it returns false and logs
    // a message.
    EXPECT_FALSE(importer.read(&t));
    EXPECT_TRUE(log.contains("EOF already reached - resume_parsing() skipped")) << log.all_text();
}

TEST(Qv_importer, the_directory_list_gets_the_file_directory)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction t;
    Scene_file file("");
    std::set<std::string> dirs;
    IMPQV::Importer importer;
    ASSERT_TRUE(importer.open(&t, file.path(), Tag(), nullptr, nullptr, &dirs));
    // The entry is the directory as split_file_name gives it, with the separator at its end. An
    // empty file is enough, because the entry is made on opening and no read is needed.
    EXPECT_EQ(dirs.count(IMPQV::split_file_name(file.path()).first), 1u);
}

TEST(Qv_grammar, a_frame_block_stores_its_four_elements_and_pauses)
{
    Log_capture log(0xFFF);
    // The frame number and time go to the camera, the samples and trace depth to the options. The
    // elements get fixed names: "camera", "*camera", "options" and "root_grp".
    Import in("frame 3 0.5\n"
              "view\n"
              "  resolution 20 10\n"
              "  samples 2\n"
              "  trace depth 2\n"
              "  transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
              "end view\n"
              "version \"3.0\"\n"
              "end frame\n"
              "options late end options\n");
    EXPECT_TRUE(in.read()) << log.all_text();
    EXPECT_FALSE(in.importer.is_parsing_complete());
    EXPECT_EQ(in.importer.get_rootgroup(), in.t.name_to_tag("root_grp"));
    EXPECT_EQ(in.importer.get_camera_inst(), in.t.name_to_tag("*camera"));
    EXPECT_EQ(in.importer.get_options(), in.t.name_to_tag("options"));
    // The step ends with the frame block, so the options after it must not be stored until the
    // next read.
    EXPECT_EQ(in.t.name_to_tag("late"), Tag());
    const QV::CAMERA::Camera* camera = in.get<QV::CAMERA::Camera>("camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->get_frame(), 3);
    EXPECT_FLOAT_EQ(camera->get_frame_time(), 0.5f);
    EXPECT_EQ(camera->get_resolution_x(), 20);
    const QV::INSTANCE::Instance* instance = in.get<QV::INSTANCE::Instance>("*camera");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->get_item(), in.t.name_to_tag("camera"));
    const QV::GROUP::Group* group = in.get<QV::GROUP::Group>("root_grp");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count(), 2u);
    EXPECT_EQ(group->get(0), in.t.name_to_tag("*camera"));
    // The options element is a member of this root group, although an instgroup statement would
    // refuse one.
    EXPECT_EQ(group->get(1), in.t.name_to_tag("options"));
    // The view block's "samples" writes an adaptivity of 1.
    EXPECT_FLOAT_EQ(scalar(in.attribute("options", IMPQV::RA_SAMPLES)), 16.0f);
    EXPECT_FLOAT_EQ(scalar(in.attribute("options", IMPQV::RA_SAMPLES_ADAPTIVITY)), 1.0f);
    // The trace depth follows the rule for options blocks: a single 2 gives a total of 4.
    EXPECT_EQ(integer(in.attribute("options", IMPQV::RA_DEPTH)), 4);
    // Options of an old-syntax file are stored with a warning.
    EXPECT_FALSE(in.read());
    EXPECT_NE(in.t.name_to_tag("late"), Tag());
    EXPECT_TRUE(log.contains("In an qv file with old syntax there were options")) << log.all_text();
}

TEST(Qv_grammar, lighting_method_modes_do_not_depend_on_statement_order)
{
    using QV::ATTR::PROPAGATION_OVERRIDE;
    using QV::ATTR::PROPAGATION_STANDARD;
    struct Case {
        const char* statements;
        uint32_t id;
        // For the lighting methods, 0 is off, 3 is on with rebuilding off or not mentioned, 1 is
        // on with rebuild, and 2 is on with rebuild frozen. A rebuild setting alone leaves the
        // method at 0. The depth rows hold a depth in this column instead.
        int32_t mode;
        // Switching globillum off is the one row that expects an override. Switching finalgather
        // off keeps the standard propagation.
        QV::ATTR::Attribute_propagation propagation;
    };
    // A photonmap rebuild also governs globillum, and a photon trace depth is written for both 186
    // and 166. One globillum depth is doubled, 3 to 6, while a photon depth of 3 stays 3. Two
    // caustic depths are added, 1 and 2 giving 3, and the fourth finalgather number is the total.
    // Doubling 2000000000 would pass the 32-bit range, so the total stops at 2147483647.
    const Case cases[] = {
        {"globillum on globillum rebuild freeze", 178, 2, PROPAGATION_STANDARD},
        {"globillum rebuild freeze globillum on", 178, 2, PROPAGATION_STANDARD},
        {"globillum off", 178, 0, PROPAGATION_OVERRIDE},
        {"caustic on", 158, 3, PROPAGATION_STANDARD},
        {"caustic on caustic rebuild on", 158, 1, PROPAGATION_STANDARD},
        {"photonmap rebuild on globillum on", 178, 1, PROPAGATION_STANDARD},
        {"finalgather off", 118, 0, PROPAGATION_STANDARD},
        {"ambientocclusion on ambientocclusion rebuild off", 91, 3, PROPAGATION_STANDARD},
        {"ambientocclusion rebuild on", 91, 0, PROPAGATION_STANDARD},
        {"globillum trace depth 3", 186, 6, PROPAGATION_STANDARD},
        {"photon trace depth 3", 186, 3, PROPAGATION_STANDARD},
        {"photon trace depth 3", 166, 3, PROPAGATION_STANDARD},
        {"caustic trace depth 1 2", 166, 3, PROPAGATION_STANDARD},
        {"finalgather trace depth 1 2 3 4", 126, 4, PROPAGATION_STANDARD},
        {"ibl on", 145, 3, PROPAGATION_STANDARD},
        {"trace depth 2000000000", IMPQV::RA_DEPTH, 2147483647, PROPAGATION_STANDARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Log_capture log(0xFFF);
        Import in(std::string("options o ") + c.statements + " end options\n");
        EXPECT_FALSE(in.read_all()) << log.all_text();
        const QV::ATTR::Attribute* a = in.attribute("o", c.id);
        ASSERT_NE(a, nullptr) << log.all_text();
        EXPECT_EQ(integer(a), c.mode);
        EXPECT_EQ(a->get_propagation(), c.propagation);
    }
}

TEST(Qv_grammar, each_diagnostic_statement_replaces_the_flags)
{
    struct Case {
        const char* statements;
        uint32_t flags;
    };
    // The last diagnostic statement decides alone. Finalgather after grid leaves just 8, and "grid
    // off" also clears what "samples on" had set, giving 0.
    const Case cases[] = {{"diagnostic grid world 1 diagnostic finalgather on", 8},
                          {"diagnostic photon density 2", 16},
                          {"diagnostic bsp size", 4},
                          {"diagnostic samples on diagnostic grid off", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Import in(std::string("options o ") + c.statements + " end options\n");
        EXPECT_FALSE(in.read_all());
        const QV::OPTIONS::Options* options = in.get<QV::OPTIONS::Options>("o");
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->get_diagnostics_flags(), c.flags);
    }
}

TEST(Qv_grammar, method_ranges_and_accuracies)
{
    Log_capture log(0xFFF);
    Import in("options o\n"
              "  globillum importance 0.25\n"
              "  caustic falloff 1 2\n"
              "  globillum accuracy 100 0.5\n"
              "  finalgather accuracy view 50 2 8\n"
              "  ambientocclusion filter box 3\n"
              "end options\n");
    EXPECT_FALSE(in.read_all()) << log.all_text();
    // One importance value is written to both 189 and 190, whereas the two falloff numbers go to
    // 167 and 168 in turn. The globillum accuracy count of 100 lands in both 179 and 181, and the
    // number after it in 184.
    const struct {
        uint32_t id;
        float value;
    } expected[] = {{189, 0.25f}, {190, 0.25f}, {167, 1}, {168, 2}, {179, 100}, {180, 1},
                    {181, 100},   {182, 1},     {184, 0.5f}, {119, 50}, {124, 4}, {97, 3}};
    for (const auto& e : expected) {
        const QV::ATTR::Attribute* a = in.attribute("o", e.id);
        ASSERT_NE(a, nullptr) << e.id;
        EXPECT_FLOAT_EQ(scalar(a), e.value) << e.id;
    }
}

TEST(Qv_grammar, each_options_block_starts_with_every_method_off)
{
    Import in("options first globillum on end options\noptions second globillum rebuild on end options\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_EQ(integer(in.attribute("first", 178)), 3);
    // The second block only asks for a rebuild, so its mode is 0. If the "on" of the first block
    // were carried over, it would be 1.
    EXPECT_EQ(integer(in.attribute("second", 178)), 0);
}

TEST(Qv_grammar, cache_files_stay_below_the_scene_directory)
{
    const std::string dir = ::testing::TempDir(); // where Import writes its file
    struct Case {
        const char* statement;
        uint32_t id;
        std::string stored; // empty: refused
    };
    // A relative name is joined to the scene's directory and its ".." parts are resolved, so
    // "a/../b.map" becomes "b.map". "sub/../../x" ends up one level above the directory and is
    // refused, as are an absolute path and an empty name. The rule holds for string attributes and
    // for file statements alike.
    const Case cases[] = {
        {"attribute string \"fg_filename\" \"maps/fg.map\"", 125, dir + "maps/fg.map"},
        {"attribute string \"gi_filename\" \"a/../b.map\"", 185, dir + "b.map"},
        {"finalgather file \"x.fg\"", 125, dir + "x.fg"},
        {"photonmap file \"../escape.map\"", 185, ""},
        {"attribute string \"bsp_filename_prefix\" \"/etc/cron.d/x\"", 65, ""},
        {"attribute string \"ao_filename\" \"sub/../../x\"", 98, ""},
        {"attribute string \"ibl_filename\" \"\"", 152, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Log_capture log(0xFFF);
        Import in(std::string("options o\n") + c.statement + "\nend options\n");
        // A refused file name is not a syntax error: the block is still read and stored, only
        // without that attribute.
        EXPECT_FALSE(in.read_all()) << log.all_text();
        const QV::ATTR::Attribute* a = in.attribute("o", c.id);
        if (c.stored.empty()) {
            EXPECT_EQ(a, nullptr);
            EXPECT_TRUE(log.contains("lies outside the scene's directory")) << log.all_text();
        } else {
            ASSERT_NE(a, nullptr) << log.all_text();
            EXPECT_EQ(*reinterpret_cast<const char* const*>(a->get_values()), c.stored);
        }
    }
}

TEST(Qv_grammar, select_and_assembly_blocks)
{
    Log_capture log(0xFFF);
    Import in("instance i end instance\n"
              "select instance pick attribute visible on i nowhere i end select\n"
              "assembly room\n"
              "  file \"sub/a.qvb\"\n"
              "  box 0 0 0 1 2 3\n"
              "  motion box -1 -1 -1 1 1 1\n"
              "  visible off\n"
              "end assembly\n"
              "assembly far file \"/data/b.qvb\" end assembly\n");
    EXPECT_FALSE(in.read_all()) << log.all_text();
    const QV::SELECT::Select* select = in.get<QV::SELECT::Select>("pick");
    ASSERT_NE(select, nullptr);
    // The unknown name is dropped without leaving a gap, and a name given twice is kept twice, so
    // "i nowhere i" makes two members.
    ASSERT_EQ(select->count(), 2u);
    EXPECT_EQ(select->get(1), in.t.name_to_tag("i"));
    EXPECT_TRUE(log.contains("The select member element \"nowhere\" is undefined")) << log.all_text();
    const QV::DBASSEMBLY::Assembly* room = in.get<QV::DBASSEMBLY::Assembly>("room");
    ASSERT_NE(room, nullptr);
    // Relative names are put after the scene's directory as they stand.
    EXPECT_STREQ(room->get_file(), (::testing::TempDir() + "sub/a.qvb").c_str());
    // A box gives its minimum corner first and then the maximum, so max[1] is the 2 of "1 2 3".
    // The motion box is held apart from it.
    EXPECT_FLOAT_EQ(room->get_bbox().max[1], 2.0f);
    EXPECT_FLOAT_EQ(room->get_bbox_m().min[0], -1.0f);
    EXPECT_FALSE(boolean(in.attribute("room", IMPQV::RA_VISIBLE)));
    const QV::DBASSEMBLY::Assembly* far = in.get<QV::DBASSEMBLY::Assembly>("far");
    ASSERT_NE(far, nullptr);
    // An absolute name is kept as written for an assembly file, unlike the cache files, where it
    // is refused.
    EXPECT_STREQ(far->get_file(), "/data/b.qvb");
}

TEST(Qv_grammar, contrast_without_alpha_takes_the_mean)
{
    Import in("options o contrast 0.1 0.2 0.3 end options\noptions q contrast 1 2 3 4 end options\n");
    EXPECT_FALSE(in.read_all());
    const QV::OPTIONS::Options* o = in.get<QV::OPTIONS::Options>("o");
    const QV::OPTIONS::Options* q = in.get<QV::OPTIONS::Options>("q");
    ASSERT_NE(o, nullptr);
    ASSERT_NE(q, nullptr);
    // Without a fourth number the alpha contrast is the mean of the other three: (0.1 + 0.2 + 0.3)
    // / 3 = 0.2. A fourth number is taken as it is.
    EXPECT_FLOAT_EQ(o->get_contrast()[3], 0.2f);
    EXPECT_FLOAT_EQ(q->get_contrast()[3], 4.0f);
}

TEST(Qv_grammar, unsupported_statements_are_read_and_reported)
{
    struct Case {
        const char* text;
        const char* message; // null: read silently
    };
    // These are forms the grammar must accept although they have no effect on the scene, including
    // the bare "transform", "approximate" and "output". The light lists are tried with a name,
    // with a missing comma and with no entries.
    const Case cases[] = {
        {"camera k pass null end camera", "Multipass rendering is not implemented"},
        {"camera k stereo toein 0.5 lens volume environment end camera", nullptr},
        {"options o camera space end options", "option 'camera space' is no longer supported"},
        {"options o traversal walker end options", "traversal shaders are no longer supported"},
        {"instance i light \"l\" [ lamp1, lamp2 lamp3 ] end instance", "Light instance lists are not supported"},
        {"instance i light shadow [ ] end instance", "Light instance lists are not supported"},
        {"instance i transform end instance", "The transform w/o matrix not supported"},
        {"instance i approximate end instance", nullptr},
        {"camera k output \"rgba\" \"exr\" compress \"zip\" \"out.exr\" output end camera", nullptr},
        {"camera k output \"exr\" compress \"lzw\" \"out.exr\" end camera",
         "The compression used \"lzw\" in camera \"k\" is not a valid compression type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        Import in(c.text);
        EXPECT_FALSE(in.read_all()) << log.all_text();
        EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        // Rows without a message only check that the text parses.
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        }
    }
}

TEST(Qv_grammar, light_list_warnings_are_limited)
{
    Log_capture log(0xFFF);
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "instance i" + std::to_string(i) + " light [ x ] end instance\n";
    Import in(text);
    EXPECT_FALSE(in.read_all());
    // Eight instances each carry a light list, but the warning is expected only six times, so a
    // large scene does not flood the log.
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "Light instance lists are not supported"), 6);
}

TEST(Qv_grammar, retired_options_are_read_in_options_and_view_blocks)
{
    const char* const statements[] = {
        "scanline on", "hardware force", "hardware samples 2 3", "lens off", "displace presample on",
        "colorclip raw", "gamma 2.2", "mixed space", "shadowmap rebuild merge",
        "shadowmap window", "shadowmap bias 0.1", "caustic 3", "luminance weight 1 1 1",
        "max displace 2", "globillum scale 1 1 1", "finalgather secondary scale 1 1 1 1",
        "finalgather filter 2", "photonmap only on", "field odd", "bsp shadow on",
        "grid size 0.5", "grid resolution 1 2 3", "shading samples 3", "shadowmap motion on",
    };
    for (const char* statement : statements) {
        for (const char* block : {"options o %s end options", "frame 1 view %s end view end frame"}) {
            // Puts the statement in place of the two characters "%s", so each one is tried in an
            // options block and in the view block of a frame.
            const std::string text = std::string(block).replace(std::string(block).find("%s"), 2, statement);
            SCOPED_TRACE(text);
            Log_capture log(0xFFF);
            Import in(text);
            // The result is not checked, because only the log tells whether the statement was
            // accepted.
            in.read_all();
            EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        }
    }
    // The options-only forms are refused in a view block, and the integer filter form is
    // final gathering's alone.
    for (const char* text : {"frame 1 view motion steps 2 end view end frame",
                             "frame 1 view diagnostic bsp size end view end frame",
                             "options o globillum filter 2 end options"}) {
        SCOPED_TRACE(text);
        Log_capture log(0xFFF);
        Import in(text);
        EXPECT_FALSE(in.read());
        EXPECT_TRUE(log.contains("syntax error")) << log.all_text();
    }
    Log_capture log(0xFFF);
    // The string and the loose values after it belong to an old form. They are skipped with a
    // warning up to the next statement, and "motion steps" must then be recognised. Here it only
    // warns, while in a view block it is a syntax error.
    Import in("options o \"legacy\" 1 on 2.5 motion steps 3 end options\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_TRUE(log.contains("ignoring \"legacy\"")) << log.all_text();
    EXPECT_TRUE(log.contains("Motion steps are not supported.")) << log.all_text();
}

TEST(Qv_grammar, variables_namespaces_and_echo)
{
    Log_capture log(0xFFF);
    Scene_file file("set colour crimson\nset shape\n"
                    "namespace house\n  instance door end instance\n"
                    "  namespace room instance lamp end instance end namespace\n"
                    "end namespace\ninstance yard end instance\necho \"hello there\"\n");
    std::unique_ptr<QV::IMPEXP::Registry> registry = QV::IMPEXP::Registry::create();
    IMPQV::Import_env env(*registry);
    Editing_transaction t;
    env.set_transaction(&t);
    // The parser is used without an Importer so that its context, and with it the variables, can
    // be looked at after the parse.
    IMPQV::Parser parser(env, nullptr);
    ASSERT_TRUE(parser.open(file.path(), nullptr));
    parser.init(&t);
    // True means success here, unlike Importer::read, where true means that the step has paused.
    EXPECT_TRUE(parser.parse()) << log.all_text();
    EXPECT_TRUE(parser.is_eof());
    ASSERT_NE(parser.get_context().get_variable("colour"), nullptr);
    EXPECT_STREQ(parser.get_context().get_variable("colour"), "crimson");
    // A set statement without a value leaves the variable unset, so looking it up gives null.
    EXPECT_EQ(parser.get_context().get_variable("shape"), nullptr);
    // Open namespaces are joined with "::", so lamp is stored under both names. Once both have
    // ended, yard gets no prefix.
    for (const char* name : {"house::door", "house::room::lamp", "yard"})
        EXPECT_NE(t.name_to_tag(name), Tag()) << name;
    EXPECT_TRUE(log.has("hello there")) << log.all_text();
    // A second parse after the end is refused with a warning and succeeds.
    EXPECT_TRUE(parser.parse());
    EXPECT_TRUE(log.contains("EOF already reached")) << log.all_text();
}
