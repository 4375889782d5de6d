// Shader declarations read from scene text: the output and input attributes they give the
// declaration element, their defaults, and which declaration is kept when a name repeats.
#include "impexp/qvtext/shader_decl.h"
#include "impexp/qvtext/values_container.h"
#include "impexp/qvtext/qv_context.h"
#include "impexp/qvtext/qv_parser.h"
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::ATTR::Attribute;
using QV::ATTR::Type;
using QV::DB::Tag;
using QV::FUNCDECL::Function_decl;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;
namespace IMPQV = QV::IMPQV;

namespace {

const Attribute* input(const Function_decl* decl, const char* name)
{
    // The result is null when the declaration has no such parameter, and the tests use that to
    // show a parameter is absent.
    return decl->get_input().lookup(Attribute::id_create(name));
}
const Attribute* output(const Function_decl* decl)
{
    // The result of a declaration is stored as an output attribute under this fixed name, whatever
    // the shader is called.
    return decl->get_output().lookup(Attribute::id_create("OUT_PARAM"));
}
// The offset is in bytes and the count in floats, so an offset from Type::lookup can be passed
// straight in. The caller must keep the range inside the attribute's value, as nothing is checked
// here.
std::vector<float> floats(const Attribute* a, size_t offset, size_t count)
{
    std::vector<float> result(count);
    std::memcpy(result.data(), a->get_values() + offset, count * sizeof(float));
    return result;
}
// "name:code" for each member of a struct type, in order.
std::string members(const Type& type)
{
    std::string text;
    // Only direct members are visited. A nested struct shows up as one entry with its own code, as
    // in "inner:27", and each entry ends in a space that the expected strings must repeat.
    for (const Type* m = type.get_child(); m; m = m->get_next())
        text += m->get_name() + ":" + std::to_string(int(m->get_code())) + " ";
    return text;
}

} // namespace

TEST(Qv_declaration, the_shader_form_stores_inputs_with_their_types_and_defaults)
{
    Log_capture log(0xFFF);
    // The parameter list ends in a comma on purpose: it has to be accepted without adding an
    // eighth input. The clauses after the list must be read as well, although only the parameters
    // and the result are checked.
    Import in("declare shader color \"phong\" (\n"
              "  scalar s default 1 2.5,\n"
              "  integer count default 1 2 3,\n"
              "  const boolean flag default on,\n"
              "  color tint default 0.5 0.25 1,\n"
              "  color texture map,\n"
              "  shader other,\n"
              "  transform xf,\n"
              ")\n"
              "  version 2\n"
              "  apply material, lens\n"
              "  hardware (vertex \"v.glsl\", fragment \"f.glsl\")\n"
              "  derivative 1 2\n"
              "end declare\n");
    ASSERT_TRUE(in.opened);
    // False only says that no pause is pending. Bad input also ends a read with false, so the log
    // has to be searched for a syntax error separately.
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    const Function_decl* decl = in.get<Function_decl>("phong");
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->get_name(), "phong");
    ASSERT_NE(output(decl), nullptr);
    EXPECT_EQ(output(decl)->get_type_code(), ATTR::TYPE_COLOR);

    const Attribute* s = input(decl, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_type_code(), ATTR::TYPE_SCALAR);
    // Two scalars for one scalar member: the first fills it.
    EXPECT_EQ(floats(s, 0, 1), std::vector<float>({1.0f}));
    const Attribute* n = input(decl, "count");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->get_type_code(), ATTR::TYPE_INT32);
    // Three numbers were given for a single integer. The first is kept and the others are ignored.
    EXPECT_EQ(n->get_value_int(), 1);
    const Attribute* b = input(decl, "flag");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->is_const());
    // A boolean takes one byte in the value block, and "on" is stored as 1.
    EXPECT_EQ(*b->get_values(), 1);
    const Attribute* c = input(decl, "tint");
    ASSERT_NE(c, nullptr);
    // A colour holds four floats but the default gave three, so the last one stays 0.
    EXPECT_EQ(floats(c, 0, 4), std::vector<float>({0.5f, 0.25f, 1.0f, 0.0f}));
    ASSERT_NE(input(decl, "map"), nullptr);
    EXPECT_EQ(input(decl, "map")->get_type_code(), ATTR::TYPE_TEXTURE2D);
    EXPECT_EQ(input(decl, "other")->get_type_code(), ATTR::TYPE_TAG);
    EXPECT_FALSE(input(decl, "other")->is_const());
    // Without a default the value is all zeros, which for a transform means a zero matrix and not
    // the identity.
    EXPECT_EQ(floats(input(decl, "xf"), 0, 16), std::vector<float>(16, 0.0f));
    EXPECT_EQ(decl->get_input().get_attributes().size(), 7u);
}

TEST(Qv_declaration, results)
{
    // The result type may be left out, which gives a colour. In "shader shader" the first word
    // picks the form of the declaration and the second is the result type, stored as a tag.
    struct Case {
        const char* text;
        int code;
        const char* members;
    } cases[] = {
        {"declare \"d\" ()\n", ATTR::TYPE_COLOR, ""},
        {"declare scalar \"d\" ()\n", ATTR::TYPE_SCALAR, ""},
        {"declare shader shader \"d\" () end declare\n", ATTR::TYPE_TAG, ""},
        // Only the named members; the struct the result is written as is no member.
        {"declare shader struct { color a, scalar bb } \"d\" () end declare\n", ATTR::TYPE_STRUCT,
         "a:19 bb:6 "},
        {"declare struct { shader s } \"d\" ()\n", ATTR::TYPE_STRUCT, "s:18 "},
        {"declare ambrel struct { data x, vector vec } \"d\" () end declare\n", ATTR::TYPE_STRUCT,
         "x:18 vec:8 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Log_capture log(0xFFF);
        Import in(c.text);
        EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
        const Function_decl* decl = in.get<Function_decl>("d");
        ASSERT_NE(decl, nullptr);
        // A struct result is still one output attribute. Its members are found inside the type and
        // not as outputs of their own.
        ASSERT_EQ(decl->get_output().get_attributes().size(), 1u);
        ASSERT_NE(output(decl), nullptr);
        EXPECT_EQ(int(output(decl)->get_type_code()), c.code);
        EXPECT_EQ(members(output(decl)->get_type()), c.members);
        EXPECT_EQ(decl->get_input().get_attributes().size(), 0u);
    }
}

TEST(Qv_declaration, struct_and_array_parameters_nest_with_dotted_defaults)
{
    Log_capture log(0xFFF);
    Import in("declare \"d\" (\n"
              "  const struct s { scalar x default 0.5, struct inner { integer y default 7 } },\n"
              "  array integer vals default 1 2,\n"
              "  array struct item { color tint, scalar wt default 3 },\n"
              "  scalar after default 2\n"
              ")\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    const Function_decl* decl = in.get<Function_decl>("d");
    ASSERT_NE(decl, nullptr);
    const Attribute* s = input(decl, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_type_code(), ATTR::TYPE_STRUCT);
    EXPECT_TRUE(s->is_const());
    EXPECT_EQ(members(s->get_type()), "x:6 inner:27 ");
    size_t offset = 0;
    // The path starts with the struct's own name, and lookup sets offset to the member's byte
    // position in the value. Nested members add one dotted part for each level.
    ASSERT_NE(s->get_type().lookup("s.x", &offset), nullptr);
    EXPECT_EQ(floats(s, offset, 1), std::vector<float>({0.5f}));
    ASSERT_NE(s->get_type().lookup("s.inner.y", &offset), nullptr);
    int32_t y = 0;
    std::memcpy(&y, s->get_values() + offset, 4);
    EXPECT_EQ(y, 7);

    const Attribute* vals = input(decl, "vals");
    ASSERT_NE(vals, nullptr);
    // An array parameter reports the type of its elements, not an array code. Its size of 0 stands
    // although the text lists two default values.
    EXPECT_EQ(vals->get_type_code(), ATTR::TYPE_INT32);
    EXPECT_EQ(vals->get_arraysize(), 0u);
    const Attribute* item = input(decl, "item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_type_code(), ATTR::TYPE_STRUCT);
    EXPECT_EQ(item->get_arraysize(), 0u);
    EXPECT_EQ(members(item->get_type()), "tint:19 wt:6 ");
    // The defaults inside arrays are dropped; the ones after them are not.
    EXPECT_EQ(floats(input(decl, "after"), 0, 1), std::vector<float>({2.0f}));
}

TEST(Qv_declaration, a_repeated_name_keeps_the_first_declaration)
{
    Log_capture log(0xFFF);
    // The second text must be read to its end even though it is not kept, or the statement after
    // it would fail to parse. The third shows that a data declaration stores no element.
    Import in("declare shader \"d\" (scalar a) end declare\n"
              "declare shader \"d\" (scalar bb) scanline on end declare\n"
              "declare data \"nothing\" (scalar a) version 3 end declare\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    const Function_decl* decl = in.get<Function_decl>("d");
    ASSERT_NE(decl, nullptr);
    EXPECT_NE(input(decl, "a"), nullptr);
    EXPECT_EQ(input(decl, "bb"), nullptr);
    EXPECT_TRUE(log.contains("Shader/Ambr d already declared. Using first declaration."));
    EXPECT_FALSE(in.t.name_to_tag("nothing").is_valid());
}

TEST(Qv_declaration, a_shader_form_loads_the_declaration_source_first)
{
    // The reader registered for shader sources is asked for the name with ".kvd".
    struct Recorder : QV::IMPEXP::Reader_callback {
        // Points at a list owned by the test, which must be set before the callback runs. The
        // lists are declared ahead of the registry, so they outlive it.
        std::vector<std::string>* names;
        bool handle(QV::DB::Transaction*, const char* name, Tag tag) override
        {
            names->push_back(std::string(name) + " " + std::to_string(tag.get_uint()));
            return true;
        }
    };
    std::vector<std::string> kvd_names, ambrel_names;
    auto registry = QV::IMPEXP::Registry::create();
    auto* kvd = new Recorder;
    kvd->names = &kvd_names;
    registry->register_cb(kvd, "kvd");
    auto* ambrel = new Recorder;
    ambrel->names = &ambrel_names;
    registry->register_cb(ambrel, "qv_ambr");
    IMPQV::Import_env env(*registry);
    // This context tag is what the readers are handed, which is why each recorded name ends in 5.
    env.set_path_context(Tag(5));
    QV::DB::TESTING::Map_transaction transaction;
    env.set_transaction(&transaction);
    IMPQV::Context context(env);
    context.init(&transaction);
    IMPQV_TESTING::Scene_file file("declare shader \"lit\" () end declare\n"
                                   "declare ambrel \"graph\" () end declare\n");
    ASSERT_TRUE(context.push_file(file.path()));
    // The parser function is called directly, without an Importer, so the test can supply its own
    // registry. Zero means the parse succeeded.
    EXPECT_EQ(IMPQV::qv_yyparse(context), 0);
    // The shader form asks the "kvd" reader for its name with the suffix added, while the ambrel
    // form passes the bare name to the other reader. Both declarations must still be stored.
    EXPECT_EQ(kvd_names, std::vector<std::string>({"lit.kvd 5"}));
    EXPECT_EQ(ambrel_names, std::vector<std::string>({"graph 5"}));
    EXPECT_TRUE(transaction.name_to_tag("lit").is_valid());
    EXPECT_TRUE(transaction.name_to_tag("graph").is_valid());
}

TEST(Qv_declaration, broken_declarations_are_syntax_errors_without_leaks)
{
    // Each text breaks one rule: an unclosed parameter list, a comma after the last struct member,
    // an array without an element type, a gui clause without braces, parameters without commas, a
    // control without a name, and an apply clause in a data declaration. A trailing comma is fine
    // in a parameter list but not in a struct.
    const char* texts[] = {
        "declare shader \"d\" (scalar a default 1 end declare\n",
        "declare shader \"d\" (struct s { scalar a, }) end declare\n",
        "declare \"d\" (array)\n",
        "declare shader \"d\" () gui end declare\n",
        "gui (aa bb cc) { }\n",
        "gui { control }\n",
        "declare data \"d\" (scalar a) version 1 apply lens end declare\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Log_capture log(0xFFF);
        Import in(text);
        in.read_all();
        EXPECT_TRUE(log.contains("syntax error"));
    }
}

TEST(Qv_declaration, nesting_past_the_limit_is_refused_but_read)
{
    // Builds "struct s0 {struct s1 {" and so on for 40 levels, then one scalar and 40 closing
    // braces. The parameter y comes after all of them.
    std::string text = "declare \"d\" (";
    for (int i = 0; i < 40; ++i)
        text += "struct s" + std::to_string(i) + " {";
    text += "scalar x";
    for (int i = 0; i < 40; ++i)
        text += "}";
    text += ", scalar y default 4)\n";
    Log_capture log(0xFFF);
    Import in(text);
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    const Function_decl* decl = in.get<Function_decl>("d");
    ASSERT_NE(decl, nullptr);
    EXPECT_TRUE(log.contains("nests deeper than"));
    ASSERT_NE(input(decl, "s0"), nullptr);
    // That y gets its own default of 4 shows that the braces past the limit were still matched and
    // that the reader was back at the outer parameter list.
    EXPECT_EQ(floats(input(decl, "y"), 0, 1), std::vector<float>({4.0f}));
}

TEST(Values_container, kinds_and_growth)
{
    Log_capture log(0xFFF);
    Type scalars(ATTR::TYPE_ARRAY, "a");
    // For an array the container's kind follows the child type, so this one holds floats.
    scalars.set_child(Type(ATTR::TYPE_SCALAR, "a", 0));
    std::unique_ptr<IMPQV::Values_container> f(IMPQV::Values_container::create(&scalars));
    ASSERT_NE(f, nullptr);
    const Type member(ATTR::TYPE_COLOR, "ignored");
    // A hundred values make the storage grow, and the last one is read back. The colour member and
    // the offset of 40 must be ignored here: each call adds one float. Since v ends with each
    // pass, the container has to copy it.
    for (int i = 0; i < 100; ++i) {
        const float v = float(i);
        f->add_value(&v, &member, 40);
    }
    ASSERT_EQ(f->get_count(), 100u);
    EXPECT_EQ(static_cast<const float*>(f->get_values())[99], 99.0f);

    const Type ints(ATTR::TYPE_INT32);
    std::unique_ptr<IMPQV::Values_container> n(IMPQV::Values_container::create(&ints));
    for (int32_t v : {1, 2, 3})
        n->add_value(&v, nullptr, 0);
    // After a clear the next value must land at index 0, with nothing left of 1, 2 and 3.
    n->clear();
    EXPECT_EQ(n->get_count(), 0u);
    const int32_t four = 4;
    n->add_value(&four, nullptr, 0);
    ASSERT_EQ(n->get_count(), 1u);
    EXPECT_EQ(static_cast<const int32_t*>(n->get_values())[0], 4);

    const Type shader(ATTR::TYPE_SHADER);
    EXPECT_NE(std::unique_ptr<IMPQV::Values_container>(IMPQV::Values_container::create(&shader)),
              nullptr);
    const Type text(ATTR::TYPE_STRING);
    // An unhandled type gives null along with a message, and a null type gives null too, so
    // callers have to test the result.
    EXPECT_EQ(IMPQV::Values_container::create(&text), nullptr);
    EXPECT_TRUE(log.contains("Type string is still not handled in Values_container::create()"));
    EXPECT_EQ(IMPQV::Values_container::create(nullptr), nullptr);
}

TEST(Values_container, struct_elements_take_members_at_their_offsets)
{
    Type s(ATTR::TYPE_STRUCT, "s");
    Type w(ATTR::TYPE_SCALAR, "w");
    w.set_next(Type(ATTR::TYPE_COLOR, "c"));
    s.set_child(w);
    size_t color_offset = 0, scalar_offset = 0;
    // The offsets are taken from the type instead of being worked out by hand, because members may
    // be padded. The values are checked at these same offsets below.
    const Type* c = s.lookup("s.c", &color_offset);
    const Type* scalar = s.lookup("s.w", &scalar_offset);
    ASSERT_TRUE(c && scalar);
    std::unique_ptr<IMPQV::Values_container> block(IMPQV::Values_container::create(&s));
    ASSERT_NE(block, nullptr);
    const float colour[4] = {1, 2, 3, 4};
    block->add_value(colour, c, color_offset); // no element yet: dropped
    block->start_element();
    block->add_value(colour, c, color_offset);
    block->start_element();
    const float weight = 9;
    block->add_value(&weight, scalar, scalar_offset);
    // A member past the element's end is not stored.
    block->add_value(colour, c, s.sizeof_elem());
    // Only start_element adds to the count. Neither the value dropped before the first element nor
    // the one past the end makes an element.
    ASSERT_EQ(block->get_count(), 2u);
    const size_t size = s.sizeof_elem();
    const auto* bytes = static_cast<const unsigned char*>(block->get_values());
    float got[4];
    std::memcpy(got, bytes + color_offset, sizeof got);
    EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>({1, 2, 3, 4}));
    float zero;
    std::memcpy(&zero, bytes + scalar_offset, 4);
    EXPECT_EQ(zero, 0.0f);
    // Elements lie sizeof_elem bytes apart, so the second begins at size. Members that were not
    // given a value read as zero: the scalar of the first element and the colour of the second.
    std::memcpy(got, bytes + size + color_offset, sizeof got);
    EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>(4, 0.0f));
    float nine;
    std::memcpy(&nine, bytes + size + scalar_offset, 4);
    EXPECT_EQ(nine, 9.0f);
}

TEST(Qv_declaration, gui_blocks_are_read_and_dropped)
{
    Log_capture log(0xFFF);
    // Covers the loose forms of a gui block: no name, parameters with no value or several, a comma
    // at the end or alone in the brackets, and controls inside controls. The same block is also
    // read as a clause of both declaration forms.
    Import in("gui \"top\" (aa, bb on, cc 1 2 3 4, dd \"ee\",) {\n"
              "  control \"x\" \"y\" (,) { control \"inner\" (pp 1, qq 2) (,) }\n"
              "}\n"
              "gui { }\n"
              "declare shader \"d\" () gui \"g\" { control \"k\" } end declare\n"
              "declare data \"blob\" () gui (aa) { } end declare\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("syntax error")) << log.all_text();
    EXPECT_NE(in.get<Function_decl>("d"), nullptr);
    EXPECT_FALSE(in.t.name_to_tag("top").is_valid());
}
