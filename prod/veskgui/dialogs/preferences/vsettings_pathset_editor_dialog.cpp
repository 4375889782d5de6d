/*
 * Edits an ordered list of folders, with functions on plain rows and a dialog around them. The
 * list box itself holds the folders and their selection; adding, deleting and moving read it into
 * rows, call the list function of the same name and refill the box. Expanding subfolders asks
 * Vsettings_directory_expander instead and inserts the result at the top. Beside the box the
 * dialog keeps the folder where the directory chooser starts, the merge flag and a configuration
 * that is passed on to the expander.
 */
#include "prod/veskgui/dialogs/preferences/vsettings_pathset_editor_dialog.h"

#include "preview/shared/vsettings/vsettings_directory_expander.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <utility>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::from_wx;
using VWXHELPER::to_wx;

namespace {

const char* const MERGE_KEY = "Vsettings_pathset_editor_dialog::is_merge_move";

} // namespace

// ---------------------------------------------------------------------------------------
// List operations

void one_up_selection(Path_entries& rows, bool merge)
{
    if (rows.empty())
        return;
    // Gathers the selected rows at the place of the first one, then goes on to the ordinary step
    // below. R0 R1* R2 R3* R4 becomes R0 R1* R3* R2 R4 here and R1* R3* R0 R2 R4 after the step.
    if (merge) {
        std::size_t first = 0;
        while (first < rows.size() && !rows[first].selected)
            ++first;
        if (first == rows.size())
            return;
        Path_entries order(rows.begin(), rows.begin() + static_cast<long>(first));
        for (std::size_t i = first; i < rows.size(); ++i)
            if (rows[i].selected)
                order.push_back(rows[i]);
        for (std::size_t i = first; i < rows.size(); ++i)
            if (!rows[i].selected)
                order.push_back(rows[i]);
        rows = std::move(order);
    }
    // The top row has nowhere to go, so the other selected rows stay too and keep their distance.
    // Gathering done above is kept.
    if (rows[0].selected)
        return;
    // Walking down the list moves a row once, since after the swap it lies at i - 1, already
    // passed. A block keeps its order: in R1 R2* R3* the row R1 is handed down past R2 and then
    // past R3.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].selected)
            std::swap(rows[i - 1], rows[i]);
}

void one_down_selection(Path_entries& rows, bool merge)
{
    if (rows.empty())
        return;
    if (merge) {
        // Rows below the lowest selected one keep their place while gathering. R0 R1* R2 R3* R4
        // gives last = 4 and R0 R2 R1* R3* R4, which the step below turns into R0 R2 R4 R1* R3*.
        std::size_t last = rows.size();
        while (last > 0 && !rows[last - 1].selected)
            --last;
        if (last == 0)
            return;
        // Rows [last, end) are the unselected tail; last - 1 is the lowest selected row.
        Path_entries order;
        for (std::size_t i = 0; i < last; ++i)
            if (!rows[i].selected)
                order.push_back(rows[i]);
        for (std::size_t i = 0; i < last; ++i)
            if (rows[i].selected)
                order.push_back(rows[i]);
        order.insert(order.end(), rows.begin() + static_cast<long>(last), rows.end());
        rows = std::move(order);
    }
    if (rows.back().selected)
        return;
    // Starts at the second last row, so i + 1 stays in range. Walking the other way would meet a
    // moved row again and carry it to the end.
    for (std::size_t i = rows.size() - 1; i-- > 0;)
        if (rows[i].selected)
            std::swap(rows[i], rows[i + 1]);
}

void add_path_above_selection(Path_entries& rows, const std::string& folder)
{
    // The end is the place when nothing is selected, which also covers an empty list.
    std::size_t at = rows.size();
    for (std::size_t i = rows.size(); i-- > 0;)
        if (rows[i].selected) {
            at = i;
            break;
        }
    rows.insert(rows.begin() + static_cast<long>(at), Path_entry{folder, 0});
}

void delete_selection(Path_entries& rows)
{
    // Backwards, because erase shifts the rows behind i, and those have been dealt with already.
    for (std::size_t i = rows.size(); i-- > 0;)
        if (rows[i].selected)
            rows.erase(rows.begin() + static_cast<long>(i));
}

// ---------------------------------------------------------------------------------------
// Dialog

Vsettings_pathset_editor_dialog::Vsettings_pathset_editor_dialog(wxWindow* parent, wxWindowID id,
                                                                 const wxString& title, const wxPoint& position,
                                                                 const wxSize& size, long style)
{
    // Set before the window is created; the flag stops command events of the controls from
    // travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    Create(parent, id, title, position, size, style);
    // Default prompts, which a caller may replace. Title and start folder are read at the time of
    // the call, so later changes to them count. wxDirSelector gives an empty string on cancel.
    choose_directory = [this]() {
        return from_wx(wxDirSelector(to_wx(m_chooser_title),
                                     to_wx(m_working_path),
                                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, this));
    };
    show_message = [this](const std::string& text, const std::string& caption) {
        wxMessageBox(to_wx(text), to_wx(caption),
                     wxOK | wxICON_INFORMATION, this);
    };

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* body = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND, 5);
    wxPanel* frame = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSUNKEN_BORDER);
    body->Add(frame, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer* frame_sizer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    frame_sizer->Add(row, 1, wxEXPAND, 0);
    frame->SetSizer(frame_sizer);
    wxPanel* left = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    row->Add(left, 1, wxEXPAND, 0);
    wxPanel* right = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    row->Add(right, 0, wxALL, 5);
    wxBoxSizer* left_sizer = new wxBoxSizer(wxVERTICAL);
    // The box must stay unsorted: item i is row i of the Path_entries, and the order is what the
    // user edits.
    m_list = new wxListBox(left, wxID_ANY, wxDefaultPosition, wxSize(300, 300), 0, nullptr, wxLB_EXTENDED);
    m_list->SetHelpText("Single select: left click\nMultiple select: Shift + left click\nSingle toggle: Control + "
                        "left click");
    m_list->SetToolTip("Single select: left click\nMultiple select: Ctrl + left click\nContinuous select: shift + "
                       "left click");
    left_sizer->Add(m_list, 1, wxEXPAND, 0);
    left->SetSizer(left_sizer);
    wxBoxSizer* buttons = new wxBoxSizer(wxVERTICAL);
    // The handler captures action by value, because it runs after the constructor and this helper
    // have finished.
    auto button = [&](const char* caption, const char* help, void (Vsettings_pathset_editor_dialog::*action)()) {
        wxButton* made = new wxButton(right, wxID_ANY, caption);
        made->SetHelpText(help);
        made->SetToolTip(help);
        buttons->Add(made, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        made->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) { (this->*action)(); });
        return made;
    };
    wxButton* add = new wxButton(right, wxID_ANY, "Add");
    add->SetHelpText("Add a new path.");
    add->SetToolTip("Add a new path.");
    buttons->Add(add, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // An unset chooser counts as a cancelled choice.
        const std::string folder = choose_directory ? choose_directory() : std::string();
        if (!folder.empty())
            add_path_above_selection(folder);
    });
    button("Delete", "Delete selected path(s).", &Vsettings_pathset_editor_dialog::delete_selection);
    buttons->AddSpacer(5);
    button("Up", "Move selection up one place.", &Vsettings_pathset_editor_dialog::one_up_selection);
    buttons->AddSpacer(5);
    button("Down", "Move selection one place.", &Vsettings_pathset_editor_dialog::one_down_selection);
    button("Incl.\nSubdir", "Recursively add subdirectories below selected path. Select only one path.",
           &Vsettings_pathset_editor_dialog::expand_selection);
    right->SetSizer(buttons);
    wxBoxSizer* ends = new wxBoxSizer(wxHORIZONTAL);
    ends->Add(5, 5, 1, wxALL, 5);
    VWXHELPER::Ok_cancel_row closing;
    closing.ok_label = "OK";
    closing.cancel_label = "Cancel";
    closing.ok_is_default = false;
    VWXHELPER::add_ok_cancel_buttons(this, ends, closing);
    body->Add(ends, 0, wxEXPAND, 5);
    SetSizer(top);
    // Makes the fitted size the minimum and resizes the window to it, so the requested size has to
    // be set afterwards.
    top->SetSizeHints(this);
    SetSize(size);
    Centre(wxBOTH);
}

Path_entries Vsettings_pathset_editor_dialog::rows_from_gui() const
{
    Path_entries rows;
    for (unsigned i = 0; i < m_list->GetCount(); ++i)
        rows.push_back({from_wx(m_list->GetString(i)), m_list->IsSelected(static_cast<int>(i)) ? 1 : 0});
    return rows;
}

void Vsettings_pathset_editor_dialog::rows_to_gui(const Path_entries& rows)
{
    // Clearing also drops the selection, so it is set again from the rows once the items are
    // there.
    m_list->Clear();
    for (const Path_entry& row : rows)
        m_list->Append(to_wx(row.folder));
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].selected)
            m_list->SetSelection(static_cast<int>(i), true);
}

void Vsettings_pathset_editor_dialog::set_path_list(const std::vector<std::string>& folders)
{
    Path_entries rows;
    for (const std::string& folder : folders)
        rows.push_back({folder, 0});
    rows_to_gui(rows);
    // An empty list leaves the working folder as it was.
    if (!folders.empty())
        m_working_path = folders.front();
}

std::vector<std::string> Vsettings_pathset_editor_dialog::get_path_list()
{
    std::vector<std::string> folders;
    for (const Path_entry& row : rows_from_gui())
        folders.push_back(row.folder);
    return folders;
}

void Vsettings_pathset_editor_dialog::set_configuration(const CONT::Dictionary& configuration)
{
    // The configuration is replaced as a whole, but the merge flag keeps its value when the new
    // one lacks the key.
    if (&configuration != &m_configuration)
        m_configuration = configuration;
    if (m_configuration.is_defined(MERGE_KEY))
        m_merge = m_configuration.get<bool>(MERGE_KEY, m_merge);
}

void Vsettings_pathset_editor_dialog::get_configuration(CONT::Dictionary* configuration) const
{
    if (!configuration)
        return;
    if (configuration != &m_configuration)
        *configuration = m_configuration;
    // Written last, so the flag in use wins over what the copied configuration says.
    configuration->insert(MERGE_KEY, CONT::Dictionary_value(std::string(m_merge ? "1" : "0")));
}

int Vsettings_pathset_editor_dialog::get_path_listbox_count() const { return static_cast<int>(m_list->GetCount()); }

int Vsettings_pathset_editor_dialog::get_selected_items(std::vector<std::string>* out) const
{
    int count = 0;
    // Cleared before the scan, so old contents do not survive an empty selection. A null out is
    // allowed when just the count is wanted.
    if (out)
        out->clear();
    for (const Path_entry& row : rows_from_gui())
        if (row.selected) {
            ++count;
            if (out)
                out->push_back(row.folder);
        }
    return count;
}

void Vsettings_pathset_editor_dialog::add_path_to_top(const std::string& folder)
{
    // The folder last put on top becomes the chooser's start; add_path_above_selection leaves that
    // alone.
    m_working_path = folder;
    m_list->Insert(to_wx(folder), 0);
}

void Vsettings_pathset_editor_dialog::add_path_above_selection(const std::string& folder)
{
    Path_entries rows = rows_from_gui();
    // The namespace is needed here and in the next three methods: inside the class the bare name
    // finds the member, not the list function.
    VSETTINGS::add_path_above_selection(rows, folder);
    rows_to_gui(rows);
}

void Vsettings_pathset_editor_dialog::delete_selection()
{
    Path_entries rows = rows_from_gui();
    VSETTINGS::delete_selection(rows);
    rows_to_gui(rows);
}

void Vsettings_pathset_editor_dialog::one_up_selection()
{
    Path_entries rows = rows_from_gui();
    VSETTINGS::one_up_selection(rows, m_merge);
    rows_to_gui(rows);
}

void Vsettings_pathset_editor_dialog::one_down_selection()
{
    Path_entries rows = rows_from_gui();
    VSETTINGS::one_down_selection(rows, m_merge);
    rows_to_gui(rows);
}

void Vsettings_pathset_editor_dialog::expand_selection()
{
    std::vector<std::string> selected;
    const int count = get_selected_items(&selected);
    if (count == 0)
        return;
    if (count > 1) {
        show_message("Expanding multiple subdirectories is not permitted.\nPlease select only one path for "
                     "expanding.",
                     "zelvan vesk -- path editor warning.");
        return;
    }
    // Goes into the member, so that expander settings given through set_configuration travel
    // along; the start path then stays there and get_configuration hands it out too.
    m_configuration.insert("Vsettings_directory_expander::start_path", CONT::Dictionary_value(selected.front()));
    Vsettings_directory_expander expander;
    expander.set_configuration(m_configuration);
    expander.expand();
    // The list has not been touched yet, so a failed expansion leaves it as it was.
    if (!expander.is_valid()) {
        show_message("Cannot include subdirectories.\n" + expander.get_error() + "\n",
                     "zelvan vesk -- path editor error.");
        return;
    }
    const std::vector<std::string> folders = expander.get_expand_directory_vector();
    // Inserting at the top reverses the order, so the loop runs backwards: folders A and B over x
    // are built as B x, then A B x. The last insertion makes A the working folder, and the
    // expanded row itself stays in the list.
    for (std::size_t i = folders.size(); i-- > 0;)
        add_path_to_top(folders[i]);
}

} // namespace VSETTINGS
} // namespace QV
