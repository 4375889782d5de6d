/*
 * Keeps cached textures of variable previews up to date and puts them on the canvas. A paint finds
 * its cache entry by the preview record's address and a context string, drops or marks stale what
 * no longer fits, runs the renderer for a stale colour image and then for stale float images, and
 * draws the colour texture with any arrows over it. Reading values back works on float images an
 * earlier paint left for the same record and context. Calls that begin and end a frame bracket its
 * paints: the first resets the time spent, the second runs the callbacks once no image waits.
 */
#include "prod/veskgui/vgraph/node_preview/node_preview_painter.h"

#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/render_options.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/interface.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace QV {
namespace VGRAPH {

namespace {

// The renderer leaves its own GL state behind; the canvas's drawing goes on with its own.
class Saved_gl_state {
public:
    Saved_gl_state()
    {
        // glPushAttrib saves no matrices, so each of the three stacks gets a push of its own. The
        // matrix mode is part of the saved attributes, which is why they are saved before
        // glMatrixMode changes it.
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
        // Each pop acts on the stack the matrix mode selects, so the mode is set before every one.
        // The attributes come back last, since that also restores the matrix mode the caller had;
        // popped earlier, they would leave the caller in GL_MODELVIEW.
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

// The gamma for the renderer, where 0 stands for none: that is the answer when the setting is
// missing, switched off or not a finite number. The value starts at 1.8 before the setting is
// read.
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

// Marks images stale but keeps their textures and the shown flag, so a preview that has to wait
// for the frame budget goes on showing its last image until the new renderer has drawn one.
void Node_preview_painter::set_renderer(VSDK::IVesk_renderer* renderer)
{
    if (renderer == m_renderer)
        return;
    m_renderer = renderer;
    // Images of another renderer are not this one's.
    for (auto& record : m_records)
        for (auto& entry : record.second.entries) {
            entry.second.valid = false;
            for (bool& valid : entry.second.float_valid)
                valid = false;
        }
}

// A texture is returned even while its image is stale; -1 only says that no entry or no texture
// exists. The lookups use find, so asking never creates a record or an entry.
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

int Node_preview_painter::get_float_texture(const Preview_variable_data* record, const std::string& context,
                                            unsigned index) const
{
    auto found = m_records.find(record);
    if (found == m_records.end() || index >= 5)
        return -1;
    auto entry = found->second.entries.find(context);
    return entry == found->second.entries.end() ? -1 : entry->second.float_textures[index];
}

// The entry may live on after this, as when values are no longer wanted, so the handles go back to
// -1 and the flags to false. Paint takes -1 as the sign to create a texture and false as the sign
// to render into it.
void Node_preview_painter::free_float_textures(Entry& entry)
{
    for (unsigned i = 0; i < 5; ++i) {
        if (entry.float_textures[i] != -1)
            VESKGUI::Ogl_graphics_window::destroy_texture(entry.float_textures[i]);
        entry.float_textures[i] = -1;
        entry.float_valid[i] = false;
    }
}

// Only the frame's own counters start again; m_renders runs on, because end_frame compares it
// across frames. With a budget set, leaving this call out would let the time of earlier frames
// count against the present one.
void Node_preview_painter::begin_frame()
{
    m_frame_spent_ms = 0;
    m_frame_renders = 0;
    m_pending = false;
}

void Node_preview_painter::end_frame()
{
    if (m_pending || m_renders == 0)
        return;
    // The flag is set before the call, so the callback runs once even if it leads back here. A
    // callback set after the first complete frame still runs, at the next frame that leaves
    // nothing waiting, because the flag changes only when there is something to call.
    if (m_release_programs && !m_programs_released) {
        m_programs_released = true;
        m_release_programs();
    }
    // m_renders counts every pass, float images included. With 7 passes run and 5 told, the
    // callback runs and 7 is stored; a following frame that renders nothing finds 7 and 7 and
    // stays quiet.
    if (m_images_drawn && m_renders != m_renders_told) {
        m_renders_told = m_renders;
        m_images_drawn();
    }
}

// Wanting values only notes the address; the textures are made and filled by the next paint. No
// longer wanting them frees the float textures in every context of the record at once and leaves
// the colour images alone, so the window's GL context has to be current.
void Node_preview_painter::set_values_wanted(const Preview_variable_data& record, bool wanted)
{
    if (wanted) {
        m_values_wanted.insert(&record);
        return;
    }
    m_values_wanted.erase(&record);
    auto found = m_records.find(&record);
    if (found != m_records.end())
        for (auto& entry : found->second.entries)
            free_float_textures(entry.second);
}

// Leaves valid and shown as they were, which is enough because both callers drop the entry from
// its map straight afterwards. A caller that kept the entry would have to reset them.
void Node_preview_painter::free_entry(Entry& entry)
{
    free_float_textures(entry);
    if (entry.texture != -1)
        VESKGUI::Ogl_graphics_window::destroy_texture(entry.texture);
    entry.texture = -1;
}

// Frees the images of all contexts with the target they share, but keeps the node and name, so the
// record can be filled again for the same preview. The null target tells paint to create one at
// the new size.
void Node_preview_painter::free_record(Record_textures& textures)
{
    for (auto& entry : textures.entries)
        free_entry(entry.second);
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

// A mark-and-clear pass: entries with used set survive and lose the mark, entries without it are
// freed. An entry painted in one frame and not in the next therefore outlives the first sweep and
// goes at the second. A record whose last entry goes is removed too, along with the wish for its
// values, since its address may be taken by another record later.
void Node_preview_painter::sweep()
{
    for (auto record = m_records.begin(); record != m_records.end();) {
        auto& entries = record->second.entries;
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (!entry->second.used) {
                free_entry(entry->second);
                entry = entries.erase(entry);
            } else {
                entry->second.used = false;
                ++entry;
            }
        }
        if (entries.empty()) {
            free_record(record->second);
            m_values_wanted.erase(record->first);
            record = m_records.erase(record);
        } else {
            ++record;
        }
    }
}

namespace {

bool is_shader_type(const COMPILER::Graph_node& node, const char* type)
{
    return node.get_shader_type() == type;
}

// The kind is checked before the static_cast, which is only valid for an Ambrel class. A class of
// that kind that is not a graph gives null as well, so callers can use the result both as a test
// and as the place to look up inner nodes.
const COMPILER::Ambrel_node_class* packaged_material(const COMPILER::Graph_node_class* node_class)
{
    if (!node_class || node_class->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
        return nullptr;
    const auto* graph = static_cast<const COMPILER::Ambrel_node_class*>(node_class);
    return graph->is_graph() ? graph : nullptr;
}

// A colour image of a surface is blended by its transparency: a node with an output of that
// name, a material, or a material's surface node.
bool blends_alpha(const COMPILER::Graph_node& node)
{
    if (is_shader_type(node, "environment") || is_shader_type(node, "volume") || is_shader_type(node, "light"))
        return false;
    if (node.outputs().find("transparency") || packaged_material(node.get_class()))
        return true;
    const char* surface = COMPILER::Ambrel_node_class::get_material_component_name(0);
    return packaged_material(node.get_owner()) && surface && node.get_name() == surface;
}

} // namespace

void Node_preview_painter::render(VESKGUI::Graphics_window& window, Record_textures& textures, Entry& entry,
                                  int texture, bool position_pass, unsigned component, const Subject& subject,
                                  const COMPILER::Graph_node& model, const Preview_variable_data& record,
                                  double aspect, const VESKGUI::Colour& background, const Preview_trace* trace)
{
    // The destination texture decides the kind of pass: the entry's own colour texture means an
    // image to look at, any other one raw values. The settings below build on each other in order:
    // the record's variable, then a component's first output, then the position or the shader
    // output, and last the debug row, which changes neither of those two.
    const bool colour_pass = texture == entry.texture;
    VSDK::Debug_variable_specifier variable;
    variable.node = subject.node;
    variable.parent_nodes = subject.parents;
    variable.variable_name = record.name;
    variable.variable_type = const_cast<VSDK::IType*>(record.type.get());
    if (subject.component) {
        variable.variable_name = subject.variable;
        // The parameter's type object lives as long as the specifier's copies need it.
        m_output_types.push_back(subject.variable_type);
        variable.variable_type = m_output_types.back().get();
    }
    // A parameter preview; one of the node's inputs is shown as it arrives.
    variable.line_number = model.inputs().find(record.name) ? 0 : -1;
    variable.first_debug_int = -1;
    variable.second_debug_int = int(component);
    bool alpha = false;
    if (colour_pass && record.type && record.type->is_color() && blends_alpha(model))
        alpha = true;
    // The surface position is a point of three floats, the type made once.
    static const COMPILER::Itype_ref position_type = [] {
        const COMPILER::Graph_type_ptr type = COMPILER::Graph_type_table::builtins().find("float3");
        return type ? COMPILER::to_itype(*type) : COMPILER::Itype_ref();
    }();
    if (position_pass) {
        variable.variable_name = "position";
        variable.variable_type = position_type.get();
        variable.line_number = 0;
    }
    const bool shader_output = !position_pass && colour_pass &&
                               record.preview_image == Preview_variable_data::IMAGE_SHADER_OUTPUT &&
                               subject.model && subject.model->outputs().size() > 0;
    if (shader_output) {
        const COMPILER::Graph_parameter& first = subject.model->outputs()[0];
        variable.variable_name = first.get_name();
        // The parameter's type object lives as long as the specifier's copies need it.
        m_output_types.push_back(first.get_itype());
        variable.variable_type = m_output_types.back().get();
        variable.line_number = -1;
    }
    variable.target_type = 2;
    variable.target_name = preview_object_name(record.preview_object);
    // Float passes ask for no mapping to colours, because update_debug_values reads their texels
    // back as the variable's numbers.
    variable.map_to_color = colour_pass;
    variable.range_min = record.color_range_min;
    variable.range_max = record.color_range_max;
    variable.clamp = record.color_clamp ? 1 : 0;
    variable.gamma = preview_gamma();
    variable.alpha_blending = alpha ? 1 : 0;
    if (trace && !position_pass && !shader_output) {
        // A debug row: the variable after the selected statement of the file it stands in.
        // Its shader-output image is what the shader gives at its end, not the output
        // variable as it stands at that statement.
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

    // Taken before the render target is bound and given back when the function returns, after the
    // target has ended, so what the pass changes in between does not reach the canvas's later
    // drawing.
    Saved_gl_state saved;
    // The viewport is pushed after the target begins and popped before it ends, so the two nest.
    // Depth and colour are cleared even when there is no node to render, which leaves a plain
    // background as the image.
    window.begin_render_target(textures.target, texture, 6);
    window.push_viewport();
    window.set_viewport(0, 0, int(textures.width), int(textures.height));
    window.disable_scissor_rect();
    window.clear(background, 1.0);
    window.set_alpha_blending(alpha);
    qv::base::Interface_ptr<VSDK::Vesk_render_options_impl> options(new VSDK::Vesk_render_options_impl);
    options->add_debug_variable(variable);
    options->set_image_size(textures.width, textures.height);
    options->set_fov(record.fov);
    options->set_near_clip(record.near_clip);
    options->set_far_clip(record.far_clip);
    options->set_camera_transform(camera);
    options->set_projection_transform(clip);
    options->set_animation_time(window.get_animation_time());
    options->set_animation_frame(window.get_animation_frame());
    // A material component without its node has nothing to show but the background.
    if (variable.node)
        m_renderer->render(options.get(), nullptr);
    options.reset();
    window.pop_viewport();
    window.end_render_target(textures.target);
    ++m_renders;
    // The specifier holds a bare pointer to its type, and m_output_types holds the reference that
    // keeps that type alive. When specifiers are kept, the references must stay with them;
    // otherwise both are done with after the pass and the list is emptied.
    if (m_keep_rendered)
        m_rendered.push_back(variable);
    else
        m_output_types.clear();
}

void Node_preview_painter::draw_axes(VESKGUI::Graphics_window& window, const Preview_variable_data& record, float x,
                                     float y, float w, float h)
{
    const std::vector<Preview_arrow> arrows = preview_axis_arrows(record);
    if (arrows.empty() || !(w > 0 && h > 0))
        return;
    const VESKGUI::Vec2 low = window.transform_point(VESKGUI::Vec2(x, y));
    const VESKGUI::Vec2 high = window.transform_point(VESKGUI::Vec2(x + w, y + h));
    // The transform may flip an axis, so the smaller corner is the origin and the size is taken
    // without its sign. Rounding the origin down and the size up gives whole pixels: a frame from
    // 10.4 to 20.6 starts at 10 and is 11 wide.
    const int px = int(std::floor(std::min(low.x, high.x))), py = int(std::floor(std::min(low.y, high.y)));
    const int pw = int(std::ceil(std::fabs(high.x - low.x))), ph = int(std::ceil(std::fabs(high.y - low.y)));
    if (pw < 1 || ph < 1)
        return;
    // The arrows stand in the preview's own scene: its camera, drawn over its image.
    window.push_viewport();
    window.set_viewport(px, py, pw, ph);
    window.enable_scissor_rect(px, py, pw, ph);
    window.set_view_transform(preview_view_transform(record));
    window.set_model_transform(VESKGUI::Matrix4::identity());
    window.set_projection_perspective(45.0, double(w) / double(h), 0.1, 100.0);
    for (const Preview_arrow& arrow : arrows)
        if (arrow.length > 0)
            window.draw_arrow_axis(arrow.colour, arrow.origin, arrow.axis, arrow.length, false);
    window.pop_viewport();
    ++m_axis_overlays;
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
    // The conditions are written as negated comparisons so that a NaN size fails them too. A frame
    // under one pixel or of a million pixels and more is turned away before any texture is made
    // for it.
    if (!(pixels_x >= 1.0f && pixels_y >= 1.0f) || !(pixels_x < 1e6f && pixels_y < 1e6f))
        return false;

    // Only nodes of the scene the renderer draws have a shader it can activate.
    VSDK::IGraph_library* library = m_renderer->get_graph_library(0);
    using Node_ref = qv::base::Interface_ptr<VSDK::IGraph_node>;
    const Node_ref wrapped(VSDK::wrap_library_node(library, const_cast<COMPILER::Graph_node*>(node)));
    if (!wrapped)
        return false;
    // Declared before the parents, so that the parents go first, as they always have.
    Node_ref component_node;
    std::vector<Node_ref> parents;
    for (COMPILER::Graph_node* parent : context_nodes)
        if (VSDK::IGraph_node* p = VSDK::wrap_library_node(library, parent))
            parents.emplace_back(p);
    // The subject holds bare pointers, while wrapped, component_node and parents own the
    // references, so those must outlive every render call below.
    Subject subject;
    subject.node = wrapped.get();
    subject.model = node;
    // A material's component row shows the material's node of that name, rendered inside
    // the material.
    if (const COMPILER::Ambrel_node_class* material = packaged_material(node->get_class()))
        if (COMPILER::Ambrel_node_class::is_material_component(record.name)) {
            // The node itself becomes the only parent here, replacing the enclosing nodes passed
            // in. If the material has no node of that name, node and model stay null and the
            // passes leave just the background; the image still counts as valid and is not tried
            // again until something marks it stale.
            parents.clear();
            if (VSDK::IGraph_node* own = VSDK::wrap_library_node(library, const_cast<COMPILER::Graph_node*>(node)))
                parents.emplace_back(own);
            COMPILER::Graph_node* inner = material->find_node(record.name);
            component_node.reset(inner ? VSDK::wrap_library_node(library, inner) : nullptr);
            subject.node = component_node.get();
            subject.model = subject.node ? inner : nullptr;
            subject.component = true;
            if (subject.model && subject.model->outputs().size() > 0) {
                subject.variable = subject.model->outputs()[0].get_name();
                subject.variable_type = subject.model->outputs()[0].get_itype();
            }
        }
    for (const Node_ref& p : parents)
        subject.parents.push_back(p.get());

    auto found = m_records.find(&record);
    if (found != m_records.end() && found->second.entries.count(context) && found->second.entries[context].used)
        sweep();
    // Looked up only now because a sweep may have removed other records; the entry that triggered
    // it was marked as used, so this record survives. A record painted for the first time is
    // created here with a null node, which the next check takes as a change. Values asked for
    // before that first paint stay wanted, since only a record with an earlier node loses them.
    Record_textures& textures = m_records[&record];
    // A record freed and another made at its address is another preview.
    if (textures.node != node || textures.name != record.name) {
        // What was asked of the record that lived here is not asked of this one.
        if (textures.node)
            m_values_wanted.erase(&record);
        free_record(textures);
        textures.node = node;
        textures.name = record.name;
    }
    if (record.textures_invalid || record.size_invalid) {
        // The record has one stale flag for all its contexts, and the first paint to see it clears
        // it. All entries must be marked here, or the other contexts would go on showing old
        // images as if they were current.
        for (auto& entry : textures.entries) {
            entry.second.valid = false;
            for (bool& valid : entry.second.float_valid)
                valid = false;
        }
        record.textures_invalid = false;
    }
    const int maximum = window.get_maximum_resolution();
    const unsigned width = preview_texture_side(unsigned(pixels_x), maximum);
    const unsigned height = preview_texture_side(unsigned(pixels_y), maximum);
    // The contexts share one target and one size, so a change drops the images of all of them, and
    // each is built again at its next paint. A set size_invalid does this even when both sides
    // come out the same.
    if (textures.target && (width != textures.width || height != textures.height || record.size_invalid))
        free_record(textures);
    record.size_invalid = false;
    if (!textures.target) {
        textures.target = window.create_render_target(width, height);
        textures.width = width;
        textures.height = height;
    }
    // The reference is taken after the possible free_record above, which clears the map and would
    // leave an earlier one dangling.
    Entry& entry = textures.entries[context];
    if (entry.texture == -1) {
        entry.texture = window.create_texture(width, height, VESKGUI::Graphics_window::FORMAT_RGBA8,
                                              VESKGUI::Graphics_window::TEXTURE_2D);
        entry.valid = false;
        entry.shown = false;
    }
    // Nothing reads the values of a preview whose values are not wanted: one pass draws it.
    const bool wanted = m_values_wanted.count(&record) != 0;
    const int values = wanted ? preview_float_texture_count(record.type.get()) : 0;
    // Creates a float texture only where there is none and marks it as not yet drawn. The colour
    // image stays valid, so starting to want values costs just the float passes.
    auto make_float = [&](unsigned i) {
        if (entry.float_textures[i] != -1)
            return;
        entry.float_textures[i] = window.create_texture(width, height, VESKGUI::Graphics_window::FORMAT_RGBA32F,
                                                        VESKGUI::Graphics_window::TEXTURE_2D);
        entry.float_valid[i] = false;
    };
    for (int i = 0; i < values; ++i)
        make_float(unsigned(i));
    if (wanted && preview_uses_position(record.type.get()))
        make_float(position_texture);
    bool drawn = false;
    if (textures.target && entry.texture != -1) {
        const double aspect = double(pixels_x) / double(pixels_y);
        // The first stale image of a frame is drawn whatever it costs, so that every frame
        // gets on.
        const bool over_budget = m_budget_ms > 0 && m_frame_renders > 0 && m_frame_spent_ms >= m_budget_ms;
        if (!entry.valid && over_budget) {
            m_pending = true;
        } else if (!entry.valid) {
            const auto start = std::chrono::steady_clock::now();
            render(window, textures, entry, entry.texture, false, 0, subject, *node, record, aspect, background,
                   trace);
            m_frame_spent_ms +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ++m_frame_renders;
            entry.valid = true;
            entry.shown = true;
        }
        // While the preview is dragged only its colour image follows; the values follow the
        // image they belong to.
        if (!record.interactive && entry.valid) {
            for (int i = 0; i < values; ++i)
                if (entry.float_textures[i] != -1 && !entry.float_valid[i]) {
                    render(window, textures, entry, entry.float_textures[i], false, unsigned(i), subject, *node,
                           record, aspect, background, trace);
                    entry.float_valid[i] = true;
                }
            if (entry.float_textures[position_texture] != -1 && !entry.float_valid[position_texture]) {
                render(window, textures, entry, entry.float_textures[position_texture], true, 0, subject, *node,
                       record, aspect, background, trace);
                entry.float_valid[position_texture] = true;
            }
        }
        // Set even when the image was put off, because the preview was asked for in this frame;
        // otherwise the next sweep would free the older image it still shows.
        entry.used = true;
        // A new preview has nothing to show before its first image: its frame stays empty.
        if (entry.shown) {
            window.draw_texture(entry.texture, x, y, w, h);
            drawn = true;
            draw_axes(window, record, x, y, w, h);
        }
    }
    return drawn;
}

void Node_preview_painter::update_debug_values(VESKGUI::Graphics_window& window, Preview_variable_data& record,
                                               const std::string& context, bool enabled, float probe_x,
                                               float probe_y)
{
    set_values_wanted(record, enabled);
    auto found = m_records.find(&record);
    Record_textures* textures = found == m_records.end() ? nullptr : &found->second;
    auto entry = textures ? textures->entries.find(context) : std::map<std::string, Entry>::iterator();
    const int values = preview_float_texture_count(record.type.get());
    // Values are read only from float textures drawn for the record's present image.
    bool drawn = textures && entry != textures->entries.end() && values > 0;
    for (int i = 0; drawn && i < values; ++i)
        drawn = entry->second.float_textures[i] != -1 && entry->second.float_valid[i];
    record.debug_values_valid = enabled && drawn;
    if (!record.debug_values_valid || !textures->target || textures->width == 0 || textures->height == 0) {
        record.debug_values_valid = false;
        record.debug_position[0] = record.debug_position[1] = 0.0f;
        for (float& c : record.probe_world_position)
            c = 0.0f;
        return;
    }
    // A probe on the far edge (1.0) reads the last texel, not the one past it.
    auto texel = [](float fraction, unsigned size) {
        // On a side of 256 texels, 0.5 gives texel 128 and 1.0 gives 255. A negative fraction
        // gives 0, and so does one that is not finite, which is sorted out before the conversion
        // to int, where it would be undefined.
        const float at = std::isfinite(fraction) ? float(size) * fraction : 0.0f;
        return at <= 0.0f ? 0 : at >= float(size) ? int(size) - 1 : int(at);
    };
    const int x = texel(probe_x, textures->width), y = texel(probe_y, textures->height);
    auto read = [&](int texture, float* out) {
        window.read_pixels(textures->target, texture, VESKGUI::Graphics_window::FORMAT_RGBA32F,
                           VESKGUI::Graphics_window::TEXTURE_2D, 6, x, y, 1, 1, out);
    };
    typedef Preview_variable_data D;
    const double aspect = double(textures->width) / double(textures->height);
    for (float& c : record.probe_world_position)
        c = 0.0f;
    // The position texture is optional, so without one the world position stays at the zeros just
    // written. Its texels are taken as camera space coordinates, of which the first three are
    // moved to world space and the fourth is dropped.
    if (entry->second.float_textures[position_texture] != -1) {
        float position[4] = {};
        read(entry->second.float_textures[position_texture], position);
        const VESKGUI::Vec3 world = transform_preview_point(
            preview_space_transform(record, D::SPACE_CAMERA, D::SPACE_WORLD, aspect),
            VESKGUI::Vec3(position[0], position[1], position[2]));
        record.probe_world_position[0] = world.x;
        record.probe_world_position[1] = world.y;
        record.probe_world_position[2] = world.z;
    }
    const VESKGUI::Matrix4 to_world = preview_space_transform(record, record.source_space, D::SPACE_WORLD, aspect);
    for (int i = 0; i < values; ++i)
        read(entry->second.float_textures[i], record.debug_values + 4 * i);
    // A directional vector goes through the direction transform, other vectors through the point
    // transform, so that both end up in world space in the form their kind needs.
    auto set_axis = [&](int k, const VESKGUI::Vec3& v) {
        const VESKGUI::Vec3 moved = record.vector_type == D::VECTOR_DIRECTIONAL ? transform_preview_direction(to_world, v)
                                                                              : transform_preview_point(to_world, v);
        record.axes[k][0] = moved.x;
        record.axes[k][1] = moved.y;
        record.axes[k][2] = moved.z;
    };
    // Each row takes four floats, so row i starts at 4 * i. For k = 1, column vectors come from
    // elements 1, 5 and 9, and row vectors from 4, 5 and 6. With a single row its first three
    // floats are the one vector, and only axis 0 is written.
    const float* m = record.debug_values;
    if (values == 1) {
        set_axis(0, VESKGUI::Vec3(m[0], m[1], m[2]));
    } else {
        for (int k = 0; k < 3; ++k)
            set_axis(k, record.draw_axis == D::AXIS_COLUMN_VECTORS ? VESKGUI::Vec3(m[k], m[4 + k], m[8 + k])
                                                                   : VESKGUI::Vec3(m[4 * k], m[4 * k + 1], m[4 * k + 2]));
    }
    record.debug_position[0] = probe_x;
    record.debug_position[1] = probe_y;
}

} // namespace VGRAPH
} // namespace QV
