/*
 * These tests check how a node's editor state is written as gui_data XML and read back. Most of
 * them set fields on a Graph_node_ui or hand-write a block, pass it through the writer or
 * parse_gui_data, and compare text or fields. The last one loads a whole library through
 * Gui_data_reading and watches the undo queue. All of them share the process-wide undo manager,
 * which the test class sets up and restores around each test.
 */
#include "prod/veskgui/vgraph/gui_data_io.h"

#include "base/log/testing/log_capture.h"
#include "base/system/module_ids.h"
#include "base/system/testing/decimal_comma_locale.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;
using QV::VUNDO::Undo_mgr;

// The gui_data text of a node as the library writer writes it.
std::string gui_text(const Graph_node* node)
{
    // Supplies the element around the attributes that write_gui_data emits. The result also has a
    // root element from the base writer, and parse_gui_data accepts the text with or without it.
    struct Writer : QV::COMPILER::Xml_writer {
        const Graph_node* node;
        void write_data() override
        {
            start_element("gui_data");
            QV::COMPILER::Gui_data_writer writer(this);
            write_gui_data(node, &writer);
            end_element();
        }
    } writer;
    writer.node = node;
    return writer.write_string();
}

class Gui_data_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Gui_data_test()
    {
        // The old strategy is detached before the manager is enabled, and the new one is attached
        // last. Members are constructed before this body runs, so strategy is complete when its
        // address is handed over.
        Undo_mgr::instance()->set_strategy(nullptr);
        Undo_mgr::instance()->set_enabled(true);
        Undo_mgr::instance()->set_strategy(&strategy);
    }
    ~Gui_data_test() override
    {
        // The manager outlives the test and holds a pointer to the strategy member, so it must be
        // cleared before that member is destroyed.
        Undo_mgr::instance()->set_strategy(nullptr);
        Undo_mgr::instance()->set_enabled(false);
    }
    // Declared before strategy, which keeps a pointer to it: host is thus built first and
    // destroyed last. The project it points to belongs to the fixture base, which outlives both.
    Project_checkpoint_host host{&project};
    QV::VUNDO::Undo_strategy_string strategy{&host};
};

TEST_F(Gui_data_test, every_attribute_round_trips)
{
    Graph_node* from = add("Vec", "from");
    Graph_node* to = add("Vec", "to");
    Graph_node_ui* ui = Graph_node_ui::from(from);
    // The values set here differ from the defaults and have at most six significant digits, so
    // they survive being written as text; 0.333333 is used rather than one third for that reason.
    ui->width = 2.5f, ui->height = 3.25f, ui->open_width = 7, ui->open_height = 8.125f;
    ui->position[0] = -12.5f, ui->position[1] = 1e-3f;
    ui->view_translation[0] = 0.333333f, ui->view_translation[1] = -4;
    ui->view_scale = 0.075f, ui->open_state = Graph_node_ui::OPEN;
    ui->input_scroll = 0.5f, ui->output_scroll = 1.5f, ui->splitter_position = 0.25f;
    ui->open_in_param_width = 1.75f, ui->open_out_param_width = 2.25f;
    Preview_variable_data* p = ui->get_preview_data("", "result", from->outputs()[0].get_itype().get());
    p->show_preview = false, p->orbit = 1.25f, p->tilt = -0.5f, p->zoom = 3, p->pan[0] = 0.1f, p->pan[1] = 0.2f;
    p->preview_object = 3, p->show_children = true, p->preview_image = 2, p->draw_axis = 1, p->source_space = 0;
    p->axis_length = 0.75f, p->vector_type = 0, p->color_range_min = -1, p->color_range_max = 10;
    p->color_clamp = false, p->scroll_offset = 0.125f, p->open_preview_height = 2, p->closed_preview_height = 0.5f;
    // A second record, of another type and with a name that starts with a dot, checks that records
    // are kept apart by name.
    ui->get_preview_data("", ".G", QV::VGRAPH::TESTING::type_of("String").get())->show_children = true;

    const std::string text = gui_text(from);
    parse_gui_data(to, text.c_str());
    const Graph_node_ui* back = Graph_node_ui::from(to);
    // Equal text covers the attributes that are written, but a field missing from the output would
    // go unnoticed. The field checks below catch that for a sample of them.
    EXPECT_EQ(gui_text(to), text);
    EXPECT_FLOAT_EQ(back->position[1], 1e-3f);
    EXPECT_FLOAT_EQ(back->view_translation[0], 0.333333f);
    EXPECT_EQ(back->open_state, Graph_node_ui::OPEN);
    EXPECT_FALSE(back->needs_fit);
    ASSERT_EQ(back->preview_data.size(), 2u);
    const Preview_variable_data& r = back->preview_data.records().at("result");
    EXPECT_EQ(r.preview_object, 3);
    EXPECT_FALSE(r.color_clamp);
    EXPECT_FLOAT_EQ(r.pan[1], 0.2f);
    // The type is stored as a name and looked up again on reading.
    EXPECT_STREQ(r.type->get_name(), "float3");
}

TEST_F(Gui_data_test, written_text_is_exact)
{
    Graph_node* node = add("Scalar", "node");
    Graph_node_ui::from(node)->open_state = Graph_node_ui::MAXIMIZED;
    // One third is written as 0.333333, which pins the precision at six significant digits.
    Graph_node_ui::from(node)->position[0] = 1.0f / 3.0f;
    EXPECT_EQ(gui_text(node),
              "<root>\n"
              "  <gui_data width=\"2\" height=\"2\" open_width=\"5\" open_height=\"5\" position=\"0.333333 0\" "
              "view_translation=\"0 0\" view_scale=\"1\" open_state=\"maximized\" selected_state=\"false\" "
              "input_scroll=\"0\" output_scroll=\"0\" splitter_position=\"0.5\" open_in_param_width=\"1.5\" "
              "open_out_param_width=\"1.5\">\n"
              "    <preview_data/>\n"
              "  </gui_data>\n"
              "</root>\n");
    Graph_node* again = add("Scalar", "again");
    parse_gui_data(again, gui_text(node).c_str());
    // The maximized state is written but comes back as OPEN, so this state does not round trip.
    EXPECT_EQ(Graph_node_ui::from(again)->open_state, Graph_node_ui::OPEN);
}

TEST_F(Gui_data_test, numbers_are_c_locale_texts)
{
    // While this object lives, the locale's decimal separator is a comma, and locale-dependent
    // formatting would give '1,5'. The test is skipped where such a locale can't be activated.
    QV::SYSTEM::TESTING::Decimal_comma_locale locale;
    if (!locale.active())
        GTEST_SKIP() << locale.problem();
    Graph_node* node = add("Scalar", "node");
    Graph_node_ui::from(node)->width = 1.5f;
    const std::string text = gui_text(node);
    EXPECT_NE(text.find("width=\"1.5\""), std::string::npos) << text;
    Graph_node* again = add("Scalar", "again");
    // Reading is checked against a literal, not the text written above, so that matching mistakes
    // in writer and reader can't cancel out.
    parse_gui_data(again, "<gui_data width=\"2.75\" position=\"0.5 -1.25\"/>");
    EXPECT_FLOAT_EQ(Graph_node_ui::from(again)->width, 2.75f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(again)->position[1], -1.25f);
}

TEST_F(Gui_data_test, preview_types_and_names)
{
    // A type_array_size of 4 turns float into float[4], 1 leaves it a plain float and 0 makes it
    // float[]. Malformed brackets give no record and a logged error, while an unknown or absent
    // type name gives no record and no such error. Of a name with backslashes only the last part
    // is the key, so ctx\v\w is stored as w.
    const struct {
        const char* element;
        const char* key;       // null: no record
        const char* type;
        bool error;
    } cases[] = {
        {"<preview_data_element name=\"v\" type_name=\"float[]\"/>", "v", "float[]", false},
        {"<preview_data_element name=\"v\" type_name=\"float\" type_array_size=\"4\"/>", "v", "float[4]", false},
        {"<preview_data_element name=\"v\" type_name=\"float\" type_array_size=\"1\"/>", "v", "float", false},
        {"<preview_data_element name=\"v\" type_name=\"float\" type_array_size=\"0\"/>", "v", "float[]", false},
        {"<preview_data_element name=\"v\" type_name=\"float[2][]\"/>", "v", "float[2][]", false},
        {"<preview_data_element name=\"v\" type_name=\"float[x]\"/>", nullptr, nullptr, true},
        {"<preview_data_element name=\"v\" type_name=\"float[2\"/>", nullptr, nullptr, true},
        {"<preview_data_element name=\"v\" type_name=\"float[0]\"/>", nullptr, nullptr, true},
        {"<preview_data_element name=\"v\" type_name=\"Nothing\"/>", nullptr, nullptr, false},
        {"<preview_data_element name=\"v\"/>", nullptr, nullptr, false},
        {"<preview_data_element name=\"ctx\\v\\w\" type_name=\"float3\"/>", "w", "float3", false},
    };
    for (const auto& c : cases) {
        Graph_node* node = add("Scalar", "n");
        // Created anew for each case, so an error logged by an earlier case is not counted for
        // this one.
        QV::LOG::TESTING::Log_capture log(0xFFF);
        const std::string text = std::string("<gui_data><preview_data>") + c.element + "</preview_data></gui_data>";
        parse_gui_data(node, text.c_str());
        const Graph_node_ui* ui = Graph_node_ui::from(node);
        if (c.key) {
            ASSERT_EQ(ui->preview_data.size(), 1u) << c.element;
            EXPECT_EQ(ui->preview_data.records().begin()->first, c.key) << c.element;
            // Converted back to a graph type so that its name, array brackets included, can be
            // compared as text.
            const auto type = QV::COMPILER::from_itype(ui->preview_data.records().begin()->second.type.get());
            ASSERT_TRUE(type) << c.element;
            EXPECT_EQ(type->name, c.type) << c.element;
        } else {
            EXPECT_EQ(ui->preview_data.size(), 0u) << c.element;
        }
        bool logged = false;
        // Module, message number and wording must all match, so unrelated log lines don't count.
        for (const auto& line : log.snapshot())
            if (line.module == QV::SYSTEM::M_VGRAPH && line.number == 12 &&
                line.text.find("Can not find variable type '") != std::string::npos)
                logged = true;
        EXPECT_EQ(logged, c.error) << c.element;
        // The returned owner is dropped at once, which destroys the node, so ui must not be used
        // beyond this point.
        project.remove_node(node);
    }
}

TEST_F(Gui_data_test, heights_and_repeated_names)
{
    Graph_node* node = add("Scalar", "node");
    // The preview_height attribute fills open_preview_height, and a zoom that is not a number
    // reads as 0. Both p\b and q\b reduce to the key b, so three elements leave two records and
    // the later orbit, 2, wins.
    parse_gui_data(node, "<gui_data><preview_data>"
                         "<preview_data_element name=\"a\" type_name=\"float\" preview_height=\"3\" "
                         "closed_preview_height=\"0.5\" zoom=\"x\"/>"
                         "<preview_data_element name=\"p\\b\" type_name=\"float\" orbit=\"1\"/>"
                         "<preview_data_element name=\"q\\b\" type_name=\"float\" orbit=\"2\"/>"
                         "</preview_data></gui_data>");
    const Graph_node_ui* ui = Graph_node_ui::from(node);
    ASSERT_EQ(ui->preview_data.size(), 2u);
    const Preview_variable_data& a = ui->preview_data.records().at("a");
    EXPECT_FLOAT_EQ(a.open_preview_height, 3.0f);
    EXPECT_FLOAT_EQ(a.closed_preview_height, 0.5f);
    EXPECT_FLOAT_EQ(a.zoom, 0.0f);
    EXPECT_FLOAT_EQ(ui->preview_data.records().at("b").orbit, 2.0f);
}

TEST_F(Gui_data_test, loading_a_project_selects_its_nodes_without_an_undo_step)
{
    Undo_mgr* mgr = Undo_mgr::instance();
    // Node d is added without selection, to show that loading restores each node's own state and
    // doesn't simply select them all.
    for (const char* name : {"a", "b", "c"})
        Graph_node_ui::from(add("Scalar", name))->selected_state = true;
    add("Scalar", "d");
    const std::string text = QV::COMPILER::graph_library_to_string(*library, host.write_options(false));
    // Opens the single queue entry that the length checks below expect to stay alone.
    mgr->begin();
    // A second set of classes for the loaded nodes to be created from, found by name through the
    // manager.
    TESTING::Graph_fixture other;
    TESTING::Fixture_manager manager(other.library.get());
    Gui_data_reading reading;
    QV::COMPILER::Graph_read_options options;
    options.manager = &manager;
    // Hands each node's block to the one reading object, which finish then completes once the
    // whole library is read.
    options.gui_data_callback = [&](Graph_node* node, const std::string& block) { reading.parse(node, block); };
    std::vector<QV::COMPILER::Korvid_error> errors;
    std::unique_ptr<QV::COMPILER::Graph_library> loaded = QV::COMPILER::graph_library_from_string(text.c_str(), options, &errors);
    ASSERT_TRUE(loaded);
    // Checked before and after finish, so a step added by either phase would be seen.
    EXPECT_EQ(mgr->get_queue_length(), 1);
    reading.finish(true);
    // The selection reaches the next checkpoint with the nodes' other editor state.
    EXPECT_EQ(mgr->get_queue_length(), 1);
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(Graph_node_ui::from(loaded->lookup_node(name))->selected_state) << name;
    EXPECT_FALSE(Graph_node_ui::from(loaded->lookup_node("d"))->selected_state);
    parse_gui_data(loaded->lookup_node("a"), "<gui_data selected_state=\"true\"/>");
    EXPECT_TRUE(Graph_node_ui::from(loaded->lookup_node("a"))->selected_state);
    // A value other than true, here 'no', clears the selection that the node held until now.
    parse_gui_data(loaded->lookup_node("a"), "<gui_data selected_state=\"no\"/>");
    EXPECT_FALSE(Graph_node_ui::from(loaded->lookup_node("a"))->selected_state);
    EXPECT_EQ(mgr->get_queue_length(), 1);
    // Detached while the loaded library and the second fixture still exist, so their teardown runs
    // with no strategy attached.
    mgr->set_strategy(nullptr);
}

} // namespace
