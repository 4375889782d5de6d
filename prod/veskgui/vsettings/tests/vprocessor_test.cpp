/*
 * Checks the processors made by new_vprocessor from a dictionary of keys, and the run loop of
 * their base class. A test fills the dictionary, builds a processor, calls initialize or
 * run_processor and compares the error text, the captured log or what went to stderr. Small fake
 * hosts stand in for the editor and record the calls they get, so order and arguments can be
 * compared as well. The exact texts are part of what is tested, including where line ends are
 * absent.
 */
#include "prod/veskgui/vsettings/vprocessor_base.h"
#include "prod/veskgui/vsettings/vprocessor_export_shader.h"
#include "prod/veskgui/vsettings/vsettings.h"

#include "prod/veskgui/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV::VSETTINGS;
using QV::CONT::Dictionary;
using QV::CONT::Dictionary_value;
using QV::VWXHELPER::TESTING::Facade_capture;

// The spelling of the key, exporer_type included, has to match what the processor looks up; with
// another spelling the type would count as undefined.
const char* const TYPE_KEY = "veskinternal::vprocessor::export_shader::exporer_type";
const char* const FILE_KEY = "veskinternal::vprocessor::export_shader::output_filename";

// A processor without work of its own, for testing the base class's loop. Steps are numbered from
// 0, so failing = -1 never matches and no step fails.
class Stepping : public Vprocessor_base
{
public:
    Stepping(int steps, int failing) : m_steps(steps), m_failing(failing) {}
    std::string get_classname() const override { return "Stepping"; }
    bool initialize() override { return true; }
    bool can_next() override { return m_done < m_steps; }
    bool step(Dictionary* data) override
    {
        EXPECT_EQ(data, nullptr);
        // The count moves on even when the step fails: with failing = 2 the calls for 0 and 1
        // succeed, the third returns false and m_done ends at 3.
        return m_done++ != m_failing;
    }
    int m_done = 0;

private:
    int m_steps;
    int m_failing;
};

// One export fails with a message and the other succeeds, so both outcomes can be followed through
// the processor. The prefix in files shows which of the two was called.
class Host : public Export_shader_host
{
public:
    bool export_catia_shader(const std::string& file, std::string& error) override
    {
        files.push_back("catia:" + file);
        error = "Error! export_catia_shader: no node is selected.\n";
        return false;
    }
    bool export_dravix_shader(const std::string& file, std::string&) override
    {
        files.push_back("dravix:" + file);
        return true;
    }
    std::vector<std::string> files;
};

TEST(Vprocessor, names_are_exact)
{
    // With true the capture also holds debug messages, which the check on the construction message
    // below needs; the tests that leave it out see only the Info lines.
    Facade_capture log(true);
    Dictionary configuration;
    EXPECT_EQ(new_vprocessor("Export_shader", configuration), nullptr);
    EXPECT_EQ(log.take(), "Info: Error! new_vprocessor: no such processor [Export_shader]\n");
    for (const char* name : {"show_state", "show_node", "node_instance_op", "export_shader"}) {
        std::unique_ptr<Vprocessor_base> processor(new_vprocessor(name, configuration));
        ASSERT_NE(processor, nullptr) << name;
        EXPECT_NE(log.take().find("Debug: Constructed processor [Vprocessor_"), std::string::npos);
    }
}

// Only the absent key is listed, not the type that was given. run_processor adds its own line
// after the one from initialize, so the error text reads from cause to consequence.
TEST(Vprocessor, a_missing_key_is_named_in_the_error_text)
{
    Facade_capture log;
    Dictionary configuration;
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("catia")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("export_shader", configuration));
    EXPECT_FALSE(processor->run_processor());
    EXPECT_EQ(processor->get_last_error(),
              std::string("Vprocessor_export_shader::initialize: undefined keys.\nundefined: ") +
                  FILE_KEY + "\n\nError! Vprocessor_base::run_processor: Vprocessor_export_shader, "
                             "fail to initialize.\n");
}

// The export already happens in initialize, which is why a refused export ends in "fail to
// initialize". The type is matched with case, so "Catia" is unknown while "catia" reaches the
// host.
TEST(Vprocessor, exporter_types_and_the_editors_exports)
{
    Facade_capture log;
    Host host;
    Dictionary configuration;
    configuration.insert(FILE_KEY, Dictionary_value(std::string("/tmp/out.fx")));
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("Catia")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("export_shader", configuration));
    EXPECT_FALSE(processor->initialize());
    EXPECT_EQ(log.take(), "Info: Vprocessor_export_shader::initialize: no such exporter [Catia]");

    // Inserting under a key that is already present has to replace its value, otherwise the
    // processor would still see "Catia".
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("catia")));
    processor.reset(new_vprocessor("export_shader", configuration, &host));
    EXPECT_FALSE(processor->run_processor());
    EXPECT_EQ(processor->get_last_error(),
              "Error! export_catia_shader: no node is selected.\nError! Vprocessor_base::run_processor: "
              "Vprocessor_export_shader, fail to initialize.\n");
    configuration.insert(TYPE_KEY, Dictionary_value(std::string("dravix")));
    processor.reset(new_vprocessor("export_shader", configuration, &host));
    EXPECT_TRUE(processor->run_processor());
    EXPECT_EQ(host.files, (std::vector<std::string>{"catia:/tmp/out.fx", "dravix:/tmp/out.fx"}));
    // Without a host the known type is accepted but the export itself fails, with a message of its
    // own.
    processor.reset(new_vprocessor("export_shader", configuration));
    EXPECT_FALSE(processor->run_processor());
    EXPECT_NE(processor->get_last_error().find("Error! export_dravix_shader: the editor is not running.\n"),
              std::string::npos);
}

class Nodes : public Node_instance_host
{
public:
    std::vector<std::string> i_get_instantiated_node_name_vector() override { return all; }
    std::vector<std::string> i_get_selected_instanciated_node_vector() override { return selected; }
    bool i_add_select_instanciated_node(const std::string& name) override
    {
        // Recorded before the lookup, so a name that does not exist still shows up in calls,
        // though not in selected.
        calls.push_back("select " + name);
        for (const std::string& each : all)
            if (each == name) {
                selected.push_back(name);
                return true;
            }
        return false;
    }
    void i_deselect_instanciated_node_all() override
    {
        calls.push_back("deselect");
        selected.clear();
    }
    std::vector<std::string> all;
    std::vector<std::string> selected;
    std::vector<std::string> calls;
};

TEST(Vprocessor, node_instance_operations)
{
    const char* const OPERATION = "veskinternal::vprocessor::node_instance_op::operation";
    const char* const NAMES = "veskinternal::vprocessor::node_instance_op::node_name_list";
    struct Case {
        const char* name;
        std::vector<std::string> all;
        std::string operation;
        std::string names;
        bool ok;
        std::string written;
        std::vector<std::string> calls;
        std::vector<std::string> selected;
    };
    // An unknown name ends the selection but not in failure: for "a b c" with only a and c
    // present, a stays selected, b is reported, c is never tried and initialize still returns
    // true. Only the unknown operation returns false. Leading and doubled blanks in " a\tb  c"
    // yield no empty names.
    const std::vector<Case> cases = {
        {"no instances", {}, "show_node", "", true, "# no instanciated node found.\n", {}, {}},
        {"instances", {"a", "b"}, "show_node", "", true, "# [0]: a\n# [1]: b\n", {}, {}},
        {"nothing selected", {"a"}, "show_selected_node", "", true, "# no selected instanciated node found.\n",
         {}, {}},
        {"names split at blanks and tabs", {"a", "b", "c"}, "select_node", " a\tb  c", true,
         "#DEBUG: lookup node [a]\n#DEBUG: lookup node [b]\n#DEBUG: lookup node [c]\n",
         {"select a", "select b", "select c"}, {"a", "b", "c"}},
        {"empty list", {"a"}, "select_node", "", true, "", {}, {}},
        {"unknown name stops the selection", {"a", "c"}, "select_node", "a b c", true,
         "#DEBUG: lookup node [a]\n#DEBUG: lookup node [b]\nError! Vprocessor_node_instance_op::select_node_list: "
         "no such node instance found [b]\n",
         {"select a", "select b"}, {"a"}},
        {"deselect", {"a"}, "deselect_all", "", true, "", {"deselect"}, {}},
        {"unknown operation", {"a"}, "list", "", false,
         "Vprocessor_node_instance_op::initialize: no such operation [list]", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Facade_capture log;
        Nodes nodes;
        nodes.all = c.all;
        Dictionary configuration;
        configuration.insert(OPERATION, Dictionary_value(c.operation));
        // Inserted even when empty, because an empty list is accepted where an absent key is not,
        // as the check after the loop shows.
        configuration.insert(NAMES, Dictionary_value(c.names));
        std::unique_ptr<Vprocessor_base> processor(
            new_vprocessor("node_instance_op", configuration, nullptr, &nodes));
        ::testing::internal::CaptureStderr();
        // The operation runs inside initialize, so this one call has to lie between the start and
        // the end of the stderr capture.
        const bool ok = processor->initialize();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(nodes.calls, c.calls);
        EXPECT_EQ(nodes.selected, c.selected);
    }
    // The name list is required even where it is not read.
    Facade_capture log;
    Nodes nodes;
    Dictionary configuration;
    configuration.insert(OPERATION, Dictionary_value(std::string("show_node")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("node_instance_op", configuration, nullptr, &nodes));
    EXPECT_FALSE(processor->initialize());
    EXPECT_EQ(processor->get_last_error(), std::string("Vprocessor_node_instance_op::initialize: undefined "
                                                       "keys.\nundefined: ") + NAMES + "\n\n");
}

TEST(Vprocessor, the_settings_dump_is_sorted_between_two_marker_lines)
{
    Facade_capture log;
    Dictionary& values = Settings::instance()->peek_dict();
    // The settings are one object shared by the whole process, and values refers to it directly.
    // The copy lets the test clear them and put everything back before the final comparison.
    const Dictionary saved = values;
    values.clear();
    // Inserted in reverse order, so the expected text shows that the dump does not follow
    // insertion.
    values.insert("vesk::b", Dictionary_value(std::string("2")));
    values.insert("vesk::a", Dictionary_value(std::string("one")));
    Dictionary configuration;
    configuration.insert("veskinternal::vprocessor::show_state::state_type", Dictionary_value(std::string("settings")));
    std::unique_ptr<Vprocessor_base> processor(new_vprocessor("show_state", configuration));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(processor->initialize());
    const std::string written = ::testing::internal::GetCapturedStderr();
    values = saved;
    EXPECT_EQ(written, "----- BEGIN Vprocessor_show_state::show_state_vsettings -----\n"
                       "vesk::a = one\nvesk::b = 2\n"
                       "----- END   Vprocessor_show_state::show_state_vsettings -----\n");
}

// No steps at all counts as success. With five steps of which number 2 fails, the loop stops
// there, and the message counts iterations from 0 as well.
TEST(Vprocessor, steps_run_until_can_next_stops_or_a_step_fails)
{
    Facade_capture log;
    Stepping none(0, -1);
    EXPECT_TRUE(none.run_processor());
    Stepping three(5, 2);
    EXPECT_FALSE(three.run_processor());
    EXPECT_EQ(three.get_last_error(),
              "Error! Vprocessor_base::run_processor: Stepping, fail to step at iteration 2.\n");
    log.take();
    // Clears the text left by the failed run, which would otherwise stand in front of the appended
    // letters.
    three.set_last_error("");
    three.append_last_error("");
    EXPECT_EQ(log.take(), "");
    three.append_last_error("a");
    three.append_last_error("b");
    // Each append logs the whole text gathered so far, first "a" and then "ab", and adds no line
    // end, so the two messages run together. The empty append above logs nothing.
    EXPECT_EQ(log.take(), "Info: Append: aInfo: Append: ab");
}

} // namespace
