// The tree model: tree items under one root that always exists, every item made by an item
// factory, the view told of every change, items named by paths of display names and the
// tree walked depth first with a traversal strategy.
//
//   Vexplore_default_tree_model model;
//   Vexplore_model_index folder;
//   Vexplore_standard_item* item = model.append_row_element_n_peek_data(model.get_root(), folder);
//   item->set_display_name("noise");
//   model.find_node_by_name({"root", "noise"});   // == folder
//
// Indexes the model made for an item that has since been erased are recognised by the item
// registry and refused, so a stale index reads as no item instead of freed memory.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_DEFAULT_TREE_MODEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_DEFAULT_TREE_MODEL_H

#include "prod/veskgui/itemview/vexplore_viewed_item_model.h"
#include "prod/veskgui/itemview/vexplore_default_tree_item.h"
#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"
#include "preview/shared/vwxhelper/core/vwxhelper_pointer_hash.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_default_tree_model : public Vexplore_viewed_item_model
{
public:
    Vexplore_default_tree_model();
    explicit Vexplore_default_tree_model(std::unique_ptr<Vexplore_item_factory_if> factory);
    // Releases every item still in the tree.
    ~Vexplore_default_tree_model() override;
    Vexplore_default_tree_model(const Vexplore_default_tree_model&) = delete;
    Vexplore_default_tree_model& operator=(const Vexplore_default_tree_model&) = delete;

    Vexplore_model_index get_root() const override;
    Vexplore_model_index get_index(const Vexplore_model_index& parent, int row,
                                   int column) const override;
    Vexplore_model_index get_parent(const Vexplore_model_index& index) const override;
    int get_row_element_count(const Vexplore_model_index& parent) const override;
    bool has_children(const Vexplore_model_index& parent) const override;
    bool is_valid_parent_index(const Vexplore_model_index& index) const override;
    bool is_valid_index(const Vexplore_model_index& parent, int row, int column) const override;
    bool insert_row_element(const Vexplore_model_index& parent, int row, int column,
                            bool flag) override;
    bool append_row_element(const Vexplore_model_index& parent) override;
    // insert_row_element and append_row_element with the new item filled before the view is
    // told of it, so that the view makes its item as it is rather than empty and then again.
    using Item_fill = std::function<void(Vexplore_default_tree_item&)>;
    bool insert_filled_row_element(const Vexplore_model_index& parent, int row, const Item_fill& fill);
    bool append_filled_row_element(const Vexplore_model_index& parent, const Item_fill& fill);
    bool erase_row_element(const Vexplore_model_index& parent, int row, int column) override;
    // Moves the item with its whole subtree below new_parent, before new_row (negative or
    // past the end: last). Refused for the root, for a parent inside the item's own subtree
    // and for items not in the tree. The view sees the item erased and inserted again.
    bool move_row_element(const Vexplore_model_index& index, const Vexplore_model_index& new_parent,
                          int new_row);
    void clear() override;
    Vexplore_standard_item* peek_data(const Vexplore_model_index& index) const override;
    Vexplore_item_selection_model get_item_selection_model() override;
    std::string to_string() const override;
    // Appends a row below parent; its index goes to index. Null when the append fails.
    virtual Vexplore_standard_item* append_row_element_n_peek_data(
        const Vexplore_model_index& parent, Vexplore_model_index& index);

    bool is_valid_index_for_insert(const Vexplore_model_index& parent, int row, int column) const;
    // The invalid index for an item that is not in the tree.
    Vexplore_model_index get_model_index_by_item(const Vexplore_default_tree_item* item) const;
    // peek_data as a tree item: every item of this model is one.
    Vexplore_default_tree_item* peek_tree_item(const Vexplore_model_index& index) const;
    bool is_item_in_tree(const Vexplore_standard_item* item) const;
    std::string get_display_name(const Vexplore_model_index& index) const;
    // From the root down to the index; empty when the index is invalid.
    std::vector<Vexplore_model_index> get_full_path(const Vexplore_model_index& index) const;
    std::vector<std::string> get_full_path_name(const Vexplore_model_index& index) const;
    // The path begins with "root"; among siblings of one name the lowest row wins.
    Vexplore_model_index find_node_by_name(const std::vector<std::string>& path) const;

    // Walks item's subtree depth first: before-hook, children (the stop question asked before
    // each), after-hook. An explicit stack stands in for recursion, so a tree of any depth
    // is walked.
    static void traverse_strategy_depth_first(Vexplore_traverse_strategy_if* strategy,
                                              Vexplore_default_tree_item* item, int depth);
    // Hides from the view every non-folder item not in names; null shows all again.
    void filter_view(const std::vector<std::string>* names);
    void synchronize_model_view();

    Vexplore_default_tree_item* new_tree_node_item();

protected:
    Vexplore_default_tree_item* peek_root_item() const { return m_root; }

private:
    void initialize_set_up_root();
    bool insert_row(const Vexplore_model_index& parent, int row, int column, bool flag,
                    const Item_fill& fill);

    std::unique_ptr<Vexplore_item_factory_if> m_factory;
    Vexplore_default_tree_item* m_root;
    std::unordered_set<const Vexplore_standard_item*,
                       VWXHELPER::Vwxhelper_pointer_hash<const Vexplore_standard_item*>,
                       VWXHELPER::Vwxhelper_pointer_equal_to<const Vexplore_standard_item*>>
        m_item_registry;
};

} // namespace VEXPLORE
} // namespace QV

#endif
