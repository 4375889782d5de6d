// The flat model: an ordered list of standard items with no root; the invalid index stands
// as the parent of every row. It holds the search results that the list view shows.
//
// Unlike the tree model, it tells its view of a removal after the row is gone.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_DEFAULT_LIST_MODEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_DEFAULT_LIST_MODEL_H

#include "prod/veskgui/itemview/vexplore_viewed_item_model.h"
#include "prod/veskgui/itemview/vexplore_standard_item.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_default_list_model : public Vexplore_viewed_item_model
{
public:
    typedef std::list<std::unique_ptr<Vexplore_standard_item>> Item_list;

    Vexplore_default_list_model() {}
    ~Vexplore_default_list_model() override {}
    Vexplore_default_list_model(const Vexplore_default_list_model&) = delete;
    Vexplore_default_list_model& operator=(const Vexplore_default_list_model&) = delete;

    Vexplore_model_index get_root() const override { return Vexplore_model_index(); }
    Vexplore_model_index get_index(const Vexplore_model_index& parent, int row,
                                   int column) const override;
    Vexplore_model_index get_parent(const Vexplore_model_index&) const override
    {
        return Vexplore_model_index();
    }
    int get_row_element_count(const Vexplore_model_index&) const override { return get_list_size(); }
    bool has_children(const Vexplore_model_index&) const override { return false; }
    bool is_valid_parent_index(const Vexplore_model_index& index) const override;
    bool is_valid_index(const Vexplore_model_index& parent, int row, int column) const override;
    bool insert_row_element(const Vexplore_model_index& parent, int row, int column,
                            bool flag) override;
    bool append_row_element(const Vexplore_model_index& parent) override;
    bool erase_row_element(const Vexplore_model_index& parent, int row, int column) override;
    void clear() override;
    // The list has no flag of its own to pass on: its view is told false.
    void notify_view_insert_row_element(const Vexplore_model_index& parent, int row, int column,
                                        bool flag) override;
    Vexplore_standard_item* peek_data(const Vexplore_model_index& index) const override;
    Vexplore_item_selection_model get_item_selection_model() override;
    std::string to_string() const override;
    virtual Vexplore_standard_item* append_row_element_n_peek_data(
        const Vexplore_model_index& parent, Vexplore_model_index& index);

    int get_list_size() const { return static_cast<int>(m_items.size()); }
    bool is_valid_index_for_insert(const Vexplore_model_index& parent, int row, int column) const;
    std::string get_display_name(const Vexplore_model_index& index) const;
    // The first row holding the item.
    Vexplore_model_index get_model_index_by_item(const Vexplore_standard_item* item) const;
    // "root" and the row's display name.
    std::vector<std::string> get_full_path_name(const Vexplore_model_index& index) const;
    Vexplore_standard_item* peek_list_item_by_row_index(int row) const;
    Item_list::iterator get_nth_list_iterator(int n);
    Item_list::const_iterator get_nth_list_const_iterator(int n) const;
    Vexplore_standard_item* new_list_item() const { return new Vexplore_standard_item; }

private:
    Item_list m_items;
};

} // namespace VEXPLORE
} // namespace QV

#endif
