/*
 * Carries log messages from whichever thread reports them into a dialog with a read-only text
 * control, and keeps the dialog's shape, visibility and severity in the settings. The writer hands
 * main-thread lines to the window directly; lines from other threads, or those arriving while no
 * window exists, wait in a mutex-guarded list. That list is emptied when a window registers, when
 * a queued call runs on the main thread, or just before the next main-thread line. The window
 * registers itself on construction and unregisters on destruction, so the writer must outlive it.
 */
#include "prod/veskgui/logwin/log_window.h"

#include "preview/shared/vsettings/vsettings.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/thread.h>

namespace QV {
namespace VESKGUI {

// ---------------------------------------------------------------------------------------
// Writer

bool Log_window_writer::message(SYSTEM::Module_id, LOG::ILogger::Category, int, int severity,
                                const char* header, const char* text, bool)
{
    Log_window* window = nullptr;
    std::vector<std::pair<int, std::string>> earlier;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the main thread may touch the control. If a worker reports A and B and the main
        // thread then reports C, this branch shows A, B, C, and the flush queued earlier finds an
        // empty list and does nothing.
        if (m_window && wxIsMainThread()) {
            window = m_window;
            // Lines another thread gave before this one are still waiting for the toolkit's
            // thread: they go first, so the window keeps the order the lines came in.
            earlier.swap(m_pending);
        } else {
            // A null text is dropped here, while the direct path shows it as an empty line.
            if (text)
                m_pending.emplace_back(severity, text);
            // Posted with the lock still held, so that the window's destructor, which needs the
            // same lock to unregister, cannot finish between the test and the call.
            if (m_window)
                m_window->CallAfter([this] { flush_pending(); });
            return true;
        }
    }
    // The lock is released by now: the mutex is not recursive, so a message logged while the
    // window draws would otherwise block on it.
    if (!earlier.empty())
        window->add_lines(earlier);
    window->add_line(severity, header, text);
    return true;
}

// Must run on the main thread, since it writes to the control. Without a window the lines stay in
// the list for the next one.
void Log_window_writer::flush_pending()
{
    std::vector<std::pair<int, std::string>> lines;
    Log_window* window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        window = m_window;
        if (!window)
            return;
        lines.swap(m_pending);
    }
    if (!lines.empty())
        window->add_lines(lines);
}

void Log_window_writer::set_log_window(Log_window* window)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_window = window;
    }
    // Called outside the block above because flush_pending takes the same lock.
    flush_pending();
}

size_t Log_window_writer::pending_count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

// ---------------------------------------------------------------------------------------
// Text control

Log_ctrl::Log_ctrl(Log_window* window, wxWindowID id)
    : wxTextCtrl(window, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxHSCROLL),
      m_window(window)
{
    SetFont(wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    Bind(wxEVT_RIGHT_DOWN, &Log_ctrl::on_right_down, this);
}

// The event is not skipped, so the text control's own right-click handling does not run.
void Log_ctrl::on_right_down(wxMouseEvent& event)
{
    m_window->do_popup(event.GetX(), event.GetY());
}

// ---------------------------------------------------------------------------------------
// Dialog

Log_window::Log_window(wxWindow* parent, std::function<void()> activate_frame,
                       Log_window_writer* writer, const wxPoint& position, const wxSize& size,
                       int severity, VSETTINGS::Settings& settings)
    : wxDialog(parent, wxID_ANY, "Log Window", position, size,
               wxRESIZE_BORDER | wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                   wxMAXIMIZE_BOX | wxCLIP_CHILDREN),
      m_severity(severity), m_activate_frame(std::move(activate_frame)), m_writer(writer),
      m_settings(settings)
{
    build_ui();
    Bind(wxEVT_ACTIVATE, &Log_window::on_activate, this);
    Bind(wxEVT_MOVE, &Log_window::on_move, this);
    Bind(wxEVT_SIZE, &Log_window::on_size, this);
    Bind(wxEVT_CLOSE_WINDOW, &Log_window::on_close, this);
    Bind(wxEVT_RIGHT_UP, &Log_window::on_right_up, this);
    // One handler serves the whole id range; a new menu id must lie inside it to reach on_menu.
    Bind(wxEVT_MENU, &Log_window::on_menu, this, ID_CLEAR, ID_SEVERITY_0 + 11);
    Bind(wxEVT_CHAR_HOOK, &Log_window::on_key, this);
    // Last, because registering writes the waiting lines at once and so needs the control from
    // build_ui.
    if (m_writer)
        m_writer->set_log_window(this);
}

Log_window::~Log_window()
{
    if (m_writer)
        m_writer->set_log_window(nullptr);
}

void Log_window::build_ui()
{
    m_control = new Log_ctrl(this, wxID_ANY);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_control, 1, wxEXPAND | wxALL, 8);
    SetSizer(sizer);
    sizer->Fit(this);
}

namespace {

// Severity 2 with text "x" gives "Warning: x" and a line end; severities above 2 get no prefix.
void append_line(wxString& to, int severity, const char* text)
{
    if (severity == 0 || severity == 1)
        to += "Error  : ";
    else if (severity == 2)
        to += "Warning: ";
    to += wxString::FromUTF8(text ? text : "");
    to += "\n";
}

} // namespace

void Log_window::add_line(int severity, const char*, const char* text)
{
    wxString line;
    append_line(line, severity, text);
    m_control->AppendText(line);
    refresh();
}

void Log_window::add_lines(const std::vector<std::pair<int, std::string>>& lines)
{
    // Lines kept for a window made late can be a whole session's: one append and one paint.
    wxString all;
    for (const auto& line : lines)
        append_line(all, line.first, line.second.c_str());
    m_control->AppendText(all);
    refresh();
}

void Log_window::refresh()
{
    // Refresh only marks the window for painting; Update paints it now, so lines appear even while
    // the main thread is too busy to handle events.
    Refresh(true);
    Update();
}

bool Log_window::Show(bool show)
{
    const bool result = wxDialog::Show(show);
    m_settings.set("show_log_window", show);
    refresh();
    return result;
}

// The caller owns the menu, which owns its submenu. It is built anew for each popup, so the check
// marks follow m_severity; with severity 2 none is checked.
wxMenu* Log_window::build_popup_menu() const
{
    wxMenu* menu = new wxMenu();
    menu->Append(ID_CLEAR, "&Clear", "Clear out the window");
    menu->Append(ID_COPY, "&Copy", "Copy text from log window");
    wxMenu* severities = new wxMenu();
    const struct {
        int level;
        const char* help;
    } items[] = {{3, "Stat messages"}, {4, "Verbose Stat messages"}, {5, ""}, {6, ""},
                 {7, ""},              {8, "Info messages"},          {9, "Debug messages"}};
    // Check items that behave as a radio group: a toolkit radio group always has one item
    // chosen, but a severity outside the menu must show none.
    for (const auto& item : items) {
        severities->AppendCheckItem(ID_SEVERITY_0 + item.level,
                                    wxString::Format("  &%d", item.level), item.help);
        severities->Check(ID_SEVERITY_0 + item.level, item.level == m_severity);
    }
    menu->AppendSubMenu(severities, "Set Severity to Display");
    return menu;
}

void Log_window::do_popup(int x, int y)
{
    wxMenu* menu = build_popup_menu();
    PopupMenu(menu, x, y);
    // PopupMenu returns only after the menu is dismissed, so it can be deleted here.
    delete menu;
}

void Log_window::on_activate(wxActivateEvent& event)
{
    if (event.GetActive() && m_activate_frame)
        m_activate_frame();
    event.Skip();
}

void Log_window::on_move(wxMoveEvent& event)
{
    // While minimized, the last stored rectangle is left as it is.
    if (!IsIconized()) {
        const wxSize size = GetSize();
        m_settings.set("log_window_rect",
                       wxRect(event.GetPosition().x, event.GetPosition().y, size.x, size.y));
    }
    event.Skip();
}

void Log_window::on_size(wxSizeEvent& event)
{
    const wxPoint position = GetPosition();
    m_settings.set("log_window_rect",
                   wxRect(position.x, position.y, event.GetSize().x, event.GetSize().y));
    event.Skip();
    Refresh();
}

void Log_window::on_close(wxCloseEvent& event)
{
    if (!event.CanVeto())
        return;
    // Hiding instead of destroying keeps the text and leaves the window registered, so lines
    // logged meanwhile are there when it is shown again.
    Show(false);
    event.Veto();
    m_settings.set("show_log_window", false);
}

void Log_window::on_right_up(wxMouseEvent& event) { do_popup(event.GetX(), event.GetY()); }

void Log_window::on_menu(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == ID_CLEAR) {
        m_control->Clear();
        refresh();
    } else if (id == ID_COPY) {
        long from = 0, to = 0;
        m_control->GetSelection(&from, &to);
        // An empty selection leaves the clipboard's contents alone.
        if (from != to && wxTheClipboard->Open()) {
            // The clipboard takes ownership of the data object, so it must not be deleted here.
            wxTheClipboard->SetData(new wxTextDataObject(m_control->GetStringSelection()));
            wxTheClipboard->Close();
        }
    } else if (id >= ID_SEVERITY_0 && id <= ID_SEVERITY_0 + 11) {
        m_severity = id - ID_SEVERITY_0;
        m_settings.set("log_verbosity", m_severity);
        // The limit is a mask with one bit per severity, from 0 up to the chosen one: severity 3
        // gives (1 << 4) - 1 = 15, bits 0 to 3.
        if (LOG::vsdk_log)
            LOG::vsdk_log->set_severity_limit((1u << (m_severity + 1)) - 1u);
    }
}

void Log_window::on_key(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        // Close(false) sends a close event that can be vetoed, so Escape ends in on_close and
        // hides the window.
        Close(false);
        return;
    }
    event.Skip();
}

} // namespace VESKGUI
} // namespace QV
