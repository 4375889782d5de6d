// Shader references read from scene text: the instances they define, the values of their
// arguments as stored in the instance's attributes, connections, references by name, and
// what is refused.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/options.h"
#include "scene/element/select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::ATTR::Attribute;
using QV::DB::Tag;
using QV::FUNCDECL::Function_decl;
using QV::FUNCTION::Function;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;

namespace {

// One parameter of each kind that the shader tests write, fourteen in all. Tests put this text in
// front of their own, because a reference to "base" is refused while nothing of that name is
// declared. Adding a parameter here leaves the attribute count of existing shaders alone, since
// unwritten parameters get no attribute.
const char* const declarations =
    "declare shader color \"base\" (\n"
    "  scalar s, integer up, integer down, color tint3, color rgba, vector dir,\n"
    "  transform xf, boolean flag, string label, color texture map, shader conn,\n"
    "  array integer vals, struct st { scalar x, struct inner { integer y } }, scalar spare\n"
    ")\n"
    "end declare\n";

// Attributes are keyed by an id made from the name, so the name is converted before the lookup.
// Null means the shader has no attribute of that name; tests use this to tell a dropped argument
// from one stored as 0.
const Attribute* argument(const Function* f, const char* name)
{
    return f->get_input().lookup(Attribute::id_create(name));
}
// The offset counts bytes, not elements of T: 48 with T = float starts at the thirteenth float.
// Copying with memcpy avoids reading the raw value bytes through a pointer of another type. The
// caller must keep offset and count inside the attribute's value.
template <class T>
std::vector<T> values(const Attribute* a, size_t offset, size_t count)
{
    std::vector<T> result(count);
    std::memcpy(result.data(), a->get_values() + offset, count * sizeof(T));
    return result;
}

} // namespace

TEST(Qv_shader, a_named_shader_stores_its_arguments_converted_to_the_declared_types)
{
    // The capture is created before the import, so that whatever the import logs from its
    // construction on can be checked.
    Log_capture log(0xFFF);
    // "cam" and "src" come first because "map" and "conn" refer to them by name. The list also
    // mixes in an undeclared name, a null value and a comma before the closing parenthesis, none
    // of which may stop the parse.
    Import in(std::string(declarations) +
              "camera \"cam\" end camera\n"
              "shader \"src\" \"base\" ()\n"
              "shader \"one\" \"base\" (\n"
              "  \"s\" 0.5, \"up\" 2.7, \"down\" -2.7, \"tint3\" 1 0.5 0.25, \"rgba\" 1 2 3 4,\n"
              "  \"dir\" 0 1 0, \"xf\" 1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1, \"flag\" on,\n"
              "  \"label\" \"hello\", \"map\" \"cam\", \"conn\" = \"src.result\",\n"
              "  \"vals\" [5, 6, 7], \"st\" { \"x\" 0.25, \"inner\" { \"y\" 9 } },\n"
              "  \"zz\" 1, \"spare\" null,\n"
              ")\n");
    ASSERT_TRUE(in.opened);
    // An accepted text makes read_all() return false. The log check beside it names the parse
    // failure and prints the captured messages when it does not hold.
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Function* f = in.get<Function>("one");
    ASSERT_NE(f, nullptr);
    // The instance refers to its declaration by tag, so the tag is compared with the one stored
    // under the declaration's name.
    EXPECT_EQ(Tag(f->get_decl()), in.t.name_to_tag("base"));
    EXPECT_EQ(values<float>(argument(f, "s"), 0, 1), std::vector<float>({0.5f}));
    // Fractions are cut toward zero: 2.7 becomes 2 and -2.7 becomes -2. The negative value is
    // needed here, as rounding down would give -3.
    EXPECT_EQ(argument(f, "up")->get_value_int(), 2);
    EXPECT_EQ(argument(f, "down")->get_value_int(), -2);
    // Three numbers are enough for a color. The fourth component is then 0, not 1, while "rgba"
    // below gives all four itself.
    EXPECT_EQ(values<float>(argument(f, "tint3"), 0, 4), std::vector<float>({1, 0.5f, 0.25f, 0}));
    EXPECT_EQ(values<float>(argument(f, "rgba"), 0, 4), std::vector<float>({1, 2, 3, 4}));
    EXPECT_EQ(values<float>(argument(f, "dir"), 0, 3), std::vector<float>({0, 1, 0}));
    // A transform is sixteen floats in the order written. Byte 48 is float 12, so these are the
    // last four numbers of the text, 5 6 7 1.
    EXPECT_EQ(values<float>(argument(f, "xf"), 48, 4), std::vector<float>({5, 6, 7, 1}));
    EXPECT_EQ(*argument(f, "flag")->get_values(), 1);
    // A string's value is a pointer to its characters, not the characters themselves. The value
    // bytes are therefore read as a pointer first, and that pointer is checked before the text is
    // compared.
    const char* label = *reinterpret_cast<const char* const*>(argument(f, "label")->get_values());
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label, "hello");
    // A texture argument is stored as the number of the tag it names. "cam" is a camera, so the
    // value shows that the name is resolved without asking for a texture.
    EXPECT_EQ(values<uint32_t>(argument(f, "map"), 0, 1)[0], in.t.name_to_tag("cam").get_uint());

    // A connection is kept as an attachment of the attribute. "src.result" is split at the dot:
    // the shader part becomes a tag and the rest the name of the parameter. The size is asserted
    // first because the following lines index element 0.
    const Attribute* link = argument(f, "conn");
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->get_attachments().size(), 1u);
    EXPECT_EQ(link->get_attachments()[0].get_shader(), in.t.name_to_tag("src"));
    EXPECT_STREQ(link->get_attachments()[0].get_parameter(), "result");
    EXPECT_EQ(link->get_attachments()[0].get_name(), nullptr);

    // A dynamic array's value holds the element count at byte 0 and a pointer to the elements at
    // byte 8. The numbers live in that separate block, so the pointer must be checked before three
    // of them are read.
    const Attribute* vals = argument(f, "vals");
    ASSERT_NE(vals, nullptr);
    EXPECT_EQ(values<uint32_t>(vals, 0, 1)[0], 3u);
    const int32_t* elements = *reinterpret_cast<const int32_t* const*>(vals->get_values() + 8);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(std::vector<int32_t>(elements, elements + 3), std::vector<int32_t>({5, 6, 7}));

    const Attribute* st = argument(f, "st");
    ASSERT_NE(st, nullptr);
    // lookup() takes a path that begins with the parameter's own name and writes the member's byte
    // offset. Using these offsets keeps the test free of assumptions about padding, also for the
    // member of the inner struct.
    size_t x = 0, y = 0;
    ASSERT_NE(st->get_type().lookup("st.x", &x), nullptr);
    ASSERT_NE(st->get_type().lookup("st.inner.y", &y), nullptr);
    EXPECT_EQ(values<float>(st, x, 1)[0], 0.25f);
    EXPECT_EQ(values<int32_t>(st, y, 1)[0], 9);

    // Not declared: dropped. "null": the parameter is written without a value.
    EXPECT_EQ(argument(f, "zz"), nullptr);
    // "spare" was written as null, so its attribute exists and reads as 0, whereas "zz" has none.
    // That gives fourteen attributes: fifteen names written, less the undeclared one.
    ASSERT_NE(argument(f, "spare"), nullptr);
    EXPECT_EQ(values<float>(argument(f, "spare"), 0, 1)[0], 0.0f);
    // Only the written parameters get an attribute.
    EXPECT_EQ(f->get_input().get_attributes().size(), 14u);
}

// The elements of a dynamic array of structs are gathered one by one, each starting zeroed,
// and become the array's list: members by name, texts inside an element, members not given
// left 0.
TEST(Qv_shader, a_dynamic_array_of_structs_holds_each_element_with_its_members)
{
    Log_capture log(0xFFF);
    // The second element of "two" leaves out "gain" and "caption", so anything left over from the
    // first element would show there. "bad" puts an unknown member after two good ones.
    Import in("declare shader color \"lights\" (\n"
              "  array struct item { scalar gain, color hue, string caption }\n"
              ")\nend declare\n"
              "shader \"two\" \"lights\" (\n"
              "  \"item\" [ { \"gain\" 0.5, \"hue\" 1 0.5 0.25 1, \"caption\" \"key\" },\n"
              "             { \"hue\" 0 0 1 1 } ]\n"
              ")\n"
              "shader \"bad\" \"lights\" ( \"item\" [ { \"gain\" 1, \"caption\" \"kept\", \"q\" 2 } ] )\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Function* f = in.get<Function>("two");
    ASSERT_NE(f, nullptr);
    const Attribute* item = argument(f, "item");
    ASSERT_NE(item, nullptr);
    // The count is asserted, not just expected, since the reads of element 1 below would run past
    // the block if fewer were stored.
    ASSERT_EQ(values<uint32_t>(item, 0, 1)[0], 2u) << log.all_text();
    // The elements lie one after another in a single block, reached through the pointer in the
    // array's value.
    const char* block = *reinterpret_cast<const char* const*>(item->get_values() + ATTR::DYNAMIC_ARRAY_POINTER_OFFSET);
    ASSERT_NE(block, nullptr);
    const ATTR::Type& type = item->get_type();
    // The size of one element is the step from one element to the next.
    const size_t size = type.sizeof_elem();
    // These offsets count from the start of an element, so one lookup per member serves both
    // elements. The paths start with "item", the name of the array.
    size_t a = 0, c = 0, name = 0;
    ASSERT_NE(type.lookup("item.gain", &a), nullptr);
    ASSERT_NE(type.lookup("item.hue", &c), nullptr);
    ASSERT_NE(type.lookup("item.caption", &name), nullptr);
    // Address of a member in the block: element 1's colour, for example, is at block + 1 * size +
    // c.
    auto at = [&](size_t element, size_t offset) { return block + element * size + offset; };
    // The elements are outside the attribute's own value bytes, which is where values() reads, so
    // this copies from a plain address instead.
    auto floats = [](const char* p, size_t k) {
        std::vector<float> v(k);
        std::memcpy(v.data(), p, k * sizeof(float));
        return v;
    };
    EXPECT_EQ(floats(at(0, a), 1), std::vector<float>({0.5f}));
    EXPECT_EQ(floats(at(0, c), 4), std::vector<float>({1, 0.5f, 0.25f, 1}));
    // Inside an element a string is again a pointer, so the text "key" is reached through the
    // block.
    const char* text = *reinterpret_cast<const char* const*>(at(0, name));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "key");
    // The second element names only its colour.
    EXPECT_EQ(floats(at(1, a), 1), std::vector<float>({0.0f}));
    EXPECT_EQ(floats(at(1, c), 4), std::vector<float>({0, 0, 1, 1}));
    // A caption that was not given is a null pointer, not a pointer to an empty text. Code that
    // reads such members has to test for null.
    EXPECT_EQ(*reinterpret_cast<const char* const*>(at(1, name)), nullptr);
    // An unknown member is reported; the element keeps what it was given.
    EXPECT_TRUE(log.contains("Cannot find parameter \"q\" of shader def \"bad\"")) << log.all_text();
    // The unknown "q" does not cost the element its place: the array still counts one.
    const Function* bad = in.get<Function>("bad");
    ASSERT_NE(bad, nullptr);
    ASSERT_NE(argument(bad, "item"), nullptr);
    EXPECT_EQ(values<uint32_t>(argument(bad, "item"), 0, 1)[0], 1u);
}

TEST(Qv_shader, arrays_inside_dynamic_arrays_are_nested_and_refused)
{
    Log_capture log(0xFFF);
    // Here the inner list is a member of a struct element. The form with one list directly inside
    // another, [1, [2], 3], is a case of the next test and gives the same message.
    Import in("declare shader color \"lists\" ( array struct item { array integer inner } )\nend declare\n"
              "shader \"one\" \"lists\" ( \"item\" [ { \"inner\" [1, 2] } ] )\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_TRUE(log.contains("Nested arrays are currently not supported in qv files.")) << log.all_text();
}

TEST(Qv_shader, values_of_the_wrong_kind_are_reported_and_not_written)
{
    // Each argument becomes the whole argument list of shader "one", and the message must appear
    // in the log of that case.
    struct Case {
        const char* argument;
        const char* message;
    } cases[] = {
        {"\"s\" 1 2 3", "Unexpected shader parameter value (float or int)[3], expected scalar for 's'"},
        {"\"s\" \"cam\"", "There seems to be a syntax error before element \"cam\""},
        {"\"map\" \"nowhere\"", "Using an unknown element \"nowhere\" as a shader parameter value."},
        {"\"flag\" 1", "Unexpected shader parameter value (float or int)[1], expected boolean"},
        {"\"s\" on", "Unexpected shader parameter value (boolean)[1], expected scalar"},
        {"\"conn\" = \"cam\"", "Attempt to assign a non-shader cam to a shader parameter"},
        {"\"conn\" = \"nothing\"", "Attempt to assign a non-existing shader to a shader parameter"},
        {"\"vals\" [1, [2], 3]", "Nested arrays are currently not supported in qv files."},
        {"\"vals\" []", ""},
        {"\"st\" { \"q\" 1, \"x\" 2 }", "Cannot find parameter \"q\" of shader def \"one\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Capture and import are made anew for each case, so a message or an element of one case
        // cannot satisfy the checks of another.
        Log_capture log(0xFFF);
        // The camera gives the cases a name that exists but is no shader. "nowhere" and "nothing"
        // name no element at all, which is reported differently.
        Import in(std::string(declarations) + "camera \"cam\" end camera\n" +
                  "shader \"one\" \"base\" (" + c.argument + ")\n");
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
        EXPECT_TRUE(log.contains(c.message)) << log.all_text();
        // A refused argument does not take the shader with it: the instance is stored in every
        // case.
        const Function* f = in.get<Function>("one");
        ASSERT_NE(f, nullptr);
        // The nested array drops the whole top-level array; a struct keeps its good members.
        if (const Attribute* a = argument(f, "s")) {
            EXPECT_EQ(values<float>(a, 0, 1)[0], 0.0f);
        }
        // Numbers are not turned into booleans: "flag" 1 must not be stored as on.
        if (const Attribute* a = argument(f, "flag")) {
            EXPECT_EQ(*a->get_values(), 0);
        }
        // Of the cases above, only "vals" [1, [2], 3] contains both characters. A new case with a
        // bracket and a 2 would enter this branch too and would have to leave "vals" without an
        // attribute.
        if (std::strchr(c.argument, '[') && std::strchr(c.argument, '2')) {
            EXPECT_EQ(argument(f, "vals"), nullptr);
        } else if (const Attribute* vals = argument(f, "vals")) {
            // An empty list may leave an attribute, but its count has to be 0.
            EXPECT_EQ(values<uint32_t>(vals, 0, 1)[0], 0u);
        }
        // The unknown "q" comes before "x" in the text, so the 2 stored in "x" shows that reading
        // went on after the error.
        if (const Attribute* st = argument(f, "st")) {
            size_t x = 0;
            st->get_type().lookup("st.x", &x);
            EXPECT_EQ(values<float>(st, x, 1)[0], 2.0f);
        }
    }
}

TEST(Qv_shader, references_by_name_calls_and_data)
{
    Log_capture log(0xFFF);
    // One statement for each way to refer to a shader or to data. The undeclared and unsupported
    // ones are all in a single text, so each must let the reader continue with the next.
    Import in(std::string(declarations) +
              "shader \"src\" \"base\" ()\n"
              "shader \"alias\" = \"src\"\n"
              "shader \"missing\" = \"nowhere\"\n"
              "shader \"nested\" = shader \"inner\" \"base\" (\"s\" 1)\n"
              "shader \"undeclared\" \"nodecl\" (\"s\" 1)\n"
              "call \"base\" (\"s\" 2)\n"
              "data \"blob\" tag 3 4 [ '00ff' 'aa' ]\n"
              "data \"blob2\" \"ref\"\n"
              "data \"blob3\" \"base\" (\"s\" 1,)\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    EXPECT_TRUE(log.contains("assigned shader \"nowhere\" is undefined"));
    // The message quotes the inner name although a shader is stored; "not supported" here does not
    // mean that nothing is made.
    EXPECT_TRUE(log.contains("Shader = SHADER inner NOT supported"));
    EXPECT_TRUE(log.contains("unknown shader or material \"nodecl\", not declared"));
    EXPECT_TRUE(log.contains("Shader call NOT supported."));
    // The nested reference's shader is stored under the outer statement's name.
    EXPECT_NE(in.get<Function>("nested"), nullptr);
    // A plain reference by name makes no second element, so "alias" has no tag of its own in the
    // transaction even though "src" exists.
    EXPECT_FALSE(in.t.name_to_tag("alias").is_valid());
    // Without a declaration there is nothing to convert the arguments to, and no instance is
    // stored.
    EXPECT_FALSE(in.t.name_to_tag("undeclared").is_valid());
    // The three forms of data statement are read to their end and leave no element behind.
    for (const char* name : {"blob", "blob2", "blob3"})
        EXPECT_FALSE(in.t.name_to_tag(name).is_valid()) << name;
}

TEST(Qv_shader, an_ambrel_body_scopes_its_shaders_and_names_its_root)
{
    Log_capture log(0xFFF);
    // There is a shader "a" outside and another inside "graph". Without the outer one, a
    // connection that ignored the scope could not be told from a right one.
    Import in(std::string(declarations) +
              "shader \"a\" \"base\" ()\n"
              "declare ambrel color \"graph\" ()\n"
              "  shader \"a\" \"base\" ()\n"
              "  shader \"b\" \"base\" (\"conn\" = \"a\")\n"
              "  root = \"b\"\n"
              "end declare\n"
              "declare ambrel color \"broken\" ()\n"
              "  root = \"missing\"\n"
              "end declare\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    // Elements of the body are stored under the declaration's name and "::", so the inner "a" is
    // "graph::a" and does not replace the outer "a".
    const Tag a = in.t.name_to_tag("graph::a"), b = in.t.name_to_tag("graph::b");
    ASSERT_TRUE(a.is_valid() && b.is_valid());
    const Function_decl* graph = in.get<Function_decl>("graph");
    ASSERT_NE(graph, nullptr);
    // The root is written as "b" and resolved within the body, giving the tag of "graph::b".
    EXPECT_EQ(Tag(graph->get_ambr_root()), b);
    // Inside the body a connection names the body's own shader, not the outer one.
    const Function* f = in.get<Function>("graph::b");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(argument(f, "conn"), nullptr);
    ASSERT_EQ(argument(f, "conn")->get_attachments().size(), 1u);
    // The connection gives only a shader name, without a parameter after a dot. Its tag must be
    // that of "graph::a", which differs from the tag of the outer "a".
    EXPECT_EQ(argument(f, "conn")->get_attachments()[0].get_shader(), a);
    // The message quotes the scoped name, which shows where the root was looked for. A second
    // message follows because the body ends without a root.
    EXPECT_TRUE(log.contains("assigned shader \"broken::missing\" is undefined"));
    EXPECT_TRUE(log.contains("The current ambrel \"broken\" has no valid root"));
}

TEST(Qv_shader, an_incremental_shader_replaces_the_arguments_it_names)
{
    Log_capture log(0xFFF);
    // Only "s" is written again. "up" is left out to see whether the update merges with the stored
    // arguments or starts from none.
    Import in(std::string(declarations) +
              "shader \"one\" \"base\" (\"s\" 1, \"up\" 3)\n"
              "incremental shader \"one\" \"base\" (\"s\" 2)\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Function* f = in.get<Function>("one");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(values<float>(argument(f, "s"), 0, 1)[0], 2.0f);
    // "up" still has the 3 of the first statement, so the update replaces arguments one by one and
    // keeps the others.
    EXPECT_EQ(argument(f, "up")->get_value_int(), 3);
}

TEST(Qv_shader, a_count_of_numbers_no_kind_takes_fails_the_parse)
{
    Log_capture log(0xFFF);
    // Five numbers fit neither a scalar, a vector, a color nor a transform. Values of a wrong but
    // known kind leave the shader stored; this count stops the parse before "one" is stored.
    Import in(std::string(declarations) + "shader \"one\" \"base\" (\"s\" 1 2 3 4 5)\n");
    in.read_all();
    EXPECT_TRUE(log.contains("5 numbers are no shader parameter value")) << log.all_text();
    EXPECT_FALSE(in.t.name_to_tag("one").is_valid());
}

TEST(Qv_shader, camera_select_and_instance_shader_lists)
{
    Log_capture log(0xFFF);
    // Inline shaders get numbered names per owner, while "named" is attached as it is and takes no
    // number. In "cam" the numbers are lens 0 and 1, volume 2 and output 3 and 4.
    Import in(std::string(declarations) +
              "shader \"named\" \"base\" ()\n"
              "camera \"cam\"\n"
              "  lens \"base\" ()\n"
              "  lens \"base\" () = \"named\"\n"
              "  volume \"base\" () volume\n"
              "  environment = \"named\"\n"
              "  output \"base\" ()\n"
              "  output \"rgba\" \"base\" ()\n"
              "end camera\n"
              "camera \"next\" lens \"base\" () end camera\n"
              "instance \"inst\" \"cam\" geometry \"base\" ()\n"
              "  transform \"base\" ()\n"
              "  (\"s\" 1, \"conn\" = \"named\",)\n"
              "end instance\n"
              "instance \"empty\" \"cam\" () end instance\n"
              "select instance \"sel\" \"inst\" shader = \"named\" end select\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const QV::CAMERA::Camera* cam = in.get<QV::CAMERA::Camera>("cam");
    ASSERT_NE(cam, nullptr);
    const Tag named = in.t.name_to_tag("named");
    // Copies the tags in index order, so that the comparisons below check the order of a list as
    // well as its content.
    auto list = [](const QV::GROUP::Group& g) {
        std::vector<Tag> tags;
        for (unsigned i = 0; i < g.count(); ++i)
            tags.push_back(g.get(i));
        return tags;
    };
    // Builds the name given to an inline shader, such as "cam_anonymous_shader_0", and returns its
    // tag. The tag is not valid if no such shader was stored.
    auto anonymous = [&](const char* owner, int n) {
        return in.t.name_to_tag((std::string(owner) + "_anonymous_shader_" + std::to_string(n)).c_str());
    };
    // The second lens statement adds two entries, its inline shader and then the one after the
    // equals sign.
    EXPECT_EQ(list(cam->get_lens()), std::vector<Tag>({anonymous("cam", 0), anonymous("cam", 1), named}));
    // The bare "volume" after the volume shader leaves the list empty, although that shader had
    // been given before it.
    EXPECT_TRUE(list(cam->get_volume()).empty());
    EXPECT_EQ(list(cam->get_environment()), std::vector<Tag>({named}));
    // Output shaders are made and attached nowhere.
    EXPECT_TRUE(anonymous("cam", 4).is_valid());
    const QV::CAMERA::Camera* next = in.get<QV::CAMERA::Camera>("next");
    ASSERT_NE(next, nullptr);
    // Numbering starts again at 0 for the next camera.
    EXPECT_EQ(list(next->get_lens()), std::vector<Tag>({anonymous("next", 0)}));
    EXPECT_TRUE(log.contains("geometry shaders are not supported yet"));
    EXPECT_TRUE(log.contains("The transform function is not supported. As found in instance \"inst\""));
    // The geometry shader took number 0 and the transform shader number 1: both are made although
    // each is reported as not supported.
    EXPECT_TRUE(anonymous("inst", 1).is_valid());
    const QV::SELECT::Select* sel = in.get<QV::SELECT::Select>("sel");
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->get_function(), named);
}

TEST(Qv_shader, option_shaders_are_made_and_not_attached)
{
    Log_capture log(0xFFF);
    // The contour and state statements cover a single shader, a list of two and an empty list.
    Import in(std::string(declarations) +
              "options \"opt\"\n"
              "  contour store \"base\" ()\n"
              "  contour contrast \"base\" ()\n"
              "  state \"base\" ()\n"
              "  state [\"base\" (), \"base\" ()]\n"
              "  state []\n"
              "end options\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    // The single form and the list form have messages of their own, so both are looked for.
    EXPECT_TRUE(log.contains("STATE shader_def is not supported."));
    EXPECT_TRUE(log.contains("STATE shader_def array is not supported."));
    // Options keep no name for their shaders: they are stored without one.
    EXPECT_FALSE(in.t.name_to_tag("opt_anonymous_shader_0").is_valid());
    // Shaders that are not attached do not keep the options element from being stored.
    EXPECT_NE(in.get<QV::OPTIONS::Options>("opt"), nullptr);
}

TEST(Qv_shader, integers_out_of_range_warn_and_are_clamped)
{
    // The first value is the largest 32-bit integer and must be stored exactly, without a warning.
    // 3e9 and -3e9 lie outside the range and end at its limits. -2.5 only loses its fraction,
    // which is no reason to warn.
    struct Case {
        const char* value;
        int32_t stored;
        bool warned;
    } cases[] = {
        {"2147483647", INT32_MAX, false}, {"3e9", INT32_MAX, true},   {"-3e9", INT32_MIN, true},
        {"-2.5", -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Log_capture log(0xFFF);
        Import in(std::string(declarations) + "shader \"one\" \"base\" (\"up\" " + c.value + ")\n");
        EXPECT_FALSE(in.read_all());
        const Function* f = in.get<Function>("one");
        ASSERT_NE(f, nullptr) << log.all_text();
        EXPECT_EQ(argument(f, "up")->get_value_int(), c.stored);
        // Comparing for equality checks both directions: a warning for a value in range fails the
        // test just as a missing one does.
        EXPECT_EQ(log.contains("is clamped"), c.warned) << log.all_text();
    }
}
