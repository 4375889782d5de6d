/*
 * Draws one graph node, finds the element under a node-local point, places wire ends and keeps
 * node sizes and scrolling in range. Drawing, point tests and wire ends each start by building a
 * short-lived Shape, which settles size, level of detail, kind of class and the rows of each side.
 * Those rows are then walked from the top down with a running height, so a change to row, gap or
 * preview spacing has to be made in each of these walks. Sizes, splitter position and scroll
 * offsets live in the node's Graph_node_ui; the fit and clamp methods change them, while drawing
 * and hit testing only read them.
 */
#include "prod/veskgui/vskin/vesk_appearance_default.h"

#include "prod/veskgui/vdebug/code_view.h"
#include "prod/veskgui/vskin/material_panel.h"
#include "preview/shared/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace QV {
namespace VSKIN {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;
using VESKGUI::Graphics_window;
typedef Graph_node_ui UI;

namespace {

const Colour closed_body(0.4f, 0.4f, 0.4f, 1);
const Colour white(1, 1, 1, 1);
const Colour bar_source(1, 1, 0.8f, 1);
const Colour bar_graph(0.8f, 0.9f, 1, 1);
const Colour bar_material(0.8f, 0.85f, 0.8f, 1);
const Colour line_colour(0.1f, 0.1f, 0.1f, 1);
const Colour border_colour(0.3f, 0.3f, 0.3f, 1);
const Colour row_fill(0.9f, 0.9f, 0.9f, 1);
const Colour group_fill(0.8f, 0.8f, 0.8f, 1);
const Colour button_fill(0.95f, 0.95f, 0.95f, 1);
const Colour text_colour(0, 0, 0, 1);
const Colour icon_colour(0.4f, 0.4f, 0.4f, 1);
const Colour dot_colour(0.2f, 0.2f, 0.2f, 1);
const Colour candidate_fill(0, 1, 0, 1);

// Hundredths of a unit that do not follow the zoom.
float get_varying_size(int hundredths) { return float(hundredths) * 0.01f; }

// T is the height of the title bar and of the bottom bar, S the thickness of the splitter bar. A
// closed node of 2 by 2 thus has its rows between y = 0.8 and -0.8, less the band from 0.07 to
// -0.07 when the splitter is in the middle.
const float T = get_varying_size(20);
const float BUTTON_INSET = get_varying_size(5);
const float BUTTON = get_varying_size(10);
const float S = get_varying_size(14);

// Units per pixel above which a node is drawn with less detail. A negative first threshold means
// that get_lod has not read the setting yet.
float lod_t1 = -1, lod_t2 = -1;

Vec2 add(const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); }

// A packaged class that is no material: the class's flag marks materials.
bool graph_class(const Graph_node_class* c)
{
    return c && c->get_kind() == Graph_node_class::Kind::Ambrel && !COMPILER::is_graph_class(c);
}
bool material_class(const Graph_node_class* c)
{
    // The kind is tested first because the cast is only valid for an Ambrel class. Of those, the
    // ones whose is_graph() is set count as materials here.
    return c && c->get_kind() == Graph_node_class::Kind::Ambrel &&
           static_cast<const Ambrel_node_class*>(c)->is_graph();
}
bool packaged_class(const Graph_node_class* c)
{
    return c && c->get_kind() == Graph_node_class::Kind::Ambrel;
}
bool source_class(const Graph_node_class* c)
{
    return c && c->get_kind() == Graph_node_class::Kind::Source_code;
}

std::string blanks_for_underscores(std::string text)
{
    // Works on its own copy, so the node's real name keeps its underscores; "mix_1" is shown as
    // "mix 1".
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

std::string display_name(const Graph_node* node)
{
    // The annotation counts only if it is recognised as a display name and its first element has
    // text. In the other cases the node's own name is shown, so an empty annotation does not blank
    // the title.
    const COMPILER::Graph_annotation* a = node->find_annotation("display_name");
    if (a && COMPILER::is_display_name_annotation(*a) && !a->value.elements.empty() &&
        !a->value.elements[0].text.empty())
        return a->value.elements[0].text;
    return node->get_name();
}

// The content height of one side as stacks measure it: margins, rows, gaps and the shown
// previews of the chosen form.
float content_height(const std::vector<Preview_variable_data*>& rows, bool open_form, bool count_previews)
{
    // Both margins are counted here, unlike get_parameter_stack_height, which adds only the upper
    // one. Three plain rows give 2 * 0.11 + 3 * 0.15 = 0.67. Scroll offsets are left out, so
    // callers add their sum where it matters.
    float h = 2 * Vesk_appearance_default::MARGIN;
    for (size_t i = 0; i < rows.size(); ++i) {
        h += Vesk_appearance_default::ROW;
        if (i > 0 && Vesk_appearance_default::is_group_end(rows[i - 1], rows[i]))
            h += Vesk_appearance_default::GAP;
        if (count_previews && rows[i]->show_preview)
            h += open_form ? rows[i]->open_preview_height : rows[i]->closed_preview_height;
    }
    return h;
}

bool has_child_attachment(const Graph_parameter& p, const std::string& member)
{
    // An empty member name is satisfied by any attachment of the parameter. Otherwise the
    // attachment's member has to begin with the given name, which lets a collapsed row show that
    // something below it is wired.
    for (const COMPILER::Graph_attachment& a : p.attachments())
        if (member.empty() || a.member.compare(0, member.size(), member) == 0)
            return true;
    return false;
}

// The debug-variable rows of an open code node, in the output column under its outputs.
VGRAPH::Debug_row_column debug_column(const Draw_state& state, const Graph_node* node, UI* ui, VGRAPH::Kvd_node_ui& debug,
                                      float HW, float y_top, float outputs_height)
{
    // The rows are built anew for the node's current context and laid out below the outputs.
    // Drawing and hit testing both come through here with the same stack height, which keeps the
    // boxes on screen and the answers of the hit test together.
    std::vector<Preview_variable_data*> rows;
    debug.build_preview_data_list(state.get_context(node), &rows);
    return VGRAPH::layout_debug_rows(rows, HW, ui->open_out_param_width, y_top, outputs_height);
}

void draw_debug_rows(Graphics_window* window, const Draw_state& state, const Graph_node* node,
                     const VGRAPH::Kvd_node_ui& debug, const VGRAPH::Debug_row_column& column)
{
    // Twice the inset equals one row height. The preview below is therefore made one row shorter
    // than its reserved space and keeps an equal border of 0.075 above and below.
    const float row = 0.15f, inset = 0.075f;
    VGRAPH::Preview_trace trace;
    trace.line = debug.get_selected_line();
    trace.file = debug.get_selected_file();
    // The unsigned loop count is capped before the conversion, so a very large value cannot turn
    // negative as an int.
    trace.loop_limit = int(std::min(debug.loop_iterations, 1000000u));
    trace.discard = debug.discard_fragment;
    for (const VGRAPH::Debug_row_box& r : column.rows) {
        window->draw_rectangle(line_colour, row_fill, column.x, r.bottom, column.width, r.top - r.bottom, 1);
        if (r.preview_height > 0)
            state.render_traced_preview(column.x + inset, r.bottom + row + inset, column.width - 2 * inset,
                                        r.preview_height - row, node, r.data, trace);
        const std::string label = VGRAPH::debug_row_label(*r.data);
        // The last argument of 0 sets no bound on the width, so the whole label is drawn. Each
        // level of depth moves it 0.1 to the right.
        window->draw_text(Graphics_window::FONT_SANS_SERIF, text_colour, false, label.c_str(),
                          column.x + 0.1f + float(r.data->depth) * 0.1f, r.bottom, row, 0);
    }
    // The separator stands 0.11 left of the column and runs down to the last row. The test for
    // rows is needed because back() is undefined on an empty vector.
    if (!column.rows.empty())
        window->draw_line(border_colour, Vec2(column.x - 0.11f, column.top),
                          Vec2(column.x - 0.11f, column.rows.back().bottom));
}

// The material panel of an open packaged material, in its output column under the outputs.
Material_panel material_panel_of(const std::vector<Preview_variable_data*>& rows, const UI* ui, float HW,
                                 float y_top, float outputs_height)
{
    // Used by drawing and by hit testing, so both see the same panel. The left edge is the inner
    // edge of the output column, and the top follows from the height of the outputs above it.
    return layout_material_panel(rows, HW - ui->open_out_param_width,
                                 material_panel_top(y_top, outputs_height, rows), ui->open_out_param_width);
}

} // namespace

// What one call needs to know about a node, worked out once. The row pointers are borrowed from
// the node's user interface data, and the constructor dereferences that data without a test, so
// callers must first check that UI::from(node) is not null.
struct Vesk_appearance_default::Shape {
    const Graph_node* node;
    UI* ui;
    float W, H, HW, HH;
    int lod;
    bool open;        // open or maximized
    bool maximized;
    bool graph, material, source, bsdf, buttons;
    std::vector<Preview_variable_data*> inputs, outputs, materials;

    Shape(const Draw_state& state, const Graph_node* n) : node(n), ui(UI::from(n))
    {
        const Graph_node_class* c = n->get_class();
        graph = graph_class(c);
        material = material_class(c);
        source = source_class(c);
        bsdf = COMPILER::is_bsdf_class(c);
        open = ui->open_state != UI::CLOSED;
        maximized = ui->open_state == UI::MAXIMIZED;
        // A maximized node takes its size from the draw state, not from the node, so its stored
        // open and closed sizes stay as they were for when it is restored.
        if (maximized) {
            W = state.maximized_width;
            H = state.maximized_height;
        } else if (open) {
            W = ui->open_width;
            H = ui->open_height;
        } else {
            W = ui->width;
            H = ui->height;
        }
        // Needed before the height is settled and before the buttons are chosen, as both depend on
        // the level of detail.
        lod = get_lod(ui, state);
        const std::string context = state.get_context(n);
        ui->build_preview_data_list(context, UI::INPUTS, &inputs);
        ui->build_preview_data_list(context, UI::OUTPUTS, &outputs);
        // Filled only for an open material. For other nodes the list stays empty, and the code
        // that draws or tests the panel relies on that.
        if (material && open)
            ui->build_preview_data_list(context, UI::MATERIAL_COMPONENTS, &materials);
        // A closed node seen from afar shrinks to its two bars, its margins and its shown output
        // previews. Without previews that is 2 * 0.2 + 2 * 0.11 = 0.62, whatever the stored
        // height, which is not changed.
        if (!open && lod > 0) {
            H = 2 * T + 2 * MARGIN;
            for (const Preview_variable_data* r : outputs)
                if (r->show_preview)
                    H += ROW + r->closed_preview_height;
        }
        HW = W / 2;
        HH = H / 2;
        // The cast is reached only when the class is known to be a source-code class, by the order
        // of the && operands.
        const bool no_source_file =
            source && static_cast<const COMPILER::Source_node_class*>(c)->get_source_file().empty();
        // Far away the buttons also need room: they begin 0.3 left of the right edge, so a node
        // 0.6 wide, with a half width of just 0.3, loses them while one 0.7 wide keeps them. Close
        // up the width does not matter.
        buttons = !bsdf && (lod == 0 || HW > 0.3f) && !no_source_file;
    }
    // The y of the splitter's middle. The stored position is a fraction of the height counted from
    // the top, so on a node 2 high 0.5 gives 0 and 0.8 gives 1 - 1.6 = -0.6.
    float split() const { return HH - H * ui->splitter_position; }
};

// One side's rows and the node-local rectangle they may fill, y1 being the top. It is built with
// positional braces, so the order of the fields matters, and it points at a row list in the Shape,
// which must outlive it.
struct Vesk_appearance_default::Stack {
    UI::Input_output side;
    float x0, x1, y0, y1;
    bool material;
    const std::vector<Preview_variable_data*>* rows;
};

// The horizontal layout of a stack: where its rows start, how wide they are and where the scroll
// bar stands. Drawing and hit testing both take it from columns_of, so a bar answers where it is
// seen.
struct Vesk_appearance_default::Columns {
    bool inputs;
    bool scroll;
    float rx, rw; // the rows
    float sx;     // the scroll bar
};

Vesk_appearance_default::Columns Vesk_appearance_default::columns_of(const Draw_state& state, const Shape& s,
                                                                     const Stack& k)
{
    Columns c;
    c.inputs = k.side == UI::INPUTS;
    // This height has no lower margin, so a closed stack gets its bar only once the rows
    // themselves pass the bottom. An open stack has one at full detail whether or not it
    // overflows, and far away there is none.
    const float stack_height = get_parameter_stack_height(state, s.ui, *k.rows, nullptr, nullptr);
    c.scroll = s.lod == 0 && (s.open || stack_height > k.y1 - k.y0);
    if (s.open) {
        // An open column gives up three margins: outer connector, scroll bar and inner connector.
        // For inputs from -2.5 to -1 the rows run from -2.39 to -1.22, the bar from there to -1.11
        // and the inner box on to -1. The outputs mirror this, which is why their rows start two
        // margins in.
        c.rx = c.inputs ? k.x0 + MARGIN : k.x0 + 2 * MARGIN;
        c.rw = k.x1 - k.x0 - 3 * MARGIN;
        c.sx = c.inputs ? k.x1 - 2 * MARGIN : k.x0 + MARGIN;
    } else {
        // A closed stack has one margin on each side of its rows. The connectors take one of them
        // and the bar the opposite one, so inputs have their bar at the right edge and outputs at
        // the left.
        c.rx = k.x0 + MARGIN;
        c.rw = k.x1 - k.x0 - 2 * MARGIN;
        c.sx = c.inputs ? k.x1 - MARGIN : k.x0;
    }
    // The outputs of an open material have no connector boxes, so their rows take over that margin
    // and reach the node's edge.
    if (k.material)
        c.rw += MARGIN;
    return c;
}

// The code view of an open code node: between its input and output columns, under its title.
VGRAPH::Code_view_box Vesk_appearance_default::code_box(const Shape& s)
{
    VGRAPH::Code_view_box box;
    // Without inputs there is no input column, and the code starts right at the node's left edge.
    box.x0 = -s.HW + (s.node->inputs().size() == 0 ? 0.0f : s.ui->open_in_param_width);
    box.x1 = s.HW - s.ui->open_out_param_width;
    box.y_top = s.HH - T;
    box.y_bottom = T - s.HH;
    box.scale = s.ui->view_scale;
    box.tx = s.ui->view_translation[0];
    box.ty = s.ui->view_translation[1];
    // Read from the settings on the first call and then kept for the whole run, so a later change
    // of the setting has no effect here. It stays 4 when the setting is not registered.
    static const int tab_size = [] {
        int size = 4;
        VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
        if (settings->is_setting_registered("tab_size"))
            settings->get("tab_size", size);
        return size;
    }();
    box.tab_size = tab_size;
    return box;
}

Vesk_appearance_default::Vesk_appearance_default() = default;

bool Vesk_appearance_default::init(Graphics_window* window)
{
    // The system's selection colours are read here and not at each draw, so a changed colour
    // scheme shows only after another init with a window. Without a window the colours are left as
    // they are and the call still succeeds.
    if (window) {
        const wxColour h = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
        const wxColour t = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
        highlight = Colour(h.Red() / 255.0f, h.Green() / 255.0f, h.Blue() / 255.0f, 1);
        highlight_text = Colour(t.Red() / 255.0f, t.Green() / 255.0f, t.Blue() / 255.0f, 1);
    }
    return true;
}

int Vesk_appearance_default::get_lod(const Graph_node_ui* ui, const Draw_state& state)
{
    // The threshold is read on the first call only. With the default of 0.025 the levels change at
    // 0.025 and 0.04 units per pixel, so 0.01 is level 0, 0.03 level 1 and 0.05 level 2.
    if (lod_t1 < 0) {
        float t = 0.025f;
        VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
        if (settings->is_setting_registered("lod_threshold"))
            settings->get("lod_threshold", t);
        lod_t1 = t;
        lod_t2 = 1.6f * t;
    }
    // A maximized node is drawn at its own size, so the zoom of the canvas must not take away its
    // detail.
    if (ui && ui->open_state == UI::MAXIMIZED)
        return 0;
    // Without a viewport the pixel size counts as 0, which gives full detail.
    const float p = state.viewport ? state.viewport->pixel_size() : 0;
    if (p > lod_t2)
        return 2;
    if (p > lod_t1)
        return 1;
    return 0;
}

bool Vesk_appearance_default::is_group_end(const Preview_variable_data* previous, const Preview_variable_data* row)
{
    // The first row has no predecessor and so gets no gap above it.
    if (!previous)
        return false;
    if (row->is_group())
        return true;
    // Besides the gap above each group heading, a collapsed group is set off from the next row
    // when that row has another root and is not shallower. The rows under an expanded group follow
    // it directly.
    return previous->depth <= row->depth && previous->root_name != row->root_name &&
           previous->is_group() && !previous->show_children;
}

float Vesk_appearance_default::get_parameter_stack_height(const Draw_state& state,
                                                          const Graph_node_ui* ui,
                                                          const std::vector<Preview_variable_data*>& rows,
                                                          const char* name, bool* not_found)
{
    const int lod = get_lod(ui, state);
    const bool open = ui->open_state != UI::CLOSED;
    // Measures down from the top of the stack to the middle of the named row, or to the end of the
    // rows when no name is given or found. For the second of two plain rows that is 0.11 + 2 *
    // 0.15 - 0.075 = 0.335. Offsets count only for an open node; the scroll of a closed one is for
    // the caller to subtract.
    float total = MARGIN;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Preview_variable_data* r = rows[i];
        if (i > 0 && is_group_end(rows[i - 1], r))
            total += GAP;
        if (open)
            total += r->scroll_offset;
        if (r->show_preview)
            total += open ? r->open_preview_height : r->closed_preview_height;
        // Far away the label rows are not drawn and take no height; only previews add to the
        // stack.
        if (lod == 0)
            total += ROW;
        if (name && r->name == name)
            return total - INSET;
    }
    // The flag is only ever raised, so the caller has to set it to false beforehand. The value
    // returned is then the end of the stack, where wires to an unknown name are led.
    if (name && not_found)
        *not_found = true;
    return total;
}

void Vesk_appearance_default::draw_icon(Graphics_window* window, int icon, float x, float y,
                                        float w, float h)
{
    // The icon is an open state, and the callers pass the state that a click leads to: a closed
    // node shows the OPEN picture on its first button, an open one shows CLOSED.
    switch (icon) {
    case UI::CLOSED:
        window->draw_line(icon_colour, Vec2(x, y), Vec2(x + w, y));
        break;
    case UI::OPEN:
        window->draw_rectangle(Graphics_window::STYLE_SOLID, icon_colour, x, y, 0.7f * w, 0.7f * h, 1);
        window->draw_rectangle(Graphics_window::STYLE_SOLID, icon_colour, x + 0.3f * w, y + 0.3f * w,
                               0.7f * w, 0.7f * h, 1);
        break;
    default:
        window->draw_rectangle(Graphics_window::STYLE_SOLID, icon_colour, x, y, w, h, 1);
        break;
    }
}

void Vesk_appearance_default::draw_graph_node(Graphics_window* window, const Draw_state& state,
                                              const Graph_node* node)
{
    // These tests must come before the Shape, which uses the node's interface data unchecked, and
    // the code below dereferences the viewport.
    if (!window || !node || !UI::from(node) || !state.viewport)
        return;
    const Shape s(state, node);
    const VESKGUI::Viewport& vp = *state.viewport;
    const float px = vp.pixel_size();
    const Vec2 origin = position_of(s.ui);
    Colour bar = bar_source;
    if (s.material)
        bar = bar_material;
    else if (packaged_class(node->get_class()))
        bar = bar_graph;

    if (!s.maximized) {
        // Drawn before the scissor is set and before the body. The part of this thick outline that
        // lies outside the node would otherwise be cut off.
        if (s.ui->selected_state)
            window->draw_rectangle(Graphics_window::STYLE_SOLID, white, -s.HW, -s.HH, s.W, s.H, 10);
        int x, y, w, h;
        // A true result means that nothing of the node is visible, so the drawing ends here. The
        // corners are moved by the node's position first, since the viewport works in canvas
        // coordinates and the rest of the drawing in node-local ones.
        if (vp.clip_rect(vp.to_screen(add(origin, Vec2(-s.HW, -s.HH))),
                         vp.to_screen(add(origin, Vec2(s.HW, s.HH))), x, y, w, h))
            return;
        window->enable_scissor_rect(x, y, w, h);
    }
    if (!s.open)
        window->draw_rectangle(Graphics_window::STYLE_FILLED, closed_body, -s.HW, -s.HH, s.W, s.H, 1);
    else if (s.source)
        window->draw_rectangle(Graphics_window::STYLE_FILLED, white, -s.HW, -s.HH, s.W, s.H, 1);

    if (s.open) {
        if (s.lod == 0) {
            // The code goes first, and the parameter columns are drawn over its sides.
            if (s.source)
                if (VGRAPH::Kvd_node_ui* debug = VGRAPH::Kvd_node_ui::from(s.ui))
                    VGRAPH::draw_code(window, *debug, code_box(s));
            draw_parameter_stack(window, state, s,
                                 Stack{UI::INPUTS, -s.HW, -s.HW + s.ui->open_in_param_width,
                                       T - s.HH, s.HH - T, false, &s.inputs});
            draw_parameter_stack(window, state, s,
                                 Stack{UI::OUTPUTS, s.HW - s.ui->open_out_param_width, s.HW,
                                       T - s.HH, s.HH - T, s.material, &s.outputs});
            if (s.material && !s.materials.empty())
                draw_material_rows(window, state, s);
            // The debug rows continue the output column, so their top depends on the current
            // height of the outputs, including previews and scroll offsets.
            if (s.source)
                if (VGRAPH::Kvd_node_ui* debug = VGRAPH::Kvd_node_ui::from(s.ui))
                    draw_debug_rows(window, state, node, *debug,
                                    debug_column(state, node, s.ui, *debug, s.HW, s.HH - T,
                                                 get_parameter_stack_height(state, s.ui, s.outputs, nullptr, nullptr)));
        }
    } else if (s.lod == 0) {
        // Close up, the outputs lie above the splitter and the inputs below it, each clipped to
        // its own area. The splitter bar is drawn after both, which covers the pixel by which the
        // clip area of a stack is enlarged.
        const float ys = s.split();
        draw_parameter_stack(window, state, s,
                             Stack{UI::OUTPUTS, -s.HW, s.HW, ys + S / 2, s.HH - T, false, &s.outputs});
        draw_parameter_stack(window, state, s,
                             Stack{UI::INPUTS, -s.HW, s.HW, T - s.HH, ys - S / 2, false, &s.inputs});
        window->draw_rectangle(Graphics_window::STYLE_FILLED, bar, -s.HW, ys - S / 2, s.W, S, 1);
        window->draw_line(line_colour, Vec2(-s.HW, ys - S / 2), Vec2(s.HW, ys - S / 2));
        window->draw_line(line_colour, Vec2(-s.HW, ys + S / 2), Vec2(s.HW, ys + S / 2));
    } else {
        // Far away there is no splitter, and only the outputs are drawn, for their previews; they
        // get the whole height between the bars.
        draw_parameter_stack(window, state, s,
                             Stack{UI::OUTPUTS, -s.HW, s.HW, T - s.HH, s.HH - T, false, &s.outputs});
    }
    window->disable_scissor_rect();

    // The bars come after the rows on purpose. A maximized node sets no scissor, so rows scrolled
    // past the top or reaching below the bottom are hidden only by being painted over.
    window->draw_rectangle(Graphics_window::STYLE_FILLED, bar, -s.HW, s.HH - T, s.W, T, 1);
    window->draw_line(line_colour, Vec2(-s.HW, s.HH - T), Vec2(s.HW, s.HH - T));
    // The title ends where the buttons begin; a node too narrow for any of it shows none, as a
    // width of 0 would draw the whole title, across the buttons and past the node.
    const std::string title = blanks_for_underscores(display_name(node));
    const float title_room = s.W - (s.buttons ? 0.4f : 0.1f);
    // With buttons, a node 0.45 wide leaves 0.05 for the title, while at 0.4 the room is 0 and the
    // title is left out.
    if (title_room > 0)
        window->draw_text(Graphics_window::FONT_SANS_SERIF, text_colour, false, title.c_str(),
                          -s.HW + TEXT_INSET, s.HH - T, T, title_room);
    if (s.buttons) {
        // The same distances from the right and upper edges are written as plain numbers in
        // hit_test_graph_node and must be changed together with these. On a node 2 wide and 2 high
        // the buttons span x 0.7 to 0.8 and 0.85 to 0.95, at y 0.85 to 0.95.
        const float by = s.HH - BUTTON_INSET - BUTTON;
        const float open_x = s.HW - 0.3f, max_x = s.HW - BUTTON_INSET - BUTTON;
        const float icon_inset = 0.025f, icon = 0.05f;
        window->draw_rectangle(line_colour, button_fill, open_x, by, BUTTON, BUTTON, 1);
        draw_icon(window, s.open ? UI::CLOSED : UI::OPEN, open_x + icon_inset, by + icon_inset, icon, icon);
        window->draw_rectangle(line_colour, button_fill, max_x, by, BUTTON, BUTTON, 1);
        draw_icon(window, s.maximized ? UI::OPEN : UI::MAXIMIZED, max_x + icon_inset, by + icon_inset,
                  icon, icon);
    }
    window->draw_rectangle(Graphics_window::STYLE_FILLED, bar, -s.HW, -s.HH, s.W, T, 1);
    window->draw_line(line_colour, Vec2(-s.HW, T - s.HH), Vec2(s.HW, T - s.HH));
    window->draw_rectangle(Graphics_window::STYLE_SOLID, border_colour, -s.HW, -s.HH, s.W, s.H, 2);
    (void)px;
}

void Vesk_appearance_default::draw_material_rows(Graphics_window* window, const Draw_state& state, const Shape& s)
{
    // The panel's top depends on the height of the outputs, so it moves when an output preview
    // opens or a row's offset changes. The caller has checked that the node is an open material
    // with component rows.
    const Material_panel panel =
        material_panel_of(s.materials, s.ui, s.HW, s.HH - T,
                          get_parameter_stack_height(state, s.ui, s.outputs, nullptr, nullptr));
    const float x0 = panel.x0, x1 = s.HW, y0 = T - s.HH, y1 = s.HH - T;
    // Clipped to the output column; a panel wholly outside it is not drawn.
    const float top = panel.y0 + MATERIAL_HEADER;
    const float bottom = panel.rows.empty() ? panel.y0 : panel.rows.back().bottom;
    // The column runs from y0 up to y1, so a panel whose bottom is at or above y1, or whose top is
    // at or below y0, has nothing to show.
    if (bottom >= y1 || top <= y0)
        return;
    if (!s.maximized) {
        const VESKGUI::Viewport& vp = *state.viewport;
        int x, y, w, h;
        const Vec2 o = position_of(s.ui);
        if (vp.clip_rect(vp.to_screen(add(o, Vec2(x0, y0))), vp.to_screen(add(o, Vec2(x1, y1))), x, y, w, h))
            return;
        // One pixel more on each side keeps the outlines that run along the edge from being
        // clipped away.
        window->enable_scissor_rect(x - 1, y - 1, w + 2, h + 2);
    }
    // The cast relies on the material flag of the Shape, which is set only for Ambrel classes.
    draw_material_panel(window, state, s.node, *static_cast<const Ambrel_node_class*>(s.node->get_class()), panel);
    if (!s.maximized)
        window->disable_scissor_rect();
}

void Vesk_appearance_default::draw_parameter_stack(Graphics_window* window, const Draw_state& state,
                                                   const Shape& s, const Stack& k)
{
    const VESKGUI::Viewport& vp = *state.viewport;
    // A maximized node uses a fixed pixel size in place of the canvas's, and no scissor, because
    // it does not follow the zoom.
    const float px = s.maximized ? 1.0f / 101.0f : vp.pixel_size();
    if (!s.maximized) {
        int x, y, w, h;
        const Vec2 o = position_of(s.ui);
        if (vp.clip_rect(vp.to_screen(add(o, Vec2(k.x0, k.y0))), vp.to_screen(add(o, Vec2(k.x1, k.y1))),
                         x, y, w, h))
            return;
        window->enable_scissor_rect(x - 1, y - 1, w + 2, h + 2);
    }
    const std::vector<Preview_variable_data*>& rows = *k.rows;
    const Columns columns = columns_of(state, s, k);
    const bool inputs = columns.inputs;
    const bool scroll = columns.scroll;
    const float rx = columns.rx, rw = columns.rw, sx = columns.sx;
    // The node's own parameters supply labels and attachments, while the class's list is used
    // further down only for the inner connectors.
    const Graph_parameter_list& own = inputs ? s.node->inputs() : s.node->outputs();
    const Graph_node_class* c = s.node->get_class();
    const bool interface_boxes = s.open && s.graph && c;
    const Colour scroll_border = s.open ? (s.graph ? Colour(0.2f, 0.2f, 0.2f, 1) : Colour(0.4f, 0.4f, 0.4f, 1))
                                        : Colour(0.6f, 0.6f, 0.6f, 1);
    const Colour scroll_fill = s.open ? (s.graph ? Colour(0.4f, 0.4f, 0.4f, 1) : Colour(0.6f, 0.6f, 0.6f, 1))
                                      : Colour(0.7f, 0.7f, 0.7f, 1);
    // Draws one piece of the scroll bar, from the given top down to the given bottom. Pieces end
    // where a gap or an offset separates rows, so the bar is broken at the same places as the
    // rows. Empty spans, such as the one before the first row, draw nothing.
    auto segment = [&](float top, float bottom) {
        if (!scroll || top <= bottom)
            return;
        window->draw_rectangle(scroll_border, scroll_fill, sx + 2 * px, bottom + px, MARGIN - 4 * px,
                               top - bottom - 2 * px, 1);
    };
    // The cursor is the top edge of the next row and moves down. Adding the scroll of a closed
    // node lifts the stack: at 0.15, one row height, the second row stands where the first stood.
    float cursor = k.y1 - MARGIN;
    if (!s.open && s.lod == 0)
        cursor += s.ui->get_parameter_scroll(k.side);
    float segment_top = cursor;
    for (size_t i = 0; i < rows.size(); ++i) {
        Preview_variable_data* r = rows[i];
        std::string label;
        // Looked up by root name, so a member row such as a component finds its whole parameter.
        // The result can be null, and the code below then draws no connectors.
        const Graph_parameter* p = own.find(r->root_name);
        if (r->is_group())
            label = r->name.size() && r->name[0] == '.' ? r->name.substr(1) : r->name;
        else if (r->get_variable_member_name().empty() && p)
            label = p->get_display_name();
        else
            label = r->name;
        label = blanks_for_underscores(label);
        const bool selected = s.ui->selected_state && s.ui->get_parameter_selected(r->root_name);
        const bool anchor = s.ui->selected_state && r->root_name == s.ui->selection_anchor;
        if (i > 0 && is_group_end(rows[i - 1], r)) {
            segment(segment_top, cursor);
            cursor -= GAP;
            segment_top = cursor;
        }
        // The offset of an open row leaves room above it when positive and pulls the stack up when
        // negative. The bar is closed off before the move, so such room stays without a bar.
        if (s.open && r->scroll_offset != 0) {
            segment(segment_top, cursor);
            cursor -= r->scroll_offset;
            segment_top = cursor;
        }
        // The cursor has passed the lower edge, so the remaining rows are not drawn.
        if (cursor < k.y0)
            break;
        // A nested row without children is moved one step further in, as it has no "+ " or "- " in
        // front of its label.
        const float indent = float(r->depth) * INDENT + (r->depth > 0 && !r->has_children() ? INDENT : 0);
        if (r->has_children())
            label = (r->show_children ? "- " : "+ ") + label;
        const Colour fill = selected ? highlight : (r->is_group() ? group_fill : row_fill);
        const Colour text = selected ? highlight_text : text_colour;
        if (r->show_preview) {
            const float h = s.open ? r->open_preview_height : r->closed_preview_height;
            // The preview comes above the label, and one rectangle frames both. Afterwards the
            // cursor stands at the top of the label row, as it does for a row without a preview.
            cursor -= h;
            window->draw_rectangle(line_colour, fill, rx, cursor - ROW, rw, h + ROW, 1);
            state.render_preview(rx + INSET, cursor + INSET, rw - 2 * INSET, h - 2 * INSET, s.node, r);
            if (s.lod > 0)
                continue;
        } else {
            // Far away a row without a preview is skipped before the cursor moves, in step with
            // get_parameter_stack_height, which gives it no height there.
            if (s.lod > 0)
                continue;
            window->draw_rectangle(line_colour, fill, rx, cursor - ROW, rw, ROW, 1);
            if (anchor)
                window->draw_rectangle(Graphics_window::STYLE_DASHED, line_colour, rx + px, cursor - ROW + px,
                                       rw - 2 * px, ROW - 2 * px, 1);
        }
        const float box_y = cursor - ROW;
        // Draws one connector box beside the current row. The fill shows whether the draw state
        // accepts the connector as an attachment candidate; the dot shows an existing attachment,
        // in white when that attachment is selected.
        auto box = [&](float bx, UI::Element element, bool dot, bool dot_selected) {
            const bool candidate = state.is_attachment_candidate(s.node, element, p);
            window->draw_rectangle(line_colour, candidate ? candidate_fill : row_fill, bx, box_y, MARGIN, ROW, 1);
            if (dot)
                window->draw_point(dot_selected ? white : dot_colour,
                                   Vec2(bx + MARGIN / 2, box_y + ROW / 2), DOT_PIXELS);
        };
        // Group headings stand for no parameter and get no connectors. The outputs of a material
        // get none either, as their rows fill that margin.
        if (!r->is_group() && !(k.material && !inputs) && p) {
            const int index = p->find_attachment_by_member(r->get_variable_member_name());
            bool attached = index >= 0;
            // A collapsed row also shows a dot for attachments of members it hides. Once it is
            // expanded, the member rows show their own, and the parent shows a dot only for an
            // attachment to itself.
            if (!attached && !r->show_children)
                attached = has_child_attachment(*p, r->get_variable_member_name());
            const bool attached_selected =
                index >= 0 && s.ui->get_attachment_selected(p->get_name(), index);
            if (inputs) {
                box(k.x0, UI::ELEM_INPUT, attached, attached_selected);
            } else {
                // The first output of a material's component node gets a dot even without an
                // attachment. This needs a material as owner and a component name on the node.
                const Ambrel_node_class* owner = s.node->get_owner();
                const bool component = i == 0 && owner && owner->is_graph() &&
                                       Ambrel_node_class::is_material_component(s.node->get_name());
                box(k.x1 - MARGIN, UI::ELEM_OUTPUT, attached || component, attached_selected);
            }
            if (interface_boxes) {
                // The inner side of a packaged class has the opposite role: a class input feeds
                // the graph inside and so appears as an interface output, and a class output as an
                // interface input. Attachments are those of the class's parameter, not of the
                // node's.
                const Graph_parameter_list& face = inputs ? c->inputs() : c->outputs();
                if (const Graph_parameter* fp = face.find(r->root_name)) {
                    const bool face_attached = fp->find_attachment_by_member(r->get_variable_member_name()) >= 0;
                    if (inputs)
                        box(k.x1 - MARGIN, UI::ELEM_INTERFACE_OUTPUT, face_attached, false);
                    else
                        box(k.x0, UI::ELEM_INTERFACE_INPUT, face_attached, false);
                }
            }
        }
        // The draw state answers where a dragged parameter would land: 1 puts the mark along the
        // upper edge of this row, 2 along the lower.
        const int drop = state.is_parameter_drop_cursor(s.node, r->name.c_str());
        if (drop == 1)
            window->draw_rectangle(Graphics_window::STYLE_FILLED, line_colour, rx, cursor - 0.03f, rw, 0.03f, 1);
        else if (drop == 2)
            window->draw_rectangle(Graphics_window::STYLE_FILLED, line_colour, rx, cursor - ROW, rw, 0.03f, 1);
        // A label stays within its row: a row too narrow for it shows none (a width of 0 or
        // less would draw the whole label, past the node's edge).
        if (inputs) {
            const float room = rw - TEXT_INSET - indent;
            if (room > 0)
                window->draw_text(Graphics_window::FONT_SANS_SERIF, text, r->is_group(), label.c_str(),
                                  rx + TEXT_INSET + indent, cursor - ROW, ROW, room);
        } else {
            const float tw = window->measure_text(Graphics_window::FONT_SANS_SERIF, label.c_str(), ROW);
            // Output labels end at the right, next to their connector. One too long for its row
            // would start left of it, so the start is held at the row's left edge and the width
            // bounds the rest.
            const float from = std::max(rx, rx + rw - TEXT_INSET - tw - indent);
            const float room = rx + rw - from;
            if (room > 0)
                window->draw_text(Graphics_window::FONT_SANS_SERIF, text, r->is_group(), label.c_str(), from,
                                  cursor - ROW, ROW, room);
        }
        cursor -= ROW;
    }
    // The walk may have ended below the stack, so the last piece of the bar is cut at the lower
    // edge.
    segment(segment_top, std::max(cursor, k.y0));
    window->disable_scissor_rect();
}

UI::Element Vesk_appearance_default::hit_test_parameter_stack(const Vec2& p, const Draw_state& state,
                                                              const Shape& s, const Stack& k,
                                                              int* parameter_index, Preview_variable_data** data,
                                                              Vec2* local)
{
    // Points on the border count as inside. A point outside returns at once and leaves the output
    // arguments as they were.
    if (p.x < k.x0 || p.x > k.x1 || p.y < k.y0 || p.y > k.y1)
        return UI::ELEM_NONE;
    const std::vector<Preview_variable_data*>& rows = *k.rows;
    const Columns columns = columns_of(state, s, k);
    const bool inputs = columns.inputs;
    const bool scroll = columns.scroll;
    const float rx = columns.rx, rw = columns.rw, sx = columns.sx;
    const Graph_node_class* c = s.node->get_class();
    const Graph_parameter_list* class_list = c ? (inputs ? &c->inputs() : &c->outputs()) : nullptr;
    const bool interface_boxes = s.open && s.graph && class_list;
    const UI::Element base_preview = inputs ? UI::ELEM_INPUT_PREVIEW_TOP : UI::ELEM_OUTPUT_PREVIEW_TOP;
    // Follows the same steps as draw_parameter_stack at full detail: margin, scroll of a closed
    // node, gaps, offsets, preview, then label. If one of them changes there, rows answer at
    // places where they are not drawn.
    float cursor = k.y1 - MARGIN;
    if (!s.open && s.lod == 0)
        cursor += s.ui->get_parameter_scroll(k.side);
    for (size_t i = 0; i < rows.size(); ++i) {
        Preview_variable_data* r = rows[i];
        if (i > 0 && is_group_end(rows[i - 1], r))
            cursor -= GAP;
        if (s.open)
            cursor -= r->scroll_offset;
        if (cursor < k.y0)
            return UI::ELEM_NONE;
        const float top = cursor;
        const float ph = r->show_preview ? (s.open ? r->open_preview_height : r->closed_preview_height) : 0;
        const float label_top = top - ph, bottom = label_top - ROW;
        cursor = bottom;
        if (p.y < bottom || p.y > top)
            continue;
        // Fills in the row for any element that belongs to it. The index counts in the class's
        // parameter list, not among the visible rows, so every member of a compound gives the
        // index of its root; headings give -1.
        auto answer = [&](UI::Element e) {
            if (parameter_index)
                *parameter_index = r->is_group() || !class_list ? -1 : class_list->get_index(r->root_name);
            if (data)
                *data = r;
            return e;
        };
        if (ph > 0 && p.y > label_top && p.x >= rx && p.x <= rx + rw) {
            // A border one inset wide on each side of the preview answers as an edge or corner.
            // Inside it, the point is returned as a fraction of the picture, from 0 at the lower
            // left to 1; the small minimum keeps a tiny preview from dividing by zero.
            const bool t = p.y > top - INSET, b = p.y < label_top + INSET;
            const bool right = p.x > rx + rw - INSET, left = p.x < rx + INSET;
            if (!t && !b && !right && !left) {
                if (local)
                    *local = Vec2((p.x - rx - INSET) / std::max(rw - 2 * INSET, 1e-6f),
                                  (p.y - label_top - INSET) / std::max(ph - 2 * INSET, 1e-6f));
                return answer(inputs ? UI::ELEM_INPUT_PREVIEW : UI::ELEM_OUTPUT_PREVIEW);
            }
            return answer(UI::preview_edge(base_preview, t, b, right, left));
        }
        if (p.y <= label_top && p.x >= rx && p.x <= rx + rw) {
            // Here the point is in units from the lower left corner of the label row, not a
            // fraction. On a node 2 wide whose second input spans -0.48 to -0.33, the point (0,
            // -0.4) gives 0.89 and 0.08.
            if (local)
                *local = Vec2(p.x - rx, p.y - bottom);
            return answer(inputs ? UI::ELEM_INPUT_ROW : UI::ELEM_OUTPUT_ROW);
        }
        // Tested only at the height of a row, preview included, so the bar does not answer in the
        // gaps between groups.
        if (scroll && p.x >= sx && p.x <= sx + MARGIN)
            return answer(inputs ? UI::ELEM_INPUT_SCROLL : UI::ELEM_OUTPUT_SCROLL);
        // What is left are the connector boxes, which stand beside the label and not beside the
        // preview.
        if (r->is_group() || k.material || p.y > label_top)
            continue;
        const bool face = interface_boxes && class_list->find(r->root_name);
        // The left box is the connector of an input, or for an output the inner side of a packaged
        // class's interface. The right box below is the reverse. A closed node has no inner side,
        // so that margin falls through to the node itself.
        if (p.x >= k.x0 && p.x <= k.x0 + MARGIN) {
            if (inputs)
                return answer(UI::ELEM_INPUT);
            if (face)
                return answer(UI::ELEM_INTERFACE_INPUT);
        }
        if (p.x >= k.x1 - MARGIN && p.x <= k.x1) {
            if (!inputs)
                return answer(UI::ELEM_OUTPUT);
            if (face)
                return answer(UI::ELEM_INTERFACE_OUTPUT);
        }
    }
    return UI::ELEM_NONE;
}

// Answers are ordered by priority: corners and edges, buttons, then the content, so resizing wins
// over a row at the border. The output arguments are not written for corners, edges and buttons,
// and callers should set them beforehand.
UI::Element Vesk_appearance_default::hit_test_graph_node(const Draw_state& state, const Vec2& p,
                                                         const Graph_node* node, int* parameter_index,
                                                         Preview_variable_data** data, Vec2* local)
{
    const UI* ui = UI::from(node);
    if (!node || !ui)
        return UI::ELEM_NONE;
    {
        // Most nodes lie far from the point: refused before their rows are built. Only a
        // closed node far away takes a height from its rows, never above its stored one plus
        // its output previews, so it is measured in full.
        const int lod = get_lod(ui, state);
        if (ui->open_state != UI::CLOSED || lod == 0) {
            float hw, hh;
            if (ui->open_state == UI::MAXIMIZED) {
                hw = state.maximized_width / 2;
                hh = state.maximized_height / 2;
            } else if (ui->open_state == UI::OPEN) {
                hw = ui->open_width / 2;
                hh = ui->open_height / 2;
            } else {
                hw = ui->width / 2;
                hh = ui->height / 2;
            }
            const float n = (ui->open_state == UI::MAXIMIZED ? 1.0f / 101.0f
                                                             : (state.viewport ? state.viewport->pixel_size() : 0)) *
                            HIT_PIXELS;
            if (p.x < -hw - n || p.x > hw + n || p.y < -hh - n || p.y > hh + n)
                return UI::ELEM_NONE;
        }
    }
    const Shape s(state, node);
    // The tolerance in node units, so it grows as the canvas is zoomed out: at 0.01 units per
    // pixel it is 0.12, which lets a point at 1.05 still hit the right edge of a node with half
    // width 1.
    const float N = (s.maximized ? 1.0f / 101.0f : (state.viewport ? state.viewport->pixel_size() : 0)) *
                    HIT_PIXELS;
    const float HW = s.HW, HH = s.HH;
    if (p.x < -HW - N || p.x > HW + N || p.y < -HH - N || p.y > HH + N)
        return UI::ELEM_NONE;
    if (s.lod == 0) {
        // This corner is far smaller than the other three, because the buttons stand here. At a
        // tolerance of 0.12 it begins 0.012 from the edges, so (0.9, 0.9) on a 2 by 2 node still
        // reaches the maximize button.
        if (p.x > HW - 0.1f * N && p.y > HH - 0.1f * N)
            return UI::ELEM_CORNER_TOP_RIGHT;
        if (p.x < -HW + T && p.y > HH - T)
            return UI::ELEM_CORNER_TOP_LEFT;
        if (p.x > HW - T && p.y < -HH + T)
            return UI::ELEM_CORNER_BOTTOM_RIGHT;
        if (p.x < -HW + T && p.y < -HH + T)
            return UI::ELEM_CORNER_BOTTOM_LEFT;
        // Comes after the corners, which overlap the edges and would otherwise never be found
        // along them.
        if (p.y > HH - 0.1f * N)
            return UI::ELEM_EDGE_TOP;
        if (p.y < 0.1f * N - HH)
            return UI::ELEM_EDGE_BOTTOM;
    }
    if (p.x > HW - 0.1f * N)
        return UI::ELEM_EDGE_RIGHT;
    if (p.x < 0.1f * N - HW)
        return UI::ELEM_EDGE_LEFT;
    // Far away the corner tests above are skipped, and the lower corners are found here by the
    // tolerance instead. At 0.03 units per pixel that is 0.36.
    if (p.y < N - HH && p.x > HW - N)
        return UI::ELEM_CORNER_BOTTOM_RIGHT;
    if (p.y < N - HH && p.x < N - HW)
        return UI::ELEM_CORNER_BOTTOM_LEFT;
    // These numbers repeat the button places of draw_graph_node.
    if (s.buttons && p.y >= HH - 0.15f && p.y <= HH - 0.05f) {
        if (p.x >= HW - 0.3f && p.x <= HW - 0.2f)
            return UI::ELEM_OPEN_BUTTON;
        if (p.x >= HW - 0.15f && p.x <= HW - 0.05f)
            return UI::ELEM_MAXIMIZE_BUTTON;
    }
    if (s.open) {
        if (s.lod == 0) {
            UI::Element e = hit_test_parameter_stack(
                p, state, s, Stack{UI::INPUTS, -HW, -HW + s.ui->open_in_param_width, T - HH, HH - T, false, &s.inputs},
                parameter_index, data, local);
            if (e == UI::ELEM_NONE)
                e = hit_test_parameter_stack(
                    p, state, s,
                    Stack{UI::OUTPUTS, HW - s.ui->open_out_param_width, HW, T - HH, HH - T, s.material, &s.outputs},
                    parameter_index, data, local);
            if (e != UI::ELEM_NONE)
                return e;
            // The panel lies inside the output column, so it is asked only after the outputs have
            // found no row. The bars are left out because rows scrolled beneath them are not
            // visible.
            if (s.material && !s.materials.empty() && p.y > T - HH && p.y < HH - T) {
                const Material_panel panel = material_panel_of(
                    s.materials, s.ui, HW, HH - T, get_parameter_stack_height(state, s.ui, s.outputs, nullptr, nullptr));
                float at[2];
                const UI::Element row = hit_test_material_panel(panel, p.x, p.y, data, at);
                if (row != UI::ELEM_NONE) {
                    // The fractions in at are passed on only for a preview, the one panel element
                    // whose inner point is used here.
                    if (local && row == UI::ELEM_MATERIAL_PREVIEW)
                        *local = Vec2(at[0], at[1]);
                    return row;
                }
            }
        }
        if (s.source) {
            // Code and debug rows are drawn only at full detail, so far away the pointer is left
            // null and the point falls to the node.
            VGRAPH::Kvd_node_ui* debug = s.lod == 0 ? VGRAPH::Kvd_node_ui::from(s.ui) : nullptr;
            if (debug && p.x > HW - s.ui->open_out_param_width + 0.11f) {
                const VGRAPH::Debug_row_column column = debug_column(
                    state, node, s.ui, *debug, HW, HH - T, get_parameter_stack_height(state, s.ui, s.outputs, nullptr, nullptr));
                float at[2];
                const UI::Element row = VGRAPH::hit_test_debug_rows(column, p.x, p.y, data, at);
                if (row != UI::ELEM_NONE) {
                    if (local && row == UI::ELEM_DEBUG_PREVIEW)
                        *local = Vec2(at[0], at[1]);
                    return row;
                }
            }
            int line = -1;
            const UI::Element code = debug && debug->source_text ? VGRAPH::hit_test_code(*debug, code_box(s), p.x, p.y, &line) : UI::ELEM_NONE;
            // For a code line the argument carries the index given by hit_test_code and not that
            // of a parameter, so a caller must look at the returned element before using it.
            if (code == UI::ELEM_CODE_LINE && parameter_index)
                *parameter_index = line;
            return code != UI::ELEM_NONE ? code : UI::ELEM_NODE;
        }
        // Only the area between the bars is the body of a packaged node; the bars themselves still
        // answer as the node.
        if (packaged_class(node->get_class()) && p.y > T - HH && p.y < HH - T)
            return UI::ELEM_NODE_BODY;
        return UI::ELEM_NODE;
    }
    const float ys = s.split();
    if (s.lod == 0 && std::fabs(p.y - ys) <= S / 2)
        return UI::ELEM_SPLITTER;
    // Matches the areas used for drawing: above the splitter close up, the whole height between
    // the bars from afar.
    const Stack out = s.lod == 0 ? Stack{UI::OUTPUTS, -HW, HW, ys + S / 2, HH - T, false, &s.outputs}
                                 : Stack{UI::OUTPUTS, -HW, HW, T - HH, HH - T, false, &s.outputs};
    const UI::Element e = hit_test_parameter_stack(p, state, s, out, parameter_index, data, local);
    if (e != UI::ELEM_NONE) {
        if (s.lod == 0)
            return e;
        // Far away only the previews are visible, so a hit on a label row or connector counts as
        // the node. The range test relies on the preview edges and corners being consecutive
        // values of the enumeration.
        if (e == UI::ELEM_OUTPUT_PREVIEW || (e >= UI::ELEM_OUTPUT_PREVIEW_TOP && e <= UI::ELEM_OUTPUT_PREVIEW_BOTTOM_LEFT))
            return e;
        return UI::ELEM_NODE;
    }
    if (s.lod > 0)
        return UI::ELEM_NODE;
    const UI::Element in = hit_test_parameter_stack(
        p, state, s, Stack{UI::INPUTS, -HW, HW, T - HH, ys - S / 2, false, &s.inputs}, parameter_index, data, local);
    return in != UI::ELEM_NONE ? in : UI::ELEM_NODE;
}

bool Vesk_appearance_default::hit_test_graph_node(const Vec2& min, const Vec2& max, const Graph_node* node)
{
    const UI* ui = UI::from(node);
    if (!ui)
        return false;
    // Only OPEN uses the open size. A maximized node is tested with its closed one, which is the
    // place it keeps on the canvas.
    const bool open = ui->open_state == UI::OPEN;
    const float HW = (open ? ui->open_width : ui->width) / 2;
    const float HH = (open ? ui->open_height : ui->height) / 2;
    // Strict comparisons, so rectangles that only touch do not overlap: a rectangle starting at x
    // = 1 misses a node with half width 1.
    return max.x > -HW && HW > min.x && max.y > -HH && HH > min.y;
}

Vec2 Vesk_appearance_default::get_attachment_point(const Draw_state& state, const Graph_node* node,
                                                   Element element, const char* name, bool* clipped)
{
    if (clipped)
        *clipped = false;
    if (!node || !UI::from(node))
        return Vec2(0, 0);
    const Shape s(state, node);
    // Interface inputs and material inputs belong to the output column, so they count as the right
    // side although their boxes face inwards.
    const bool right_side = element == UI::ELEM_OUTPUT || element == UI::ELEM_INTERFACE_INPUT ||
                            element == UI::ELEM_MATERIAL_INPUT;
    // Far away no connectors are drawn, and wires meet the middle of the left or right side. This
    // is not reported as clipped.
    if (s.lod > 0)
        return Vec2(right_side ? s.HW : -s.HW, 0);
    bool missing = false;
    if (s.open) {
        const bool output_side = element == UI::ELEM_OUTPUT || element == UI::ELEM_INTERFACE_INPUT;
        float g;
        if (element == UI::ELEM_MATERIAL_INPUT) {
            // The connector's middle, down the panel's rows to the named one; a name that is
            // no row leaves the point at the panel's end.
            g = get_parameter_stack_height(state, s.ui, s.outputs, nullptr, nullptr) + 0.05f + MATERIAL_HEADER +
                (s.materials.empty() ? 0.0f : s.materials[0]->scroll_offset);
            missing = true;
            for (const Preview_variable_data* r : s.materials) {
                if (r->show_preview)
                    g += r->open_preview_height;
                g += ROW;
                if (name && r->name == name) {
                    g -= INSET;
                    missing = false;
                    break;
                }
            }
        } else {
            // For the first input of an open node 5 high this is 0.185 below the title bar, which
            // puts the wire at 2.3 - 0.185 = 2.115.
            g = get_parameter_stack_height(state, s.ui, output_side ? s.outputs : s.inputs, name, &missing);
        }
        float y = s.HH - T - g;
        // A row scrolled out of sight leaves its wire at the nearer end of the column and is
        // reported as clipped, so wires do not leave the node's body.
        if (y < T - s.HH) {
            y = T - s.HH;
            missing = true;
        } else if (y > s.HH - T) {
            y = s.HH - T;
            missing = true;
        }
        // The outer connectors lie on the node's sides and the inner ones on the inner edges of
        // the columns. For an open node 5 wide with columns of 1.5, an interface output is at -1.
        float x = -s.HW;
        if (element == UI::ELEM_OUTPUT)
            x = s.HW;
        else if (element == UI::ELEM_INTERFACE_INPUT || element == UI::ELEM_MATERIAL_INPUT)
            x = s.HW - s.ui->open_out_param_width;
        else if (element == UI::ELEM_INTERFACE_OUTPUT)
            x = s.ui->open_in_param_width - s.HW;
        if (clipped)
            *clipped = missing;
        return Vec2(x, y);
    }
    const float ys = s.split();
    if (element == UI::ELEM_INPUT) {
        // Distance below the splitter, less the scroll. The first input at 0.185 scrolled by 0.5
        // gives -0.315; it is held at 0, so the wire meets the top of the stack at -0.07 on a node
        // 2 high.
        float g = get_parameter_stack_height(state, s.ui, s.inputs, name, &missing) - s.ui->input_scroll;
        const float bound = s.HH + ys - T;
        if (g < 0) {
            g = 0;
            missing = true;
        } else if (g > bound) {
            g = bound;
            missing = true;
        }
        if (clipped)
            *clipped = missing;
        return Vec2(-s.HW, ys - S / 2 - g);
    }
    // The outputs are measured from under the title bar in the same way, with the splitter as
    // their lower limit.
    float g = get_parameter_stack_height(state, s.ui, s.outputs, name, &missing) - s.ui->output_scroll;
    const float bound = s.H * s.ui->splitter_position - T;
    if (g < 0) {
        g = 0;
        missing = true;
    } else if (g > bound) {
        g = bound;
        missing = true;
    }
    if (clipped)
        *clipped = missing;
    return Vec2(s.HW, s.HH - T - g);
}

void Vesk_appearance_default::fit_closed_size(Graph_node* node, const std::string& context, float)
{
    UI* ui = UI::from(node);
    if (!ui)
        return;
    std::vector<Preview_variable_data*> in, out;
    ui->build_preview_data_list(context, UI::INPUTS, &in);
    ui->build_preview_data_list(context, UI::OUTPUTS, &out);
    // Output previews make a closed node taller, input previews do not.
    const float O = content_height(out, false, true);
    const float I = content_height(in, false, false);
    // Two inputs and three outputs without previews give 0.54 + 0.52 + 0.67 = 1.73, with the
    // splitter at (0.67 + 0.27) / 1.73. Both stacks then just fit, which is why the scrolls are
    // reset. The width is left alone.
    ui->height = 2 * T + S + I + O;
    ui->splitter_position = (O + T + S / 2) / ui->height;
    ui->input_scroll = ui->output_scroll = 0;
}

void Vesk_appearance_default::fit_opened_size(Graph_node* node, const std::string& context, float)
{
    UI* ui = UI::from(node);
    if (!ui)
        return;
    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list(context, UI::INPUTS, &rows);
    ui->build_preview_data_list(context, UI::OUTPUTS, &rows);
    // Takes back the scrolling and the room between rows on both sides. The open width and height
    // are not changed.
    for (Preview_variable_data* r : rows)
        r->scroll_offset = 0;
}

float Vesk_appearance_default::get_child_parameters_size(Graph_node* node, const std::string& context,
                                                         Preview_variable_data* row, Graph_node_ui::Input_output side)
{
    UI* ui = UI::from(node);
    if (!ui || !row)
        return 0;
    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list(context, side, &rows);
    // Found by pointer, so the row must come from the same node, context and side. A row that is
    // not in the list, for instance under a collapsed parent, gives 0.
    const auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end())
        return 0;
    const bool open = ui->open_state != UI::CLOSED;
    float size = 0;
    // Rows are listed parent first, so the descendants are the deeper rows that follow directly.
    // The predecessor read below always exists, as the walk starts one past the row.
    for (auto it = at + 1; it != rows.end() && (*it)->depth > row->depth; ++it) {
        size += ROW;
        if (is_group_end(*(it - 1), *it))
            size += GAP;
        if ((*it)->show_preview)
            size += open ? (*it)->open_preview_height : (*it)->closed_preview_height;
    }
    return size;
}

namespace {

// The offsets of an open node's rows: the first row's negative offset scrolls the stack up,
// positive offsets are room above a row.
void absorb(std::vector<Preview_variable_data*>& rows, size_t from, Preview_variable_data* extra, float& L)
{
    // Uses up an upward scroll of L with the room above the rows, from the top down, and leaves in
    // L what could not be met. Each step lowers the offset and L by the same amount, so the sum of
    // all offsets taken with the scroll stays the same.
    for (size_t i = from; i < rows.size() && L > 0; ++i) {
        float& o = rows[i]->scroll_offset;
        if (o <= 0)
            continue;
        if (o > L) {
            o -= L;
            L = 0;
        } else {
            L -= o;
            o = 0;
        }
    }
    if (L > 0 && extra) {
        float& o = extra->scroll_offset;
        if (o > L) {
            o -= L;
            L = 0;
        } else if (o > 0) {
            L -= o;
            o = 0;
        }
    }
}

// C is the height of the content without offsets, B the sum of the offsets on entry and D the
// visible height. The first row's negative offset is settled first, then the room that no longer
// fits is removed.
void clamp_preview_variable_data_scrolling(std::vector<Preview_variable_data*>& rows, Preview_variable_data* extra, float C, float B,
                                           float D)
{
    if (rows.empty() && !extra)
        return;
    if (!rows.empty() && rows[0]->scroll_offset < 0) {
        float& first = rows[0]->scroll_offset;
        float L = -first;
        first = 0;
        absorb(rows, 1, extra, L);
        // What is left of the scroll is limited to the overflow. Content of 0.52 in a visible 0.6
        // has none, so a scroll of -3 ends at 0.
        if (L > 0)
            first = C > D ? -std::min(L, C - D) : 0;
    }
    // The rows after the stack (a material's panel, a code node's debug column) begin below
    // it at the earliest.
    if (extra && extra->scroll_offset < 0)
        extra->scroll_offset = 0;
    // The overflow with offsets included. With 0.52 of content, offsets summing to 0.1 and 0.6
    // visible, 0.02 is too much, and a row offset of 0.1 shrinks to 0.08.
    float E = C + B - D;
    if (E > 0 && extra && extra->scroll_offset > 0) {
        const float take = std::min(E, extra->scroll_offset);
        extra->scroll_offset -= take;
        E -= take;
    }
    // Room is taken from the last row upwards, so the upper rows keep their places longest. The
    // index is tested before it is lowered, which ends the loop properly with an unsigned type.
    for (size_t i = rows.size(); i-- > 0 && E > 0;) {
        float& o = rows[i]->scroll_offset;
        if (o > 0) {
            const float take = std::min(E, o);
            o -= take;
            E -= take;
        }
    }
    for (Preview_variable_data* r : rows) {
        r->open_preview_height = std::max(r->open_preview_height, Vesk_appearance_default::MIN_PREVIEW);
        r->closed_preview_height = std::max(r->closed_preview_height, Vesk_appearance_default::MIN_PREVIEW);
    }
}

} // namespace

void Vesk_appearance_default::clamp_sizing_and_scrolling(const Draw_state& state, Graph_node* node)
{
    UI* ui = UI::from(node);
    if (!ui)
        return;
    const std::string context = state.get_context(node);
    std::vector<Preview_variable_data*> in, out;
    ui->build_preview_data_list(context, UI::INPUTS, &in);
    ui->build_preview_data_list(context, UI::OUTPUTS, &out);
    const float A = content_height(out, true, true);
    const float C = content_height(out, false, true);
    const float I = content_height(in, false, false);
    float Q = 0, R = 0;
    // Both sums are taken before any offset is changed, because the clamping below expects them as
    // they were on entry.
    for (const Preview_variable_data* r : out)
        Q += r->scroll_offset;
    for (const Preview_variable_data* r : in)
        R += r->scroll_offset;
    const float px = state.viewport ? state.viewport->pixel_size() : 0;
    // At 0.01 units per pixel the smallest width is 0.6. The limit follows the zoom, and without a
    // viewport it is 0.
    ui->width = std::max(ui->width, MIN_WIDTH_PIXELS * px);
    const float columns = ui->open_out_param_width + (node->inputs().size() > 0 ? ui->open_in_param_width : 0);
    ui->open_width = std::max(ui->open_width, columns);
    // Both heights must hold the two bars and the splitter, 0.54 in all. This has to come before
    // the splitter is limited: it keeps H from being 0 and the lower limit from passing the upper
    // one.
    ui->height = std::max(ui->height, 2 * T + S);
    ui->open_height = std::max(ui->open_height, 2 * T + S);
    const float H = ui->height;
    ui->splitter_position = std::max(ui->splitter_position, (T + S / 2) / H);
    ui->splitter_position = std::min(ui->splitter_position, (H - T - S / 2) / H);
    // The room between a bar and the splitter on each side. A positive excess below is the
    // farthest that side may scroll, a negative one is spare room.
    const float out_area = H * ui->splitter_position - T - S / 2;
    const float in_area = H - H * ui->splitter_position - T - S / 2;
    const float out_over = C - out_area, in_over = I - in_area;
    ui->output_scroll = std::min(std::max(ui->output_scroll, 0.0f), std::max(0.0f, out_over));
    ui->input_scroll = std::min(std::max(ui->input_scroll, 0.0f), std::max(0.0f, in_over));
    // The splitter gives one side's spare room to the other, but no more than either needs. At
    // height 1.43 and position 0.5 each side has 0.445; contents of 0.37 and 0.52 leave 0.075
    // spare above and 0.075 missing below, and after the move both fit exactly.
    if (out_over < 0 && in_over > 0)
        ui->splitter_position -= std::min(in_over, -out_over) / H;
    else if (in_over < 0 && out_over > 0)
        ui->splitter_position += std::min(out_over, -in_over) / H;
    float visible = ui->height;
    if (ui->open_state == UI::OPEN)
        visible = ui->open_height;
    else if (ui->open_state == UI::MAXIMIZED)
        visible = state.maximized_height;
    // The material panel and the debug-variable column continue the output column: their
    // rows count to its content, and the first of them takes what the outputs cannot.
    std::vector<Preview_variable_data*> more;
    float open_content = A;
    // A node has either a material panel or a debug column, never both here. The header with its
    // 0.05 of space matches the distance that get_attachment_point adds for material inputs.
    if (material_class(node->get_class())) {
        ui->build_preview_data_list(context, UI::MATERIAL_COMPONENTS, &more);
        if (!more.empty())
            open_content += MATERIAL_HEADER + 0.05f;
    } else if (VGRAPH::Kvd_node_ui* debug = VGRAPH::Kvd_node_ui::from(ui)) {
        debug->build_preview_data_list(context, &more);
        if (!more.empty())
            open_content += ROW;
    }
    // Previews get their smallest height before they are counted, as these rows are not in the
    // lists whose previews are limited in clamp_preview_variable_data_scrolling.
    for (Preview_variable_data* r : more) {
        r->open_preview_height = std::max(r->open_preview_height, MIN_PREVIEW);
        r->closed_preview_height = std::max(r->closed_preview_height, MIN_PREVIEW);
        open_content += ROW + (r->show_preview ? r->open_preview_height : 0.0f);
        Q += r->scroll_offset;
    }
    // The inputs' column lies apart from them: its overflow leaves them alone.
    Preview_variable_data* extra = more.empty() ? nullptr : more.front();
    clamp_preview_variable_data_scrolling(in, nullptr, I, R, visible - 2 * T);
    clamp_preview_variable_data_scrolling(out, extra, open_content, Q, visible - 2 * T);
}

} // namespace VSKIN
} // namespace QV
