// Labelled option widgets: check box, read-only combo box, file button and line input. Each
// is made by type name through new_vwxhelper_io_widget, configured by an option dictionary
// ("LABEL", "HELP", "ITEMS", "TITLE", "FILE_WILDCARD", "FILE_PATH", "DIALOG_FLAG") and read and
// written as one text value. The toolkit windows belong to the parent window given.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_IO_WIDGET_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_IO_WIDGET_H

#include "base/attr/dict/dictionary.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <sstream>
#include <string>

namespace QV {
namespace VWXHELPER {

// Lets calling code treat the four widgets alike: values and options go in and out as CONT
// dictionary types, whatever toolkit control lies behind them.
class Vwxhelper_io_interface
{
public:
    // Virtual because the factory hands back this base type: deleting through it must also run the
    // derived destructor, which in Vwxhelper_file_button frees the dispatcher.
    virtual ~Vwxhelper_io_interface() {}
    virtual std::string get_classname() const = 0;
    virtual std::string get_id() const = 0;
    virtual void set_value(const CONT::Dictionary_value& value) = 0;
    virtual CONT::Dictionary_value get_value() const = 0;
    // The dictionary is passed as non-const, so a caller that reuses it for another widget cannot
    // assume that it comes back unchanged.
    virtual bool apply_option(CONT::Dictionary& options) = 0;
    // In the four classes below this is the outer panel and not the input control; the control
    // itself is reached through the concrete class's own peek function.
    virtual wxWindow* peek_widget() = 0;
};

// A new widget of the type ("GVCheckBox", "GVComboBox", "GVFileButton", "GVLineInput"), its
// options applied, showing the initial value; null for an unknown type. The caller owns it.
Vwxhelper_io_interface* new_vwxhelper_io_widget(wxWindow* parent, const std::string& type,
                                                const std::string& id, const std::string& value,
                                                CONT::Dictionary& options,
                                                std::stringstream& errors);

class Vwxhelper_checkbox : public Vwxhelper_io_interface
{
public:
    Vwxhelper_checkbox(wxWindow* parent, const std::string& id);
    // This is the C++ class name and not the type name that the factory takes: "GVCheckBox"
    // creates the widget that answers "Vwxhelper_checkbox" here, so the result cannot be passed
    // back to new_vwxhelper_io_widget.
    std::string get_classname() const override { return "Vwxhelper_checkbox"; }
    std::string get_id() const override { return m_id; }
    void set_value(const CONT::Dictionary_value& value) override;
    CONT::Dictionary_value get_value() const override;
    bool apply_option(CONT::Dictionary& options) override;
    wxWindow* peek_widget() override { return m_panel; }
    // Lends the control for direct use. It stays the property of its parent window, so the caller
    // must not delete it.
    wxCheckBox* peek_checkbox() { return m_checkbox; }

private:
    std::string m_id;
    // A plain pointer, and the class declares no destructor: deleting this object leaves the panel
    // standing, and once the parent window has destroyed the panel this pointer must not be used.
    wxPanel* m_panel;
    wxCheckBox* m_checkbox;
};

// Keeps its label as a separate static text, where the check box class has none.
class Vwxhelper_combobox : public Vwxhelper_io_interface
{
public:
    Vwxhelper_combobox(wxWindow* parent, const std::string& id);
    std::string get_classname() const override { return "Vwxhelper_combobox"; }
    std::string get_id() const override { return m_id; }
    void set_value(const CONT::Dictionary_value& value) override;
    CONT::Dictionary_value get_value() const override;
    bool apply_option(CONT::Dictionary& options) override;
    wxWindow* peek_widget() override { return m_panel; }
    wxComboBox* peek_combobox() { return m_combobox; }
    wxStaticText* peek_label() { return m_label; }

private:
    std::string m_id;
    wxPanel* m_panel;
    wxStaticText* m_label;
    wxComboBox* m_combobox;
};

class Vwxhelper_lineinput : public Vwxhelper_io_interface
{
public:
    Vwxhelper_lineinput(wxWindow* parent, const std::string& id);
    std::string get_classname() const override { return "Vwxhelper_lineinput"; }
    std::string get_id() const override { return m_id; }
    void set_value(const CONT::Dictionary_value& value) override;
    CONT::Dictionary_value get_value() const override;
    bool apply_option(CONT::Dictionary& options) override;
    wxWindow* peek_widget() override { return m_panel; }
    wxTextCtrl* peek_text() { return m_text; }
    wxStaticText* peek_label() { return m_label; }

private:
    // The id comes in through the constructor and has a getter but no setter, so callers can use
    // it as a fixed key.
    std::string m_id;
    wxPanel* m_panel;
    wxStaticText* m_label;
    wxTextCtrl* m_text;
};

class Vwxhelper_file_button : public Vwxhelper_io_interface
{
public:
    // Vwxhelper_file_button is not a wxEvtHandler itself. This small class is one, so it can be
    // the target of the button's event and holds the way back to the object concerned.
    class File_button_event_dispatcher : public wxEvtHandler
    {
    public:
        explicit File_button_event_dispatcher(Vwxhelper_file_button* owner) : m_owner(owner) {}
        void on_push_file_button_dispatch(wxCommandEvent& event);

    private:
        Vwxhelper_file_button* m_owner;
    };

    // Chooses a file the way the toolkit's file selector does; a button can be handed another
    // (a test's).
    typedef wxString (*File_selector)(const wxString& message, const wxString& directory,
                                      const wxString& file, const wxString& wildcard, int style,
                                      wxWindow* parent);

    Vwxhelper_file_button(wxWindow* parent, const std::string& id);
    std::string get_classname() const override { return "Vwxhelper_file_button"; }
    std::string get_id() const override { return m_id; }
    void set_value(const CONT::Dictionary_value& value) override;
    // Answers from m_value without looking at m_text, so whatever changes the chosen file has to
    // store it in m_value as well as show it.
    CONT::Dictionary_value get_value() const override { return CONT::Dictionary_value(m_value); }
    bool apply_option(CONT::Dictionary& options) override;
    wxWindow* peek_widget() override { return m_panel; }
    void on_push_file_button(wxCommandEvent& event);

    wxButton* peek_button() { return m_button; }
    wxTextCtrl* peek_text() { return m_text; }
    std::string get_directory() const { return m_directory; }
    std::string get_title() const { return m_title; }
    std::string get_wildcard() const { return m_wildcard; }
    int get_dialog_style() const { return m_style; }
    // Null: the toolkit's file selector again.
    void set_file_selector(File_selector selector);

private:
    std::string m_id;
    wxWindow* m_parent;
    wxPanel* m_panel;
    wxStaticText* m_label;
    wxButton* m_button;
    wxTextCtrl* m_text;
    // The dispatcher points back at this object, so the object must stay where it was built. The
    // unique_ptr rules out copies but not moves.
    std::unique_ptr<File_button_event_dispatcher> m_dispatcher;
    std::string m_value;
    std::string m_directory;
    std::string m_title;
    std::string m_wildcard;
    int m_style;
    // A plain function pointer, so a replacement can be a free function or a lambda without
    // captures, but cannot carry state of its own.
    File_selector m_file_selector;
};

} // namespace VWXHELPER
} // namespace QV

#endif
