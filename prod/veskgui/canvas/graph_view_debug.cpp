// The visual debugger on the canvas: a press on a code line makes its statement the code
// node's debug statement, control on a preview reads back what the preview computes under the
// pointer and shows it in the canvas's value window, and shift on a preview moves the preview
// renderer's selected lights.
#include "prod/veskgui/canvas/graph_view.h"

#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/vdebug/debug_value_reader.h"
#include "prod/veskgui/vdebug/debug_variable_window.h"
#include "prod/veskgui/vdebug/kvd_node_ui.h"
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/vsdk/types.h"

#include <wx/popupwin.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace QV {
namespace VGRAPH {

typedef Graph_node_ui UI;

// What the value window asks of the canvas it floats on.
class Canvas_value_host : public Debug_view_host {
public:
    explicit Canvas_value_host(Graph_view* view) : m_view(view) {}

    ~Canvas_value_host() override
    {
        if (m_holder)
            m_holder->Destroy();
    }

    // OpenGL draws over whatever lies inside the canvas's window, so the panels float in a
    // window of their own above it, which follows the shown panel.
    wxWindow* get_canvas_window() override
    {
        VESKGUI::Ogl_graphics_window* window = m_view->get_graphics_window();
        wxWindow* canvas = window ? window->get_window() : nullptr;
        if (!canvas)
            return nullptr;
        if (!m_holder)
            m_holder = new wxPopupWindow(canvas, wxBORDER_NONE);
        return m_holder;
    }
    // Puts the holder over the panel: placed, the panel's position is its place in the
    // canvas's client pixels; otherwise the panel was dragged that far inside the holder.
    void follow(wxWindow* canvas, wxWindow* panel, bool placed = false)
    {
        if (!m_holder)
            return;
        if (!panel || !panel->IsShown()) {
            m_holder->Hide();
            return;
        }
        if (placed)
            m_place = panel->GetPosition();
        else
            m_place += panel->GetPosition();
        panel->Move(0, 0);
        m_holder->SetSize(wxRect(canvas->ClientToScreen(m_place), panel->GetSize()));
        if (!m_holder->IsShown())
            m_holder->Show();
        m_holder->Raise();
    }

    void draw() override { m_view->force_ui_update(); }
    void update_debug_values(Preview_variable_data* data, const std::string& name, bool read, float x,
                             float y) override
    {
        (void)name;
        if (!data)
            return;
        if (!read) {
            data->debug_values_valid = false;
            return;
        }
        m_view->read_preview_values(m_view->debug_value_node(), data, x, y);
    }
    void disable_accelerators() override
    {
        if (VESKGUI::mod_veskgui)
            VESKGUI::mod_veskgui->disable_accelerators();
    }
    void enable_accelerators() override
    {
        if (VESKGUI::mod_veskgui)
            VESKGUI::mod_veskgui->enable_accelerators();
    }

private:
    Graph_view* m_view;
    wxPopupWindow* m_holder = nullptr;
    wxPoint m_place{0, 0};
};

namespace {

// Renders one record with the preview's own camera into a float target of the preview's size
// and reads the pixel under the point, so that the values are those the preview computes and
// not the eight-bit colours it shows.
class Canvas_preview_target : public Debug_preview_target {
public:
    Canvas_preview_target(VESKGUI::Graphics_window& window, VSDK::IVesk_renderer& renderer,
                          const Preview_variable_data& record, unsigned width, unsigned height)
        : m_window(window), m_renderer(renderer), m_record(record), m_width(std::max(1u, width)),
          m_height(std::max(1u, height))
    {
    }

    bool render_and_read(VSDK::Vesk_render_options_impl* options, float x, float y, float rgba[4]) override
    {
        typedef VESKGUI::Graphics_window W;
        void* target = m_window.create_render_target(m_width, m_height);
        const int texture = m_window.create_texture(m_width, m_height, W::FORMAT_RGBA32F, W::TEXTURE_2D);
        bool drawn = false;
        if (target && texture != -1) {
            const VESKGUI::Matrix4 view = preview_view_transform(m_record);
            const VESKGUI::Matrix4 projection = preview_projection(m_record, double(m_width) / double(m_height));
            double camera[16], clip[16];
            for (int i = 0; i < 16; ++i) {
                camera[i] = view[std::size_t(i)];
                clip[i] = projection[std::size_t(i)];
            }
            m_window.begin_render_target(target, texture, 6);
            m_window.push_viewport();
            m_window.set_viewport(0, 0, int(m_width), int(m_height));
            m_window.disable_scissor_rect();
            m_window.clear(VESKGUI::Colour(0, 0, 0, 0), 1.0);
            m_window.set_alpha_blending(false);
            options->set_image_size(m_width, m_height);
            options->set_fov(m_record.fov);
            options->set_near_clip(m_record.near_clip);
            options->set_far_clip(m_record.far_clip);
            options->set_camera_transform(camera);
            options->set_projection_transform(clip);
            m_renderer.render(options, nullptr);
            m_window.pop_viewport();
            m_window.end_render_target(target);
            const unsigned px = pixel_of(x, m_width), py = pixel_of(y, m_height);
            float pixel[4] = {0, 0, 0, 0};
            m_window.read_pixels(target, texture, W::FORMAT_RGBA32F, W::TEXTURE_2D, 6, px, py, 1, 1, pixel);
            std::copy(pixel, pixel + 4, rgba);
            drawn = true;
        }
        if (texture != -1)
            VESKGUI::Ogl_graphics_window::destroy_texture(texture);
        if (target)
            VESKGUI::Ogl_graphics_window::destroy_render_target(target);
        return drawn;
    }

private:
    // A point of 0 to 1 across the image, the far edge included, as a pixel inside it.
    static unsigned pixel_of(float t, unsigned size)
    {
        if (!(t > 0))
            return 0;
        const float p = std::floor(t * float(size));
        return p >= float(size) ? size - 1 : unsigned(p);
    }

    VESKGUI::Graphics_window& m_window;
    VSDK::IVesk_renderer& m_renderer;
    const Preview_variable_data& m_record;
    unsigned m_width, m_height;
};

// The variable of the code node's debug rows that the record stands for; members and elements
// of an expanded row are read through the row they belong to.
const Kvd_node_ui::Debug_variable* debug_variable_of(const Kvd_node_ui* debug, const Preview_variable_data* data)
{
    if (!debug || !data)
        return nullptr;
    for (const Kvd_node_ui::Debug_variable& v : debug->scope_variables)
        if (v.key == data->name)
            return &v;
    return nullptr;
}

// A parameter row's variable as the node computes it: an input as it arrives, any other
// variable at the end of the shader; one render per matrix row.
bool read_parameter_values(VSDK::IGraph_node* node, const std::vector<VSDK::IGraph_node*>& parents,
                           const COMPILER::Graph_node& model, Debug_preview_target& target, float x, float y,
                           Preview_variable_data* data)
{
    return read_values_by_row(
        data->type.get(),
        [&](int row) {
            VSDK::Debug_variable_specifier record;
            record.node = node;
            record.parent_nodes = parents;
            record.variable_name = data->name;
            record.variable_type = const_cast<VSDK::IType*>(data->type.get());
            record.line_number = model.inputs().find(data->name) ? 0 : -1;
            record.first_debug_int = -1;
            record.second_debug_int = row;
            record.target_name = preview_object_name(data->preview_object);
            return record;
        },
        target, x, y, data);
}

} // namespace

Debug_variable_window* Graph_view::get_debug_variable_window()
{
    if (!m_value_window && m_canvas_window) {
        m_value_host.reset(new Canvas_value_host(this));
        m_value_window.reset(new Debug_variable_window(m_value_host.get()));
    }
    return m_value_window.get();
}

void Graph_view::free_debug_variable_window()
{
    m_value_window.reset();
    m_value_host.reset();
    m_value_node = nullptr;
}

namespace {

bool holds(const Preview_variable_data_map& map, const Preview_variable_data* data)
{
    for (const auto& record : map.records())
        if (&record.second == data)
            return true;
    return false;
}

} // namespace

void Graph_view::redraw_debug_variable_window()
{
    // The shown record goes with its node, and a code node's records with the variables its
    // debug state no longer lists (another line, the filter): the window lets go of it then.
    if (m_value_window && m_value_window->get_preview_data()) {
        const Preview_variable_data* data = m_value_window->get_preview_data();
        std::set<COMPILER::Graph_node*> nodes;
        if (m_project)
            m_project->get_nodes_recursively(nodes);
        UI* ui = nodes.count(m_value_node) ? UI::from(m_value_node) : nullptr;
        const Kvd_node_ui* debug = ui ? Kvd_node_ui::from(ui) : nullptr;
        if (!ui || !(holds(ui->preview_data, data) || (debug && holds(debug->preview_map, data))))
            hide_debug_variable_window();
    }
    if (m_value_window)
        static_cast<Canvas_value_host*>(m_value_host.get())->follow(m_canvas_window, m_value_window->get_current_panel());
}

void Graph_view::set_debug_statement(const Mouse_data& mouse)
{
    Kvd_node_ui* debug = Kvd_node_ui::from(UI::from(mouse.node));
    if (!debug)
        return;
    debug->select_statement(mouse.parameter_index);
    invalidate();
}

bool Graph_view::read_preview_values(COMPILER::Graph_node* node, Preview_variable_data* data, float x, float y)
{
    if (!data)
        return false;
    data->debug_values_valid = false;
    VSDK::IVesk_renderer* renderer = m_preview_painter ? m_preview_painter->get_renderer() : nullptr;
    VESKGUI::Ogl_graphics_window* window = m_graphics_window.get();
    if (!node || !renderer || !window || !window->is_initialized() || renderer->get_graph_library_count() == 0)
        return false;
    VSDK::IGraph_library* library = renderer->get_graph_library(0);
    VSDK::IGraph_node* wrapped = VSDK::wrap_library_node(library, node);
    if (!wrapped)
        return false;
    std::vector<VSDK::IGraph_node*> parents;
    if (m_project) {
        const std::vector<std::string> path = construct_context(m_mouse_data.viewport, node);
        // Outermost first, as the node's previews are drawn.
        for (std::size_t i = 0; i < path.size(); ++i)
            if (COMPILER::Graph_node* outer = m_project->find_node(path[i], path, int(i)))
                if (VSDK::IGraph_node* p = VSDK::wrap_library_node(library, outer))
                    parents.push_back(p);
    }
    // The size the preview's image has on the canvas, so that the pixel is the one shown.
    std::pair<unsigned, unsigned> size = m_preview_painter->get_texture_size(data);
    if (size.first == 0 || size.second == 0)
        size = std::make_pair(64u, 64u);
    window->begin_draw();
    Canvas_preview_target target(*window, *renderer, *data, size.first, size.second);
    const Kvd_node_ui* debug = Kvd_node_ui::from(UI::from(node));
    bool read = false;
    if (const Kvd_node_ui::Debug_variable* variable = debug_variable_of(debug, data)) {
        read = read_debug_values(wrapped, *debug, *variable, target, x, y, data);
    } else {
        read = read_parameter_values(wrapped, parents, *node, target, x, y, data);
    }
    for (VSDK::IGraph_node* p : parents)
        p->release();
    wrapped->release();
    invalidate();
    return read;
}

bool Graph_view::show_debug_variable_window(Mouse_data& mouse)
{
    Preview_variable_data* data = mouse.preview_data;
    Debug_variable_window* values = get_debug_variable_window();
    if (!data || !values || !mouse.node)
        return false;
    m_value_node = mouse.node;
    if (!read_preview_values(mouse.node, data, mouse.local.x, mouse.local.y))
        return false;
    const bool other = values->get_preview_data() != data;
    values->set_variable(data->name, data);
    if (other)
        values->set_position(m_canvas_window, mouse.x, mouse.y, 100, -50);
    static_cast<Canvas_value_host*>(m_value_host.get())->follow(m_canvas_window, values->get_current_panel(), other);
    if (m_cursor)
        m_cursor->set_cursor(VESKGUI::cursor_cross);
    return true;
}

void Graph_view::hide_debug_variable_window()
{
    if (m_value_window) {
        m_value_window->set_variable("", nullptr);
        static_cast<Canvas_value_host*>(m_value_host.get())->follow(m_canvas_window, nullptr);
    }
}

void Graph_view::move_preview_lights(Mouse_data& mouse, int dx, int dy)
{
    VSDK::IVesk_renderer* renderer = m_preview_painter ? m_preview_painter->get_renderer() : nullptr;
    if (!renderer || !mouse.preview_data)
        return;
    const VESKGUI::Matrix4 view = preview_view_transform(*mouse.preview_data);
    double transform[16];
    for (int i = 0; i < 16; ++i)
        transform[i] = view[std::size_t(i)];
    renderer->manipulate_selected_lights(float(dx), float(-dy), transform);
    mouse.preview_data->invalidate_textures();
}

} // namespace VGRAPH
} // namespace QV
