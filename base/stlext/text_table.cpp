/*
 * Lays out a table's items with a moving cursor and turns them into text. One function, render(),
 * does both the measuring and the drawing, so the two agree on every position; it calls itself for
 * nested tables, which draw into the same grid at a shifted origin. Items fill a band from left to
 * right, and rule rows close a band and start the next one below. get_string() measures first,
 * allocates a grid of that size and then draws into it.
 */
#include "base/stlext/text_table.h"

#include <algorithm>

namespace QV {
namespace ASCIIART {

namespace {

// Does no clipping: the grid must have been sized by a measuring pass. Widening the row to long
// keeps the offset from overflowing int.
void draw_text(char* target, int stride, int row, int column, const std::string& text)
{
    char* out = target + static_cast<long>(row) * stride + column;
    for (char c : text)
        *out++ = c;
}

void fill_row(char* target, int stride, int row, int width, char c)
{
    char* out = target + static_cast<long>(row) * stride;
    for (int i = 0; i < width; ++i)
        out[i] = c;
}

} // namespace

std::pair<int, int> Table::render(char* target, int stride) const
{
    // Rule rows span the final width, which a later, wider band may set, so a drawing pass has to
    // measure the whole table first.
    int measured_width = 0;
    if (target)
        measured_width = render(nullptr, stride).first;

    const int title_length = static_cast<int>(m_title.size());
    int width = 0;
    int y = 0;
    if (!m_title.empty()) {
        width = title_length;
        y = 1 + static_cast<int>(m_underline.size());
        if (target) {
            draw_text(target, stride, 0, 0, m_title);
            for (size_t i = 0; i < m_underline.size(); ++i)
                fill_row(target, stride, static_cast<int>(i) + 1, title_length, m_underline[i]);
        }
    }

    int x = 0;             // cursor column
    int band_height = 0;   // rows of the current band so far
    int min_width = 0;
    int gap = 0;
    int column_start = 0;
    int column_rows = 0;   // text cells stacked in the current column
    int column_width = 0;
    int trailing_gap = 0;  // gap after the band's last nested table
    bool pending_gap = false;

    // The gap after a nested table only separates it from a next item, so it does not count at the
    // end of a band: a cursor at 7 with a gap of 1 gives a width of 6.
    auto close_band = [&]() {
        const int band_width = x - (pending_gap ? trailing_gap : 0);
        width = std::max(width, band_width);
    };

    for (const Item_ptr& ptr : m_items) {
        const Base_item& base = *ptr;
        if (const auto* format = dynamic_cast<const Item<Format>*>(&base)) {
            const Format& f = format->get();
            // The kind is a public field that can differ from what the class suggests, so it is
            // tested as well as the type.
            if (f.m_kind != KIND_FORMAT)
                continue;
            // Negative values would move the cursor left of the table's origin and out of
            // the caller's grid.
            min_width = std::max(0, f.m_min_width);
            gap = std::max(0, f.m_gap);
        } else if (const auto* nested = dynamic_cast<const Item<Table>*>(&base)) {
            const Table& t = nested->get();
            if (t.m_kind != KIND_TABLE)
                continue;
            std::pair<int, int> size = t.render(nullptr, stride);
            // The minimum width includes the gap. With minimum 5 and gap 1, a table 1 wide counts
            // as 4 and the cursor moves by 5.
            const int w = std::max(size.first, min_width - gap);
            if (target)
                t.render(target + static_cast<long>(y) * stride + x, stride);
            x += w + gap;
            // Kept apart from gap, since a later Format may change that before the band closes.
            trailing_gap = gap;
            band_height = std::max(band_height, size.second);
            // The next text cell must open a new column to the right instead of stacking under an
            // earlier one.
            column_rows = 0;
            column_width = 0;
            pending_gap = true;
        } else if (const auto* string = dynamic_cast<const Item<Table_string>*>(&base)) {
            const Table_string& s = string->get();
            const int length = static_cast<int>(s.size());
            switch (s.m_kind) {
            case KIND_TEXT:
                if (column_rows == 0)
                    column_start = x;
                // The column is as wide as its widest cell so far, and the cursor is recomputed
                // from the column's start. Cells "a" with gap 0 and "b" with gap 2 give max(1, 3)
                // = 3.
                column_width = std::max({column_width, min_width - gap, length + gap});
                if (target)
                    draw_text(target, stride, y + column_rows, column_start, s);
                ++column_rows;
                band_height = std::max(band_height, column_rows);
                x = column_start + column_width;
                pending_gap = false;
                break;
            case KIND_VERTICAL_RULE:
                if (target)
                    for (int row = y; row < y + band_height; ++row)
                        draw_text(target, stride, row, x, s);
                x += length;
                column_rows = 0;
                column_width = 0;
                pending_gap = false;
                break;
            case KIND_RULE_ROWS:
                // Must run before the cursor and the pending gap are reset, or the width of this
                // band would be lost.
                close_band();
                y += band_height;
                if (target)
                    for (int i = 0; i < length; ++i)
                        fill_row(target, stride, y + i, std::max(measured_width, title_length),
                                 s[i]);
                y += length;
                x = 0;
                band_height = 0;
                column_rows = 0;
                column_width = 0;
                pending_gap = false;
                break;
            default:
                break;
            }
        }
    }
    // The last band has no rule rows after it to close it.
    close_band();
    return std::make_pair(width, y + band_height);
}

std::string Table::get_string() const
{
    const std::pair<int, int> size = render(nullptr, 0);
    const int width = size.first;
    const int height = size.second;
    // With no rows the grid would be empty, and shortening it by one below would wrap the size
    // around.
    if (height == 0)
        return std::string();
    // One extra column holds the newline of each row. Two rows of width 3 take 8 characters, and 7
    // remain once the last newline is cut.
    const int stride = width + 1;
    std::string grid(static_cast<size_t>(height) * stride, ' ');
    for (int row = 0; row < height; ++row)
        grid[static_cast<size_t>(row) * stride + width] = '\n';
    // Drawing stays in the columns below width, so the newlines already placed survive.
    render(&grid[0], stride);
    grid.resize(grid.size() - 1);
    return grid;
}

} // namespace ASCIIART
} // namespace QV
