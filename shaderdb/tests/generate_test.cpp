/*
 * Follows a shader class from its source text to generated GLSL: checking the options, choosing a
 * primary output, repairing attachments between colours and vectors, compiling a class through an
 * instance, and serving requests made by database tag. The fixture loads the classes into the
 * manager's library; tests add nodes there, and the options name the class or node to compile.
 * Besides the returned shader, tests compare exact log texts and what was written back into the
 * options, so the log is cleared after set-up and wherever only later messages count.
 */
#include "shaderdb/shaderdb_compile.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;

namespace {

// The order and types of the outputs matter to the tests: Bend has a vector before its colour,
// Gain has a float but no colour, and Counts has integers only. Glow alone carries the brdf_type
// annotation. Adding or moving an output can change which one is chosen as primary.
const char* const CLASSES = R"(
shader Paint {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
    output:
        Color result;
    void main() { result = tint; }
};
shader Bend {
    input:
        Vector3 v = Vector3(0.0, 0.0, 0.0);
    output:
        Vector3 bent;
        Color result;
    void main() { bent = v; result = Color(v[0], v[1], v[2], 1.0); }
};
shader Gain {
    input:
        float k = 1.0;
    output:
        float alpha;
        int count;
    void main() { alpha = k; count = 1; }
};
annotation brdf_type(String name);
shader Glow {
    input:
        Vector3 tint = Vector3(0.0, 0.0, 1.0);
    output:
        Vector3 result;
    void main() { result = tint; }
} { brdf_type("Kvd_glow"); };
shader Counts {
    output:
        int a;
        int b;
    void main() { a = 1; b = 2; }
};
)";

// Classes of Korvid source in the shader database's library, and nodes wired between them.
class Generate : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        manager = dynamic_cast<Graph_library_manager*>(module->get_shaderdb());
        ASSERT_NE(manager, nullptr);
        // Loading through the transaction also stores a declaration for the classes, which is how
        // a test can later ask the manager for the tag of "Paint".
        ASSERT_TRUE(manager->load_shader_from_string(CLASSES, &t, ".kvd")) << log.all_text();
        compiler = get_vesk_access().get_compiler();
        // Drops what loading logged, so that tests which compare all messages start from an empty
        // log.
        log.clear();
    }
    VSDK::IGraph_library* library() { return manager->get_library(); }
    Interface_ptr<VSDK::IGraph_node> make(const char* class_name, const char* name)
    {
        Interface_ptr<VSDK::IGraph_node_class> node_class(library()->get_class(class_name));
        return Interface_ptr<VSDK::IGraph_node>(library()->create_node(node_class.get(), name));
    }
    // Describes the first attachment of an input as "node.output", for example "bend.bent", or
    // gives an empty string when nothing is attached. The input itself must exist, since the
    // parameter found is used unchecked.
    static std::string fed_by(VSDK::IGraph_node* node, const char* input)
    {
        Interface_ptr<VSDK::IParameter_iterator> parameter = find_parameter(node, 0, input);
        Interface_ptr<VSDK::IAttachment_iterator> attachments(parameter->get_attachments());
        attachments->to_first();
        if (attachments->at_end())
            return "";
        Interface_ptr<VSDK::IGraph_node> target(attachments->get_target_node());
        return std::string(target->get_name()) + "." + attachments->get_target_name();
    }
    Interface_ptr<VSDK::ICompiler_options> options(const char* name, const char* type = "surface")
    {
        Interface_ptr<VSDK::ICompiler_options> made(compiler->create_options());
        made->set("shader_name", name);
        made->set("shader_type", type);
        return made;
    }

    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<Shaderdb_module> module;
    Graph_library_manager* manager = nullptr;
    DB::TESTING::Map_transaction t;
    VSDK::IVesk_compiler* compiler = nullptr;
};

TEST_F(Generate, invalid_options_are_refused)
{
    struct Case {
        const char* name;
        const char* type;
    };
    // A null name means the option is never set, which must be refused just like an empty one.
    // "lights" stands for a type that is given but not accepted.
    const std::vector<Case> cases = {{"", "surface"}, {"Paint", ""}, {"Paint", "lights"}, {nullptr, "surface"}};
    Vesk_block block;
    for (const Case& c : cases) {
        log.clear();
        Interface_ptr<VSDK::ICompiler_options> o(compiler->create_options());
        if (c.name)
            o->set("shader_name", c.name);
        o->set("shader_type", c.type);
        EXPECT_EQ(generate_korvid_shader("GL", compiler, o.get(), library(), nullptr), nullptr);
        EXPECT_EQ(log.texts(LOG::SEV_WARNING), std::vector<std::string>{"Invalid compile options for Korvid compiler."});
    }
    log.clear();
    // These options are well formed, so they pass the first check and fail later, at the lookup in
    // the library, with a different warning.
    Interface_ptr<VSDK::ICompiler_options> unknown = options("Nothing_of_that_name");
    EXPECT_EQ(generate_korvid_shader("GL", compiler, unknown.get(), library(), nullptr), nullptr);
    EXPECT_EQ(log.texts(LOG::SEV_WARNING), std::vector<std::string>{"Invalid shader name to compile 'Nothing_of_that_name'"});
}

TEST_F(Generate, primary_outputs)
{
    Vesk_block block;
    struct Case {
        const char* shader;
        const char* preset;
        const char* primary;
    };
    const std::vector<Case> cases = {
        {"Bend", nullptr, "result"},   // the output named result, though another comes first
        {"Gain", nullptr, "alpha"},    // no colour: the first floating output
        {"Counts", nullptr, "result"}, // nothing fits
        {"Paint", "tint", "tint"},     // the caller's choice stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        Interface_ptr<VSDK::ICompiler_options> o = options(c.shader);
        if (c.preset)
            o->set("primary_output", c.preset);
        Interface_ptr<VSDK::IGenerated_shader> shader(generate_korvid_shader("GL", compiler, o.get(), library(), nullptr));
        // The choice is read back from the options, into which the generator writes it. The shader
        // itself is not checked, because Counts ends up with "result", a name it has no output
        // for.
        EXPECT_STREQ(o->get("primary_output"), c.primary);
    }
}

TEST_F(Generate, typed_parts_of_outputs)
{
    Vesk_block block;
    VSDK::IVesk_graph* graph = get_vesk_access().get_graph();
    Interface_ptr<VSDK::IType> color(graph->create_type_color());
    Interface_ptr<VSDK::IType> number(graph->create_type_atomic(VSDK::IType_atomic::CODE_FLOAT));
    Interface_ptr<VSDK::IType> whole(graph->create_type_atomic(VSDK::IType_atomic::CODE_INT));
    Interface_ptr<VSDK::IType> info(graph->create_type_struct("Info"));
    // The float comes before the colour, so the search for a colour has to pass over a field that
    // does not fit, while the search for a number stops at the first.
    info->as_struct()->add_field(number.get(), "alpha");
    info->as_struct()->add_field(color.get(), "tint");
    // For an array the path leads to the first element, "p[0]".
    Interface_ptr<VSDK::IType> list(graph->create_type_array(color.get(), 3));
    struct Case {
        VSDK::IType* type;
        bool want_color;
        bool found;
        const char* path;
    };
    const std::vector<Case> cases = {
        {info.get(), true, true, "p.tint"}, {info.get(), false, true, "p.alpha"}, {list.get(), true, true, "p[0]"},
        {whole.get(), false, false, ""},    {nullptr, true, false, ""},
    };
    for (const Case& c : cases) {
        std::string found;
        // The path grows from the prefix "p". When nothing fits, as with an integer or a null
        // type, the result is false and the string stays empty.
        EXPECT_EQ(DETAIL::recursive_find_typed_param(c.want_color, c.type, "p", found), c.found);
        EXPECT_EQ(found, c.path);
    }
}

TEST_F(Generate, colour_and_vector_attachments_get_converters)
{
    Vesk_block block;
    Interface_ptr<VSDK::IGraph_node> paint = make("Paint", "paint");
    Interface_ptr<VSDK::IGraph_node> bend = make("Bend", "bend");
    Interface_ptr<VSDK::IGraph_node> again = make("Paint", "again");
    Interface_ptr<VSDK::IGraph_node> gain = make("Gain", "gain");
    ASSERT_TRUE(paint && bend && again && gain);
    // The chain is paint to bend to again, with one mismatch in each direction: a colour feeds the
    // vector v, and the vector bent feeds the colour tint.
    ASSERT_TRUE(bend->set_input_attachment("v", paint.get(), "result"));
    ASSERT_TRUE(again->set_input_attachment("tint", bend.get(), "bent"));
    // A node already bears the first converter name.
    Interface_ptr<VSDK::IGraph_node> squatter = make("Gain", "again_conv_1");

    DETAIL::Fix_shader_graph_attachments repair(compiler, library());
    // The walk starts at the named node and goes against the flow of data, so bend, which feeds
    // again, is recorded before paint, which feeds bend.
    ASSERT_TRUE(repair.analyze_shader_graph("again"));
    EXPECT_EQ(repair.get_mismatch_count(), 2u);
    ASSERT_EQ(repair.get_attachments().size(), 2u) << "each attachment is recorded once";
    EXPECT_EQ(repair.get_attachments()[0].from_node, "bend");
    EXPECT_EQ(repair.get_attachments()[1].from_node, "paint");
    repair.fix_attachments();

    // Converter names count up from the root node's name. Number 1 is taken by the extra node, so
    // the first repair gets 2 and the second 3. A converter is fed through x and read through y.
    EXPECT_EQ(fed_by(again.get(), "tint"), "again_conv_2.y");
    EXPECT_EQ(fed_by(bend.get(), "v"), "again_conv_3.y");
    Interface_ptr<VSDK::IGraph_node> first(library()->get_node("again_conv_2"));
    Interface_ptr<VSDK::IGraph_node> second(library()->get_node("again_conv_3"));
    ASSERT_TRUE(first && second);
    // The class follows the direction of the mismatch: the first attachment leads from a vector to
    // a colour, the second from a colour to a vector.
    EXPECT_STREQ(Interface_ptr<VSDK::IGraph_node_class>(first->get_class())->get_class_name(),
                 "_convert_vector3_to_color");
    EXPECT_STREQ(Interface_ptr<VSDK::IGraph_node_class>(second->get_class())->get_class_name(),
                 "_convert_color_to_vector3");
    // The converters sit between the old partners: each takes over the source that the input had
    // before.
    EXPECT_EQ(fed_by(first.get(), "x"), "bend.bent");
    EXPECT_EQ(fed_by(second.get(), "x"), "paint.result");

    // Nothing is left to repair, and the library stays as it is.
    const int nodes = library()->get_node_count();
    DETAIL::Fix_shader_graph_attachments twice(compiler, library());
    // With the converters in place both ends of every link agree in type, so a second analysis
    // reports nothing to do. Running the repair again must not pile up further nodes.
    EXPECT_FALSE(twice.analyze_shader_graph("again"));
    EXPECT_EQ(library()->get_node_count(), nodes);

    // A float fed from a colour is recorded but not converted.
    Interface_ptr<VSDK::IGraph_node> colour = make("Paint", "colour");
    ASSERT_TRUE(gain->set_input_attachment("k", colour.get(), "result.r"));
    // Both ends are colours here, so this link needs no converter.
    ASSERT_TRUE(colour->set_input_attachment("tint", bend.get(), "result"));
    DETAIL::fix_shadergraph_attachments(compiler, library(), "gain");
    EXPECT_EQ(fed_by(gain.get(), "k"), "colour.result.r");
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0) << log.all_text();
}

TEST_F(Generate, switch_options_read_false_as_off)
{
    Vesk_block block;
    Interface_ptr<VSDK::IGraph_node> paint = make("Paint", "painted");
    Interface_ptr<VSDK::ICompiler_options> off = options("painted");
    // The option is present but says "false". Testing only whether it is set would wrongly start a
    // complete-material compile.
    off->set("compile_as_material", "false");
    Interface_ptr<VSDK::IGenerated_shader> shader(generate_korvid_shader("GL", compiler, off.get(), library(), nullptr));
    EXPECT_TRUE(shader) << log.all_text();
    EXPECT_STREQ(off->get("shader_name"), "painted");
    EXPECT_TRUE(log.texts(LOG::SEV_INFO).empty()) << "no complete-material compile";

    Interface_ptr<VSDK::ICompiler_options> on = options("painted");
    on->set("compile_as_material", "true");
    Interface_ptr<VSDK::IGenerated_shader> group(generate_korvid_shader("GL", compiler, on.get(), library(), nullptr));
    // The list holds this one message because the first compile logged no info. Only the message
    // is checked here, not the returned group.
    EXPECT_EQ(log.texts(LOG::SEV_INFO), std::vector<std::string>{"Compiling complete material 'painted' (surface)."});
}

TEST_F(Generate, a_class_compiles_through_one_instance)
{
    Vesk_block block;
    // The second round meets the instance that the first one left in the library, and has to
    // compile all the same instead of failing over the name.
    for (int i = 0; i < 2; ++i) {
        Interface_ptr<VSDK::ICompiler_options> o = options("Glow");
        o->set("compile_as_brdf_class", "1");
        Interface_ptr<VSDK::IGenerated_shader> shader(generate_korvid_shader("GL", compiler, o.get(), library(), nullptr));
        EXPECT_TRUE(shader) << log.all_text();
        // The switch was given as "1" and reads back as "true", so the generator writes it in one
        // fixed form.
        EXPECT_STREQ(o->get("compile_as_brdf_class"), "true");
    }
    // The instance is named after its class with a fixed prefix and stays in the library after the
    // compile.
    Interface_ptr<VSDK::IGraph_node> instance(library()->get_node("shdb_decl_inst_Glow"));
    EXPECT_TRUE(instance);
}

TEST_F(Generate, requests_through_the_manager)
{
    const Tag paint_decl = manager->get_tag_from_shader("Paint");
    ASSERT_TRUE(paint_decl.is_valid());
    const Tag paint = t.store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(paint_decl)), "paint_fn");
    // A function without a declaration, so there is no class behind it to compile.
    const Tag stray = t.store(new FUNCTION::Function, "stray");
    const Tag source = t.store(new FUNCSOURCE::Function_source_code, "src");

    Shaderdb_options request;
    request.set_opt_shader_tag(paint);
    request.set_opt_shader_type("surface");
    // Source code is the wrong kind of element for an environment shader. The shader tag itself is
    // fine, so the failure below comes from the environment alone.
    request.set_opt_environment_tag(source);
    EXPECT_EQ(manager->generate_shader(&t, "GL", request), nullptr);
    // The order counts: the missing name is reported first, then the environment tag is rejected,
    // and the last line sums up why no shader results.
    EXPECT_EQ(log.texts(LOG::SEV_WARNING),
              (std::vector<std::string>{
                  "shader name was not set " + get_shader_inst_name(&t, paint),
                  "Graph_library_manager: can only generate shaders from tags of functions or function declarations.",
                  "environment shader tag load failed", "Could not find all shaders to compile with Korvid."}));
    EXPECT_TRUE(request.get_opt_shader_name().empty()) << "the caller's request is not changed";

    log.clear();
    request.set_opt_environment_tag(Tag());
    // The name in the request is still empty, so the tag alone is enough to find the shader.
    Interface_ptr<VSDK::IGenerated_shader> shader(manager->generate_shader(&t, "GL", request));
    ASSERT_TRUE(shader) << log.all_text();
    EXPECT_GE(shader->get_source_code_count(), 2);

    struct Case {
        Tag tag;
        bool compilable;
        std::string message;
    };
    // Elements stored under a name are reported with tag and name, while tag 0 has no name to add.
    // An instance and its declaration are equally compilable, and success leaves the message
    // empty.
    const std::vector<Case> cases = {
        {Tag(), false, "Invalid shader tag tag:0."},
        {stray, false, "Invalid shader declaration tag. tag:" + std::to_string(stray.get_uint()) + " name:'stray'."},
        {source, false, "Invalid type of shader tag tag:" + std::to_string(source.get_uint()) + " name:'src'."},
        {paint, true, ""},
        {paint_decl, true, ""},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(manager->is_shader_compilable(c.tag, &t, &message), c.compilable);
        EXPECT_EQ(message, c.message);
        // Tags that cannot be compiled simply answer false here. Paint answers false too, as its
        // class lacks the annotation that Glow has.
        EXPECT_FALSE(manager->is_brdf_shader(c.tag, &t));
    }
    EXPECT_TRUE(manager->is_brdf_shader(manager->get_tag_from_shader("Glow"), &t));
}

} // namespace
