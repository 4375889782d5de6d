// The exporter behind "Custom CgFX", "Custom HLSL FX" and "Custom GLSL": the code generator's
// options are the user's, set on an option panel, and live for the life of the process.
#ifndef PLUGINS_EXPORTER_EXPORTER_GENERIC_H
#define PLUGINS_EXPORTER_EXPORTER_GENERIC_H

#include "plugins/exporter/exporter_base.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace QV {
namespace VESKEXPORT {

class Exporter_generic : public Exporter_base {
public:
    enum Target_language : int { CGFX = 0, HLSL_FX = 1, GLSL = 2 };

    class Event_dispatcher : public wxEvtHandler {
    public:
        explicit Event_dispatcher(Exporter_generic& owner) : m_exporter(owner) {}
        void on_choose_annotation_map_file(wxCommandEvent& event);

    private:
        Exporter_generic& m_exporter;
    };

    explicit Exporter_generic(Target_language target);
    ~Exporter_generic() override;

    bool export_shader(VSDK::IVesk* root, VSDK::IGraph_view* view) override;
    int create_window(wxWindow* panel, int width, VSDK::IGraph_view* view) override;
    void window_closing(wxWindow* panel, bool cancelled) override;
    void initialize() override;
    const char* get_language() const override;

    std::string get_exportfile_wildcard() const;
    // ".cgfx", ".fx" or ".gl" for 0, "*" for any other index.
    std::string get_extension(int index) const;
    std::string get_chooser_caption(const std::string& kind) const;

    // The two GLSL files of an export file name.
    static void update_glsl_filename(const std::string& file, std::string& fragment_file, std::string& vertex_file);
    void set_common_fx_options(VSDK::ICompiler_options* options) const;

    Target_language target_language;
    std::string annotation_map = "default.axml";
    std::string vertex_shader_profile;
    std::string fragment_shader_profile;
    int vertex_stream_space = 0;
    int internal_space = 1;
    bool two_sided = false;
    bool face_forward = false;
    bool rotate_cube_map = false;
    bool flip_tex2d_v = false;
    bool generate_sampler_states = true;
    bool alpha_transparency = false;
    bool use_oit = false;
    bool depth_test = true;
    bool depth_write = true;
    bool hlsl_sas_conformance = false;
    bool interfaces = false;
    bool eval_volume = false;
    std::string glsl_version = "130";

private:
    bool export_cgfx(const std::string& file, VSDK::ICompilation_unit* unit, VSDK::IVesk_compiler* compiler,
                     VSDK::IGraph_node* node, VSDK::IGraph_view* view);
    bool export_hlsl(const std::string& file, VSDK::ICompilation_unit* unit, VSDK::IVesk_compiler* compiler);
    bool export_glsl(const std::string& file, VSDK::ICompilation_unit* unit, VSDK::IVesk_compiler* compiler);
    // Generates and writes one effect file; shows why when it cannot.
    bool write_effect(const std::string& file, VSDK::ICompilation_unit* unit, VSDK::ICompiler_options* options,
                      VSDK::ICompiler_errors* errors);
    void build_fx_panel(wxWindow* panel, wxBoxSizer* sizer);
    void build_glsl_panel(wxWindow* panel, wxBoxSizer* sizer);
    void forget_controls();

    wxTextCtrl* m_annotation_map_ctrl = nullptr;
    wxTextCtrl* m_vertex_profile_ctrl = nullptr;
    wxTextCtrl* m_fragment_profile_ctrl = nullptr;
    wxChoice* m_vertex_space_ctrl = nullptr;
    wxChoice* m_internal_space_ctrl = nullptr;
    wxCheckBox* m_two_sided_ctrl = nullptr;
    wxCheckBox* m_face_forward_ctrl = nullptr;
    wxCheckBox* m_rotate_cube_map_ctrl = nullptr;
    wxCheckBox* m_flip_tex2d_v_ctrl = nullptr;
    wxCheckBox* m_sampler_states_ctrl = nullptr;
    wxCheckBox* m_alpha_ctrl = nullptr;
    wxCheckBox* m_oit_ctrl = nullptr;
    wxCheckBox* m_depth_test_ctrl = nullptr;
    wxCheckBox* m_depth_write_ctrl = nullptr;
    wxCheckBox* m_sas_ctrl = nullptr;
    wxCheckBox* m_interfaces_ctrl = nullptr;
    wxCheckBox* m_eval_volume_ctrl = nullptr;
    wxTextCtrl* m_glsl_version_ctrl = nullptr;
    Event_dispatcher m_event_dispatcher;
    wxWindow* m_connected_panel = nullptr;
};

} // namespace VESKEXPORT
} // namespace QV

#endif
