// Shader statements, shader groups and declarations: parameter blocks of every value kind,
// attachments, inline anonymous shaders, and the declaration file's includes.
#include "export_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvexport/qv_exporter.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace QV::EXPQV::TESTING;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;

namespace {

// Copies sizeof(T) raw bytes into element 0 of a new attribute, with no check against the type
// code, so T must have the size that the code and array size stand for. An array passed by
// reference keeps its full size: three floats with array_size 3 copy 12 bytes.
template <class T>
void add(ATTR::Attribute_set& set, ATTR::Type_code code, const char* name, const T& value,
         unsigned array_size = 1)
{
    ATTR::Attribute_ptr attribute(new ATTR::Attribute(code, name, array_size));
    std::memcpy(attribute->set_values(0), &value, sizeof(T));
    set.attach(attribute);
}

// Stores the declaration as "room::" plus the name. A source path is first stored as an element of
// its own, under the path itself, and the declaration then refers to it by tag. A null source
// leaves the declaration without a file, the case that the export can only list and not include.
Tag declaration(QV::DB::TESTING::Map_transaction& t, const char* name, const char* source)
{
    auto* decl = new QV::FUNCDECL::Function_decl;
    decl->set_name(name);
    if (source)
        decl->set_source_code(
            QV::DB::Typed_tag<QV::FUNCSOURCE::Function_source_code>(
                t.store(new QV::FUNCSOURCE::Function_source_code, source)));
    return t.store(decl, (std::string("room::") + name).c_str());
}

TEST(Function_writer, a_shader_statement_writes_every_value_kind_and_leaves_out_what_it_cannot)
{
    Log_capture log(0xFFF);
    Running module({{"export_beautification", QV::detail::any(true)}});
    QV::DB::TESTING::Map_transaction t;
    const Tag decl = declaration(t, "phong", "shaders/phong.kvd");
    // Shares the declaration of the main shader and sets no parameters; it is there only to be
    // attached to "diffuse" below. The expected text names it "tex", without its namespaces.
    const Tag texture_shader = t.store(new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl)),
                                       "room::lib::tex");
    auto* function = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl));
    ATTR::Attribute_set& input = function->get_input();
    add(input, ATTR::TYPE_SCALAR, "kd", 0.5f);
    add(input, ATTR::TYPE_BOOLEAN, "on", true);
    const float three[3] = {1, 2, 3};
    add(input, ATTR::TYPE_SCALAR, "weights", three, 3);
    ATTR::Attribute_ptr text(new ATTR::Attribute(ATTR::TYPE_STRING, "label"));
    text->set_value_string("a label");
    input.attach(text);
    // The inner double quotes have no written form here, so this parameter is expected to be
    // replaced by a comment in the file and a message in the log.
    ATTR::Attribute_ptr quoted(new ATTR::Attribute(ATTR::TYPE_STRING, "bad"));
    quoted->set_value_string("say \"x\"");
    input.attach(quoted);
    // A struct of a scalar and an integer.
    ATTR::Type member_a(ATTR::TYPE_SCALAR, "a"), member_b(ATTR::TYPE_INT32, "b");
    // The members form a chain through set_next, and the struct is given only the first of them.
    // The order a, b has to match the fields of the local struct whose bytes are copied in below.
    member_a.set_next(member_b);
    ATTR::Type record(ATTR::TYPE_STRUCT, "record");
    record.set_child(member_a);
    ATTR::Attribute_ptr structured(new ATTR::Attribute(ATTR::Attribute::id_create("record"), record));
    // Has the layout of the record type: a 4-byte float followed by a 4-byte integer with no gap,
    // so that one copy fills both members.
    const struct {
        float a;
        int32_t b;
    } value = {1.5f, 2};
    std::memcpy(structured->set_values(0), &value, sizeof value);
    input.attach(structured);
    // No value is set, as the attachment is what gets written: the shader's name and its output,
    // joined by a dot.
    ATTR::Attribute_ptr attached(new ATTR::Attribute(ATTR::TYPE_COLOR, "diffuse"));
    attached->add_attachment(ATTR::Attachment(nullptr, texture_shader, "result", false));
    input.attach(attached);
    ATTR::Attribute_ptr interfaced(new ATTR::Attribute(ATTR::TYPE_SCALAR, "gloss"));
    // An invalid tag together with the last argument set to true makes this an interface
    // reference, written by the name "outer_gloss" alone instead of as a shader and its output.
    interfaced->add_attachment(ATTR::Attachment(nullptr, Tag(), "outer_gloss", true));
    input.attach(interfaced);
    // The number 4711 comes from none of the store calls in this test, so the texture reference
    // has no element to name and the parameter counts as incomplete.
    add(input, ATTR::TYPE_TEXTURE2D, "gone", uint32_t(4711));
    const Tag shader = t.store(function, "room::lib::surface");

    const std::string path = temp("shader.qv");
    ASSERT_TRUE(module->export_scene(&t, {shader}, true, path.c_str(), "room"));
    const std::string text_out = read_file(path);
    // Runs from the main shader's statement to the end of the file. Searching this part for the
    // attached shader shows that its statement is not written after the one that uses it. If the
    // main statement were missing, substr would throw.
    const std::string block = text_out.substr(text_out.find("shader \"surface\""));
    EXPECT_EQ(block.find("shader \"tex\" \"::phong\"\n"), std::string::npos);
    // The attached shader comes first, as a statement of its own.
    EXPECT_LT(text_out.find("shader \"tex\" \"::phong\"\n"), text_out.find("shader \"surface\""))
        << text_out;
    // Parameters in the order of their ids; each line ends in a comma but the last.
    for (const char* line : {"shader \"surface\" \"::phong\"\n", "\t(\n", "\t\t \"kd\" 0.5",
                             "\t\t \"on\" on", "\t\t \"weights\" [ 1, 2, 3 ]",
                             "\t\t \"label\" \"a label\"",
                             "\t\t \"record\" {\n\t\t\"a\" 1.5,\n\t\t\"b\" 2 }",
                             "\t\t \"diffuse\" = \"tex.result\"",
                             "\t\t \"gloss\" = interface \"outer_gloss\"", "\n\t)\n",
                             "\t\t# Incomplete shader parameter \"bad\" will be ignored.\n",
                             "\t\t# Incomplete shader parameter \"gone\" will be ignored.\n"})
        EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
    EXPECT_EQ(block.find("end shader"), std::string::npos);
    // Cut at the closing parenthesis so that commas later in the file do not enter the count.
    const std::string params = block.substr(0, block.find("\n\t)\n"));
    // Six between the seven parameters, two in the array, one in the struct.
    EXPECT_EQ(std::count(params.begin(), params.end(), ','), 9) << params;
    // The log message gives the parameter name without quotes, unlike the comment in the file.
    EXPECT_NE(log.all_text().find("Incomplete shader parameter bad"), std::string::npos);
}

// One lens group holds both kinds of shader. The named one gets a statement of its own ahead of
// the camera and is referred to by name. The anonymous one appears inside the camera statement,
// under the name of its declaration and with its parameters, and its database name must not show
// up.
TEST(Function_writer, a_camera_group_names_shaders_or_writes_anonymous_ones_inline)
{
    Log_capture log(0xFFF);
    Running module;
    QV::DB::TESTING::Map_transaction t;
    const Tag decl = declaration(t, "lens_decl", "lens.kvd");
    const Tag bare_decl = declaration(t, "bare_decl", nullptr);
    const Tag named = t.store(new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(decl)),
                              "room::fisheye");
    auto* inline_function = new QV::FUNCTION::Function(QV::DB::Typed_tag<QV::FUNCDECL::Function_decl>(bare_decl));
    add(inline_function->get_input(), ATTR::TYPE_SCALAR, "angle", 90.0f);
    const Tag anonymous = t.store(inline_function, "room::x_anonymous_shader_1");
    auto* camera = new QV::CAMERA::Camera;
    camera->edit_lens().attach(named);
    camera->edit_lens().attach(anonymous);
    const Tag camera_tag = t.store(camera, "room::cam");
    const Tag camera_inst = t.store(new QV::INSTANCE::Instance(camera_tag), "room::cam_inst");
    auto* root = new QV::GROUP::Group;
    root->attach(camera_inst);
    const Tag top = t.store(root, "room::top");
    const Tag options = t.store(new QV::OPTIONS::Options, "room::opt");
    const std::string path = temp("lens.qv");
    // This form of the export takes a root group, a camera instance and options in place of a list
    // of elements, which is why the test builds all three around the camera.
    ASSERT_TRUE(module->export_scene(&t, top, camera_inst, options, path.c_str(), "room"));
    const std::string text = read_file(path);
    // The order of the two entries is the order in which they were attached to the lens group.
    EXPECT_NE(text.find("\tlens = \"fisheye\" \"bare_decl\" \t(\n\t\t \"angle\" 90\n\t)\n\n"),
              std::string::npos)
        << text;
    EXPECT_LT(text.find("shader \"fisheye\""), text.find("camera \"cam\""));
    EXPECT_EQ(text.find("x_anonymous_shader_1"), std::string::npos) << text;
    // Declarations: an include per source file, the others listed at the end.
    EXPECT_EQ(read_file(QV::EXPQV::get_decl_file_name(path)), "$include \"lens.kvd\"\n");
    EXPECT_NE(text.find("manually.\n#\tbare_decl\n"), std::string::npos) << text;
}

// A missing declaration does not make the export fail: it still returns true, the shader's name is
// absent from the file, and the log is where the problem shows.
TEST(Function_writer, a_shader_without_a_declaration_is_left_out_with_an_error)
{
    Log_capture log(0xFFF);
    Running module;
    QV::DB::TESTING::Map_transaction t;
    const Tag shader = t.store(new QV::FUNCTION::Function, "room::orphan");
    const std::string path = temp("orphan.qv");
    ASSERT_TRUE(module->export_scene(&t, {shader}, true, path.c_str(), "room"));
    EXPECT_EQ(read_file(path).find("orphan"), std::string::npos);
    EXPECT_NE(log.all_text().find("has no declaration"), std::string::npos) << log.all_text();
}

} // namespace

namespace {

// A list of structs is written element by element, each with the members it holds, and the
// shader read back with its declaration holds the same list.
TEST(Function_writer, a_list_of_structs_reads_back_the_same)
{
    Log_capture log(0xFFF);
    Running module;
    QV::DB::TESTING::Map_transaction first;
    const Imported scene = import_scene(module.operator->(), first, source_file("data/struct_lists.qv"));
    ASSERT_TRUE(scene.parsed) << log.all_text();
    const Tag shader = first.name_to_tag("room::two");
    ASSERT_TRUE(shader.is_valid()) << log.all_text();
    const std::string path = temp("struct_lists_out.qv");
    ASSERT_TRUE(module->export_scene(&first, {shader}, false, path.c_str(), "room"));
    const std::string written = read_file(path);
    // The end of the expected text, a closing brace, a comma and an opening brace, shows that a
    // second element follows the first within the same list.
    EXPECT_NE(written.find("\"item\" [ {\n\t\t\"gain\" 0.5,\n\t\t\"hue\" 1 0.5 0.25 1,\n\t\t\"caption\" \"key\" }, {"),
              std::string::npos)
        << written;
    // Read again after the declaration, which the file names but does not hold.
    const std::string source = read_file(source_file("data/struct_lists.qv"));
    const std::string again_path = temp("struct_lists_again.qv");
    // Keeps the source up to the shader statement, which includes the declaration, and puts the
    // exported shader in place of the original one.
    write_file(again_path, source.substr(0, source.find("shader \"two\"")) + written);
    // A fresh transaction, so the name looked up below can only come from the second import.
    QV::DB::TESTING::Map_transaction second;
    const Imported again = import_scene(module.operator->(), second, again_path);
    ASSERT_TRUE(again.parsed) << read_file(again_path) << log.all_text();
    // The record holds the list's address, so the lists are compared by what they say: a
    // second export gives the same text.
    const Tag read_back = second.name_to_tag("room::two");
    ASSERT_TRUE(read_back.is_valid()) << log.all_text();
    const std::string twice = temp("struct_lists_twice.qv");
    ASSERT_TRUE(module->export_scene(&second, {read_back}, false, twice.c_str(), "room"));
    // Both texts are masked because the time in the header differs from one export to the next.
    EXPECT_EQ(masked(read_file(twice)), masked(written));
}

} // namespace

