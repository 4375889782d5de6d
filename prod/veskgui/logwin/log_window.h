// The process log in a non-modal dialog titled "Log Window". The writer is a log target that
// keeps lines until a window is attached, so the window can be made when first opened; the window shows errors and warnings with their
// prefixes, hides instead of closing, closes on Escape, remembers its placement and
// visibility in the settings, and offers a popup menu to clear, copy and choose the logger's
// severity limit.
#ifndef PROD_VESKGUI_LOGWIN_LOG_WINDOW_H
#define PROD_VESKGUI_LOGWIN_LOG_WINDOW_H

#include "base/log/log.h"

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class wxMenu;

namespace QV {
namespace VSETTINGS {
class Settings;
}
namespace VESKGUI {

class Log_window;

class Log_window_writer : public LOG::ILog_target {
public:
    Log_window_writer() = default;
    ~Log_window_writer() override = default;

    // To the attached window, else kept (without its header) until one is attached. Lines of
    // other threads are kept and handed to the window on the toolkit's thread.
    bool message(SYSTEM::Module_id module, LOG::ILogger::Category category, int code, int severity,
                 const char* header, const char* text, bool already_handled) override;
    // Attaches a window (null detaches) and hands it the kept lines in their order.
    void set_log_window(Log_window* window);
    size_t pending_count() const;

private:
    void flush_pending();

    mutable std::mutex m_lock;
    Log_window* m_window = nullptr;
    std::vector<std::pair<int, std::string>> m_pending;
};

class Log_ctrl : public wxTextCtrl {
public:
    Log_ctrl(Log_window* window, wxWindowID id);

private:
    void on_right_down(wxMouseEvent& event);
    Log_window* m_window;
};

class Log_window : public wxDialog {
public:
    enum {
        ID_CLEAR = 16827,
        ID_COPY = 16828,
        ID_SEVERITY_0 = 16829, // to ID_SEVERITY_0 + 11
    };

    // `activate_frame` runs when the dialog becomes active (the main frame's activation);
    // `settings` receives the placement, visibility and chosen severity.
    Log_window(wxWindow* parent, std::function<void()> activate_frame, Log_window_writer* writer,
               const wxPoint& position, const wxSize& size, int severity,
               VSETTINGS::Settings& settings);
    ~Log_window() override;

    void add_line(int severity, const char* header, const char* text);
    // Lines of (severity, text) in their order, as add_line would show each.
    void add_lines(const std::vector<std::pair<int, std::string>>& lines);
    void refresh();
    bool Show(bool show = true) override;
    void do_popup(int x, int y);
    // The popup menu as do_popup shows it; the caller owns it.
    wxMenu* build_popup_menu() const;

    int get_severity() const { return m_severity; }
    Log_ctrl* get_control() const { return m_control; }

private:
    void build_ui();
    void on_activate(wxActivateEvent& event);
    void on_move(wxMoveEvent& event);
    void on_size(wxSizeEvent& event);
    void on_close(wxCloseEvent& event);
    void on_right_up(wxMouseEvent& event);
    void on_menu(wxCommandEvent& event);
    void on_key(wxKeyEvent& event);

    int m_severity;
    Log_ctrl* m_control = nullptr;
    std::function<void()> m_activate_frame;
    Log_window_writer* m_writer;
    VSETTINGS::Settings& m_settings;
};

} // namespace VESKGUI
} // namespace QV

#endif
