// A host application that loads the library, takes the graph interface from the root object
// and reads, builds and walks a graph through the public graph headers only.
#include "base/system/root/root.h"
#include "qv/graph_event_handler.h"
#include "qv/vesk_compiler.h"
#include "qv/value_iterator.h"
#include "qv/vesk_graph.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSDK;

// Two nodes of built-in classes, the second fed from the first, member to member.
const char* const LIBRARY = R"(<root><version major="2" minor="0"/>
<korvid_code intrinsic_nodes="true"/>
<node name="sum" class="Math_float3_add">
  <input name="left" value="1 2 3">
    <annotation name="range"><annotation_member name="low" type="float" value="0.5"/></annotation>
  </input>
</node>
<node name="scale" class="Math_float3_multiply">
  <input name="left"><attachment target_name="result" target_node="sum"/></input>
  <input name="right"><attachment member_name="x" target_name="result.z" target_node="sum"/></input>
</node>
</root>)";

// name: type, one line per parameter, with its attachments as [member<-node.target].
std::string walk(IParameter_iterator* it)
{
    std::string text;
    // A new iterator stands at the end, so the loop rewinds first. The walk leaves the iterator at
    // its end again and does not release it: the caller that asked for it gives it back.
    for (it->to_first(); !it->at_end(); it->to_next(1)) {
        // get_type hands out a reference, given back as soon as the name has been copied into the
        // text. A parameter without a type shows as "?".
        IType* type = it->get_type();
        text += std::string(it->get_name()) + ":" + (type ? type->get_name() : "?");
        if (type)
            type->release();
        // The attachment iterator is an object of its own with its own reference, so each round of
        // the outer loop takes one and releases it.
        IAttachment_iterator* a = it->get_attachments();
        for (a->to_first(); !a->at_end(); a->to_next(1)) {
            // An attachment need not have a node: inside a packaged graph the other end may be a
            // parameter of the class itself. The node name is then empty. With member "x", no node
            // and target "in.z" the text is " [x<-.in.z]"; with node "sum" and target "result.z"
            // it is " [x<-sum.result.z]".
            IGraph_node* target = a->get_target_node();
            text += std::string(" [") + a->get_member_name() + "<-" + (target ? target->get_name() : "") + "." +
                    a->get_target_name() + "]";
            // The target node came with a reference. Its name is already copied into the text at
            // this point, so nothing read later depends on the node still being held.
            if (target)
                target->release();
        }
        a->release();
        text += "\n";
    }
    return text;
}

// Text of a node's outputs. Attachments listed on an output are the mirror records of the wiring,
// so the arrow points the other way in meaning: "result:float3 [<-scale.left]" says that result
// feeds the input left of scale. The node must belong to a library that is still alive, because
// get_parameters gives null after destroy and walk would use it.
std::string outputs_of(IGraph_node* node)
{
    IParameter_iterator* it = node->get_parameters(IGraph_node_class::OUTPUTS);
    std::string text = walk(it);
    it->release();
    return text;
}

// Text of a node's inputs, where an attachment names the source that feeds the parameter. An empty
// part before the arrow means the whole parameter is fed, a name there means one member of it. The
// same precondition holds as for outputs_of: the library has not been destroyed.
std::string inputs_of(IGraph_node* node)
{
    IParameter_iterator* it = node->get_parameters(IGraph_node_class::INPUTS);
    std::string text = walk(it);
    it->release();
    return text;
}

// The same text for a class. On a packaged graph the class's outputs show what feeds them from
// inside, for example "out:float3 [<-twice.result]", which is how the tests below watch the inner
// wiring.
std::string class_outputs_of(IGraph_node_class* node_class)
{
    IParameter_iterator* it = node_class->get_parameters(IGraph_node_class::OUTPUTS);
    std::string text = walk(it);
    it->release();
    return text;
}

// The library loaded once per test program, as a host loads it.
class Graph_host_interface : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. An ASSERT here leaves just this function, so
    // whatever was not reached keeps its null; SetUp checks the two interfaces the tests use.
    static void SetUpTestSuite()
    {
        // This has to come before the library is loaded and started, since the value must be in
        // place when the start code looks at it. The last argument makes the call replace a HOME
        // that is already set.
        setenv("HOME", VESK_TEST_BINARY_DIR, 1);
        // RTLD_NOW resolves the library's symbols at load time, so an unresolved one shows up here
        // as a null handle with a text from dlerror and not in the middle of a test. RTLD_LOCAL
        // keeps its symbols out of the lookup for libraries loaded later.
        handle = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        using Entry = IVesk* (*)();
        // dlsym gives an untyped pointer and the cast checks nothing, so Entry must match the
        // exported function's signature exactly.
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "initialize_vesk"));
        ASSERT_NE(entry, nullptr);
        root = entry();
        ASSERT_NE(root, nullptr);
        // get_interface returns the base interface type. The downcast is right because the id
        // asked for is the one belonging to the type cast to; changing one means changing the
        // other. Both results carry a reference that TearDownTestSuite gives back.
        compiler = static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID));
        graph = static_cast<IVesk_graph*>(root->get_interface(IVesk_graph::INTERFACE_ID));
    }
    // Runs once after the last test. The interfaces are released before the root object they were
    // taken from. The null checks cover a setup that stopped half way, and the pointers are
    // cleared so that nothing can use them afterwards.
    static void TearDownTestSuite()
    {
        if (graph)
            graph->release();
        if (compiler)
            compiler->release();
        if (root)
            root->release();
        graph = nullptr;
        compiler = nullptr;
        root = nullptr;
    }
    // Runs before each test. A fatal failure in SetUp keeps the test body from running, so the
    // tests may use graph and compiler without checking them again.
    void SetUp() override
    {
        ASSERT_NE(graph, nullptr);
        ASSERT_NE(compiler, nullptr);
    }

    // Static because the suite shares one started library. A test must therefore release what it
    // takes and destroy the graph libraries it makes, or the next one starts from a different
    // state.
    static void* handle;
    static IVesk* root;
    static IVesk_compiler* compiler;
    static IVesk_graph* graph;
};

void* Graph_host_interface::handle = nullptr;
IVesk* Graph_host_interface::root = nullptr;
IVesk_compiler* Graph_host_interface::compiler = nullptr;
IVesk_graph* Graph_host_interface::graph = nullptr;

// One graph library is taken through its whole life, and the steps build on each other. The node
// count shows it: 2 after loading, 3 once mix is made, 2 again when scale is removed, and 0 after
// destroy. Moving a step changes the texts and counts expected further down.
TEST_F(Graph_host_interface, LoadsFindsWiresWalksSavesAndDestroys)
{
    // Asking an object for its own interface id gives the same object with one more reference, so
    // the second pointer needs its own release. An id the object does not serve gives null.
    IVesk_graph* again = static_cast<IVesk_graph*>(graph->get_interface(IVesk_graph::INTERFACE_ID));
    EXPECT_EQ(again, graph);
    again->release();
    EXPECT_EQ(graph->get_interface(IGraph_library::INTERFACE_ID), nullptr);

    // Shared type objects.
    IType* float3 = graph->create_type_vector(IType_atomic::CODE_FLOAT, 3);
    ASSERT_NE(float3, nullptr);
    EXPECT_STREQ(float3->get_name(), "float3");
    IType* color = graph->create_type_color();
    EXPECT_TRUE(color->is_color());
    IType* single = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    EXPECT_STREQ(single->get_name(), "float");
    // Factories answer an unsuitable request with null and not with a substitute type: here an
    // atomic code they do not accept, then a vector of 7 floats. A host has to test the result
    // before using or releasing it.
    EXPECT_EQ(graph->create_type_atomic(static_cast<IType_atomic::Code>(14)), nullptr);
    EXPECT_EQ(graph->create_type_vector(IType_atomic::CODE_FLOAT, 7), nullptr);
    single->release();
    color->release();
    float3->release();

    // A text that does not read gives no library and says why.
    ICompiler_errors* errors = compiler->create_errors();
    EXPECT_EQ(graph->load_graph_library_from_string("<root><node", errors), nullptr);
    EXPECT_GT(errors->count(), 0);

    // The errors object recorded a failure just before and is passed on as it is. Loading a good
    // text succeeds all the same.
    IGraph_library* library = graph->load_graph_library_from_string(LIBRARY, errors);
    ASSERT_NE(library, nullptr);
    // The classes come from the built-in set the text asks for with intrinsic_nodes, not from its
    // two nodes: the empty library made at the end of this test reports the same 404.
    EXPECT_EQ(library->get_class_count(), 404);
    EXPECT_EQ(library->get_node_count(), 2);
    IGraph_node_class* add = library->get_class("Math_float3_add");
    ASSERT_NE(add, nullptr);
    EXPECT_STREQ(add->get_class_name(), "Math_float3_add");
    EXPECT_EQ(add->get_class_type(), IGraph_node_class::SOURCE_CODE);
    // Counts the nodes of this one class. Only sum is a Math_float3_add; scale is of the multiply
    // class.
    EXPECT_EQ(add->get_instance_count(), 1);
    EXPECT_EQ(library->get_class("No_such_class"), nullptr);
    IParameter_iterator* class_inputs = add->get_parameters(IGraph_node_class::INPUTS);
    EXPECT_EQ(walk(class_inputs), "left:float3\nright:float3\n");
    class_inputs->release();
    EXPECT_EQ(add->get_parameters(2), nullptr);

    IGraph_node* scale = library->get_node("scale");
    ASSERT_NE(scale, nullptr);
    // The first attachment in the text has no member_name, so the part before the arrow is empty
    // and all of left is fed. The second feeds just the member x of right, from the member z of
    // sum's result.
    EXPECT_EQ(inputs_of(scale), "left:float3 [<-sum.result]\nright:float3 [x<-sum.result.z]\n");
    // Nodes can be fetched by index as well as by name. Index 0 is sum, the first in the text.
    // Either way the result is a reference that must be released.
    IGraph_node* sum = library->get_node(0);
    ASSERT_NE(sum, nullptr);
    EXPECT_STREQ(sum->get_name(), "sum");
    // The mirror records on the source side.
    EXPECT_EQ(outputs_of(sum), "result:float3 [<-scale.left] [z<-scale.right.x]\n");

    // Values and annotations, read from copies and stored back through the node.
    IParameter_iterator* sum_inputs = sum->get_parameters(IGraph_node_class::INPUTS);
    // The iterator is still at its end when it is handed out. Reading a value there gives null, so
    // it has to be put on a parameter first.
    sum_inputs->to_first();
    IValue_iterator* left = sum_inputs->get_value_iterator();
    ASSERT_NE(left, nullptr);
    float x = 0, y = 0, z = 0;
    EXPECT_TRUE(left->get_vector3(&x, &y, &z));
    // Folds three components into one number, so one check covers values and order: 1 * 100 + 2 *
    // 10 + 3 = 123. With y and z swapped it would be 132. After the edit below the same sum gives
    // 4 * 100 + 5 * 10 + 6 = 456.
    EXPECT_EQ(x * 100 + y * 10 + z, 123);
    EXPECT_TRUE(left->set_vector3(4, 5, 6));
    left->get_vector3(&x, &y, &z);
    // A second iterator is taken while the first holds 4 5 6. It still reads 1 from the node,
    // because the edit has not been stored yet.
    IValue_iterator* unchanged = sum_inputs->get_value_iterator();
    float ux = 0, uy = 0, uz = 0;
    unchanged->get_vector3(&ux, &uy, &uz);
    EXPECT_EQ(ux, 1) << "a value iterator edits its own copy";
    unchanged->release();
    // This is the step that changes the node. The edited iterator is released right after it, and
    // the value read back is still 4 5 6, so the node does not depend on the iterator passed in.
    EXPECT_TRUE(sum_inputs->set_value(left));
    left->release();
    IValue_iterator* stored = sum_inputs->get_value_iterator();
    stored->get_vector3(&x, &y, &z);
    EXPECT_EQ(x * 100 + y * 10 + z, 456);
    stored->release();
    IType* scalar = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    // The root object makes a new value of a given type, one that belongs to no node. It serves
    // here as a value of the wrong type: a float is not widened to fill a float3.
    IValue_iterator* wrong = root->get_value_iterator(scalar);
    ASSERT_NE(wrong, nullptr);
    EXPECT_FALSE(sum_inputs->set_value(wrong)) << "a float into a float3";
    // set_value takes either a value iterator or a raw block. A bare nullptr would fit both
    // overloads and not compile, so the cast picks the iterator form, which refuses null.
    EXPECT_FALSE(sum_inputs->set_value(static_cast<IValue_iterator*>(nullptr)));
    wrong->release();
    scalar->release();

    IGraph_annotations* notes = sum_inputs->get_annotations();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->get_count(), 1);
    EXPECT_STREQ(notes->get_name(0), "range");
    // An index past the last annotation gives null. find works the other way round and answers an
    // unknown name with -1, since 0 is a valid index.
    EXPECT_EQ(notes->get_name(1), nullptr);
    EXPECT_EQ(notes->find("range"), 0);
    EXPECT_EQ(notes->find("other"), -1);
    IValue_iterator* range = notes->get_value_iterator(0);
    ASSERT_NE(range, nullptr);
    // An annotation's value is a struct with one field per annotation member. get_child steps into
    // it, and the field is then looked up by name.
    IValue_iterator* fields = range->get_child();
    ASSERT_NE(fields, nullptr);
    fields->to_next("low");
    float low = 0;
    EXPECT_TRUE(fields->get_scalar(&low));
    // 0.5 has an exact binary form, so comparing floats with equality is sound here. The same goes
    // for 0.75 and 0.25 in the tests below.
    EXPECT_EQ(low, 0.5f);
    fields->release();
    range->release();
    notes->release();
    // The other input has the class's default.
    sum_inputs->to_next(1);
    IValue_iterator* right = sum_inputs->get_value_iterator();
    ASSERT_NE(right, nullptr);
    // The -1 makes sure the zeros checked next were written by the getter and are not left over.
    // The sum of squares is 0 only when all three components are 0, with no chance of a positive
    // and a negative one cancelling.
    x = y = z = -1;
    EXPECT_TRUE(right->get_vector3(&x, &y, &z));
    EXPECT_EQ(x * x + y * y + z * z, 0);
    right->release();
    // The node has two inputs, left and right. Stepping on from right puts the iterator at its
    // end, where there is no value to give.
    sum_inputs->to_next(1);
    EXPECT_EQ(sum_inputs->get_value_iterator(), nullptr) << "at the end";
    sum_inputs->release();

    // Wiring a new node through the interface.
    IGraph_node* mix = library->create_node(add, "mix");
    ASSERT_NE(mix, nullptr);
    // Node names are unique within a library, so a second node of the same name is refused and
    // null is returned. The count of 2 below is made of sum and mix; the refused one adds nothing.
    EXPECT_EQ(library->create_node(add, "mix"), nullptr) << "a name the library has";
    EXPECT_EQ(add->get_instance_count(), 2);
    // The first argument may be a path: "left.y" feeds just the component y of left, here from the
    // component x of scale's result. The two refusals after it, an input the node does not have
    // and a null source, leave no trace in the text checked next.
    EXPECT_TRUE(mix->set_input_attachment("left.y", scale, "result.x"));
    EXPECT_FALSE(mix->set_input_attachment("nothing", scale, "result"));
    EXPECT_FALSE(mix->set_input_attachment("left", nullptr, "result"));
    EXPECT_EQ(inputs_of(mix), "left:float3 [y<-scale.result.x]\nright:float3\n");

    // Walking by name, from the end and from the current parameter on.
    IParameter_iterator* it = mix->get_parameters(IGraph_node_class::INPUTS);
    // A new iterator is at its end and has no current name. A search by name from there starts
    // with the first parameter, which is how "right" is found without calling to_first.
    EXPECT_TRUE(it->at_end());
    EXPECT_EQ(it->get_name(), nullptr);
    it->to_next("right");
    EXPECT_STREQ(it->get_name(), "right");
    // left comes before right in the list, so the search runs off the end and does not wrap
    // around. To go back, a caller has to rewind with to_first as the next step does.
    it->to_next("left");
    EXPECT_TRUE(it->at_end()) << "the search runs forward only";
    it->to_first();
    EXPECT_EQ(it->get_attachment_count(), 1);
    // Until one is set, the external name is the parameter's own name.
    EXPECT_STREQ(it->get_external_name(), "left");
    EXPECT_TRUE(it->set_external_name("mix_left"));
    EXPECT_STREQ(it->get_external_name(), "mix_left");
    IAttachment_iterator* a = it->get_attachments();
    // The first search finds the one attachment, on member y. The second goes on from there, finds
    // no other and stops at the end, where the target node is null.
    a->to_next("y");
    EXPECT_STREQ(a->get_target_name(), "result.x");
    a->to_next("y");
    EXPECT_TRUE(a->at_end());
    EXPECT_EQ(a->get_target_node(), nullptr);

    // Removal takes the same path as the call that made the attachment. The attachment iterator
    // taken before is kept on purpose, to see what it shows once the list has changed.
    EXPECT_TRUE(mix->remove_input_attachment("left.y"));
    EXPECT_TRUE(a->at_end());
    a->to_first();
    EXPECT_TRUE(a->at_end()) << "the iterator sees the list as it is now";
    EXPECT_FALSE(mix->remove_input_attachment("nothing"));

    // A removed node stays readable through what the host holds, and unwired.
    EXPECT_TRUE(library->remove_node(scale));
    EXPECT_FALSE(library->remove_node(scale));
    // The host's reference keeps the node object usable after it has left the library. Its wiring
    // is gone on both sides: scale's inputs are empty, and so are the mirror records on sum that
    // named scale.
    EXPECT_STREQ(scale->get_name(), "scale");
    EXPECT_EQ(inputs_of(scale), "left:float3\nright:float3\n");
    EXPECT_EQ(outputs_of(sum), "result:float3\n");
    // A node outside the library cannot be a source for one that is in it. The count after this is
    // 2, for sum and mix.
    EXPECT_FALSE(mix->set_input_attachment("left", scale, "result"));
    EXPECT_EQ(library->get_node_count(), 2);

    // Saving writes the file, which loads again with the same nodes.
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/graph_host_" + std::to_string(getpid()) + ".xkvd";
    // Saving also makes the path the library's file name, as the next check shows; the library was
    // loaded from a string. The process id in the path keeps test programs running side by side
    // from overwriting each other's file.
    EXPECT_TRUE(library->save(path.c_str()));
    EXPECT_EQ(library->get_file_name(), path);
    EXPECT_FALSE(library->save(nullptr));
    IGraph_library* reloaded = graph->load_graph_library(path.c_str(), errors);
    ASSERT_NE(reloaded, nullptr);
    // The file holds sum and mix. scale was removed before saving and is not written.
    EXPECT_EQ(reloaded->get_node_count(), 2);
    IGraph_node* mix_again = reloaded->get_node("mix");
    ASSERT_NE(mix_again, nullptr);
    // Nodes of two libraries are not wired together.
    EXPECT_FALSE(mix_again->set_input_attachment("left", sum, "result"));
    mix_again->release();
    // Giving up a library takes two steps: destroy ends its content, and release gives back the
    // host's reference to the object. The tests do both, in this order.
    reloaded->destroy();
    reloaded->release();
    std::remove(path.c_str());

    // After destroy every object of the library refuses, and releasing them is safe.
    library->destroy();
    // After destroy, the objects the host still holds answer with 0, null or the end position.
    // This covers the library, its nodes, its classes and the iterators taken earlier, so a host
    // sees refusals where content used to be.
    EXPECT_EQ(library->get_node_count(), 0);
    EXPECT_EQ(library->get_node("sum"), nullptr);
    EXPECT_EQ(sum->get_name(), nullptr);
    EXPECT_EQ(sum->get_parameters(IGraph_node_class::INPUTS), nullptr);
    EXPECT_TRUE(it->at_end());
    EXPECT_EQ(it->get_name(), nullptr);
    EXPECT_EQ(add->get_instance_count(), 0);
    // The iterators, nodes and classes are released after destroy, and most of them after the
    // library object itself. Their references count on their own, so the host is not bound to one
    // order of release.
    a->release();
    it->release();
    library->release();
    mix->release();
    sum->release();
    scale->release();
    add->release();

    IGraph_library* empty = graph->create_graph_library();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_class_count(), 404);
    EXPECT_EQ(empty->get_node_count(), 0);
    empty->destroy();
    empty->release();

    errors->release();
}

TEST_F(Graph_host_interface, TypeFactoriesShareWhatIsSharedAndMakeTheRestAnew)
{
    // Built-in struct types, each the same object on every call while held.
    struct Builtin {
        // Pairs a factory with the query that must hold for its result. Both are pointers to
        // member functions, called on the graph interface and on the type it returned.
        IType* (IVesk_graph::*make)();
        bool (IType::*is)() const;
    };
    const Builtin builtins[] = {
        {&IVesk_graph::create_type_ray, &IType::is_ray},
        {&IVesk_graph::create_type_light_profile, &IType::is_light_profile},
        {&IVesk_graph::create_type_particle_map, &IType::is_particle_map},
        {&IVesk_graph::create_type_particle_map_options, &IType::is_particle_map_options},
        {&IVesk_graph::create_type_trace_options, &IType::is_trace_options},
        {&IVesk_graph::create_type_occlusion_options, &IType::is_occlusion_options},
        {&IVesk_graph::create_type_irradiance_options, &IType::is_irradiance_options},
        {&IVesk_graph::create_type_light_iterator, &IType::is_light_iterator},
        {&IVesk_graph::create_type_light_iterator_options, &IType::is_light_iterator_options},
        {&IVesk_graph::create_type_sample_iterator, &IType::is_sample_iterator},
        {&IVesk_graph::create_type_any, &IType::is_any},
        {&IVesk_graph::create_type_color3, &IType::is_color3},
    };
    for (const Builtin& b : builtins) {
        // The brackets are needed: a call binds tighter than ->*, so without them the line would
        // not compile.
        IType* first = (graph->*b.make)();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE((first->*b.is)()) << first->get_name();
        // The second request is made while the first result is still held, which is the condition
        // for getting the same object. Each call adds a reference even when the pointer is equal,
        // so both are released.
        IType* second = (graph->*b.make)();
        EXPECT_EQ(first, second) << first->get_name();
        second->release();
        first->release();
    }
    IType* ray = graph->create_type_ray();
    EXPECT_STREQ(ray->get_name(), "Ray");
    ray->release();

    IType* m44 = graph->create_type_matrix(IType_atomic::CODE_FLOAT, 4, 4);
    ASSERT_NE(m44, nullptr);
    // Matrix types are shared in the same way as the built-in structs: same element type and size,
    // same object while held.
    IType* m44_again = graph->create_type_matrix(IType_atomic::CODE_FLOAT, 4, 4);
    EXPECT_EQ(m44, m44_again);
    EXPECT_TRUE(m44->is_matrix());
    m44_again->release();
    m44->release();
    // Matrices of int are refused, and so is a size of 5. Both give null, like the other
    // factories.
    EXPECT_EQ(graph->create_type_matrix(IType_atomic::CODE_INT, 4, 4), nullptr);
    EXPECT_EQ(graph->create_type_matrix(IType_atomic::CODE_FLOAT, 5, 4), nullptr);

    IType* single = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    IType* any = graph->create_type_any();
    // The alias request on the any type returns the any type itself, with a further reference.
    // That is why it is released in addition to the pointer it equals.
    IType* alias_of_any = graph->create_type_alias(any, "Whatever");
    EXPECT_EQ(alias_of_any, any) << "the any type has no aliases";
    alias_of_any->release();
    any->release();
    IType* scalar = graph->create_type_alias(single, "Scalar");
    ASSERT_NE(scalar, nullptr);
    // An alias is a type of its own that compares equal to the one it names. Code that must tell
    // the two apart has to ask is_alias; equals does not show the difference.
    EXPECT_TRUE(scalar->is_alias());
    EXPECT_TRUE(scalar->equals(single));
    scalar->release();
    EXPECT_EQ(graph->create_type_alias(nullptr, "Scalar"), nullptr);

    // Arrays are new objects that equal each other.
    IType* a1 = graph->create_type_array(single);
    IType* a2 = graph->create_type_array(single);
    ASSERT_NE(a1, nullptr);
    // Array types are not shared, so comparing pointers says nothing about them; equals is the
    // test to use. Left out, the size gives an unsized array, which is not equal to one of size 3.
    EXPECT_NE(a1, a2);
    EXPECT_TRUE(a1->equals(a2));
    IType* sized = graph->create_type_array(single, 3);
    ASSERT_NE(sized, nullptr);
    EXPECT_TRUE(sized->is_array());
    EXPECT_FALSE(sized->equals(a1));
    // A size of -2 and a null element type are refused with null.
    EXPECT_EQ(graph->create_type_array(single, -2), nullptr);
    EXPECT_EQ(graph->create_type_array(nullptr), nullptr);
    sized->release();
    a2->release();
    a1->release();

    IType* constructor = graph->create_type_constructor("Make");
    ASSERT_NE(constructor, nullptr);
    EXPECT_TRUE(constructor->is_function());
    EXPECT_STREQ(constructor->get_name(), "Make");
    constructor->release();
    IType* function = graph->create_type_function(single, "length");
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(function->is_function());
    function->release();

    IType* record = graph->create_type_struct("Record");
    ASSERT_NE(record, nullptr);
    // as_struct gives a view of the same type object. The tests use it in passing and do not
    // release it, so it may be used only while the type itself is held.
    ASSERT_NE(record->as_struct(), nullptr);
    EXPECT_EQ(record->as_struct()->get_field_count(), 0);
    // A struct type starts without fields and is extended in place. find_field gives the position,
    // so the first field added is found at 0.
    record->as_struct()->add_field(single, "weight");
    EXPECT_EQ(record->as_struct()->find_field("weight"), 0);
    record->release();
    IType* choice = graph->create_type_enum("Choice");
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->is_enum());
    choice->release();

    IType* color = graph->create_type_color();
    IType* sampler = graph->create_type_texture_sampler(IType_atomic::CODE_TEXTURE2D, color);
    ASSERT_NE(sampler, nullptr);
    ASSERT_NE(sampler->as_texture_sampler(), nullptr);
    IType* float2 = graph->create_type_vector(IType_atomic::CODE_FLOAT, 2);
    // The coordinate type follows from the kind of texture: a 2D texture is looked up with a
    // float2. It is compared with equals and, like the sampler view, not released here.
    ASSERT_NE(sampler->as_texture_sampler()->get_coord_type(), nullptr);
    EXPECT_TRUE(sampler->as_texture_sampler()->get_coord_type()->equals(float2));
    float2->release();
    sampler->release();
    // A code that is no texture still gives a sampler type, but one without a coordinate type.
    // Callers of get_coord_type have to expect null.
    IType* no_coordinates = graph->create_type_texture_sampler(IType_atomic::CODE_SPECTRUM, color);
    ASSERT_NE(no_coordinates, nullptr);
    EXPECT_EQ(no_coordinates->as_texture_sampler()->get_coord_type(), nullptr);
    no_coordinates->release();
    color->release();
    single->release();
}

// A packaged graph doubling its input, used by nodes at the top level.
const char* const PACKAGED = R"(<root><version major="2" minor="0"/>
<korvid_code intrinsic_nodes="true"/>
<graph name="Double">
  <input name="in" type="float3"/>
  <output name="out" type="float3"/>
  <node name="twice" class="Math_float3_add">
    <input name="left"><attachment target_name="in"/></input>
    <input name="right"><attachment target_name="in"/></input>
    <output name="result"><attachment target_name="out"/></output>
  </node>
</graph>
<node name="a" class="Math_float3_add"/>
<node name="d" class="Double"><input name="in"><attachment target_name="result" target_node="a"/></input></node>
<node name="b" class="Math_float3_add">
  <input name="left"><attachment target_name="out" target_node="d"/></input>
  <input name="right"><attachment target_name="result" target_node="a"/></input>
</node>
<node name="reader" class="Math_float3_add"><input name="left"><attachment target_name="result" target_node="a"/></input></node>
</root>)";

// Edits the inside of a packaged graph through a second interface of its class. The steps depend
// on each other: the feed of "out" is removed, set to an inner node, moved to the class's input
// and then restored, after which nodes are moved in and out. The texts of both ends are checked on
// the way, because an edit has to keep the feed and its mirror record in step.
TEST_F(Graph_host_interface, PackagedGraphsAreEditedThroughTheirClass)
{
    IGraph_library* library = graph->load_graph_library_from_string(PACKAGED, nullptr);
    ASSERT_NE(library, nullptr);
    IGraph_node_class* doubled = library->get_class("Double");
    ASSERT_NE(doubled, nullptr);
    EXPECT_EQ(doubled->get_class_type(), IGraph_node_class::PACKAGED_GRAPH);
    IGraph_node_class* add = library->get_class("Math_float3_add");
    // Only a class that is a packaged graph answers this interface id. A source-code class gives
    // null, so the result is also a way to ask for the kind.
    EXPECT_EQ(add->get_interface(IAmbrel_node_class::INTERFACE_ID), nullptr) << "a source-code class";
    auto* packaged = static_cast<IAmbrel_node_class*>(doubled->get_interface(IAmbrel_node_class::INTERFACE_ID));
    ASSERT_NE(packaged, nullptr);
    auto* again = static_cast<IAmbrel_node_class*>(doubled->get_interface(IAmbrel_node_class::INTERFACE_ID));
    EXPECT_NE(again, packaged) << "every request makes a new wrapper";
    again->release();
    // The way back from the wrapper to the class interface. The check compares names and not
    // pointers, as the wrappers made on request are not the same object.
    auto* as_class = static_cast<IGraph_node_class*>(packaged->get_interface(IGraph_node_class::INTERFACE_ID));
    ASSERT_NE(as_class, nullptr);
    EXPECT_STREQ(as_class->get_class_name(), "Double");
    as_class->release();
    EXPECT_TRUE(packaged->is_graph());
    // A fatal check, since the steps below use the inner node. Indices outside the list, on either
    // side, give null.
    ASSERT_EQ(packaged->get_node_count(), 1);
    EXPECT_EQ(packaged->get_node(1), nullptr);
    EXPECT_EQ(packaged->get_node(-1), nullptr);
    IGraph_node* twice = packaged->get_node(0);
    ASSERT_NE(twice, nullptr);
    EXPECT_STREQ(twice->get_name(), "twice");
    EXPECT_EQ(class_outputs_of(doubled), "out:float3 [<-twice.result]\n");

    // The class's output, fed from an inner node's member or from the class's own input.
    EXPECT_TRUE(packaged->remove_internal_input_attachment("out"));
    // With no feed left the output shows its type alone.
    EXPECT_EQ(class_outputs_of(doubled), "out:float3\n");
    EXPECT_EQ(outputs_of(twice), "result:float3\n") << "the mirror goes with it";
    // Feeds the component x of the class's output from the component y of the inner result. In the
    // mirror text "result:float3 [y<-.out.x]" the node name before the dot is empty, because the
    // receiving end is the class itself and not a node.
    EXPECT_TRUE(packaged->set_internal_input_attachment("out.x", twice, "result.y"));
    EXPECT_EQ(class_outputs_of(doubled), "out:float3 [x<-twice.result.y]\n");
    EXPECT_EQ(outputs_of(twice), "result:float3 [y<-.out.x]\n");
    // A null node means that the source is an input of the class itself. The new feed replaces the
    // one out.x had, and the mirror record on the inner node disappears with it.
    EXPECT_TRUE(packaged->set_internal_input_attachment("out.x", nullptr, "in.z"));
    EXPECT_EQ(class_outputs_of(doubled), "out:float3 [x<-.in.z]\n") << "one feed per member";
    EXPECT_EQ(outputs_of(twice), "result:float3\n");
    // Refused in turn: an output the class does not have, a source the node does not have, and a
    // member w that a float3 lacks.
    EXPECT_FALSE(packaged->set_internal_input_attachment("nothing", twice, "result"));
    EXPECT_FALSE(packaged->set_internal_input_attachment("out", twice, "nothing"));
    EXPECT_FALSE(packaged->set_internal_input_attachment("out.w", twice, "result"));
    EXPECT_FALSE(packaged->remove_internal_input_attachment("nothing"));
    // A node from the top level of the same library, used to show that wiring does not cross the
    // border of a packaged graph in either direction.
    IGraph_node* top = library->get_node("a");
    EXPECT_FALSE(packaged->set_internal_input_attachment("out", top, "result")) << "not an inner node";
    EXPECT_FALSE(twice->set_input_attachment("left", top, "result")) << "the graph's inside meets no outside node";
    // Wires the whole output again, so that the removal that follows has a feed to clear.
    EXPECT_TRUE(packaged->set_internal_input_attachment("out", twice, "result"));

    // Inner nodes move out to the library's removed nodes and back.
    EXPECT_TRUE(packaged->remove_node(twice));
    EXPECT_EQ(packaged->get_node_count(), 0);
    // Taking the inner node out also clears the feed it gave to the class's output. Adding it back
    // returns the node to the graph; the wiring has to be made again.
    EXPECT_EQ(class_outputs_of(doubled), "out:float3\n");
    EXPECT_FALSE(packaged->remove_node(twice));
    EXPECT_TRUE(packaged->add_node(twice));
    EXPECT_EQ(packaged->get_node_count(), 1);
    // A node is in one place at a time. It must be taken out of the library before the packaged
    // graph accepts it, and out of the graph before the library takes it back, as the next lines
    // do.
    EXPECT_FALSE(packaged->add_node(top)) << "still a top-level node";
    EXPECT_TRUE(library->remove_node(top));
    EXPECT_TRUE(packaged->add_node(top));
    EXPECT_TRUE(packaged->remove_node(top));
    EXPECT_TRUE(library->add_node(top));
    EXPECT_FALSE(library->add_node(top)) << "in the library again";
    // A graph never holds an instance of itself, at any depth.
    IGraph_node* self = library->create_node(doubled, "self");
    ASSERT_NE(self, nullptr);
    // self is removed from the library first so that the refusal has one cause left: not that it
    // is a top-level node, but that it is an instance of the very class it would be put into.
    EXPECT_TRUE(library->remove_node(self));
    EXPECT_FALSE(packaged->add_node(self));
    EXPECT_EQ(packaged->get_node_count(), 1);
    EXPECT_TRUE(library->add_node(self));

    // Class names are unique within a library, and renaming checks this. After a successful rename
    // the class object held from before shows the new name, and the library finds the class under
    // it.
    EXPECT_FALSE(packaged->set_class_name("Math_float3_add")) << "a name the library has";
    EXPECT_TRUE(packaged->set_class_name("Twice"));
    EXPECT_STREQ(doubled->get_class_name(), "Twice");
    IGraph_node_class* renamed = library->get_class("Twice");
    EXPECT_NE(renamed, nullptr);
    // The check above does not stop the test, so the pointer may still be null here.
    if (renamed)
        renamed->release();
    EXPECT_TRUE(packaged->set_class_name("Double"));

    library->destroy();
    // The wrapper outlives the library but refuses like the other objects. is_graph now gives
    // false as well, so false does not prove that the class was of another kind.
    EXPECT_EQ(packaged->get_node_count(), 0);
    EXPECT_FALSE(packaged->is_graph());
    EXPECT_FALSE(packaged->set_class_name("Gone"));
    self->release();
    top->release();
    twice->release();
    packaged->release();
    add->release();
    doubled->release();
    library->release();
}

TEST_F(Graph_host_interface, ClassesAreMadeAddedAndRemoved)
{
    IGraph_library* library = graph->create_graph_library();
    // Taken as a base, so the counts below hold whatever number of built-in classes there is.
    const int built_in = library->get_class_count();
    IGraph_node_class* custom = library->create_class(IGraph_node_class::SOURCE_CODE, "Custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->get_class_type(), IGraph_node_class::SOURCE_CODE);
    // Class names are shared between the kinds: a packaged graph cannot take the name of a
    // source-code class.
    EXPECT_EQ(library->create_class(IGraph_node_class::PACKAGED_GRAPH, "Custom"), nullptr);
    IGraph_node_class* pack = library->create_class(IGraph_node_class::PACKAGED_GRAPH, "Pack");
    ASSERT_NE(pack, nullptr);
    auto* packaged = static_cast<IAmbrel_node_class*>(pack->get_interface(IAmbrel_node_class::INTERFACE_ID));
    ASSERT_NE(packaged, nullptr);
    EXPECT_FALSE(packaged->is_graph()) << "made as a packaged class";
    packaged->release();
    EXPECT_EQ(library->get_class_count(), built_in + 2);

    IGraph_node* instance = library->create_node(custom, "c1");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(custom->get_instance_count(), 1);
    // Instances are listed by index from 0, and each request hands out a reference. It has to be
    // released before the removals below, because a node held by the host keeps its class from
    // being removed.
    IGraph_node* listed = custom->get_instance(0);
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->get_name(), "c1");
    listed->release();
    EXPECT_EQ(custom->get_instance(1), nullptr);
    IGraph_node_class* own_class = instance->get_class();
    ASSERT_NE(own_class, nullptr);
    EXPECT_STREQ(own_class->get_class_name(), "Custom");
    own_class->release();
    // Two conditions keep a class in place: a node of it in the library, and a node of it that the
    // host still holds after removal. pack has no node, so it can go even though the host still
    // holds the class object itself.
    EXPECT_FALSE(library->remove_class(custom)) << "a node of it is in the library";
    EXPECT_TRUE(library->remove_node(instance));
    EXPECT_FALSE(library->remove_class(custom)) << "the host still holds a node of it";
    EXPECT_TRUE(library->remove_class(pack));
    EXPECT_FALSE(library->remove_class(pack));
    EXPECT_EQ(library->get_class("Pack"), nullptr);
    // The host's class object outlives the removal but can no longer make nodes.
    EXPECT_EQ(library->create_node(pack, "p1"), nullptr) << "the class was removed";
    // Custom and Pack were added and Pack was removed, which leaves one above the base.
    EXPECT_EQ(library->get_class_count(), built_in + 1);

    // A class of another library comes in as a copy, its inner graph with it.
    IGraph_library* other = graph->load_graph_library_from_string(PACKAGED, nullptr);
    ASSERT_NE(other, nullptr);
    IGraph_node_class* doubled = other->get_class("Double");
    // add_class refuses a class that is already at home in the library, and a class whose name is
    // taken. The second call for doubled fails for that reason, as the copy now has the name.
    EXPECT_FALSE(other->add_class(doubled)) << "already in that library";
    EXPECT_TRUE(library->add_class(doubled));
    EXPECT_FALSE(library->add_class(doubled)) << "a name the library has";
    // The source library is destroyed before the copy is looked at. Whatever is still found
    // afterwards, the inner node and its feed to the output, therefore belongs to the copy.
    other->destroy();
    other->release();
    doubled->release();
    IGraph_node_class* copy = library->get_class("Double");
    ASSERT_NE(copy, nullptr);
    auto* copied = static_cast<IAmbrel_node_class*>(copy->get_interface(IAmbrel_node_class::INTERFACE_ID));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->get_node_count(), 1);
    copied->release();
    EXPECT_EQ(class_outputs_of(copy), "out:float3 [<-twice.result]\n");
    copy->release();

    instance->release();
    pack->release();
    custom->release();
    library->destroy();
    library->release();
}

// Copies the part of a graph that leads to one node, then merges whole libraries into the result.
// The node count of target follows the steps: 3 after the copy, 4 after merging extra, 5 after
// merging the file.
TEST_F(Graph_host_interface, UpstreamGraphsAreCopiedAndLibrariesMerged)
{
    IGraph_library* source = graph->load_graph_library_from_string(PACKAGED, nullptr);
    ASSERT_NE(source, nullptr);
    IGraph_library* target = graph->create_graph_library();
    // Refused before anything is copied: the library itself as the source, a node inside a
    // packaged graph, a name that does not exist, and no source at all.
    EXPECT_FALSE(target->clone_graph(target, "b"));
    EXPECT_FALSE(target->clone_graph(source, "twice")) << "only inside a packaged graph";
    EXPECT_FALSE(target->clone_graph(source, "nothing"));
    EXPECT_FALSE(target->clone_graph(nullptr, "b"));
    ASSERT_TRUE(target->clone_graph(source, "b"));
    // a feeds both d and b: copied once, and the reader that was not copied is not named.
    EXPECT_EQ(target->get_node_count(), 3);
    // reader is fed by a but does not lead to b. The copy follows the wiring upstream only: from b
    // to d and a, and from d to a again, which makes three nodes.
    EXPECT_EQ(target->get_node("reader"), nullptr);
    EXPECT_FALSE(target->clone_graph(source, "b")) << "the names are taken";
    // The source goes away first, so the checks that follow read nodes that belong to target
    // alone.
    source->destroy();
    source->release();

    IGraph_node* b = target->get_node("b");
    IGraph_node* a = target->get_node("a");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(inputs_of(b), "left:float3 [<-d.out]\nright:float3 [<-a.result]\n");
    // The mirror list on a was cut to the nodes that came along: d and b are there, while the
    // record for reader is not.
    EXPECT_EQ(outputs_of(a), "result:float3 [<-d.in] [<-b.right]\n");
    IGraph_node_class* doubled = target->get_class("Double");
    ASSERT_NE(doubled, nullptr);
    // The class Double was not in target before. It came with d, which is its one instance here.
    EXPECT_EQ(doubled->get_instance_count(), 1);
    doubled->release();

    // Merging moves the other library's content; its nodes of names taken stay behind
    // unwired, and the host's objects of both stay valid.
    IGraph_library* extra = graph->load_graph_library_from_string(R"(<root><version major="2" minor="0"/>
<korvid_code intrinsic_nodes="true"/>
<node name="a" class="Math_float3_add"/>
<node name="extra" class="Math_float3_add"><input name="left"><attachment target_name="result" target_node="a"/></input></node>
</root>)", nullptr);
    ASSERT_NE(extra, nullptr);
    IGraph_node* extra_a = extra->get_node("a");
    IGraph_node* moved = extra->get_node("extra");
    // merge also takes a file name, so the cast says which form is meant. A null library and the
    // library itself are both refused.
    EXPECT_FALSE(target->merge(static_cast<IGraph_library*>(nullptr)));
    EXPECT_FALSE(target->merge(target));
    EXPECT_TRUE(target->merge(extra));
    // Neither node counts in extra any longer: one moved to target, and the other stayed behind
    // outside the list because target already has an "a". Target goes from 3 to 4, and the merge
    // still reports success.
    EXPECT_EQ(extra->get_node_count(), 0);
    EXPECT_EQ(target->get_node_count(), 4);
    EXPECT_STREQ(extra_a->get_name(), "a");
    EXPECT_EQ(inputs_of(moved), "left:float3\nright:float3\n") << "its source stayed behind";
    // Merging back in the opposite direction is refused once extra has been merged into target.
    EXPECT_FALSE(extra->merge(target)) << "the two would keep each other alive";
    extra->destroy();
    extra->release();
    // moved was taken from extra and is bound to that library, although the node now lives in
    // target. After a merge a host has to fetch its nodes again from the library that received
    // them, as the next line does.
    EXPECT_EQ(moved->get_name(), nullptr) << "an object of the destroyed library refuses";
    IGraph_node* moved_here = target->get_node("extra");
    ASSERT_NE(moved_here, nullptr);
    EXPECT_EQ(inputs_of(moved_here), "left:float3\nright:float3\n");
    moved_here->release();
    extra_a->release();
    moved->release();

    // From files: graph libraries by their extension, nothing else.
    const std::string base = std::string(VESK_TEST_BINARY_DIR) + "/graph_merge_" + std::to_string(getpid());
    {
        // The block closes the stream at its end, which puts the text on disk before merge opens
        // the file.
        std::ofstream out(base + ".xkvd");
        out << R"(<root><version major="2" minor="0"/><korvid_code intrinsic_nodes="true"/>
<node name="from_file" class="Math_float3_add"/></root>)";
    }
    ICompiler_errors* errors = compiler->create_errors();
    EXPECT_TRUE(target->merge((base + ".xkvd").c_str(), errors));
    IGraph_node* from_file = target->get_node("from_file");
    EXPECT_NE(from_file, nullptr);
    if (from_file)
        from_file->release();
    EXPECT_FALSE(target->merge((base + ".XKVD").c_str(), errors));
    // Passing no errors object is allowed; the failure then shows only in the return value.
    EXPECT_FALSE(target->merge((base + "_missing.xkvd").c_str(), nullptr));
    EXPECT_EQ(target->get_node_count(), 5);
    // The same failing call, now with an errors object, leaves a record in it. The refusal of the
    // .kvd file below relies on that record being there, so the order of these calls matters.
    EXPECT_FALSE(target->merge((base + "_missing.xkvd").c_str(), errors));
    EXPECT_GT(errors->count(), 0);
    {
        std::ofstream out(base + ".kvd");
        out << "shader Plain() { }\n";
    }
    const int classes = target->get_class_count();
    EXPECT_FALSE(target->merge((base + ".kvd").c_str(), errors)) << "errors already holds a record";
    // A refused merge leaves no classes behind.
    EXPECT_EQ(target->get_class_count(), classes);
    std::remove((base + ".xkvd").c_str());
    std::remove((base + ".kvd").c_str());

    // The library entry installs the editor's toolbox loader; a toolbox that is not there
    // gives none.
    EXPECT_EQ(graph->load_toolbox((base + "_missing.tbx").c_str(), errors), nullptr);
    // A typed null picks the overload that takes a library manager. Loading without a manager is
    // allowed: the missing file fails because it does not exist, and the text below loads.
    IGraph_library_manager* no_toolbox = nullptr;
    EXPECT_EQ(graph->load_graph_library((base + "_missing.xkvd").c_str(), no_toolbox, errors), nullptr);
    EXPECT_GT(errors->count(), 0);
    IGraph_library* plain = graph->load_graph_library_from_string(LIBRARY, no_toolbox, errors);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->get_node_count(), 2);
    plain->destroy();
    plain->release();
    errors->release();

    a->release();
    b->release();
    target->destroy();
    target->release();
}

TEST_F(Graph_host_interface, AnnotationsAreAppendedEditedAndRemoved)
{
    IGraph_library* library = graph->load_graph_library_from_string(LIBRARY, nullptr);
    ASSERT_NE(library, nullptr);
    IGraph_node* sum = library->get_node("sum");
    IParameter_iterator* inputs = sum->get_parameters(IGraph_node_class::INPUTS);
    inputs->to_first();
    IGraph_annotations* notes = inputs->get_annotations();
    ASSERT_NE(notes, nullptr);
    // An annotation's type is a struct with the annotation's name. It is held until the end of the
    // test, to be compared with the annotations appended later.
    IType* range = notes->get_type(0);
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range->as_struct(), nullptr);
    EXPECT_STREQ(range->get_name(), "range");
    EXPECT_EQ(notes->get_type(1), nullptr);

    // Edits through the copy reach the annotation only when stored back.
    IValue_iterator* value = notes->get_value_iterator(0);
    // The child works on the value it was taken from, so setting the field changes value itself.
    // The annotation in the library is unchanged, as a fresh iterator still reading 0.5 shows.
    IValue_iterator* field = value->get_child();
    field->to_next("low");
    EXPECT_TRUE(field->set_scalar(0.75f));
    field->release();
    IValue_iterator* before = notes->get_value_iterator(0);
    IValue_iterator* before_field = before->get_child();
    float low = 0;
    before_field->get_scalar(&low);
    EXPECT_EQ(low, 0.5f);
    before_field->release();
    before->release();
    // Stores the whole struct back at the index. Only now does a fresh iterator read 0.75.
    EXPECT_TRUE(notes->set_value(0, value));
    value->release();
    IValue_iterator* after = notes->get_value_iterator(0);
    IValue_iterator* after_field = after->get_child();
    // No search is needed first: a child starts on the first field.
    after_field->get_scalar(&low);
    EXPECT_EQ(low, 0.75f);
    after_field->release();
    after->release();

    // A bare value becomes the argument "param1" of a new struct of the name.
    IType* single = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    IValue_iterator* two = root->get_value_iterator(single);
    ASSERT_NE(two, nullptr);
    two->set_scalar(2.0f);
    // set_value keeps the annotation's type and refuses a bare float. append below takes the same
    // value, since it makes a new struct around it.
    EXPECT_FALSE(notes->set_value(0, two)) << "a float into a struct";
    EXPECT_TRUE(notes->append("range", single, two));
    EXPECT_EQ(notes->get_count(), 2);
    // Names may repeat within a list, so find alone cannot reach the second annotation called
    // range; its index does.
    EXPECT_EQ(notes->find("range"), 0) << "the first of the name";
    IType* wrapped = notes->get_type(1);
    ASSERT_NE(wrapped, nullptr);
    ASSERT_NE(wrapped->as_struct(), nullptr);
    const char* field_name = nullptr;
    // get_field writes to the places it is given, and null means that part is not wanted. The name
    // is compared before the type is released.
    wrapped->as_struct()->get_field(0, nullptr, &field_name, nullptr);
    EXPECT_STREQ(field_name, "param1");
    wrapped->release();
    IValue_iterator* stored = notes->get_value_iterator(1);
    ASSERT_NE(stored, nullptr);
    IValue_iterator* param = stored->get_child();
    float read = 0;
    EXPECT_TRUE(param->get_scalar(&read));
    EXPECT_EQ(read, 2.0f);
    param->release();
    stored->release();
    // A struct type of the very name is the annotation's type.
    EXPECT_TRUE(notes->append("range", range, nullptr));
    IType* own = notes->get_type(2);
    // The struct was taken as it is and not wrapped in a param1 field. The null value passed with
    // it was accepted.
    EXPECT_TRUE(own->equals(range));
    own->release();
    // Refused: no name, no type, and a float given as the value of a struct type. None of them
    // changes the count.
    EXPECT_FALSE(notes->append(nullptr, single, nullptr));
    EXPECT_FALSE(notes->append("hint", nullptr, nullptr));
    EXPECT_FALSE(notes->append("hint", range, two)) << "a value of another type";
    two->release();
    single->release();

    // The count is one past the last index, so this call removes nothing and the list keeps its 3
    // entries.
    notes->remove(notes->get_count());
    EXPECT_EQ(notes->get_count(), 3);
    // The entries behind the removed one move down, so an index kept from before now means another
    // annotation. The list is now the param1 struct at 0 and the range struct at 1.
    notes->remove(0);
    EXPECT_EQ(notes->get_count(), 2);
    IType* first = notes->get_type(0);
    EXPECT_FALSE(first->equals(range)) << "the second moved down";
    first->release();
    range->release();

    notes->release();
    inputs->release();
    sum->release();
    library->destroy();
    library->release();
}

// Reads and writes values as plain memory and not through iterators. A raw block carries neither
// type nor size, so the caller has to lay it out exactly as the parameter's type demands.
TEST_F(Graph_host_interface, ValuesMoveAsRawBlocks)
{
    IGraph_library* library = graph->load_graph_library_from_string(LIBRARY, nullptr);
    ASSERT_NE(library, nullptr);
    IGraph_node* sum = library->get_node("sum");
    IParameter_iterator* inputs = sum->get_parameters(IGraph_node_class::INPUTS);
    // The iterator has not been put on a parameter yet. There is nothing to read there, and
    // nothing to write to in the check below.
    EXPECT_EQ(inputs->get_value(), nullptr) << "at the end";
    const float replacement[3] = {7, 8, 9};
    EXPECT_FALSE(inputs->set_value(static_cast<const void*>(replacement))) << "at the end";
    inputs->to_first();
    // A float3 block is its three floats.
    const float* left = static_cast<const float*>(inputs->get_value());
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(std::vector<float>(left, left + 3), (std::vector<float>{1, 2, 3}));
    // Stored as three floats, 7 8 9, and read back through a value iterator as well as through the
    // raw form, so both ways see the same value.
    EXPECT_TRUE(inputs->set_value(static_cast<const void*>(replacement)));
    // A null block is refused for a parameter. The cast is needed to choose the raw form, as
    // nullptr fits both overloads.
    EXPECT_FALSE(inputs->set_value(static_cast<const void*>(nullptr)));
    IValue_iterator* stored = inputs->get_value_iterator();
    float x = 0, y = 0, z = 0;
    EXPECT_TRUE(stored->get_vector3(&x, &y, &z));
    EXPECT_EQ(std::vector<float>({x, y, z}), (std::vector<float>{7, 8, 9}));
    stored->release();
    // The pointer is fetched again after the value was changed. Do not rely on one taken before a
    // set.
    left = static_cast<const float*>(inputs->get_value());
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left[2], 9);

    // An annotation's block is its struct: here the one float field "low".
    IGraph_annotations* notes = inputs->get_annotations();
    const float* low = static_cast<const float*>(notes->get_value(0));
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(*low, 0.5f);
    EXPECT_EQ(notes->get_value(1), nullptr);
    const float quarter = 0.25f;
    // One float is a full block here because the struct has a single float field. A struct with
    // more fields would need the whole layout.
    EXPECT_TRUE(notes->set_value(0, static_cast<const void*>(&quarter)));
    EXPECT_FALSE(notes->set_value(1, static_cast<const void*>(&quarter)));
    IValue_iterator* range = notes->get_value_iterator(0);
    IValue_iterator* field = range->get_child();
    float read = 0;
    EXPECT_TRUE(field->get_scalar(&read));
    EXPECT_EQ(read, 0.25f);
    field->release();
    range->release();
    // Unlike a parameter, an annotation accepts a null block: the call succeeds and leaves the
    // annotation in the list without a value.
    EXPECT_TRUE(notes->set_value(0, static_cast<const void*>(nullptr)));
    EXPECT_EQ(notes->get_value(0), nullptr) << "left without value";
    notes->release();

    inputs->release();
    sum->release();
    library->destroy();
    library->release();
}

TEST_F(Graph_host_interface, NodesAndClassesCarryTheirOwnAnnotations)
{
    IGraph_library* library = graph->load_graph_library_from_string(LIBRARY, nullptr);
    ASSERT_NE(library, nullptr);
    IGraph_node* sum = library->get_node("sum");
    IGraph_node_class* add = sum->get_class();
    IType* text = graph->create_type_atomic(IType_atomic::CODE_STRING);
    IValue_iterator* label = root->get_value_iterator(text);
    ASSERT_TRUE(label->set_string("Sum of two"));

    IGraph_annotations* node_notes = sum->get_annotations();
    ASSERT_NE(node_notes, nullptr);
    // Counts are compared with what was there before, so the test does not depend on the node
    // starting without annotations. The old count is also the index of the entry appended next.
    const int before = node_notes->get_count();
    EXPECT_TRUE(node_notes->append("display_name", text, label));
    EXPECT_EQ(node_notes->get_count(), before + 1);
    EXPECT_EQ(node_notes->find("display_name"), before);
    IGraph_annotations* class_notes = add->get_annotations();
    ASSERT_NE(class_notes, nullptr);
    EXPECT_EQ(class_notes->find("display_name"), -1) << "the node's list is its own";
    const int class_count = class_notes->get_count();
    EXPECT_TRUE(class_notes->append("category", text, label));
    EXPECT_EQ(class_notes->get_count(), class_count + 1);
    // A second annotations object taken from the class finds the entry made through the first, so
    // both work on the class's own list and not on a copy.
    IGraph_annotations* seen_again = add->get_annotations();
    EXPECT_EQ(seen_again->find("category"), class_count);
    seen_again->release();

    IValue_iterator* copy = node_notes->get_value_iterator(before);
    IValue_iterator* param = copy->get_child();
    ASSERT_NE(param, nullptr);
    // A bare string is wrapped in the same way as a bare float: the annotation becomes a struct
    // with the field param1.
    EXPECT_STREQ(param->get_field_name(), "param1");
    EXPECT_STREQ(param->get_string(), "Sum of two");
    param->release();
    copy->release();
    node_notes->remove(static_cast<unsigned>(before));
    EXPECT_EQ(node_notes->get_count(), before);

    library->destroy();
    EXPECT_EQ(node_notes->get_count(), 0) << "the library is gone";
    // The objects already held report an empty list, while asking for new ones gives null. Code
    // that may run after destroy has to expect both.
    EXPECT_EQ(sum->get_annotations(), nullptr);
    EXPECT_EQ(add->get_annotations(), nullptr);
    class_notes->release();
    node_notes->release();
    label->release();
    text->release();
    add->release();
    sum->release();
    library->release();
}

// Counts what the library tells its handler.
class Counting_handler : public QV::COMPILER::Graph_event_handler {
public:
    // The arguments are ignored, so the counters tell how often an event came and not for which
    // object.
    void class_added(QV::COMPILER::Graph_library*, QV::COMPILER::Graph_node_class*) override { ++classes_added; }
    void node_added(QV::COMPILER::Graph_library*, QV::COMPILER::Graph_node*) override { ++nodes_added; }
    void node_removed(QV::COMPILER::Graph_library*, QV::COMPILER::Graph_node*) override { ++nodes_removed; }
    // Public, so the tests read them directly. They only go up; checks compare against running
    // totals, such as 2 after the second class.
    int classes_added = 0;
    int nodes_added = 0;
    int nodes_removed = 0;
};

TEST_F(Graph_host_interface, ClassesMadeHereGetParametersAndTheHandlerHearsOfChanges)
{
    IGraph_library* library = graph->create_graph_library();
    EXPECT_EQ(library->get_event_handler(), nullptr);
    // The handler lives on the test's stack and the library keeps the pointer it was given. It
    // must stay valid until the library is destroyed, which happens before the end of this
    // function.
    Counting_handler handler;
    library->set_event_handler(&handler);
    EXPECT_EQ(library->get_event_handler(), &handler);

    IGraph_node_class* custom = library->create_class(IGraph_node_class::SOURCE_CODE, "Custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(handler.classes_added, 1);
    // Made while the class has no parameters yet, to see further down that existing nodes receive
    // the ones added later.
    IGraph_node* early = library->create_node(custom, "early");
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(handler.nodes_added, 1);

    IType* single = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    IType* float3 = graph->create_type_vector(IType_atomic::CODE_FLOAT, 3);
    IValue_iterator* two = root->get_value_iterator(single);
    two->set_scalar(2.0f);
    // The last argument is the default of the parameter, here 2. It may be null, as for result on
    // the next line.
    EXPECT_TRUE(custom->add_parameter(IGraph_node_class::INPUTS, "gain", single, two));
    EXPECT_TRUE(custom->add_parameter(IGraph_node_class::OUTPUTS, "result", float3, nullptr));
    // Refusals, one per reason.
    struct Refused {
        // The first four fields are the arguments of the call and the last is the message shown
        // when a refusal fails to happen.
        int list;
        const char* name;
        IType* type;
        IValue_iterator* value;
        const char* why;
    };
    const Refused refused[] = {
        {IGraph_node_class::INPUTS, "gain", single, nullptr, "a name the list has"},
        {IGraph_node_class::INPUTS, "in.x", single, nullptr, "a member path is no name"},
        {IGraph_node_class::INPUTS, "a-b", single, nullptr, "not a word"},
        {IGraph_node_class::INPUTS, "2nd", single, nullptr, "a leading digit"},
        {IGraph_node_class::INPUTS, "", single, nullptr, "empty"},
        {IGraph_node_class::INPUTS, nullptr, single, nullptr, "no name"},
        {IGraph_node_class::INPUTS, "other", nullptr, nullptr, "no type"},
        {IGraph_node_class::INPUTS, "other", float3, two, "a float value for a float3"},
        {IGraph_node_class::INTERNAL_INPUTS, "other", single, nullptr, "an internal list"},
        {7, "other", single, nullptr, "no list"},
    };
    // Each row differs from an acceptable call in one respect, so a row that passes by mistake
    // points to one rule.
    for (const Refused& r : refused)
        EXPECT_FALSE(custom->add_parameter(r.list, r.name, r.type, r.value)) << r.why;
    IParameter_iterator* class_inputs = custom->get_parameters(IGraph_node_class::INPUTS);
    // The list holds gain alone, so the refused calls left nothing behind.
    EXPECT_EQ(walk(class_inputs), "gain:float\n");
    class_inputs->release();
    EXPECT_EQ(class_outputs_of(custom), "result:float3\n");
    EXPECT_EQ(custom->get_parameters(IGraph_node_class::INTERNAL_INPUTS), nullptr) << "not a packaged graph";
    // The node made before has the new parameters, with the class's default.
    EXPECT_EQ(inputs_of(early), "gain:float\n");
    IParameter_iterator* early_inputs = early->get_parameters(IGraph_node_class::INPUTS);
    early_inputs->to_first();
    // early was given no value of its own, so the 2 read here comes from the class's default. The
    // pointer is used before the iterator is released.
    const float* gain = static_cast<const float*>(early_inputs->get_value());
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(*gain, 2.0f);
    early_inputs->release();

    // A class compiled from source keeps the parameters of its source.
    IGraph_node_class* add = library->get_class("Math_float3_add");
    EXPECT_FALSE(add->add_parameter(IGraph_node_class::INPUTS, "extra", single, nullptr));
    add->release();

    // A packaged graph's inputs are, from inside, its internal outputs and its outputs its
    // internal inputs.
    IGraph_node_class* pack = library->create_class(IGraph_node_class::PACKAGED_GRAPH, "Pack");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(handler.classes_added, 2);
    EXPECT_TRUE(pack->add_parameter(IGraph_node_class::INPUTS, "in", float3, nullptr));
    EXPECT_TRUE(pack->add_parameter(IGraph_node_class::OUTPUTS, "out", float3, nullptr));
    // The internal lists carry the same parameters with the roles swapped: the output "out" takes
    // values in from the inner nodes, and the input "in" gives values to them.
    IParameter_iterator* internal_inputs = pack->get_parameters(IGraph_node_class::INTERNAL_INPUTS);
    ASSERT_NE(internal_inputs, nullptr);
    EXPECT_EQ(walk(internal_inputs), "out:float3\n");
    internal_inputs->release();
    IParameter_iterator* internal_outputs = pack->get_parameters(IGraph_node_class::INTERNAL_OUTPUTS);
    ASSERT_NE(internal_outputs, nullptr);
    EXPECT_EQ(walk(internal_outputs), "in:float3\n");
    internal_outputs->release();
    auto* packaged = static_cast<IAmbrel_node_class*>(pack->get_interface(IAmbrel_node_class::INTERFACE_ID));
    ASSERT_NE(packaged, nullptr);
    IType* options = graph->create_type_struct("Options");
    // The host may release the type after handing it over, and a null type passes without effect
    // on the test.
    packaged->add_user_type(options);
    packaged->add_user_type(nullptr);
    options->release();
    packaged->release();

    EXPECT_TRUE(library->remove_node(early));
    EXPECT_EQ(handler.nodes_removed, 1);
    library->destroy();
    // Destroying the library drops the handler and it cannot be set again, so no event can reach a
    // handler that is no longer alive. The class held from before refuses new parameters too.
    EXPECT_EQ(library->get_event_handler(), nullptr);
    library->set_event_handler(&handler);
    EXPECT_EQ(library->get_event_handler(), nullptr) << "a destroyed library takes no handler";
    EXPECT_FALSE(custom->add_parameter(IGraph_node_class::INPUTS, "late", single, nullptr));
    two->release();
    float3->release();
    single->release();
    pack->release();
    early->release();
    custom->release();
    library->release();
}

// Text of what a getter gave back, "refused" when it refused. The getter runs before the call:
// the order in which a call's arguments are evaluated is the compiler's.
std::string floats(bool ok, std::initializer_list<float> values)
{
    // A refusal gives a fixed word that no list of numbers can produce. Rows that expect a refusal
    // pass an empty list: if the call succeeds after all, the text is empty and the comparison
    // fails.
    if (!ok)
        return "refused";
    std::string text;
    // Each value is multiplied by ten and cut to a whole number, so one decimal survives: 1.5
    // gives "15", -3 gives "-30" and 0.25 gives "2", because 2.5 is cut and not rounded.
    for (float v : values)
        text += (text.empty() ? "" : " ") + std::to_string(static_cast<int>(v * 10));
    return text;
}
// Getters of text values report a refusal with null, which is turned into the same word that
// floats uses.
std::string text_of(const char* text) { return text ? text : "refused"; }

// Runs one table over the value types. Each row makes a type, stores and reads a value with the
// matching accessors, then tries an accessor of another type on the same iterator, which has to
// refuse and not convert.
TEST_F(Graph_host_interface, EveryTypedAccessorMovesItsValueAcrossTheLibrary)
{
    using Make = std::function<IType*(IVesk_graph*)>;
    using Trip = std::function<std::string(IValue_iterator*)>;
    // Gives a function that makes the type later, when the loop passes in the graph interface. The
    // code is captured by value because the lambda's argument is gone by then.
    auto atomic = [](IType_atomic::Code code) { return Make([code](IVesk_graph* g) { return g->create_type_atomic(code); }); };
    auto vector = [](IType_atomic::Code code, int n) {
        return Make([code, n](IVesk_graph* g) { return g->create_type_vector(code, n); });
    };
    struct Row {
        // Names the row in failure messages, as the loop gives no other hint which type went
        // wrong.
        const char* what;
        Make make;
        Trip trip;      // sets a value, reads it back
        Trip refused;   // an accessor of another type
        const char* expected;
    };
    const Row rows[] = {
        {"half", atomic(IType_atomic::CODE_HALF),
         [](IValue_iterator* it) { float v = 0; it->set_half(1.5f); const bool ok = it->get_half(&v); return floats(ok, {v}); },
         [](IValue_iterator* it) { float v = 0; const bool ok = it->get_scalar(&v); return floats(ok, {v}); }, "15"},
        {"double", atomic(IType_atomic::CODE_DOUBLE),
         [](IValue_iterator* it) { double v = 0; it->set_double(2.5); const bool ok = it->get_double(&v); return floats(ok, {float(v)}); },
         [](IValue_iterator* it) { return floats(it->set_scalar(1), {}); }, "25"},
        {"int", atomic(IType_atomic::CODE_INT),
         [](IValue_iterator* it) { int v = 0; it->set_integer(-3); const bool ok = it->get_integer(&v); return floats(ok, {float(v)}); },
         [](IValue_iterator* it) { bool v; return floats(it->get_boolean(&v), {}); }, "-30"},
        {"bool", atomic(IType_atomic::CODE_BOOL),
         [](IValue_iterator* it) { bool v = false; it->set_boolean(true); const bool ok = it->get_boolean(&v); return floats(ok, {float(v)}); },
         [](IValue_iterator* it) { int v; return floats(it->get_integer(&v), {}); }, "10"},
        {"float2", vector(IType_atomic::CODE_FLOAT, 2),
         [](IValue_iterator* it) { float x, y; it->set_vector2(1, 2); const bool ok = it->get_vector2(&x, &y); return floats(ok, {x, y}); },
         [](IValue_iterator* it) { float x, y, z; return floats(it->get_vector3(&x, &y, &z), {}); }, "10 20"},
        {"float4", vector(IType_atomic::CODE_FLOAT, 4),
         [](IValue_iterator* it) {
             float x, y, z, w;
             it->set_vector4(1, 2, 3, 4);
             const bool ok = it->get_vector4(&x, &y, &z, &w); return floats(ok, {x, y, z, w});
         },
         [](IValue_iterator* it) { float r, g, b, a; return floats(it->get_color(&r, &g, &b, &a), {}); }, "10 20 30 40"},
        {"Color", [](IVesk_graph* g) { return g->create_type_color(); },
         [](IValue_iterator* it) {
             // The alpha is part of the value. 0.5, 0.25, 1, 1 become "5 2 10 10". A Color does
             // not answer as a spectrum, just as a float4 above does not answer as a color.
             float r, g, b, a;
             it->set_color(0.5f, 0.25f, 1, 1);
             const bool ok = it->get_color(&r, &g, &b, &a); return floats(ok, {r, g, b, a});
         },
         [](IValue_iterator* it) { float x, y, z; return floats(it->get_spectrum(&x, &y, &z), {}); }, "5 2 10 10"},
        {"int2", vector(IType_atomic::CODE_INT, 2),
         [](IValue_iterator* it) { int x, y; it->set_vector2i(1, 2); const bool ok = it->get_vector2i(&x, &y); return floats(ok, {float(x), float(y)}); },
         [](IValue_iterator* it) { float x, y; return floats(it->get_vector2(&x, &y), {}); }, "10 20"},
        {"int3", vector(IType_atomic::CODE_INT, 3),
         [](IValue_iterator* it) {
             int x, y, z;
             it->set_vector3i(1, 2, 3);
             const bool ok = it->get_vector3i(&x, &y, &z); return floats(ok, {float(x), float(y), float(z)});
         },
         [](IValue_iterator* it) { int x, y; return floats(it->get_vector2i(&x, &y), {}); }, "10 20 30"},
        {"int4", vector(IType_atomic::CODE_INT, 4),
         [](IValue_iterator* it) {
             int x, y, z, w;
             it->set_vector4i(1, 2, 3, 4);
             const bool ok = it->get_vector4i(&x, &y, &z, &w); return floats(ok, {float(x), float(y), float(z), float(w)});
         },
         [](IValue_iterator* it) { bool x, y, z, w; return floats(it->get_vector4b(&x, &y, &z, &w), {}); }, "10 20 30 40"},
        {"bool2", vector(IType_atomic::CODE_BOOL, 2),
         [](IValue_iterator* it) { bool x, y; it->set_vector2b(true, false); const bool ok = it->get_vector2b(&x, &y); return floats(ok, {float(x), float(y)}); },
         [](IValue_iterator* it) { return floats(it->set_vector2i(1, 1), {}); }, "10 0"},
        {"bool3", vector(IType_atomic::CODE_BOOL, 3),
         [](IValue_iterator* it) {
             bool x, y, z;
             it->set_vector3b(false, true, false);
             const bool ok = it->get_vector3b(&x, &y, &z); return floats(ok, {float(x), float(y), float(z)});
         },
         [](IValue_iterator* it) { return floats(it->set_vector3(1, 1, 1), {}); }, "0 10 0"},
        {"bool4", vector(IType_atomic::CODE_BOOL, 4),
         [](IValue_iterator* it) {
             bool x, y, z, w;
             it->set_vector4b(true, true, false, true);
             const bool ok = it->get_vector4b(&x, &y, &z, &w); return floats(ok, {float(x), float(y), float(z), float(w)});
         },
         [](IValue_iterator* it) { return floats(it->set_vector4(1, 1, 1, 1), {}); }, "10 10 0 10"},
        {"float2x3", [](IVesk_graph* g) { return g->create_type_matrix(IType_atomic::CODE_FLOAT, 2, 3); },
         [](IValue_iterator* it) {
             // A 2 by 3 matrix takes exactly 6 values, and the count passed along is checked: 5 is
             // refused. The elements come back in the order given, so the first and the last read
             // 1 and 6, which gives "10 60".
             const float values[6] = {1, 2, 3, 4, 5, 6};
             if (it->set_matrix(values, 5))
                 return std::string("took 5 of 6");
             it->set_matrix(values, 6);
             const float* m = it->get_matrix();
             return m ? floats(true, {m[0], m[5]}) : "refused";
         },
         [](IValue_iterator* it) { float v; return floats(it->get_scalar(&v), {}); }, "10 60"},
        {"Spectrum", atomic(IType_atomic::CODE_SPECTRUM),
         [](IValue_iterator* it) { float r, g, b; it->set_spectrum(1, 2, 3); const bool ok = it->get_spectrum(&r, &g, &b); return floats(ok, {r, g, b}); },
         [](IValue_iterator* it) { float x, y, z; return floats(it->get_vector3(&x, &y, &z), {}); }, "10 20 30"},
        {"texture1D", atomic(IType_atomic::CODE_TEXTURE1D),
         [](IValue_iterator* it) { it->set_texture1d("ramp"); return text_of(it->get_texture1d()); },
         [](IValue_iterator* it) { return text_of(it->get_texture2d()); }, "ramp"},
        {"texture2D", atomic(IType_atomic::CODE_TEXTURE2D),
         [](IValue_iterator* it) { it->set_texture2d("wood"); return text_of(it->get_texture2d()); },
         [](IValue_iterator* it) { return text_of(it->get_texture3d()); }, "wood"},
        {"texture3D", atomic(IType_atomic::CODE_TEXTURE3D),
         [](IValue_iterator* it) { it->set_texture3d("fog"); return text_of(it->get_texture3d()); },
         [](IValue_iterator* it) { return text_of(it->get_texture_cube()); }, "fog"},
        {"textureCUBE", atomic(IType_atomic::CODE_TEXTURECUBE),
         [](IValue_iterator* it) { it->set_texture_cube("sky"); return text_of(it->get_texture_cube()); },
         [](IValue_iterator* it) { return text_of(it->get_texture1d()); }, "sky"},
        {"Shader", atomic(IType_atomic::CODE_SHADER),
         [](IValue_iterator* it) { it->set_shader("glow"); return text_of(it->get_shader()); },
         [](IValue_iterator* it) { return text_of(it->get_bsdf()); }, "glow"},
        {"Bsdf", atomic(IType_atomic::CODE_BSDF),
         [](IValue_iterator* it) { it->set_bsdf("lambert"); return text_of(it->get_bsdf()); },
         [](IValue_iterator* it) { return text_of(it->get_string()); }, "lambert"},
        {"Ray", [](IVesk_graph* g) { return g->create_type_ray(); },
         [](IValue_iterator* it) {
             // Three origin and three direction components travel together. The text keeps the
             // first and third of the origin and the third of the direction: 1, 3 and -1 become
             // "10 30 -10".
             float o[3], d[3];
             it->set_ray(1, 2, 3, 0, 0, -1);
             const bool ok = it->get_ray(&o[0], &o[1], &o[2], &d[0], &d[1], &d[2]); return floats(ok, {o[0], o[2], d[2]});
         },
         [](IValue_iterator* it) { return text_of(it->get_light_profile()); }, "10 30 -10"},
        {"particle map", [](IVesk_graph* g) { return g->create_type_particle_map(); },
         [](IValue_iterator* it) { it->set_particle_map("photons"); return text_of(it->get_particle_map()); },
         [](IValue_iterator* it) { return text_of(it->get_light_profile()); }, "photons"},
        {"Light_profile", [](IVesk_graph* g) { return g->create_type_light_profile(); },
         [](IValue_iterator* it) { it->set_light_profile("ies"); return text_of(it->get_light_profile()); },
         [](IValue_iterator* it) { return text_of(it->get_particle_map()); }, "ies"},
    };
    for (const Row& row : rows) {
        // Each row gets a type and a value of its own, so nothing set by one row can be seen by
        // the next. The mismatched accessor runs second, on a value that is already set, so its
        // refusal is not due to an empty value.
        IType* type = row.make(graph);
        ASSERT_NE(type, nullptr) << row.what;
        IValue_iterator* it = root->get_value_iterator(type);
        ASSERT_NE(it, nullptr) << row.what;
        EXPECT_EQ(row.trip(it), row.expected) << row.what;
        EXPECT_EQ(row.refused(it), "refused") << row.what;
        it->release();
        type->release();
    }

    // Arrays: sized to the host's wish, element by element.
    IType* single = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    IType* list = graph->create_type_array(single);
    IValue_iterator* it = root->get_value_iterator(list);
    // A value of an unsized array type starts without elements, so index 0 is refused until a size
    // is set.
    EXPECT_EQ(it->get_array_size(), 0);
    EXPECT_FALSE(it->set_index(0));
    EXPECT_TRUE(it->set_array_size(3));
    EXPECT_EQ(it->get_array_size(), 3);
    // set_index puts the iterator on an element, and the plain accessors then work on it. With
    // size 3 the valid indices are 0 to 2, so 3 is refused.
    EXPECT_TRUE(it->set_index(2));
    EXPECT_TRUE(it->set_scalar(7));
    EXPECT_FALSE(it->set_index(3));
    EXPECT_FALSE(it->set_array_size(-1));
    // Selects the element again after the two refused calls. It still holds the 7, so neither the
    // bad index nor the size of -1 changed the array.
    EXPECT_TRUE(it->set_index(2));
    float seven = 0;
    EXPECT_TRUE(it->get_scalar(&seven));
    EXPECT_EQ(seven, 7);
    it->release();
    list->release();

    // Structs: a struct view of one value copied into another.
    IType* pair = graph->create_type_struct("Pair");
    pair->as_struct()->add_field(single, "a");
    pair->as_struct()->add_field(single, "b");
    IValue_iterator* from = root->get_value_iterator(pair);
    // A child edits the value it came from: the 4 written through it to field b is what the struct
    // view taken from the parent delivers later.
    IValue_iterator* fields = from->get_child();
    fields->to_next("b");
    fields->set_scalar(4);
    fields->release();
    IValue_iterator* view = from->get_struct();
    ASSERT_NE(view, nullptr);
    IValue_iterator* to = root->get_value_iterator(pair);
    // Copies the fields from the view into a separate value of the same type. The 4 in field b of
    // the target shows that the content came over.
    EXPECT_TRUE(to->set_struct(view));
    IValue_iterator* copied = to->get_child();
    copied->to_next("b");
    float four = 0;
    EXPECT_TRUE(copied->get_scalar(&four));
    EXPECT_EQ(four, 4);
    IValue_iterator* scalar = root->get_value_iterator(single);
    // The struct accessors refuse a value that is no struct, in both directions: set_struct gives
    // false and get_struct gives null.
    EXPECT_FALSE(scalar->set_struct(view)) << "not a struct";
    EXPECT_EQ(scalar->get_struct(), nullptr);
    scalar->release();
    copied->release();
    to->release();
    view->release();
    from->release();
    pair->release();
    single->release();
}

} // namespace
