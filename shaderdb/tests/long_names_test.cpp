/*
 * Checks the repair that replaces overlong parameter names in a packaged graph with short ones
 * built from a checksum and the end of the old name. The fixture starts the compiler, then the
 * access object, then loads a small graph library from generated XML. The tests run the repair on
 * one class and read back its parameters, the attachments inside it and the annotation that keeps
 * the old name. Teardown undoes the setup in reverse order.
 */
#include "shaderdb/shaderdb_compile.h"

#include "base/log/testing/log_capture.h"
#include "base/util/checksum.h"
#include "compiler/driver/mod_compiler.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace QV;
using namespace QV::SHADERDB;
using namespace QV::VSDK;

namespace {

// 134 letters plus the 16 of "ongparameter_end" make 150. N100 and N101 sit on both sides of the
// limit: 100 characters are left alone, 101 are too many.
const std::string LONG150(134, 'L');
const std::string N150 = LONG150 + "ongparameter_end";
const std::string N100(100, 'K');
const std::string N101(101, 'M');

std::string graphs()
{
    // "Long" covers a plain attachment to a long name, one to a name at the limit, one to a
    // component (".y") and a long input that nothing is attached to. "Long_out" has its long name
    // on an output instead.
    return "<root><version major=\"2\" minor=\"0\"/>\n<korvid_code intrinsic_nodes=\"true\"/>\n"
           "<ambrel name=\"Long\">\n"
           "  <input name=\"" + N150 + "\" type=\"float\" value=\"0.75\"/>\n"
           "  <input name=\"" + N100 + "\" type=\"float\"/>\n"
           "  <input name=\"" + N101 + "\" type=\"float3\"/>\n"
           "  <input name=\"unused_" + N101 + "\" type=\"float\"/>\n"
           "  <output name=\"out\" type=\"float\"/>\n"
           "  <node name=\"n\" class=\"Math_float_add\">\n"
           "    <input name=\"left\"><attachment target_name=\"" + N150 + "\"/></input>\n"
           "    <input name=\"right\"><attachment target_name=\"" + N100 + "\"/></input>\n"
           "    <output name=\"result\"><attachment target_name=\"out\"/></output>\n"
           "  </node>\n"
           "  <node name=\"m\" class=\"Math_float_add\">\n"
           "    <input name=\"left\"><attachment target_name=\"" + N101 + ".y\"/></input>\n"
           "  </node>\n"
           "</ambrel>\n"
           "<ambrel name=\"Long_out\">\n"
           "  <output name=\"" + N101 + "\" type=\"float\"/>\n"
           "  <node name=\"o\" class=\"Math_float_add\">\n"
           "    <output name=\"result\"><attachment target_name=\"" + N101 + "\"/></output>\n"
           "  </node>\n"
           "</ambrel>\n</root>";
}

class Long_names_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        ASSERT_TRUE(COMPILER::Mod_compiler::init());
        ASSERT_TRUE(get_vesk_access().initialize_vesk_access());
        graph = get_vesk_access().get_graph();
        library.reset(graph->load_graph_library_from_string(graphs().c_str(), nullptr));
        ASSERT_TRUE(library);
    }
    void TearDown() override
    {
        // The library has to go while the access object and the compiler are still running; the
        // reset then gives up the last handle held here.
        library->destroy();
        library.reset();
        get_vesk_access().exit_vesk_access();
        COMPILER::Mod_compiler::exit();
    }
    std::vector<std::string> inputs()
    {
        Interface_ptr<IGraph_node_class> c(library->get_class("Long"));
        Interface_ptr<IParameter_iterator> it(c->get_parameters(0));
        std::vector<std::string> out;
        // A std::string must not be built from a null pointer, so a missing name is shown as
        // "<null>".
        for (it->to_first(); !it->at_end(); it->to_next(1))
            out.push_back(it->get_name() ? it->get_name() : "<null>");
        return out;
    }
    // Searches the nodes inside the packaged graph "Long" and returns the target name of the
    // input's first attachment. The result is "" when nothing is attached, "<null>" when the
    // target has no name and "?" when no such node exists.
    std::string attached(const char* node, const char* input)
    {
        Interface_ptr<IGraph_node_class> c(library->get_class("Long"));
        Interface_ptr<IAmbrel_node_class> a(static_cast<IAmbrel_node_class*>(c->get_interface(10)));
        for (int i = 0; i < a->get_node_count(); ++i) {
            Interface_ptr<IGraph_node> n(a->get_node(i));
            if (std::string(n->get_name()) != node)
                continue;
            Interface_ptr<IParameter_iterator> p = find_parameter(n.get(), 0, input);
            Interface_ptr<IAttachment_iterator> at(p->get_attachments());
            at->to_first();
            return at->at_end() ? std::string() : std::string(at->get_target_name() ? at->get_target_name() : "<null>");
        }
        return "?";
    }
    LOG::TESTING::Log_capture log{0xFFF};
    IVesk_graph* graph = nullptr;
    Interface_ptr<IGraph_library> library;
};

// Works out the expected name independently: "crc", the checksum in hex, "_" and the last 16
// characters. The hex part has at most 8 digits and no leading zeros, so a result is at most 3 + 8
// + 1 + 16 = 28 characters long.
std::string expected_short(const std::string& name)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", ZLIB::crc32(name.data(), name.size()));
    return std::string("crc") + hex + "_" + name.substr(name.size() - 16);
}

TEST_F(Long_names_test, long_inputs_are_renamed)
{
    ASSERT_TRUE(fix_long_parameter_names(graph, library.get(), "Long"));
    const std::string s150 = expected_short(N150);
    const std::string s101 = expected_short(N101);
    EXPECT_EQ(s150.rfind("crc", 0), 0u);
    // These 17 characters are the underscore and the 16 kept from N150.
    EXPECT_EQ(s150.substr(s150.size() - 17), "_ongparameter_end");
    // The order of the inputs is unchanged. The 108-character "unused_" name stays as it is, since
    // no attachment uses it.
    EXPECT_EQ(inputs(), (std::vector<std::string>{s150, N100, s101, "unused_" + N101}));
    EXPECT_EQ(attached("n", "left"), s150);
    EXPECT_EQ(attached("n", "right"), N100);
    // Just the parameter part of the path is replaced; the component suffix has to follow the new
    // name, or the attachment would lose its target.
    EXPECT_EQ(attached("m", "left"), s101 + ".y");

    Interface_ptr<IGraph_node_class> c(library->get_class("Long"));
    Interface_ptr<IParameter_iterator> renamed = find_parameter(c.get(), 0, s150);
    ASSERT_TRUE(renamed);
    // The default value survives the repair.
    Interface_ptr<IValue_iterator> value(renamed->get_value_iterator());
    ASSERT_TRUE(value);
    value->to_first();
    float v = 0;
    ASSERT_TRUE(value->get_scalar(&v));
    EXPECT_EQ(v, 0.75f);
    Interface_ptr<IGraph_annotations> annotations(renamed->get_annotations());
    // The old name is kept as an annotation on the renamed parameter, so the 150 characters can
    // still be found from the short name.
    const int index = annotations->find("external_name");
    ASSERT_GE(index, 0);
    Interface_ptr<IValue_iterator> external(annotations->get_value_iterator(index));
    external->to_first();
    // An annotation of a bare value is a struct of that name with the value as its one field.
    Interface_ptr<IValue_iterator> field(external->get_child());
    ASSERT_TRUE(field);
    field->to_first();
    ASSERT_NE(field->get_string(), nullptr);
    EXPECT_EQ(std::string(field->get_string()), N150);
    EXPECT_TRUE(log.empty()) << log.all_text();

    // A second run finds nothing left to repair.
    EXPECT_FALSE(fix_long_parameter_names(graph, library.get(), "Long"));
}

TEST_F(Long_names_test, refusals)
{
    // A long output name brings a warning, and the call still returns true.
    EXPECT_TRUE(fix_long_parameter_names(graph, library.get(), "Long_out"));
    EXPECT_EQ(log.texts(LOG::SEV_WARNING),
              std::vector<std::string>{"Output parameter long name fixing not implemented."});

    // False also covers a class with nothing to repair, an unknown class and a null name.
    EXPECT_FALSE(fix_long_parameter_names(graph, library.get(), "Math_float_add"));
    EXPECT_FALSE(fix_long_parameter_names(graph, library.get(), "Nowhere"));
    EXPECT_FALSE(fix_long_parameter_names(graph, library.get(), nullptr));
    // Short names never read as member paths.
    const std::string made = DETAIL::Fix_long_parameter_names::short_name(std::string(120, 'x') + "a.b[2]");
    // The last 16 characters of this name are ten x and "a.b[2]", so copying them unchanged would
    // put a dot and brackets into the result.
    EXPECT_EQ(made.find_first_of(".[]"), std::string::npos);
}

} // namespace
