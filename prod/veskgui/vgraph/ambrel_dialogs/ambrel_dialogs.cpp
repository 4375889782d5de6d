/*
 * Builds the modal dialogs for creating packaged classes, renaming parameters and asking the
 * canvas's questions. The two host classes open a dialog over their parent window, wait for it to
 * close and copy the answers out only after OK, so a cancelled text, name or colour question
 * leaves the caller's variables as they were. Text crosses between std::string and the toolkit
 * through to_wx and from_wx. The value dialog is the exception: it is a function installed from
 * elsewhere and shared by all Canvas_prompts objects.
 */
#include "prod/veskgui/vgraph/ambrel_dialogs/ambrel_dialogs.h"

#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include <cctype>

namespace QV {
namespace VGRAPH {

using VWXHELPER::from_wx;
using VWXHELPER::to_wx;

namespace {

} // namespace

std::map<std::string, std::string> bsdf_map(const std::vector<const COMPILER::Graph_node_class*>& classes)
{
    std::map<std::string, std::string> map;
    for (const COMPILER::Graph_node_class* node_class : classes) {
        // Null entries in the list are tolerated and skipped like classes of another kind.
        if (!node_class || node_class->get_kind() != COMPILER::Graph_node_class::Kind::Source_code)
            continue;
        const int index = node_class->find_annotation("bsdf_name");
        if (index < 0)
            continue;
        const COMPILER::Graph_annotation& annotation = node_class->annotations()[std::size_t(index)];
        // The first element is used as a string key below, so the value must have an element and
        // the first field of its type must be a string. Anything else drops the class from the
        // map.
        if (annotation.value.elements.empty() || !annotation.type || annotation.type->fields.empty() ||
            !annotation.type->fields[0].type ||
            annotation.type->fields[0].type->kind != COMPILER::Graph_type_kind::String)
            continue;
        map[annotation.value.elements[0].text] = node_class->get_name();
    }
    return map;
}

Create_ambrel_dlg::Create_ambrel_dlg(wxWindow* parent, const std::map<std::string, std::string>* bsdf_classes)
    : wxDialog(parent, wxID_ANY, "zelvan vesk", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    // The dialog owns its child controls and, once SetSizerAndFit has run, the whole sizer tree,
    // so nothing made here is deleted by hand.
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* group = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, bsdf_classes ? "Create Material" : "Create Ambrel"), wxVERTICAL);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, "Name:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    m_name = new wxTextCtrl(this, wxID_ANY, bsdf_classes ? "Material" : "Ambrel");
    column->Add(m_name, 1, wxEXPAND | wxALL, 5);
    if (bsdf_classes) {
        column->Add(new wxStaticText(this, wxID_ANY, "BSDF Type:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
        m_choice = new wxChoice(this, wxID_ANY);
        column->Add(m_choice, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        // The choice entry and its class name are added in the same pass, which keeps position i
        // in m_choice and position i in m_classes on the same BSDF. get_bsdf depends on this, so
        // the choice must not be sorted or changed alone.
        for (const auto& entry : *bsdf_classes) {
            m_choice->Append(to_wx(entry.first));
            m_classes.push_back(entry.second);
        }
        // The comparison is case-sensitive. Without a "Phong" entry nothing is preselected, and
        // the name field keeps "Material".
        const int phong = m_choice->FindString("Phong", true);
        if (phong != wxNOT_FOUND)
            m_choice->SetSelection(phong);
        m_choice->Bind(wxEVT_CHOICE, &Create_ambrel_dlg::on_bsdf_type_selected, this);
    }
    group->Add(column, 1, wxEXPAND | wxALL, 5);
    top->Add(group, 0, wxEXPAND | wxALL, 5);
    top->Add(5, 5, 1, wxEXPAND);
    top->Add(VWXHELPER::new_ok_cancel_row(this), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(top);
    // Setting the selection from code sends no wxEVT_CHOICE, so the name for the preselected entry
    // has to be filled in here.
    update_name_ctrl();
    CentreOnParent(wxBOTH);
    Layout();
}

std::string Create_ambrel_dlg::get_name() const
{
    return from_wx(m_name->GetValue());
}

std::string Create_ambrel_dlg::get_bsdf() const
{
    // The plain form never creates m_choice, so it takes this path too.
    if (!m_choice || m_choice->GetSelection() == wxNOT_FOUND)
        return std::string();
    const std::size_t index = std::size_t(m_choice->GetSelection());
    return index < m_classes.size() ? m_classes[index] : std::string();
}

// Replaces the name field with a suggestion made from the chosen BSDF, including anything the user
// has typed there. An entry "Car Paint" becomes "car_paint", then "car_paint_material", and
// finally "Car_paint_material". Without a choice or a selection the field stays as it is.
void Create_ambrel_dlg::update_name_ctrl()
{
    if (!m_choice || m_choice->GetSelection() == wxNOT_FOUND)
        return;
    std::string name = from_wx(m_choice->GetString(m_choice->GetSelection()));
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes outside ASCII can be.
    for (char& c : name)
        c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    name += "_material";
    // The suffix is already attached, so there is a first character even if the entry's text was
    // empty.
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    m_name->SetValue(to_wx(name));
}

void Create_ambrel_dlg::on_bsdf_type_selected(wxCommandEvent& event)
{
    (void)event;
    update_name_ctrl();
}

bool create_new_ambrel_dialog(wxWindow* parent, const std::map<std::string, std::string>& bsdf_classes,
                              std::string& name, std::string* bsdf)
{
    // The bsdf pointer selects the form: with null the dialog gets no class list and offers only a
    // name.
    Create_ambrel_dlg dialog(parent, bsdf ? &bsdf_classes : nullptr);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    name = dialog.get_name();
    if (bsdf)
        *bsdf = dialog.get_bsdf();
    return true;
}

Rename_parameter_dialog::Rename_parameter_dialog(wxWindow* parent, const char* internal_name, const char* display_name,
                                                 bool is_new)
    : wxDialog(parent, wxID_ANY, "zelvan vesk", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* group =
        new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, is_new ? "New Parameter" : "Rename Parameter"), wxVERTICAL);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, "Display name:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    m_display = new wxTextCtrl(this, wxID_ANY, display_name ? to_wx(display_name) : wxString());
    column->Add(m_display, 1, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticText(this, wxID_ANY, "Internal name:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    m_internal = new wxTextCtrl(this, wxID_ANY, internal_name ? to_wx(internal_name) : wxString());
    column->Add(m_internal, 1, wxEXPAND | wxALL, 5);
    group->Add(column, 1, wxEXPAND | wxALL, 5);
    top->Add(group, 0, wxEXPAND | wxALL, 5);
    top->Add(5, 5, 1, wxEXPAND);
    top->Add(VWXHELPER::new_ok_cancel_row(this), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(top);
    // Binding on the dialog itself catches the OK button's event as it travels up from the button
    // row.
    Bind(wxEVT_BUTTON, &Rename_parameter_dialog::on_ok, this, wxID_OK);
    CentreOnParent(wxBOTH);
    Layout();
}

void Rename_parameter_dialog::on_ok(wxCommandEvent& event)
{
    // The results are stored only here, so both getters return empty strings until OK is pressed.
    m_internal_result = from_wx(m_internal->GetValue());
    m_display_result = from_wx(m_display->GetValue());
    // Passes the event on to wxDialog's own OK handling, which closes the dialog; without it the
    // dialog would stay open.
    event.Skip();
}

void Canvas_packaging_host::show_message(const std::string& caption, const std::string& text)
{
    // The toolkit takes the text before the caption, the reverse of this method's parameters.
    wxMessageDialog(m_parent, to_wx(text), to_wx(caption), wxOK | wxCENTRE).ShowModal();
}

bool Canvas_prompts::ask_text(const std::string& prompt, std::string& entry)
{
    // The incoming entry is the text the user starts from, and it is overwritten only after OK.
    wxTextEntryDialog dialog(m_parent, to_wx(prompt), "zelvan vesk", to_wx(entry),
                             wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    entry = from_wx(dialog.GetValue());
    return true;
}

void Canvas_prompts::show_message(const std::string& text)
{
    wxMessageDialog(m_parent, to_wx(text), "zelvan vesk", wxOK | wxCENTRE).ShowModal();
}

bool Canvas_prompts::ask_parameter_names(const std::string& internal_name, const std::string& display_name, bool is_new,
                                         std::string& new_internal_name, std::string& new_display_name)
{
    // Empty names are passed as null, which the dialog shows as empty fields.
    Rename_parameter_dialog dialog(m_parent, internal_name.empty() ? nullptr : internal_name.c_str(),
                                   display_name.empty() ? nullptr : display_name.c_str(), is_new);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    new_internal_name = dialog.get_internal_name();
    new_display_name = dialog.get_display_name();
    return true;
}

namespace {

// Being a static inside a function, the slot is built on first use, so a dialog can be installed
// at any point of program start.
Canvas_prompts::Value_dialog& value_dialog()
{
    static Canvas_prompts::Value_dialog dialog;
    return dialog;
}

} // namespace

void Canvas_prompts::set_value_dialog(Value_dialog dialog) { value_dialog() = std::move(dialog); }

bool Canvas_prompts::ask_value(const std::string& prompt, const COMPILER::Graph_type& type,
                               COMPILER::Graph_value& value)
{
    // With no dialog installed the question counts as declined: the result is false and value is
    // untouched.
    return value_dialog() && value_dialog()(m_parent, prompt, type, value);
}

bool Canvas_prompts::pick_colour(const std::string& title, unsigned char rgb[3])
{
    // Static so that the custom colours outlive the dialog. The starting colour is set anew from
    // rgb on each call, so a colour left from an earlier use does not show up.
    static wxColourData kept;
    kept.SetChooseFull(true);
    kept.SetColour(wxColour(rgb[0], rgb[1], rgb[2], 255));
    wxColourDialog dialog(m_parent, &kept);
    dialog.SetTitle(to_wx(title));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Copied back only after OK, so custom colours edited in a cancelled dialog are not kept.
    kept = dialog.GetColourData();
    const wxColour chosen = kept.GetColour();
    rgb[0] = chosen.Red();
    rgb[1] = chosen.Green();
    rgb[2] = chosen.Blue();
    return true;
}

bool Canvas_prompts::choose_texture_file(std::string& path)
{
    VSETTINGS::File_chooser chooser(m_parent, "texture_files", "open");
    chooser.initialize();
    return chooser.get_open_file(path);
}

} // namespace VGRAPH
} // namespace QV
