/*
 * Takes toolbox entries dropped on the tree and has the shader tree model copy or move them. While
 * a drag passes, OnDragOver marks the item under the pointer and may scroll. On the drop, OnData
 * clears the mark, fetches the data and hands over to process_vexplore_dnd_data_object, which
 * checks and parses the text, works out a destination folder from the item hit and runs one model
 * command. The tree supplies items and the indexes stored with them; the model decides what is
 * allowed. A shader tree model must be set beforehand, or nothing is highlighted and each drop is
 * refused.
 */
#include "prod/veskgui/itemview/vexplore_shader_tree_view_drop_target.h"

#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "prod/veskgui/itemview/vexplore_util.h"

namespace QV {
namespace VEXPLORE {

namespace {

// Both configuration methods use this key; a dictionary without it leaves the setting as it was.
const char* const AUTOSCROLL_KEY =
    "veskinternal::Vexplore_shader_tree_view_drop_target::is_use_zuext_autoscroll";

void error(const std::string& detail)
{
    vexplore_out("Error! Vexplore_shader_tree_view_drop_target::process_vexplore_dnd_data_object: " +
                 detail);
}

} // namespace

// The composite takes ownership of the data object and the drop target that of the composite, so
// m_data_object stays usable for the target's lifetime and must not be deleted here.
Vexplore_shader_tree_view_drop_target::Vexplore_shader_tree_view_drop_target(Vexplore_tree_view* tree_view)
    : m_tree_view(tree_view), m_model(nullptr), m_data_object(new Vexplore_dnd_data_object),
      m_use_autoscroll(false)
{
    wxDataObjectComposite* composite = new wxDataObjectComposite;
    composite->Add(m_data_object, true);
    SetDataObject(composite);
}

Vexplore_shader_tree_model* Vexplore_shader_tree_view_drop_target::shader_model() const
{
    // Null both when no model is set and when the model is of another type, so callers test the
    // result before use.
    return dynamic_cast<Vexplore_shader_tree_model*>(m_model);
}

void Vexplore_shader_tree_view_drop_target::set_configuration(const CONT::Dictionary& in)
{
    if (!in.is_defined(AUTOSCROLL_KEY))
        return;
    m_use_autoscroll = in.get(AUTOSCROLL_KEY);
    m_configuration.insert(AUTOSCROLL_KEY, CONT::Dictionary_value(std::string(m_use_autoscroll ? "1" : "0")));
}

void Vexplore_shader_tree_view_drop_target::get_configuration(CONT::Dictionary& out)
{
    // Written again here so that the key is present even if set_configuration was never called;
    // the value is then "0".
    m_configuration.insert(AUTOSCROLL_KEY, CONT::Dictionary_value(std::string(m_use_autoscroll ? "1" : "0")));
    out.insert_all(m_configuration);
}

Vexplore_model_index Vexplore_shader_tree_view_drop_target::get_model_index(const wxTreeItemId& item) const
{
    const Vexplore_tree_view_itemdata* data = m_tree_view ? m_tree_view->get_itemdata(item) : nullptr;
    return data ? data->get_model_index() : Vexplore_model_index();
}

bool Vexplore_shader_tree_view_drop_target::can_copy_to(const wxTreeItemId& item) const
{
    const Vexplore_shader_tree_model* model = shader_model();
    return model && item.IsOk() && model->can_cp_to(get_model_index(item));
}

void Vexplore_shader_tree_view_drop_target::un_highlight_all_drop_target()
{
    // Each item leaves the list before it is examined, so the list ends up empty even when an item
    // can no longer be unmarked.
    while (!m_highlighted_items.empty()) {
        const wxTreeItemId item = m_highlighted_items.back();
        m_highlighted_items.pop_back();
        // An item the tree has dropped since is no longer there to unmark.
        if (m_tree_view && item.IsOk() && get_model_index(item).is_valid())
            m_tree_view->SetItemDropHighlight(item, false);
    }
}

void Vexplore_shader_tree_view_drop_target::highlight_drop_target(const wxTreeItemId& item)
{
    // The old mark goes first, so at most one item is marked, and none when the new item takes no
    // copies.
    un_highlight_all_drop_target();
    if (!can_copy_to(item))
        return;
    m_tree_view->SetItemDropHighlight(item, true);
    m_highlighted_items.push_back(item);
}

// Finds the item shown just above. Without a previous sibling that is the parent; otherwise it is
// the last item of the previous sibling's expanded subtree. If that sibling A is open with last
// child C, and C is open with last child D, the result is D.
wxTreeItemId Vexplore_shader_tree_view_drop_target::get_prev_visible(const wxTreeItemId& item) const
{
    if (!item.IsOk() || !m_tree_view)
        return wxTreeItemId();
    wxTreeItemId current = m_tree_view->GetPrevSibling(item);
    if (!current.IsOk())
        return m_tree_view->GetItemParent(item);
    while (m_tree_view->ItemHasChildren(current) && m_tree_view->IsExpanded(current)) {
        const wxTreeItemId last = m_tree_view->GetLastChild(current);
        if (!last.IsOk())
            break;
        current = last;
    }
    return current;
}

// Brings the item and one neighbour into view, so the tree keeps scrolling as the pointer nears an
// edge. With a client height of 300, y = 149 picks the item above and y = 150 the one below.
// GetNextVisible requires an item that is itself visible, hence the IsVisible test.
void Vexplore_shader_tree_view_drop_target::auto_scroll(const wxTreeItemId& item, wxCoord, wxCoord y)
{
    if (!item.IsOk() || !m_tree_view)
        return;
    m_tree_view->EnsureVisible(item);
    const wxTreeItemId neighbour = y < m_tree_view->GetClientSize().GetHeight() / 2
                                       ? get_prev_visible(item)
                                       : (m_tree_view->IsVisible(item) ? m_tree_view->GetNextVisible(item)
                                                                       : wxTreeItemId());
    if (neighbour.IsOk())
        m_tree_view->EnsureVisible(neighbour);
}

wxDragResult Vexplore_shader_tree_view_drop_target::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested)
{
    int flags = 0;
    const wxTreeItemId item = m_tree_view ? m_tree_view->HitTest(wxPoint(x, y), flags) : wxTreeItemId();
    // Over empty space the previous mark stays. The mark does not influence the returned result,
    // which comes from the base class.
    if (item.IsOk())
        highlight_drop_target(item);
    if (m_use_autoscroll)
        auto_scroll(item, x, y);
    return wxDropTarget::OnDragOver(x, y, suggested);
}

wxDragResult Vexplore_shader_tree_view_drop_target::OnData(wxCoord x, wxCoord y, wxDragResult suggested)
{
    un_highlight_all_drop_target();
    // GetData has to run first: it fills the composite, and only then does GetReceivedFormat tell
    // which format arrived.
    if (!GetData())
        return wxDragNone;
    const wxDataObjectComposite* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
    if (composite->GetReceivedFormat().GetId() != "Vexplore_dnd_data_object")
        return wxDragNone;
    return process_vexplore_dnd_data_object(x, y, suggested);
}

// Gives wxDragNone when the drop is refused, and wxDragError when the text cannot be parsed, no
// item is hit or the model's command fails.
wxDragResult Vexplore_shader_tree_view_drop_target::process_vexplore_dnd_data_object(
    wxCoord x, wxCoord y, wxDragResult suggested)
{
    if (suggested != wxDragCopy && suggested != wxDragMove) {
        error("neither copy nor move.\n");
        return wxDragNone;
    }
    const std::string text = m_data_object->get_text_data();
    std::string refusal;
    // The check precedes the parse, so a refused text never reaches the deserializer.
    if (!vexplore_dnd_accept_text(text, refusal)) {
        error("refused: " + refusal + "\n");
        return wxDragNone;
    }
    std::vector<Vexplore_shader_view_pathinfo> dragged;
    if (!deserialize_pathinfo_vector(text, dragged)) {
        error("fail to deserializa the data." + text + "\n");
        return wxDragError;
    }
    int flags = 0;
    const wxTreeItemId item = m_tree_view ? m_tree_view->HitTest(wxPoint(x, y), flags) : wxTreeItemId();
    if (!item.IsOk()) {
        error("invalid item.\n");
        return wxDragError;
    }
    Vexplore_shader_tree_model* model = shader_model();
    if (!model) {
        error("no model resident. no action of DnD.\n");
        return wxDragNone;
    }
    const Vexplore_model_index target_index = get_model_index(item);
    Vexplore_shader_view_pathinfo target;
    if (!model->get_shader_view_pathinfo(target_index, target))
        return wxDragNone;
    for (Vexplore_shader_view_pathinfo& pinfo : dragged) {
        // One dragged entry with the target's own path cancels the whole drop, before the model
        // has been changed.
        if (pinfo.equal_path(target.get_path()))
            return wxDragNone;
        // These two icon names count as placeholders: the icon the model has recorded for the leaf
        // name replaces them, if there is one. Only the local copies change.
        if (pinfo.get_icon_id() == "vtool_icon_default_shader.xpm" || pinfo.get_icon_id() == "noicon") {
            const std::string icon = model->get_icon_for_shader(pinfo.get_leaf_name());
            if (!icon.empty())
                pinfo.set_icon_id(icon);
        }
    }

    Vexplore_shader_view_pathinfo destination;
    int row = 0;
    // An expanded folder receives the entries itself, with row 0 for a move. A shader or collapsed
    // folder passes them to its parent, with its own row: dropped on a collapsed folder at row 3,
    // a move gets the parent and row 3. A copy ignores this row and passes -1.
    if (target.get_nodetype_id() == "directory" && !target.get_collapsed_state()) {
        if (!model->can_cp_to(target_index))
            return wxDragNone;
        destination = target;
    } else {
        const Vexplore_model_index parent = model->get_parent(target_index);
        if (!parent.is_valid())
            return wxDragNone;
        // The row is asked of the model by item, not read from the index stored with the tree
        // item.
        row = model->get_model_index_by_item(model->peek_tree_item(target_index)).get_row_index();
        if (!model->can_cp_to(parent) || !model->get_shader_view_pathinfo(parent, destination))
            return wxDragNone;
    }

    std::string message;
    if (suggested == wxDragCopy) {
        const Vexplore_shader_item_attribute no_flags;
        if (!model->com_cp_toplevel_blocks(dragged, destination, -1, &no_flags, message, true, false)) {
            error(message);
            return wxDragError;
        }
    } else {
        if (!model->com_mv_all_items(dragged, destination, nullptr, message, row, false)) {
            error(message);
            return wxDragError;
        }
        // The hit item may have gone with the move; it is looked up again through the model.
        wxTreeItemId moved;
        // The membership test comes first, so find_wxitemid is not called for an item that has
        // left the model.
        if (model->is_item_in_tree(target_index.peek_internal_pointer()) &&
            m_tree_view->find_wxitemid(target_index, moved)) {
            if (!m_tree_view->IsExpanded(moved))
                m_tree_view->Expand(moved);
        } else {
            // Only reported: the move has already been made, so the drop still counts as done.
            error("can not find such item.\n");
        }
    }
    return suggested;
}

} // namespace VEXPLORE
} // namespace QV
