/*
 * Shows one palette as a collapsible box around a list control and keeps the list, its images and
 * the palette in step. Entries live in m_entries under their lower-case names, each with a view,
 * an index shared by both image lists and its current row. Changes to the entries request a
 * rebuild, which a one-shot timer carries out later; a change of view type or image recreates the
 * list at once. Layout is cached by width, so changes reset m_last_width to -1 before the next
 * set_size_from_width. Drags leave through begin_drag and arrive through Palette_drop_target,
 * which adds a new item to the receiving palette.
 */
#include "prod/veskgui/vtool/views/vtool_palette_frame.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/vtool/views/vtool_collapse_box.h"
#include "prod/veskgui/vtool/views/vtool_palette_listctrl.h"
#include "prod/veskgui/vtool/views/vtool_panel.h"
#include "prod/veskgui/vtool/vtool_dnd.h"
#include "prod/veskgui/vtool/vtool_image_handler.h"
#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace QV {
namespace VTOOL {

namespace {

std::string lower(std::string text)
{
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void warn(int number, const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format; without a
    // log module the warning is dropped.
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::MISC, number, "%s", text);
}

wxBitmap empty_bitmap(const wxSize& size)
{
    // The unique_ptr frees the created bitmap on return; the returned copy stays valid because
    // wxBitmap shares its data by reference count.
    std::unique_ptr<wxBitmap> grey(Image_handler::instance()->create_solid_colored_bitmap(size, wxColour(128, 128, 128), 32));
    return grey ? *grey : wxBitmap(size.x, size.y);
}

// Zero data sorts descending: for a = 1 and b = 3 it returns 1, which puts a behind b. Nonzero
// data sorts ascending.
int compare_list_items(wxIntPtr a, wxIntPtr b, wxIntPtr data)
{
    const int order = data ? -1 : 1;
    return a < b ? order : a > b ? -order : 0;
}

} // namespace

Palette_frame::Palette_frame(Tool_panel* panel, Toolbox* toolbox, Palette* palette)
    : wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), m_panel(panel),
      m_toolbox(toolbox), m_palette(palette)
{
    init(palette ? palette->get_name().c_str() : "", palette && palette->get_collapsed());
}

// A frame made this way has a name but no palette: can_append refuses, append_new_item does
// nothing, and collapsing is reported to the panel under the name.
Palette_frame::Palette_frame(Tool_panel* panel, Toolbox* toolbox, const char* name, bool collapsed)
    : wxPanel(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER), m_panel(panel),
      m_toolbox(toolbox), m_palette(nullptr)
{
    init(name, collapsed);
}

void Palette_frame::init(const char* name, bool collapsed)
{
    m_name = name ? name : "";
    m_box = new Collapse_box(this, box_id, m_name.c_str(), collapsed);
    const wxSize normal = Palette_item_ui::get_normal_bitmap_size(), small = Palette_item_ui::get_small_bitmap_size();
    m_normal_images.reset(new wxImageList(normal.x, normal.y, true, 1));
    m_small_images.reset(new wxImageList(small.x, small.y, true, 1));
    m_timer.reset(new wxTimer(this, timer_id));
    // The timer and box handlers are bound by id, so these ids must match the ones given to the
    // timer and the box above.
    Bind(wxEVT_TIMER, &Palette_frame::on_idle_timer, this, timer_id);
    Bind(COLLAPSE_EVENT, &Palette_frame::on_collapse, this, box_id);
    Bind(POPUP_EVENT, &Palette_frame::on_popup, this, box_id);
    SetMinSize(wxSize(200, 200));
    SetSize(wxSize(200, 200));
    // The window takes ownership of its drop target and deletes it.
    SetDropTarget(new Palette_drop_target(this));
}

Palette_frame::~Palette_frame()
{
    // Stopped first so that no tick runs run_pending on a frame being torn down.
    m_timer->Stop();
    // Lists that were replaced but still wait for the timer also use the image lists, so they go
    // here too.
    for (wxWindow* window : m_retired)
        window->Destroy();
    // The lists refer to the image lists this frame owns.
    if (m_list)
        m_list->Destroy();
}

bool Palette_frame::is_collapsed() const { return m_box && m_box->is_collapsed(); }

// Searches by the row last recorded, which make_list and col_click keep up to date. The view still
// belongs to its entry, so the pointer ends with the next replacement or removal of that entry.
Palette_item_ui* Palette_frame::get_item_ui(int row) const
{
    for (const auto& entry : m_entries)
        if (entry.second.row == row)
            return entry.second.view.get();
    return nullptr;
}

bool Palette_frame::is_default_palette() const { return m_panel && m_panel->get_default_frame() == this; }

bool Palette_frame::can_append(const Palette_item_ui* view) const
{
    if (!m_palette)
        return false;
    return !m_palette->get_item(view ? view->get_item_name().c_str() : "");
}

std::vector<std::string> Palette_frame::item_names() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_entries)
        names.push_back(entry.second.view->get_item_name());
    return names;
}

// Adds an item to the display without touching the palette; append_new_item is the one that
// creates the item in the palette first.
void Palette_frame::append_item(Palette_item* item)
{
    const char* image = m_panel && item ? m_panel->find_image(item->get_node_class()) : nullptr;
    append_item_ui(new Palette_item_ui(item, image));
}

// Takes ownership of the view in every case. Names that differ only in case share one key, so the
// later view replaces the earlier one and keeps its image index.
void Palette_frame::append_item_ui(Palette_item_ui* view)
{
    if (!view)
        return;
    std::unique_ptr<Palette_item_ui> owned(view);
    const std::string key = lower(view->get_item_name());
    // An entry of the same name gives up its images first, so the lists keep one per entry.
    const auto old = m_entries.find(key);
    if (old != m_entries.end()) {
        old->second.view = std::move(owned);
        replace_images(old->second);
        rebuild();
        m_last_width = -1;
        return;
    }
    // Add returns -1 on failure. A grey placeholder then takes the slot, because the index found
    // here is used for the small list as well.
    long image = view->get_normal_bitmap() ? m_normal_images->Add(*view->get_normal_bitmap()) : -1;
    if (image == -1) {
        if (view->get_normal_bitmap())
            warn(4, "Could not add image to list -- using default");
        image = m_normal_images->Add(empty_bitmap(Palette_item_ui::get_normal_bitmap_size()));
    }
    // Exactly one small image is added per entry, whether real or placeholder; a missing one would
    // shift the small icons of later entries against the normal ones.
    if (!view->get_small_bitmap() || m_small_images->Add(*view->get_small_bitmap()) == -1) {
        if (view->get_small_bitmap())
            warn(1, "Could not add image to list -- using default");
        m_small_images->Add(empty_bitmap(Palette_item_ui::get_small_bitmap_size()));
    }
    Entry entry;
    entry.image = image;
    entry.view = std::move(owned);
    m_entries[key] = std::move(entry);
    rebuild();
    // The item count affects the height, so the cached width is dropped to make the next layout
    // compute it again.
    m_last_width = -1;
}

// The given view is just a template and stays with the caller. The palette creates the item, by
// node class if there is one and otherwise by name, and a fresh view is built around it.
void Palette_frame::append_new_item(const Palette_item_ui* view)
{
    if (!m_palette || !view)
        return;
    Palette_item* item = view->get_node_class() ? m_palette->add_item(view->get_node_class())
                                                : m_palette->add_item(view->get_item_name().c_str());
    if (!item)
        return;
    const char* image = m_panel ? m_panel->find_image(item->get_node_class()) : nullptr;
    append_item_ui(new Palette_item_ui(item, image));
}

// Removes the entry from the palette, the map and both image lists. The palette item goes first,
// while the view that points to it still exists, and the image index is copied before erase
// invalidates the iterator.
void Palette_frame::remove(int row)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [row](const std::pair<const std::string, Entry>& e) { return e.second.row == row; });
    if (found == m_entries.end() || !found->second.view)
        return;
    if (m_palette && found->second.view->get_palette_item())
        m_palette->delete_item(found->second.view->get_palette_item());
    const long image = found->second.image;
    m_entries.erase(found);
    if (image >= 0) {
        m_normal_images->Remove(int(image));
        m_small_images->Remove(int(image));
        // Removing an image moves the later ones down by one, so their entries must follow: after
        // removing index 1 from 0, 1, 2, 3, the entries with 2 and 3 become 1 and 2.
        for (auto& entry : m_entries)
            if (entry.second.image > image)
                --entry.second.image;
    }
    rebuild();
    m_last_width = -1;
}

// The row is the one do_popup recorded for the context menu, not the list's own selection; a row
// past the end is ignored.
void Palette_frame::remove_selected()
{
    if (m_popup_row != -1 && m_popup_row < item_count())
        remove(m_popup_row);
}

bool Palette_frame::remove_item(const char* name)
{
    if (!name)
        return false;
    for (const auto& entry : m_entries)
        if (entry.second.view->get_item_name() == name) {
            // remove erases from m_entries, so the loop has to end here rather than advance a dead
            // iterator.
            remove(int(entry.second.row));
            return true;
        }
    return false;
}

// Overwrites the images in place, so the indexes of other entries stay valid. A size without a
// bitmap keeps its previous image.
void Palette_frame::replace_images(Entry& entry)
{
    if (entry.image < 0 || !entry.view)
        return;
    if (entry.view->get_normal_bitmap())
        m_normal_images->Replace(int(entry.image), *entry.view->get_normal_bitmap());
    if (entry.view->get_small_bitmap())
        m_small_images->Replace(int(entry.image), *entry.view->get_small_bitmap());
}

// Compares names with case, unlike the map key, and requests a rebuild if an entry matched.
void Palette_frame::node_class_changed(const char* name, const COMPILER::Graph_node_class* node_class)
{
    if (!name)
        return;
    bool changed = false;
    for (auto& entry : m_entries)
        if (entry.second.view->get_item_name() == name) {
            entry.second.view->set_node_class(node_class);
            replace_images(entry.second);
            changed = true;
        }
    if (changed)
        rebuild();
}

void Palette_frame::node_class_added(const COMPILER::Graph_node_class* node_class)
{
    if (node_class)
        node_class_changed(node_class->get_name().c_str(), node_class);
}

// Returns true once a matching entry has accepted the image, and false if the name is null,
// unknown or the image was refused. The list is recreated directly instead of waiting for rebuild.
bool Palette_frame::image_changed(const char* name, const char* image)
{
    for (auto& entry : m_entries)
        if (name && entry.second.view->get_item_name() == name && entry.second.view->set_image(image)) {
            replace_images(entry.second);
            recreate_from_type(m_view_type);
            return true;
        }
    return false;
}

void Palette_frame::set_view_type(View_type type)
{
    if (type == m_view_type)
        return;
    m_view_type = type;
    recreate_from_type(type);
}

// Requests are merged: ten appends in one go set the same flag and start one timer, so run_pending
// calls build() once for them.
void Palette_frame::rebuild()
{
    m_rebuild_pending = true;
    if (!m_timer->IsRunning())
        m_timer->StartOnce(1);
}

void Palette_frame::recreate_from_type(View_type type)
{
    const long common = wxLC_SINGLE_SEL | wxBORDER_SUNKEN;
    if (type == DETAILS)
        make_list(wxLC_REPORT | common);
    else if (type == ICONS)
        make_list(wxLC_ICON | common);
    else if (type == LIST)
        make_list(wxLC_LIST | common);
    // The list has just been filled from the current entries, so a rebuild still waiting would
    // repeat the work.
    m_rebuild_pending = false;
}

void Palette_frame::make_list(long style)
{
    // The old list is hidden and left for the timer to destroy. A call may come from one of its
    // own event handlers, and destroying it here would delete the control while its code is still
    // running.
    if (m_list) {
        m_retired.push_back(m_list);
        m_list->Hide();
        m_list = nullptr;
        if (!m_timer->IsRunning())
            m_timer->StartOnce(1);
    }
    m_list = new Palette_listctrl(this, m_box, Palette_listctrl::list_id, wxDefaultPosition, wxDefaultSize, style);
    // List and box stay hidden until set_size_from_width has given them their size and shows them.
    m_list->Hide();
    m_box->Hide();
    if (style & wxLC_REPORT) {
        // SetImageList leaves ownership with the frame, so replacing the list does not free the
        // images.
        m_list->SetImageList(m_small_images.get(), wxIMAGE_LIST_SMALL);
        m_list->InsertColumn(0, "Shader name", wxLIST_FORMAT_CENTRE);
        long position = 0;
        for (auto& entry : m_entries) {
            // The returned row is stored in the entry; get_item_ui, remove and dragging find
            // entries through it.
            entry.second.row = m_list->insert_report_item(int(position++), entry.second.view->get_item_name().c_str());
            m_list->SetItemImage(entry.second.row, int(entry.second.image));
        }
        // Autosizing measures the contents, so it has to follow the insertion of the rows.
        m_list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    } else {
        m_list->SetImageList(m_normal_images.get(), wxIMAGE_LIST_NORMAL);
        m_list->SetImageList(m_small_images.get(), wxIMAGE_LIST_SMALL);
        long position = 0;
        for (auto& entry : m_entries)
            entry.second.row = m_list->InsertItem(position++, wxString::FromUTF8(entry.second.view->get_item_name().c_str()),
                                                  int(entry.second.image));
    }
    m_last_width = -1;
}

// Does the postponed work: destroys retired lists, then rebuilds if asked. The panel is refreshed
// when either happened, and a tick with nothing to do leaves the layout alone.
void Palette_frame::run_pending()
{
    const bool destroyed = !m_retired.empty();
    for (wxWindow* window : m_retired) {
        window->Hide();
        window->Destroy();
    }
    // Emptied before build(), so that a list retired during the rebuild is kept for the next tick
    // instead of being cleared from the vector undestroyed.
    m_retired.clear();
    const bool rebuilt = m_rebuild_pending;
    if (m_rebuild_pending) {
        build();
        m_rebuild_pending = false;
    }
    if (!destroyed && !rebuilt)
        return;
    m_last_width = -1;
    if (m_panel)
        m_panel->refresh();
}

void Palette_frame::on_idle_timer(wxTimerEvent&) { run_pending(); }

// Gives the height the list needs at a given list width, without the frame's margins, or -1 when
// there is no list. In DETAILS view 3 items need 24 * 3 + 25 = 97.
int Palette_frame::calc_height(int width) const
{
    if (!m_list)
        return -1;
    if (is_collapsed())
        return 20;
    const int n = item_count();
    if (m_view_type == DETAILS)
        return 24 * n + 25;
    if (m_view_type == ICONS) {
        const wxSize size = m_list->get_max_item_size();
        const int cell = size.x + 8;
        if (cell <= 0)
            return 13;
        // At least one column is assumed, even if the width is smaller than a cell. For items of
        // 64 by 80 and a width of 200, the cell is 72, 195 / 72 gives 2 columns, 5 items take 3
        // rows and the height is 3 * 80 + 13 = 253.
        const int columns = std::max(width - 5, cell) / cell;
        const int rows = int(std::ceil(double(n) / columns));
        return std::max(rows * size.y + 13, size.y);
    }
    if (m_view_type == LIST) {
        const wxSize size = m_list->get_max_item_size();
        if (size.x <= 0)
            return 20;
        const int columns = int(std::floor(double(width) / (size.x + 4)));
        // A width too small for one column puts each item in its own row. With items of 96 by 16
        // and a width of 200 there are 2 columns, so 5 items take 3 rows and 3 * 24 = 72 pixels.
        const int rows = columns > 0 ? int(std::ceil(double(n) / columns)) : n;
        int height = rows * (size.y + 8);
        if (GetParent()) {
            // The list may take up to half the parent's client height; below that limit it gets 6
            // pixels extra, so 72 becomes 78.
            const int half = GetParent()->GetClientSize().y / 2;
            if (height > half)
                height = half;
            else
                height += 6;
        }
        height = std::max(height, size.y);
        return height < 20 ? 20 : height;
    }
    return 0;
}

// Returns at once for an unchanged width, so code that alters the height must set m_last_width to
// -1 first. The 20 and 30 are the margins do_size takes off again: at width 220, 3 items in
// DETAILS view give 97 + 30 = 127, and the list ends up 200 by 97.
void Palette_frame::set_size_from_width(int width)
{
    if (width == m_last_width)
        return;
    const int height = is_collapsed() ? 20 : calc_height(width - 20) + 30;
    SetMinSize(wxSize(100, height));
    SetClientSize(width, height);
    do_size();
    m_last_width = width;
    m_box->Show();
    if (m_list)
        m_list->Show();
}

void Palette_frame::do_size()
{
    const wxSize size = GetClientSize();
    m_box->SetSize(m_box->GetPosition().x, m_box->GetPosition().y, size.x, size.y);
    if (m_list) {
        // A frame smaller than its margins would give a zero or negative size, so 10 is used
        // instead.
        const int width = size.x - 20 > 0 ? size.x - 20 : 10;
        const int height = size.y - 30 > 0 ? size.y - 30 : 10;
        m_list->SetSize(10, 20, width, height);
        // Icons are placed for the old size until the list is arranged again.
        m_list->Arrange();
    }
}

// Repeats the sort on the last column, or on column 0 at first. Since col_click flips the stored
// order, calling this twice gives opposite directions.
void Palette_frame::sort() { col_click(m_sort_column < 0 ? 0 : m_sort_column); }

void Palette_frame::col_click(int column)
{
    if (column < 0 || !m_list)
        return;
    m_sort_column = column;
    // A column without a stored order starts with 0, which compare_list_items treats as
    // descending; the flip at the end makes the next click ascending.
    const int order = m_sort_orders.count(column) ? m_sort_orders[column] : 0;
    long position = 0;
    // The sort key is the entry's position in m_entries, whatever column was clicked.
    for (const auto& entry : m_entries)
        if (entry.second.row >= 0)
            m_list->SetItemData(entry.second.row, position++);
    m_list->SortItems(compare_list_items, order);
    // Rows follow the sort.
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        // The item data leads back from the sorted row to its entry. With three entries sorted
        // descending, row 0 holds position 2, so the third entry gets row 0; without this step row
        // lookups would return the wrong item.
        const wxIntPtr data = m_list->GetItemData(row);
        long at = 0;
        for (auto& entry : m_entries)
            if (at++ == data)
                entry.second.row = row;
    }
    m_sort_orders[column] = order ? 0 : 1;
}

void Palette_frame::toggle_collapse()
{
    m_box->toggle_collapse();
    // The box's event has already run on_collapse, including its panel refresh, so a width stored
    // during that refresh is dropped again here.
    m_last_width = -1;
}

// Refuses a null name, a name the toolbox already knows, and a frame without a palette. On success
// the palette, m_name and the box label are changed together so that they agree.
bool Palette_frame::rename_palette(const char* name)
{
    if (!name || !m_toolbox || !m_palette || m_toolbox->find_palette(name))
        return false;
    m_palette->set_name(name);
    m_name = name;
    m_box->set_label(name);
    do_size();
    return true;
}

void Palette_frame::on_collapse(wxCommandEvent& event)
{
    m_last_width = -1;
    const bool collapsed = event.GetInt() != 0;
    // A palette that can be written stores its collapsed state itself. For a read-only palette or
    // one known by name alone the panel is told instead.
    if (!m_palette) {
        if (m_panel)
            m_panel->referenced_palette_collapse(m_name.c_str(), collapsed);
    } else if (m_read_only) {
        if (m_panel)
            m_panel->referenced_palette_collapse(m_palette->get_name().c_str(), collapsed);
    } else {
        m_palette->set_collapsed(collapsed);
    }
    if (m_panel)
        m_panel->refresh();
}

void Palette_frame::on_popup(wxCommandEvent& event) { do_popup(event.GetInt(), int(event.GetExtraLong()), -1); }

void Palette_frame::on_list_context_menu(int row, const wxPoint& point) { do_popup(point.x, point.y, row); }

// Row -1 means the click was on the box and not on an item: the panel then gets a null view. For
// an item the row is remembered for remove_selected.
void Palette_frame::do_popup(int x, int y, int row)
{
    Palette_item_ui* view = nullptr;
    if (row != -1) {
        m_popup_row = row;
        view = get_item_ui(row);
    }
    if (m_panel)
        m_panel->do_popup(this, x, y, view);
}

void Palette_frame::begin_drag(int row)
{
    Palette_item_ui* view = row >= 0 && row < item_count() ? get_item_ui(row) : nullptr;
    if (!view)
        return;
    if (!view->get_node_class()) {
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_VTOOL, LOG::ILogger::MISC, "Can not drag item '%s' as it has no node class",
                                view->get_item_name().c_str());
        return;
    }
    wxDragResult result;
    {
        // The inner scope ends the drag objects before the row may be removed. DoDragDrop returns
        // after the drop is over, so they live for the whole drag.
        Palette_own_drag own(this, view->get_item_name(), m_read_only);
        Palette_data_object data;
        own.fill(data);
        wxDropSource source(data, this);
        result = source.DoDragDrop(wxDrag_CopyOnly);
    }
    // A move takes the item out of this frame, unless it is read-only; a copy leaves it in place.
    if (result == wxDragMove && !m_read_only)
        remove(row);
    if ((result == wxDragCopy || result == wxDragMove) && m_panel)
        m_panel->refresh();
}

Palette_drop_target::Palette_drop_target(Palette_frame* frame) : m_frame(frame), m_palette_data(new Palette_data_object)
{
    // The composite owns the two data objects and the drop target owns the composite, so
    // m_palette_data is a borrowed pointer and must not be deleted separately.
    wxDataObjectComposite* composite = new wxDataObjectComposite;
    composite->Add(m_palette_data, true);
    composite->Add(new VEXPLORE::Vexplore_dnd_data_object);
    SetDataObject(composite);
}

wxDragResult Palette_drop_target::OnDragOver(wxCoord, wxCoord, wxDragResult suggested)
{
    return m_frame && m_frame->is_read_only() ? wxDragNone : suggested;
}

wxDragResult Palette_drop_target::OnData(wxCoord, wxCoord, wxDragResult suggested)
{
    // GetData has to come first: it fills the composite, and the received format is known only
    // afterwards.
    if (!GetData())
        return wxDragNone;
    const wxDataFormat format = static_cast<wxDataObjectComposite*>(GetDataObject())->GetReceivedFormat();
    if (!is_dataformat_valid(format))
        return wxDragNone;
    const std::string id(format.GetId().utf8_str());
    if (id == Palette_data_object::format_id)
        return process_palette_data(suggested);
    if (id == "Vexplore_dnd_data_object") {
        VWXHELPER::Vwxhelper_log::instance()->info(
            "Error! Palette_drop_target::process_vexplore_dnd_data_object: no frame pointer. Can not copy.\n");
        return wxDragNone;
    }
    VWXHELPER::Vwxhelper_log::instance()->info("Warning! Palette_drop_target::OnData: Unknown drop Palette_drop_target " +
                                               id + "\n");
    return wxDragNone;
}

wxDragResult Palette_drop_target::process_palette_data(wxDragResult suggested)
{
    Palette_drag_entry entry;
    std::string refusal;
    // A drop on the frame the drag came from is refused, so an item is not added to its own
    // palette again.
    if (!palette_drag_accept(*m_palette_data, entry, refusal) || !entry.source || entry.source == m_frame)
        return wxDragNone;
    if (m_frame) {
        const COMPILER::Graph_node_class* node_class =
            m_frame->get_toolbox() ? m_frame->get_toolbox()->find_node_class(entry.class_name.c_str())
                                         : nullptr;
        Palette_item_ui view(node_class, nullptr, false);
        if (!node_class) {
            // If the toolbox has no such class, the item is added by name. The temporary item ends
            // with this block, which is why the view made from it is used only inside;
            // append_new_item creates its own item in the palette.
            Palette_item named(entry.class_name.c_str());
            view = Palette_item_ui(&named, nullptr);
            if (!m_frame->can_append(&view))
                return wxDragNone;
            m_frame->append_new_item(&view);
            return entry.source_read_only ? wxDragCopy : suggested;
        }
        // A name already in the palette gives wxDragNone, so the source sees no move and keeps its
        // item.
        if (!m_frame->can_append(&view))
            return wxDragNone;
        m_frame->append_new_item(&view);
    }
    // Items from a read-only source are reported as copied, since that source cannot give them up.
    return entry.source_read_only ? wxDragCopy : suggested;
}

} // namespace VTOOL
} // namespace QV
