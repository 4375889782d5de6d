/*
 * Shows a tree model in a wxTreeCtrl and keeps the control in step with it. set_model_ref builds
 * the control's items from the model, and the update methods then apply single insertions,
 * removals and redraws. m_item_id_map ties a model item's pointer to its control item; code that
 * adds or deletes control items has to change the map too, since notifications, selection and
 * scrolling find their item through it. Pictures sit in a cache whose positions double as indices
 * into the control's image list, so a changed cache needs reset_icon_image_list before the control
 * shows it.
 */
#include "prod/veskgui/itemview/vexplore_tree_view.h"

#include "prod/veskgui/itemview/vexplore_icon.h"
#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/bitmap.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace QV {
namespace VEXPLORE {

namespace {

// The label an item shows. Items are made with their label and icon, and only a label or icon
// that differs is set again: the control measures an item each time either is set, with a
// drawing context of its own, where the items it is made with are measured together when it
// next lays itself out.
wxString label_of(const Vexplore_tree_view_itemdata& data)
{
    return wxString::FromUTF8(data.display_name().c_str());
}

// A pre-order walk of the subtree below top, top first, without recursion. Each step is a
// child lookup by cookie: the toolkit's sibling lookups search the parent's whole list, which
// made a walk over a folder of thousands of shaders quadratic.
class Subtree_walk
{
public:
    Subtree_walk(const wxTreeCtrl& tree, const wxTreeItemId& top) : m_tree(tree), m_at(top) {}
    const wxTreeItemId& at() const { return m_at; }
    void advance()
    {
        if (!m_at.IsOk())
            return;
        wxTreeItemIdValue cookie;
        const wxTreeItemId child = m_tree.GetFirstChild(m_at, cookie);
        if (child.IsOk()) {
            // The cookie is kept with the parent because GetNextChild needs it to go on from this
            // child once the child's own subtree is done.
            m_open.emplace_back(m_at, cookie);
            m_at = child;
            return;
        }
        // With no child, the walk goes on at the nearest ancestor that has one left. For a top
        // with children a and b, where a has the child a1, the order is top, a, a1, b: after a1
        // the entry of a is spent and popped, and the entry of top yields b. The siblings of top
        // are not visited, since its parent is not put on the stack.
        while (!m_open.empty()) {
            const wxTreeItemId next = m_tree.GetNextChild(m_open.back().first, m_open.back().second);
            if (next.IsOk()) {
                m_at = next;
                return;
            }
            m_open.pop_back();
        }
        m_at = wxTreeItemId();
    }

private:
    const wxTreeCtrl& m_tree;
    wxTreeItemId m_at;
    std::vector<std::pair<wxTreeItemId, wxTreeItemIdValue>> m_open;
};

// A built-in picture: a filled shape of one colour on a transparent ground.
wxImage built_in_picture(int size, unsigned char r, unsigned char g, unsigned char b,
                         bool folder)
{
    // The pixels are left uninitialised here, as the loop below writes every one of them.
    wxImage image(size, size, false);
    // GetAlpha returns null until the image has an alpha plane, so this comes first.
    image.InitAlpha();
    // Written straight into the picture's planes: a call per pixel and plane took most of the
    // time the tree's start spends on its pictures.
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    // Rows outside and columns inside match the layout of both planes, which is why the pointers
    // can simply move on.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // At size 20 the folder is a body over rows 5 to 17 and columns 2 to 17, with a tab
            // over rows 2 to 4 and columns 2 to 9. At size 80 the disc takes the pixels whose
            // squared distance from (40, 40) is below 1280, a radius of just under 36.
            const bool inside = folder ? (y >= size / 4 && y < size - size / 8 && x >= size / 10 &&
                                          x < size - size / 10) ||
                                             (y >= size / 8 && y < size / 4 && x >= size / 10 &&
                                              x < size / 2)
                                       : (x - size / 2) * (x - size / 2) +
                                                 (y - size / 2) * (y - size / 2) <
                                             (size * size) / 5;
            *rgb++ = r;
            *rgb++ = g;
            *rgb++ = b;
            *alpha++ = inside ? 255 : 0;
        }
    return image;
}

} // namespace

std::string Vexplore_tree_view_itemdata::display_name() const
{
    // The item pointer is followed only after the model confirms that the item is in its tree,
    // because the control's item may outlive the model's.
    return m_model && m_model->is_item_in_tree(m_item) ? m_item->get_display_name()
                                                       : "<invalid item>";
}

Vexplore_model_index Vexplore_tree_view_itemdata::get_model_index() const
{
    // Asked of the model on each call and not stored, because an item's row shifts when siblings
    // before it come or go.
    return m_model ? m_model->get_model_index_by_item(m_item) : Vexplore_model_index();
}

wxColour Vexplore_tree_view_itemdata::get_text_wx_color() const
{
    return m_item ? wxColour(0, 0, 0, 255) : wxColour(0, 255, 255, 255);
}

void Vexplore_tree_view_itemdata::show_item_info(const wxTreeCtrl* tree) const
{
    const wxTreeItemId id = GetId();
    // Without a control or a valid id the three states are printed as 0 and the control is not
    // asked.
    const bool ok = tree && id.IsOk();
    vexplore_out("Item '" + display_name() + "': selected = " +
                 (ok && tree->IsSelected(id) ? "1" : "0") + ", expanded = " +
                 (ok && tree->IsExpanded(id) ? "1" : "0") + " , bold = " +
                 (ok && tree->IsBold(id) ? "1" : "0") + "\n");
}

Vexplore_tree_view::Vexplore_tree_view(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                       const wxSize& size, long style)
    : wxTreeCtrl(parent, id, position, size, style), m_model(nullptr), m_icon_size(20)
{
    set_model_ref(nullptr);
    initialize_icon_image();
    // The list is built from the cache, so the built-in pictures have to be there first.
    reset_icon_image_list();
}

Vexplore_tree_view::~Vexplore_tree_view()
{
    // SetImageList leaves the list with its caller. m_image_list is destroyed before the base
    // class is, so the control has to let go of the list here.
    SetImageList(nullptr);
}

Vexplore_tree_view_itemdata* Vexplore_tree_view::get_itemdata(const wxTreeItemId& id) const
{
    return id.IsOk() ? static_cast<Vexplore_tree_view_itemdata*>(GetItemData(id)) : nullptr;
}

void Vexplore_tree_view::clear_view()
{
    // This also deletes the item data and makes every stored id stale, so the root id and the map
    // have to be emptied along with it.
    DeleteAllItems();
    m_root_id = wxTreeItemId();
    m_item_id_map.clear();
}

void Vexplore_tree_view::set_model_ref(Vexplore_default_tree_model* model)
{
    // The old model's items go first, whatever comes next; a null model leaves the view empty.
    clear_view();
    m_model = model;
    if (!m_model)
        return;
    const Vexplore_model_index root = m_model->get_root();
    Vexplore_default_tree_item* root_item = m_model->peek_tree_item(root);
    auto root_data = std::make_unique<Vexplore_tree_view_itemdata>(m_model, root_item);
    // The label is read into a variable beforehand because the order in which call arguments are
    // evaluated is not fixed: release() could empty root_data before label_of used it. From
    // AddRoot on, the control owns the data.
    const wxString root_label = label_of(*root_data);
    m_root_id = AddRoot(root_label, icon_image_index(root).value_or(-1), -1, root_data.release());
    m_item_id_map[root_item] = m_root_id;
    show_item_state(root, m_root_id);
    add_tree_to_view(root, m_root_id);
}

void Vexplore_tree_view::add_tree_to_view(const Vexplore_model_index& index,
                                          const wxTreeItemId& id)
{
    if (!m_model)
        return;
    // An explicit stack, so that a deep tree does not use up the call stack. Folders are taken
    // last in, first out, but the children of one folder are appended together in row order, so
    // the order among folders does not show in the view.
    std::vector<std::pair<Vexplore_model_index, wxTreeItemId>> pending{{index, id}};
    while (!pending.empty()) {
        const std::pair<Vexplore_model_index, wxTreeItemId> at = pending.back();
        pending.pop_back();
        if (!m_model->has_children(at.first))
            continue;
        const int count = m_model->get_row_element_count(at.first);
        for (int row = 0; row < count; ++row) {
            const Vexplore_model_index child = m_model->get_index(at.first, row, 0);
            Vexplore_default_tree_item* item = m_model->peek_tree_item(child);
            // A row without an item is passed over and the rows after it are still added.
            if (!item)
                continue;
            auto data = std::make_unique<Vexplore_tree_view_itemdata>(m_model, item);
            const wxString label = label_of(*data);
            const wxTreeItemId child_id =
                AppendItem(at.second, label, icon_image_index(child).value_or(-1), -1, data.release());
            m_item_id_map[item] = child_id;
            show_item_state(child, child_id);
            pending.emplace_back(child, child_id);
        }
    }
}

void Vexplore_tree_view::reset_item_state(const Vexplore_model_index& index,
                                          const wxTreeItemId& id)
{
    // The icon is left alone if the id is not valid or the model has no item for the index.
    if (show_item_state(index, id))
        set_icon_treeitem(index, id);
}

bool Vexplore_tree_view::show_item_state(const Vexplore_model_index& index, const wxTreeItemId& id)
{
    if (!id.IsOk()) {
        VWXHELPER::Vwxhelper_log::instance()->out("Vexplore_tree_view: itemid is not OK.\n");
        return false;
    }
    const Vexplore_tree_view_itemdata* data = get_itemdata(id);
    if (data) {
        const wxString label = label_of(*data);
        if (GetItemText(id) != label)
            SetItemText(id, label);
        SetItemTextColour(id, data->get_text_wx_color());
    }
    const Vexplore_standard_item* item = m_model ? m_model->peek_data(index) : nullptr;
    if (!item)
        return false;
    if (item->get_collapsed_state())
        Collapse(id);
    else if (ItemHasChildren(id))
        Expand(id);
    return true;
}

void Vexplore_tree_view::set_icon_treeitem(const Vexplore_model_index& index,
                                           const wxTreeItemId& id)
{
    if (!id.IsOk())
        return;
    const std::optional<int> image = icon_image_index(index);
    // An index without an item gives no picture at all, and the item then keeps the one it has.
    if (image && GetItemImage(id, wxTreeItemIcon_Normal) != *image)
        SetItemImage(id, *image, wxTreeItemIcon_Normal);
}

std::optional<int> Vexplore_tree_view::icon_image_index(const Vexplore_model_index& index)
{
    const Vexplore_standard_item* item = m_model ? m_model->peek_data(index) : nullptr;
    if (!item)
        return std::nullopt;
    std::string name = item->get_icon_id();
    // "noicon" marks an icon that was not set; the node type then picks the picture, with the
    // default shader for everything that is not a folder.
    if (name == "noicon")
        name = item->get_nodetype_id() == "directory" ? "vexplore_icon_folder.xpm"
                                                      : "vtool_icon_default_shader.xpm";
    // At its first use a picture is loaded, cached and put into a rebuilt image list, because the
    // returned index is of use only once the control's own list holds the picture too.
    if (get_icon_image_cache_index(name) < 0) {
        wxImage image;
        if (load_wx_icon_image(name, image)) {
            append_icon_image_to_cache(image, name);
            reset_icon_image_list();
        } else {
            vexplore_out("Error! Vexplore_tree_view::set_icon_treeitem: can not load the icon "
                         "image [" + name + "]. Use unknown shader icon.\n");
            // The name that failed is not cached, so the next request for it tries to load it
            // again. The substitute comes from initialize_icon_image; were it erased from the
            // cache, the result would be -1, which the control takes as no image.
            name = "vtool_icon_no_image.xpm";
        }
    }
    return get_icon_image_cache_index(name);
}

bool Vexplore_tree_view::find_wxitemid(const Vexplore_model_index& index, wxTreeItemId& id) const
{
    // Every item the view adds is entered in the map, so the lookup is by pointer rather than
    // a walk of the whole control on every notification.
    if (!m_root_id.IsOk() || !index.peek_internal_pointer())
        return false;
    const auto found = m_item_id_map.find(index.peek_internal_pointer());
    if (found == m_item_id_map.end())
        return false;
    id = found->second;
    return true;
}

bool Vexplore_tree_view::get_parent(const Vexplore_model_index& index, wxTreeItemId& id) const
{
    return find_wxitemid(index, id);
}

void Vexplore_tree_view::update_insert_row_element(const Vexplore_model_index& parent, int row,
                                                   int column, bool)
{
    wxTreeItemId parent_id;
    if (!m_model || !find_wxitemid(parent, parent_id)) {
        vexplore_out("Error! Vexplore_tree_view::update_insert_row_element: "
                     "can not find parent id.\n");
        return;
    }
    // The view's children are the model's in order, less those filtered out: the new row goes
    // after every child of a lower row. An append, as each shader of a loaded tree is, lands
    // after the last child without a walk past all its siblings.
    size_t position = 0;
    const wxTreeItemId last = GetLastChild(parent_id);
    const Vexplore_tree_view_itemdata* last_data = get_itemdata(last);
    // A parent without children has no last child: last_data is null, and the loop below then
    // leaves the position at 0.
    if (last_data && last_data->get_model_index().get_row_index() < row) {
        position = GetChildrenCount(parent_id, false);
    } else {
        // With rows 0, 1 and 3 shown and row 2 to be inserted, the last child's row 3 is not below
        // 2, so the children are walked: rows 0 and 1 are counted, row 3 ends the loop, and the
        // position is 2.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(parent_id, cookie); child.IsOk();
             child = GetNextChild(parent_id, cookie)) {
            const Vexplore_tree_view_itemdata* data = get_itemdata(child);
            if (data && data->get_model_index().get_row_index() >= row)
                break;
            ++position;
        }
    }
    // The model has to hold the new row already: the item is fetched from there, and the sibling
    // rows compared above are those after the insertion.
    const Vexplore_model_index index = m_model->get_index(parent, row, column);
    Vexplore_default_tree_item* item = m_model->peek_tree_item(index);
    if (!item)
        return;
    auto data = std::make_unique<Vexplore_tree_view_itemdata>(m_model, item);
    const wxString label = label_of(*data);
    const wxTreeItemId id =
        InsertItem(parent_id, position, label, icon_image_index(index).value_or(-1), -1, data.release());
    m_item_id_map[item] = id;
    show_item_state(index, id);
    // The new item may bring a whole subtree with it, so its descendants are added as well.
    add_tree_to_view(index, id);
}

void Vexplore_tree_view::forget_subtree(const wxTreeItemId& id)
{
    // To be run before the control deletes these items, because the map's keys are read from their
    // item data. The model item's pointer serves just as a key and is not followed.
    for (Subtree_walk walk(*this, id); walk.at().IsOk(); walk.advance()) {
        const Vexplore_tree_view_itemdata* data = get_itemdata(walk.at());
        if (data)
            m_item_id_map.erase(data->peek_item());
    }
}

void Vexplore_tree_view::update_erase_row_element(const Vexplore_model_index& parent, int row, int)
{
    if (!parent.is_valid()) {
        vexplore_out("Error! Vexplore_tree_view::update_erase_row_element: "
                     "parent is not valid. no way.\n");
        return;
    }
    wxTreeItemId parent_id;
    if (!find_wxitemid(parent, parent_id)) {
        vexplore_out("Error! Vexplore_tree_view::update_erase_row_element: "
                     "can not find parent id.\n");
        return;
    }
    // The row's item is found through the map of shown items rather than by a walk past its
    // siblings, which made emptying a folder of thousands of shaders quadratic.
    wxTreeItemId child;
    // The row is looked up in the model, so the item must still be there when the view is told of
    // the removal. An item that a filter has already taken from the view is not in the map, and
    // the call then ends without a message.
    const Vexplore_model_index index = m_model ? m_model->get_index(parent, row, 0) : Vexplore_model_index();
    if (!find_wxitemid(index, child) || GetItemParent(child) != parent_id)
        return;
    forget_subtree(child);
    DeleteChildren(child);
    Delete(child);
}

void Vexplore_tree_view::update_update_row_element(const Vexplore_model_index& index)
{
    wxTreeItemId id;
    // Filtered-out items are not in the map and are passed over without a message, since a walk
    // that redraws the whole model meets them too.
    if (find_wxitemid(index, id))
        reset_item_state(index, id);
}

void Vexplore_tree_view::clear_selection()
{
    UnselectAll();
}

bool Vexplore_tree_view::set_item_selection(const Vexplore_model_index& index, bool select)
{
    if (!index.is_valid())
        return false;
    return set_current_selection_vector(std::vector<Vexplore_model_index>{index}, select);
}

bool Vexplore_tree_view::get_item_selection(const Vexplore_model_index& index, bool& selected)
{
    // Set first, so that the caller reads false even when the index is not valid. The return value
    // tells only whether the index could be checked.
    selected = false;
    if (!index.is_valid())
        return false;
    std::vector<Vexplore_model_index> current;
    get_current_selection_vector(current);
    for (const Vexplore_model_index& at : current)
        if (at.equals(index))
            selected = true;
    return true;
}

int Vexplore_tree_view::get_current_selection_vector(std::vector<Vexplore_model_index>& selection)
{
    selection.clear();
    wxArrayTreeItemIds ids;
    GetSelections(ids);
    for (size_t i = 0; i < ids.size(); ++i) {
        // An item without data is left out, so the count returned is that of the indices and not
        // of the selected items.
        const Vexplore_tree_view_itemdata* data = get_itemdata(ids[i]);
        if (data)
            selection.push_back(data->get_model_index());
    }
    return static_cast<int>(selection.size());
}

bool Vexplore_tree_view::set_current_selection_vector(
    const std::vector<Vexplore_model_index>& selection, bool select)
{
    bool ok = true;
    // The selection is not cleared beforehand; clear_selection does that. An index that is not
    // shown is logged and skipped, the others still get their state, and the result is then false.
    for (const Vexplore_model_index& index : selection) {
        wxTreeItemId id;
        if (!find_wxitemid(index, id)) {
            vexplore_out("Error! Vexplore_tree_view::set_selection: "
                         "can not find midx -> tree item id\n");
            ok = false;
            continue;
        }
        SelectItem(id, select);
    }
    return ok;
}

bool Vexplore_tree_view::ensure_visible_model_index(const Vexplore_model_index& index)
{
    wxTreeItemId id;
    if (!index.is_valid() || !find_wxitemid(index, id))
        return false;
    EnsureVisible(id);
    return true;
}

void Vexplore_tree_view::emit_label_edit_event(const Vexplore_model_index& index)
{
    wxTreeItemId id;
    if (!find_wxitemid(index, id)) {
        vexplore_out("Error! Vexplore_tree_view::emit_label_edit_event: can not find such item.\n");
        return;
    }
    EditLabel(id);
}

std::vector<wxTreeItemId> Vexplore_tree_view::find_shaders_by_name(const wxTreeItemId& start,
                                                                   const std::string& name) const
{
    std::vector<wxTreeItemId> found;
    if (!start.IsOk())
        return found;
    const wxString label = wxString::FromUTF8(name.c_str());
    Subtree_walk walk(*this, start);
    // The advance that opens the loop steps over start itself. What counts as a leaf is an item
    // without children in the control, whatever its node type, and labels have to match exactly,
    // case included.
    for (walk.advance(); walk.at().IsOk(); walk.advance())
        if (!ItemHasChildren(walk.at()) && GetItemText(walk.at()) == label)
            found.push_back(walk.at());
    return found;
}

wxTreeItemId Vexplore_tree_view::find_shader_by_name(const wxTreeItemId& start,
                                                     const std::string& name) const
{
    if (!start.IsOk())
        return wxTreeItemId();
    const wxString label = wxString::FromUTF8(name.c_str());
    Subtree_walk walk(*this, start);
    // Folders are matched here as well, unlike in find_shaders_by_name, and the first match in
    // pre-order ends the search; start itself is not considered.
    for (walk.advance(); walk.at().IsOk(); walk.advance())
        if (GetItemText(walk.at()) == label)
            return walk.at();
    return wxTreeItemId();
}

void Vexplore_tree_view::get_path_for_wxitemid(const wxTreeItemId& id,
                                               std::vector<std::string>& path) const
{
    std::vector<std::string> above;
    // Climbing gives the labels from the bottom up, so each goes in at the front. An item b in
    // folder a under root gives root, a, b, and these are put before whatever path already holds:
    // a path of x becomes root, a, b, x.
    for (wxTreeItemId at = id; at.IsOk(); at = GetItemParent(at))
        above.insert(above.begin(), VWXHELPER::from_wx(GetItemText(at)));
    path.insert(path.begin(), above.begin(), above.end());
}

bool Vexplore_tree_view::set_icon_image_size(int size)
{
    // An accepted size reaches the control with the next reset_icon_image_list; a refused one
    // leaves the old size in force.
    if (size >= 8 && size <= 255) {
        m_icon_size = size;
        return true;
    }
    VWXHELPER::Vwxhelper_log::instance()->info(
        "Warning! Vexplore_tree_view::set_icon_image_size: icon image size is out range [" +
        std::to_string(size) + "] is not in [8,256). Ignored.\n");
    return false;
}

void Vexplore_tree_view::initialize_icon_image()
{
    m_icon_images.clear();
    m_icon_index_map.clear();
    // The differing sizes do not matter to the view, as reset_icon_image_list scales every picture
    // to m_icon_size. The names do matter: icon_image_index falls back on three of them.
    append_icon_image_to_cache(built_in_picture(20, 230, 200, 90, true), "vexplore_icon_folder.xpm");
    append_icon_image_to_cache(built_in_picture(20, 200, 170, 70, true),
                               "vexplore_icon_folder_closed.xpm");
    append_icon_image_to_cache(built_in_picture(20, 90, 140, 230, true),
                               "vexplore_icon_system_folder.xpm");
    append_icon_image_to_cache(built_in_picture(20, 70, 110, 200, true),
                               "vexplore_icon_system_folder_closed.xpm");
    append_icon_image_to_cache(built_in_picture(32, 150, 150, 150, true),
                               "vexplore_icon_readonly_folder.xpm");
    append_icon_image_to_cache(built_in_picture(80, 90, 180, 90, false),
                               "vtool_icon_default_shader.xpm");
    append_icon_image_to_cache(built_in_picture(80, 120, 120, 120, false), "vtool_icon_no_shader.xpm");
    append_icon_image_to_cache(built_in_picture(80, 220, 60, 60, false), "vtool_icon_no_image.xpm");
}

void Vexplore_tree_view::reset_icon_image_list()
{
    SetImageList(nullptr);
    std::unique_ptr<wxImageList> list(new wxImageList(m_icon_size, m_icon_size, true, 1));
    for (wxImage& image : m_icon_images) {
        // The scaled picture replaces the cached one, so the next rebuild starts from this size.
        // Adding in cache order keeps the positions in the list equal to the cached indices.
        image = image.Scale(m_icon_size, m_icon_size, wxIMAGE_QUALITY_NORMAL);
        list->Add(wxBitmap(image, -1));
    }
    // The control gets the new list before the move frees the old one, so it does not hold a freed
    // list at any point.
    SetImageList(list.get());
    m_image_list = std::move(list);
}

int Vexplore_tree_view::get_icon_image_cache_index(const std::string& name) const
{
    if (name.empty())
        return -1;
    // A result of -1 means that the name is not cached, which icon_image_index takes as the cue to
    // load it.
    const auto found = m_icon_index_map.find(name);
    return found == m_icon_index_map.end() ? -1 : found->second;
}

bool Vexplore_tree_view::append_icon_image_to_cache(const wxImage& image, const std::string& name)
{
    const std::string prefix = "Error! Vexplore_tree_view::append_icon_image: ";
    if (name.empty()) {
        vexplore_out(prefix + "empty icon id name, can not append.\n");
        return false;
    }
    if (name == "noicon") {
        vexplore_out(prefix + "uninitialized icon id name [noicon], can not append.\n");
        return false;
    }
    if (m_icon_index_map.count(name)) {
        vexplore_out(prefix + "duplicated image id key [" + name + "], ignored.\n");
        return false;
    }
    // Taken before push_back, so the size is the position the picture is about to get: 0 for the
    // first one.
    m_icon_index_map[name] = static_cast<int>(m_icon_images.size());
    m_icon_images.push_back(image);
    return true;
}

bool Vexplore_tree_view::erase_icon_image_from_cache(const std::string& name)
{
    const auto found = m_icon_index_map.find(name);
    if (found == m_icon_index_map.end()) {
        vexplore_out("Error! Vexplore_tree_view::erase_icon_image_from_cache: no such icon image [" +
                     name + "] in the cache.\n");
        return false;
    }
    // Copied because erasing the map entry makes found invalid, while the loop below still needs
    // the position.
    const int position = found->second;
    m_icon_images.erase(m_icon_images.begin() + position);
    m_icon_index_map.erase(found);
    // Pictures behind the erased one move down by one place: with a, b and c at 0, 1 and 2,
    // erasing b leaves a at 0 and puts c at 1. The control's own list stays as it was until
    // reset_icon_image_list is called.
    for (auto& entry : m_icon_index_map)
        if (entry.second > position)
            --entry.second;
    return true;
}

} // namespace VEXPLORE
} // namespace QV
