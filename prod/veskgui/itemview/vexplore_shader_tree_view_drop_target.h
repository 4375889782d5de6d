// The drop target of the toolbox's folder tree: toolbox entries dragged in this editor are
// copied or moved inside the tree with the shader tree model's commands, into the expanded
// folder under the pointer or beside the shader or collapsed folder there. While a drag
// passes, the folder under the pointer is highlighted when it takes copies.
//
// Only the drag this process is running is taken, and only with exactly the text it carries:
// any other X client can offer data in the same format.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TREE_VIEW_DROP_TARGET_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TREE_VIEW_DROP_TARGET_H

#include "base/attr/dict/dictionary.h"
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"
#include "prod/veskgui/itemview/vexplore_model_index.h"

#include <wx/dnd.h>
#include <wx/treectrl.h>

#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_abstract_item_model;
class Vexplore_shader_tree_model;
class Vexplore_tree_view;

class Vexplore_shader_tree_view_drop_target : public wxDropTarget
{
public:
    explicit Vexplore_shader_tree_view_drop_target(Vexplore_tree_view* tree_view);

    // The shader tree model the tree shows; any other model takes no drop.
    void set_model_ref(Vexplore_abstract_item_model* model) { m_model = model; }
    Vexplore_abstract_item_model* peek_model() const { return m_model; }
    void set_configuration(const CONT::Dictionary& in);
    void get_configuration(CONT::Dictionary& out);
    bool is_use_autoscroll() const { return m_use_autoscroll; }

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
    // The drop itself, on the data object's text.
    wxDragResult process_vexplore_dnd_data_object(wxCoord x, wxCoord y, wxDragResult suggested);
    Vexplore_dnd_data_object* peek_data_object() { return m_data_object; }

    void highlight_drop_target(const wxTreeItemId& item);
    void un_highlight_all_drop_target();
    const std::vector<wxTreeItemId>& peek_highlighted_items() const { return m_highlighted_items; }
    bool can_copy_to(const wxTreeItemId& item) const;
    Vexplore_model_index get_model_index(const wxTreeItemId& item) const;
    void auto_scroll(const wxTreeItemId& item, wxCoord x, wxCoord y);
    wxTreeItemId get_prev_visible(const wxTreeItemId& item) const;

private:
    Vexplore_shader_tree_model* shader_model() const;

    Vexplore_tree_view* m_tree_view;
    Vexplore_abstract_item_model* m_model;
    std::vector<wxTreeItemId> m_highlighted_items;
    Vexplore_dnd_data_object* m_data_object;  // owned by the composite, which the target owns
    CONT::Dictionary m_configuration;
    bool m_use_autoscroll;
};

} // namespace VEXPLORE
} // namespace QV

#endif
