/*
 * Keeps an ordered list of owned items, addressed by row number in column 0 below the invalid
 * index. Bad arguments are answered with false, null, end or an invalid index, mostly with a log
 * line, and not with an exception. Inserting and erasing change the list first and tell the view
 * afterwards, so the view already meets the new row count. An index carries a row number, so after
 * a change further up it can stand for another item; searching by item pointer gives the present
 * row.
 */
#include "prod/veskgui/itemview/vexplore_default_list_model.h"

#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <iterator>

namespace QV {
namespace VEXPLORE {

namespace {

// Adds no line end, so detail has to bring its own.
void error(const char* operation, const std::string& detail)
{
    vexplore_out(std::string("Error! Vexplore_default_list_model::") + operation + ": " + detail);
}

} // namespace

Vexplore_default_list_model::Item_list::const_iterator
Vexplore_default_list_model::get_nth_list_const_iterator(int n) const
{
    // On an empty list every n is refused here, so std::prev below never steps back from the end
    // of an empty list. The end iterator given on refusal must not be dereferenced.
    if (n < 0 || n >= get_list_size()) {
        error("get_nth_list_iterator", "row_idx out of range\n");
        return m_items.end();
    }
    // A std::list is walked node by node, so the last row is reached from the back in one step:
    // with 1000 rows, row 999 costs one step and row 998 costs 998.
    if (n == get_list_size() - 1)
        return std::prev(m_items.end());
    return std::next(m_items.begin(), n);
}

Vexplore_default_list_model::Item_list::iterator
Vexplore_default_list_model::get_nth_list_iterator(int n)
{
    if (n < 0 || n >= get_list_size()) {
        error("get_nth_list_iterator", "row_idx out of range\n");
        return m_items.end();
    }
    if (n == get_list_size() - 1)
        return std::prev(m_items.end());
    return std::next(m_items.begin(), n);
}

// The list keeps ownership. The pointer holds until its row is erased or the list cleared;
// inserting or erasing other rows does not move the item.
Vexplore_standard_item* Vexplore_default_list_model::peek_list_item_by_row_index(int row) const
{
    if (row < 0 || row >= get_list_size()) {
        error("peek_list_item_by_idx", "row_idx out of range\n");
        return nullptr;
    }
    if (row == get_list_size() - 1)
        return m_items.back().get();
    return std::next(m_items.begin(), row)->get();
}

Vexplore_model_index Vexplore_default_list_model::get_index(const Vexplore_model_index& parent,
                                                            int row, int column) const
{
    if (column != 0) {
        error("get_index", "invalid column element index (must be 0).\n");
        return Vexplore_model_index();
    }
    if (parent.is_valid()) {
        error("get_index", "list model should not have a valid parent.\n");
        return Vexplore_model_index();
    }
    // A row out of range is logged by the lookup but still gives an index, one with a null item.
    // That is why erase_row_element also tests the item pointer.
    return Vexplore_model_index(this, row, 0, peek_list_item_by_row_index(row));
}

bool Vexplore_default_list_model::is_valid_parent_index(const Vexplore_model_index& index) const
{
    if (!index.is_valid())
        return true;
    error("is_valid_parent_index", "no valid parent in this model.\n");
    return false;
}

// Answers without logging, unlike the parent and insert checks.
bool Vexplore_default_list_model::is_valid_index(const Vexplore_model_index& parent, int row,
                                                 int column) const
{
    return !parent.is_valid() && column == 0 && row >= 0 && row < get_list_size();
}

// Allows one row more than is_valid_index, for appending: with 3 rows, 0 to 3 pass while -1 and 4
// are refused. The column is not examined.
bool Vexplore_default_list_model::is_valid_index_for_insert(const Vexplore_model_index& parent,
                                                            int row, int) const
{
    if (parent.is_valid())
        return false;
    if (row < 0 || row > get_list_size()) {
        error("is_valid_index_for_insert", "out of range row index for insert.\n");
        return false;
    }
    return true;
}

bool Vexplore_default_list_model::insert_row_element(const Vexplore_model_index& parent, int row,
                                                     int column, bool)
{
    if (!is_valid_index_for_insert(parent, row, column)) {
        error("insert_row_element", "invalid index.\n");
        return false;
    }
    // The item is owned from the start, so it is freed if the list cannot allocate its node.
    std::unique_ptr<Vexplore_standard_item> item(new_list_item());
    if (row == get_list_size())
        m_items.push_back(std::move(item));
    else
        m_items.insert(std::next(m_items.begin(), row), std::move(item));
    // The item still has its default content when the view hears of it. A caller that fills it
    // afterwards has to send an update notice for the view to learn of that.
    notify_view_insert_row_element(parent, row, column, false);
    return true;
}

bool Vexplore_default_list_model::append_row_element(const Vexplore_model_index& parent)
{
    return insert_row_element(parent, get_list_size(), 0, false);
}

// If the append fails, index is left untouched. Otherwise it is made from the new size: with 2
// rows before, the new row is 2.
Vexplore_standard_item* Vexplore_default_list_model::append_row_element_n_peek_data(
    const Vexplore_model_index& parent, Vexplore_model_index& index)
{
    if (!append_row_element(parent))
        return nullptr;
    index = get_index(parent, get_list_size() - 1, 0);
    return m_items.back().get();
}

bool Vexplore_default_list_model::erase_row_element(const Vexplore_model_index& parent, int row,
                                                    int column)
{
    const Vexplore_model_index index = get_index(parent, row, column);
    // A wrong column or a valid parent has already given an invalid index; the null item catches a
    // row out of range.
    if (!index.is_valid() || !index.peek_internal_pointer())
        return false;
    // Destroys the item, so the pointer inside index dangles from here on. The view is therefore
    // told the parent and row, not this index.
    m_items.erase(get_nth_list_iterator(row));
    notify_view_erase_row_element(parent, row, column);
    return true;
}

void Vexplore_default_list_model::clear()
{
    m_items.clear();
    // Sent once, even if the list was already empty, and with the same arguments as erasing row 0.
    // Only the row count, now 0, shows that everything is gone.
    notify_view_erase_row_element(Vexplore_model_index(), 0, 0);
}

void Vexplore_default_list_model::notify_view_insert_row_element(
    const Vexplore_model_index& parent, int row, int column, bool)
{
    // The base class must be named, as a plain call would come back to this function without end.
    Vexplore_viewed_item_model::notify_view_insert_row_element(parent, row, column, false);
}

// Looks the row up anew and does not use the pointer stored in the index. After row 0 of three is
// erased, an old index for row 1 gives the item that was in row 2, and an old index for row 2 is
// refused as out of range.
Vexplore_standard_item* Vexplore_default_list_model::peek_data(
    const Vexplore_model_index& index) const
{
    if (!index.is_valid()) {
        error("peek_data", "invalid model index.\n");
        return nullptr;
    }
    if (index.peek_model() != this) {
        error("peek_data", "incompatible model. This model does not create this index.\n");
        return nullptr;
    }
    if (!is_valid_index(get_root(), index.get_row_index(), index.get_column_index())) {
        error("peek_data", "model index out of range.\n");
        return nullptr;
    }
    return peek_list_item_by_row_index(index.get_row_index());
}

// Failures come back as text in angle brackets, so the result can be shown but does not by itself
// prove that the item exists.
std::string Vexplore_default_list_model::get_display_name(const Vexplore_model_index& index) const
{
    if (!index.is_valid())
        return "<invalid model index>";
    const Vexplore_standard_item* item = peek_data(index);
    if (!item)
        return "<invalid item>";
    return item->get_display_name();
}

// Compares addresses, not content. Null finds nothing, because each row holds an item, and the
// search walks the list from the front.
Vexplore_model_index Vexplore_default_list_model::get_model_index_by_item(
    const Vexplore_standard_item* item) const
{
    int row = 0;
    for (const auto& entry : m_items) {
        if (entry.get() == item)
            return Vexplore_model_index(this, row, 0, entry.get());
        ++row;
    }
    return Vexplore_model_index();
}

// An empty vector means failure; a good answer has two elements.
std::vector<std::string> Vexplore_default_list_model::get_full_path_name(
    const Vexplore_model_index& index) const
{
    if (!index.is_valid()) {
        error("get_full_path", "invalid midx\n");
        return std::vector<std::string>();
    }
    const int row = index.get_row_index();
    if (row < 0 || row >= get_list_size()) {
        error("get_full_path", "row index out of range.\n");
        return std::vector<std::string>();
    }
    return std::vector<std::string>{"root", peek_list_item_by_row_index(row)->get_display_name()};
}

std::string Vexplore_default_list_model::to_string() const
{
    std::string text;
    int row = 0;
    // Counts rows while walking, which avoids a new walk from the front for each row.
    for (const auto& entry : m_items)
        text += "[" + std::to_string(row++) + "]:" + entry->to_string() + "\n";
    return text;
}

Vexplore_item_selection_model Vexplore_default_list_model::get_item_selection_model()
{
    // Each call makes a new selection object around this model.
    return Vexplore_item_selection_model(this);
}

} // namespace VEXPLORE
} // namespace QV
