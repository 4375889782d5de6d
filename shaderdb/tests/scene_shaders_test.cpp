/*
 * Builds scenes of function declarations, instances and materials in a test transaction and checks
 * what the tree loader makes of them in the shader library. The fixture's helpers store elements
 * and join them by attachments, which are added after both ends exist, so cycles can be built as
 * well. A load compiles the declarations, creates nodes named after the instances and wires them
 * as the attachments say. The tests then read nodes, values and messages back from the library and
 * the log. The last two tests need no scene: they check the search for matching struct members and
 * the stack of open nodes.
 */
#include "shaderdb/shaderdb_tree.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_detail.h"
#include "shaderdb/shaderdb_mgr.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;

namespace {

const char* const SCALE = R"(
shader Scale {
    input:
        float x = 1.0;
        float gain = 2.0;
    output:
        float result;
    void main()
    {
        result = x * gain;
    }
};
)";

// Replaces the five characters of the class name, which is the first and sole "Scale" in the text,
// so each test can compile the same body under a name of its own.
std::string source_of(const char* name)
{
    std::string text = SCALE;
    text.replace(text.find("Scale"), 5, name);
    return text;
}

// Scenes of declarations, instances and materials, made as a scene importer makes them.
class Scene_shaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        ASSERT_EQ(module.get_status(), SYSTEM::INITIALIZED);
        manager = dynamic_cast<Graph_library_manager*>(module->get_shaderdb());
        ASSERT_NE(manager, nullptr);
    }

    // Stores shader text as its own element, which a declaration refers to by tag. The type says
    // how to read the text: ".kvd" as source, ".xkvd" as a library.
    Tag source(const std::string& text, const char* type = ".kvd", const char* name = nullptr)
    {
        auto* element = new FUNCSOURCE::Function_source_code;
        element->set_source_code(text.c_str());
        element->set_source_type(type);
        return t.store(element, name);
    }
    // A declaration compiled from Korvid source, with one float output "result" unless told.
    Tag declaration(const char* name, Tag source_tag, bool output = true)
    {
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name(name);
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
        // The declaration lists "x" but not "gain", although the compiled class has both. Values
        // for "gain" therefore show that the loader works with parameters the declaration does not
        // mention.
        decl->add_input(new ATTR::Attribute(ATTR::TYPE_SCALAR, "x"));
        if (output)
            decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "result"));
        return t.store(decl, name);
    }
    Tag scale_declaration(const char* name) { return declaration(name, source(source_of(name))); }
    // A gain of 0 means "not set": no attribute is stored and the node keeps the shader's default
    // of 2.0. An instance with a gain of exactly 0 cannot be made with this helper.
    Tag instance(Tag decl, const char* name, float gain = 0.0f)
    {
        auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl));
        if (gain != 0.0f) {
            auto* attribute = new ATTR::Attribute(ATTR::TYPE_SCALAR, "gain");
            *reinterpret_cast<float*>(attribute->set_values()) = gain;
            function->get_input().attach(ATTR::Attribute_ptr(attribute));
        }
        return t.store(function, name);
    }
    // Returns the input set inside the stored element, for editing in place, or null for an
    // element of another class. The element is handed back through info, and the caller unpins it
    // when done with the set.
    ATTR::Attribute_set* inputs_of(Tag tag, DB::Info** info)
    {
        *info = t.get_element(tag, true);
        auto* element = const_cast<DB::Element_base*>((*info)->get_element());
        if (auto* f = dynamic_cast<FUNCTION::Function*>(element))
            return &f->get_input();
        if (auto* m = dynamic_cast<MATERIAL::Material*>(element))
            return &m->get_input();
        if (auto* d = dynamic_cast<FUNCDECL::Function_decl*>(element))
            return &d->get_input();
        return nullptr;
    }
    void attach(Tag to, const char* parameter, Tag target, bool interface = false, const char* output = "result")
    {
        DB::Info* info = nullptr;
        ATTR::Attribute_set* set = inputs_of(to, &info);
        ASSERT_NE(set, nullptr);
        // An instance starts without an "x" attribute, so the first attachment has to create it.
        // It is looked up again afterwards, to add the attachment to the attribute that the set
        // holds.
        auto* attribute = const_cast<ATTR::Attribute*>(set->lookup(parameter));
        if (!attribute) {
            set->attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_SCALAR, parameter)));
            attribute = const_cast<ATTR::Attribute*>(set->lookup(parameter));
        }
        // With the interface flag set there is no target element: the tag is empty and the output
        // string names an input of the enclosing packaged graph.
        attribute->add_attachment(ATTR::Attachment(nullptr, target, output, interface));
        info->unpin();
    }
    // A packaged graph is a declaration with a root instance in place of source text. What belongs
    // to it is found by following attachments from that root.
    Tag ambrel(const char* name, Tag root, bool output = true)
    {
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name(name);
        decl->set_ambr_root(DB::Typed_tag<FUNCTION::Function>(root));
        decl->add_input(new ATTR::Attribute(ATTR::TYPE_SCALAR, "x"));
        if (output)
            decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "out"));
        return t.store(decl, name);
    }
    // Looks among the library's top-level nodes, under the name derived from the tag rather than
    // the plain database name. The pointer is empty if the node does not exist or sits inside a
    // packaged graph.
    Interface_ptr<VSDK::IGraph_node> node(Tag tag)
    {
        return Interface_ptr<VSDK::IGraph_node>(
            manager->get_library()->get_node(get_shader_inst_name(&t, tag).c_str()));
    }
    // "target.output" of the input's attachment, "" when it has none.
    static std::string fed_by(VSDK::IGraph_node* node, const char* input)
    {
        Interface_ptr<VSDK::IParameter_iterator> parameter = find_parameter(node, 0, input);
        if (!parameter || parameter->at_end())
            return "no input";
        Interface_ptr<VSDK::IAttachment_iterator> attachments(parameter->get_attachments());
        if (!attachments)
            return "";
        attachments->to_first();
        if (attachments->at_end())
            return "";
        Interface_ptr<VSDK::IGraph_node> target(attachments->get_target_node());
        // An attachment without a target node leads to an input of the enclosing packaged graph,
        // which is shown as "<ambrel>.x" for input x.
        return std::string(target ? target->get_name() : "<ambrel>") + "." + attachments->get_target_name();
    }
    static float value_of(VSDK::IGraph_node* node, const char* input)
    {
        Interface_ptr<VSDK::IParameter_iterator> parameter = find_parameter(node, 0, input);
        // The conversion makes a new attribute that the caller owns. A result of -1 means there
        // was none, so the tests use positive values.
        std::unique_ptr<ATTR::Attribute> attribute(DETAIL::iparameter_iter_to_attribute(parameter.get()));
        return attribute ? attribute->get_value_scalar() : -1.0f;
    }
    bool load_tree(Tag root)
    {
        // The block is declared before the helper, so it is destroyed after it and spans the
        // helper's whole life. Each call gets a new helper, so no open nodes carry over from an
        // earlier load.
        Vesk_block block;
        Shader_tree_helper helper(*manager, false, "");
        return helper.load_shader_tree(root, &t);
    }
    bool load_decl(Tag decl)
    {
        Vesk_block block;
        Shader_tree_helper helper(*manager, false, "");
        return helper.load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl>(decl), &t);
    }
    // Takes warnings along with everything of a lower severity value, errors included, because
    // some of the refusals tested here are expected to show up in either form.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.snapshot())
            if (line.severity <= LOG::SEV_WARNING)
                out.push_back(std::to_string(line.number) + " " + line.text);
        return out;
    }
    // Joins the compiler's search path into one string, so that two states can be compared. A null
    // list or a null entry counts as empty.
    std::string shader_path() const
    {
        std::string out;
        int count = 0;
        const char** entries = get_vesk_access().get_vesk()->get_shader_path(&count);
        for (int i = 0; entries && i < count; ++i)
            out += std::string(entries[i] ? entries[i] : "") + ";";
        return out;
    }

    // The capture comes first so that it outlives the module, and the transaction comes last so
    // that it is gone before the module shuts down.
    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<Shaderdb_module> module;
    Graph_library_manager* manager = nullptr;
    DB::TESTING::Map_transaction t;
};

TEST_F(Scene_shaders, instance_trees_become_wired_nodes)
{
    const Tag decl = scale_declaration("Scale_a");
    const Tag top = instance(decl, "top", 3.0f);
    // The two gains differ, so values that ended up on the wrong node would show.
    const Tag below = instance(decl, "below", 5.0f);
    attach(top, "x", below);
    ASSERT_TRUE(manager->load_shader_instance(top, &t)) << log.all_text();
    EXPECT_TRUE(messages().empty()) << log.all_text();

    Interface_ptr<VSDK::IGraph_node> top_node = node(top);
    Interface_ptr<VSDK::IGraph_node> below_node = node(below);
    ASSERT_TRUE(top_node && below_node);
    // The temporary pointer lives until the end of the statement, which keeps the class, and with
    // it the name, alive during the comparison.
    EXPECT_STREQ(Interface_ptr<VSDK::IGraph_node_class>(top_node->get_class())->get_class_name(), "Scale_a");
    EXPECT_EQ(fed_by(top_node.get(), "x"), get_shader_inst_name(&t, below) + ".result");
    EXPECT_EQ(value_of(top_node.get(), "gain"), 3.0f);
    EXPECT_EQ(value_of(below_node.get(), "gain"), 5.0f);
    // The manager records both directions: instance tag to node name, and class name to
    // declaration tag.
    EXPECT_EQ(manager->get_name_from_shader(top), get_shader_inst_name(&t, top));
    EXPECT_EQ(manager->get_tag_from_shader("Scale_a"), decl);

    // A second load finds everything in the directory and changes nothing.
    const int nodes = manager->get_library()->get_node_count();
    const int classes = manager->get_library()->get_class_count();
    EXPECT_TRUE(manager->load_shader_instance(top, &t));
    EXPECT_TRUE(manager->load_function_decl(DB::Typed_tag<FUNCDECL::Function_decl>(decl), &t));
    EXPECT_EQ(manager->get_library()->get_node_count(), nodes);
    EXPECT_EQ(manager->get_library()->get_class_count(), classes);

    // The request's entry accepts instances and declarations only.
    const Tag material = t.store(new MATERIAL::Material, "m");
    // Clears earlier lines, so the list below holds just what the three load_tag calls log.
    log.clear();
    EXPECT_TRUE(manager->load_tag(top, &t));
    EXPECT_TRUE(manager->load_tag(decl, &t));
    EXPECT_FALSE(manager->load_tag(material, &t));
    EXPECT_EQ(messages(), std::vector<std::string>{"6 Graph_library_manager: can only generate shaders from tags "
                                                   "of functions or function declarations."});
}

TEST_F(Scene_shaders, declaration_failures_and_their_messages)
{
    // Stored without a name, so the database has no name to offer for the class.
    const Tag no_name = t.store(new FUNCDECL::Function_decl);
    const Tag material = t.store(new MATERIAL::Material, "a_material");
    const Tag no_source = declaration("No_source", Tag());
    const Tag broken = declaration("Broken", source("shader Broken { "));
    const Tag bad_library = declaration("Bad_library", source("<root><node", ".xkvd"));
    const Tag other_type = declaration("Other_type", source(source_of("Other_type"), ".txt"));
    struct Case {
        const char* title;
        Tag decl;
        bool loaded;
        std::vector<std::string> messages;
    };
    // The lists are compared whole and in order. An empty list means that the load fails quietly:
    // for tag 0, an unnamed element, an element of another class and a source type the loader does
    // not handle. Compile and read failures log a heading, then the compiler's lines, then a
    // summary naming the declaration.
    const std::vector<Case> cases = {
        {"tag 0", Tag(), false, {}},
        {"no database name", no_name, false, {}},
        {"another element class", material, false, {}},
        {"no source", no_source, false, {"51 No Korvid source for declaration of shader 'No_source'."}},
        {"other source type", other_type, false, {}},
        {"library that does not read", bad_library, false,
         {"39 xkvd compiler errors (decl):", "39 (0): E93  XML string error: unclosed token at line 1",
          "11 Cannot load. Shaders stored with Bad_library will be ignored."}},
        {"source that does not compile", broken, false,
         {"36 kvd compile errors (decl): ", "36 (1): E1  unknown file:1: error: syntax error: unexpected end of file",
          "10 Cannot compile. Shaders stored with Broken will be ignored."}},
    };
    // A failing load must leave the compiler's search path as it was, so the path is compared
    // after each case.
    const std::string path_before = shader_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        log.clear();
        EXPECT_EQ(load_decl(c.decl), c.loaded);
        EXPECT_EQ(messages(), c.messages) << log.all_text();
        EXPECT_EQ(shader_path(), path_before);
    }
}

TEST_F(Scene_shaders, packaged_graphs_hold_their_trees)
{
    const Tag decl = scale_declaration("Scale_b");
    const Tag root = instance(decl, "root", 4.0f);
    const Tag inner = instance(decl, "inner");
    // The finished graph is a chain: input x of "Packaged" feeds "inner", whose result feeds
    // "root".
    attach(root, "x", inner);
    attach(inner, "x", Tag(), true, "x");
    const Tag packaged = ambrel("Packaged", root);
    ASSERT_TRUE(load_decl(packaged)) << log.all_text();
    EXPECT_TRUE(messages().empty()) << log.all_text();

    Interface_ptr<VSDK::IGraph_node_class> node_class(manager->get_library()->get_class("Packaged"));
    ASSERT_TRUE(node_class);
    // The general class interface does not list inner nodes, so the packaged-graph interface is
    // requested from it.
    Interface_ptr<VSDK::IAmbrel_node_class> graph(
        static_cast<VSDK::IAmbrel_node_class*>(node_class->get_interface(VSDK::IAmbrel_node_class::INTERFACE_ID)));
    ASSERT_TRUE(graph);
    // Both instances were found from the root alone: "root" itself and "inner" through its
    // attachment.
    EXPECT_EQ(graph->get_node_count(), 2);
    EXPECT_FALSE(node(root)) << "inner nodes are not top-level nodes";
    Interface_ptr<VSDK::IGraph_node> inner_node;
    // The inner node is found by walking the list and comparing names, since the fixture's lookup
    // sees top-level nodes only.
    for (int i = 0; i < graph->get_node_count(); ++i) {
        Interface_ptr<VSDK::IGraph_node> n(graph->get_node(i));
        if (get_shader_inst_name(&t, inner) == n->get_name())
            inner_node = n;
    }
    ASSERT_TRUE(inner_node);
    // Shows that the interface attachment became a link to the graph's own input and not to some
    // node.
    EXPECT_EQ(fed_by(inner_node.get(), "x"), "<ambrel>.x");
    EXPECT_TRUE(find_parameter(node_class.get(), 0, "x"));
    EXPECT_TRUE(find_parameter(node_class.get(), 1, "out"));
    EXPECT_EQ(manager->get_tag_from_shader("Packaged"), packaged);

    // Another declaration under the same name, one without root, one without output.
    const Tag twin = ambrel("Packaged", root);
    const Tag rootless = ambrel("Rootless", Tag());
    // It has its own instance as root, so the missing output is the one thing that can make it
    // fail.
    const Tag no_output = ambrel("No_output", instance(decl, "lonely"), false);
    struct Case {
        Tag decl;
        std::vector<std::string> messages;
    };
    // The twin has a new tag but a name already in the library, and the name decides. A graph
    // without output is refused without a message.
    const std::vector<Case> cases = {
        {twin, {"21 Ambrel already loaded 'Packaged'."}},
        {rootless, {"15 No ambrel root 'Rootless'."}},
        {no_output, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        Vesk_block block;
        Shader_tree_helper helper(*manager, false, "");
        // Calls the packaged-graph loader directly, so each refusal comes from it and not from a
        // check made earlier on the way.
        EXPECT_FALSE(helper.load_ambr(DB::Typed_tag<FUNCDECL::Function_decl>(c.decl), &t));
        EXPECT_EQ(messages(), c.messages) << log.all_text();
    }
    EXPECT_FALSE(Interface_ptr<VSDK::IGraph_node_class>(manager->get_library()->get_class("No_output")))
        << "a failed packaged graph leaves no class behind";
}

TEST_F(Scene_shaders, packaged_graphs_that_contain_themselves_fail)
{
    const Tag decl = scale_declaration("Scale_c");
    const Tag root = instance(decl, "root");
    // Each tag is needed to make the next element: the root for the declaration, the declaration
    // for the instance. The loop can thus only be closed afterwards, by attaching "inside" to the
    // root.
    const Tag selfish = ambrel("Selfish", root);
    const Tag inside = instance(selfish, "inside");
    attach(root, "x", inside);
    // The load has to end and report failure instead of following the loop forever, and the
    // half-built class must not stay in the library.
    EXPECT_FALSE(load_decl(selfish));
    EXPECT_FALSE(Interface_ptr<VSDK::IGraph_node_class>(manager->get_library()->get_class("Selfish")));

    // Two packaged graphs each inside the other.
    const Tag root_a = instance(decl, "root_a");
    const Tag root_b = instance(decl, "root_b");
    const Tag a = ambrel("Graph_a", root_a);
    const Tag b = ambrel("Graph_b", root_b);
    // Loading Graph_a leads to b_in_a, so to Graph_b, then to a_in_b and back to Graph_a, which is
    // still being built.
    attach(root_a, "x", instance(b, "b_in_a"));
    attach(root_b, "x", instance(a, "a_in_b"));
    EXPECT_FALSE(load_decl(a));
    EXPECT_FALSE(Interface_ptr<VSDK::IGraph_node_class>(manager->get_library()->get_class("Graph_a")));
    // Graph_b was never asked for directly, but it was started on the way and has to disappear as
    // well.
    EXPECT_FALSE(Interface_ptr<VSDK::IGraph_node_class>(manager->get_library()->get_class("Graph_b")));
}

TEST_F(Scene_shaders, attachments_that_cannot_be_made)
{
    const Tag decl = scale_declaration("Scale_d");
    const Tag top = instance(decl, "top");
    const Tag below = instance(decl, "below");
    const Tag material = t.store(new MATERIAL::Material, "not_a_shader");
    attach(top, "gain", Tag(), true, "gain"); // interface attachment outside a packaged graph
    attach(top, "x", below);
    // The load still succeeds: the attachment that cannot be made is logged and left out, and the
    // one on "x" is made all the same.
    ASSERT_TRUE(load_tree(top)) << log.all_text();
    EXPECT_EQ(messages(), std::vector<std::string>{"55 Internal attachment to ambrel input, enclosing ambrel "
                                                   "missing.  " + get_shader_inst_name(&t, top) + " gain"});
    EXPECT_EQ(fed_by(node(top).get(), "x"), get_shader_inst_name(&t, below) + ".result");

    // An attachment to an element that is no instance stops that attribute's attachments only.
    Vesk_block block;
    Shader_tree_helper_imp helper(*manager, false, "");
    ATTR::Attribute attribute(ATTR::TYPE_SCALAR, "x");
    // The bad target comes first on purpose. The second attachment would work by itself, so an
    // unattached "x" afterwards proves that the first one stopped the rest.
    attribute.add_attachment(ATTR::Attachment(nullptr, material, "result", false));
    attribute.add_attachment(ATTR::Attachment(nullptr, below, "result", false));
    const Tag other = instance(decl, "other");
    // Creates the node and leaves it open as the current one; set_parameter_values below works on
    // it without being told which node is meant.
    ASSERT_TRUE(helper.start_node(get_shader_inst_name(&t, other), "Scale_d", other));
    Interface_ptr<VSDK::IGraph_node> other_node = node(other);
    EXPECT_FALSE(helper.add_attachments(other_node.get(), nullptr, attribute, &t));
    EXPECT_EQ(fed_by(other_node.get(), "x"), "");
    ATTR::Attribute_set set;
    // The set takes ownership of what it is given, so it gets a copy; the original lives on the
    // stack.
    set.attach(ATTR::Attribute_ptr(attribute.copy()));
    auto* gain = new ATTR::Attribute(ATTR::TYPE_SCALAR, "gain");
    gain->add_attachment(ATTR::Attachment(nullptr, below, "result", false));
    set.attach(ATTR::Attribute_ptr(gain));
    // "x" fails again in here, yet the call returns true and "gain" is wired: a failing attribute
    // does not hold up the others in the set.
    EXPECT_TRUE(helper.set_parameter_values(set, &t));
    EXPECT_EQ(fed_by(other_node.get(), "gain"), get_shader_inst_name(&t, below) + ".result");
    EXPECT_TRUE(helper.end_node());
    // end_node has closed what start_node opened, so nothing may be left on the stack.
    EXPECT_TRUE(helper.get_node_state().empty());
}

TEST_F(Scene_shaders, materials_are_wired_to_their_shaders)
{
    const Tag decl = scale_declaration("Scale_e");
    const Tag shader = instance(decl, "shader", 2.0f);
    auto* element = new MATERIAL::Material;
    auto* input = new ATTR::Attribute(ATTR::TYPE_SCALAR, "x");
    input->add_attachment(ATTR::Attachment(nullptr, shader, "result", false));
    element->get_input().attach(ATTR::Attribute_ptr(input));
    const Tag material = t.store(element, "mat");
    Vesk_block block;
    Shader_tree_helper helper(*manager, false, "");
    // The class has to be in the library before get_class can find it. The material's node is then
    // created by hand, because load_material_tree fills a node that it is given.
    ASSERT_TRUE(helper.load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl>(decl), &t));
    Interface_ptr<VSDK::IGraph_node_class> node_class(manager->get_library()->get_class("Scale_e"));
    Interface_ptr<VSDK::IGraph_node> material_node(
        manager->get_library()->create_node(node_class.get(), get_shader_inst_name(&t, material).c_str()));
    ASSERT_TRUE(helper.load_material_tree(material_node.get(), DB::Typed_tag<MATERIAL::Material>(material), &t))
        << log.all_text();
    // The shader instance was never loaded directly; it came in through the material's attachment.
    EXPECT_EQ(fed_by(material_node.get(), "x"), get_shader_inst_name(&t, shader) + ".result");
    EXPECT_EQ(manager->get_name_from_shader(material), get_shader_inst_name(&t, material));
    // The typed tag is built from any tag without complaint, so the loader has to check the stored
    // element itself: an instance passed as a material is refused.
    EXPECT_FALSE(helper.load_material_tree(material_node.get(), DB::Typed_tag<MATERIAL::Material>(shader), &t));
}

TEST(Scene_shader_types, struct_members_matching_an_attachment)
{
    // result { Color tint; float alpha[3]; { float w; } nested }
    ATTR::Type have(ATTR::TYPE_STRUCT, "result");
    ATTR::Type tint(ATTR::TYPE_COLOR, "tint");
    ATTR::Type alpha(ATTR::TYPE_SCALAR, "alpha", 3);
    ATTR::Type nested(ATTR::TYPE_STRUCT, "nested");
    ATTR::Type w(ATTR::TYPE_SCALAR, "w");
    // The type is put together from the inside out, so that each part is complete, with its own
    // children and followers, when it is handed to the next.
    nested.set_child(w);
    alpha.set_next(nested);
    tint.set_next(alpha);
    have.set_child(tint);
    // The struct's own name "any" differs from "nested" and does not matter. Member names do: "w"
    // matches, while "v" in the next type does not.
    ATTR::Type wanted_struct(ATTR::TYPE_STRUCT, "any");
    wanted_struct.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "w"));
    ATTR::Type wanted_two(ATTR::TYPE_STRUCT, "any");
    wanted_two.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "v"));
    struct Case {
        const char* title;
        ATTR::Type want;
        bool found;
        const char* result;
    };
    // Members are tried in order. A single float is answered by alpha[0], because alpha comes
    // before the w inside nested. An array has to agree in size, so 3 matches alpha and 2 matches
    // nothing.
    const std::vector<Case> cases = {
        {"colour member", ATTR::Type(ATTR::TYPE_COLOR), true, "out.tint"},
        {"array of the same size", ATTR::Type(ATTR::TYPE_SCALAR, nullptr, 3), true, "out.alpha"},
        {"single value takes the first element", ATTR::Type(ATTR::TYPE_SCALAR), true, "out.alpha[0]"},
        {"struct of equal members", wanted_struct, true, "out.nested"},
        {"struct of other member names", wanted_two, false, "out"},
        {"no member of the type", ATTR::Type(ATTR::TYPE_VECTOR3), false, "out"},
        {"array of another size", ATTR::Type(ATTR::TYPE_SCALAR, nullptr, 2), false, "out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The start value shows whether the function wrote the result. On a failed search it is
        // set back to the plain prefix "out", with no half-built path left in it.
        std::string result = "stale";
        EXPECT_EQ(recursive_find_type_match(&have, &c.want, "out", result), c.found);
        EXPECT_EQ(result, c.result);
    }
    std::string result = "stale";
    // Without a type to search, the function returns before it touches the result.
    EXPECT_FALSE(recursive_find_type_match(nullptr, &have, "out", result));
    EXPECT_EQ(result, "stale");

    // A struct nested three hundred deep is searched without running out of stack.
    std::unique_ptr<ATTR::Type> deep(new ATTR::Type(ATTR::TYPE_COLOR, "leaf"));
    // Each round wraps the type so far in one more struct. The child is handed over before the
    // assignment frees the previous outer type.
    for (int i = 0; i < 300; ++i) {
        std::unique_ptr<ATTR::Type> outer(new ATTR::Type(ATTR::TYPE_STRUCT, "s"));
        outer->set_child(*deep);
        deep = std::move(outer);
    }
    // No level has a member "v", so the search cannot stop early and has to go all the way down.
    EXPECT_FALSE(recursive_find_type_match(deep.get(), &wanted_two, "d", result));
}

// Closing a node or graph that was never opened logs an error and leaves the stack empty and
// usable. The test uses no fixture, so it sets up its own capture.
TEST(Scene_shader_node_state, empty_pops_are_logged)
{
    LOG::TESTING::Log_capture log{0xFFF};
    log.only_modules({SYSTEM::M_SHDB});
    DETAIL::Node_state state;
    state.end_node();
    state.end_ambr();
    EXPECT_TRUE(state.empty());
    EXPECT_EQ(log.texts(LOG::SEV_ERROR), (std::vector<std::string>{"Node end error", "Ambr end error"}));
}

} // namespace
