// The values the value window shows are those the preview computes: a code node's variables
// rendered through the "GL" back end's debug output on a real GL context, read back at a
// pixel and shown in their panels.
#include "prod/veskgui/vdebug/debug_value_reader.h"
#include "prod/veskgui/vdebug/debug_variable_window.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/testing/preview_context.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace QV::VGRAPH;
using QV::VRENDER::TESTING::Preview_context;
using QV::VRENDER::TESTING::Preview_scene;
namespace T = QV::VWXHELPER::TESTING;

// The GL context and the render options both take their size from this, and pixel positions are
// derived from it, so the three stay in step.
const int SIZE = 32;

// Values below 1, so that the test context's eight-bit channels keep them to 1/255.
const char* const CLASSES =
    "shader Probe { output: Color result;\n"                                      // 1
    "  void main() {\n"                                                           // 2
    "    float f = 0.25;\n"                                                       // 3
    "    Color c = Color(0.5, 0.25, 0.75, 1.0);\n"                                // 4
    "    float3x3 m = float3x3(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9);\n"   // 5
    "    result = c;\n"                                                           // 6
    "    if (f > 0.0) {\n"                                                        // 7
    "      float f = 0.75;\n"                                                     // 8
    "      result = c * f;\n"                                                     // 9
    "    }\n"
    "  } };\n";

// Draws the preview into the test's GL context and hands back one pixel as four floats. It borrows
// both pointers, which have no defaults and must be set before the first read.
struct Context_target : Debug_preview_target {
    Preview_context* gl;
    QV::VRENDER::Vesk_default_renderer* renderer;
    bool render_and_read(QV::VSDK::Vesk_render_options_impl* options, float x, float y, float rgba[4]) override
    {
        // The view the test support's options use: three units back, 45 degrees.
        QV::VSDK::Vesk_render_options_impl* view = QV::VRENDER::TESTING::make_options(nullptr, "sphere", SIZE, SIZE);
        // The caller's options are completed in place with size, clipping and camera; anything
        // else in them is left as it came.
        options->set_image_size(SIZE, SIZE);
        options->set_fov(45);
        options->set_near_clip(0.1);
        options->set_far_clip(100);
        options->set_camera_transform(view->get_camera_transform());
        options->set_projection_transform(view->get_projection_transform());
        // The helper options are needed just for their two transforms and are released once those
        // have been passed on.
        view->release();
        // Clearing comes before each render, so that a reading does not pick up what the previous
        // variable left in the image.
        gl->clear();
        renderer->render(options, nullptr);
        // A position in 0..1 is scaled to 0..31 and rounded: 0.5 gives int(15.5 + 0.5) = 16, and
        // 1.0 gives 31, the last pixel, not 32.
        const QV::VRENDER::TESTING::Rgba p =
            gl->pixel(int(x * float(SIZE - 1) + 0.5f), int(y * float(SIZE - 1) + 0.5f));
        // Bytes go back to 0..1, so a 0.25 that was stored as 64 returns as 0.251. The tolerances
        // in the test allow for that step.
        rgba[0] = p.r / 255.0f, rgba[1] = p.g / 255.0f, rgba[2] = p.b / 255.0f, rgba[3] = p.a / 255.0f;
        return true;
    }
};

// Serves as the window's host but ignores its requests, so the values on show are those the test
// itself read through Context_target. The window member has to be set before a
// Debug_variable_window is built on it.
struct Still_view : Debug_view_host {
    wxWindow* window = nullptr;
    wxWindow* get_canvas_window() override { return window; }
    void draw() override {}
    void update_debug_values(Preview_variable_data*, const std::string&, bool, float, float) override {}
    void disable_accelerators() override {}
    void enable_accelerators() override {}
};

TEST(Debug_values_from_the_preview, FloatColourAndMatrixAsTheGlBackEndComputesThem)
{
    QV::LOG::TESTING::Log_capture log;
    QV::GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    Preview_context gl(SIZE, SIZE);
    ASSERT_TRUE(gl.ready()) << gl.problem();
    QV::COMPILER::mod_compiler->add_shader_paths(VESK_SHADER_DIR);
    // Paired with the exit at the end of the test. The block that follows makes the scene and the
    // panels end before that exit runs.
    QV::VRENDER::Mod_vrender::init();
    {
        QV::VRENDER::Vesk_default_renderer& renderer = QV::VRENDER::Vesk_default_renderer::get_singleton();
        renderer.init(nullptr);
        ASSERT_TRUE(renderer.load_scene(nullptr, nullptr, nullptr));
        renderer.set_backend("GLSL");
        Preview_scene scene(CLASSES);
        std::string messages;
        QV::VSDK::IGraph_node* node = scene.load("<node name=\"p\" class=\"Probe\"/>", "p", &messages);
        ASSERT_NE(node, nullptr) << messages;
        Kvd_node_ui* debug = Kvd_node_ui::from(Graph_node_ui::from(QV::VSDK::unwrap_graph_node(node)));
        ASSERT_NE(debug, nullptr);
        ASSERT_FALSE(debug->has_errors);
        int index = -1;
        for (std::size_t i = 0; i < debug->statements.size(); ++i)
            if (debug->statements[i].line == 6)
                index = int(i);
        ASSERT_GE(index, 0);
        debug->select_statement(index);

        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "values");
        Still_view view;
        view.window = new wxPanel(frame);
        std::unique_ptr<Debug_variable_window> values(new Debug_variable_window(&view));

        Context_target target;
        target.gl = &gl;
        target.renderer = &renderer;
        // The float3x3 takes twelve slots, because each row of three is padded to four; its zeros
        // just hold the places.
        const struct {
            const char* name;
            std::vector<float> expected;   // row by row, four values a row
            int count;
        } cases[] = {
            {"f", {0.25f}, 1},
            {"c", {0.5f, 0.25f, 0.75f, 1.0f}, 4},
            {"m", {0.1f, 0.2f, 0.3f, 0, 0.4f, 0.5f, 0.6f, 0, 0.7f, 0.8f, 0.9f, 0}, 12},
        };
        for (const auto& c : cases) {
            const Kvd_node_ui::Debug_variable* variable = nullptr;
            for (const auto& v : debug->scope_variables)
                if (v.name == c.name)
                    variable = &v;
            ASSERT_NE(variable, nullptr) << c.name;
            std::vector<Preview_variable_data*> rows;
            // Building the list puts a record for each shown variable into preview_map, so it
            // comes before the lookup by key.
            debug->build_preview_data_list("", &rows);
            Preview_variable_data* data = debug->preview_map.find(variable->key);
            ASSERT_NE(data, nullptr);
            ASSERT_TRUE(read_debug_values(node, *debug, *variable, target, 0.5f, 0.5f, data)) << c.name;
            EXPECT_TRUE(data->debug_values_valid);
            for (int i = 0; i < c.count; ++i) {
                // Slots 3, 7 and 11 of the matrix are padding and are not compared. The colour has
                // a count of 4, so its slot 3, the alpha, is.
                if (i % 4 == 3 && c.count == 12)
                    continue;
                // 1.5 / 255 is about 0.006: room for rounding to eight bits, yet far less than the
                // 0.1 between neighbouring matrix cells.
                EXPECT_NEAR(data->debug_values[i], c.expected[std::size_t(i)], 1.5 / 255) << c.name << " " << i;
            }
            values->set_variable(c.name, data);
            Debug_variable_window_base* panel = values->get_current_panel();
            ASSERT_NE(panel, nullptr) << c.name;
            if (auto* m = dynamic_cast<Debug_variable_window_matrix*>(panel)) {
                EXPECT_EQ(panel->get_classname(), "Debug_variable_window_matrix3x3");
                // Cell (2, 1) shows slot 4 * 2 + 1 = 9, which holds 0.8.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        EXPECT_EQ(m->value_labels[i][j]->GetLabel(), format_value(data->debug_values[4 * i + j]));
            } else if (auto* s = dynamic_cast<Debug_variable_window_single*>(panel)) {
                EXPECT_EQ(s->value_label->GetLabel(), format_value(data->debug_values[0]));
            } else if (auto* k = dynamic_cast<Debug_variable_window_components*>(panel)) {
                EXPECT_EQ(panel->get_classname(), "Debug_variable_window_color");
                EXPECT_EQ(k->labels[2]->GetLabel(), format_value(data->debug_values[2]));
            }
        }

        // Inside the block the inner f hides the outer one: each keeps a row and a record of
        // its own, and each reads back its own value.
        index = -1;
        for (std::size_t i = 0; i < debug->statements.size(); ++i)
            if (debug->statements[i].line == 9)
                index = int(i);
        ASSERT_GE(index, 0);
        debug->select_statement(index);
        std::vector<Preview_variable_data*> rows;
        debug->build_preview_data_list("", &rows);
        const struct {
            const char* key;
            float expected;
        } shadowed[] = {{"f", 0.75f}, {"f#1", 0.25f}};
        Preview_variable_data* seen[2] = {};
        for (int k = 0; k < 2; ++k) {
            const Kvd_node_ui::Debug_variable* variable = nullptr;
            // The search goes by key, because both variables carry the name f and a search by name
            // could not tell them apart.
            for (const auto& v : debug->scope_variables)
                if (v.key == shadowed[k].key)
                    variable = &v;
            ASSERT_NE(variable, nullptr) << shadowed[k].key;
            EXPECT_EQ(variable->name, "f");
            Preview_variable_data* data = debug->preview_map.find(variable->key);
            ASSERT_NE(data, nullptr) << shadowed[k].key;
            EXPECT_NE(std::find(rows.begin(), rows.end(), data), rows.end()) << shadowed[k].key;
            seen[k] = data;
            ASSERT_TRUE(read_debug_values(node, *debug, *variable, target, 0.5f, 0.5f, data)) << shadowed[k].key;
            EXPECT_NEAR(data->debug_values[0], shadowed[k].expected, 1.5 / 255) << shadowed[k].key;
        }
        // Two distinct records are needed for the next check to hold: after the outer f has been
        // read, a shared one would contain 0.25.
        EXPECT_NE(seen[0], seen[1]);
        EXPECT_NEAR(seen[0]->debug_values[0], 0.75f, 1.5 / 255) << "the outer read changed the inner record";

        // The holder goes before the frame that contains its canvas. Destroy defers the deletion
        // of a top-level window, so events are pumped to let it happen here.
        values.reset();
        frame->Destroy();
        T::pump_events(20);
        node->release();
        // The renderer is a singleton that counts its inits, so it is shut down until the count is
        // back to zero.
        while (renderer.get_init_count() > 0)
            renderer.shut_down();
    }
    QV::VRENDER::Mod_vrender::exit();
}

} // namespace
