// A view that records the notifications its model sends, one text a notification, and holds
// a selection of its own for the selection snapshots.
#ifndef PROD_VESKGUI_ITEMVIEW_TESTS_RECORDING_VIEW_H
#define PROD_VESKGUI_ITEMVIEW_TESTS_RECORDING_VIEW_H

#include "prod/veskgui/itemview/vexplore_abstract_item_model.h"
#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"
#include "prod/veskgui/itemview/vexplore_standard_item.h"

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace TEST {

inline std::string name_of(const Vexplore_model_index& index)
{
    if (!index.is_valid())
        return "-";
    const Vexplore_standard_item* item = index.peek_internal_pointer();
    return item ? item->get_display_name() : "?";
}

class Recording_view : public Vexplore_abstract_item_view
{
public:
    // When set, an erase notification also records the name of the leaving item, read from
    // the model while the notification runs.
    explicit Recording_view(Vexplore_abstract_item_model* model = nullptr) : m_model(model) {}

    void update_insert_row_element(const Vexplore_model_index& parent, int row, int column,
                                   bool flag) override
    {
        std::string text = "insert " + name_of(parent) + " " + std::to_string(row) + " " +
                           std::to_string(column) + (flag ? " t" : " f");
        if (m_model && m_model->is_valid_parent_index(parent))
            text += " " + name_of(m_model->get_index(parent, row, 0));
        events.push_back(text);
    }
    void update_erase_row_element(const Vexplore_model_index& parent, int row, int column) override
    {
        std::string text = "erase " + name_of(parent) + " " + std::to_string(row) + " " +
                           std::to_string(column);
        if (m_model && parent.is_valid())
            text += " " + name_of(m_model->get_index(parent, row, 0));
        events.push_back(text);
    }
    void update_update_row_element(const Vexplore_model_index& index) override
    {
        events.push_back("update " + name_of(index));
    }
    int get_current_selection_vector(std::vector<Vexplore_model_index>& out) override
    {
        out = selection;
        return static_cast<int>(out.size());
    }
    bool set_current_selection_vector(const std::vector<Vexplore_model_index>& in,
                                      bool select) override
    {
        if (select)
            selection.insert(selection.end(), in.begin(), in.end());
        return true;
    }
    void clear_selection() override { selection.clear(); }

    std::vector<std::string> events;
    std::vector<Vexplore_model_index> selection;

private:
    Vexplore_abstract_item_model* m_model;
};

} // namespace TEST
} // namespace VEXPLORE
} // namespace QV

#endif
