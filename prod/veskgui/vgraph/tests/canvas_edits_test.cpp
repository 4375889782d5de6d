/*
 * Runs the canvas edits against a small project and checks both the changed graph and what the
 * edit reported outwards. The project tests share a fixture that supplies the project, a class
 * library and add(), so a test builds its nodes and then passes them to the static Canvas_edits
 * functions. Class reloading and the live renderer are interfaces, replaced here by local
 * recorders whose lists keep the order of calls. Activation reads its switch from the process-wide
 * settings, so that test sets the switch before each call and brackets the whole run with the
 * module's init and exit.
 */
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/command_mgr.h"

#include "prod/veskgui/vgraph/tests/graph_test_support.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;
using QV::VGRAPH::TESTING::type_of;
typedef Graph_node_ui G;

TEST(Canvas_edits_test, colours_to_and_from_the_picker)
{
    // The conversion clamps to 0..1, scales by 255 and cuts off the fraction instead of rounding.
    // So 0.5 gives 127.5 and becomes 127, 0.999 gives about 254.7 and becomes 254, and only a full
    // 1.0 or more reaches 255.
    const struct {
        float component;
        unsigned char picked;
    } cases[] = {{-0.2f, 0}, {1.7f, 255}, {0.5f, 127}, {0.0f, 0}, {1.0f, 255}, {0.999f, 254}};
    for (const auto& c : cases) {
        const float rgba[4] = {c.component, c.component, c.component, 0.3f};
        // No case expects 9, so a byte that the conversion fails to write is noticed.
        unsigned char rgb[3] = {9, 9, 9};
        Canvas_edits::colour_to_picker(rgba, rgb);
        EXPECT_EQ(int(rgb[0]), int(c.picked)) << c.component;
        EXPECT_EQ(int(rgb[2]), int(c.picked)) << c.component;
    }
    const unsigned char picked[3] = {255, 0, 51};
    // Alpha starts at 0.25 to show that a picked colour, which carries no alpha, makes the result
    // opaque. The bytes are divided by 255, so 51 becomes 0.2.
    float rgba[4] = {0, 0, 0, 0.25f};
    Canvas_edits::colour_from_picker(picked, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba[2], 0.2f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    EXPECT_EQ(Canvas_edits::value_dialog_text("base.color"), "Enter a new value for base.color");
}

class Canvas_edits_project_test : public ::testing::Test, public TESTING::Graph_fixture {
};

TEST_F(Canvas_edits_project_test, status_texts)
{
    Graph_node* node = add("Vec", "node");
    node->inputs()[1].annotations().push_back(TESTING::text_annotation("description", {"the second"}));
    // Inputs and outputs give name and type, then the description if there is one. Vec has a
    // single output, so index 5 matches no parameter and the text falls back to that of the node,
    // which is empty as long as the class has no description.
    const struct {
        G::Element element;
        int index;
        const char* text;
    } cases[] = {
        {G::ELEM_INPUT, 0, "Parameter a (type float3)"},
        {G::ELEM_INPUT_ROW, 1, "Parameter b (type float3): the second"},
        {G::ELEM_OUTPUT_ROW, 0, "Parameter result (type float3)"},
        {G::ELEM_OUTPUT, 5, ""},
        {G::ELEM_NODE, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Canvas_edits::status_from_annotation(node, c.element, c.index), c.text) << c.element << " " << c.index;
    // The description is put on the class after the node was made, and the text still finds it, so
    // it is looked up at the time of the call.
    library->lookup_class("Vec")->annotations().push_back(TESTING::text_annotation("description", {"adds"}));
    EXPECT_EQ(Canvas_edits::status_from_annotation(node, G::ELEM_NODE, -1), "Node node: adds");
    // A display name on the class takes the place of the node's own name. Output index 3 does not
    // exist, which exercises the fallback to the node's text again, this time with something to
    // show.
    library->lookup_class("Vec")->annotations().push_back(TESTING::text_annotation("display_name", {"Adder"}));
    EXPECT_EQ(Canvas_edits::status_from_annotation(node, G::ELEM_OUTPUT, 3), "Node Adder: adds");
    EXPECT_EQ(Canvas_edits::status_from_annotation(nullptr, G::ELEM_NODE, -1), "");
}

TEST_F(Canvas_edits_project_test, a_state_variable_becomes_an_output_of_its_element_type)
{
    Graph_node* node = add("Vec", "node");
    // This second instance is never passed to the edit. It is here because new outputs also change
    // the layout of the other nodes of the same class.
    Graph_node* other = add("Vec", "other");
    Graph_node_ui::from(other)->height = 3;
    Graph_node_ui::from(other)->splitter_position = 0.5f;
    // An array type gives an output of its element type, float2 for float2[4]. Index -1 keeps the
    // plain name, while index 2 below is built into the name as "{normal[2]}".
    Canvas_edits::add_state_variable(node, "tex", type_of("float2[4]").get(), -1, &project);
    Canvas_edits::add_state_variable(node, "normal", type_of("float3").get(), 2, &project);
    ASSERT_EQ(node->outputs().size(), 3u);
    EXPECT_EQ(node->outputs()[1].get_name(), "tex");
    EXPECT_EQ(node->outputs()[1].get_type()->name, "float2");
    EXPECT_EQ(node->outputs()[2].get_name(), "{normal[2]}");
    EXPECT_FLOAT_EQ(Graph_node_ui::from(other)->height, 3.3f);
    // The splitter is stored as a fraction of the height. When the node grows from 3 to 3.3 the
    // fraction shrinks to 1.5 / 3.3, about 0.4545, so that the splitter stays 1.5 units along.
    EXPECT_FLOAT_EQ(Graph_node_ui::from(other)->splitter_position, 0.5f * 3.0f / 3.3f);
}

TEST_F(Canvas_edits_project_test, setting_the_preview_object)
{
    Graph_node* node = add("Vec", "node");
    Preview_variable_data* preview = Graph_node_ui::from(node)->get_preview_data("", "result", type_of("float3").get());
    Canvas_edits::set_preview_object(preview, 3, &project);
    EXPECT_EQ(preview->preview_object, 3);
    // Storing the number alone would leave textures made for the previous object on display, so
    // the edit also has to mark them invalid.
    EXPECT_TRUE(preview->textures_invalid);
}

} // namespace

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "preview/shared/vsettings/vsettings.h"

namespace {

// Hands out the lists a test prepared and counts or records every request, so that one activation
// can be checked as a whole.
struct Fake_reload_host : Reload_host {
    std::vector<QV::COMPILER::Source_node_class*> reloaded, added;
    std::vector<std::string> removed;
    int asked = 0, redraws = 0, error_windows = 0;
    // Additions and removals share one list, marked "+" and "-", so their order relative to each
    // other can be compared.
    std::vector<std::string> toolbox;
    bool reload_changed_files(std::vector<QV::COMPILER::Source_node_class*>& r,
                              std::vector<QV::COMPILER::Source_node_class*>& a, std::vector<std::string>& gone,
                              std::vector<QV::COMPILER::Korvid_error>& errors) override
    {
        ++asked;
        r = reloaded, a = added, gone = removed;
        // A single default error is enough to make the activation open the error window.
        errors.resize(1);
        return true;
    }
    void class_added(QV::COMPILER::Source_node_class* c) override { toolbox.push_back("+" + c->get_name()); }
    void class_removed(const std::string& name) override { toolbox.push_back("-" + name); }
    void show_errors(const std::vector<QV::COMPILER::Korvid_error>&) override { ++error_windows; }
    void redraw() override { ++redraws; }
};

TEST_F(Canvas_edits_project_test, activation_reloads_changed_classes)
{
    Mod_vgraph::init();
    Graph_node* node = add("Vec", "node");
    // Vec has no parameter called "gone", so this entry stands for preview data left from an
    // earlier form of the class. The reload has to drop it.
    Graph_node_ui::from(node)->get_preview_data("", "gone", type_of("float").get());
    TESTING::Graph_fixture shader_library;
    Fake_reload_host host;
    // The reloaded class comes from the second fixture's library, not from the one the project's
    // node was created with. The static_cast relies on the fixture's classes being source classes.
    host.reloaded.push_back(static_cast<QV::COMPILER::Source_node_class*>(shader_library.library->lookup_class("Vec")));
    host.added.push_back(static_cast<QV::COMPILER::Source_node_class*>(shader_library.library->lookup_class("Lit")));
    host.removed.push_back("Old");

    // With the setting off the host is not even asked for changed files, so nothing can be
    // reloaded by accident.
    QV::VSETTINGS::Settings::instance()->set("auto_reload_kvd", false);
    Canvas_edits::activate(&project, &host);
    EXPECT_EQ(host.asked, 0);

    QV::VSETTINGS::Settings::instance()->set("auto_reload_kvd", true);
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Canvas_edits::activate(&project, &host);
    EXPECT_EQ(host.asked, 1);
    EXPECT_TRUE(log.contains("reloading class 'Vec'"));
    EXPECT_TRUE(log.contains("adding class 'Lit' to toolbox"));
    EXPECT_TRUE(log.contains("class 'Old' no longer available"));
    EXPECT_EQ(host.toolbox, std::vector<std::string>({"+Lit", "-Old"}));
    // One redraw and one error window cover the whole activation, although three classes were
    // reloaded, added or removed.
    EXPECT_EQ(host.redraws, 1);
    EXPECT_EQ(host.error_windows, 1);
    EXPECT_FALSE(Graph_node_ui::from(node)->preview_data.has_data("", "gone"));
    Mod_vgraph::exit();
}

} // namespace

namespace {

// A source class "Pick" whose input "mode" is the enumeration Mode {low = 0, mid = 4,
// high = 9}, and whose input "amount" is a float.
struct Enumeration_fixture {
    Enumeration_fixture()
    {
        QV::COMPILER::Korvid_source_info info;
        QV::VSDK::Type_enum* mode = QV::VSDK::Type_enum::get_instance("Mode");
        // The values differ from the positions of the entries, 0, 4 and 9 against 0, 1 and 2, so a
        // position stored by mistake as the value would be caught.
        mode->add_value("low", 0);
        mode->add_value("mid", 4);
        mode->add_value("high", 9);
        QV::COMPILER::Korvid_parameter_info input;
        input.type = QV::COMPILER::Itype_ref(mode);
        input.name = "mode";
        QV::COMPILER::Korvid_shader_info shader;
        shader.name = "Pick";
        shader.has_main = true;
        // The float comes first, which makes "mode" input 1 and leaves input 0 as a parameter that
        // must be refused.
        shader.inputs = {TESTING::declared("float", "amount"), input};
        shader.outputs = {TESTING::declared("float", "result")};
        info.user_types.push_back(input.type);
        info.shaders.push_back(shader);
        source = std::make_shared<QV::COMPILER::Compiled_korvid_source>("pick.kvd", std::move(info));
        node_class.reset(new QV::COMPILER::Source_node_class(source, "Pick"));
    }
    std::shared_ptr<QV::COMPILER::Compiled_korvid_source> source;
    // Declared after the source, so it is destroyed before it.
    std::unique_ptr<QV::COMPILER::Graph_node_class> node_class;
};

TEST_F(Canvas_edits_project_test, an_enumeration_input_takes_the_value_of_the_chosen_entry)
{
    Enumeration_fixture pick;
    Graph_node* node = project.add_node(pick.node_class->create_instance("pick_1"));
    ASSERT_EQ(node->inputs()[1].get_type()->kind, QV::COMPILER::Graph_type_kind::Enum);
    // The refused cases are entries 3 and -1, outside the three entries, and parameters 0 (a
    // float), 2 and -1 (no such input).
    const struct {
        int parameter, entry;
        bool set;
        double value;
    } cases[] = {
        {1, 1, true, 4}, {1, 2, true, 9}, {1, 0, true, 0}, {1, 3, false, 0}, {1, -1, false, 0},
        {0, 0, false, 0}, {2, 0, false, 0}, {-1, 0, false, 0},
    };
    for (const auto& c : cases) {
        // Seven is no entry's value and is put back before every case. Entry 2 must then turn it
        // into 9, while entry 3 must return false and leave the 7.
        QV::COMPILER::Graph_value seven;
        seven.numbers = {7};
        node->inputs()[1].set_value(seven);
        EXPECT_EQ(Canvas_edits::set_enumeration_value(node, c.parameter, c.entry, &project), c.set)
            << c.parameter << " " << c.entry;
        EXPECT_EQ(node->inputs()[1].get_value().numbers, std::vector<double>({c.set ? c.value : 7}))
            << c.parameter << " " << c.entry;
    }
    EXPECT_FALSE(Canvas_edits::set_enumeration_value(nullptr, 1, 0, &project));
}

// What the renderer hears, in order, and the value the node held when it heard it.
struct Heard_values : QV::VGRAPH::Interactive_change_target {
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const QV::COMPILER::Graph_value& value) override
    {
        // The cast prints 9.0 as "9". An empty value would make at() throw instead of being
        // recorded as something plausible.
        heard.push_back(node + "/" + origin + "/" + parameter + "=" + std::to_string(int(value.numbers.at(0))));
        return true;
    }
    std::vector<std::string> heard;
};

TEST_F(Canvas_edits_project_test, an_enumeration_pick_reaches_the_renderer_for_the_node_and_downstream)
{
    Enumeration_fixture pick;
    Graph_node* node = project.add_node(pick.node_class->create_instance("pick_1"));
    Graph_node* after = add("Scalar", "after");
    ASSERT_TRUE(after->set_input_attachment(after->inputs()[0].get_name(), node, "result", false));
    Heard_values renderer;
    ASSERT_TRUE(Canvas_edits::set_enumeration_value(node, 1, 2, &project, &renderer));
    // The picked node is told first, then its consumer. The middle name stays pick_1 in both,
    // since it names the node whose parameter changed.
    EXPECT_EQ(renderer.heard, std::vector<std::string>({"pick_1/pick_1/mode=9", "after/pick_1/mode=9"}));
    renderer.heard.clear();
    EXPECT_FALSE(Canvas_edits::set_enumeration_value(node, 0, 0, &project, &renderer)) << "no enumeration";
    EXPECT_TRUE(renderer.heard.empty());
}

} // namespace
