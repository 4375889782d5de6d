/*
 * Keeps a pane of parameter records in step with the selected nodes and carries edits between
 * records, session, host and canvas. A new selection closes the open edit, drops the old records
 * and goes to the session; then the title is set and the shared parameters become rows that are
 * laid out. Edits come back by parameter name: the session changes the graph first, then a rebuild
 * is queued where rows may differ, and the canvas is redrawn. Title and rows read the selection
 * from the session, so it must be told first.
 */
#include "prod/veskgui/vparam/vparam_view.h"

#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/dcclient.h>
#include <wx/toplevel.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

namespace QV {
namespace VPARAM {

bool Parameter_view_host::choose_texture_file(wxWindow* parent, std::string& path)
{
    VSETTINGS::File_chooser chooser(parent, "texture_files", "open");
    return chooser.get_open_file(path);
}

void Parameter_view_host::report(const std::string& message)
{
    VWXHELPER::Vwxhelper_log::instance()->warning(message + "\n");
}

void Parameter_view_host::show_warning(wxWindow* parent, const std::string& caption, const std::string& text)
{
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxCENTRE, parent);
}

namespace {

// Read from the registry's texts; a missing key counts as false.
bool use_sizer()
{
    // Looked up on every call, so the answer can change during the life of a view; do_layout
    // therefore checks that the constructor really made a sizer.
    const CONT::Dictionary& dict = VSETTINGS::Settings::instance()->peek_dict();
    const auto found = dict.find("veskinternal::gui::is_use_sizer");
    return found != dict.end() &&
           CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<bool>(found->second.get_text());
}

// GTK sends a resize up from a window only as far as the first ancestor whose size request
// is already marked stale, and the toolkit's own containers place their children without
// asking for that request, so the mark stays. Records made or resized while the pane is on
// the screen then keep the allocation of the empty editor, though the toolkit reports their
// new sizes. Asking the top-level window for its size renews every stale request below it,
// and the resizes queued for the records reach the top again.
void renew_toolkit_layout(wxWindow* window)
{
#ifdef __WXGTK3__
    wxWindow* top = wxGetTopLevelParent(window);
    if (!top || !top->GetHandle() || !top->IsShown())
        return;
    GtkRequisition requisition;
    // The requisition itself is thrown away: asking for it is what clears the stale marks. The
    // resize must be queued afterwards, or it would stop at a stale ancestor again.
    gtk_widget_get_preferred_size(GTK_WIDGET(top->GetHandle()), &requisition, nullptr);
    gtk_widget_queue_resize(GTK_WIDGET(window->GetHandle()));
#else
    (void)window;
#endif
}

wxFont bold_ui_font()
{
    return wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
}

} // namespace

// A null host is replaced by the view's own m_default_host, so the other methods use m_host
// without a check. Only its address is taken here, because that member is constructed after
// m_host; the first call through it comes in the body.
Parameter_view::Parameter_view(wxWindow* parent, Parameter_view_host* host, int id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxCLIP_CHILDREN | wxVSCROLL),
      m_host(host ? host : &m_default_host)
{
    m_title = new wxStaticText(this, ID_TITLE, "", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    m_title->SetFont(bold_ui_font());
    m_header = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_header->SetBackgroundColour(wxColour(191, 191, 191));
    wxBoxSizer* header_sizer = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* label = new wxStaticText(m_header, wxID_STATIC, wxGetTranslation("Parameter Editor"));
    label->SetFont(bold_ui_font());
    header_sizer->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_header->SetSizerAndFit(header_sizer);
    m_editor = new Parameter_editor_control(this);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetScrollRate(0, 10);
    // Bound once the title, header and editor exist, because the coordinate branch of do_layout
    // uses header and title without a null check.
    Bind(wxEVT_SIZE, &Parameter_view::on_size, this);
    m_session.set_preview(m_host->interactive_renderer());
    // m_sizer stays null for good when the setting is off at this moment. SetSizer hands it to the
    // window, and m_column belongs to m_sizer, so neither is deleted by this class.
    if (use_sizer()) {
        m_sizer = new wxBoxSizer(wxHORIZONTAL);
        m_column = new wxBoxSizer(wxVERTICAL);
        m_sizer->Add(m_column, 1, wxEXPAND | wxCENTRE, 0);
        m_column->Add(m_title, 0, wxEXPAND | wxLEFT, 0);
        m_column->Add(m_editor, 0, wxEXPAND | wxLEFT, 0);
        SetSizer(m_sizer, true);
    }
    set_title();
    do_layout();
}

Parameter_view::~Parameter_view()
{
    // A drag still open closes its undo step. The records go now, while the host they report
    // to still exists; the toolkit destroys the remaining children after this body.
    m_session.close_edit();
    m_editor->clear_parameters();
}

void Parameter_view::set_size(int x, int y, int width, int height)
{
    SetSize(x, y, width, height, wxSIZE_AUTO);
}

void Parameter_view::on_size(wxSizeEvent&)
{
    do_layout();
}

// Without sizers, header, title and editor are stacked by hand. Unscrolled, with margins of 3, a
// client height of 400, a header 24 high and a title 16 high, the header starts at y 5, the title
// at 3 + 24 + 8 = 35 and the editor at 3 + 24 + 16 + 11 = 54. If the rows need a height of 500,
// the virtual height is 500 + 24 + 16 + 3 + 6 + 11 = 560.
void Parameter_view::do_layout()
{
    if (use_sizer()) {
        if (!m_sizer) {
            VWXHELPER::Vwxhelper_log::instance()->out(
                "Warning! Parameter_view::do_layout. is_use_sizer == 1, but no sizer resident\n");
            return;
        }
        if (m_editor) {
            const wxSize needed = m_editor->layout_controls();
            m_editor->SetMinSize(needed);
        }
        FitInside();
        Layout();
        Update();
        return;
    }
    const wxSize client = GetClientSize();
    // Child windows are placed in client coordinates, so the margin moves with the scroll
    // position: scrolled down by 40 pixels, origin.y is 3 - 40 = -37. Without this, a layout would
    // pull the children back to the top.
    const wxPoint origin = CalcScrolledPosition(wxPoint(m_margin_x, m_margin_y));
    const int hh = m_header->GetSize().y;
    // A view narrower than its margins (before the pane has its size) gets no negative widths,
    // which the toolkit refuses.
    m_header->SetSize(origin.x + 2, origin.y + 2, std::max(0, client.x - 2 * m_margin_x - 4), hh, wxSIZE_AUTO);
    m_title->SetSize(origin.x, origin.y + hh + 8, std::max(0, client.x - 2 * m_margin_x), -1, 0);
    const int th = m_title->GetSize().y;
    if (!m_editor)
        return;
    const int y = origin.y + hh + th + 11;
    m_editor->SetSize(origin.x, y, std::max(0, client.x - 2 * m_margin_x), std::max(10, client.y - y - origin.y),
                      wxSIZE_AUTO);
    const wxSize needed = m_editor->layout_controls();
    m_editor->SetSize(origin.x, y, needed.x, needed.y, 0);
    SetVirtualSize(needed.x, needed.y + hh + th + 3 + 2 * m_margin_y + 11);
}

void Parameter_view::set_selection(const VGRAPH::Selection_mgr::Selection& selection)
{
    std::vector<COMPILER::Graph_node*> nodes;
    for (VGRAPH::Graph_node_ui* state : selection)
        if (state && state->get_node())
            nodes.push_back(state->get_node());
    set_selection(nodes);
}

// An open edit prevents the early return even when both selections are empty, since it still has
// to be closed.
void Parameter_view::set_selection(const std::vector<COMPILER::Graph_node*>& selection)
{
    // An empty view told again that nothing is selected shows what it showed: its title is
    // the same for every width and its size events lay it out. The canvas tells it so on its
    // first frame, where laying it out anew would take the toolkit through another frame.
    if (selection.empty() && get_selection().empty() && !m_session.edit_open())
        return;
    m_session.close_edit();
    // The records of the old selection go while it is still the session's.
    m_editor->clear_parameters();
    m_session.set_selection(selection);
    set_title();
    do_update_ui();
}

std::string Parameter_view::get_title() const
{
    return VWXHELPER::from_wx(m_title->GetLabel());
}

// The length limit is an estimate from the average width of 11 sample letters: if they measure 77
// pixels, the average is 7 and a view 280 wide allows 40. The limit never falls below 1, even when
// the view has no width yet or the average comes out as 0.
void Parameter_view::set_title()
{
    std::vector<const COMPILER::Graph_node*> nodes(get_selection().begin(), get_selection().end());
    const std::string text = selection_title(nodes);
    const wxFont font = m_title->GetFont().IsOk() ? m_title->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!m_title_measure.font.IsOk() || m_title_measure.font != font) {
        wxClientDC dc(m_title);
        dc.SetFont(font);
        m_title_measure = Title_measure{font, dc.GetTextExtent("AbCdeFgHijk").x / 11};
    }
    const int average = m_title_measure.average_width;
    const size_t max = average <= 0 ? 1 : size_t(std::max(1, GetSize().x / average));
    const wxString label = wxString::FromUTF8(cut_title(text, max));
    // The project's views are told of every change; most leave the names as they were.
    if (label != m_title->GetLabel())
        m_title->SetLabel(label);
}

// The flag joins requests: three calls within one event handler queue a single rebuild.
void Parameter_view::refresh_parameters()
{
    if (m_refresh_pending)
        return;
    m_refresh_pending = true;
    CallAfter([this] {
        m_refresh_pending = false;
        do_update_ui();
    });
}

// Records are not patched but dropped and built anew, so state that must outlive a rebuild has to
// be kept outside them, as the open flags are.
void Parameter_view::do_update_ui()
{
    m_refresh_pending = false;
    m_editor->clear_parameters();
    const std::vector<COMPILER::Graph_node*>& selection = get_selection();
    if (selection.empty()) {
        do_layout();
        Refresh(true);
        return;
    }
    std::vector<const COMPILER::Graph_node*> nodes(selection.begin(), selection.end());
    collect_shared_parameters(nodes, m_shared);
    Row_builder rows(m_editor->open_states());
    const COMPILER::Graph_node* grouped = nullptr;
    // The first name whose parameter has an in_group annotation settles the mode for the whole
    // list: with a, b and c where only b has one, the search stops at b and the group tree of b's
    // reference node supplies the rows. find_annotation gives an index, so 0 already means found.
    for (const std::string& name : m_shared.names) {
        COMPILER::Graph_parameter* parameter = nullptr;
        COMPILER::Graph_node* node = m_session.reference_node(name, &parameter);
        if (parameter && parameter->find_annotation("in_group") >= 0) {
            grouped = node;
            break;
        }
    }
    const COMPILER::Graph_node* reference = selection.back();
    if (grouped) {
        std::unique_ptr<VGRAPH::Graph_node_ui::Group_tree> tree =
            VGRAPH::Graph_node_ui::build_group_tree(grouped->inputs());
        if (tree)
            rows.add_group(*tree, m_shared.states, 0);
        reference = grouped;
    } else {
        for (size_t i = 0; i < m_shared.names.size(); ++i) {
            const Param_state& state = m_shared.states[m_shared.names[i]];
            if (state.shared)
                rows.add_parameter(m_shared.names[i], m_shared.display_names[i], state, 0);
        }
    }
    m_editor->add_rows(rows.rows(), reference);
    do_layout();
    renew_toolkit_layout(this);
    m_editor->Refresh(true);
}

void Parameter_view::parameter_editor_event(Parameter_editor_event kind, const std::string& name,
                                            const Graph_value& value)
{
    // Fetched again before each event, so the session works with the renderer the host has now, or
    // with none.
    m_session.set_preview(m_host->interactive_renderer());
    m_session.event(kind, name, value);
    switch (kind) {
    case Parameter_editor_events::VALUE_CHANGING:
        m_host->redraw_canvas();
        m_editor->Update();
        break;
    case Parameter_editor_events::END_EDIT:
    case Parameter_editor_events::VALUE_CHANGED:
        m_host->redraw_canvas();
        break;
    case Parameter_editor_events::SIZE_CHANGED:
        // The records stay and are only laid out again; a rebuild here would delete the one that
        // is reporting its new size.
        do_layout();
        renew_toolkit_layout(this);
        m_editor->Refresh(true);
        break;
    default:
        break;
    }
}

void Parameter_view::set_parameter_enable_state(const std::string& name, bool enable)
{
    m_session.set_parameter_enable_state(name, enable);
    // Comes before the rebuild that reads the flags, so a disabled parameter returns collapsed.
    // Enabling leaves the flag alone.
    if (!enable)
        m_editor->set_open_flag(name, false);
    refresh_parameters();
    m_host->redraw_canvas();
}

// Like the other edits by name, this changes the graph and tells the canvas at once, while the
// records follow from the event loop; until the calling handler returns, the old record still
// exists.
void Parameter_view::reset_to_default(const std::string& name)
{
    m_session.reset_to_default(name);
    refresh_parameters();
    m_host->redraw_canvas();
}

void Parameter_view::remove_attachment(const std::string& name)
{
    m_session.remove_attachment(name);
    refresh_parameters();
    m_host->redraw_canvas();
}

bool Parameter_view::pick_texture(const std::string& current, std::string& result)
{
    // The host works on a copy, so result keeps its value when the user cancels.
    std::string path = current;
    if (!m_host->choose_texture_file(this, path))
        return false;
    result = path;
    return true;
}

void Parameter_view::report(const std::string& message)
{
    m_host->report(message);
}

const Graph_value* Parameter_view::get_class_value(const std::string& name) const
{
    COMPILER::Graph_node* node = m_session.reference_node(name);
    if (!node || !node->get_class())
        return nullptr;
    const COMPILER::Graph_parameter* p = node->get_class()->inputs().find(name);
    return p && p->has_value() ? &p->get_value() : nullptr;
}

std::string Parameter_view::get_initialization_expression(const std::string& name) const
{
    COMPILER::Graph_node* node = m_session.reference_node(name);
    if (node && node->get_class() && node->get_class()->has_dependent_initializer(name))
        return "default initializer from class";
    return std::string();
}

// Each call overwrites the remembered input and candidates, so the ids refer to the last menu
// filled. The third candidate gets id 20000 + 2 = 20002, for which on_attachment_chosen expects
// the index 2.
void Parameter_view::create_attachment_sub_menu(wxMenu& menu, const std::string& name)
{
    m_attach_input = name;
    m_attach_entries = m_session.attachment_candidates(name, m_host->top_level_library());
    for (size_t i = 0; i < m_attach_entries.size(); ++i)
        menu.Append(FIRST_ATTACH_ID + int(i), wxString::FromUTF8(m_attach_entries[i].label));
}

void Parameter_view::on_attachment_chosen(int index)
{
    if (index < 0 || size_t(index) >= m_attach_entries.size())
        return;
    m_session.attach(m_attach_input, m_attach_entries[size_t(index)]);
    // Emptied only after attach has used the entry; a repeated choice from the same menu then
    // fails the range check.
    m_attach_entries.clear();
    refresh_parameters();
    m_host->redraw_canvas();
}

void Parameter_view::update_parameter_default(const std::string& name)
{
    m_session.update_parameter_default(name);
    refresh_parameters();
    m_host->redraw_canvas();
}

void Parameter_view::show_array_size_dialog(const std::string& name)
{
    COMPILER::Graph_parameter* parameter = nullptr;
    COMPILER::Graph_node* node = m_session.reference_node(name, &parameter);
    if (node && parameter)
        m_host->edit_array_size(node, parameter);
    // Runs after a cancelled dialog too, since edit_array_size does not tell whether the size
    // changed.
    refresh_parameters();
}

// Only warns; the picked file is not refused here. For a 2D sampler, which wants kind 2, a file of
// kind 4 or 5 brings the 3D warning, while a 1D file for it and any mismatch for a 3D sampler pass
// silently. Kinds 0 and -1 give no dimension to compare and end the check.
void Parameter_view::check_texture_type(const std::string& file, const Graph_type& type)
{
    if (type.kind != COMPILER::Graph_type_kind::Texture)
        return;
    const int wanted = type.name == "texture1D" ? 1 : type.name == "texture2D" ? 2 : type.name == "texture3D" ? 4 : 0;
    if (wanted == 0)
        return;
    const int kind = m_host->texture_kind(file, wanted);
    if (kind <= 0 || kind == wanted)
        return;
    if (wanted == 1 && kind >= 2)
        m_host->show_warning(this, "Texture warning", "Can't load 2D or greater texture file into 1D texture sampler");
    else if (wanted == 2 && kind >= 3)
        m_host->show_warning(this, "Texture warning", "Can't load 3D or greater texture file into 2D texture sampler");
}

} // namespace VPARAM
} // namespace QV
