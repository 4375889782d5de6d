/*
 * Stacks the frames of a toolbox's palettes in one scrolled column, with the default frame last,
 * and carries out the popup menu's commands. populate() fills the column and must have run before
 * do_size() has any effect. do_popup() remembers the frame and entry a menu was opened on, and
 * run_command() later works on those two pointers, so code that deletes a frame or entry has to
 * clear them. The order of m_frames is shared state too: it gives the positions on screen and the
 * ids in the "Show" menu.
 */
#include "prod/veskgui/vtool/views/vtool_panel.h"

#include "base/log/log.h"
#include "base/disk/disk.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "prod/veskgui/vtool/views/vtool_collapse_box.h"
#include "prod/veskgui/vtool/vtool_io.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "shadergraph/model/compiler_graph_identifier.h"
#include "shadergraph/model/compiler_io.h"

#include <algorithm>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/textdlg.h>

namespace QV {
namespace VTOOL {

namespace {

const char* const VIEW_TYPE_SETTING = "toolbox_view_type";

void warn(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::IO, number, "%s", text.c_str());
}

// The width the palettes get: the panel's less their margins. Before its first layout the
// panel has no width, and a negative one is no size at all.
int frame_width(const wxWindow& panel)
{
    // The 16 is the left margin of 8 that do_layout() starts from plus the same on the right: a
    // client width of 300 gives 284, and one of 10 gives 0.
    return std::max(panel.GetClientSize().x - 16, 0);
}

} // namespace

Tool_panel::Tool_panel(wxWindow* parent, VESKGUI::Veskgui_library_manager* manager)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL), m_manager(manager)
{
    std::string text;
    // The result of get() is not checked. With no stored setting the text stays empty and falls to
    // the last branch, which reports it and uses the list view.
    VSETTINGS::Settings::instance()->get(VIEW_TYPE_SETTING, text);
    if (text == "icons") {
        m_view_type = Palette_frame::ICONS;
    } else if (text == "list") {
        m_view_type = Palette_frame::LIST;
    } else if (text == "details") {
        m_view_type = Palette_frame::DETAILS;
    } else {
        VWXHELPER::Vwxhelper_log::instance()->error(
            "Error! Tool_panel::Tool_panel: unknown type of toolbox_view_type [" + text + "], use type [list]\n");
        m_view_type = Palette_frame::LIST;
    }
    m_default_frame = new Palette_frame(this, manager ? manager->get_toolbox() : nullptr, "All", true);
    m_default_frame->set_read_only(true);
    m_default_frame->set_view_type(m_view_type);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    // One handler serves the whole id range and passes the id to run_command(). A new menu command
    // needs an id between these two, or on_menu() won't receive it.
    Bind(wxEVT_MENU, &Tool_panel::on_menu, this, ID_ICONS, ID_LAST_SHOW);
    Bind(wxEVT_RIGHT_UP, &Tool_panel::on_right_click, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &Tool_panel::on_scroll_release, this);
}

Tool_panel::~Tool_panel() {}

Palette_frame* Tool_panel::create_frame(Palette* palette, bool read_only, const std::map<std::string, bool>& collapsed)
{
    if (!palette)
        return nullptr;
    // The remembered state goes onto the palette before its frame is constructed from it. A name
    // that isn't in the map keeps the palette's own state, which is what append_palette() gets by
    // passing an empty map.
    const auto state = collapsed.find(palette->get_name());
    if (state != collapsed.end())
        palette->set_collapsed(state->second);
    Palette_frame* frame = new Palette_frame(this, m_manager ? m_manager->get_toolbox() : nullptr, palette);
    frame->set_read_only(read_only);
    for (Palette_item* item : palette->get_item_list())
        frame->append_item(item);
    frame->set_view_type(m_view_type);
    return frame;
}

// Adds to the frames already present and clears none, so add_toolbox() can call it for one more
// toolbox. The limit of MAX_FRAMES therefore counts the frames of earlier calls too.
void Tool_panel::populate(Toolbox* toolbox, bool read_only, const std::map<std::string, bool>& collapsed)
{
    if (!toolbox)
        return;
    // The toolbox's own palettes, then those of its children, depth first, read only; walked
    // with a stack so a deep tree of toolboxes needs no deep stack.
    std::vector<std::pair<Toolbox*, bool>> pending{{toolbox, read_only}};
    std::size_t unshown = 0;
    while (!pending.empty()) {
        // This has to be a copy: pop_back() ends the life of the stack's element, and the pushes
        // below may move the rest.
        const std::pair<Toolbox*, bool> next = pending.back();
        pending.pop_back();
        for (Palette* palette : next.first->get_palette_list(false)) {
            // Over the limit the walk goes on without creating frames, so that the warning can
            // give the full number of palettes left out.
            if (m_frames.size() >= MAX_FRAMES) {
                ++unshown;
                continue;
            }
            if (Palette_frame* frame = create_frame(palette, next.second, collapsed))
                m_frames.push_back(frame);
        }
        const std::vector<Toolbox*> children = next.first->get_children();
        // Children are pushed last to first because the stack hands back the latest one first.
        // With children A and B, B is pushed, then A, so A and its whole subtree come before B.
        // The loop tests i before lowering it, so an empty list ends at once without wrapping
        // around.
        for (std::size_t i = children.size(); i-- > 0;)
            pending.emplace_back(children[i], true);
    }
    if (unshown)
        warn(10, std::to_string(unshown) + " palette" + (unshown == 1 ? "" : "s") +
                    " of the toolbox " + (unshown == 1 ? "is" : "are") + " not shown: the palette view shows " +
                    std::to_string(MAX_FRAMES) + " palettes at most. The toolbox keeps them.");
    // The shader classes go to the default frame, which has no palette of its own. They are asked
    // of the given toolbox alone, outside the walk over its children.
    std::vector<COMPILER::Source_node_class*> sources;
    std::vector<COMPILER::Ambrel_node_class*> packs;
    toolbox->get_kvd_node_classes(sources);
    toolbox->get_ambrel_classes(packs);
    for (const COMPILER::Source_node_class* node_class : sources)
        append_to_default(node_class, read_only);
    for (const COMPILER::Ambrel_node_class* node_class : packs)
        append_to_default(node_class, read_only);
    // Appending only marks a rebuild. Doing it here, once for the whole batch, has the list ready
    // before the collapse state and the sizes are set.
    m_default_frame->rebuild();
    // The frame offers only a toggle, so it is called just when the remembered state differs from
    // the current one; otherwise it would flip a state that is already right.
    const auto state = collapsed.find(m_default_frame->get_name());
    if (state != collapsed.end() && state->second != m_default_frame->is_collapsed())
        m_default_frame->toggle_collapse();
    // Must be set before refresh(), since do_size() returns early while it is false.
    m_populated = true;
    refresh();
}

void Tool_panel::append_palette(Palette* palette)
{
    // A null palette passes this test and is turned away by create_frame(), which returns null for
    // it.
    if (palette && m_frames.size() >= MAX_FRAMES) {
        warn(10, "The palette '" + palette->get_name() + "' is not shown: the palette view shows " +
                    std::to_string(MAX_FRAMES) + " palettes at most. The toolbox keeps it.");
        return;
    }
    Palette_frame* frame = create_frame(palette, false, std::map<std::string, bool>());
    if (!frame)
        return;
    // The user's palettes stay ahead of those of child toolboxes.
    auto at = m_frames.begin();
    while (at != m_frames.end() && !(*at)->is_read_only())
        ++at;
    // With two editable frames followed by a read-only one, the new frame goes in at index 2. With
    // no read-only frame it goes to the end.
    m_frames.insert(at, frame);
    refresh();
}

void Tool_panel::delete_palette(Palette_frame* frame)
{
    // The default frame is not in m_frames, so a call for it ends here without any change.
    auto found = std::find(m_frames.begin(), m_frames.end(), frame);
    Toolbox* toolbox = m_manager ? m_manager->get_toolbox() : nullptr;
    if (found == m_frames.end())
        return;
    // The toolbox goes first: if it refuses, the frame stays, and the view still shows what the
    // toolbox holds.
    if (!toolbox || !toolbox->delete_palette(frame->get_name().c_str())) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::IO, 5, "Could not remove the palette '%s'",
                                  frame->get_name().c_str());
        return;
    }
    // The pointers to the frame are dropped before it is destroyed, because refresh() walks
    // m_frames and a later menu command would use m_popup_frame.
    m_frames.erase(found);
    if (m_popup_frame == frame)
        m_popup_frame = nullptr;
    frame->Destroy();
    refresh();
    save();
}

void Tool_panel::node_class_added(const COMPILER::Graph_node_class* node_class)
{
    if (!node_class)
        return;
    for (Palette_frame* frame : m_frames)
        frame->node_class_added(node_class);
    append_to_default(node_class, false);
}

void Tool_panel::node_class_removed(const char* name)
{
    // Palettes and the default frame react differently. A palette's frame is told that the class
    // is now null, whereas the default frame drops the entry, as it lists the classes that exist.
    for (Palette_frame* frame : m_frames)
        frame->node_class_removed(name);
    m_default_frame->remove_item(name);
}

bool Tool_panel::append_to_default(const COMPILER::Graph_node_class* node_class, bool read_only)
{
    // The frame takes ownership of the new entry. If find_image() returns null, the entry looks
    // for an icon by the class name instead.
    m_default_frame->append_item_ui(new Palette_item_ui(node_class, find_image(node_class), read_only));
    return true;
}

void Tool_panel::remove_item_from_toolbox(Palette_item_ui* item)
{
    if (!item)
        return;
    // A copy is needed: a frame owns the entry, and remove_item() below can delete it while the
    // name is still in use.
    const std::string name = item->get_item_name();
    // A packaged shader of the toolboxes that uses the class would be left with one that is gone.
    const COMPILER::Graph_node_class* node_class = m_manager ? m_manager->find_node_class(name) : nullptr;
    if (node_class && m_manager->node_class_referenced(node_class)) {
        warn(8, "The shader '" + name + "' is used by a packaged shader of the toolbox and is not removed");
        return;
    }
    // Entries hold plain pointers to their class, so they leave the frames before the manager
    // removes the class itself.
    for (Palette_frame* frame : m_frames)
        frame->remove_item(name.c_str());
    m_default_frame->remove_item(name.c_str());
    if (m_manager)
        m_manager->remove_node_class(name);
    refresh();
    save();
}

Palette_frame* Tool_panel::find_palette_frame(const char* name) const
{
    if (!name)
        return nullptr;
    // The names are compared exactly, and the default frame is not searched.
    for (Palette_frame* frame : m_frames)
        if (frame->get_name() == name)
            return frame;
    return nullptr;
}

const char* Tool_panel::find_image(const COMPILER::Graph_node_class* node_class) const
{
    return node_class && m_manager ? m_manager->find_image(node_class) : nullptr;
}

void Tool_panel::referenced_palette_collapse(const char* name, bool collapsed)
{
    if (Toolbox* toolbox = m_manager ? m_manager->get_toolbox() : nullptr)
        toolbox->referenced_palette_collapsed(name, collapsed);
}

void Tool_panel::set_view_type(Palette_frame::View_type type)
{
    if (type == m_view_type)
        return;
    m_view_type = type;
    // These words must match those the constructor reads back. UNSET has no word, so it leaves the
    // stored setting alone.
    const char* text = type == Palette_frame::DETAILS ? "details"
                       : type == Palette_frame::ICONS ? "icons"
                       : type == Palette_frame::LIST  ? "list"
                                                      : nullptr;
    if (text)
        VSETTINGS::Settings::instance()->set(VIEW_TYPE_SETTING, text);
    for (Palette_frame* frame : m_frames)
        frame->set_view_type(type);
    m_default_frame->set_view_type(type);
    refresh();
}

void Tool_panel::sort()
{
    for (Palette_frame* frame : m_frames)
        frame->sort();
    m_default_frame->sort();
    Refresh();
    refresh();
}

void Tool_panel::refresh()
{
    do_size();
    Refresh();
}

void Tool_panel::save()
{
    if (m_manager)
        m_manager->save_to_disk();
}

void Tool_panel::do_size()
{
    if (!m_populated)
        return;
    // Widths come first because a frame's height depends on its width, and do_layout() then stacks
    // the frames by the heights it finds.
    const int width = frame_width(*this);
    for (Palette_frame* frame : m_frames)
        frame->set_size_from_width(width);
    m_default_frame->set_size_from_width(width);
    do_layout();
}

void Tool_panel::do_layout()
{
    int x = 8, y = 8;
    // Child windows are placed relative to the visible area, so the origin has to follow the
    // scroll position: scrolled down by 100 pixels, the starting y of 8 becomes -92.
    CalcScrolledPosition(8, 8, &x, &y);
    const int width = frame_width(*this);
    // The height used so far, with a gap of 5 after each palette. Palettes of 100 and 50 and a
    // default frame of 30 are placed at offsets 0, 105 and 160, and the content height is 160 + 30
    // + 8 = 198.
    int moved = 0;
    for (Palette_frame* frame : m_frames) {
        const int height = frame->GetSize().y;
        frame->SetSize(x, y + moved, width, height);
        frame->do_size();
        moved += height + 5;
    }
    const int height = m_default_frame->GetSize().y;
    m_default_frame->SetSize(x, y + moved, width, height);
    m_default_frame->do_size();
    moved += height;
    m_content_height = moved + 8;
    // Exceeding the limit only logs a warning; the virtual size is set to the full height all the
    // same.
    if (m_content_height > 32767 && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::IO, 5,
                              "Virtual frame height exceeds %d (< %d), scroll may dot work properly.", 32767,
                              m_content_height);
    SetVirtualSize(width, m_content_height);
    Refresh();
}

// Both arguments may be null: no frame means the panel's background, and no item means a spot in a
// frame without an entry. The caller owns the menu, and the submenus belong to it once appended.
std::unique_ptr<wxMenu> Tool_panel::build_popup_menu(Palette_frame* frame, Palette_item_ui* item)
{
    std::unique_ptr<wxMenu> menu(new wxMenu);
    // Also false when there is no frame, which is why "Add shader(s)..." further down tests for a
    // missing frame separately.
    const bool editable = frame && !frame->is_read_only() && !(item && item->is_read_only());
    if (frame && item) {
        menu->Append(ID_CHOOSE_IMAGE, "Choose image...");
        menu->AppendSeparator();
        // Only a palette's own entry leaves its palette; a class the library's graphs use,
        // or a built-in one, never leaves the toolbox.
        menu->Append(ID_REMOVE_FROM_PALETTE, "Remove from palette")
            ->Enable(frame->get_palette() && !frame->is_read_only());
        const COMPILER::Graph_node_class* node_class = item->get_node_class();
        // The kind is tested before the cast, since only a class of that kind may be treated as a
        // Source_node_class.
        const bool builtin = node_class && node_class->get_kind() == COMPILER::Graph_node_class::Kind::Source_code &&
                             static_cast<const COMPILER::Source_node_class*>(node_class)->is_intrinsic();
        const bool used = node_class && m_manager && m_manager->node_class_referenced(node_class);
        menu->Append(ID_REMOVE_FROM_TOOLBOX, "Remove from toolbox")
            ->Enable(node_class && !builtin && !used && !item->is_read_only());
        menu->AppendSeparator();
    }
    if (frame) {
        menu->Append(ID_TOGGLE_PALETTE, frame->is_collapsed() ? "Expand palette" : "Collapse palette");
        menu->Append(ID_RENAME_PALETTE, "Rename palette...")->Enable(editable && frame->get_palette());
    }
    menu->Append(ID_NEW_PALETTE, "New palette...");
    menu->AppendSeparator();
    wxMenu* view_by = new wxMenu;
    view_by->AppendCheckItem(ID_ICONS, "  Icon")->Check(m_view_type == Palette_frame::ICONS);
    view_by->AppendCheckItem(ID_LIST, "  List")->Check(m_view_type == Palette_frame::LIST);
    view_by->AppendCheckItem(ID_DETAILS, "  Details")->Check(m_view_type == Palette_frame::DETAILS);
    menu->AppendSubMenu(view_by, "View by");
    wxMenu* show = new wxMenu;
    // The ids follow the order of m_frames, and the default frame takes the next one: with three
    // palettes it gets ID_FIRST_SHOW + 3. run_command() turns an id back into an index by the same
    // rule, so the two must change together. The test in the loop keeps an id within the range for
    // the default frame.
    int id = ID_FIRST_SHOW;
    for (Palette_frame* shown : m_frames)
        if (id < ID_LAST_SHOW)
            show->AppendCheckItem(id++, wxString::FromUTF8(("  " + shown->get_name()).c_str()))
                ->Check(!shown->is_collapsed());
    show->AppendCheckItem(id, wxString::FromUTF8(("  " + m_default_frame->get_name()).c_str()))
        ->Check(!m_default_frame->is_collapsed());
    menu->AppendSubMenu(show, "Show");
    menu->Append(ID_SORT, "Sort");
    menu->AppendSeparator();
    menu->Append(ID_ADD_SHADER, "Add shader(s)...")->Enable(!frame || editable);
    menu->Append(ID_ADD_TOOLBOX, "Add toolbox...");
    menu->Append(ID_WRITE_TOOLBOX, "Write toolbox...")->Enable(m_manager && m_manager->get_toolbox());
    menu->Append(ID_WRITE_XKVD, "Write shader list of folder...");
    if (frame) {
        menu->AppendSeparator();
        menu->Append(ID_REMOVE_PALETTE, "Remove palette")->Enable(!frame->is_read_only() && frame->get_palette());
    }
    return menu;
}

void Tool_panel::do_popup(Palette_frame* frame, int x, int y, Palette_item_ui* item)
{
    // Kept for run_command(), which receives nothing but an id. Each popup overwrites both, so a
    // command can't act on the frame or entry of an earlier menu.
    m_popup_frame = frame;
    m_popup_item = item;
    std::unique_ptr<wxMenu> menu = build_popup_menu(frame, item);
    // A frame passes coordinates relative to itself. For a frame at (8, 113), a click at (20, 10)
    // opens the menu at (28, 123) of the panel.
    wxPoint at(x, y);
    if (frame)
        at += frame->GetPosition();
    show_menu(*menu, at);
}

void Tool_panel::on_menu(wxCommandEvent& event) { run_command(event.GetId()); }

// Null for both clears what an earlier popup remembered, so commands that need a frame or an entry
// do nothing from this menu.
void Tool_panel::on_right_click(wxMouseEvent& event) { do_popup(nullptr, event.GetX(), event.GetY(), nullptr); }

void Tool_panel::on_scroll_release(wxScrollWinEvent& event)
{
    do_layout();
    // Skipping lets the scrolled window's own handling see the event as well.
    event.Skip();
}

bool Tool_panel::ask_text(const std::string& prompt, const std::string& initial, std::string& text)
{
    wxTextEntryDialog dialog(this, wxString::FromUTF8(prompt.c_str()), "zelvan vesk", wxString::FromUTF8(initial.c_str()),
                             wxOK | wxCANCEL | wxCENTRE);
    // On cancel the caller's text stays untouched, and false tells this apart from an empty entry
    // that was confirmed.
    if (dialog.ShowModal() != wxID_OK)
        return false;
    text = dialog.GetValue().utf8_string();
    return true;
}

bool Tool_panel::confirm(const std::string& message, bool yes_no)
{
    const long style = yes_no ? wxYES_NO : wxOK | wxCANCEL;
    const int answer = wxMessageBox(wxString::FromUTF8(message.c_str()), "zelvanvesk", style, this);
    // The two styles answer with different constants, so both positive ones count as consent; No,
    // Cancel and closing the box don't.
    return answer == wxYES || answer == wxOK;
}

bool Tool_panel::choose_file(const std::string& kind, std::string& path)
{
    VSETTINGS::File_chooser chooser(this, kind, "open");
    chooser.initialize();
    return chooser.get_open_file(path);
}

void Tool_panel::run_command(int id)
{
    // The "Show" ids form a range whose meaning depends on the current frames, so they are handled
    // ahead of the switch. An index equal to the number of palettes means the default frame, and a
    // larger one is ignored.
    if (id >= ID_FIRST_SHOW && id <= ID_LAST_SHOW) {
        const int index = id - ID_FIRST_SHOW;
        if (index > int(m_frames.size()))
            return;
        (index == int(m_frames.size()) ? m_default_frame : m_frames[std::size_t(index)])->toggle_collapse();
        return;
    }
    switch (id) {
    case ID_ICONS: set_view_type(Palette_frame::ICONS); refresh(); break;
    case ID_LIST: set_view_type(Palette_frame::LIST); refresh(); break;
    case ID_DETAILS: set_view_type(Palette_frame::DETAILS); refresh(); break;
    case ID_SORT: sort(); break;
    case ID_TOGGLE_PALETTE:
        if (m_popup_frame) {
            m_popup_frame->toggle_collapse();
            refresh();
        }
        break;
    case ID_NEW_PALETTE: new_palette(); break;
    case ID_RENAME_PALETTE: rename_palette(); break;
    case ID_REMOVE_PALETTE: remove_palette(); break;
    case ID_REMOVE_FROM_PALETTE:
        // This works on the rows selected in the list, not on m_popup_item.
        if (m_popup_frame) {
            m_popup_frame->remove_selected();
            refresh();
            save();
        }
        break;
    case ID_REMOVE_FROM_TOOLBOX:
        if (m_popup_item &&
            confirm("Are you sure you want to remove '" + m_popup_item->get_item_name() + "' from the toolbox?", true))
            remove_item_from_toolbox(m_popup_item);
        // Cleared whatever the answer was, because a removal may have deleted the entry it points
        // to.
        m_popup_item = nullptr;
        break;
    case ID_CHOOSE_IMAGE: choose_image(); break;
    case ID_ADD_SHADER: add_shader(); break;
    case ID_ADD_TOOLBOX: add_toolbox(); break;
    case ID_WRITE_TOOLBOX: write_toolbox(); break;
    case ID_WRITE_XKVD: write_source_list(); break;
    default: break;
    }
}

bool Tool_panel::choose_files(const std::string& kind, std::vector<std::string>& paths)
{
    VSETTINGS::File_chooser chooser(this, kind, "open");
    chooser.initialize();
    return chooser.get_open_files(paths);
}

bool Tool_panel::choose_save_file(const std::string& kind, std::string& path)
{
    VSETTINGS::File_chooser chooser(this, kind, "save");
    chooser.initialize();
    return chooser.get_save_file(path);
}

bool Tool_panel::choose_directory(const std::string& title, std::string& path)
{
    wxDirDialog dialog(this, wxString::FromUTF8(title.c_str()));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = dialog.GetPath().utf8_string();
    return true;
}

void Tool_panel::write_toolbox()
{
    std::string file;
    Toolbox* toolbox = m_manager ? m_manager->get_toolbox() : nullptr;
    // The order of the tests matters: without a toolbox no dialog opens, and a cancelled dialog is
    // not reported as a failed write.
    if (toolbox && choose_save_file("toolbox_files", file) && !write_toolbox_file(*toolbox, file))
        VWXHELPER::Vwxhelper_log::instance()->error("Error! Tool_panel::write_toolbox: can not write [" + file + "]\n");
}

void Tool_panel::write_source_list()
{
    std::string folder, file;
    // Both paths are asked for before the scan, so cancelling either dialog costs no work and
    // writes nothing.
    if (!choose_directory("Select directory to scan", folder) || !choose_save_file("toolbox_files", file))
        return;
    Xml_node_writer writer;
    if (!writer.scan_directory(folder)) {
        VWXHELPER::Vwxhelper_log::instance()->error("Error! Tool_panel::write_source_list: can not read the folder [" +
                                                    folder + "]\n");
        return;
    }
    if (!writer.write_file(file))
        VWXHELPER::Vwxhelper_log::instance()->error("Error! Tool_panel::write_source_list: can not write [" + file +
                                                    "]\n");
}

void Tool_panel::show_errors(wxWindow* parent, const std::string& caption,
                             const std::vector<COMPILER::Korvid_error>& errors, const std::vector<std::string>& lines)
{
    VESKGUI::display_korvid_error_dialog(parent, caption, errors, lines);
}

void Tool_panel::show_error(const std::string& caption, const std::string& message)
{
    VESKGUI::display_error_dialog(this, caption, message);
}

void Tool_panel::add_shader()
{
    std::vector<std::string> files;
    if (!m_manager || !choose_files("shader_files", files) || files.empty())
        return;
    // A file the library holds already is named, not read again.
    std::vector<std::string> lines;
    for (const std::string& file : files)
        if (m_manager->contains_file(file)) {
            // Either kind of slash ends the folder part, so "shaders/wood.x" is reported as
            // "wood.x"; a path without one is used whole.
            const size_t slash = file.find_last_of("/\\");
            lines.push_back("The file '" + (slash == std::string::npos ? file : file.substr(slash + 1)) +
                            "' already exists in the library");
        }
    std::vector<COMPILER::Korvid_error> errors;
    std::vector<std::string> added, present;
    // The callback only stores the errors, so that they appear together with the lines about known
    // files in a single dialog. Errors in some files don't stop the names in "added" from being
    // shown below.
    VESKGUI::add_shader_to_library(*m_manager, files, added, present,
                                   [&errors](const std::vector<COMPILER::Korvid_error>& found) { errors = found; });
    if (!errors.empty() || !lines.empty())
        show_errors(wxGetTopLevelParent(this), "", errors, lines);
    for (const std::string& name : added) {
        const COMPILER::Graph_node_class* node_class = m_manager->find_node_class(name);
        if (!node_class)
            continue;
        append_to_default(node_class, false);
        // When the menu was opened on an editable palette, the new class also becomes an item of
        // that palette. The default frame has no palette and is left out by the second test.
        if (m_popup_frame && m_popup_frame->get_palette() && !m_popup_frame->is_read_only())
            m_popup_frame->append_item(m_popup_frame->get_palette()->add_item(node_class));
    }
    refresh();
    if (!added.empty())
        save();
}

void Tool_panel::add_toolbox()
{
    std::string file;
    if (!m_manager || !choose_file("toolbox_files", file))
        return;
    std::vector<COMPILER::Korvid_error> errors;
    Toolbox* added = m_manager->add_toolbox(file, errors);
    if (!added)
        return;
    if (!errors.empty())
        show_errors(this, "Error loading toolbox", errors, {});
    const std::string path = added->get_file_path();
    // A path that is still absolute after cropping lies outside the shader path. This only informs
    // the user; the toolbox is added either way.
    if (DISK::is_path_absolute(path.c_str()) &&
        DISK::is_path_absolute(
            COMPILER::File_finder(m_manager->get_host().services.search).crop_path("shader", path).c_str()))
        show_error("zelvanvesk", "The toolbox you selected is not in the shader path."
                                 "It will be written to the toolbox file with a full pathname,\n"
                                 "and may not be easily transferable to another machine.\n"
                                 "Modify your shader path to include this path to prevent this behavior");
    // The added toolbox's palettes come in as read only and take their collapse states from the
    // toolbox itself.
    populate(added, true, added->get_collapse_map());
    save();
}

void Tool_panel::new_palette()
{
    std::string text;
    Toolbox* toolbox = m_manager ? m_manager->get_toolbox() : nullptr;
    // Nothing entered is no name, whatever identifier could be made of it.
    if (!ask_text("Palette name:", "", text) || !toolbox || text.empty())
        return;
    // A palette the view could not show would be one the user cannot fill or remove here.
    if (m_frames.size() >= MAX_FRAMES) {
        show_error("zelvanvesk", "The palette view shows " + std::to_string(MAX_FRAMES) +
                                     " palettes already; no palette is added.");
        return;
    }
    const std::string name = COMPILER::make_legal_korvid_identifier(text);
    if (name.empty())
        return;
    // A null result means that no palette was made, and then nothing is shown or saved.
    if (Palette* palette = toolbox->add_palette(name.c_str())) {
        append_palette(palette);
        refresh();
        save();
    }
}

void Tool_panel::rename_palette()
{
    std::string text;
    // The entered text is checked before it is made into an identifier, and cancelling leaves the
    // name as it is. Only a rename that succeeds is saved.
    if (!m_popup_frame || !ask_text("Enter new name for palette:", m_popup_frame->get_name(), text) || text.empty())
        return;
    if (!m_popup_frame->rename_palette(COMPILER::make_legal_korvid_identifier(text).c_str()))
        warn(6, "Could not rename palette");
    else
        save();
}

void Tool_panel::remove_palette()
{
    if (!m_popup_frame)
        return;
    // An empty palette goes without a question. The default frame can reach this point too, but
    // delete_palette() doesn't find it among m_frames.
    if (m_popup_frame->item_count() == 0 ||
        confirm("That palette is not empty. Press 'Ok' to confirm you wish to delete it", false))
        delete_palette(m_popup_frame);
    // Forgotten even if the user declined, so a further command needs a new popup to have a
    // target.
    m_popup_frame = nullptr;
}

void Tool_panel::choose_image()
{
    std::string file;
    if (!m_popup_frame || !m_popup_item || !choose_file("icon_files", file))
        return;
    const std::string name = m_popup_item->get_item_name();
    if (m_manager)
        m_manager->set_image(name, file.c_str());
    // The same class can have entries in several palettes, so each frame is told by name, not just
    // the one the menu was opened on.
    for (Palette_frame* frame : m_frames)
        frame->image_changed(name.c_str(), file.c_str());
    m_default_frame->image_changed(name.c_str(), file.c_str());
    refresh();
    save();
}

} // namespace VTOOL
} // namespace QV
