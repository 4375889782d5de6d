#include "prod/veskgui/vwxhelper/widgets/vwxhelper_io_widget.h"

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_widget_interface.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

namespace QV {
namespace VWXHELPER {

namespace {

wxString default_file_selector(const wxString& message, const wxString& directory,
                               const wxString& file, const wxString& wildcard, int style,
                               wxWindow* parent)
{
    return wxFileSelector(message, directory, file, wxString(), wildcard, style, parent, -1, -1);
}

wxPanel* new_outer_panel(wxWindow* parent)
{
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxTAB_TRAVERSAL | wxNO_BORDER);
}

bool option(const CONT::Dictionary& options, const char* key, std::string& value)
{
    if (!options.is_defined(key))
        return false;
    value = options.get<std::string>(key, "");
    return true;
}

void apply_help(wxWindow* panel, const CONT::Dictionary& options)
{
    std::string help;
    if (option(options, "HELP", help))
        panel->SetToolTip(to_wx(help));
}

} // namespace

Vwxhelper_io_interface* new_vwxhelper_io_widget(wxWindow* parent, const std::string& type,
                                                const std::string& id, const std::string& value,
                                                CONT::Dictionary& options,
                                                std::stringstream& errors)
{
    std::unique_ptr<Vwxhelper_io_interface> widget;
    if (type == "GVCheckBox")
        widget.reset(new Vwxhelper_checkbox(parent, id));
    else if (type == "GVComboBox")
        widget.reset(new Vwxhelper_combobox(parent, id));
    else if (type == "GVFileButton")
        widget.reset(new Vwxhelper_file_button(parent, id));
    else if (type == "GVLineInput")
        widget.reset(new Vwxhelper_lineinput(parent, id));
    else {
        Vwxhelper_log::instance()->out("Error! Vwxhelper_io_interface: no such widget type [" +
                                       type + "].\n");
        return nullptr;
    }
    if (!widget->apply_option(options)) {
        errors << "Error! Vwxhelper_io_interface: fail to apply option. [" << widget->get_classname()
               << "]";
        widget->peek_widget()->Destroy();
        return nullptr;
    }
    widget->set_value(CONT::Dictionary_value(value));
    return widget.release();
}

Vwxhelper_checkbox::Vwxhelper_checkbox(wxWindow* parent, const std::string& id)
    : m_id(id), m_panel(new_outer_panel(parent))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_checkbox = new wxCheckBox(m_panel, wxID_ANY, "<checkbox>");
    sizer->Add(m_checkbox, 0, wxALL, 10);
    m_panel->SetSizer(sizer);
}

void Vwxhelper_checkbox::set_value(const CONT::Dictionary_value& value)
{
    m_checkbox->SetValue(
        CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<bool>(value.get_text()));
}

CONT::Dictionary_value Vwxhelper_checkbox::get_value() const
{
    return CONT::Dictionary_value(m_checkbox->GetValue());
}

bool Vwxhelper_checkbox::apply_option(CONT::Dictionary& options)
{
    std::string label;
    if (option(options, "LABEL", label))
        m_checkbox->SetLabel(to_wx(label));
    apply_help(m_panel, options);
    return true;
}

Vwxhelper_combobox::Vwxhelper_combobox(wxWindow* parent, const std::string& id)
    : m_id(id), m_panel(new_outer_panel(parent))
{
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
    m_label = new wxStaticText(m_panel, wxID_ANY, "<combobox label>");
    wxString items[] = {"<value>"};
    m_combobox = new wxComboBox(m_panel, wxID_ANY, "<value>", wxDefaultPosition, wxDefaultSize, 1,
                                items, wxCB_READONLY | wxCB_DROPDOWN);
    // In a horizontal row only vertical alignment has a meaning.
    row->Add(m_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    row->Add(m_combobox, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    m_panel->SetSizer(outer);
    m_panel->SetAutoLayout(true);
    m_panel->FitInside();
    m_panel->Layout();
}

void Vwxhelper_combobox::set_value(const CONT::Dictionary_value& value)
{
    if (!m_combobox->SetStringSelection(to_wx(value.get_text())))
        Vwxhelper_log::instance()->out("Error! Vwxhelper_combobox::set_value: no such item [" +
                                       value.get_text() + "]\n");
}

CONT::Dictionary_value Vwxhelper_combobox::get_value() const
{
    return CONT::Dictionary_value(from_wx(m_combobox->GetValue()));
}

bool Vwxhelper_combobox::apply_option(CONT::Dictionary& options)
{
    std::string text;
    if (option(options, "LABEL", text))
        m_label->SetLabel(to_wx(text));
    if (option(options, "ITEMS", text)) {
        m_combobox->Clear();
        std::istringstream words(text);
        std::string word;
        bool any = false;
        while (words >> word) {
            m_combobox->Append(to_wx(word));
            any = true;
        }
        if (!any)
            Vwxhelper_log::instance()->out("Error! Vwxhelper_combobox::apply_option: ITEMS is "
                                           "empty. Can not set the ITEMS\n");
    }
    apply_help(m_panel, options);
    return true;
}

Vwxhelper_lineinput::Vwxhelper_lineinput(wxWindow* parent, const std::string& id)
    : m_id(id), m_panel(new_outer_panel(parent))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_label = new wxStaticText(m_panel, wxID_ANY, "<label>");
    m_text = new wxTextCtrl(m_panel, wxID_ANY, "<value>", wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_label, 1, wxALL, 10);
    sizer->Add(m_text, 1, wxALL, 10);
    m_panel->SetSizer(sizer);
}

void Vwxhelper_lineinput::set_value(const CONT::Dictionary_value& value)
{
    m_text->Clear();
    m_text->SetValue(to_wx(value.get_text()));
}

CONT::Dictionary_value Vwxhelper_lineinput::get_value() const
{
    return CONT::Dictionary_value(from_wx(m_text->GetValue()));
}

bool Vwxhelper_lineinput::apply_option(CONT::Dictionary& options)
{
    std::string label;
    if (option(options, "LABEL", label))
        m_label->SetLabel(to_wx(label));
    apply_help(m_panel, options);
    return true;
}

void Vwxhelper_file_button::File_button_event_dispatcher::on_push_file_button_dispatch(
    wxCommandEvent& event)
{
    if (m_owner)
        m_owner->on_push_file_button(event);
}

void Vwxhelper_file_button::set_file_selector(File_selector selector)
{
    m_file_selector = selector ? selector : &default_file_selector;
}

Vwxhelper_file_button::Vwxhelper_file_button(wxWindow* parent, const std::string& id)
    : m_id(id), m_parent(parent), m_panel(new_outer_panel(parent)), m_directory("."),
      m_title("Zider file chooser"), m_wildcard("All (*)|*"), m_style(wxFD_OPEN),
      m_file_selector(&default_file_selector)
{
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
    m_label = new wxStaticText(m_panel, wxID_ANY, "<file_button>");
    m_button = new wxButton(m_panel, wxID_ANY, "Browse", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "filebutton");
    m_text = new wxTextCtrl(m_panel, wxID_ANY, "<default_filename>", wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "<Vwxhelper_filechooser_text>");
    row->Add(m_label, 0, wxALL, 10);
    row->Add(m_button, 0, wxALL, 10);
    row->Add(m_text, 1, wxALL, 10);
    m_panel->SetSizer(outer);
    m_panel->SetAutoLayout(true);
    m_panel->Fit();
    m_panel->Layout();
    m_dispatcher.reset(new File_button_event_dispatcher(this));
    m_button->Bind(wxEVT_BUTTON, &File_button_event_dispatcher::on_push_file_button_dispatch,
                   m_dispatcher.get());
}

void Vwxhelper_file_button::set_value(const CONT::Dictionary_value& value)
{
    m_value = value.get_text();
    m_text->Clear();
    m_text->SetValue(to_wx(m_value));
}

bool Vwxhelper_file_button::apply_option(CONT::Dictionary& options)
{
    std::string text;
    if (option(options, "LABEL", text))
        m_label->SetLabel(to_wx(text));
    if (option(options, "TITLE", text))
        m_title = text;
    if (option(options, "FILE_WILDCARD", text))
        m_wildcard = text;
    if (option(options, "FILE_PATH", text))
        m_directory = text;
    if (option(options, "DIALOG_FLAG", text)) {
        if (text == "wxOPEN")
            m_style = wxFD_OPEN;
        else if (text == "wxSAVE")
            m_style = wxFD_SAVE;
        else if (text == "wxOVERWRITE_PROMPT")
            m_style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
        else
            Vwxhelper_log::instance()->out("Error! Vwxhelper_file_button::apply_option: dialog "
                                           "flag [" + text + "] is not supported.\n");
    }
    apply_help(m_panel, options);
    return true;
}

void Vwxhelper_file_button::on_push_file_button(wxCommandEvent&)
{
    Vwxhelper_log* log = Vwxhelper_log::instance();
    const std::string chosen = from_wx(m_file_selector(to_wx(m_title), to_wx(m_directory),
                                                       to_wx(m_value), to_wx(m_wildcard), m_style,
                                                       m_parent));
    if (chosen.empty()) {
        log->out("DEBUG: Vwxhelper_file_button::on_push_file_button: canceled\n");
        return;
    }
    set_value(CONT::Dictionary_value(chosen));
    m_directory = from_wx(wxFileName(to_wx(m_value)).GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE));
    log->out("DEBUG: fname = " + chosen + "\n");
    log->out("DEBUG: path  = " + m_directory + "\n");
}

} // namespace VWXHELPER
} // namespace QV
