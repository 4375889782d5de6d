// The preferences dialog: tabbed pages that show the settings registry and store it back when
// the user presses OK (the Preview Rendering page also on its own "Apply").
//
//   QV::VSETTINGS::show_preference_dialog(frame, QV::VSETTINGS::Settings::instance(), frame);
#ifndef PROD_VESKGUI_DIALOGS_PREFERENCES_VSETTINGS_PREFERENCE_DIALOG_H
#define PROD_VESKGUI_DIALOGS_PREFERENCES_VSETTINGS_PREFERENCE_DIALOG_H

#include <wx/panel.h>
#include <wx/propdlg.h>

#include <functional>
#include <vector>

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxRadioBox;
class wxSpinCtrl;
class wxTextCtrl;
class wxButton;

namespace QV {
namespace VSETTINGS {

class Settings;

class Vsettings_preference_dialog;

// One page of the dialog: copies settings into its controls and back.
class Property_sheet : public wxPanel
{
public:
    class Invalidate_callback;
    Property_sheet(wxWindow* parent, Settings* settings, Invalidate_callback* callback);

    virtual bool transfer_data_to_sheet() = 0;
    // Stores the controls' state into the settings and applies it.
    virtual bool transfer_data_from_sheet() = 0;

    Settings* peek_settings() const { return m_settings; }
    Invalidate_callback* peek_invalidate_callback() const { return m_callback; }

private:
    Settings* m_settings;
    Invalidate_callback* m_callback;
};

// Told after a change that affects what is drawn.
class Property_sheet::Invalidate_callback
{
public:
    virtual ~Invalidate_callback() {}
    virtual void invalidate() = 0;
};

class Vsettings_preference_dialog : public wxPropertySheetDialog
{
public:
    using Invalidate_callback = Property_sheet::Invalidate_callback;

    Vsettings_preference_dialog(wxWindow* parent, Settings* settings, Invalidate_callback* callback);

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    const std::vector<Property_sheet*>& peek_pages() const { return m_pages; }

private:
    Settings* m_settings;
    std::vector<Property_sheet*> m_pages;
    Invalidate_callback* m_callback;
};

// What the main frame's edit command calls: the dialog over the parent, shown modally and
// destroyed when it closes.
void show_preference_dialog(wxWindow* parent, Settings* settings,
                            Vsettings_preference_dialog::Invalidate_callback* callback);
// The same with the callback as a function (empty: none).
void show_preference_dialog(wxWindow* parent, Settings* settings, std::function<void()> invalidate);

// The General page: undo queue, custom sample object, what happens to shader classes when their
// nodes are deleted.
class Property_general : public Property_sheet
{
public:
    enum { ID_CUSTOM_OBJECT = 16964, ID_CHOOSE = 16965, ID_DELETION = 16967, ID_INFINITE = 16968,
           ID_QUEUE_SIZE = 16969 };
    static const char* const DELETION_LABELS[3];

    Property_general(wxWindow* parent, Settings* settings, Invalidate_callback* callback);
    bool transfer_data_to_sheet() override;
    bool transfer_data_from_sheet() override;
    void check_ui_state();

private:
    void on_undo_infinite(wxCommandEvent&);
    void on_choose_editor_btn(wxCommandEvent&);

    wxCheckBox* m_infinite;
    wxSpinCtrl* m_queue_size;
    wxTextCtrl* m_custom_object;
    wxButton* m_choose;
    wxComboBox* m_deletion;
};

// The Editor page: automatic reload of changed Korvid files and the outside text editor.
class Property_edit : public Property_sheet
{
public:
    enum { ID_AUTO_RELOAD = 16962, ID_USE_EXTERNAL = 16963, ID_EDITOR = 16964, ID_CHOOSE = 16965,
           ID_ARGUMENTS = 16966 };

    Property_edit(wxWindow* parent, Settings* settings, Invalidate_callback* callback);
    bool transfer_data_to_sheet() override;
    bool transfer_data_from_sheet() override;
    void check_editor();

private:
    void on_choose_editor_btn(wxCommandEvent&);
    void on_use_external_editor_btn(wxCommandEvent&);

    wxCheckBox* m_auto_reload;
    wxCheckBox* m_use_external;
    wxTextCtrl* m_editor;
    wxButton* m_choose;
    wxTextCtrl* m_arguments;
};

// The Preview Rendering page: gamma correction of node previews and the preview's back end.
class Property_preview : public Property_sheet
{
public:
    enum { ID_GAMMA_ENABLED = 16970, ID_GAMMA = 16971, ID_APPLY = 16972, ID_BACKEND = 16974 };

    Property_preview(wxWindow* parent, Settings* settings, Invalidate_callback* callback);
    bool transfer_data_to_sheet() override;
    bool transfer_data_from_sheet() override;
    void check_ui_state();

private:
    void on_preview_gamma_enable(wxCommandEvent&);
    void on_preview_apply(wxCommandEvent&);

    wxCheckBox* m_gamma_enabled;
    wxTextCtrl* m_gamma;
    wxRadioBox* m_backend;
};

} // namespace VSETTINGS
} // namespace QV

#endif
