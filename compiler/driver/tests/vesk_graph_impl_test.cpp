// The graph interface objects refuse what they did not make, and keep alive what they show.
#include "compiler/driver/vesk_graph_impl.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV::VSDK;
using QV::COMPILER::Graph_library;

// Another implementation of the node interface, as a foreign plug-in could pass one in.
class Foreign_node : public Interface_impl<IGraph_node> {
public:
    Interface* get_interface(int) override { return nullptr; }
    const char* get_name() const override { return "foreign"; }
    IGraph_node_class* get_class() override { return nullptr; }
    IParameter_iterator* get_parameters(int) override { return nullptr; }
    bool set_input_attachment(const char*, IGraph_node*, const char*) override { return false; }
    bool remove_input_attachment(const char*) override { return false; }
};

class Foreign_errors : public Interface_impl<ICompiler_errors> {
public:
    Interface* get_interface(int) override { return nullptr; }
    int count() const override { return 0; }
    int get_error_code(int) const override { return 0; }
    int get_line(int) const override { return 0; }
    int get_start_offset(int) const override { return 0; }
    int get_end_offset(int) const override { return 0; }
    int get_error_string_length(int) const override { return 0; }
    void get_error_string(int, char*, int) const override {}
    int get_msg_count() const override { return 0; }
    int get_msg_error_code(int) const override { return 0; }
    int get_msg_line(int) const override { return 0; }
    int get_msg_start_offset(int) const override { return 0; }
    int get_msg_end_offset(int) const override { return 0; }
    int get_msg_string_length(int) const override { return 0; }
    void get_msg_string(int, char*, int) const override {}
    int get_msg_severity(int) const override { return 0; }
};

class Vesk_graph_impl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        graph = get_vesk_graph_interface();
    }
    void TearDown() override
    {
        graph->release();
        QV::COMPILER::Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }
    IVesk_graph* graph = nullptr;
};

TEST_F(Vesk_graph_impl_test, ForeignObjectsAreRefusedNotCast)
{
    IGraph_library* library = graph->create_graph_library();
    IGraph_node_class* add = library->get_class("Math_float_add");
    ASSERT_NE(add, nullptr);
    IGraph_node* node = library->create_node(add, "n");
    ASSERT_NE(node, nullptr);
    Foreign_node* foreign = new Foreign_node;
    EXPECT_FALSE(node->set_input_attachment("left", foreign, "result"));
    EXPECT_FALSE(library->remove_node(foreign));
    EXPECT_EQ(unwrap_graph_node(foreign), nullptr);
    EXPECT_EQ(unwrap_graph_node(nullptr), nullptr);
    EXPECT_NE(unwrap_graph_node(node), nullptr);
    EXPECT_NE(unwrap_graph_library(library), nullptr);
    foreign->release();

    // A foreign error object gets nothing written into it.
    Foreign_errors* errors = new Foreign_errors;
    EXPECT_EQ(graph->load_graph_library_from_string("<root", errors), nullptr);
    EXPECT_EQ(graph->load_graph_library(nullptr, errors), nullptr);
    errors->release();

    // The system's own error object gets the records of the failed read, and keeps them
    // through a read without any.
    QV::COMPILER::Compiler_errors_wrapper* own = new QV::COMPILER::Compiler_errors_wrapper;
    EXPECT_EQ(graph->load_graph_library_from_string("<root", own), nullptr);
    const int failed = own->count();
    EXPECT_GT(failed, 0);
    IGraph_library* fine = graph->load_graph_library_from_string("<root><version major=\"2\" minor=\"0\"/></root>", own);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(own->count(), failed);
    fine->destroy();
    fine->release();
    own->release();

    node->release();
    add->release();
    library->destroy();
    library->release();
}

// The library goes with the last object of it, not with destroy() while others are held.
TEST_F(Vesk_graph_impl_test, ObjectsOutliveTheirLibraryWrapper)
{
    IGraph_library* library = wrap_graph_library(std::make_unique<Graph_library>());
    unwrap_graph_library(library)->add_intrinsics();
    IGraph_node_class* add = library->get_class("Math_float_add");
    IGraph_node* node = library->create_node(add, "n");
    IParameter_iterator* inputs = node->get_parameters(IGraph_node_class::INPUTS);
    library->release();   // the host's library object goes first
    inputs->to_first();
    EXPECT_STREQ(inputs->get_name(), "left");
    EXPECT_STREQ(node->get_name(), "n");
    IGraph_node_class* own_class = node->get_class();
    EXPECT_STREQ(own_class->get_class_name(), "Math_float_add");
    own_class->release();
    inputs->release();
    node->release();
    add->release();
}

} // namespace
