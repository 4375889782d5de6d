/*
 * Places, hit tests and draws the list of material components in a node. layout_material_panel
 * stacks the rows into boxes, and both hit_test_material_panel and draw_material_panel work from
 * those boxes, so what is clicked matches what is drawn. Larger y is higher up: rows run down from
 * y0 and the header sits above it. The boxes point to the caller's row data, which must outlive
 * the panel, and a changed preview height needs a new layout.
 */
#include "prod/veskgui/vskin/material_panel.h"

#include "prod/veskgui/gwindow/graphics_window.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <algorithm>

namespace QV {
namespace VSKIN {

using VESKGUI::Colour;
using VESKGUI::Graphics_window;
typedef Graph_node_ui UI;

namespace {

// The connector column and the scroll bar are each CONNECTOR wide, and together they fill
// ROWS_START: 0.11 + 0.11 = 0.22. Change these together.
const float ROW = 0.15f;
const float INSET = 0.075f;
const float CONNECTOR = 0.11f;
const float ROWS_START = 0.22f;   // connector and scroll bar lie left of the rows

const Colour line_colour(0.1f, 0.1f, 0.1f, 1);
const Colour row_fill(0.9f, 0.9f, 0.9f, 1);
const Colour header_fill(0.8f, 0.85f, 0.8f, 1);
const Colour text_colour(0, 0, 0, 1);
const Colour dot_colour(0.2f, 0.2f, 0.2f, 1);
const Colour scroll_border(0.2f, 0.2f, 0.2f, 1);
const Colour scroll_fill(0.4f, 0.4f, 0.4f, 1);

} // namespace

float material_panel_top(float y_top, float outputs_height, const std::vector<Preview_variable_data*>& rows)
{
    // Gives the header's lower edge, where the first row starts. The scroll offset is read from
    // the first row alone, and a larger one moves the panel down: y_top 0, outputs 0.5 and offset
    // 0.1 give -0.65 less the header height.
    return y_top - outputs_height - 0.05f - (rows.empty() ? 0.0f : rows[0]->scroll_offset) - MATERIAL_HEADER;
}

Material_panel layout_material_panel(const std::vector<Preview_variable_data*>& rows, float x0, float y0, float width)
{
    Material_panel panel;
    panel.x0 = x0;
    panel.y0 = y0;
    panel.width = width;
    float cursor = y0;
    for (Preview_variable_data* r : rows) {
        if (!r)
            continue;
        Material_row_box box;
        box.data = r;
        // A hidden preview counts as 0 and a negative height is raised to 0, so a row is never
        // lower than its label. From y0 = 1, a row with a 0.5 preview spans 1 to 0.35, and a plain
        // row after it 0.35 to 0.2.
        box.preview_height = r->show_preview ? std::max(r->open_preview_height, 0.0f) : 0.0f;
        box.top = cursor;
        box.bottom = cursor - box.preview_height - ROW;
        cursor = box.bottom;
        panel.rows.push_back(box);
    }
    return panel;
}

UI::Element hit_test_material_panel(const Material_panel& panel, float x, float y, Preview_variable_data** data,
                                    float local[2])
{
    // The -1 pair tells the caller that no preview interior was hit; only that case overwrites it.
    if (local)
        local[0] = local[1] = -1;
    const float x0 = panel.x0, right = panel.x0 + panel.width, rows_x = x0 + ROWS_START;
    if (x < x0 || x > right)
        return UI::ELEM_NONE;
    for (const Material_row_box& r : panel.rows) {
        // Both comparisons are strict, so a point on the edge shared by two rows belongs to the
        // upper one, which comes first.
        if (y > r.top || y < r.bottom)
            continue;
        // Set for a hit anywhere in the row's height, even where the connector column gives
        // ELEM_NONE, and left untouched when no row matches.
        if (data)
            *data = r.data;
        const float label_top = r.bottom + ROW;
        if (x < x0 + CONNECTOR)
            // The connector sits beside the label only.
            return y <= label_top ? UI::ELEM_MATERIAL_INPUT : UI::ELEM_NONE;
        if (x < rows_x)
            return UI::ELEM_MATERIAL_SCROLL;
        if (y <= label_top || r.preview_height <= 0)
            return UI::ELEM_MATERIAL_ROW;
        // A band INSET wide along each side of the preview acts as its border. For a row from 1 to
        // 0.35 the label ends at 0.5, so the bands lie above 0.925 and below 0.575.
        const bool t = y > r.top - INSET, b = y < label_top + INSET;
        const bool rt = x > right - INSET, lt = x < rows_x + INSET;
        if (!t && !b && !rt && !lt) {
            if (local) {
                // Runs from 0 at the left and bottom to 1 at the right and top; in the row above,
                // y = 0.75 gives 0.175 / 0.35 = 0.5. The lower bound avoids dividing by zero when
                // the bands leave no interior.
                local[0] = (x - rows_x - INSET) / std::max(right - rows_x - 2 * INSET, 1e-6f);
                local[1] = (y - label_top - INSET) / std::max(r.preview_height - 2 * INSET, 1e-6f);
            }
            return UI::ELEM_MATERIAL_PREVIEW;
        }
        return UI::preview_edge(UI::ELEM_MATERIAL_PREVIEW_TOP, t, b, rt, lt);
    }
    return UI::ELEM_NONE;
}

std::string material_row_label(const Preview_variable_data& row)
{
    // For display only: "base_color" shows as "base color", while lookups such as find_node keep
    // using the raw name.
    std::string label = row.name;
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
}

void draw_material_panel(Graphics_window* window, const Draw_state& state, const COMPILER::Graph_node* node,
                         const COMPILER::Ambrel_node_class& material, const Material_panel& panel)
{
    if (!window)
        return;
    const float x0 = panel.x0, w = panel.width, rows_x = x0 + ROWS_START, row_width = w - ROWS_START;
    // Without a viewport the pixel size is 0, and the scroll bar is then drawn without its gaps.
    const float px = state.viewport ? state.viewport->pixel_size() : 0.0f;
    window->draw_rectangle(line_colour, header_fill, x0, panel.y0, w, MATERIAL_HEADER, 1);
    window->draw_text(Graphics_window::FONT_SANS_SERIF, text_colour, false, "Material Components", x0 + 0.12f,
                      panel.y0, 0.9f * MATERIAL_HEADER, 0);
    for (const Material_row_box& r : panel.rows) {
        window->draw_rectangle(line_colour, row_fill, rows_x, r.bottom, row_width, r.top - r.bottom, 1);
        window->draw_rectangle(line_colour, row_fill, x0, r.bottom, CONNECTOR, ROW, 1);
        // Uses the same INSET as the hit test, so the image covers just the area reported as
        // preview interior.
        if (r.preview_height > 0)
            state.render_preview(rows_x + INSET, r.bottom + ROW + INSET, row_width - 2 * INSET,
                                 r.preview_height - 2 * INSET, node, r.data);
        const std::string label = material_row_label(*r.data);
        const float tw = window->measure_text(Graphics_window::FONT_SANS_SERIF, label.c_str(), ROW);
        // Right-aligned 0.1 from the edge, but never starting left of the rows: with x0 = 0 and w
        // = 2, a width of 0.5 starts at 1.4, while 1.8 would start at 0.1 and is moved to 0.22.
        window->draw_text(Graphics_window::FONT_SANS_SERIF, text_colour, false, label.c_str(),
                          std::max(rows_x, x0 + w - 0.1f - tw), r.bottom, ROW, 0);
        if (material.find_node(r.data->name))
            window->draw_point(dot_colour, Vec2(x0 + CONNECTOR / 2, r.bottom + ROW / 2), 6);
    }
    // The empty test must come first, as back() on an empty vector is undefined. The bar spans the
    // full height of the rows.
    if (!panel.rows.empty() && panel.y0 > panel.rows.back().bottom)
        window->draw_rectangle(scroll_border, scroll_fill, x0 + CONNECTOR + 2 * px, panel.rows.back().bottom + px,
                               CONNECTOR - 4 * px, panel.y0 - panel.rows.back().bottom - 2 * px, 1);
}

} // namespace VSKIN
} // namespace QV
