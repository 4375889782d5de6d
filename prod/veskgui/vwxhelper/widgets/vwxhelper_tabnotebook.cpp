#include "prod/veskgui/vwxhelper/widgets/vwxhelper_tabnotebook.h"

#include "preview/shared/vwxhelper/core/vwxhelper_wxidmanager.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>

namespace QV {
namespace VWXHELPER {

namespace {

// Window ids above 32766 are refused by the toolkit; the id manager's ids keep rising for
// the whole run, so a long session passes that. Such a button takes an id of the toolkit's.
int window_id(int wanted) { return wanted > 0 && wanted < 32767 ? wanted : int(wxID_ANY); }

} // namespace

std::vector<std::pair<std::string, CONT::Dictionary_value>>
get_sorted_dictionary(const CONT::Dictionary& dictionary)
{
    std::vector<std::pair<std::string, CONT::Dictionary_value>> entries(dictionary.begin(),
                                                                        dictionary.end());
    std::sort(entries.begin(), entries.end(),
              [](const std::pair<std::string, CONT::Dictionary_value>& a,
                 const std::pair<std::string, CONT::Dictionary_value>& b) { return a.first < b.first; });
    return entries;
}

Vwxhelper_tab::Vwxhelper_tab(const std::string& full_tab_id, wxNotebook* notebook,
                             const std::string& display_name, int border, int step_x, int step_y,
                             int units_x, int units_y)
    : m_id(full_tab_id), m_display_name(display_name), m_border(border)
{
    m_page = new wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxHSCROLL | wxVSCROLL, to_wx(full_tab_id + "_scrollwin"));
    m_page_sizer = new wxBoxSizer(wxVERTICAL);
    notebook->AddPage(m_page, to_wx(display_name), false, -1);
    m_page->SetSizer(m_page_sizer);
    m_page->SetScrollbars(step_x, step_y, units_x, units_y, 0, 0);
}

bool Vwxhelper_tab::new_add_io_widget(const std::string& type, const std::string& id,
                                      const std::string& value, CONT::Dictionary& options,
                                      std::stringstream& errors)
{
    const std::string prefix = "Error! Vwxhelper_tab::new_add_simple_io_widget: ";
    if (m_widgets.count(id)) {
        errors << prefix << "duplicate widget id.";
        return false;
    }
    std::stringstream factory_errors;
    Vwxhelper_io_interface* widget =
        new_vwxhelper_io_widget(m_page, type, id, value, options, factory_errors);
    if (!widget) {
        errors << prefix << "cannot create vwxhelper IO widget. Type = [" << type << "], id = ["
               << id << "]\n"
               << factory_errors.str();
        return false;
    }
    m_page_sizer->Add(widget->peek_widget(), 1, wxEXPAND | wxALL, m_border);
    m_page->SetAutoLayout(true);
    m_page->Layout();
    m_widgets[id].reset(widget);
    Vwxhelper_log::instance()->vout("DEBUG: adding a io widget to a tab" + id + ", # of items = " +
                                    std::to_string(m_widgets.size()) + "\n");
    return true;
}

Vwxhelper_io_interface* Vwxhelper_tab::find_io_widget(const std::string& id) const
{
    Widgets::const_iterator found = m_widgets.find(id);
    return found == m_widgets.end() ? nullptr : found->second.get();
}

void Vwxhelper_tab::set_configuration(const CONT::Dictionary& values)
{
    for (const auto& entry : m_widgets) {
        CONT::Dictionary::const_iterator found = values.find(entry.first);
        if (found != values.end())
            entry.second->set_value(found->second);
    }
}

void Vwxhelper_tab::get_configuration(CONT::Dictionary* values)
{
    if (!values)
        return;
    for (const auto& entry : m_widgets)
        values->insert(entry.first, entry.second->get_value());
}

void Vwxhelper_tabnotebook::Button_event_dispatcher::on_ok_clicked(wxCommandEvent&)
{
    if (!m_note)
        Vwxhelper_log::instance()->out("Error! Button_event_dispatcher::on_ok_clicked has no note ref.\n");
    else
        m_note->on_ok_clicked();
}

void Vwxhelper_tabnotebook::Button_event_dispatcher::on_apply_clicked(wxCommandEvent&)
{
    if (!m_note)
        Vwxhelper_log::instance()->out("Error! Button_event_dispatcher::on_apply_clicked has no note ref.\n");
    else
        m_note->on_apply_clicked();
}

void Vwxhelper_tabnotebook::Button_event_dispatcher::on_update_clicked(wxCommandEvent&)
{
    if (!m_note)
        Vwxhelper_log::instance()->out("Error! Button_event_dispatcher::on_update_clicked has no note ref.\n");
    else
        m_note->on_update_clicked();
}

void Vwxhelper_tabnotebook::Button_event_dispatcher::on_cancel_clicked(wxCommandEvent&)
{
    if (!m_note)
        Vwxhelper_log::instance()->out("Error! Button_event_dispatcher::on_cancel_clicked has no note ref.\n");
    else
        m_note->on_cancel_clicked();
}

Vwxhelper_tabnotebook::Vwxhelper_tabnotebook(const std::string& id, wxWindow* parent, int width,
                                             int height, int repository_number)
    : wxDialog(parent, wxID_ANY, "Vwxhelper Tab", wxDefaultPosition, wxSize(width, height),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                   wxRESIZE_BORDER,
               "Vwxhelper_tabnotebook"),
      m_border(10), m_step_x(20), m_step_y(20), m_units_x(50), m_units_y(50), m_id(id), m_wxid(-1),
      m_apply(nullptr), m_update(nullptr), m_before_show(nullptr)
{
    wxBoxSizer* main_sizer = new wxBoxSizer(wxVERTICAL);
    m_scrolled = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(width, height),
                                      wxHSCROLL | wxVSCROLL, "Main_scrolled_window");
    m_scrolled->SetScrollbars(m_step_x, m_step_y, m_units_x, m_units_y, 0, 0);
    wxBoxSizer* scrolled_sizer = new wxBoxSizer(wxVERTICAL);
    m_scrolled->SetSizer(scrolled_sizer);
    m_notebook = new wxNotebook(m_scrolled, wxID_ANY, wxDefaultPosition,
                                wxSize(int(width * 0.8), int(height * 0.8)), wxNB_TOP);
    // Expanding items take no alignment: the toolkit refuses the two together.
    scrolled_sizer->Add(m_notebook, 1, wxEXPAND | wxALL, m_border);
    main_sizer->Add(m_scrolled, 1, wxEXPAND | wxALL, m_border);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    Vwxhelper_wxidmanager* ids = Vwxhelper_wxidmanager::instance();
    m_ok = new wxButton(this, window_id(ids->get_wxid(repository_number, id)), "Ok");
    m_apply_button = new wxButton(this, window_id(ids->get_wxid(repository_number, id)), "Apply");
    m_update_button = new wxButton(this, window_id(ids->get_wxid(repository_number, id)), "Update");
    m_cancel = new wxButton(this, window_id(ids->get_wxid(repository_number, id)), "Cancel");
    for (wxButton* button : {m_ok, m_apply_button, m_update_button, m_cancel})
        buttons->Add(button, 0, wxALL, m_border);
    main_sizer->Add(buttons, 0, 0, 0);
    SetSizer(main_sizer);
    main_sizer->SetSizeHints(this);
    SetAutoLayout(true);

    m_dispatcher.reset(new Button_event_dispatcher(this));
    Bind(wxEVT_BUTTON, &Button_event_dispatcher::on_ok_clicked, m_dispatcher.get(), m_ok->GetId());
    Bind(wxEVT_BUTTON, &Button_event_dispatcher::on_apply_clicked, m_dispatcher.get(),
         m_apply_button->GetId());
    Bind(wxEVT_BUTTON, &Button_event_dispatcher::on_update_clicked, m_dispatcher.get(),
         m_update_button->GetId());
    Bind(wxEVT_BUTTON, &Button_event_dispatcher::on_cancel_clicked, m_dispatcher.get(),
         m_cancel->GetId());
}

Vwxhelper_tabnotebook::~Vwxhelper_tabnotebook()
{
    m_apply = m_update = m_before_show = nullptr;
    m_dispatcher.reset();
    // The widget objects go before their windows, which the dialog destroys afterwards.
    m_tabs.clear();
}

wxButton* Vwxhelper_tabnotebook::peek_button(button_kind_e kind) const
{
    switch (kind) {
    case BUTTON_OK:
        return m_ok;
    case BUTTON_APPLY:
        return m_apply_button;
    case BUTTON_UPDATE:
        return m_update_button;
    case BUTTON_CANCEL:
        return m_cancel;
    }
    return nullptr;
}

bool Vwxhelper_tabnotebook::apply_options(CONT::Dictionary& options)
{
    int width = 0, height = 0;
    GetSize(&width, &height);
    if (options.is_defined("WIDTH"))
        width = options.get<int>("WIDTH", 0);
    if (options.is_defined("HEIGHT"))
        height = options.get<int>("HEIGHT", 0);
    SetSize(-1, -1, width, height, wxSIZE_USE_EXISTING);
    CONT::Dictionary tabs;
    if (CONT::dictionary_key_prefix_filter(options, "TAB_", tabs, false) <= 0)
        return false;
    for (const auto& entry : get_sorted_dictionary(tabs))
        if (!add_new_tab(entry.second.get_text()))
            Vwxhelper_log::instance()->out("Error! Vwxhelper_tabnotebook::apply_option: duplicated tab " +
                                           entry.second.get_text() + "\n");
    if (options.is_defined("TITLE"))
        SetTitle(to_wx(options.get<std::string>("TITLE", "")));
    return true;
}

bool Vwxhelper_tabnotebook::add_new_tab(const std::string& name)
{
    const std::string full_id = m_id + "." + name;
    if (m_tabs.count(full_id)) {
        Vwxhelper_log::instance()->out("Error! Vwxhelper_tabnotebook::add_new_tab: tabfullid [" +
                                       full_id + "] exists already.\n");
        return false;
    }
    m_tabs[full_id].reset(new Vwxhelper_tab(full_id, m_notebook, name, m_border, m_step_x, m_step_y,
                                            m_units_x, m_units_y));
    return true;
}

Vwxhelper_tab* Vwxhelper_tabnotebook::peek_tab(const std::string& full_tab_id) const
{
    Tabs::const_iterator found = m_tabs.find(full_tab_id);
    return found == m_tabs.end() ? nullptr : found->second.get();
}

bool Vwxhelper_tabnotebook::new_add_io_widget_to_tab(const std::string& full_tab_id,
                                                     const std::string& type, const std::string& id,
                                                     const std::string& value,
                                                     CONT::Dictionary& options,
                                                     std::stringstream& errors)
{
    Vwxhelper_tab* tab = peek_tab(full_tab_id);
    if (!tab) {
        errors << "Error! Vwxhelper_tabnotebook::new_add_io_widget_to_tab: tabfullid ["
               << full_tab_id << "] does not exist.";
        return false;
    }
    return tab->new_add_io_widget(type, id, value, options, errors);
}

void Vwxhelper_tabnotebook::get_configuration(CONT::Dictionary* values)
{
    if (!values)
        return;
    values->clear();
    for (const auto& entry : m_tabs) {
        CONT::Dictionary tab_values;
        entry.second->get_configuration(&tab_values);
        for (const auto& value : tab_values)
            values->insert(value.first, value.second);
    }
}

void Vwxhelper_tabnotebook::set_configuration(const CONT::Dictionary& values)
{
    for (const auto& entry : m_tabs)
        entry.second->set_configuration(values);
}

void Vwxhelper_tabnotebook::on_button_pushed(int kind)
{
    if (kind < BUTTON_OK || kind > BUTTON_UPDATE)
        return;
    Vwxhelper_functor* functor = kind == BUTTON_UPDATE ? m_update : m_apply;
    if (functor)
        functor->callback();
    else
        Vwxhelper_log::instance()->out("Vwxhelper_tabnotebook:[" + m_id +
                                       "] has no callback functor.\n");
}

void Vwxhelper_tabnotebook::on_ok_clicked()
{
    Vwxhelper_log::instance()->vout("Vwxhelper_tabnotebook::on_ok_clicked()\n");
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
    on_button_pushed(BUTTON_OK);
    Hide();
}

void Vwxhelper_tabnotebook::on_apply_clicked()
{
    Vwxhelper_log::instance()->vout("Vwxhelper_tabnotebook::on_apply_clicked()\n");
    on_button_pushed(BUTTON_APPLY);
}

void Vwxhelper_tabnotebook::on_update_clicked()
{
    Vwxhelper_log::instance()->vout("Vwxhelper_tabnotebook::on_update_clicked()\n");
    on_button_pushed(BUTTON_UPDATE);
}

void Vwxhelper_tabnotebook::on_cancel_clicked()
{
    Vwxhelper_log::instance()->vout("Vwxhelper_tabnotebook::on_cancel_clicked()\n");
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        SetReturnCode(wxID_CANCEL);
    on_button_pushed(BUTTON_CANCEL);
    Hide();
}

void Vwxhelper_tabnotebook::show()
{
    if (m_before_show)
        m_before_show->callback();
    else
        Vwxhelper_log::instance()->vout("Vwxhelper_tabnotebook:[" + m_id +
                                        "] has no before-show-hook callback functor.\n");
    Show(true);
    Layout();
    Fit();
    Update();
    int w = 0, h = 0, x = 0, y = 0;
    GetSize(&w, &h);
    GetPosition(&x, &y);
    SetSize(x, y, w + 4, h + 4, wxSIZE_FORCE);
    SetSize(x, y, w, h, wxSIZE_FORCE);
}

} // namespace VWXHELPER
} // namespace QV
