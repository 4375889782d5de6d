/*
 * Builds a tabbed property sheet that edits a settings registry, with each tab being a page that
 * copies values into its controls and back. The dialog owns no setting logic itself. Opening it
 * asks the pages in turn to load, and OK asks them in the same order to store. While storing, some
 * pages also push the new values straight into the running program: the undo manager, the preview
 * renderer and an optional redraw callback. The renderer can be absent, and the pages then still
 * load and store their settings. After loading or a click, small state checks grey out controls
 * that depend on a checkbox.
 */
#include "prod/veskgui/dialogs/preferences/vsettings_preference_dialog.h"

#include "prod/veskgui/dialogs/preferences/vsettings_property_pathset.h"

#include "base/string/string_util.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/vesk_renderer.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <algorithm>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <utility>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::from_wx;
using VWXHELPER::to_wx;

namespace {

// Used both as the size given on creation and as the lower limit of the client area worked out at
// the end of the dialog's constructor.
const int WIDTH = 315;
const int HEIGHT = 350;
// What a notebook tab takes beside its label: the toolkit's padding and border.
const int TAB_PADDING = 32;

// The editor's interface font: sans-serif, 9 points, normal weight.
wxFont interface_font() { return wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL); }

// Looks the renderer up afresh on each call instead of keeping a pointer. The result can be null,
// so every caller has to test it before use.
VSDK::IVesk_renderer* preview_renderer()
{
    VRENDER::Mod_vrender* module = VRENDER::Mod_vrender::instance();
    return module ? module->get_renderer(0) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Dialog

Property_sheet::Property_sheet(wxWindow* parent, Settings* settings, Invalidate_callback* callback)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      m_settings(settings), m_callback(callback)
{
}

// The base class is default-constructed and then set up with Create, so the order matters: the
// window first, then the buttons and pages, then the layout that measures them all.
Vsettings_preference_dialog::Vsettings_preference_dialog(wxWindow* parent, Settings* settings,
                                                         Invalidate_callback* callback)
    : m_settings(settings), m_callback(callback)
{
    Create(parent, wxID_ANY, "zelvan vesk Preferences", wxDefaultPosition, wxSize(WIDTH, HEIGHT),
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreateButtons(wxOK | wxCANCEL);
    wxBookCtrlBase* notebook = GetBookCtrl();
    const wxFont font = interface_font();
    notebook->SetFont(font);
    // The notebook is each page's parent and destroys it, so m_pages holds plain pointers that
    // must not be deleted here. The order of the add calls is both the tab order and the order of
    // loading and storing.
    auto add = [this, notebook, &font](Property_sheet* page, const char* label) {
        page->SetFont(font);
        m_pages.push_back(page);
        notebook->AddPage(page, label, false);
    };
    add(new Property_general(notebook, m_settings, m_callback), "General");
    add(new Property_edit(notebook, m_settings, m_callback), "Editor");
    add(new Property_preview(notebook, m_settings, m_callback), "Preview Rendering");
    add(new Vsettings_property_pathset(notebook, m_settings, m_callback), "Path");
    // Each page fitted itself in the toolkit's font before it took the interface font; its
    // least size is measured again, or a page whose controls grew is squeezed into the old one.
    for (Property_sheet* page : m_pages)
        if (wxSizer* sizer = page->GetSizer())
            sizer->SetSizeHints(page);
    // The notebook may have cached a best size from before the pages were measured again; dropping
    // it makes the layout use the new minimums.
    notebook->InvalidateBestSize();
    LayoutDialog(wxBOTH);
    // At least the pages' natural size and the width that shows every tab: the fixed size
    // alone squashes the pages and hides all tabs but two behind scroll arrows.
    int tabs = 0;
    // Adds up the label widths in the notebook's current font, which is why the font is set before
    // this point.
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
        tabs += notebook->GetTextExtent(notebook->GetPageText(i)).x + TAB_PADDING;
    // Sized by the client area: the toolkit only estimates the window manager's frame, and a
    // whole-window size that guesses it wrong leaves the pages short of what their controls
    // need, squashing their buttons. Never smaller than every page needs.
    const wxSize natural = GetSizer() ? GetSizer()->GetMinSize() : GetClientSize();
    // The largest demand wins in each direction. Four labels of 45, 35, 110 and 25 pixels give 215
    // + 4 * 32 = 343 for the tabs, and two more paddings make 407, which beats the fixed 315.
    const wxSize size(std::max({WIDTH, natural.x, tabs + 2 * TAB_PADDING}), std::max(HEIGHT, natural.y));
    // The same size serves as the lower limit, so the user can enlarge the dialog but not shrink
    // it below what the pages and tabs need.
    SetMinClientSize(size);
    SetClientSize(size);
}

// The toolkit calls this while the dialog is being initialised for showing. The base version,
// which runs control validators, is replaced entirely.
bool Vsettings_preference_dialog::TransferDataToWindow()
{
    for (Property_sheet* page : m_pages)
        page->transfer_data_to_sheet();
    // The pages' own results are not looked at, so loading counts as successful even if a page
    // returned false.
    return true;
}

// Called by the toolkit's OK handling before the dialog closes; Cancel does not come through here.
// As the preview page stands before the path page, its redraw callback runs before the path page
// is asked to store.
bool Vsettings_preference_dialog::TransferDataFromWindow()
{
    for (Property_sheet* page : m_pages)
        page->transfer_data_from_sheet();
    // Returning false would keep the dialog open after OK; this does not happen, whatever the
    // pages return.
    return true;
}

void show_preference_dialog(wxWindow* parent, Settings* settings,
                            Vsettings_preference_dialog::Invalidate_callback* callback)
{
    // The dialog lives on the stack and ShowModal blocks until it closes, so the settings and the
    // callback only have to outlive this call.
    Vsettings_preference_dialog dialog(parent, settings, callback);
    dialog.ShowModal();
}

void show_preference_dialog(wxWindow* parent, Settings* settings, std::function<void()> invalidate)
{
    // Adapts a plain function to the callback interface. The object is local, which works because
    // the call below returns only after the dialog has closed.
    struct Function_callback : Vsettings_preference_dialog::Invalidate_callback {
        std::function<void()> function;
        void invalidate() override
        {
            // Calling an empty std::function throws, hence the test.
            if (function)
                function();
        }
    } callback;
    // The move has to come before the next line, which tests the moved-to member: an empty
    // function turns into a null callback, and the preview page then skips the call.
    callback.function = std::move(invalidate);
    show_preference_dialog(parent, settings, callback.function ? &callback : nullptr);
}

// ---------------------------------------------------------------------------------------
// General

const char* const Property_general::DELETION_LABELS[3] = {"Delete shader classes automatically",
                                                          "Prompt to confirm shader class deletion",
                                                          "Do not delete shader classes"};

Property_general::Property_general(wxWindow* parent, Settings* settings, Invalidate_callback* callback)
    : Property_sheet(parent, settings, callback)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, "Undo queue:"), 0, wxEXPAND | wxALL, 5);
    m_infinite = new wxCheckBox(this, ID_INFINITE, "Infinite undo queue");
    top->Add(m_infinite, 0, wxLEFT | wxRIGHT, 3);
    wxBoxSizer* queue = new wxBoxSizer(wxHORIZONTAL);
    queue->Add(new wxStaticText(this, wxID_ANY, "Queue size: "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The spin control covers 0 to 100 only. An unlimited queue is stored as -1, which lies
    // outside that range, so the checkbox has to carry it.
    m_queue_size = new wxSpinCtrl(this, ID_QUEUE_SIZE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, 100, 0);
    queue->Add(m_queue_size, 1, wxEXPAND | wxALL, 5);
    top->Add(queue, 0, wxEXPAND | wxLEFT, 10);
    top->AddSpacer(5);
    top->Add(new wxStaticText(this, wxID_ANY, "Custom Object:"), 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* object = new wxBoxSizer(wxHORIZONTAL);
    m_custom_object = new wxTextCtrl(this, ID_CUSTOM_OBJECT, wxEmptyString);
    object->Add(m_custom_object, 1, wxEXPAND | wxALL, 5);
    m_choose = new wxButton(this, ID_CHOOSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    // Caps the width at 25 pixels; -1 leaves the height unrestricted.
    m_choose->SetMaxSize(wxSize(25, -1));
    object->Add(m_choose, 0, wxALL, 5);
    top->Add(object, 0, wxEXPAND | wxLEFT, 5);
    top->AddSpacer(5);
    top->Add(new wxStaticText(this, wxID_ANY, "When deleting shaders from workspace:"), 0, wxEXPAND | wxALL, 5);
    wxArrayString labels;
    for (const char* label : DELETION_LABELS)
        labels.Add(label);
    // Read-only means the user can pick only from the listed labels, and these exact texts are
    // also what gets stored.
    m_deletion = new wxComboBox(this, ID_DELETION, DELETION_LABELS[0], wxDefaultPosition, wxDefaultSize, labels,
                                wxCB_READONLY);
    top->Add(m_deletion, 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(top);
    // The editor page uses some of the same numeric ids, such as 16965 for its "..." button. They
    // don't clash because each page binds on itself and receives only events that rise from its
    // own children.
    Bind(wxEVT_CHECKBOX, &Property_general::on_undo_infinite, this, ID_INFINITE);
    Bind(wxEVT_BUTTON, &Property_general::on_choose_editor_btn, this, ID_CHOOSE);
}

// The count is editable only while the queue is limited. Call this after each change of the
// checkbox, whether by the user or by code.
void Property_general::check_ui_state()
{
    m_infinite->Enable(true);
    m_queue_size->Enable(!m_infinite->GetValue());
}

// A setting that cannot be read leaves its control as it was, except for the deletion policy,
// which shows the first label while it is unregistered.
bool Property_general::transfer_data_to_sheet()
{
    Settings* settings = peek_settings();
    int size = 0;
    if (settings->get("undo_queue_size", size)) {
        // Out-of-range values are clamped for display: 250 shows as 100 and -1 as 0. On OK the
        // displayed number is what gets stored, unless the infinite box is ticked.
        m_queue_size->SetValue(size < 0 ? 0 : size > 100 ? 100 : size);
        // Only exactly -1 means infinite; a value of -5 gives a count of 0 with the box unticked.
        m_infinite->SetValue(size == -1);
    }
    std::string object;
    if (settings->get("custom_object", object))
        m_custom_object->SetValue(to_wx(object));
    std::string policy;
    if (!settings->is_setting_registered("on_project_node_deletion")) {
        m_deletion->SetValue(DELETION_LABELS[0]);
    } else if (settings->get("on_project_node_deletion", policy)) {
        // The stored text must equal a label completely. If none matches, the combo box keeps its
        // present choice.
        for (const char* label : DELETION_LABELS)
            if (policy == label) {
                m_deletion->SetValue(label);
                break;
            }
    }
    // Setting a checkbox from code sends no click event, so the handler does not run and the
    // enabled state must be refreshed here.
    check_ui_state();
    return true;
}

bool Property_general::transfer_data_from_sheet()
{
    Settings* settings = peek_settings();
    // The checkbox overrides the count: ticked with 40 in the field stores -1, and the 40 is not
    // kept.
    const int size = m_infinite->GetValue() ? -1 : m_queue_size->GetValue();
    settings->set("undo_queue_size", size);
    // Gives the running undo manager the same value, so the change does not wait for the setting
    // to be read again.
    VUNDO::Undo_mgr::instance()->set_queue_size(size);
    // Stored before the renderer is told below, since that call carries no path of its own.
    settings->set("custom_object", from_wx(m_custom_object->GetValue()).c_str());
    if (VSDK::IVesk_renderer* renderer = preview_renderer())
        renderer->update_custom_object();
    // A registered default that is one of the labels, so the delete command understands it.
    if (!settings->is_setting_registered("on_project_node_deletion"))
        settings->register_setting("on_project_node_deletion", Settings::STRING, DELETION_LABELS[0]);
    // Only a text equal to one of the labels is stored; anything else leaves the setting at its
    // earlier or default value.
    const std::string chosen = from_wx(m_deletion->GetValue());
    for (const char* label : DELETION_LABELS)
        if (chosen == label) {
            settings->set("on_project_node_deletion", label);
            break;
        }
    return true;
}

void Property_general::on_undo_infinite(wxCommandEvent&) { check_ui_state(); }

void Property_general::on_choose_editor_btn(wxCommandEvent&)
{
    // This only fills the text field. Nothing reaches the settings until OK, and the field keeps
    // its text if no file is returned.
    File_chooser chooser(this, "obj_files", "open");
    std::string path;
    if (chooser.get_open_file(path))
        m_custom_object->SetValue(to_wx(path));
}

// ---------------------------------------------------------------------------------------
// Editor

Property_edit::Property_edit(wxWindow* parent, Settings* settings, Invalidate_callback* callback)
    : Property_sheet(parent, settings, callback)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    m_auto_reload = new wxCheckBox(this, ID_AUTO_RELOAD, "&Automatically reload changed .kvd files");
    top->Add(m_auto_reload, 0, wxALL, 5);
    m_use_external = new wxCheckBox(this, ID_USE_EXTERNAL, "Use external editor");
    top->Add(m_use_external, 0, wxALL, 5);
    top->Add(new wxStaticText(this, wxID_ANY, "External editor:"), 0, wxLEFT | wxRIGHT | wxTOP, 15);
    wxBoxSizer* editor = new wxBoxSizer(wxHORIZONTAL);
    m_editor = new wxTextCtrl(this, ID_EDITOR, wxEmptyString);
    editor->Add(m_editor, 1, wxEXPAND | wxALL, 5);
    m_choose = new wxButton(this, ID_CHOOSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_choose->SetMaxSize(wxSize(25, -1));
    editor->Add(m_choose, 0, wxALL, 5);
    top->Add(editor, 0, wxEXPAND | wxLEFT, 15);
    wxBoxSizer* arguments = new wxBoxSizer(wxHORIZONTAL);
    // The label and the field both have proportion 1, so they share the extra width of the row
    // equally.
    arguments->Add(new wxStaticText(this, wxID_ANY, "Arguments:"), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_arguments = new wxTextCtrl(this, ID_ARGUMENTS, wxEmptyString);
    arguments->Add(m_arguments, 1, wxEXPAND | wxALL, 5);
    top->Add(arguments, 0, wxEXPAND | wxLEFT, 15);
    SetSizerAndFit(top);
    Bind(wxEVT_BUTTON, &Property_edit::on_choose_editor_btn, this, ID_CHOOSE);
    Bind(wxEVT_CHECKBOX, &Property_edit::on_use_external_editor_btn, this, ID_USE_EXTERNAL);
}

// The path, its browse button and the arguments are usable only while the external editor is
// switched on. Disabling them keeps their text.
void Property_edit::check_editor()
{
    const bool on = m_use_external->GetValue();
    m_editor->Enable(on);
    m_choose->Enable(on);
    m_arguments->Enable(on);
}

bool Property_edit::transfer_data_to_sheet()
{
    Settings* settings = peek_settings();
    // One variable serves both reads; it is used only after a successful read, so a failed one
    // cannot pass the first value on to the second checkbox.
    bool flag = false;
    if (settings->get("auto_reload_kvd", flag))
        m_auto_reload->SetValue(flag);
    if (settings->get("use_external_editor", flag))
        m_use_external->SetValue(flag);
    std::string text;
    if (settings->get("external_editor", text))
        m_editor->SetValue(to_wx(text));
    if (settings->get("external_editor_args", text))
        m_arguments->SetValue(to_wx(text));
    // Needed for the same reason as on the general page: setting the checkbox above does not
    // trigger its handler.
    check_editor();
    return true;
}

bool Property_edit::transfer_data_from_sheet()
{
    Settings* settings = peek_settings();
    settings->set("auto_reload_kvd", m_auto_reload->GetValue());
    settings->set("use_external_editor", m_use_external->GetValue());
    // The path and arguments are stored even when the external editor is off, so they are still
    // there when it is switched on again.
    settings->set("external_editor", from_wx(m_editor->GetValue()).c_str());
    settings->set("external_editor_args", from_wx(m_arguments->GetValue()).c_str());
    return true;
}

void Property_edit::on_choose_editor_btn(wxCommandEvent&)
{
    File_chooser chooser(this, "exe_files", "open");
    std::string path;
    if (chooser.get_open_file(path))
        m_editor->SetValue(to_wx(path));
}

void Property_edit::on_use_external_editor_btn(wxCommandEvent&) { check_editor(); }

// ---------------------------------------------------------------------------------------
// Preview Rendering

Property_preview::Property_preview(wxWindow* parent, Settings* settings, Invalidate_callback* callback)
    : Property_sheet(parent, settings, callback)
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* gamma = new wxStaticBoxSizer(wxVERTICAL, this, "Gamma correction");
    // Controls inside a static box have the box as their parent. Their command events still rise
    // through it to this page, where the handlers are bound.
    m_gamma_enabled = new wxCheckBox(gamma->GetStaticBox(), ID_GAMMA_ENABLED, "Enable gamma correction");
    gamma->Add(m_gamma_enabled, 0, wxALL, 5);
    wxBoxSizer* value = new wxBoxSizer(wxHORIZONTAL);
    value->Add(new wxStaticText(gamma->GetStaticBox(), wxID_STATIC, "Gamma value:", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_RIGHT),
               0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_gamma = new wxTextCtrl(gamma->GetStaticBox(), ID_GAMMA, wxEmptyString);
    value->Add(m_gamma, 1, wxALL, 5);
    gamma->Add(value, 0, wxEXPAND);
    top->Add(gamma, 0, wxEXPAND | wxALL, 5);
    wxStaticBoxSizer* shading = new wxStaticBoxSizer(wxVERTICAL, this, "Shader handling");
    wxArrayString names;
    if (VSDK::IVesk_renderer* renderer = preview_renderer())
        for (int i = 0; i < renderer->get_nb_supported_backends(); ++i) {
            // A null name becomes an empty entry, which keeps one row for each back end the
            // renderer reports.
            const char* name = renderer->get_backend(i);
            names.Add(name ? wxString::FromUTF8(name) : wxString());
        }
    // A radio box needs an entry; without a renderer the default back end stands alone.
    if (names.empty())
        names.Add("CgFX");
    // The 1 together with wxRA_SPECIFY_COLS stacks the choices in a single column.
    m_backend = new wxRadioBox(shading->GetStaticBox(), ID_BACKEND, "Backend", wxDefaultPosition, wxDefaultSize,
                               names, 1, wxRA_SPECIFY_COLS);
    m_backend->SetFont(interface_font());
    shading->Add(m_backend, 0, wxEXPAND | wxALL, 5);
    top->Add(shading, 0, wxEXPAND | wxALL, 5);
    wxButton* apply = new wxButton(this, ID_APPLY, "Apply");
    apply->SetFont(interface_font());
    top->Add(apply, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 20);
    SetSizerAndFit(top);
    Bind(wxEVT_CHECKBOX, &Property_preview::on_preview_gamma_enable, this, ID_GAMMA_ENABLED);
    Bind(wxEVT_BUTTON, &Property_preview::on_preview_apply, this, ID_APPLY);
}

void Property_preview::check_ui_state()
{
    m_gamma_enabled->Enable(true);
    m_gamma->Enable(m_gamma_enabled->GetValue());
}

// Unlike the other pages, this one gives the gamma controls fixed defaults, off and 1.8, when
// their settings cannot be read. Assigning them again after a failed read makes the result
// independent of what the read left in the variable.
bool Property_preview::transfer_data_to_sheet()
{
    Settings* settings = peek_settings();
    bool enabled = false;
    if (!settings->get("preview_gamma_enabled", enabled))
        enabled = false;
    m_gamma_enabled->SetValue(enabled);
    float gamma = 1.8f;
    if (!settings->get("preview_gamma", gamma))
        gamma = 1.8f;
    m_gamma->SetValue(to_wx(STRING::ftos(gamma)));
    std::string wanted;
    VSDK::IVesk_renderer* renderer = preview_renderer();
    // Without a stored back end the whole block is skipped: the radio box keeps its initial
    // selection and no entry is greyed out.
    if (settings->get("default_backend", wanted)) {
        const unsigned count = m_backend->GetCount();
        // If the renderer rejects the stored name, the first listed one it accepts takes over.
        // With A, B and C listed, B stored and only C accepted, C is chosen. The renderer switches
        // at once, while opening the dialog, but the setting changes only on OK or Apply. If none
        // is accepted, the stored name stays wanted.
        if (renderer && !renderer->validate_backend(wanted.c_str()))
            for (unsigned i = 0; i < count; ++i) {
                const std::string name = from_wx(m_backend->GetString(i));
                if (renderer->validate_backend(name.c_str())) {
                    renderer->set_backend(name.c_str());
                    wanted = name;
                    break;
                }
            }
        // Selects the wanted entry and greys out those the renderer rejects. Without a renderer
        // nothing can be checked, so all entries stay enabled. A wanted name that is not listed
        // leaves the selection alone.
        for (unsigned i = 0; i < count; ++i) {
            const std::string name = from_wx(m_backend->GetString(i));
            if (name == wanted)
                m_backend->SetSelection(static_cast<int>(i));
            m_backend->Enable(i, !renderer || renderer->validate_backend(name.c_str()));
        }
    }
    check_ui_state();
    return true;
}

// Runs for both OK and Apply, so pressing Apply and then OK stores and applies the values twice.
// Cancel does not take back what Apply has stored.
bool Property_preview::transfer_data_from_sheet()
{
    Settings* settings = peek_settings();
    settings->set("preview_gamma_enabled", m_gamma_enabled->GetValue());
    settings->set("preview_gamma", STRING::stof(from_wx(m_gamma->GetValue())));
    const std::string backend = from_wx(m_backend->GetStringSelection());
    settings->set("default_backend", backend.c_str());
    if (VSDK::IVesk_renderer* renderer = preview_renderer())
        renderer->set_backend(backend.c_str());
    // Comes last, so that a redraw started by the callback finds the new gamma settings and back
    // end in place. The callback is null when the caller passed none.
    if (Invalidate_callback* callback = peek_invalidate_callback())
        callback->invalidate();
    return true;
}

void Property_preview::on_preview_gamma_enable(wxCommandEvent&) { check_ui_state(); }

// Stores this page alone and leaves the dialog open; changes on the other tabs still wait for OK.
void Property_preview::on_preview_apply(wxCommandEvent&) { transfer_data_from_sheet(); }

} // namespace VSETTINGS
} // namespace QV
