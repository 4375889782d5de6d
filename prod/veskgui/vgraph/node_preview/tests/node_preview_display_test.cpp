// Node previews on a canvas on the display, drawn by the built-in renderer through "GLSL": the
// texture a preview gets, when it is drawn again, and what it shows.
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/vsdk/types.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV;
namespace T = VWXHELPER::TESTING;

class Node_preview_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        char pattern[] = "/tmp/vesk_node_preview_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        std::ofstream(folder + "/flat.kvd")
            << "shader Flat { input: Color c = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
               "  void main() { result = c; } };\n"
               "shader Many { output: Color result; float3 p; float4x4 m; float s;\n"
               "  void main() { result = Color(1.0, 1.0, 1.0, 1.0); p = float3(0.25, 0.5, 0.75);\n"
               "    m = float4x4(2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 1.0);\n"
               "    s = 0.5; } };\n";
        frame = new wxFrame(nullptr, wxID_ANY, "previews", wxPoint(10, 10), wxDefaultSize);
        frame->SetClientSize(640, 480);
        view.reset(new VGRAPH::Graph_view(wxID_ANY, frame));
        frame->Show();
        wxWindow* canvas = view->get_graphics_window()->get_window();
        T::pump_until([canvas] { return canvas->IsShownOnScreen(); }, 3000);
        T::pump_events(50);
        view->initialize();
        ASSERT_TRUE(view->get_graphics_window()->is_initialized());
        static_cast<VESKGUI::Gl_canvas*>(canvas)->focus_GL();
        COMPILER::mod_compiler->add_shader_paths(VESK_SHADER_DIR);
        VRENDER::Mod_vrender::init();
        renderer.init(nullptr);
        renderer.set_backend("GLSL");
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code file_name=\"" + folder +
                                 "/flat.kvd\"/><node name=\"n\" class=\"Flat\"><gui_data position=\"0 0\" "
                                 "open_state=\"open\"><preview_data><preview_data_element name=\"result\" "
                                 "type_name=\"Color\" show_preview=\"true\"/></preview_data></gui_data></node>"
                                 "<node name=\"k\" class=\"Many\"><gui_data position=\"4 0\" open_state=\"open\"/>"
                                 "</node></root>";
        ASSERT_TRUE(renderer.load_scene_from_string(text.c_str(), nullptr, nullptr));
        project.set_graph_lib(VSDK::unwrap_graph_library(renderer.get_graph_library(0)));
        node = project.find_node("n");
        ASSERT_TRUE(node);
        many = project.find_node("k");
        ASSERT_TRUE(many);
        show_only("");
        record = VGRAPH::Graph_node_ui::from(node)->get_preview_data("", "result", nullptr);
        view->set_project(&project);
        view->zoom_extents(false, false);
        painter = view->get_preview_painter();
    }
    void TearDown() override
    {
        if (view)
            view->set_project(nullptr);
        project.make_placeholder_graph_lib();
        renderer.shut_down();
        VRENDER::Mod_vrender::exit();
        view.reset();
        if (frame)
            frame->Destroy();
        T::pump_events(10);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    // The colour at the middle of the record's texture.
    std::vector<float> middle()
    {
        const auto size = painter->get_texture_size(record);
        std::vector<float> rgba(4, -1.0f);
        VESKGUI::Ogl_graphics_window* surface = view->get_graphics_window();
        void* target = surface->create_render_target(size.first, size.second);
        surface->read_pixels(target, painter->get_texture(record, ""), VESKGUI::Graphics_window::FORMAT_RGBA8,
                             VESKGUI::Graphics_window::TEXTURE_2D, 6, size.first / 2, size.second / 2, 1, 1,
                             rgba.data());
        VESKGUI::Ogl_graphics_window::destroy_render_target(target);
        return rgba;
    }

    // Shows the preview of output name of "k" alone; its record.
    VGRAPH::Preview_variable_data* show_only(const std::string& name)
    {
        VGRAPH::Preview_variable_data* shown = nullptr;
        for (const COMPILER::Graph_parameter& output : many->outputs()) {
            VGRAPH::Preview_variable_data* r =
                VGRAPH::Graph_node_ui::from(many)->get_preview_data("", output.get_name(), output.get_itype().get());
            r->show_preview = output.get_name() == name;
            if (r->show_preview)
                shown = r;
        }
        return shown;
    }
    // The passes drawn since the last call, each as variable name, "colour" or "values" and
    // the matrix row.
    std::vector<std::string> passes()
    {
        std::vector<std::string> out;
        for (size_t i = m_seen; i < painter->get_rendered().size(); ++i) {
            const VSDK::Debug_variable_specifier& v = painter->get_rendered()[i];
            out.push_back(v.variable_name + (v.map_to_color ? " colour " : " values ") +
                          std::to_string(v.second_debug_int));
        }
        m_seen = painter->get_rendered().size();
        return out;
    }
    // Pixel units: the window's transforms set so that graph units are pixels of its
    // 640 by 480 client area.
    void pixel_transforms()
    {
        VESKGUI::Ogl_graphics_window* surface = view->get_graphics_window();
        surface->set_viewport(0, 0, 640, 480);
        surface->set_projection_ortho(0, 640, 0, 480, -1, 1);
        surface->set_view_transform(VESKGUI::Matrix4::identity());
        surface->set_model_transform(VESKGUI::Matrix4::identity());
    }
    size_t m_seen = 0;

    LOG::TESTING::Log_capture log;
    GEN_GL::TESTING::Compiler_session session;
    VRENDER::Vesk_default_renderer& renderer = VRENDER::Vesk_default_renderer::get_singleton();
    VESKGUI::Project project;
    wxFrame* frame = nullptr;
    std::unique_ptr<VGRAPH::Graph_view> view;
    COMPILER::Graph_node* node = nullptr;
    COMPILER::Graph_node* many = nullptr;   // its records are made with their types
    VGRAPH::Preview_variable_data* record = nullptr;
    VGRAPH::Node_preview_painter* painter = nullptr;
    std::string folder;
};

TEST_F(Node_preview_display, a_preview_shows_its_node_is_drawn_again_only_when_it_changes_and_reads_back_values)
{
    // Without a renderer the preview keeps its frame only.
    ASSERT_EQ(painter, nullptr);
    view->draw();
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    ASSERT_NE(painter, nullptr);
    view->draw();
    ASSERT_EQ(painter->get_render_count(), 1u);
    const auto size = painter->get_texture_size(record);
    EXPECT_GT(size.first, 8u);
    EXPECT_EQ(size.first & (size.first - 1), 0u);
    EXPECT_EQ(size.second & (size.second - 1), 0u);
    std::vector<float> shown = middle();
    EXPECT_NEAR(shown[0], 1.0f, 0.02f);
    EXPECT_NEAR(shown[1], 0.5f, 0.02f);
    EXPECT_NEAR(shown[2], 0.25f, 0.02f);

    // Another frame reuses the image.
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 1u);

    // A parameter edit reaches the node's previews through the change notifier.
    COMPILER::Graph_value value;
    value.numbers = {0.0, 1.0, 0.0, 1.0};
    VGRAPH::Command_mgr::set_parameter_value_interactive(nullptr, node, node, node->inputs().find("c"), value);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u);
    shown = middle();
    EXPECT_NEAR(shown[0], 0.0f, 0.02f);
    EXPECT_NEAR(shown[1], 1.0f, 0.02f);

    // Another renderer's images are not this one's; none at all: no more images.
    view->set_interactive_renderer(nullptr);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u);
    view->set_interactive_renderer(&renderer);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 3u);

    // The values under a probe, read back from the float textures. Here, in the first test:
    // the renderer keeps its sample objects in the GL context it first drew in.

    VGRAPH::Preview_variable_data* p = show_only("p");
    record->show_preview = false;
    view->draw();
    VESKGUI::Ogl_graphics_window* surface = view->get_graphics_window();
    p->source_space = VGRAPH::Preview_variable_data::SPACE_WORLD;
    // Nothing asked for the values before: the first probe asks, the next frame draws them.
    EXPECT_EQ(painter->get_float_texture(p, "", 0), -1);
    painter->update_debug_values(*surface, *p, "", true, 0.5f, 0.5f);
    EXPECT_FALSE(p->debug_values_valid);
    const unsigned before_values = painter->get_render_count();
    view->draw();
    EXPECT_EQ(painter->get_render_count() - before_values, 2u) << "the values and the position";
    painter->update_debug_values(*surface, *p, "", true, 0.5f, 0.5f);
    EXPECT_TRUE(p->debug_values_valid);
    EXPECT_NEAR(p->debug_values[0], 0.25f, 1e-4f);
    EXPECT_NEAR(p->debug_values[1], 0.5f, 1e-4f);
    EXPECT_NEAR(p->debug_values[2], 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ(p->debug_position[0], 0.5f);
    // The world position is the position texel taken out of camera space.
    const auto p_size = painter->get_texture_size(p);
    std::vector<float> texel(4, -1.0f);
    void* target = surface->create_render_target(p_size.first, p_size.second);
    surface->read_pixels(target, painter->get_float_texture(p, "", 4), VESKGUI::Graphics_window::FORMAT_RGBA32F,
                         VESKGUI::Graphics_window::TEXTURE_2D, 6, p_size.first / 2, p_size.second / 2, 1, 1, texel.data());
    VESKGUI::Ogl_graphics_window::destroy_render_target(target);
    const VESKGUI::Vec3 world = VGRAPH::transform_preview_point(
        VGRAPH::preview_space_transform(*p, VGRAPH::Preview_variable_data::SPACE_CAMERA,
                                        VGRAPH::Preview_variable_data::SPACE_WORLD, 1.0),
        VESKGUI::Vec3(texel[0], texel[1], texel[2]));
    EXPECT_NEAR(p->probe_world_position[0], world.x, 1e-4f);
    EXPECT_NEAR(p->probe_world_position[1], world.y, 1e-4f);
    EXPECT_NEAR(p->probe_world_position[2], world.z, 1e-4f);
    // A direction in world space: the first axis is the value as it is.
    EXPECT_NEAR(p->axes[0][0], 0.25f, 1e-4f);
    EXPECT_NEAR(p->axes[0][2], 0.75f, 1e-4f);
    // Taken from camera space instead, the direction turns but keeps its length.
    p->source_space = VGRAPH::Preview_variable_data::SPACE_CAMERA;
    painter->update_debug_values(*surface, *p, "", true, 0.5f, 0.5f);
    const float* a = p->axes[0];
    EXPECT_NEAR(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), std::sqrt(0.875f), 1e-4f);
    EXPECT_GT(std::fabs(a[0] - 0.25f), 0.01f);

    // On the far edge the last texel is read, not the one past it.
    std::vector<float> corner(4, -1.0f);
    target = surface->create_render_target(p_size.first, p_size.second);
    surface->read_pixels(target, painter->get_float_texture(p, "", 0), VESKGUI::Graphics_window::FORMAT_RGBA32F,
                         VESKGUI::Graphics_window::TEXTURE_2D, 6, p_size.first - 1, p_size.second - 1, 1, 1,
                         corner.data());
    VESKGUI::Ogl_graphics_window::destroy_render_target(target);
    painter->update_debug_values(*surface, *p, "", true, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(p->debug_position[0], 1.0f);
    EXPECT_EQ(std::vector<float>(p->debug_values, p->debug_values + 4), corner);
    EXPECT_NE(corner[0], 0.25f) << "the corner shows the background, not the sphere";

    // Disabled: probe and world position are cleared, values and axes stay; the float
    // textures go and the next frames draw the colour image alone.
    const float kept = p->debug_values[0], axis = p->axes[0][0];
    painter->update_debug_values(*surface, *p, "", false, 0.5f, 0.5f);
    EXPECT_FALSE(p->debug_values_valid);
    EXPECT_FLOAT_EQ(p->debug_position[0], 0.0f);
    EXPECT_FLOAT_EQ(p->probe_world_position[2], 0.0f);
    EXPECT_FLOAT_EQ(p->debug_values[0], kept);
    EXPECT_FLOAT_EQ(p->axes[0][0], axis);
    EXPECT_EQ(painter->get_float_texture(p, "", 0), -1);
    p->invalidate_textures();
    const unsigned before_colour = painter->get_render_count();
    view->draw();
    EXPECT_EQ(painter->get_render_count() - before_colour, 1u);
}

TEST_F(Node_preview_display, the_programs_of_the_first_drawn_previews_are_let_go_once_and_an_edit_builds_its_own)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    auto* activation = dynamic_cast<VSDK::Vesk_activation_impl*>(renderer.get_current_activation());
    ASSERT_TRUE(activation);
    unsigned releases = 0;
    painter->release_programs_once_drawn([&] {
        ++releases;
        renderer.release_programs();
    });
    // Told after every frame that finished drawing images, the release coming first.
    unsigned drawn = 0;
    bool released_first = true;
    painter->when_images_drawn([&] {
        ++drawn;
        released_first = released_first && releases == 1;
    });
    // Two previews, one a frame: the first frame leaves the second stale and keeps its program.
    ASSERT_TRUE(show_only("s"));
    painter->set_frame_budget(1e-6);
    view->draw();
    ASSERT_EQ(painter->get_render_count(), 1u);
    EXPECT_TRUE(painter->has_pending());
    EXPECT_EQ(activation->get_cache_size(), 1u);
    EXPECT_FALSE(painter->programs_released());
    EXPECT_EQ(drawn, 0u);

    // The frame that draws the last stale image lets the programs go; the images stay.
    view->draw();
    ASSERT_EQ(painter->get_render_count(), 2u);
    EXPECT_FALSE(painter->has_pending());
    EXPECT_TRUE(painter->programs_released());
    EXPECT_EQ(activation->get_cache_size(), 0u);
    EXPECT_EQ(drawn, 1u);
    std::vector<float> shown = middle();
    EXPECT_NEAR(shown[0], 1.0f, 0.02f);
    EXPECT_NEAR(shown[1], 0.5f, 0.02f);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u) << "a kept image is not drawn again";
    EXPECT_EQ(drawn, 1u) << "a frame that drew nothing tells nothing";

    // An edit draws with a program made again, and that one is kept for the edits after it.
    COMPILER::Graph_value value;
    value.numbers = {0.0, 1.0, 0.0, 1.0};
    VGRAPH::Command_mgr::set_parameter_value_interactive(nullptr, node, node, node->inputs().find("c"), value);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 3u);
    shown = middle();
    EXPECT_NEAR(shown[0], 0.0f, 0.02f);
    EXPECT_NEAR(shown[1], 1.0f, 0.02f);
    EXPECT_EQ(activation->get_cache_size(), 1u);
    value.numbers = {0.0, 0.0, 1.0, 1.0};
    VGRAPH::Command_mgr::set_parameter_value_interactive(nullptr, node, node, node->inputs().find("c"), value);
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 4u);
    EXPECT_NEAR(middle()[2], 1.0f, 0.02f);
    EXPECT_EQ(activation->get_cache_size(), 1u);
    EXPECT_EQ(releases, 1u);
    EXPECT_EQ(drawn, 3u) << "each edit's image is told";
    EXPECT_TRUE(released_first);
}

TEST_F(Node_preview_display, a_preview_outside_the_canvas_is_not_drawn)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    view->draw();
    ASSERT_NE(painter->get_texture(record, ""), -1);
    // Far off the canvas, with its image stale, nothing is drawn.
    record->invalidate_textures();
    VSKIN::set_position(VGRAPH::Graph_node_ui::from(node), VESKGUI::Vec2(1e6f, 1e6f));
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 1u);
    VSKIN::set_position(VGRAPH::Graph_node_ui::from(node), VESKGUI::Vec2(0, 0));
    view->draw();
    EXPECT_EQ(painter->get_render_count(), 2u);
}

TEST_F(Node_preview_display, each_variable_type_renders_its_colour_image_its_values_and_the_position)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    painter->keep_rendered(true);
    record->show_preview = false;
    // The colour image alone until the values are wanted; then the values and the position.
    const struct {
        const char* output;
        std::vector<std::string> colour;
        std::vector<std::string> values;
        int float_textures;
        bool position;
    } cases[] = {
        {"result", {"result colour 0"}, {"result values 0"}, 1, false},
        {"p", {"p colour 0"}, {"p values 0", "position values 0"}, 1, true},
        // A matrix shows the shader's output by default, its rows as values.
        {"m", {"result colour 0"}, {"m values 0", "m values 1", "m values 2", "m values 3", "position values 0"}, 4,
         true},
        {"s", {"s colour 0"}, {"s values 0"}, 1, false},
    };
    for (const auto& c : cases) {
        VGRAPH::Preview_variable_data* shown = show_only(c.output);
        ASSERT_TRUE(shown) << c.output;
        view->draw();
        EXPECT_EQ(passes(), c.colour) << c.output;
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(painter->get_float_texture(shown, "", i), -1) << c.output << i;
        painter->set_values_wanted(*shown, true);
        view->draw();
        EXPECT_EQ(passes(), c.values) << c.output;
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(painter->get_float_texture(shown, "", i) != -1, int(i) < c.float_textures) << c.output << i;
        EXPECT_EQ(painter->get_float_texture(shown, "", 4) != -1, c.position) << c.output;
        view->draw();
        EXPECT_EQ(passes(), std::vector<std::string>()) << c.output << ": nothing changed";
    }

    // The shader's output in the colour image; the values stay the variable's own.
    VGRAPH::Preview_variable_data* p = show_only("p");
    painter->set_values_wanted(*p, true);
    view->draw();
    passes();
    p->preview_image = VGRAPH::Preview_variable_data::IMAGE_SHADER_OUTPUT;
    p->invalidate_textures();
    view->draw();
    EXPECT_EQ(passes(), std::vector<std::string>({"result colour 0", "p values 0", "position values 0"}));
    ASSERT_GE(painter->get_rendered().size(), 3u);
    EXPECT_EQ(painter->get_rendered()[painter->get_rendered().size() - 3].line_number, -1);

    // While a preview is dragged only its colour image follows; the rest once the drag ends.
    p->preview_image = VGRAPH::Preview_variable_data::IMAGE_COLOR;
    p->interactive = true;
    p->invalidate_textures();
    view->draw();
    EXPECT_EQ(passes(), std::vector<std::string>({"p colour 0"}));
    p->interactive = false;
    view->draw();
    EXPECT_EQ(passes(), std::vector<std::string>({"p values 0", "position values 0"}));
}

TEST_F(Node_preview_display, textures_are_made_again_only_when_the_power_of_two_size_changes)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    VESKGUI::Ogl_graphics_window* surface = view->get_graphics_window();
    const int cap = surface->get_maximum_resolution() / 2;
    ASSERT_GE(cap, 512);
    const VESKGUI::Colour grey(0.5f, 0.5f, 0.5f, 1.0f);
    const struct {
        float width, height;
        unsigned texture_width, texture_height;
        bool made_again;
    } cases[] = {
        {300, 200, 256, 256, true}, {200, 200, 256, 256, false}, {384, 192, 256, 128, true},
        {380, 190, 256, 128, false}, {600, 600, 512, 512, true}, {300, 200, 256, 256, true},
    };
    VGRAPH::Preview_variable_data* p = show_only("p");
    record->show_preview = false;
    pixel_transforms();
    int texture = -1;
    unsigned renders = painter->get_render_count();
    for (const auto& c : cases) {
        pixel_transforms();
        ASSERT_TRUE(painter->paint(*surface, many, {}, "", *p, 10, 10, c.width, c.height, grey)) << c.width;
        EXPECT_EQ(painter->get_texture_size(p), std::make_pair(c.texture_width, c.texture_height)) << c.width;
        EXPECT_EQ(painter->get_texture(p, "") != texture, c.made_again) << c.width;
        // Made again: the colour image drawn again (nothing wants the values); kept: it stays.
        EXPECT_EQ(painter->get_render_count() - renders, c.made_again ? 1u : 0u) << c.width;
        texture = painter->get_texture(p, "");
        renders = painter->get_render_count();
    }
    // A second place of the same node gets textures of its own at the record's size.
    ASSERT_TRUE(painter->paint(*surface, many, {}, "outer", *p, 10, 10, 300, 200, grey));
    EXPECT_NE(painter->get_texture(p, "outer"), -1);
    EXPECT_NE(painter->get_texture(p, "outer"), painter->get_texture(p, ""));
    EXPECT_EQ(painter->get_render_count() - renders, 1u);
}

TEST_F(Node_preview_display, a_debug_row_of_a_matrix_shows_the_shader_output_and_traces_its_rows_at_the_line)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    painter->keep_rendered(true);
    record->show_preview = false;
    const COMPILER::Graph_parameter* m = many->outputs().find("m");
    ASSERT_TRUE(m);
    VGRAPH::Preview_variable_data row("m", m->get_itype().get());
    ASSERT_EQ(row.preview_image, VGRAPH::Preview_variable_data::IMAGE_SHADER_OUTPUT);
    VGRAPH::Preview_trace trace;
    trace.line = 3;
    trace.discard = true;
    pixel_transforms();
    passes();
    painter->set_values_wanted(row, true);
    ASSERT_TRUE(painter->paint(*view->get_graphics_window(), many, {}, "", row, 10, 10, 64, 64,
                               VESKGUI::Colour(0.5f, 0.5f, 0.5f, 1.0f), &trace));
    EXPECT_EQ(passes(), std::vector<std::string>({"result colour 0", "m values 0", "m values 1", "m values 2",
                                                  "m values 3", "position values 0"}));
    const std::vector<VSDK::Debug_variable_specifier>& rendered = painter->get_rendered();
    ASSERT_GE(rendered.size(), 6u);
    const size_t first = rendered.size() - 6;
    // The shader's output as the shader ends, not the output variable at the selected line.
    EXPECT_EQ(rendered[first].line_number, -1);
    EXPECT_EQ(rendered[first].discard, 0);
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(rendered[first + i].line_number, 3) << i;
        EXPECT_EQ(rendered[first + i].discard, 1) << i;
        EXPECT_EQ(rendered[first + i].second_debug_int, int(i - 1));
    }
    painter->free_all();
}

TEST_F(Node_preview_display, a_material_component_row_shows_the_materials_node_of_that_component)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    painter->keep_rendered(true);
    record->show_preview = false;
    COMPILER::Graph_library* library = project.get_graph_lib();
    auto* material = static_cast<COMPILER::Ambrel_node_class*>(
        library->add_class(std::make_unique<COMPILER::Ambrel_node_class>("Metal", true)));
    ASSERT_TRUE(material);
    COMPILER::Graph_node* surface = material->add_node(library->lookup_class("Flat")->create_instance("surface"));
    ASSERT_TRUE(surface);
    COMPILER::Graph_node* metal = library->add_node(material->create_instance("metal_1"));
    ASSERT_TRUE(metal);
    const COMPILER::Itype_ref shader(VSDK::Type_atomic::get_instance(VSDK::IType_atomic::CODE_SHADER));
    VGRAPH::Preview_variable_data* row = VGRAPH::Graph_node_ui::from(metal)->get_preview_data("", "surface", shader.get());
    VGRAPH::Preview_variable_data* missing =
        VGRAPH::Graph_node_ui::from(metal)->get_preview_data("", "displacement", shader.get());
    VESKGUI::Ogl_graphics_window* surface_window = view->get_graphics_window();
    const VESKGUI::Colour grey(0.5f, 0.5f, 0.5f, 1.0f);
    pixel_transforms();
    // The packaged nodes the material sits in give way to the material.
    ASSERT_TRUE(painter->paint(*surface_window, metal, {node, many}, "", *row, 10, 10, 64, 64, grey));
    ASSERT_EQ(passes(), std::vector<std::string>({"result colour 0"}));
    // The kept records name the nodes the painter has let go of by now: only their number is
    // read. The surface's first output, inside the material alone.
    const VSDK::Debug_variable_specifier& shown = painter->get_rendered().back();
    EXPECT_NE(shown.node, nullptr);
    EXPECT_EQ(shown.parent_nodes.size(), 1u);
    ASSERT_TRUE(shown.variable_type);
    EXPECT_TRUE(shown.variable_type->is_color());
    // The surface's colour (1, 0.5, 0.25) lit, not the grey background.
    const auto size = painter->get_texture_size(row);
    std::vector<float> rgba(4, -1.0f);
    void* target = surface_window->create_render_target(size.first, size.second);
    surface_window->read_pixels(target, painter->get_texture(row, ""), VESKGUI::Graphics_window::FORMAT_RGBA8,
                                VESKGUI::Graphics_window::TEXTURE_2D, 6, size.first / 2, size.second / 2, 1, 1,
                                rgba.data());
    VESKGUI::Ogl_graphics_window::destroy_render_target(target);
    EXPECT_GT(rgba[0], rgba[2] + 0.1f);

    // A component the material has no node for: the empty variable of no node, nothing rendered.
    pixel_transforms();
    ASSERT_TRUE(painter->paint(*surface_window, metal, {node}, "", *missing, 10, 10, 64, 64, grey));
    ASSERT_EQ(passes(), std::vector<std::string>({" colour 0"}));
    EXPECT_EQ(painter->get_rendered().back().node, nullptr);
    EXPECT_EQ(painter->get_rendered().back().parent_nodes.size(), 1u);
}

TEST_F(Node_preview_display, read_back_vectors_draw_their_arrows_over_the_preview_and_colours_none)
{
    view->set_interactive_renderer(&renderer);
    painter = view->get_preview_painter();
    VGRAPH::Preview_variable_data* p = show_only("p");
    view->draw();
    EXPECT_EQ(painter->get_axis_overlay_count(), 0u) << "nothing read back yet";
    p->debug_values_valid = true;
    p->probe_world_position[0] = 0.1f;
    p->axes[0][2] = 1;
    view->draw();
    EXPECT_EQ(painter->get_axis_overlay_count(), 1u);
    // The colour output read back: no arrows.
    p->show_preview = false;
    record->show_preview = true;
    record->debug_values_valid = true;
    record->probe_world_position[0] = 0.1f;
    view->draw();
    EXPECT_EQ(painter->get_axis_overlay_count(), 1u);
}

} // namespace
