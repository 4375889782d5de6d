/*
 * Runs the path lookups, the BRDF query and the root-attachment rewrite against a small graph
 * library parsed from one XML string. The fixture starts the compiler module, parses the library
 * and keeps it behind counted handles, so each test gets a fresh library and may edit its classes
 * freely. A test fetches classes by name, calls a query, then reads the model back through
 * iterators or annotations to see what the call changed. Tear-down must follow the order library,
 * graph, module, because the library comes from the graph interface and both need the running
 * module.
 */
#include "shaderdb/shaderdb_vsdk_utils.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QV::VSDK;
using namespace QV::SHADERDB;

namespace {

// Outer wraps Inner, which wraps Math_float_add, so a query on Outer has to descend two levels.
// Root takes its output from q, the second output of Two, while Simple takes its from the result
// of a Math_float_add; the root-attachment tests rest on that contrast. Math_float_add is not
// declared here, yet the tests look it up by name.
const char* const GRAPHS = R"(<root><version major="2" minor="0"/>
  <korvid_code intrinsic_nodes="true"/>
  <ambrel name="Inner">
    <output name="out" type="float"/>
    <node name="a" class="Math_float_add">
      <output name="result"><attachment target_name="out"/></output>
    </node>
  </ambrel>
  <ambrel name="Outer">
    <output name="out" type="float"/>
    <node name="i" class="Inner">
      <output name="out"><attachment target_name="out"/></output>
    </node>
  </ambrel>
  <ambrel name="Two">
    <output name="p" type="float"/>
    <output name="q" type="float"/>
  </ambrel>
  <ambrel name="pass_through_float">
    <input name="x" type="float"/>
    <output name="result" type="float"/>
  </ambrel>
  <ambrel name="Root">
    <output name="out" type="float"/>
    <node name="t" class="Two">
      <output name="q"><attachment target_name="out"/></output>
    </node>
  </ambrel>
  <ambrel name="Simple">
    <output name="out" type="float"/>
    <node name="s" class="Math_float_add">
      <output name="result"><attachment target_name="out"/></output>
    </node>
  </ambrel>
</root>)";

class Graph_queries_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Later checks require an empty log or an exact list of warnings, so messages of other
        // modules must stay out of the capture.
        log.only_modules({QV::SYSTEM::M_SHDB});
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        graph.reset(get_vesk_graph_interface());
        auto* errors = new QV::COMPILER::Compiler_errors_wrapper;
        library.reset(graph->load_graph_library_from_string(GRAPHS, errors));
        // A parse message is a non-fatal failure: the loop can report all of them and still reach
        // the release below. The buffer has one extra byte for the terminating zero.
        for (int i = 0; i < errors->count(); ++i) {
            std::vector<char> text(static_cast<size_t>(errors->get_error_string_length(i)) + 1);
            errors->get_error_string(i, text.data(), static_cast<int>(text.size()));
            ADD_FAILURE() << text.data();
        }
        errors->release();
        // Checked last, so that the parse messages are already reported when a missing library
        // stops the test.
        ASSERT_TRUE(library);
    }
    // GoogleTest runs this even after a fatal failure in SetUp, hence the check for a missing
    // library.
    void TearDown() override
    {
        if (library)
            library->destroy();
        library.reset();
        graph.reset();
        QV::COMPILER::Mod_compiler::exit();
    }
    // The handle adopts the pointer it is made from without adding a reference, so the reference
    // obtained here is given back when the handle goes away.
    Interface_ptr<IGraph_node_class> get_class(const char* name)
    {
        return Interface_ptr<IGraph_node_class>(library->get_class(name));
    }
    // Counts matches instead of stopping at the first, so an annotation added twice shows up as 2.
    int brdf_annotations(const char* name)
    {
        Interface_ptr<IGraph_annotations> annotations(get_class(name)->get_annotations());
        int n = 0;
        for (int i = 0; i < annotations->get_count(); ++i)
            n += std::string(annotations->get_name(i)) == "brdf_type";
        return n;
    }
    QV::LOG::TESTING::Log_capture log{0xFFF};
    Interface_ptr<IVesk_graph> graph;
    Interface_ptr<IGraph_library> library;
};

TEST_F(Graph_queries_test, parameters_by_path)
{
    Interface_ptr<IGraph_node_class> add = get_class("Math_float_add");
    ASSERT_TRUE(add);
    // A null found means that the lookup must return no iterator; type selects the group of
    // parameters to search.
    struct Case {
        const char* path;
        int type;
        const char* found;
    };
    // Subscripts and member names after the parameter's name are ignored: "right[2].y" yields
    // "right". The group matters too, since "result" is found with type 1 but not with type 0.
    const std::vector<Case> cases = {
        {"left", 0, "left"},      {"right.x", 0, "right"}, {"right[2].y", 0, "right"},
        {"result", 1, "result"}, {"result", 0, nullptr},  {"missing", 0, nullptr},
    };
    for (const Case& c : cases) {
        Interface_ptr<IParameter_iterator> it = find_parameter(add.get(), c.type, c.path);
        if (c.found) {
            ASSERT_TRUE(it) << c.path;
            EXPECT_STREQ(it->get_name(), c.found);
        } else {
            EXPECT_FALSE(it) << c.path;
        }
    }
    EXPECT_FALSE(find_parameter(static_cast<IGraph_node_class*>(nullptr), 0, "left"));
}

// Builds point {x, y} and two arrays of it, one of fixed length 4 and one without a length,
// because an index past the end is treated differently in each.
TEST_F(Graph_queries_test, values_by_path)
{
    Interface_ptr<IType> scalar(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    Interface_ptr<IType> point(graph->create_type_struct("point"));
    point->as_struct()->add_field(scalar.get(), "x");
    point->as_struct()->add_field(scalar.get(), "y");
    Interface_ptr<IType> fixed(graph->create_type_array(point.get(), 4));
    Interface_ptr<IType> open(graph->create_type_array(point.get()));

    auto root = [](IType* type) {
        Interface_ptr<IValue_iterator> it(new Value_iterator_imp(type, nullptr));
        // The iterator is moved to its first value before use, so callers receive it already
        // standing on the root value.
        it->to_first();
        return it;
    };
    {
        Interface_ptr<IValue_iterator> value = root(fixed.get());
        Interface_ptr<IValue_iterator> y = find_parameter_value(value, "p[3].y", true, 0);
        ASSERT_TRUE(y);
        EXPECT_STREQ(y->get_field_name(), "y");
        ASSERT_TRUE(y->set_scalar(2.5f));
        // The leading name stands for the value passed in, so a path without subscripts or members
        // gives back the very same iterator, not a new one.
        EXPECT_EQ(find_parameter_value(value, "p", true, 4).get(), value.get());
        // Valid indices run from 0 to 3, so 4 is the first one rejected. With 0 as the last
        // argument the failure leaves the log empty; the same kind of failure with 2 below
        // produces a warning.
        EXPECT_FALSE(find_parameter_value(value, "p[4].x", true, 0));
        EXPECT_TRUE(log.empty()) << log.all_text();
        EXPECT_FALSE(find_parameter_value(value, "p[9].x", true, 2));
        EXPECT_EQ(log.texts(QV::LOG::SEV_WARNING),
                  std::vector<std::string>{"Could not set array index in 'p[9].x' to '9'."});
        EXPECT_FALSE(find_parameter_value(value, "p[1].z", true, 0));
        EXPECT_EQ(find_member_value(value, "").get(), value.get());
    }
    {
        // The warning from the fixed array is still in the capture and would make the empty-log
        // check below fail.
        log.clear();
        Interface_ptr<IValue_iterator> value = root(open.get());
        EXPECT_EQ(value->get_array_size(), 0);
        // Here the index makes the array grow: it starts at size 0, and asking for element 2
        // leaves it at 3, the smallest size that holds that index.
        Interface_ptr<IValue_iterator> x = find_parameter_value(value, "p[2].x", true, 3);
        ASSERT_TRUE(x);
        EXPECT_EQ(value->get_array_size(), 3);
        EXPECT_TRUE(log.empty()) << log.all_text();
    }
}

TEST_F(Graph_queries_test, brdf_classes)
{
    Interface_ptr<IGraph_node_class> add = get_class("Math_float_add");
    Interface_ptr<IGraph_annotations> annotations(add->get_annotations());
    Interface_ptr<IType> text(graph->create_type_atomic(IType_atomic::CODE_STRING));
    Interface_ptr<IValue_iterator> value(new Value_iterator_imp(text.get(), nullptr));
    value->to_first();
    ASSERT_TRUE(value->set_string("phong"));
    // Asked before the annotation exists, this also shows that a negative answer is not kept: the
    // same class must answer true further down.
    EXPECT_FALSE(is_brdf_shader(get_class("Outer").get()));
    // Only the innermost class is annotated by hand. What Outer carries afterwards comes from the
    // query itself.
    ASSERT_TRUE(annotations->append("brdf_type", text.get(), value.get()));

    EXPECT_TRUE(is_brdf_shader(add.get()));
    EXPECT_EQ(brdf_annotations("Math_float_add"), 1);
    // Through a nested packaged class; asking twice adds one copy only.
    EXPECT_TRUE(is_brdf_shader(get_class("Outer").get()));
    EXPECT_TRUE(is_brdf_shader(get_class("Outer").get()));
    EXPECT_EQ(brdf_annotations("Outer"), 1);
    EXPECT_FALSE(is_brdf_shader(get_class("Two").get()));
    EXPECT_FALSE(is_brdf_shader(nullptr));
}

TEST_F(Graph_queries_test, root_attachments)
{
    Interface_ptr<IGraph_node_class> simple = get_class("Simple");
    Interface_ptr<IAmbrel_node_class> simple_ambrel(static_cast<IAmbrel_node_class*>(simple->get_interface(10)));
    // Simple needs no rewrite: the call succeeds and the library's node count must stay as it was.
    const int nodes = library->get_node_count();
    EXPECT_TRUE(simplify_root_attachment(simple_ambrel.get(), library.get()));
    EXPECT_EQ(library->get_node_count(), nodes);

    Interface_ptr<IGraph_node_class> root = get_class("Root");
    Interface_ptr<IAmbrel_node_class> ambrel(static_cast<IAmbrel_node_class*>(root->get_interface(10)));
    // Occupies the name that the inserted node would get for node t, which forces the numbered
    // form "output_fix_t_0" checked below.
    Interface_ptr<IGraph_node> taken(library->create_node(get_class("Two").get(), "output_fix_t"));
    ASSERT_TRUE(simplify_root_attachment(ambrel.get(), library.get()));
    // The class's outputs are read from the inside here, where each acts as an input that an inner
    // node feeds.
    Interface_ptr<IParameter_iterator> out(root->get_parameters(IGraph_node_class::INTERNAL_INPUTS));
    out->to_first();
    Interface_ptr<IAttachment_iterator> attachment(out->get_attachments());
    attachment->to_first();
    Interface_ptr<IGraph_node> fix(attachment->get_target_node());
    ASSERT_TRUE(fix);
    EXPECT_STREQ(fix->get_name(), "output_fix_t_0");
    // The output now hangs on the new node's "result" instead of directly on q of Two.
    EXPECT_STREQ(attachment->get_target_name(), "result");

    EXPECT_FALSE(simplify_root_attachment(nullptr, library.get()));
}

TEST_F(Graph_queries_test, no_pass_through_class_changes_nothing)
{
    Interface_ptr<IGraph_node_class> pass = get_class("pass_through_float");
    // Without this class the rewrite has nothing to insert, so it must return false and leave the
    // output attached to q rather than half changed.
    ASSERT_TRUE(library->remove_class(pass.get()));
    Interface_ptr<IGraph_node_class> root = get_class("Root");
    Interface_ptr<IAmbrel_node_class> ambrel(static_cast<IAmbrel_node_class*>(root->get_interface(10)));
    EXPECT_FALSE(simplify_root_attachment(ambrel.get(), library.get()));
    Interface_ptr<IParameter_iterator> out(root->get_parameters(IGraph_node_class::INTERNAL_INPUTS));
    out->to_first();
    Interface_ptr<IAttachment_iterator> attachment(out->get_attachments());
    attachment->to_first();
    EXPECT_STREQ(attachment->get_target_name(), "q");
}

} // namespace

namespace {

// A packaged class may, through the model, hold an instance of itself; the BSDF query must
// end on it.
TEST_F(Graph_queries_test, a_class_containing_itself_ends_the_walk)
{
    Interface_ptr<IGraph_node_class> loop(library->create_class(IGraph_node_class::PACKAGED_GRAPH, "Loop"));
    ASSERT_TRUE(loop);
    Interface_ptr<IType> scalar(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    ASSERT_TRUE(loop->add_parameter(IGraph_node_class::OUTPUTS, "out", scalar.get(), nullptr));
    // The self-reference is built on the unwrapped model object, which can create an instance of
    // the class and add it to that same class.
    auto* model = static_cast<QV::COMPILER::Ambrel_node_class*>(unwrap_graph_node_class(loop.get()));
    ASSERT_NE(model->add_node(model->create_instance("again")), nullptr);
    Interface_ptr<IAmbrel_node_class> ambrel(static_cast<IAmbrel_node_class*>(loop->get_interface(10)));
    Interface_ptr<IGraph_node> again(ambrel->get_node(0));
    ASSERT_TRUE(again);
    // Feeds Loop's output from its own inner instance, so a walk that follows attachments would
    // also come back to the class it started from.
    ASSERT_TRUE(ambrel->set_internal_input_attachment("out", again.get(), "out"));
    EXPECT_FALSE(is_brdf_shader(loop.get()));
}

} // namespace
