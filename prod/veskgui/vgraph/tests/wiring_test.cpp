/*
 * Checks which connectors may be wired and what making or removing a wire does to the graph. A
 * pair needs an output and an input, types that fit, node classes that fit, no cycle, and no light
 * loop on its way into a light shader. For a packaged class it also matters on which side of the
 * class's boundary a connector lies. A refused wire leaves the graph as it was and is not
 * reported, so tests read the attachments afterwards.
 */
#include "prod/veskgui/vgraph/wiring.h"

#include "prod/veskgui/vgraph/tests/graph_test_support.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;
using QV::VGRAPH::TESTING::type_of;
typedef Graph_node_ui G;

TEST(Wiring_types, table)
{
    // Types alone are tested here. Numbers are not widened or converted, as float into float3 and
    // int into float show. A sized array fits an unsized one of the same element, float[3] into
    // float[], but not the reverse, since float[] promises no length. float passes for Bsdf here,
    // yet a Scalar node is refused at a Bsdf input further down, where the node's class counts
    // too.
    const struct {
        const char* source;
        const char* sink;
        bool accepted;
    } cases[] = {
        {"float", "float3", false},   {"float3", "float3", true},      {"int", "float", false},
        {"texture2D", "texture2D", true}, {"float", "Shader", true},  {"float3", "Shader", true},
        {"float", "Bsdf", true},      {"float3", "Bsdf", false},      {"float[3]", "float[]", true},
        {"float[3]", "float[4]", false}, {"float[]", "float[4]", false}, {"float[3]", "float[3]", true},
        {"float[3]", "int[]", false}, {"float4x4", "float4x4", true}, {"float4x4", "float3x3", false},
        {"Color", "float4", true},    {"float3", "float[]", false},   {"float[2][3]", "float[][3]", true},
    };
    for (const auto& c : cases) {
        const auto source = type_of(c.source);
        const auto sink = type_of(c.sink);
        ASSERT_TRUE(source && sink) << c.source << " " << c.sink;
        EXPECT_EQ(Wiring::can_attach_types(source.get(), sink.get()), c.accepted) << c.source << " -> " << c.sink;
    }
}

class Wiring_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    // Whether output `output` of source may feed input `input` of sink, asked from the input.
    bool can_wire(Graph_node* source, const char* output, Graph_node* sink, const char* input)
    {
        // The types stay in locals during the calls, because the check takes plain pointers into
        // them.
        const auto out_type = source->outputs().find(output)->get_itype();
        const auto in_type = sink->inputs().find(input)->get_itype();
        const bool from_sink = Wiring::can_create_attachment(sink, G::ELEM_INPUT, in_type.get(), source,
                                                             G::ELEM_OUTPUT, out_type.get());
        const bool from_source = Wiring::can_create_attachment(source, G::ELEM_OUTPUT, out_type.get(), sink,
                                                               G::ELEM_INPUT, in_type.get());
        // A wire may be drawn from either end, so the answer must not depend on which end comes
        // first.
        EXPECT_EQ(from_sink, from_source) << output << " -> " << input;
        return from_sink;
    }
    void wire(Graph_node* source, const char* output, Graph_node* sink, const char* input)
    {
        const auto out_type = source->outputs().find(output)->get_itype();
        const auto in_type = sink->inputs().find(input)->get_itype();
        Wiring::create_attachment(sink, G::ELEM_INPUT, 0, input, in_type.get(), source, G::ELEM_OUTPUT, 0, output,
                                  out_type.get(), &project);
    }
};

TEST_F(Wiring_test, a_refused_wire_says_why)
{
    Graph_node* scalar = add("Scalar", "scalar");
    Graph_node* vec = add("Vec", "vec");
    Graph_node* vec2 = add("Vec", "vec2");
    Graph_node* vec3 = add("Vec", "vec3");
    wire(vec, "result", vec2, "a");
    const auto scalar_out = scalar->outputs().find("result")->get_itype();
    const auto vec_out = vec->outputs().find("result")->get_itype();
    const auto vec_in = vec->inputs().find("a")->get_itype();
    const struct {
        Graph_node* a;
        G::Element ea;
        const QV::VSDK::IType* ta;
        Graph_node* b;
        G::Element eb;
        const QV::VSDK::IType* tb;
        // Empty when the wire is allowed; !*c.refusal then reads the terminating zero and gives
        // true.
        const char* refusal;
    } cases[] = {
        {vec3, G::ELEM_INPUT, vec_in.get(), vec2, G::ELEM_OUTPUT, vec_out.get(), ""},
        {vec, G::ELEM_INPUT, vec_in.get(), scalar, G::ELEM_OUTPUT, scalar_out.get(),
         "the output's type cannot feed the input's type"},
        {scalar, G::ELEM_OUTPUT, scalar_out.get(), vec, G::ELEM_INPUT, vec_in.get(),
         "the output's type cannot feed the input's type"},
        {vec, G::ELEM_INPUT, vec_in.get(), vec2, G::ELEM_INPUT, vec_in.get(),
         "an input is fed by an output, not by another input"},
        {vec, G::ELEM_OUTPUT, vec_out.get(), vec2, G::ELEM_OUTPUT, vec_out.get(),
         "an output feeds an input, not another output"},
        // vec already feeds vec2.
        {vec2, G::ELEM_OUTPUT, vec_out.get(), vec, G::ELEM_INPUT, vec_in.get(),
         "the wire would close a cycle, or bring a light loop into a light"},
        {nullptr, G::ELEM_OUTPUT, vec_out.get(), vec, G::ELEM_INPUT, vec_in.get(),
         "a wire needs a connector at each end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Wiring::attachment_refusal(c.a, c.ea, c.ta, c.b, c.eb, c.tb), c.refusal) << c.refusal;
        EXPECT_EQ(Wiring::can_create_attachment(c.a, c.ea, c.ta, c.b, c.eb, c.tb), !*c.refusal) << c.refusal;
    }
}

TEST_F(Wiring_test, connector_pairs)
{
    Graph_node* scalar = add("Scalar", "scalar");
    Graph_node* vec = add("Vec", "vec");
    Graph_node* vec2 = add("Vec", "vec2");
    Graph_node* surface = add("Surface", "surface");
    Graph_node* surface2 = add("Surface", "surface2");
    Graph_node* lambert = add("Lambert", "lambert");
    // Nothing is wired in this test, so a refusal comes from the pair itself. vec into its own
    // input a has the same types as the accepted row above it and fails because of the cycle. The
    // rows with b and lambert show rules that look at the node's class as well as the type.
    const struct {
        Graph_node* source;
        const char* output;
        Graph_node* sink;
        const char* input;
        bool accepted;
    } cases[] = {
        {scalar, "result", vec, "a", false},       // no widening
        {vec, "result", vec2, "a", true},
        {vec, "result", vec, "a", false},          // a node into itself
        {surface, "a3", surface2, "u", true},      // sized into unsized
        {surface, "a3", surface2, "f4", false},
        {surface, "au", surface2, "f4", false},
        {vec, "result", surface, "s", true},       // anything into a Shader
        {surface, "sh", surface2, "s", true},
        {scalar, "result", surface, "b", false},   // a Bsdf input takes only BSDF nodes
        {lambert, "result", surface, "b", true},
        {lambert, "result", scalar, "a", false},   // BSDF nodes feed only Bsdf inputs
        {lambert, "result", surface, "s", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(can_wire(c.source, c.output, c.sink, c.input), c.accepted)
            << c.source->get_name() << "." << c.output << " -> " << c.sink->get_name() << "." << c.input;
}

TEST_F(Wiring_test, cycles_are_refused_whatever_the_class)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    Graph_node* c = add("Vec", "c");
    wire(a, "result", b, "a");
    wire(b, "result", c, "a");
    // a feeds b and b feeds c, so b into a would close a cycle of two nodes and c into a one of
    // three. a into c is a second path in the same direction and closes none.
    EXPECT_FALSE(can_wire(b, "result", a, "a"));
    EXPECT_FALSE(can_wire(c, "result", a, "b"));
    EXPECT_TRUE(can_wire(a, "result", c, "b"));
    // A class whose source no longer declares a shader of its name hides no cycle.
    library->lookup_class("Vec")->set_name("Renamed");
    EXPECT_FALSE(can_wire(a, "result", a, "b"));
    EXPECT_FALSE(can_wire(c, "result", a, "b"));
    // A node counts as reaching itself, without any wire from it back to itself.
    EXPECT_TRUE(Wiring::loop_test(b, b));
}

TEST_F(Wiring_test, light_loops_stay_out_of_light_shaders)
{
    Graph_node* lit = add("Lit", "lit");
    Graph_node* vec = add("Vec", "vec");
    Graph_node* lamp = add("Lamp", "lamp");
    Graph_node* other = add("Vec", "other");
    EXPECT_TRUE(can_wire(vec, "result", lamp, "a"));
    wire(vec, "result", lamp, "a");
    // vec now feeds lamp, so lit is refused at vec as well as at lamp. other feeds nothing and may
    // take lit. From then on other carries the light loop, and wiring it into vec would bring the
    // loop to lamp by way of two nodes.
    EXPECT_FALSE(can_wire(lit, "result", lamp, "a"));
    EXPECT_FALSE(can_wire(lit, "result", vec, "b"));
    EXPECT_TRUE(can_wire(lit, "result", other, "a"));
    wire(lit, "result", other, "a");
    EXPECT_FALSE(can_wire(other, "result", vec, "b"));
}

TEST_F(Wiring_test, walks_end_on_cycles_read_from_files)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    Graph_node* lamp = add("Lamp", "lamp");
    Graph_node* outside = add("Vec", "outside");
    // Wired past the rules, as a file may hold it.
    ASSERT_TRUE(a->set_input_attachment("a", b, "result", false));
    ASSERT_TRUE(b->set_input_attachment("a", a, "result", false));
    ASSERT_TRUE(b->set_input_attachment("b", b, "result", false));
    // A walk that kept no record of visited nodes would go round a and b forever. outside is wired
    // to neither, so the answer is no.
    EXPECT_FALSE(Wiring::loop_test(outside, a));
    EXPECT_TRUE(Wiring::loop_test(a, b));
    EXPECT_TRUE(can_wire(a, "result", lamp, "a"));
    EXPECT_TRUE(Wiring::loop_test(b, outside) == false);
    // The writer keeps every node of the cycle.
    const std::string text = QV::COMPILER::graph_library_to_string(*library);
    for (const char* name : {"a", "b", "lamp", "outside"})
        EXPECT_NE(text.find("<node name=\"" + std::string(name) + "\""), std::string::npos) << name;
}

TEST_F(Wiring_test, create_attachment_is_one_command_replacing_the_old_wire)
{
    Graph_node* first = add("Vec", "first");
    Graph_node* second = add("Vec", "second");
    Graph_node* sink = add("Surface", "sink");
    wire(first, "result", sink, "c");
    // second takes the place of first at the input, and the entry at first's output goes as well,
    // so both ends of a wire agree.
    wire(second, "result", sink, "c");
    const auto& c = sink->inputs().find("c")->attachments();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].node, second);
    EXPECT_TRUE(first->outputs()[0].attachments().empty());
    // Into a Shader input: a shader attachment, unless the output is a Shader itself.
    wire(first, "result", sink, "s");
    ASSERT_EQ(sink->inputs().find("s")->attachments().size(), 1u);
    // The flag marks a node attached as a shader: the float3 output sets it, while sh is a Shader
    // already and is attached as a plain value.
    EXPECT_TRUE(sink->inputs().find("s")->attachments()[0].is_reference);
    Graph_node* shader = add("Surface", "shader");
    wire(shader, "sh", sink, "s");
    ASSERT_EQ(sink->inputs().find("s")->attachments().size(), 1u);
    EXPECT_FALSE(sink->inputs().find("s")->attachments()[0].is_reference);
    // A refused pair changes nothing.
    wire(sink, "result", second, "a");
    wire(first, "result", first, "b");
    EXPECT_TRUE(second->inputs().find("a")->attachments().empty());
    EXPECT_TRUE(first->inputs().find("b")->attachments().empty());
    // Removal from the input's end clears the entry at second's output too.
    Wiring::remove_attachment(sink, G::ELEM_INPUT, "c", &project);
    EXPECT_TRUE(sink->inputs().find("c")->attachments().empty());
    EXPECT_TRUE(second->outputs()[0].attachments().empty());
}

TEST_F(Wiring_test, attach_by_name_wires_every_matching_input)
{
    Graph_node* source = add("Vec", "source");
    Graph_node* x = add("Vec", "x");
    Graph_node* y = add("Vec", "y");
    Graph_node* z = add("Scalar", "z");
    const auto type = source->outputs()[0].get_itype();
    // source is in its own list and cannot feed itself, so it is passed over while x and y are
    // wired. A node that does not fit does not stop the others.
    Wiring::attach_by_name({x, y, z, source}, "b", source, G::ELEM_OUTPUT, 0, "result", type.get(), &project);
    EXPECT_EQ(x->inputs().find("b")->attachments().size(), 1u);
    EXPECT_EQ(y->inputs().find("b")->attachments().size(), 1u);
    EXPECT_TRUE(source->inputs().find("b")->attachments().empty());
    Wiring::attach_by_name({x, y, z}, "nothing", source, G::ELEM_OUTPUT, 0, "result", type.get(), &project);
    Wiring::attach_by_name({x, y, z}, "a", source, G::ELEM_OUTPUT, 0, "result", type.get(), &project);
    EXPECT_EQ(x->inputs().find("a")->attachments().size(), 1u);
    EXPECT_TRUE(z->inputs().find("a")->attachments().empty());   // float3 into float
}

// Adds a class Pack with one input and one output, a Vec node inside it, an instance of it and a
// Vec beside that instance, so that a pair can lie inside the class, outside it or across its
// boundary.
class Packaged_wiring_test : public Wiring_test {
protected:
    void SetUp() override
    {
        auto graph = std::unique_ptr<QV::COMPILER::Ambrel_node_class>(new QV::COMPILER::Ambrel_node_class("Pack", false));
        graph->inputs().append(QV::COMPILER::Graph_parameter(type_of("float3").get(), "in3"));
        graph->outputs().append(QV::COMPILER::Graph_parameter(type_of("float3").get(), "out3"));
        pack = static_cast<QV::COMPILER::Ambrel_node_class*>(library->add_class(std::move(graph)));
        inner = pack->add_node(library->lookup_class("Vec")->create_instance("inner"));
        // Created after the class has its connectors, so that the instance starts with in3 and
        // out3.
        instance = project.add_node(pack->create_instance("pack_1"));
        top = add("Vec", "top");
    }
    QV::COMPILER::Ambrel_node_class* pack = nullptr;
    Graph_node* inner = nullptr;
    Graph_node* instance = nullptr;
    Graph_node* top = nullptr;
};

TEST_F(Packaged_wiring_test, only_the_class_connectors_cross_the_boundary)
{
    // Both ends get the same type, so that types cannot be the cause of a refusal.
    const auto t = type_of("float3");
    // Seen from inside, the class's input is a source and its output a sink, so
    // ELEM_INTERFACE_OUTPUT stands for in3 and ELEM_INTERFACE_INPUT for out3. They pair with inner
    // and with each other, which passes in3 straight on to out3 and is no cycle although both ends
    // name the same instance. top lies outside and reaches the instance through its ordinary
    // ELEM_INPUT.
    const struct {
        Graph_node* a;
        G::Element ea;
        Graph_node* b;
        G::Element eb;
        bool accepted;
    } cases[] = {
        {inner, G::ELEM_INPUT, top, G::ELEM_OUTPUT, false},
        {top, G::ELEM_OUTPUT, inner, G::ELEM_INPUT, false},
        {instance, G::ELEM_INTERFACE_INPUT, inner, G::ELEM_OUTPUT, true},
        {inner, G::ELEM_OUTPUT, instance, G::ELEM_INTERFACE_INPUT, true},
        {instance, G::ELEM_INTERFACE_OUTPUT, inner, G::ELEM_INPUT, true},
        {inner, G::ELEM_INPUT_ROW, instance, G::ELEM_INTERFACE_OUTPUT, true},
        {inner, G::ELEM_INPUT, instance, G::ELEM_INPUT_ROW, true},
        {instance, G::ELEM_INTERFACE_INPUT, instance, G::ELEM_INTERFACE_OUTPUT, true},
        {instance, G::ELEM_INTERFACE_OUTPUT, instance, G::ELEM_OUTPUT_ROW, true},
        {instance, G::ELEM_INTERFACE_INPUT, top, G::ELEM_OUTPUT, false},
        {top, G::ELEM_OUTPUT, instance, G::ELEM_INPUT, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wiring::can_create_attachment(c.a, c.ea, t.get(), c.b, c.eb, t.get()), c.accepted)
            << c.a->get_name() << " " << c.ea << " / " << c.b->get_name() << " " << c.eb;
}

TEST_F(Packaged_wiring_test, interface_wires_reach_the_class)
{
    const auto t = type_of("float3");
    Wiring::create_attachment(instance, G::ELEM_INTERFACE_OUTPUT, 0, "in3", t.get(), inner, G::ELEM_INPUT, 0, "a",
                              t.get(), &project);
    ASSERT_EQ(inner->inputs().find("a")->attachments().size(), 1u);
    // A null node means that the source is the class's own input and not another node.
    EXPECT_EQ(inner->inputs().find("a")->attachments()[0].node, nullptr);
    Wiring::create_attachment(instance, G::ELEM_INTERFACE_INPUT, 0, "out3", t.get(), inner, G::ELEM_OUTPUT, 0,
                              "result", t.get(), &project);
    // The wire is stored in the class, not in the instance through which it was drawn.
    ASSERT_EQ(pack->outputs().find("out3")->attachments().size(), 1u);
    EXPECT_EQ(pack->outputs().find("out3")->attachments()[0].node, inner);
    Wiring::remove_attachment(instance, G::ELEM_INTERFACE_INPUT, "out3", &project);
    EXPECT_TRUE(pack->outputs().find("out3")->attachments().empty());
    EXPECT_TRUE(inner->outputs().find("result")->attachments().empty());
}

} // namespace

namespace {

TEST_F(Packaged_wiring_test, a_material_component_is_the_inner_node_of_its_name)
{
    Graph_node* other = pack->add_node(library->lookup_class("Vec")->create_instance("other"));
    const auto t = type_of("Shader");
    const auto out = type_of("float3");
    Wiring::create_attachment(instance, G::ELEM_MATERIAL_INPUT, 0, "surface", t.get(), inner, G::ELEM_OUTPUT, 0,
                              "result", out.get(), &project);
    // The inner node's name is what ties it to a material component, so wiring renames the node.
    EXPECT_EQ(inner->get_name(), "surface");
    Wiring::create_attachment(instance, G::ELEM_MATERIAL_INPUT, 0, "surface", t.get(), other, G::ELEM_OUTPUT, 0,
                              "result", out.get(), &project);
    EXPECT_EQ(other->get_name(), "surface");
    // One node can hold the name surface, so inner gives it up and takes its class's name with a
    // number.
    EXPECT_EQ(inner->get_name(), "Vec_1");
    Wiring::remove_attachment(instance, G::ELEM_MATERIAL_INPUT, "surface", &project);
    // Removing the component takes the name away again. inner already holds Vec_1, so other gets
    // the next number.
    EXPECT_EQ(other->get_name(), "Vec_2");
    EXPECT_FALSE(pack->find_node("surface"));
}

} // namespace
