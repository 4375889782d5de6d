// A host application that loads the library, takes the graph interface from the root object
// and reads, builds and walks a graph through the public graph headers only.
#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"
#include "qv/value_iterator.h"
#include "qv/vesk_graph.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    for (it->to_first(); !it->at_end(); it->to_next(1)) {
        IType* type = it->get_type();
        text += std::string(it->get_name()) + ":" + (type ? type->get_name() : "?");
        if (type)
            type->release();
        IAttachment_iterator* a = it->get_attachments();
        for (a->to_first(); !a->at_end(); a->to_next(1)) {
            IGraph_node* target = a->get_target_node();
            text += std::string(" [") + a->get_member_name() + "<-" + (target ? target->get_name() : "") + "." +
                    a->get_target_name() + "]";
            if (target)
                target->release();
        }
        a->release();
        text += "\n";
    }
    return text;
}

std::string outputs_of(IGraph_node* node)
{
    IParameter_iterator* it = node->get_parameters(IGraph_node_class::OUTPUTS);
    std::string text = walk(it);
    it->release();
    return text;
}

std::string inputs_of(IGraph_node* node)
{
    IParameter_iterator* it = node->get_parameters(IGraph_node_class::INPUTS);
    std::string text = walk(it);
    it->release();
    return text;
}

TEST(Graph_host, LoadsFindsWiresWalksSavesAndDestroys)
{
    setenv("HOME", VESK_TEST_BINARY_DIR, 1);
    void* handle = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = IVesk* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "initialize_vesk"));
    ASSERT_NE(entry, nullptr);
    IVesk* root = entry();
    ASSERT_NE(root, nullptr);
    IVesk_compiler* compiler = static_cast<IVesk_compiler*>(root->get_interface(IVesk_compiler::INTERFACE_ID));
    IVesk_graph* graph = static_cast<IVesk_graph*>(root->get_interface(IVesk_graph::INTERFACE_ID));
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(compiler, nullptr);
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
    EXPECT_EQ(graph->create_type_atomic(static_cast<IType_atomic::Code>(14)), nullptr);
    EXPECT_EQ(graph->create_type_vector(IType_atomic::CODE_FLOAT, 7), nullptr);
    single->release();
    color->release();
    float3->release();

    // A text that does not read gives no library and says why.
    ICompiler_errors* errors = compiler->create_errors();
    EXPECT_EQ(graph->load_graph_library_from_string("<root><node", errors), nullptr);
    EXPECT_GT(errors->count(), 0);

    IGraph_library* library = graph->load_graph_library_from_string(LIBRARY, errors);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->get_class_count(), 404);
    EXPECT_EQ(library->get_node_count(), 2);
    IGraph_node_class* add = library->get_class("Math_float3_add");
    ASSERT_NE(add, nullptr);
    EXPECT_STREQ(add->get_class_name(), "Math_float3_add");
    EXPECT_EQ(add->get_class_type(), IGraph_node_class::SOURCE_CODE);
    EXPECT_EQ(add->get_instance_count(), 1);
    EXPECT_EQ(library->get_class("No_such_class"), nullptr);
    IParameter_iterator* class_inputs = add->get_parameters(IGraph_node_class::INPUTS);
    EXPECT_EQ(walk(class_inputs), "left:float3\nright:float3\n");
    class_inputs->release();
    EXPECT_EQ(add->get_parameters(2), nullptr);

    IGraph_node* scale = library->get_node("scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(inputs_of(scale), "left:float3 [<-sum.result]\nright:float3 [x<-sum.result.z]\n");
    IGraph_node* sum = library->get_node(0);
    ASSERT_NE(sum, nullptr);
    EXPECT_STREQ(sum->get_name(), "sum");
    // The mirror records on the source side.
    EXPECT_EQ(outputs_of(sum), "result:float3 [<-scale.left] [z<-scale.right.x]\n");

    // Values and annotations, read from copies and stored back through the node.
    IParameter_iterator* sum_inputs = sum->get_parameters(IGraph_node_class::INPUTS);
    sum_inputs->to_first();
    IValue_iterator* left = sum_inputs->get_value_iterator();
    ASSERT_NE(left, nullptr);
    float x = 0, y = 0, z = 0;
    EXPECT_TRUE(left->get_vector3(&x, &y, &z));
    EXPECT_EQ(x * 100 + y * 10 + z, 123);
    EXPECT_TRUE(left->set_vector3(4, 5, 6));
    left->get_vector3(&x, &y, &z);
    IValue_iterator* unchanged = sum_inputs->get_value_iterator();
    float ux = 0, uy = 0, uz = 0;
    unchanged->get_vector3(&ux, &uy, &uz);
    EXPECT_EQ(ux, 1) << "a value iterator edits its own copy";
    unchanged->release();
    EXPECT_TRUE(sum_inputs->set_value(left));
    left->release();
    IValue_iterator* stored = sum_inputs->get_value_iterator();
    stored->get_vector3(&x, &y, &z);
    EXPECT_EQ(x * 100 + y * 10 + z, 456);
    stored->release();
    IType* scalar = graph->create_type_atomic(IType_atomic::CODE_FLOAT);
    IValue_iterator* wrong = root->get_value_iterator(scalar);
    ASSERT_NE(wrong, nullptr);
    EXPECT_FALSE(sum_inputs->set_value(wrong)) << "a float into a float3";
    EXPECT_FALSE(sum_inputs->set_value(nullptr));
    wrong->release();
    scalar->release();

    IGraph_annotations* notes = sum_inputs->get_annotations();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->get_count(), 1);
    EXPECT_STREQ(notes->get_name(0), "range");
    EXPECT_EQ(notes->get_name(1), nullptr);
    EXPECT_EQ(notes->find("range"), 0);
    EXPECT_EQ(notes->find("other"), -1);
    IValue_iterator* range = notes->get_value_iterator(0);
    ASSERT_NE(range, nullptr);
    IValue_iterator* fields = range->get_child();
    ASSERT_NE(fields, nullptr);
    fields->to_next("low");
    float low = 0;
    EXPECT_TRUE(fields->get_scalar(&low));
    EXPECT_EQ(low, 0.5f);
    fields->release();
    range->release();
    notes->release();
    // The other input has the class's default.
    sum_inputs->to_next(1);
    IValue_iterator* right = sum_inputs->get_value_iterator();
    ASSERT_NE(right, nullptr);
    x = y = z = -1;
    EXPECT_TRUE(right->get_vector3(&x, &y, &z));
    EXPECT_EQ(x * x + y * y + z * z, 0);
    right->release();
    sum_inputs->to_next(1);
    EXPECT_EQ(sum_inputs->get_value_iterator(), nullptr) << "at the end";
    sum_inputs->release();

    // Wiring a new node through the interface.
    IGraph_node* mix = library->create_node(add, "mix");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(library->create_node(add, "mix"), nullptr) << "a name the library has";
    EXPECT_EQ(add->get_instance_count(), 2);
    EXPECT_TRUE(mix->set_input_attachment("left.y", scale, "result.x"));
    EXPECT_FALSE(mix->set_input_attachment("nothing", scale, "result"));
    EXPECT_FALSE(mix->set_input_attachment("left", nullptr, "result"));
    EXPECT_EQ(inputs_of(mix), "left:float3 [y<-scale.result.x]\nright:float3\n");

    // Walking by name, from the end and from the current parameter on.
    IParameter_iterator* it = mix->get_parameters(IGraph_node_class::INPUTS);
    EXPECT_TRUE(it->at_end());
    EXPECT_EQ(it->get_name(), nullptr);
    it->to_next("right");
    EXPECT_STREQ(it->get_name(), "right");
    it->to_next("left");
    EXPECT_TRUE(it->at_end()) << "the search runs forward only";
    it->to_first();
    EXPECT_EQ(it->get_attachment_count(), 1);
    EXPECT_STREQ(it->get_external_name(), "left");
    EXPECT_TRUE(it->set_external_name("mix_left"));
    EXPECT_STREQ(it->get_external_name(), "mix_left");
    IAttachment_iterator* a = it->get_attachments();
    a->to_next("y");
    EXPECT_STREQ(a->get_target_name(), "result.x");
    a->to_next("y");
    EXPECT_TRUE(a->at_end());
    EXPECT_EQ(a->get_target_node(), nullptr);

    EXPECT_TRUE(mix->remove_input_attachment("left.y"));
    EXPECT_TRUE(a->at_end());
    a->to_first();
    EXPECT_TRUE(a->at_end()) << "the iterator sees the list as it is now";
    EXPECT_FALSE(mix->remove_input_attachment("nothing"));

    // A removed node stays readable through what the host holds, and unwired.
    EXPECT_TRUE(library->remove_node(scale));
    EXPECT_FALSE(library->remove_node(scale));
    EXPECT_STREQ(scale->get_name(), "scale");
    EXPECT_EQ(inputs_of(scale), "left:float3\nright:float3\n");
    EXPECT_EQ(outputs_of(sum), "result:float3\n");
    EXPECT_FALSE(mix->set_input_attachment("left", scale, "result"));
    EXPECT_EQ(library->get_node_count(), 2);

    // Saving writes the file, which loads again with the same nodes.
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/graph_host_" + std::to_string(getpid()) + ".xkvd";
    EXPECT_TRUE(library->save(path.c_str()));
    EXPECT_EQ(library->get_file_name(), path);
    EXPECT_FALSE(library->save(nullptr));
    IGraph_library* reloaded = graph->load_graph_library(path.c_str(), errors);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->get_node_count(), 2);
    IGraph_node* mix_again = reloaded->get_node("mix");
    ASSERT_NE(mix_again, nullptr);
    // Nodes of two libraries are not wired together.
    EXPECT_FALSE(mix_again->set_input_attachment("left", sum, "result"));
    mix_again->release();
    reloaded->destroy();
    reloaded->release();
    std::remove(path.c_str());

    // After destroy every object of the library refuses, and releasing them is safe.
    library->destroy();
    EXPECT_EQ(library->get_node_count(), 0);
    EXPECT_EQ(library->get_node("sum"), nullptr);
    EXPECT_EQ(sum->get_name(), nullptr);
    EXPECT_EQ(sum->get_parameters(IGraph_node_class::INPUTS), nullptr);
    EXPECT_TRUE(it->at_end());
    EXPECT_EQ(it->get_name(), nullptr);
    EXPECT_EQ(add->get_instance_count(), 0);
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
    graph->release();
    compiler->release();
    root->release();
}

} // namespace
