// The toolbox's folder tree: a toolkit tree control that shows a tree model and follows its
// notifications, read and selected through model indexes, with a cache of named icon images
// from which the control's image list is built.
//
// Every control item carries a Vexplore_tree_view_itemdata that names its model item. The
// record asks the model for the item's index, and the model refuses items it no longer
// holds, so a control item left behind by an erased model item never reads freed memory.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREE_VIEW_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREE_VIEW_H

#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"
#include "prod/veskgui/itemview/vexplore_default_tree_model.h"

#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_tree_view_itemdata : public wxTreeItemData
{
public:
    Vexplore_tree_view_itemdata(const Vexplore_default_tree_model* model,
                                Vexplore_default_tree_item* item)
        : m_model(model), m_item(item)
    {
    }
    // "<invalid item>" for an item the model no longer holds.
    std::string display_name() const;
    // The invalid index for an item the model no longer holds.
    Vexplore_model_index get_model_index() const;
    wxColour get_text_wx_color() const;
    void show_item_info(const wxTreeCtrl* tree) const;
    Vexplore_default_tree_item* peek_item() const { return m_item; }

private:
    const Vexplore_default_tree_model* m_model;
    Vexplore_default_tree_item* m_item;
};

class Vexplore_tree_view : public wxTreeCtrl, public Vexplore_abstract_item_view
{
public:
    Vexplore_tree_view(wxWindow* parent, wxWindowID id, const wxPoint& position,
                       const wxSize& size, long style);
    ~Vexplore_tree_view() override;

    // Discards every item and rebuilds the control from the model.
    void set_model_ref(Vexplore_default_tree_model* model);
    Vexplore_default_tree_model* peek_model_ref() const { return m_model; }
    void clear_view();
    Vexplore_tree_view_itemdata* get_itemdata(const wxTreeItemId& id) const;

    void update_insert_row_element(const Vexplore_model_index& parent, int row, int column,
                                   bool flag) override;
    void update_erase_row_element(const Vexplore_model_index& parent, int row, int column) override;
    void update_update_row_element(const Vexplore_model_index& index) override;
    void clear_selection() override;
    virtual bool set_item_selection(const Vexplore_model_index& index, bool select);
    virtual bool get_item_selection(const Vexplore_model_index& index, bool& selected);
    int get_current_selection_vector(std::vector<Vexplore_model_index>& selection) override;
    bool set_current_selection_vector(const std::vector<Vexplore_model_index>& selection,
                                      bool select) override;

    bool find_wxitemid(const Vexplore_model_index& index, wxTreeItemId& id) const;
    bool get_parent(const Vexplore_model_index& index, wxTreeItemId& id) const;
    bool ensure_visible_model_index(const Vexplore_model_index& index);
    void emit_label_edit_event(const Vexplore_model_index& index);
    // The leaves below start labelled name, depth first.
    std::vector<wxTreeItemId> find_shaders_by_name(const wxTreeItemId& start,
                                                   const std::string& name) const;
    // The first item below start labelled name, folders included.
    wxTreeItemId find_shader_by_name(const wxTreeItemId& start, const std::string& name) const;
    // Puts the labels from the root down to the item in front of path.
    void get_path_for_wxitemid(const wxTreeItemId& id, std::vector<std::string>& path) const;

    int get_icon_image_size() const { return m_icon_size; }
    // 8 to 255.
    bool set_icon_image_size(int size);
    void initialize_icon_image();
    void reset_icon_image_list();
    int get_icon_image_cache_index(const std::string& name) const;
    bool append_icon_image_to_cache(const wxImage& image, const std::string& name);
    bool erase_icon_image_from_cache(const std::string& name);
    void set_icon_treeitem(const Vexplore_model_index& index, const wxTreeItemId& id);
    // The index in the image list of the index's icon, loaded into it when new; none for an
    // index the model does not hold.
    std::optional<int> icon_image_index(const Vexplore_model_index& index);
    void reset_item_state(const Vexplore_model_index& index, const wxTreeItemId& id);
    // Adds the items of the index's whole subtree below id.
    void add_tree_to_view(const Vexplore_model_index& index, const wxTreeItemId& id);

private:
    void forget_subtree(const wxTreeItemId& id);
    // The label, its colour and the expansion of the index's item, all but its icon; false
    // when the item or the index is not there.
    bool show_item_state(const Vexplore_model_index& index, const wxTreeItemId& id);

    Vexplore_default_tree_model* m_model;
    wxTreeItemId m_root_id;
    std::unordered_map<std::string, int> m_icon_index_map;
    std::vector<wxImage> m_icon_images;
    int m_icon_size;
    std::unique_ptr<wxImageList> m_image_list;
    std::map<const Vexplore_standard_item*, wxTreeItemId> m_item_id_map;
};

} // namespace VEXPLORE
} // namespace QV

#endif
