/*
 * Checks how a source, the node class built on it and the class's wrapper keep one another alive
 * by reference counts, and that a class built from null arguments still works.
 */
#include "shadergraph/model/kvd_node_class.h"

#include <gtest/gtest.h>

namespace QV {
namespace {

TEST(Kvd_node_class_test, SourceLivesWhileReferenced)
{
    COMPILER::Precompiled_src_code* source = new COMPILER::Precompiled_src_code(nullptr);
    source->add_reference(nullptr);
    COMPILER::Kvd_node_class* node_class = new COMPILER::Kvd_node_class(source, "S");
    // One count is the test's own, the other the node class's.
    EXPECT_EQ(source->get_reference_count(), 2);
    VSDK::Kvd_node_class_wrapper* wrapper = new VSDK::Kvd_node_class_wrapper(node_class);
    // From here the wrapper's reference keeps the node class, and so the source, alive.
    node_class->release();
    EXPECT_EQ(wrapper->get_node_class(), node_class);
    EXPECT_EQ(wrapper->get_interface(1), nullptr);
    source->remove_reference(nullptr);
    EXPECT_EQ(source->get_reference_count(), 1);
    wrapper->release();
}

TEST(Kvd_node_class_test, NullShaderNameIsEmpty)
{
    COMPILER::Kvd_node_class* node_class = new COMPILER::Kvd_node_class(nullptr, nullptr);
    EXPECT_STREQ(node_class->get_shader_name(), "");
    node_class->release();
    VSDK::check_global_vsdk_lock();
}

} // namespace
} // namespace QV
