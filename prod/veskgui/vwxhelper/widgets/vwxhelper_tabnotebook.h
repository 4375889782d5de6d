// Option dialogs declared in the GUI resource: a dialog with a notebook of scrolling tabs,
// each stacking option widgets, and the buttons Ok, Apply, Update and Cancel. Values travel
// in and out as a dictionary from widget id to value text; the application attaches an apply
// functor (Ok, Apply), an update functor (Update) and a functor run before every show().
//
// The dialog is a child of the window given and goes with it; the notebook owns its tabs and
// the tabs own their widgets.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_TABNOTEBOOK_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_TABNOTEBOOK_H

#include "preview/shared/vwxhelper/core/vwxhelper_functor.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_io_widget.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_widget_interface.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_tab : public Vwxhelper_widget_interface
{
public:
    typedef std::map<std::string, std::unique_ptr<Vwxhelper_io_interface>> Widgets;

    Vwxhelper_tab(const std::string& full_tab_id, wxNotebook* notebook,
                  const std::string& display_name, int border, int step_x, int step_y, int units_x,
                  int units_y);

    std::string get_classname() const override { return "Vwxhelper_tab"; }
    std::string get_id() const override { return m_id; }
    int get_wxid() const override { return -1; }
    std::string get_display_name() const override { return m_display_name; }
    void set_configuration(const CONT::Dictionary& values) override;
    void get_configuration(CONT::Dictionary* values) override;

    bool new_add_io_widget(const std::string& type, const std::string& id,
                           const std::string& value, CONT::Dictionary& options,
                           std::stringstream& errors);
    Vwxhelper_io_interface* find_io_widget(const std::string& id) const;
    Widgets::const_iterator iowidgets_begin() const { return m_widgets.begin(); }
    Widgets::const_iterator iowidgets_end() const { return m_widgets.end(); }
    int iowidget_size() const { return int(m_widgets.size()); }
    wxScrolledWindow* peek_wx_tab() { return m_page; }

private:
    std::string m_id;
    Widgets m_widgets;
    wxScrolledWindow* m_page;
    wxBoxSizer* m_page_sizer;
    std::string m_display_name;
    int m_border;
};

class Vwxhelper_tabnotebook : public Vwxhelper_widget_interface, public wxDialog
{
public:
    enum button_kind_e { BUTTON_OK = 0, BUTTON_APPLY = 1, BUTTON_UPDATE = 2, BUTTON_CANCEL = 3 };

    class Button_event_dispatcher : public wxEvtHandler
    {
    public:
        explicit Button_event_dispatcher(Vwxhelper_tabnotebook* note) : m_note(note) {}
        void on_ok_clicked(wxCommandEvent& event);
        void on_apply_clicked(wxCommandEvent& event);
        void on_update_clicked(wxCommandEvent& event);
        void on_cancel_clicked(wxCommandEvent& event);

    private:
        Vwxhelper_tabnotebook* m_note;
    };

    typedef std::map<std::string, std::unique_ptr<Vwxhelper_tab>> Tabs;

    Vwxhelper_tabnotebook(const std::string& id, wxWindow* parent, int width, int height,
                          int repository_number);
    ~Vwxhelper_tabnotebook() override;

    std::string get_classname() const override { return "Vwxhelper_tabnotebook"; }
    std::string get_id() const override { return m_id; }
    int get_wxid() const override { return m_wxid; }
    std::string get_display_name() const override { return m_display_name; }
    void set_configuration(const CONT::Dictionary& values) override;
    void get_configuration(CONT::Dictionary* values) override;

    void set_apply_functor_ref(Vwxhelper_functor* functor) { m_apply = functor; }
    void set_update_functor_ref(Vwxhelper_functor* functor) { m_update = functor; }
    void set_before_show_hook_functor_ref(Vwxhelper_functor* functor) { m_before_show = functor; }

    bool apply_options(CONT::Dictionary& options);
    bool add_new_tab(const std::string& name);
    Vwxhelper_tab* peek_tab(const std::string& full_tab_id) const;
    bool new_add_io_widget_to_tab(const std::string& full_tab_id, const std::string& type,
                                  const std::string& id, const std::string& value,
                                  CONT::Dictionary& options, std::stringstream& errors);
    Tabs::const_iterator begin() const { return m_tabs.begin(); }
    Tabs::const_iterator end() const { return m_tabs.end(); }
    int size() const { return int(m_tabs.size()); }
    void show();

    void on_button_pushed(int kind);
    void on_ok_clicked();
    void on_apply_clicked();
    void on_update_clicked();
    void on_cancel_clicked();

    wxButton* peek_button(button_kind_e kind) const;
    wxNotebook* peek_notebook() const { return m_notebook; }

private:
    wxNotebook* m_notebook;
    wxButton* m_ok;
    wxButton* m_apply_button;
    wxButton* m_update_button;
    wxButton* m_cancel;
    wxScrolledWindow* m_scrolled;
    int m_border;
    int m_step_x, m_step_y, m_units_x, m_units_y;
    std::string m_id;
    int m_wxid;
    std::string m_display_name;
    Tabs m_tabs;
    Vwxhelper_functor* m_apply;
    Vwxhelper_functor* m_update;
    Vwxhelper_functor* m_before_show;
    std::unique_ptr<Button_event_dispatcher> m_dispatcher;
};

// The entries sorted by key, byte-wise ascending.
std::vector<std::pair<std::string, CONT::Dictionary_value>>
get_sorted_dictionary(const CONT::Dictionary& dictionary);

} // namespace VWXHELPER
} // namespace QV

#endif
