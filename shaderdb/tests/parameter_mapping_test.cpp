/*
 * Checks the counted interface pointer and the table that translates external parameter names to
 * internal ones for each node. The pointer test follows a reference count through construction,
 * copy, assignment and move. The mapping tests rename parameters on one node class, build small
 * graphs from it and let the mapping walk from a root node along its attachments. Since the names
 * sit on the class, the nodes made from it share them.
 */
#include "shaderdb/shaderdb_vsdk_utils.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/vsdk/interface_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV::VSDK;
using QV::SHADERDB::Interface_ptr;
using QV::SHADERDB::Shader_parameter_mapping;

namespace {

// Counts references without ever deleting itself, so it can live on the stack and be read after
// the last release. The count starts at 1 for the reference that a creator would hand over.
class Counted : public Interface {
public:
    int reference() override { return ++count; }
    void release() override { --count; }
    Interface* get_interface(int) override { return nullptr; }
    Interface* get_interface_target() override { return this; }
    int count = 1;
};

TEST(Interface_ptr, counts_references)
{
    Counted object;
    Counted other;
    {
        // Construction from a raw pointer takes over the existing reference, so the count stays 1;
        // copying is what adds one.
        Interface_ptr<Counted> first(&object);
        EXPECT_EQ(object.count, 1);
        Interface_ptr<Counted> copy(first);
        EXPECT_EQ(object.count, 2);
        Interface_ptr<Counted> assigned;
        assigned = copy;
        EXPECT_EQ(object.count, 3);
        Interface_ptr<Counted>& alias = assigned;
        // Assigning the pointer to itself, through an alias, must leave the count at 3.
        assigned = alias;
        EXPECT_EQ(object.count, 3);
        Interface_ptr<Counted> moved(std::move(assigned));
        EXPECT_EQ(object.count, 3);
        EXPECT_FALSE(assigned.is_valid());
        // The old target is released, 3 to 2, and the new one is taken over without a further
        // reference, so it stays at 1.
        moved = Interface_ptr<Counted>(&other);
        EXPECT_EQ(object.count, 2);
        EXPECT_EQ(other.count, 1);
    }
    // At the end of the block "first" and "copy" give back the remaining two; "assigned" was
    // emptied by the move and releases nothing.
    EXPECT_EQ(object.count, 0);
    Interface_ptr<Counted> empty;
    Interface_ptr<Counted> empty_copy(empty);
    EXPECT_FALSE(empty_copy);
}

class Parameter_mapping_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({QV::SYSTEM::M_SHDB});
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        graph.reset(get_vesk_graph_interface());
        ASSERT_TRUE(graph);
        library.reset(graph->create_graph_library());
        ASSERT_TRUE(library);
        add.reset(library->get_class("Math_float_add"));
        ASSERT_TRUE(add);
    }
    void TearDown() override
    {
        add.reset();
        // TearDown also runs when SetUp stopped early, and then there may be no library to
        // destroy.
        if (library)
            library->destroy();
        library.reset();
        graph.reset();
        QV::COMPILER::Mod_compiler::exit();
    }
    void set_external(int type, const char* parameter, const char* external)
    {
        Interface_ptr<IParameter_iterator> it(add->get_parameters(type));
        // The loop has no body: it stops at the matching parameter or at the end, and the
        // assertion below tells the two apart.
        for (it->to_first(); !it->at_end() && std::string(it->get_name()) != parameter; it->to_next(1)) {
        }
        ASSERT_FALSE(it->at_end()) << parameter;
        ASSERT_TRUE(it->set_external_name(external));
    }
    Interface_ptr<IGraph_node> node(const char* name)
    {
        return Interface_ptr<IGraph_node>(library->create_node(add.get(), name));
    }

    QV::LOG::TESTING::Log_capture log{0xFFF};
    Interface_ptr<IVesk_graph> graph;
    Interface_ptr<IGraph_library> library;
    Interface_ptr<IGraph_node_class> add;
};

TEST_F(Parameter_mapping_test, names_of_a_cyclic_graph)
{
    set_external(0, "left", "ext_left");
    set_external(0, "right", "shared");
    // "shared" now names both an input and an output, which makes the lookup below ambiguous on
    // purpose.
    set_external(1, "result", "shared");
    Interface_ptr<IGraph_node> root = node("root");
    Interface_ptr<IGraph_node> b = node("b");
    Interface_ptr<IGraph_node> lone = node("lone");
    // root takes b's result and b takes root's, so the walk has to notice nodes it has already
    // visited to come to an end. "lone" is attached to nothing and is never reached.
    ASSERT_TRUE(root->set_input_attachment("left", b.get(), "result"));
    ASSERT_TRUE(b->set_input_attachment("right", root.get(), "result"));

    Shader_parameter_mapping mapping;
    mapping.add_parameter_mapping("root", library.get());
    EXPECT_TRUE(log.empty()) << log.all_text();
    ASSERT_NE(mapping.lookup_parameter_mapping("root"), nullptr);
    ASSERT_NE(mapping.lookup_parameter_mapping("b"), nullptr);
    EXPECT_EQ(mapping.lookup_parameter_mapping("lone"), nullptr);

    struct Case {
        const char* node;
        const char* external;
        const char* internal;
    };
    // A name without an entry comes back as it was passed, whether the node is known or not, so
    // internal names can be looked up too.
    const std::vector<Case> cases = {
        {"root", "ext_left", "left"},
        {"b", "ext_left", "left"},
        {"root", "shared", "right"}, // the input, added first, wins
        {"root", "left", "left"},
        {"root", "unknown", "unknown"},
        {"lone", "ext_left", "ext_left"},
        {"nowhere", "ext_left", "ext_left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapping.get_internal_name(c.node, c.external), c.internal) << c.node << " " << c.external;
}

TEST_F(Parameter_mapping_test, plain_names_add_nothing_and_unknown_roots_warn)
{
    // An external name equal to the internal one needs no translation, so the node gets no table.
    set_external(0, "left", "left");
    Interface_ptr<IGraph_node> root = node("root");
    Shader_parameter_mapping mapping;
    mapping.add_parameter_mapping(root.get());
    EXPECT_EQ(mapping.lookup_parameter_mapping("root"), nullptr);

    mapping.add_parameter_mapping("missing", library.get());
    EXPECT_EQ(log.texts(QV::LOG::SEV_WARNING),
              std::vector<std::string>{
                  "Shader 'missing' not found for parameter mapping, was it not yet compiled with Korvid?"});
    // A null library is ignored without a message; the one line in the log is the warning from
    // above.
    mapping.add_parameter_mapping("root", nullptr);
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
