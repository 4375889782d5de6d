/*
 * Turns a code node's source text into rows on the canvas and maps points back to rows. Drawing
 * and hit testing share one geometry: row 1 has its top at (y_top + ty) * scale and each further
 * row lies one scaled CODE_LINE_HEIGHT lower, so a change to the formula in one has to be made in
 * the other. Both skip statements of other files, whose line numbers would mark wrong rows. For
 * the debug-variable rows, layout_debug_rows builds the boxes that hit_test_debug_rows then
 * searches. Canvas y grows upwards.
 */
#include "prod/veskgui/vdebug/code_view.h"

#include "prod/veskgui/gwindow/graphics_window.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace VGRAPH {

using VESKGUI::Colour;
using VESKGUI::Graphics_window;
using VESKGUI::Vec2;

// Walks the text up to and including its terminating zero, so a last line without a line break is
// stored too: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a". Index i holds line i +
// 1.
std::vector<std::string> code_view_lines(const char* text, int tab_size)
{
    std::vector<std::string> lines;
    if (!text || !*text)
        return lines;
    if (tab_size < 1)
        tab_size = 1;
    std::string line;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\0') {
            // A text that ends with a line break has no empty last line to draw.
            if (*p == '\n' || !line.empty())
                lines.push_back(line);
            line.clear();
            if (*p == '\0')
                break;
            continue;
        }
        if (*p == '\r')
            continue;
        if (*p == '\t') {
            // The padding depends on the columns already filled: with a tab size of 4, a tab after
            // "ab" adds two spaces and a tab at column 4 adds four.
            line.append(std::size_t(tab_size - int(line.size() % std::size_t(tab_size))), ' ');
            continue;
        }
        line.push_back(*p);
    }
    return lines;
}

Kvd_node_ui* open_code_view(Graph_node_ui* node_ui)
{
    Kvd_node_ui* debug = Kvd_node_ui::from(node_ui);
    if (debug && node_ui->open_state == Graph_node_ui::CLOSED)
        node_ui->open_state = Graph_node_ui::OPEN;
    return debug;
}

namespace {

// The code view shows the class's own source; statements of files it includes or imports
// carry those files' lines.
bool in_shown_text(const Kvd_node_ui& debug, const Kvd_node_ui::Statement_line_desc& d)
{
    const COMPILER::Source_node_class* c = debug.get_kvd_class();
    // A statement without a file name, or a node without a class, passes, so its line is still
    // marked.
    return d.file.empty() || !c || d.file == c->get_source_file();
}

} // namespace

void draw_code(Graphics_window* window, const Kvd_node_ui& debug, const Code_view_box& b)
{
    if (!window || !debug.source_text)
        return;
    const float s = b.scale;
    const float c = CODE_LINE_HEIGHT;
    const float pitch = c * s;
    // Bottom edge of row 1. With y_top 2, ty 0 and scale 1 it is 1.88, and row 2 has its bottom at
    // 1.76.
    const float m = (b.y_top - c + b.ty) * s;
    const std::vector<std::string> lines = code_view_lines(debug.source_text.get(), b.tab_size);
    auto listed = [&](int line) {
        for (const Kvd_node_ui::Statement_line_desc& d : debug.statements)
            if (d.line == line && in_shown_text(debug, d))
                return true;
        return false;
    };
    const Colour error_fill(1.0f, 0.85f, 0.85f, 1.0f);
    const Colour grey(0.92f, 0.92f, 0.92f, 1.0f);
    const Colour current(0.4f, 1.0f, 0.4f, 1.0f);
    const Colour black(0.0f, 0.0f, 0.0f, 1.0f);
    // The view's scale applies about the node's origin, so its edges scale with it.
    const float top = b.y_top * s, bottom = b.y_bottom * s;
    int drawn = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float base = m - float(i) * pitch;
        if (base + pitch < bottom)
            break;
        ++drawn;
        if (!listed(int(i) + 1))
            window->draw_rectangle(Graphics_window::STYLE_FILLED, grey, b.x0, base, b.x1 - b.x0, pitch, 1);
        else if (debug.has_errors)
            window->draw_rectangle(Graphics_window::STYLE_FILLED, error_fill, b.x0, base, b.x1 - b.x0, pitch, 1);
    }
    if (!debug.statements.empty()) {
        // A negative or too large selection falls back to the first statement, which exists
        // because the list is not empty here.
        const std::size_t at = debug.selected_statement >= 0 && std::size_t(debug.selected_statement) < debug.statements.size()
                                   ? std::size_t(debug.selected_statement)
                                   : 0;
        // A statement of an included or imported file has no line in this text.
        const int line = in_shown_text(debug, debug.statements[at]) ? debug.statements[at].line : 0;
        if (line >= 1 && line <= drawn)
            window->draw_rectangle(Graphics_window::STYLE_FILLED, current, b.x0, m - float(line - 1) * pitch,
                                   b.x1 - b.x0, pitch, 1);
    }
    const float x_t = s * (b.tx + b.x0 + 0.1f + 0.2f);
    // Comes after the row fills and before the numbers: the partly clear white pales the fills in
    // the gutter without covering the digits.
    window->draw_rectangle(Graphics_window::STYLE_FILLED, Colour(1.0f, 1.0f, 1.0f, 0.6f), b.x0, b.y_bottom,
                           x_t - 0.05f * s - b.x0, b.y_top - b.y_bottom, 1);
    window->draw_line(black, Vec2(x_t - 0.05f * s, b.y_bottom), Vec2(x_t - 0.05f * s, b.y_top));
    for (int i = 0; i < drawn; ++i) {
        const float base = m - float(i) * pitch;
        const std::string number = std::to_string(i + 1);
        const float width = window->measure_text(Graphics_window::FONT_COURIER, number.c_str(), pitch);
        window->draw_text(Graphics_window::FONT_COURIER, black, false, number.c_str(), x_t - 0.1f * s - width, base,
                          pitch, 0);
        const std::string& text = lines[std::size_t(i)];
        if (!text.empty() && base < top)
            window->draw_text(Graphics_window::FONT_COURIER, black, false, text.c_str(), x_t, base, pitch, 0);
    }
}

Graph_node_ui::Element hit_test_code(const Kvd_node_ui& debug, const Code_view_box& b, float x, float y, int* index)
{
    if (index)
        *index = -1;
    if (x < b.x0 || x > b.x1 || y < b.y_bottom || y > b.y_top)
        return Graph_node_ui::ELEM_NONE;
    const float pitch = CODE_LINE_HEIGHT * b.scale;
    // Written as a negation so that a NaN pitch is refused along with zero and negative ones
    // before the division.
    if (!(pitch > 0))
        return Graph_node_ui::ELEM_CODE;
    const float from_top = ((b.y_top + b.ty) * b.scale - y) / pitch;
    if (!(from_top >= 0) || from_top > 1e6f)
        return Graph_node_ui::ELEM_CODE;
    const int line = int(std::floor(from_top)) + 1;
    for (std::size_t i = 0; i < debug.statements.size(); ++i)
        if (debug.statements[i].line == line && in_shown_text(debug, debug.statements[i])) {
            if (index)
                *index = int(i);
            return Graph_node_ui::ELEM_CODE_LINE;
        }
    return Graph_node_ui::ELEM_CODE;
}

namespace {

const float DEBUG_ROW = 0.15f;
const float DEBUG_INSET = 0.075f;
const float DEBUG_SCROLL = 0.11f;

} // namespace

Debug_row_column layout_debug_rows(const std::vector<Preview_variable_data*>& rows, float right, float out_width,
                                   float y_top, float outputs_height)
{
    Debug_row_column column;
    column.x = right - out_width + 0.22f;
    column.width = out_width - 0.22f;
    // With y_top 2, outputs 0.5 high and no scrolling the column begins at 1.35; a positive scroll
    // offset lowers it.
    column.top = y_top - (outputs_height + 0.15f) - (rows.empty() ? 0.0f : rows[0]->scroll_offset);
    float cursor = column.top;
    for (Preview_variable_data* r : rows) {
        Debug_row_box box;
        box.data = r;
        box.preview_height = r->show_preview ? std::max(r->open_preview_height, 0.0f) : 0.0f;
        box.top = cursor;
        // A row starting at 1.35 with a preview of height 1 ends at 0.2: the label takes 0.2 to
        // 0.35 and the preview the rest.
        box.bottom = cursor - box.preview_height - DEBUG_ROW;
        cursor = box.bottom;
        column.rows.push_back(box);
    }
    return column;
}

Graph_node_ui::Element hit_test_debug_rows(const Debug_row_column& c, float x, float y, Preview_variable_data** data,
                                           float local[2])
{
    typedef Graph_node_ui UI;
    if (local)
        local[0] = local[1] = -1;
    if (x < c.x - DEBUG_SCROLL || x > c.x + c.width)
        return UI::ELEM_NONE;
    for (const Debug_row_box& r : c.rows) {
        // Neighbouring boxes share an edge; a point on it goes to the upper row, which is met
        // first.
        if (y > r.top || y < r.bottom)
            continue;
        if (data)
            *data = r.data;
        if (x < c.x)
            return UI::ELEM_DEBUG_SCROLL;
        const float label_top = r.bottom + DEBUG_ROW;
        if (y <= label_top || r.preview_height <= 0)
            return UI::ELEM_DEBUG_ROW;
        const bool t = y > r.top - DEBUG_INSET, b = y < label_top + DEBUG_INSET;
        const bool right = x > c.x + c.width - DEBUG_INSET, left = x < c.x + DEBUG_INSET;
        if (!t && !b && !right && !left) {
            if (local) {
                // The image is the preview less its bands, and DEBUG_ROW equals two of them. In a
                // column 1.15 wide, an x half a unit past the left band gives 0.5. The lower bound
                // of the divisors covers boxes no larger than their bands.
                local[0] = (x - c.x - DEBUG_INSET) / std::max(c.width - 2 * DEBUG_INSET, 1e-6f);
                local[1] = (y - label_top - DEBUG_INSET) / std::max(r.preview_height - DEBUG_ROW, 1e-6f);
            }
            return UI::ELEM_DEBUG_PREVIEW;
        }
        return UI::preview_edge(UI::ELEM_DEBUG_PREVIEW_TOP, t, b, right, left);
    }
    return UI::ELEM_NONE;
}

std::string debug_row_label(const Preview_variable_data& row)
{
    if (!row.has_children())
        return row.name;
    return (row.show_children ? "- " : "+ ") + row.name;
}

} // namespace VGRAPH
} // namespace QV
