#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"

#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/render_options.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"
#include "prod/veskgui/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <GL/gl.h>

#include <cmath>

namespace QV {
namespace VGRAPH {

namespace {

// The renderer leaves its own GL state behind; the canvas's drawing goes on with its own.
class Saved_gl_state {
public:
    Saved_gl_state()
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    ~Saved_gl_state()
    {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
    Saved_gl_state(const Saved_gl_state&) = delete;
    Saved_gl_state& operator=(const Saved_gl_state&) = delete;
};

float preview_gamma()
{
    bool enabled = false;
    float gamma = 1.8f;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    // Without the graph editor's settings (a host that started no editor) there is no gamma.
    if (!settings || !settings->is_setting_registered("preview_gamma_enabled") ||
        !settings->get("preview_gamma_enabled", enabled) || !enabled)
        return 0.0f;
    settings->get("preview_gamma", gamma);
    return std::isfinite(gamma) ? gamma : 0.0f;
}

} // namespace

void Node_preview_painter::set_renderer(VSDK::IVesk_renderer* renderer)
{
    if (renderer == m_renderer)
        return;
    m_renderer = renderer;
    // Images of another renderer are not this one's.
    for (auto& record : m_records)
        for (auto& entry : record.second.entries)
            entry.second.valid = false;
}

int Node_preview_painter::get_texture(const Preview_variable_data* record, const std::string& context) const
{
    auto found = m_records.find(record);
    if (found == m_records.end())
        return -1;
    auto entry = found->second.entries.find(context);
    return entry == found->second.entries.end() ? -1 : entry->second.texture;
}

std::pair<unsigned, unsigned> Node_preview_painter::get_texture_size(const Preview_variable_data* record) const
{
    auto found = m_records.find(record);
    return found == m_records.end() ? std::make_pair(0u, 0u) : std::make_pair(found->second.width, found->second.height);
}

void Node_preview_painter::free_record(Record_textures& textures)
{
    for (auto& entry : textures.entries)
        if (entry.second.texture != -1)
            VESKGUI::Ogl_graphics_window::destroy_texture(entry.second.texture);
    textures.entries.clear();
    if (textures.target)
        VESKGUI::Ogl_graphics_window::destroy_render_target(textures.target);
    textures.target = nullptr;
    textures.width = textures.height = 0;
}

void Node_preview_painter::free_all()
{
    for (auto& record : m_records)
        free_record(record.second);
    m_records.clear();
}

void Node_preview_painter::sweep()
{
    for (auto record = m_records.begin(); record != m_records.end();) {
        auto& entries = record->second.entries;
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (!entry->second.used) {
                if (entry->second.texture != -1)
                    VESKGUI::Ogl_graphics_window::destroy_texture(entry->second.texture);
                entry = entries.erase(entry);
            } else {
                entry->second.used = false;
                ++entry;
            }
        }
        if (entries.empty()) {
            free_record(record->second);
            record = m_records.erase(record);
        } else {
            ++record;
        }
    }
}

void Node_preview_painter::render(VESKGUI::Graphics_window& window, Record_textures& textures, Entry& entry,
                                  VSDK::IGraph_node* node, const std::vector<VSDK::IGraph_node*>& parents,
                                  const COMPILER::Graph_node& model, const Preview_variable_data& record,
                                  double aspect, const VESKGUI::Colour& background, const Preview_trace* trace)
{
    VSDK::Debug_variable_specifier variable;
    variable.node = node;
    variable.parent_nodes = parents;
    variable.variable_name = record.name;
    variable.variable_type = const_cast<VSDK::IType*>(record.type.get());
    // A parameter preview; one of the node's inputs is shown as it arrives.
    variable.line_number = model.inputs().find(record.name) ? 0 : -1;
    if (record.preview_image == Preview_variable_data::IMAGE_SHADER_OUTPUT && model.outputs().size() > 0) {
        const COMPILER::Graph_parameter& first = model.outputs()[0];
        variable.variable_name = first.get_name();
        variable.variable_type = const_cast<VSDK::IType*>(first.get_itype().get());
        variable.line_number = -1;
    }
    variable.first_debug_int = -1;
    variable.second_debug_int = 0;
    variable.target_type = 2;
    variable.target_name = preview_object_name(record.preview_object);
    variable.map_to_color = true;
    variable.range_min = record.color_range_min;
    variable.range_max = record.color_range_max;
    variable.clamp = record.color_clamp ? 1 : 0;
    variable.gamma = preview_gamma();
    if (trace) {
        // A debug row: the variable after the selected statement of the file it stands in.
        variable.line_number = trace->line;
        variable.source_file_name = trace->file.c_str();
        variable.loop_limit = trace->loop_limit;
        variable.discard = trace->discard ? 1 : 0;
    }

    const VESKGUI::Matrix4 view = preview_view_transform(record);
    const VESKGUI::Matrix4 projection = preview_projection(record, aspect);
    double camera[16], clip[16];
    for (int i = 0; i < 16; ++i) {
        camera[i] = view[std::size_t(i)];
        clip[i] = projection[std::size_t(i)];
    }

    Saved_gl_state saved;
    window.begin_render_target(textures.target, entry.texture, 6);
    window.push_viewport();
    window.set_viewport(0, 0, int(textures.width), int(textures.height));
    window.disable_scissor_rect();
    window.clear(background, 1.0);
    window.set_alpha_blending(false);
    VSDK::Vesk_render_options_impl* options = new VSDK::Vesk_render_options_impl;
    options->add_debug_variable(variable);
    options->set_image_size(textures.width, textures.height);
    options->set_fov(record.fov);
    options->set_near_clip(record.near_clip);
    options->set_far_clip(record.far_clip);
    options->set_camera_transform(camera);
    options->set_projection_transform(clip);
    options->set_animation_time(window.get_animation_time());
    options->set_animation_frame(window.get_animation_frame());
    m_renderer->render(options, nullptr);
    options->release();
    window.pop_viewport();
    window.end_render_target(textures.target);
    entry.valid = true;
    ++m_renders;
}

bool Node_preview_painter::paint(VESKGUI::Graphics_window& window, const COMPILER::Graph_node* node,
                                 const std::vector<COMPILER::Graph_node*>& context_nodes, const std::string& context,
                                 Preview_variable_data& record, float x, float y, float w, float h,
                                 const VESKGUI::Colour& background, const Preview_trace* trace)
{
    if (!m_renderer || !node || m_renderer->get_graph_library_count() == 0)
        return false;
    const VESKGUI::Vec2 low = window.transform_point(VESKGUI::Vec2(x, y));
    const VESKGUI::Vec2 high = window.transform_point(VESKGUI::Vec2(x + w, y + h));
    const float pixels_x = std::fabs(high.x - low.x), pixels_y = std::fabs(high.y - low.y);
    if (!(pixels_x >= 1.0f && pixels_y >= 1.0f) || !(pixels_x < 1e6f && pixels_y < 1e6f))
        return false;

    // Only nodes of the scene the renderer draws have a shader it can activate.
    VSDK::IGraph_library* library = m_renderer->get_graph_library(0);
    VSDK::IGraph_node* wrapped = VSDK::wrap_library_node(library, const_cast<COMPILER::Graph_node*>(node));
    if (!wrapped)
        return false;
    std::vector<VSDK::IGraph_node*> parents;
    for (COMPILER::Graph_node* parent : context_nodes)
        if (VSDK::IGraph_node* p = VSDK::wrap_library_node(library, parent))
            parents.push_back(p);

    auto found = m_records.find(&record);
    if (found != m_records.end() && found->second.entries.count(context) && found->second.entries[context].used)
        sweep();
    Record_textures& textures = m_records[&record];
    // A record freed and another made at its address is another preview.
    if (textures.node != node || textures.name != record.name) {
        free_record(textures);
        textures.node = node;
        textures.name = record.name;
    }
    if (record.textures_invalid || record.size_invalid) {
        for (auto& entry : textures.entries)
            entry.second.valid = false;
        record.textures_invalid = false;
    }
    const int maximum = window.get_maximum_resolution();
    const unsigned width = preview_texture_side(unsigned(pixels_x), maximum);
    const unsigned height = preview_texture_side(unsigned(pixels_y), maximum);
    if (textures.target && (width != textures.width || height != textures.height || record.size_invalid))
        free_record(textures);
    record.size_invalid = false;
    if (!textures.target) {
        textures.target = window.create_render_target(width, height);
        textures.width = width;
        textures.height = height;
    }
    Entry& entry = textures.entries[context];
    if (entry.texture == -1) {
        entry.texture = window.create_texture(width, height, VESKGUI::Graphics_window::FORMAT_RGBA8,
                                              VESKGUI::Graphics_window::TEXTURE_2D);
        entry.valid = false;
    }
    bool drawn = false;
    if (textures.target && entry.texture != -1) {
        if (!entry.valid)
            render(window, textures, entry, wrapped, parents, *node, record, double(pixels_x) / double(pixels_y),
                   background, trace);
        window.draw_texture(entry.texture, x, y, w, h);
        entry.used = true;
        drawn = true;
    }
    for (VSDK::IGraph_node* p : parents)
        p->release();
    wrapped->release();
    return drawn;
}

} // namespace VGRAPH
} // namespace QV
