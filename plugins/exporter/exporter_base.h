// The base of every exporter of the plug-in: the exporter interface the host drives, the own
// settings the host stores (listed in key order) and the file-chooser texts it does not, the
// option panel built inside a window of the host's export dialog with its common file row,
// the question before an existing file is replaced, and the error and warning boxes.
#ifndef PLUGINS_EXPORTER_EXPORTER_BASE_H
#define PLUGINS_EXPORTER_EXPORTER_BASE_H

#include "plugins/exporter/prompts.h"
#include "qv/exporter.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_gui.h"

#include <wx/event.h>
#include <wx/font.h>
#include <wx/string.h>

#include <map>
#include <string>

class wxBoxSizer;
class wxButton;
class wxTextCtrl;
class wxWindow;

namespace QV {
namespace VESKEXPORT {

class Exporter_base;

class Exporter_base_eventhandler : public wxEvtHandler {
public:
    explicit Exporter_base_eventhandler(Exporter_base* owner) : exporter(owner) {}
    void on_choose_file(wxCommandEvent& event);

    Exporter_base* exporter;

private:
    wxDECLARE_EVENT_TABLE();
};

enum Window_id {
    ID_FILE_NAME = 18201,
    ID_CHOOSE_FILE = 18202,
    ID_EXPORT_HLSL = 18203,
    ID_EXPORT_CGFX = 18204,
    ID_ANNOTATION_MAP = 18205,
    ID_CHOOSE_ANNOTATION_MAP = 18206,
    ID_VERTEX_PROFILE = 18207,
    ID_FRAGMENT_PROFILE = 18208,
    ID_VERTEX_SPACE = 18209,
    ID_INTERNAL_SPACE = 18210,
    ID_TWO_SIDED = 18211,
    ID_FACE_FORWARD = 18212,
    ID_ROTATE_CUBE_MAP = 18213,
    ID_FLIP_TEX2D_V = 18214,
    ID_GENERATE_SAMPLER_STATES = 18215,
    ID_ALPHA_TRANSPARENCY = 18216,
    ID_USE_OIT = 18217,
    ID_DEPTH_TEST = 18218,
    ID_DEPTH_WRITE = 18219,
    ID_SAS = 18220,
    ID_INTERFACES = 18221,
    ID_EVAL_VOLUME = 18222,
    ID_GLSL_VERSION = 18223
};

class Exporter_base : public VSDK::IExporter {
public:
    struct Setting_record {
        std::string name;
        std::string value;
        std::string default_value;
    };

    explicit Exporter_base(const char* name);
    virtual ~Exporter_base();

    // Exporters live until the process ends: they are not reference counted.
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int id) override;
    VSDK::Interface* get_interface_target() override { return this; }
    int create_ui(unsigned long long parent_handle, int width, VSDK::IGraph_view* view) override;
    bool remove_ui(VSDK::IGraph_view* view, bool cancelled) override;
    void set_ui_size(int width, int height) override;
    unsigned get_num_settings() override { return static_cast<unsigned>(m_settings.size()); }
    const char* get_setting_name(unsigned index) override;
    const char* get_setting_default(unsigned index) override;
    const char* get_setting_value(unsigned index) override;
    void set_setting_value(unsigned index, const char* value) override;
    const char* get_name() const override { return m_name.c_str(); }

    // Builds the exporter's controls in panel and answers the height they need.
    virtual int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) = 0;
    // Reads the controls back; nothing in the base.
    virtual void window_closing(wxWindow* panel, bool cancelled);
    // The panel is being destroyed by its host without remove_ui: what remove_ui would drop,
    // dropped without reading the widgets.
    void panel_destroyed();
    // "<undefined>" for a key that has no text.
    virtual std::string get_exporter_setting(const std::string& key) const;
    // Registers the own settings and file-chooser texts.
    virtual void initialize() = 0;
    virtual void debug_dump_exporter_setting() const;
    virtual std::string get_exportfile_wildcard_all() const { return "All files (*)|*"; }
    virtual const char* get_language() const = 0;

    wxWindow* get_window() const { return m_parent_window; }
    wxWindow* get_top_panel() const { return m_top_panel; }
    std::string get_base_setting_key() const;
    std::string get_own_setting_value(const std::string& key) const;
    void set_own_setting_value(const std::string& key, const std::string& value);
    void set_exporter_setting(const std::string& key, const std::string& value) { m_exporter_settings[key] = value; }
    static wxFont get_os_specific_font(int size_class, int weight);

    // The export file: the own setting the file row edits, so that an export started without
    // the panel (the File menu's export) uses the remembered file too.
    std::string get_export_file_name() const;

    // Adds the common file row ("File name:", text field, "...") to the sizer.
    void create_common_ui(wxBoxSizer* sizer);
    // Whether the file may be written: it does not exist or the user agrees to replace it.
    bool can_export(const char* file);
    void show_error(const std::string& message);
    void show_warning(const std::string& message);
    // True with a host, a view and exactly one selected node; otherwise warns and is false.
    bool one_node_selected(VSDK::IVesk* root, VSDK::IGraph_view* view);

    void set_prompts(Prompts* prompts) { m_prompts = prompts ? prompts : &toolkit_prompts(); }
    Prompts& prompts() const { return *m_prompts; }
    // The folders "user_copyright.txt" is read from; the installation's and the user's unless
    // set.
    void set_copyright_folders(const std::vector<std::string>& folders);
    std::vector<std::string> get_copyright_folders() const;

protected:
    // The default path of an exporter's file settings: HOME + "/untitled".
    static std::string default_file_path();
    // Registers the three export-file settings and the six file-chooser texts.
    void register_export_file(const std::string& wildcard, const std::string& extension,
                              const std::string& caption_open, const std::string& caption_save,
                              const std::string& autoadd);
    // A panel of the common file row alone.
    int create_file_row_window(wxWindow* panel, int width);
    // Finishes a panel: sizer, fitting height, layout.
    static int finish_panel(wxWindow* panel, wxBoxSizer* sizer, int width);
    // The narrow "..." button beside a file field, in the font.
    static wxButton* create_browse_button(wxWindow* parent, int id, const wxFont& font);

private:
    const Setting_record* record(unsigned index) const;
    // The blank kept around the exporter's panel inside the host's window, on every side.
    static const int CONTAINER_BORDER = 5;
    void create_new_container(unsigned long long parent_handle);

    std::map<std::string, Setting_record> m_settings;
    wxTextCtrl* m_file_name_ctrl = nullptr;
    std::string m_export_file_name;
    std::map<std::string, std::string> m_exporter_settings;
    wxWindow* m_parent_window = nullptr;
    wxWindow* m_top_panel = nullptr;
    Exporter_base_eventhandler m_eventhandler;
    std::string m_name;
    Prompts* m_prompts;
    bool m_copyright_folders_set = false;
    std::vector<std::string> m_copyright_folders;
};

} // namespace VESKEXPORT
} // namespace QV

#endif
